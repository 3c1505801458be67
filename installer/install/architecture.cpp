/*
 * Asks Windows for the machine's processor and looks it up in one table; both public functions
 * read a column of the same row, so folder and environment name always agree.
 */
#include "installer/install/architecture.h"

namespace {

struct ProcessorNames {
    WORD Architecture;
    LPCWSTR Folder;
    LPCWSTR Environment;
};

const ProcessorNames kProcessors[] = {
    {PROCESSOR_ARCHITECTURE_INTEL, TEXT("i386"), TEXT("Windows NT x86")},
    {PROCESSOR_ARCHITECTURE_ARM, TEXT("arm"), TEXT("Windows ARM")},
    {PROCESSOR_ARCHITECTURE_AMD64, TEXT("amd64"), TEXT("Windows x64")},
    {PROCESSOR_ARCHITECTURE_ARM64, TEXT("arm64"), TEXT("Windows ARM64")},
};

const ProcessorNames* NativeProcessor()
{
    SYSTEM_INFO info = {};
    // GetSystemInfo would describe the emulated processor to a 32-bit process: on x64 Windows that
    // gives "i386", where this call leads to "amd64".
    GetNativeSystemInfo(&info);
    for (const ProcessorNames& names : kProcessors) {
        if (names.Architecture == info.wProcessorArchitecture)
            return &names;
    }
    return NULL;
}

}  // namespace

LPCWSTR NativeArchitectureFolder()
{
    const ProcessorNames* names = NativeProcessor();
    return names ? names->Folder : NULL;
}

LPCWSTR NativeEnvironmentName()
{
    const ProcessorNames* names = NativeProcessor();
    return names ? names->Environment : NULL;
}
