// kernel32's processes, threads, mutexes, modules, system information,
// time, heap and debugger output, and shell32's ShellExecuteW, declared for
// the simulated machine with their documented layouts and values.
#pragma once

#include "win_base.h"

// An alias of HANDLE, so the compiler does not tell memory from LocalAlloc apart from a kernel
// handle; the first goes to LocalFree, the second to CloseHandle.
typedef HANDLE HLOCAL;

// Waits.
#define WAIT_OBJECT_0 0x00000000L
// The previous owner of a mutex ended without releasing it. The waiting thread now owns the mutex
// and must still release it, but the guarded data may be half updated.
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// An ordinary number that a program can also return as its exit code, so waiting on the handle is
// the reliable test for the end of a process or thread.
#define STILL_ACTIVE 259L
#define ERROR_NOT_OWNER 288L

// A timeout of 0 tests the object and returns at once. On a mutex, success also takes ownership.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINAPI CloseHandle(HANDLE handle);

// Processes.
#define STARTF_USESHOWWINDOW 0x00000001

// Zero the record and set cb to its size before the call, so that unused fields do not carry stray
// values.
typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    // Ignored unless dwFlags contains STARTF_USESHOWWINDOW.
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// After a successful CreateProcessW the caller owns both handles and closes each one; closing them
// does not end the process. The two ids are plain numbers.
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// The command line is not const because the call may write to it, so it has to be a writable
// buffer and not a string literal.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
// Returns a pseudo handle that means the calling process wherever it is used; it needs no
// CloseHandle.
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetCurrentThreadId();
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
LPWSTR WINAPI GetCommandLineW();

// shell32: starts a program the way Explorer does; a result above 32 is success.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
// The result is a number in the shape of an HINSTANCE, not a module. Convert it to an integer and
// compare it with 32: 31 is a failure, 33 a success.
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT showCommand);

// Threads.
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Failure is a null handle here, not INVALID_HANDLE_VALUE. Closing the returned handle leaves the
// thread running.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Mutexes.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Only the owning thread can release a mutex, once for each successful wait; otherwise the call
// fails with ERROR_NOT_OWNER.
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Interlocked operations on 32-bit values: atomic, with a full barrier, as
// the Windows intrinsics are.
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    // The builtin hands back the value held before the store, which is the result callers expect.
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Returns the value found in destination, so the exchange took place exactly when the result
// equals the comparand passed in. With destination 5, exchange 9 and comparand 5, it stores 9 and
// returns 5; with destination 7, it leaves 7 and returns 7.
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value it found into the local comparand; on a match
    // comparand already equals the old value. Either way it is the right result. The false asks
    // for the strong form: a weak one may fail without a mismatch, which the caller would take for
    // a successful exchange.
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// Modules. IsWow64Process2 and SetDefaultDllDirectories are reached through
// GetProcAddress only, as on systems that may lack them:
//   BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);
//   BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags);
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
// A bit of its own that stands for the application, System32 and user folders together, not the
// arithmetic sum of the three values above.
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
// As the process machine from IsWow64Process2, this means that the process does not run under
// WOW64.
#define IMAGE_FILE_MACHINE_UNKNOWN 0
#define IMAGE_FILE_MACHINE_I386 0x014c
#define IMAGE_FILE_MACHINE_ARM 0x01c0
#define IMAGE_FILE_MACHINE_IA64 0x0200
#define IMAGE_FILE_MACHINE_AMD64 0x8664
#define IMAGE_FILE_MACHINE_ARM64 0xAA64

// A null module means the program's own file. A result equal to size signals a truncated path, so
// the caller retries with a larger buffer.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Adds no reference to the module, so the handle is not to be freed.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
// The name is a narrow string even beside wide calls. Check the result for null, then cast it to
// the exact signature including WINAPI, as a wrong calling convention corrupts the stack on
// 32-bit.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

// System information.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

// The architecture word overlays the low half of dwOemId, so both views read the same bytes.
typedef struct _SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// Reports the real machine even to a 32-bit process under WOW64. On 64-bit x86 Windows such a
// process gets 9 (AMD64) here and 0 (INTEL) from GetSystemInfo.
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO systemInfo);
void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo);

// Time. Sleep and the tick counts run on the machine's virtual clock.
void WINAPI Sleep(DWORD milliseconds);
// Wraps to zero after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the elapsed time:
// from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime);
void WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME systemTime);
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// A FAT date packs day, month and years since 1980 into bits 0-4, 5-8 and 9-15: 15 March 2024 is
// 44 * 512 + 3 * 32 + 15 = 0x586F. FAT times count in steps of two seconds, so odd seconds do not
// survive a round trip.
BOOL WINAPI DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime);
BOOL WINAPI FileTimeToDosDateTime(const FILETIME* fileTime, LPWORD fatDate, LPWORD fatTime);

// Heap.
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_ZERO_MEMORY 0x00000008
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HANDLE WINAPI GetProcessHeap();
// The memory is uninitialized unless HEAP_ZERO_MEMORY is given. Free it with HeapFree on the same
// heap.
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success and the handle itself on failure.
HLOCAL WINAPI LocalFree(HLOCAL memory);

// Debugger output.
void WINAPI OutputDebugStringW(LPCWSTR outputString);
