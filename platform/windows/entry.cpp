// Process entry of the freestanding Windows builds: there is no C runtime to
// prepare the program, so this hands wWinMain what the runtime would.
#include "platform/command_line.h"
#include "platform/win32.h"

extern "C" void wWinMainCRTStartup(void)
{
    LPWSTR tail = SkipProgramName(GetCommandLineW());
    wWinMain(GetModuleHandleW(NULL), NULL, tail, SW_SHOWDEFAULT);
    ExitProcess(0);
}
