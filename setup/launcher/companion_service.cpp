#include "common/bounded_format.h"
#include "common/program_start.h"
#include "setup/launcher/setup_steps.h"

void RunCompanionCommand(LPCWSTR format) {
    WCHAR commandLine[kSetupCommandCapacity] = {};
    FormatToBuffer(commandLine, kSetupCommandCapacity, format, SetupInstallFolder);
    PROCESS_INFORMATION process = {};
    if (!StartProgram(commandLine, NULL, &process)) return;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
