/*
 * Starts programs through CreateProcessW with no application name, so the command line's first
 * token selects the program; the detached start builds on the plain one.
 */
#include "platform/program_start.h"

BOOL StartProgram(LPWSTR commandLine, PROCESS_INFORMATION* process)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    return CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process);
}

void StartDetachedProgram(LPWSTR commandLine)
{
    PROCESS_INFORMATION process = {};
    if (StartProgram(commandLine, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
