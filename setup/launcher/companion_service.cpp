#include "platform/bounded_format.h"
#include "setup/launcher/setup_steps.h"

void RunCompanionCommand(LPCWSTR format)
{
    WCHAR commandLine[kSetupCommandCapacity] = {};
    FormatToBuffer(commandLine, kSetupCommandCapacity, format, SetupInstallFolder);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
