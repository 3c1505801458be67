// Stand-in for the driver's interactive installer qelwizard.exe, used when the
// build has no copy of the driver's own delivery. setup copies it into the
// install folder and starts it there; it places the one-click installer of
// the running system's processor next to itself as qelclick.exe and starts
// it, so that an installation from setup reaches the printer install dialog.
#include "installer/install/architecture.h"
#include "common/bounded_format.h"
#include "common/program_start.h"
#include "platform/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    WCHAR installFolder[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(NULL, installFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    while (length > 0 && installFolder[length - 1] != TEXT('\\')) --length;
    if (length == 0) return 0;
    installFolder[length - 1] = 0;

    LPCWSTR architectureFolder = NativeArchitectureFolder();
    if (architectureFolder == NULL) return 0;

    WCHAR source[MAX_PATH] = {};
    WCHAR target[MAX_PATH] = {};
    WCHAR commandLine[1024] = {};
    if (FAILED(FormatToBuffer(source, MAX_PATH, TEXT("%ws\\%ws\\qelremove.exe"), installFolder, architectureFolder)) ||
        FAILED(FormatToBuffer(target, MAX_PATH, TEXT("%ws\\qelclick.exe"), installFolder)) ||
        FAILED(FormatToBuffer(commandLine, 1024, TEXT("\"%ws\""), target)))
        return 0;
    if (!CopyFileW(source, target, FALSE)) return 0;

    StartDetachedProgram(commandLine, NULL);
    return 0;
}
