#include "common/bounded_format.h"
#include "common/program_start.h"
#include "setup/launcher/setup_steps.h"

// The companion runs elevated, and a program's current folder is one of the
// places it loads DLLs and opens files from: setup's own folder is usually
// Downloads, which the user's processes can fill, so the companion runs in
// the install folder, as the installer does.
BOOL RunCompanionCommand(LPCWSTR format) {
    WCHAR commandLine[kSetupCommandCapacity] = {};
    FormatToBuffer(commandLine, kSetupCommandCapacity, format, SetupInstallFolder);
    PROCESS_INFORMATION process = {};
    if (!StartProgram(commandLine, SetupInstallFolder, &process)) return FALSE;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}
