#include "common/dll_search.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD directoryFlags);

}  // namespace

void RestrictDllSearchToSystem32() {
    // Looked up, since Windows before 8 may lack it.
    HMODULE kernel = GetModuleHandleW(TEXT("kernel32.dll"));
    FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : NULL;
    if (found) ((SetDefaultDllDirectoriesFunction)(void*)found)(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
