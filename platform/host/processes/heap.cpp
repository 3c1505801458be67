// The process heap and the local memory functions over the C allocator.
// Memory asked for without zeroing is filled with a pattern, so that code
// relying on zeroed memory it did not ask for shows up.
#include <cstdlib>
#include <cstring>

#include "platform/host/processes/processes.h"

namespace {

const char processHeap = 0;
constexpr unsigned char kUnzeroedFill = 0xBA;

void* Allocate(SIZE_T bytes, bool zero) {
    void* memory = std::malloc(bytes ? bytes : 1);
    if (memory) std::memset(memory, zero ? 0 : kUnzeroedFill, bytes);
    return memory;
}

}  // namespace

HANDLE WINAPI GetProcessHeap() { return const_cast<char*>(&processHeap); }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    // HeapAlloc reports failure by its result alone and leaves the last error.
    DWORD lastError = GetLastError();
    bool failed = sim::Fault("HeapAlloc") || heap != GetProcessHeap();
    SetLastError(lastError);
    return failed ? nullptr : Allocate(bytes, flags & HEAP_ZERO_MEMORY);
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (sim::Fault("HeapFree")) return FALSE;
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::free(memory);
    return TRUE;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    if (sim::Fault("LocalAlloc")) return NULL;
    void* memory = Allocate(bytes, flags & LMEM_ZEROINIT);
    if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    if (sim::Fault("LocalFree")) return memory;
    std::free(memory);
    return NULL;
}
