// The switches with which deployment tools run the programs without a user.
// Each is a whole argument of the command line, matched without regard to
// letter case, and begins with "/" or "-":
// - quiet: "quiet", "q", "qn", "s", "silent", "verysilent", "passive", and
//   "--quiet"; the spellings of the common installer tools all make the
//   run quiet;
// - "wait" and "log" with a value behind ":" or "=", or in the next
//   argument ("/log FILE");
// - the usage: "?", "help" (and "--help");
// - "msi", for the one-click installer and its uninstaller only.
// A run without them behaves as it always has. A quiet run that meets an
// argument it does not know changes nothing and ends with
// ERROR_INVALID_COMMAND_LINE, as does a quiet run asked for its usage.
#pragma once

#include "common/install_log.h"

// The exit codes of a quiet run, as deployment tools read them.
// 0: done. ERROR_SUCCESS_REBOOT_REQUIRED (3010): done, a driver file is put
// in place at the next start. ERROR_DEVICE_NOT_CONNECTED (1167): driver
// package in place, no supported printer plugged in. ERROR_INSTALL_USEREXIT
// (1602): cancelled. ERROR_INSTALL_FAILURE (1603): failed.
// ERROR_INSTALL_ALREADY_RUNNING (1618): another instance runs.
// ERROR_INSTALL_LOG_FAILURE (1622): the log cannot be opened.
// ERROR_INSTALL_PLATFORM_UNSUPPORTED (1633): processor not supported.
// ERROR_INVALID_COMMAND_LINE (1639): a switch that is not known, one with a
// value that cannot be used, or the usage asked for.

// The word the log gives an exit code: "done", "restart needed", "no
// supported printer plugged in", "another instance runs" or "failed".
LPCWSTR DescribeExitCode(DWORD exitCode);

// Which program reads the switches: setup; setup with a tail that goes to
// the interactive wizard whole ("/Upgrade"), where "/S" is the wizard's own;
// the one-click installer (qelclick.exe, qelremove.exe); its temporary copy
// that removes (behind "-u "), which takes no wait.
enum SwitchSet { UninstallerSwitches, InstallerSwitches, SetupSwitches, SetupUpgradeSwitches };

// The longest wait for a supported printer that "/wait:" takes: a day.
const DWORD kLongestPrinterWait = 86400;
const int kUnknownArgumentCapacity = 64;

struct DeploymentSwitches {
    BOOL Quiet;
    // "/?" or "/help".
    BOOL Usage;
    DWORD WaitSeconds;
    // Empty when "/log" was not given.
    WCHAR LogPath[kLogPathCapacity];
    // A switch of the set with a value that cannot be used: "/wait" without
    // a number up to a day, "/log" without a file, with one too long or
    // with "-u " in it.
    BOOL Malformed;
    // "/msi", which only the one-click installer takes: the driver's MSI
    // runs it as its custom action. Its uninstaller then removes the driver
    // itself rather than hand the removal over to Windows Installer.
    BOOL Msi;
    // The first argument that is none of the set's switches (cut to fit);
    // empty when there is none.
    WCHAR Unknown[kUnknownArgumentCapacity];
};

// Reads the switches of the set from the arguments of commandLine, up to
// (not including) end, or to its end when end is NULL. Blanks and tabs
// separate arguments; double quotes group blanks into one and are dropped.
// An argument that end cuts is not read.
void ReadDeploymentSwitches(LPCWSTR commandLine, LPCWSTR end, SwitchSet set, DeploymentSwitches* switches);

// Whether the switches end a quiet run before it changes anything:
// a malformed or unknown switch, or the usage asked for.
BOOL RefusesQuietRun(const DeploymentSwitches& switches);

// The text that "/?" shows for the program of the set.
LPCWSTR DeploymentUsage(SwitchSet set);
