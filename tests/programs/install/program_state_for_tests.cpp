// The process-wide values that the program entry owns, for the install
// modules linked into this test program without it. Tests set InstallFolder
// as the entry does: without a trailing backslash.
#include "installer/shell/program_state.h"

HINSTANCE ModuleInstance;
WCHAR InstallFolder[kInstallFolderCapacity];
