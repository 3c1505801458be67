#include "common/program_start.h"

BOOL StartProgram(LPWSTR commandLine, LPCWSTR currentFolder, PROCESS_INFORMATION* process) {
    return StartProgramFile(NULL, commandLine, currentFolder, process);
}

BOOL StartProgramFile(LPCWSTR programPath, LPWSTR commandLine, LPCWSTR currentFolder, PROCESS_INFORMATION* process) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    return CreateProcessW(programPath, commandLine, NULL, NULL, FALSE, 0, NULL, currentFolder, &startup, process);
}

void StartDetachedProgram(LPWSTR commandLine, LPCWSTR currentFolder) {
    StartDetachedProgramFile(NULL, commandLine, currentFolder);
}

BOOL StartDetachedProgramFile(LPCWSTR programPath, LPWSTR commandLine, LPCWSTR currentFolder) {
    PROCESS_INFORMATION process = {};
    if (!StartProgramFile(programPath, commandLine, currentFolder, &process)) return FALSE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}
