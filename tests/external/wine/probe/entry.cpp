// Process entry of the probe's freestanding builds (ARM64, ARM): there is no
// C runtime to split the command line and call wmain.
#include <windows.h>
#include <shellapi.h>

int wmain(int argc, wchar_t** argv);

extern "C" void mainCRTStartup(void) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    ExitProcess(argv != nullptr ? UINT(wmain(argc, argv)) : 2U);
}
