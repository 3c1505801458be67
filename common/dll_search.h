// Where the process looks for the DLLs that are loaded after its start.
#pragma once

#include "platform/win32.h"

// Makes System32 the only folder searched for DLLs loaded from now on, so
// that a DLL planted in the program's folder, the current folder or a folder
// of PATH is never loaded into the elevated process. Systems without
// SetDefaultDllDirectories (before Windows 8 without its update) keep their
// search order.
void RestrictDllSearchToSystem32();
