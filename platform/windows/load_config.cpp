// The load configuration of the programs, IMAGE_LOAD_CONFIG_DIRECTORY32 and
// 64 up to GuardFlags. The linker points the image's load configuration
// directory at _load_config_used and takes its size from the first field.
//
// Its one setting is DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32: the
// loader (Windows 10 1607 and later) takes the DLLs the program imports from
// System32 only, never from the program's folder, so a winspool.drv or
// comctl32.dll put beside the program is not loaded into it.
#include "platform/win32.h"

#if defined(_WIN64)
typedef ULONGLONG ImageAddress;
#else
typedef DWORD ImageAddress;
#endif

// The fields in the documented order; the 32-bit and 64-bit layouts differ
// only in the size of the address fields and in where ProcessHeapFlags
// stands.
struct LoadConfiguration {
    DWORD Size;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORD GlobalFlagsClear;
    DWORD GlobalFlagsSet;
    DWORD CriticalSectionDefaultTimeout;
    ImageAddress DeCommitFreeBlockThreshold;
    ImageAddress DeCommitTotalFreeThreshold;
    ImageAddress LockPrefixTable;
    ImageAddress MaximumAllocationSize;
    ImageAddress VirtualMemoryThreshold;
#if defined(_WIN64)
    ImageAddress ProcessAffinityMask;
    DWORD ProcessHeapFlags;
#else
    DWORD ProcessHeapFlags;
    ImageAddress ProcessAffinityMask;
#endif
    WORD CSDVersion;
    WORD DependentLoadFlags;
    ImageAddress EditList;
    ImageAddress SecurityCookie;
    ImageAddress SEHandlerTable;
    ImageAddress SEHandlerCount;
    ImageAddress GuardCFCheckFunctionPointer;
    ImageAddress GuardCFDispatchFunctionPointer;
    ImageAddress GuardCFFunctionTable;
    ImageAddress GuardCFFunctionCount;
    DWORD GuardFlags;
};

#if defined(_WIN64)
static_assert(__builtin_offsetof(LoadConfiguration, DependentLoadFlags) == 78, "64-bit layout");
static_assert(__builtin_offsetof(LoadConfiguration, GuardFlags) == 144, "64-bit layout");
#else
static_assert(__builtin_offsetof(LoadConfiguration, DependentLoadFlags) == 54, "32-bit layout");
static_assert(__builtin_offsetof(LoadConfiguration, GuardFlags) == 88, "32-bit layout");
#endif

// The documented size is the structure up to and including GuardFlags,
// without the padding a 64-bit structure gets at its end.
const DWORD kLoadConfigurationSize = __builtin_offsetof(LoadConfiguration, GuardFlags) + sizeof(DWORD);

extern "C" const LoadConfiguration _load_config_used = {
    kLoadConfigurationSize,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,  // TimeDateStamp to CSDVersion
    LOAD_LIBRARY_SEARCH_SYSTEM32,  // DependentLoadFlags
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,  // EditList to GuardFlags
};
