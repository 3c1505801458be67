#include "common/deployment_switches.h"

#include "common/text_search.h"

namespace {

const int kArgumentCapacity = 1024;

WCHAR FoldCase(WCHAR c) { return c >= TEXT('A') && c <= TEXT('Z') ? (WCHAR)(c - TEXT('A') + TEXT('a')) : c; }

// True when the argument begins with the text, letter case aside.
BOOL StartsWithText(LPCWSTR argument, LPCWSTR text) {
    for (; *text; ++argument, ++text) {
        if (FoldCase(*argument) != FoldCase(*text)) return FALSE;
    }
    return TRUE;
}

BOOL IsText(LPCWSTR argument, LPCWSTR text) { return StartsWithText(argument, text) && argument[lstrlenW(text)] == 0; }

// The switch's name behind its "/" or "-"; NULL for an argument that is no
// switch. "--quiet" and "--help" are the one forms with two hyphens.
LPCWSTR SwitchName(LPCWSTR argument) {
    if (argument[0] == TEXT('-') && argument[1] == TEXT('-')) {
        return IsText(argument + 2, TEXT("quiet")) || IsText(argument + 2, TEXT("help")) ? argument + 2 : NULL;
    }
    return argument[0] == TEXT('/') || argument[0] == TEXT('-') ? argument + 1 : NULL;
}

const LPCWSTR kQuietNames[] = {TEXT("quiet"),  TEXT("q"),          TEXT("qn"),     TEXT("s"),
                               TEXT("silent"), TEXT("verysilent"), TEXT("passive")};

BOOL IsQuietName(LPCWSTR name) {
    for (LPCWSTR quiet : kQuietNames) {
        if (IsText(name, quiet)) return TRUE;
    }
    return FALSE;
}

// Where the value of a switch with that name begins: behind ":" or "=", or
// an empty text when the value is the next argument. NULL when the
// argument is not that switch.
LPCWSTR ValueOf(LPCWSTR name, LPCWSTR valueSwitch) {
    if (!StartsWithText(name, valueSwitch)) return NULL;
    LPCWSTR behind = name + lstrlenW(valueSwitch);
    if (*behind == TEXT(':') || *behind == TEXT('=')) return behind + 1;
    return *behind == 0 ? behind : NULL;
}

// The next argument into argument; the position behind it. Overflow tells
// that the argument did not fit and was cut.
LPCWSTR NextArgument(LPCWSTR at, LPCWSTR end, LPWSTR argument, BOOL* overflow) {
    *overflow = FALSE;
    int length = 0;
    BOOL quoted = FALSE;
    for (; at != end && *at; ++at) {
        if (*at == TEXT('"')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (*at == TEXT(' ') || *at == TEXT('\t'))) break;
        if (length + 1 < kArgumentCapacity) argument[length++] = *at;
        else *overflow = TRUE;
    }
    argument[length] = 0;
    return at;
}

BOOL ReadSeconds(LPCWSTR digits, DWORD* seconds) {
    DWORD value = 0;
    if (!*digits) return FALSE;
    for (; *digits; ++digits) {
        if (*digits < TEXT('0') || *digits > TEXT('9')) return FALSE;
        value = value * 10 + (DWORD)(*digits - TEXT('0'));
        if (value > kLongestPrinterWait) return FALSE;
    }
    *seconds = value;
    return TRUE;
}

enum PendingValue { NoValue, LogValue, WaitValue };

void TakeLogPath(LPCWSTR path, BOOL overflow, DeploymentSwitches* switches) {
    // The one-click installer takes "-u " anywhere on its command line for
    // the uninstall switch, so a path holding it cannot be handed on.
    if (overflow || !*path || lstrlenW(path) >= (int)kLogPathCapacity || FindText(path, TEXT("-u ")))
        switches->Malformed = TRUE;
    else lstrcpynW(switches->LogPath, path, kLogPathCapacity);
}

void TakeValue(PendingValue pending, LPCWSTR value, BOOL overflow, DeploymentSwitches* switches) {
    if (pending == LogValue) TakeLogPath(value, overflow, switches);
    else if (overflow || !ReadSeconds(value, &switches->WaitSeconds)) switches->Malformed = TRUE;
}

void MarkUnknown(LPCWSTR argument, DeploymentSwitches* switches) {
    if (!switches->Unknown[0]) lstrcpynW(switches->Unknown, argument, kUnknownArgumentCapacity);
}

// Reads one argument; the value that the next argument holds, if any.
PendingValue TakeArgument(LPCWSTR argument, BOOL overflow, SwitchSet set, DeploymentSwitches* switches) {
    LPCWSTR name = SwitchName(argument);
    LPCWSTR value = NULL;
    if (!name) {
        MarkUnknown(argument, switches);
        return NoValue;
    }
    if (set == SetupUpgradeSwitches && IsText(name, TEXT("s"))) {
        // The wizard's own switch, handed to it with the tail.
        return NoValue;
    } else if (IsQuietName(name)) {
        switches->Quiet = TRUE;
        return NoValue;
    } else if (IsText(name, TEXT("?")) || IsText(name, TEXT("help"))) {
        switches->Usage = TRUE;
        return NoValue;
    } else if (set != InstallerSwitches && set != UninstallerSwitches && IsText(name, TEXT("Upgrade"))) {
        return NoValue;
    } else if (set == InstallerSwitches && IsText(name, TEXT("msi"))) {
        switches->Msi = TRUE;
        return NoValue;
    } else if ((value = ValueOf(name, TEXT("log"))) != NULL) {
        if (!*value) return LogValue;
        TakeLogPath(value, overflow, switches);
        return NoValue;
    } else if ((value = ValueOf(name, TEXT("wait"))) != NULL) {
        if (!*value) return WaitValue;
        // The removal waits for no printer: its copy is handed no wait, and
        // one given is let be.
        if (set != UninstallerSwitches) TakeValue(WaitValue, value, overflow, switches);
        return NoValue;
    }
    MarkUnknown(argument, switches);
    return NoValue;
}

}  // namespace

LPCWSTR DescribeExitCode(DWORD exitCode) {
    switch (exitCode) {
        case ERROR_SUCCESS:
            return TEXT("done");
        case ERROR_SUCCESS_REBOOT_REQUIRED:
            return TEXT("restart needed");
        case ERROR_DEVICE_NOT_CONNECTED:
            return TEXT("no supported printer plugged in");
        case ERROR_INSTALL_ALREADY_RUNNING:
            return TEXT("another instance runs");
        case ERROR_PRODUCT_VERSION:
            return TEXT("another version is installed");
        default:
            return TEXT("failed");
    }
}

void ReadDeploymentSwitches(LPCWSTR commandLine, LPCWSTR end, SwitchSet set, DeploymentSwitches* switches) {
    switches->Quiet = FALSE;
    switches->Usage = FALSE;
    switches->Msi = FALSE;
    switches->WaitSeconds = 0;
    switches->LogPath[0] = 0;
    switches->Malformed = FALSE;
    switches->Unknown[0] = 0;
    WCHAR argument[kArgumentCapacity];
    PendingValue pending = NoValue;
    LPCWSTR at = commandLine;
    while (at && at != end && *at) {
        if (*at == TEXT(' ') || *at == TEXT('\t')) {
            ++at;
            continue;
        }
        BOOL overflow = FALSE;
        at = NextArgument(at, end, argument, &overflow);
        // An argument that runs into the end goes on behind it: it is not a
        // whole argument.
        if (at == end) break;
        if (pending != NoValue) {
            if (pending == LogValue || set != UninstallerSwitches) TakeValue(pending, argument, overflow, switches);
            pending = NoValue;
        } else {
            pending = TakeArgument(argument, overflow, set, switches);
        }
    }
    // "/log" or "/wait" as the last argument has no value.
    if (pending != NoValue) switches->Malformed = TRUE;
}

BOOL RefusesQuietRun(const DeploymentSwitches& switches) {
    return switches.Malformed || switches.Unknown[0] || switches.Usage;
}

LPCWSTR DeploymentUsage(SwitchSet set) {
    switch (set) {
        case UninstallerSwitches:
            return TEXT(
                "qelremove.exe [/quiet] [/log:FILE]\r\n\r\n"
                "/quiet (also /q, /qn, /s, /silent, /verysilent, /passive): remove the driver without a window "
                "and exit with the outcome.\r\n"
                "/log:FILE: write the log to FILE.\r\n\r\n"
                "Exit codes: 0 done, 1603 failed, 1618 another installation or removal runs, 1622 the log "
                "cannot be written, 1639 a switch that cannot be used.");
        case InstallerSwitches:
            return TEXT(
                "qelclick.exe [/quiet] [/wait:SECONDS] [/log:FILE]\r\n"
                "qelremove.exe [/quiet] [/log:FILE]\r\n\r\n"
                "/quiet (also /q, /qn, /s, /silent, /verysilent, /passive): install or remove without a window "
                "and exit with the outcome.\r\n"
                "/wait:SECONDS: wait up to that long (at most 86400) for a supported printer.\r\n"
                "/log:FILE: write the log to FILE.\r\n\r\n"
                "Exit codes: 0 done, 3010 done after a restart, 1167 no supported printer plugged in, 1603 "
                "failed, 1618 another installation or removal runs, 1622 the log cannot be written, 1639 a "
                "switch that cannot be used.");
        default:
            return TEXT(
                "setup.exe [/quiet] [/wait:SECONDS] [/log:FILE]\r\n\r\n"
                "/quiet (also /q, /qn, /s, /silent, /verysilent, /passive): install without a window and exit "
                "with the outcome.\r\n"
                "/wait:SECONDS: wait up to that long (at most 86400) for a supported printer.\r\n"
                "/log:FILE: write the log to FILE.\r\n\r\n"
                "Exit codes: 0 done, 3010 done after a restart, 1167 no supported printer plugged in, 1603 "
                "failed, 1618 another installation or removal runs, 1622 the log cannot be written, 1633 this "
                "processor is not supported, 1639 a switch that cannot be used.");
    }
}
