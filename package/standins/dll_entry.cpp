// Entry of the stand-in driver DLLs: nothing to set up or tear down.
#include "platform/win32.h"

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }
