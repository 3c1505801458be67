#include "common/processors.h"
#include "setup/launcher/setup_steps.h"

namespace {

typedef BOOL(WINAPI* IsWow64Process2Function)(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);

}  // namespace

void DetectArchitectureFolder(LPWSTR folder) {
    // Windows versions before 10 lack IsWow64Process2, so it is looked up.
    HMODULE kernel = GetModuleHandleW(TEXT("kernel32.dll"));
    FARPROC found = kernel ? GetProcAddress(kernel, "IsWow64Process2") : NULL;
    const ProcessorNames* names;
    if (found) {
        USHORT processMachine = 0;
        USHORT nativeMachine = 0;
        ((IsWow64Process2Function)(void*)found)(GetCurrentProcess(), &processMachine, &nativeMachine);
        names = FindProcessorOfMachine(nativeMachine);
    } else {
        SYSTEM_INFO information = {};
        GetNativeSystemInfo(&information);
        names = FindProcessorOfArchitecture(information.wProcessorArchitecture);
    }
    lstrcpynW(folder, names ? names->Folder : TEXT(""), kArchitectureFolderCapacity);
}
