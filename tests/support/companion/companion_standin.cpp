// Stands in for the companion service program qelhubsrv.exe, which setup
// starts from "<install folder>\qelhub". It reports on the debugger output
// the command line tail it got and whether the install folder held the
// unpacked package when it began, takes a second of virtual time, reports
// its end and fails with exit code 1, which setup does not look at.
#include <string>

#include "platform/win32.h"

namespace {

void Report(const std::u16string& text) { OutputDebugStringW((text + u"\n").c_str()); }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    WCHAR image[MAX_PATH] = {};
    GetModuleFileNameW(NULL, image, MAX_PATH);
    std::u16string install = image;
    install = install.substr(0, install.rfind(u'\\'));
    install = install.substr(0, install.rfind(u'\\'));
    bool unpacked = GetFileAttributesW((install + u"\\qelpack.inf").c_str()) != INVALID_FILE_ATTRIBUTES;
    Report(u"begin " + std::u16string(commandLine) + (unpacked ? u", package unpacked" : u", package not unpacked"));
    Sleep(1000);
    Report(u"end " + std::u16string(commandLine));
    return 1;
}
