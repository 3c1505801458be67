// What the conformance tests' child process does, by the words after
// "child" on its command line:
//   mutex NAME   creates the named mutex (not owned) and ends with the last
//                error: 0 for a new mutex, ERROR_ALREADY_EXISTS for one that
//                another process holds
#include "tests/external/conformance/conformance.h"

namespace conformance {

namespace {

// The text after the verb when words start with it, else NULL.
const WCHAR* After(const WCHAR* words, const WCHAR* verb) {
    for (; *verb; ++verb, ++words) {
        if (*words != *verb) return NULL;
    }
    return words;
}

}  // namespace

DWORD ChildMain(const WCHAR* words) {
    if (const WCHAR* name = After(words, TEXT("mutex "))) {
        SetLastError(0xdeadbeef);
        HANDLE mutex = CreateMutexW(NULL, FALSE, name);
        DWORD error = GetLastError();
        if (mutex == NULL) return 0xdeadbeef;
        CloseHandle(mutex);
        return error;
    }
    return 0xbad;
}

}  // namespace conformance
