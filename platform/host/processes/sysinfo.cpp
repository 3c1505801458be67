// System information: the machine's processor ("processorArchitecture" in
// the "system" document) and the view of a program built for another one,
// which runs under WOW64 (an x86 build on a 64-bit or ARM machine).
#include "platform/host/processes/processes.h"

namespace sim {
namespace {

// Used through NativeMachine to turn the configured architecture into the constant a PE header
// carries. An architecture outside this list gives IMAGE_FILE_MACHINE_UNKNOWN instead of failing.
WORD MachineOf(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return IMAGE_FILE_MACHINE_I386;
        case PROCESSOR_ARCHITECTURE_ARM:
            return IMAGE_FILE_MACHINE_ARM;
        case PROCESSOR_ARCHITECTURE_IA64:
            return IMAGE_FILE_MACHINE_IA64;
        case PROCESSOR_ARCHITECTURE_AMD64:
            return IMAGE_FILE_MACHINE_AMD64;
        case PROCESSOR_ARCHITECTURE_ARM64:
            return IMAGE_FILE_MACHINE_ARM64;
        default:
            return IMAGE_FILE_MACHINE_UNKNOWN;
    }
}

// Goes the other way from MachineOf, but with two machine values for ARM. A machine it does not
// list takes the system's own architecture, so such a program counts as native.
WORD ArchitectureOf(WORD machine) {
    switch (machine) {
        case IMAGE_FILE_MACHINE_I386:
            return PROCESSOR_ARCHITECTURE_INTEL;
        case IMAGE_FILE_MACHINE_ARM:
        case 0x01c4:
            return PROCESSOR_ARCHITECTURE_ARM;  // IMAGE_FILE_MACHINE_ARMNT
        case IMAGE_FILE_MACHINE_IA64:
            return PROCESSOR_ARCHITECTURE_IA64;
        case IMAGE_FILE_MACHINE_AMD64:
            return PROCESSOR_ARCHITECTURE_AMD64;
        case IMAGE_FILE_MACHINE_ARM64:
            return PROCESSOR_ARCHITECTURE_ARM64;
        default:
            return System().processorArchitecture;
    }
}

// dwProcessorType values: PROCESSOR_INTEL_PENTIUM, PROCESSOR_INTEL_IA64,
// PROCESSOR_AMD_X8664; none is defined for ARM.
DWORD ProcessorType(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return 586;
        case PROCESSOR_ARCHITECTURE_IA64:
            return 2200;
        case PROCESSOR_ARCHITECTURE_AMD64:
            return 8664;
        default:
            return 0;
    }
}

// The same fixed machine is described to every caller; architecture sets the processor fields, and
// wide changes nothing but the upper address limit.
void Fill(LPSYSTEM_INFO info, WORD architecture, bool wide) {
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = architecture;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    // Both limits leave the last 64 KB of the user address space out: 0x7FFFFFFF - 0x10000 =
    // 0x7FFEFFFF for 2 GB, and likewise below 2^47 for the wide case.
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(uintptr_t(wide ? 0x00007FFFFFFEFFFFull : 0x7FFEFFFFull));
    // One bit per processor: 0xF has four bits set and must agree with dwNumberOfProcessors.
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

BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine) {
    if (Fault("IsWow64Process2")) return FALSE;
    // The current process is recognised by its pseudo handle; another handle has to refer to a
    // ProcessObject.
    if (process != GetCurrentProcess() && !HandleAs<ProcessObject>(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!processMachine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WORD native = NativeMachine();
    WORD own = ProcessMachine();
    // Another process is judged by the image recorded in its "processes" entry. Without an entry
    // it takes the native machine and is therefore reported as not running under WOW64.
    if (process != GetCurrentProcess()) {
        int pid = HandleAs<ProcessObject>(process)->pid;
        own = WithState("processes", [&](json& doc) {
            json* entry = FindProcess(doc, pid);
            return entry ? ImageMachine(Utf16(entry->value("image", ""))) : native;
        });
    }
    *processMachine = ArchitectureOf(own) == ArchitectureOf(native) ? IMAGE_FILE_MACHINE_UNKNOWN : own;
    // Architectures, not machine values, were compared above, so the two ARM values count as
    // equal. An x86 image on an AMD64 system yields IMAGE_FILE_MACHINE_I386 and a native
    // IMAGE_FILE_MACHINE_AMD64. The native result is optional, the process result is not.
    if (nativeMachine) *nativeMachine = native;
    return TRUE;
}

WORD NativeMachine() { return MachineOf(System().processorArchitecture); }

WORD ProcessArchitecture() { return ArchitectureOf(ProcessMachine()); }

WORD ImageArchitecture(const std::u16string& image) { return ArchitectureOf(ImageMachine(image)); }

}  // namespace sim

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO systemInfo) {
    WORD architecture = sim::System().processorArchitecture;
    sim::Fill(systemInfo, architecture, sim::Is64Bit(architecture));
}

// As the process sees the system: a program built for x86 sees an x86 one.
void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
    // On an AMD64 system an x86 program thus gets PROCESSOR_ARCHITECTURE_INTEL, type 586 and the
    // upper limit 0x7FFEFFFF, while GetNativeSystemInfo gives it the AMD64 values.
    WORD architecture = sim::ProcessArchitecture();
    sim::Fill(systemInfo, architecture, sim::Is64Bit(architecture));
}
