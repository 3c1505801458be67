// The process-wide values of program_state.h. They live apart from the
// entry so that every module that reads them links without it.
#include "installer/shell/program_state.h"

HINSTANCE ModuleInstance;
WCHAR InstallFolder[kInstallFolderCapacity];
