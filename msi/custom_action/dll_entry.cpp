// Entry of the custom action DLL: Windows Installer loads it for each
// action and calls the action's export; nothing to set up or tear down.
#include "platform/win32.h"

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }
