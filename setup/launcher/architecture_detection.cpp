/*
 * Asks Windows for the native machine and translates its code into a payload folder name.
 * IsWow64Process2 is preferred where kernel32 exports it, and GetNativeSystemInfo serves
 * otherwise. The two report different code sets, so each has its own table. A code found in
 * neither gives an empty name.
 */
#include "setup/launcher/setup_steps.h"

namespace {

typedef BOOL(WINAPI* IsWow64Process2Function)(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);

struct ArchitectureName {
    WORD Code;
    LPCWSTR Folder;
};

const ArchitectureName kMachines[] = {
    {0x014C, TEXT("i386")},
    {0x01C0, TEXT("arm")},
    {0x8664, TEXT("amd64")},
    {0xAA64, TEXT("arm64")},
};

const ArchitectureName kProcessorArchitectures[] = {
    {PROCESSOR_ARCHITECTURE_INTEL, TEXT("i386")},
    {PROCESSOR_ARCHITECTURE_ARM, TEXT("arm")},
    {PROCESSOR_ARCHITECTURE_AMD64, TEXT("amd64")},
    {PROCESSOR_ARCHITECTURE_ARM64, TEXT("arm64")},
};

LPCWSTR Lookup(const ArchitectureName (&table)[4], WORD code)
{
    for (const ArchitectureName& entry : table) {
        if (entry.Code == code)
            return entry.Folder;
    }
    return TEXT("");
}

}  // namespace

void DetectArchitectureFolder(LPWSTR folder)
{
    // Windows versions before 10 lack IsWow64Process2, so it is looked up.
    HMODULE kernel = GetModuleHandleW(TEXT("kernel32.dll"));
    FARPROC found = kernel ? GetProcAddress(kernel, "IsWow64Process2") : NULL;
    LPCWSTR name;
    if (found) {
        USHORT processMachine = 0;
        // Stays 0 if the call fails, which matches no table entry and so gives the empty name.
        USHORT nativeMachine = 0;
        ((IsWow64Process2Function)(void*)found)(GetCurrentProcess(), &processMachine, &nativeMachine);
        name = Lookup(kMachines, nativeMachine);
    } else {
        SYSTEM_INFO information = {};
        // The native variant is needed because a 32-bit process would otherwise be told of the
        // emulated processor.
        GetNativeSystemInfo(&information);
        name = Lookup(kProcessorArchitectures, information.wProcessorArchitecture);
    }
    lstrcpynW(folder, name, kArchitectureFolderCapacity);
}
