// Checks of the Win32 behaviour the programs rely on, written once in the
// manner of Wine's own tests and run against the simulated machine (the
// host program conformance_tests) and against Wine (conformance-x64.exe and
// conformance-x86.exe, built with mingw-w64):
//
//   SetLastError(0xdeadbeef);
//   ret = DeleteFileW(path);
//   ok(!ret && GetLastError() == ERROR_FILE_NOT_FOUND, "got %d, error %u\n", ret, LastError());
//
// The simulated machine models Windows, so every check holds there. Where
// Wine is known to answer otherwise, the check stays in the test under
// todo_wine with the reason: under Wine it is then expected to fail (a pass
// is reported, so the mark can go), elsewhere it counts like any check.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win32.h"

namespace conformance {

typedef void (*Routine)();

// One routine per behaviour, registered by CONFORMANCE_TEST.
struct Registration {
    Registration(const char* name, Routine routine);
};

struct Totals {
    int checks = 0;
    int failures = 0;
    int todos = 0;  // failed as expected under todo_wine
};

// Runs one registered routine; returns false for an unknown name.
bool Run(const char* name, Totals* totals);
// Names of the registered routines, in registration order, one per call
// (index from 0; NULL past the end).
const char* RoutineName(int index);
// Where the failure lines go: standard output by default.
void SetOutput(void (*write)(const char* line));

bool RunningOnWine();

void Check(bool condition, const char* file, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

// The last error as a plain number for "%u" (DWORD is a different integer
// type on the two builds).
inline unsigned LastError() { return unsigned(GetLastError()); }

// todo_wine { ... } and todo_wine ok(...): the checks inside are known to
// fail under Wine; todo_wine_if(condition) only where the condition holds.
class TodoScope {
public:
    explicit TodoScope(bool active);
    ~TodoScope();
    bool Once() { return !done_ && (done_ = true); }

private:
    bool previous_;
    bool done_ = false;
};

// A wide string as UTF-8 for messages, like Wine's wine_dbgstr_w: quoted,
// "(null)" for NULL. Valid until a few more calls have been made.
const char* Text(const WCHAR* text);

// A folder of this run in the temporary folder, made when missing.
const WCHAR* ScratchFolder();
std::basic_string<WCHAR> ScratchPath(const WCHAR* name);
// Writes a file with these bytes (CreateFileW, WriteFile); TRUE on success.
BOOL WriteBytes(const WCHAR* path, const char* bytes);

// Starts this test program as a child with the words after "child" (for
// example TEXT("mutex NAME")), waits for its end and returns its exit code,
// or (DWORD)-1 when it could not be started.
DWORD RunChild(const WCHAR* words);
// What a child does (see child.cpp); returns its exit code.
DWORD ChildMain(const WCHAR* words);

}  // namespace conformance

#define ok(condition, ...) conformance::Check(!!(condition), __FILE__, __LINE__, __VA_ARGS__)
#define todo_wine todo_wine_if(true)
#define todo_wine_if(condition) \
    for (conformance::TodoScope todo_scope_(conformance::RunningOnWine() && (condition)); todo_scope_.Once();)

#define CONFORMANCE_TEST(name)                                                                        \
    static void conformance_test_##name();                                                            \
    static conformance::Registration conformance_registration_##name(#name, conformance_test_##name); \
    static void conformance_test_##name()
