// Starting another program as both programs do it: from its command line
// alone, nothing inherited, no creation flags, the caller's environment and
// folder, and a start-up record that is zero apart from its size.
#pragma once

#include "platform/win32.h"

// The command line must be writable; a NULL folder is the caller's own. On
// success the caller owns both handles.
BOOL StartProgram(LPWSTR commandLine, LPCWSTR currentFolder, PROCESS_INFORMATION* process);

// As StartProgram, with the program's full path as the application name:
// no folder is searched for the program, so a file of that name in the
// program's or the current folder is never started instead.
BOOL StartProgramFile(LPCWSTR programPath, LPWSTR commandLine, LPCWSTR currentFolder, PROCESS_INFORMATION* process);

// Starts the program and lets it run on its own: both handles are closed at
// once and nothing waits for it.
void StartDetachedProgram(LPWSTR commandLine, LPCWSTR currentFolder);
// The same for a program named by its full path (see StartProgramFile);
// FALSE when it could not be started.
BOOL StartDetachedProgramFile(LPCWSTR programPath, LPWSTR commandLine, LPCWSTR currentFolder);
