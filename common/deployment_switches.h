// The switches with which deployment tools run the programs without a user.
// Each is a whole argument of the command line, matched without regard to
// letter case: "/quiet" (setup also takes "/q" and "/S"), "/wait:SECONDS"
// (setup and the one-click installer) and "/log:FILE". A run without them
// behaves as it always has.
#pragma once

#include "common/install_log.h"

// The exit codes of a quiet run, as deployment tools read them.
// 0: done. ERROR_SUCCESS_REBOOT_REQUIRED (3010): done, a driver file is put
// in place at the next start. ERROR_DEVICE_NOT_CONNECTED (1167): driver
// package in place, no supported printer plugged in. ERROR_INSTALL_USEREXIT
// (1602): cancelled. ERROR_INSTALL_FAILURE (1603): failed.
// ERROR_INSTALL_ALREADY_RUNNING (1618): another instance runs.
// ERROR_INSTALL_PLATFORM_UNSUPPORTED (1633): processor not supported.
// ERROR_INVALID_COMMAND_LINE (1639): a switch with a value that cannot be used.

// The word the log gives an exit code: "done", "restart needed", "no
// supported printer plugged in", "another instance runs" or "failed".
LPCWSTR DescribeExitCode(DWORD exitCode);

enum SwitchSet { UninstallerSwitches, InstallerSwitches, SetupSwitches };

// The longest wait for a supported printer that "/wait:" takes: a day.
const DWORD kLongestPrinterWait = 86400;

struct DeploymentSwitches {
    BOOL Quiet;
    DWORD WaitSeconds;
    // Empty when "/log:" was not given.
    WCHAR LogPath[kLogPathCapacity];
    // A switch of the set with a value that cannot be used: "/wait:" without
    // a number up to a day, "/log:" without a file, with one too long or
    // with "-u " in it.
    BOOL Malformed;
};

// Reads the switches of the set from the arguments of commandLine, up to
// (not including) end, or to its end when end is NULL. Blanks and tabs
// separate arguments; double quotes group blanks into one and are dropped.
// An argument that end cuts is not read. Other arguments are left alone.
void ReadDeploymentSwitches(LPCWSTR commandLine, LPCWSTR end, SwitchSet set, DeploymentSwitches* switches);
