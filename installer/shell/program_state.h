// Process-wide values set once at start-up, before any worker starts, and
// only read afterwards.
#pragma once

#include "platform/win32.h"

const SIZE_T kInstallFolderCapacity = 260;

// The program's own module, used for every resource lookup.
extern HINSTANCE ModuleInstance;
// The folder that holds the extracted package: the text after "-u " in
// uninstall mode, otherwise the drive and folder of the program's own path;
// without a trailing backslash, as GetInstallLocation gives it. Paths in it
// are formed with JoinPath.
extern WCHAR InstallFolder[kInstallFolderCapacity];
