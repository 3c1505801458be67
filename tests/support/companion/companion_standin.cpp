// Stands in for the companion service program qelhubsrv.exe, which setup
// starts from "<install folder>\qelhub". Its four commands drive its
// service "QelHub" through the service control manager as such a program
// does: "--service stop" stops it and waits for the stop, "uninstall"
// deletes it, "install" registers it (to start with the system) and
// "start" starts it and waits until it runs. It reports on the debugger
// output the command line tail it got and whether the install folder held
// the unpacked package when it began, takes a second of virtual time,
// reports its end and fails with exit code 1, which setup does not look at.
#include <string>

#include "platform/win32.h"

namespace {

const WCHAR kService[] = u"QelHub";

void Report(const std::u16string& text) { OutputDebugStringW((text + u"\n").c_str()); }

void WaitForState(SC_HANDLE service, DWORD state) {
    SERVICE_STATUS status = {};
    for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != state; ++i) Sleep(100);
}

void Drive(const std::u16string& tail, const std::u16string& image) {
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    if (tail == u"--service install") {
        std::u16string binary = u"\"" + image + u"\" --service run";
        SC_HANDLE service = CreateServiceW(manager, kService, u"QelHub companion service", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                           binary.c_str(), NULL, NULL, NULL, NULL, NULL);
        if (service) CloseServiceHandle(service);
    } else if (SC_HANDLE service = OpenServiceW(manager, kService, SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS status = {};
        if (tail == u"--service stop" && ControlService(service, SERVICE_CONTROL_STOP, &status))
            WaitForState(service, SERVICE_STOPPED);
        if (tail == u"--service uninstall") DeleteService(service);
        if (tail == u"--service start" && StartServiceW(service, 0, NULL)) WaitForState(service, SERVICE_RUNNING);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    WCHAR image[MAX_PATH] = {};
    GetModuleFileNameW(NULL, image, MAX_PATH);
    std::u16string install = image;
    install = install.substr(0, install.rfind(u'\\'));
    install = install.substr(0, install.rfind(u'\\'));
    bool unpacked = GetFileAttributesW((install + u"\\qelpack.inf").c_str()) != INVALID_FILE_ATTRIBUTES;
    Report(u"begin " + std::u16string(commandLine) + (unpacked ? u", package unpacked" : u", package not unpacked"));
    Drive(commandLine, image);
    Sleep(1000);
    Report(u"end " + std::u16string(commandLine));
    return 1;
}
