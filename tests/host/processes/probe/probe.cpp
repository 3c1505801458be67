// A small program for the process tests, run for real on the simulated
// machine. It reports how it was started on the debugger output, then works
// through the words of its command line tail:
//   mutex:NAME   creates the named mutex and reports the last error
//   wait:NAME    waits for the named mutex (held by the test) and lets go
//   spawn:NAME   starts NAME (a plain name searched as Windows does) with "exit:5"
//   worker       starts a thread that never ends
//   sleep:N      sleeps N ms and reports the tick count it woke at
//   sleepers:N   starts two threads that each sleep N ms, waits for both
//                and reports the tick count
//   exit:N       ends wWinMain with exit code N
#include <string>

#include "platform/win32.h"

namespace {

void Report(const std::u16string& text) { OutputDebugStringW((text + u"\n").c_str()); }

std::u16string Number(DWORD value) {
    WCHAR text[16];
    wsprintfW(text, u"%u", value);
    return text;
}

DWORD WINAPI Forever(LPVOID) {
    for (;;) Sleep(1);
}

DWORD WINAPI Sleeper(LPVOID delay) {
    Sleep(DWORD(reinterpret_cast<UINT_PTR>(delay)));
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    WCHAR buffer[MAX_PATH];
    Report(u"command line: " + std::u16string(GetCommandLineW()));
    Report(u"tail: " + std::u16string(commandLine));
    GetModuleFileNameW(NULL, buffer, MAX_PATH);
    Report(u"module: " + std::u16string(buffer));
    GetCurrentDirectoryW(MAX_PATH, buffer);
    Report(u"folder: " + std::u16string(buffer));

    std::u16string tail = commandLine;
    int exitCode = 0;
    for (size_t at = 0; at < tail.size();) {
        size_t end = tail.find(u' ', at);
        if (end == std::u16string::npos) end = tail.size();
        std::u16string word = tail.substr(at, end - at);
        at = end + 1;
        auto colon = word.find(u':');
        std::u16string verb = word.substr(0, colon);
        std::u16string value = colon == std::u16string::npos ? u"" : word.substr(colon + 1);
        if (verb == u"mutex") {
            CreateMutexW(NULL, FALSE, value.c_str());
            Report(u"mutex " + value + u" " + Number(GetLastError()));
        } else if (verb == u"wait") {
            HANDLE gate = CreateMutexW(NULL, FALSE, value.c_str());
            DWORD result = WaitForSingleObject(gate, INFINITE);
            ReleaseMutex(gate);
            CloseHandle(gate);
            Report(u"waited " + value + u" " + Number(result));
        } else if (verb == u"spawn") {
            std::u16string line = value + u" exit:5";
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION started = {};
            BOOL ok = CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started);
            Report(u"spawned " + Number(ok) + u" " + Number(ok ? started.dwProcessId : GetLastError()));
            if (ok) {
                CloseHandle(started.hThread);
                CloseHandle(started.hProcess);
            }
        } else if (verb == u"worker") {
            CloseHandle(CreateThread(NULL, 0, Forever, NULL, 0, NULL));
        } else if (verb == u"sleep") {
            Sleep(DWORD(std::stoul(std::string(value.begin(), value.end()))));
            Report(u"woke " + Number(GetTickCount()));
        } else if (verb == u"sleepers") {
            LPVOID delay = reinterpret_cast<LPVOID>(UINT_PTR(std::stoul(std::string(value.begin(), value.end()))));
            HANDLE first = CreateThread(NULL, 0, Sleeper, delay, 0, NULL);
            HANDLE second = CreateThread(NULL, 0, Sleeper, delay, 0, NULL);
            WaitForSingleObject(first, INFINITE);
            WaitForSingleObject(second, INFINITE);
            CloseHandle(first);
            CloseHandle(second);
            Report(u"both woke " + Number(GetTickCount()));
        } else if (verb == u"exit") {
            exitCode = std::stoi(std::string(value.begin(), value.end()));
        }
    }
    return exitCode;
}
