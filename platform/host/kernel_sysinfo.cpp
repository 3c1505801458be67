// System information: the machine's processor ("processorArchitecture" in
// the "system" document) and the WOW64 view of it. Programs are modelled as
// x86 builds, so on any other processor they run under WOW64.
#include "platform/host/processes.h"

namespace sim {
namespace {

// Maps the processor code kept in the machine's settings to the image machine code of
// IsWow64Process2; an architecture without a case comes out as IMAGE_FILE_MACHINE_UNKNOWN.
WORD NativeMachine(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return IMAGE_FILE_MACHINE_I386;
        case PROCESSOR_ARCHITECTURE_ARM: return IMAGE_FILE_MACHINE_ARM;
        case PROCESSOR_ARCHITECTURE_IA64: return IMAGE_FILE_MACHINE_IA64;
        case PROCESSOR_ARCHITECTURE_AMD64: return IMAGE_FILE_MACHINE_AMD64;
        case PROCESSOR_ARCHITECTURE_ARM64: return IMAGE_FILE_MACHINE_ARM64;
        default: return IMAGE_FILE_MACHINE_UNKNOWN;
    }
}

// dwProcessorType values: PROCESSOR_INTEL_PENTIUM, PROCESSOR_INTEL_IA64,
// PROCESSOR_AMD_X8664; none is defined for ARM.
DWORD ProcessorType(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return 586;
        case PROCESSOR_ARCHITECTURE_IA64: return 2200;
        case PROCESSOR_ARCHITECTURE_AMD64: return 8664;
        default: return 0;
    }
}

// Resets the whole record first, so members not set below read as zero and nothing of the caller's
// old contents remains. wide selects the 64-bit upper address limit over the 2 GB one.
void Fill(LPSYSTEM_INFO info, WORD architecture, bool wide) {
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = architecture;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(uintptr_t(wide ? 0x00007FFFFFFEFFFFull : 0x7FFEFFFFull));
    // Four set bits for the four processors reported on the next line; change the two together.
    info->dwActiveProcessorMask = 0xF;
    info->dwNumberOfProcessors = 4;
    info->dwProcessorType = ProcessorType(architecture);
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0;
}

bool Is64Bit(WORD architecture) {
    return architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_ARM64 ||
           architecture == PROCESSOR_ARCHITECTURE_IA64;
}

}  // namespace

// The handle is checked but does not affect the answer, which follows from the machine's processor
// alone. processMachine is required, while nativeMachine may be null.
BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine) {
    // Fault has already set the last error, so this path must not overwrite it.
    if (Fault("IsWow64Process2")) return FALSE;
    if (process != GetCurrentProcess() && !HandleAs<ProcessObject>(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!processMachine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // UNKNOWN in processMachine means the process is not under WOW64. On an AMD64 machine the
    // results are I386 and AMD64; on an x86 machine they are UNKNOWN and I386.
    WORD native = NativeMachine(System().processorArchitecture);
    *processMachine = native == IMAGE_FILE_MACHINE_I386 ? IMAGE_FILE_MACHINE_UNKNOWN : IMAGE_FILE_MACHINE_I386;
    if (nativeMachine) *nativeMachine = native;
    return TRUE;
}

}  // namespace sim

// Reports the real processor: for AMD64 the type is 8664 with the wide address range.
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO systemInfo) {
    WORD architecture = sim::System().processorArchitecture;
    sim::Fill(systemInfo, architecture, sim::Is64Bit(architecture));
}

// Gives the x86 view whatever the machine is, so on that same AMD64 machine it reports type 586
// and the 2 GB limit.
void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
    sim::Fill(systemInfo, PROCESSOR_ARCHITECTURE_INTEL, false);
}
