// Process entry of the freestanding Windows builds: there is no C runtime to
// prepare the program, so this hands wWinMain what the runtime would.
#include "common/command_line.h"
#include "common/dll_search.h"
#include "platform/win32.h"

extern "C" void wWinMainCRTStartup(void) {
    // Before anything can load a DLL on the program's behalf.
    RestrictDllSearchToSystem32();
    LPWSTR tail = SkipProgramName(GetCommandLineW());
    ExitProcess((UINT)wWinMain(GetModuleHandleW(NULL), NULL, tail, SW_SHOWDEFAULT));
}
