// Starting another program as both programs do it: from its command line
// alone, nothing inherited, no creation flags, the caller's environment and
// folder, and a start-up record that is zero apart from its size.
#pragma once

#include "platform/win32.h"

// The command line must be writable; a NULL folder is the caller's own. On
// success the caller owns both handles.
BOOL StartProgram(LPWSTR commandLine, LPCWSTR currentFolder, PROCESS_INFORMATION* process);

// Starts the program and lets it run on its own: both handles are closed at
// once and nothing waits for it.
void StartDetachedProgram(LPWSTR commandLine, LPCWSTR currentFolder);

// The same for a program named by its full path, which is the application
// name: nothing is searched for, whatever the command line's first token.
BOOL StartProgramFile(LPCWSTR programPath, LPWSTR commandLine, LPCWSTR currentFolder, PROCESS_INFORMATION* process);
void StartDetachedProgramFile(LPCWSTR programPath, LPWSTR commandLine, LPCWSTR currentFolder);
