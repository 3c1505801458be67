// The processors the package is built for, and the names each one goes by:
// the package's architecture folder and the spooler's environment. The
// programs look a processor up by the code that Windows reports for it;
// cmake/windows_builds.cmake reads the rows of kProcessors for the folder of
// each Windows build, which the comment at the end of a row names.
#pragma once

#include "platform/win32.h"

struct ProcessorNames {
    WORD Architecture;  // PROCESSOR_ARCHITECTURE_..., from GetNativeSystemInfo
    WORD Machine;  // IMAGE_FILE_MACHINE_..., from IsWow64Process2
    LPCWSTR Folder;  // the package's architecture folder
    LPCWSTR Environment;  // the spooler's environment name
};

const ProcessorNames kProcessors[] = {
    {PROCESSOR_ARCHITECTURE_INTEL, IMAGE_FILE_MACHINE_I386, TEXT("i386"), TEXT("Windows NT x86")},  // build x86
    {PROCESSOR_ARCHITECTURE_AMD64, IMAGE_FILE_MACHINE_AMD64, TEXT("amd64"), TEXT("Windows x64")},  // build x64
    {PROCESSOR_ARCHITECTURE_ARM, IMAGE_FILE_MACHINE_ARM, TEXT("arm"), TEXT("Windows ARM")},  // build arm
    {PROCESSOR_ARCHITECTURE_ARM64, IMAGE_FILE_MACHINE_ARM64, TEXT("arm64"), TEXT("Windows ARM64")},  // build arm64
};

// The row of a processor architecture code; NULL for another processor.
const ProcessorNames* FindProcessorOfArchitecture(WORD architecture);
// The row of an image file machine code; NULL for another processor.
const ProcessorNames* FindProcessorOfMachine(WORD machine);
