#include "common/deployment_switches.h"

#include "common/text_search.h"

namespace {

const int kArgumentCapacity = 1024;

WCHAR FoldCase(WCHAR c) { return c >= TEXT('A') && c <= TEXT('Z') ? (WCHAR)(c - TEXT('A') + TEXT('a')) : c; }

// True when the argument begins with the switch text, letter case aside.
BOOL StartsWithSwitch(LPCWSTR argument, LPCWSTR text) {
    for (; *text; ++argument, ++text) {
        if (FoldCase(*argument) != FoldCase(*text)) return FALSE;
    }
    return TRUE;
}

BOOL IsSwitch(LPCWSTR argument, LPCWSTR text) {
    return StartsWithSwitch(argument, text) && argument[lstrlenW(text)] == 0;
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

void TakeArgument(LPCWSTR argument, BOOL overflow, SwitchSet set, DeploymentSwitches* switches) {
    const WCHAR kLog[] = TEXT("/log:");
    const WCHAR kWait[] = TEXT("/wait:");
    if (IsSwitch(argument, TEXT("/quiet")) ||
        (set == SetupSwitches && (IsSwitch(argument, TEXT("/q")) || IsSwitch(argument, TEXT("/S"))))) {
        switches->Quiet = TRUE;
    } else if (StartsWithSwitch(argument, kLog)) {
        LPCWSTR path = argument + lstrlenW(kLog);
        // The one-click installer takes "-u " anywhere on its command line for
        // the uninstall switch, so a path holding it cannot be handed on.
        if (overflow || !*path || lstrlenW(path) >= (int)kLogPathCapacity || FindText(path, TEXT("-u ")))
            switches->Malformed = TRUE;
        else lstrcpynW(switches->LogPath, path, kLogPathCapacity);
    } else if (set != UninstallerSwitches && StartsWithSwitch(argument, kWait)) {
        if (overflow || !ReadSeconds(argument + lstrlenW(kWait), &switches->WaitSeconds)) switches->Malformed = TRUE;
    }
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
    switches->WaitSeconds = 0;
    switches->LogPath[0] = 0;
    switches->Malformed = FALSE;
    WCHAR argument[kArgumentCapacity];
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
        TakeArgument(argument, overflow, set, switches);
    }
}
