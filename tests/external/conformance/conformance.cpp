/*
 * Keeps a list of named check routines, runs one at a time and counts and reports what its checks
 * find. Registration objects fill the list during static initialization, so a runner can walk the
 * names with RoutineName and pass each to Run. While a routine runs, g_totals points to the
 * caller's counters and g_todo tells Check whether a failure is expected. These globals have no
 * lock, so routines and their checks belong on one thread. The remaining functions help the
 * routines with message text, scratch files and child processes.
 */
#include "conformance.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace conformance {
namespace {

struct Entry {
    const char* name;
    Routine routine;
};

// Registrations in other source files run during static initialization, in no fixed order between
// files. A static inside the function is built on the first call, so the list exists whichever
// comes first.
std::vector<Entry>& Routines() {
    static std::vector<Entry> routines;
    return routines;
}

void WriteToStandardOutput(const char* line) {
    std::fputs(line, stdout);
    // Flushed line by line, so that what was reported is not lost if a later call ends the
    // process.
    std::fflush(stdout);
}

void (*g_write)(const char* line) = WriteToStandardOutput;
// Set only during Run. Check tests it before counting, so an ordinary failure outside a run is
// still reported but not counted.
Totals* g_totals = nullptr;
bool g_todo = false;

// Takes both kinds of slash, as __FILE__ may hold either one depending on where the build runs.
const char* BaseName(const char* file) {
    const char* base = file;
    for (const char* at = file; *at; ++at) {
        if (*at == '/' || *at == '\\') base = at + 1;
    }
    return base;
}

void Report(const char* file, int line, const char* what, const char* format, va_list arguments) {
    char message[1024];
    std::vsnprintf(message, sizeof message, format, arguments);
    char out[1200];
    // The message is cut at 1023 characters and may lose its newline that way. One is added unless
    // the text still ends in one, so each report ends its line.
    std::snprintf(out, sizeof out, "%s:%d: %s: %s%s", BaseName(file), line, what, message,
                  message[0] && message[std::strlen(message) - 1] == '\n' ? "" : "\n");
    g_write(out);
}

// The lead byte carries the top bits and each following byte six more: 0x4E2D becomes E4 B8 AD.
void AppendUtf8(std::string* out, unsigned code) {
    if (code < 0x80) {
        *out += char(code);
    } else if (code < 0x800) {
        *out += char(0xC0 | code >> 6);
        *out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += char(0xE0 | code >> 12);
        *out += char(0x80 | (code >> 6 & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    } else {
        *out += char(0xF0 | code >> 18);
        *out += char(0x80 | (code >> 12 & 0x3F));
        *out += char(0x80 | (code >> 6 & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    }
}

}  // namespace

Registration::Registration(const char* name, Routine routine) { Routines().push_back({name, routine}); }

bool Run(const char* name, Totals* totals) {
    for (const Entry& entry : Routines()) {
        if (std::strcmp(entry.name, name) == 0) {
            // Set just for the call, so that later checks cannot write to the caller's counters
            // after they are gone.
            g_totals = totals;
            entry.routine();
            g_totals = nullptr;
            return true;
        }
    }
    return false;
}

const char* RoutineName(int index) {
    return index >= 0 && size_t(index) < Routines().size() ? Routines()[index].name : nullptr;
}

void SetOutput(void (*write)(const char* line)) { g_write = write; }

// Asked between a call and the check of its last error (todo_wine), so it
// leaves the last error as it found it.
bool RunningOnWine() {
    static int wine = -1;
    if (wine < 0) {
        DWORD error = GetLastError();
        HMODULE ntdll = GetModuleHandleW(TEXT("ntdll.dll"));
        // Wine's ntdll exports this function and that of Windows does not.
        wine = ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
        SetLastError(error);
    }
    return wine == 1;
}

void Check(bool condition, const char* file, int line, const char* format, ...) {
    if (g_totals) ++g_totals->checks;
    va_list arguments;
    va_start(arguments, format);
    if (g_todo) {
        if (condition) {
            if (g_totals) ++g_totals->failures;
            Report(file, line, "Test succeeded inside todo block", format, arguments);
        } else if (g_totals) {
            ++g_totals->todos;
            Report(file, line, "Test marked todo", format, arguments);
        }
    } else if (!condition) {
        if (g_totals) ++g_totals->failures;
        Report(file, line, "Test failed", format, arguments);
    }
    va_end(arguments);
}

// An inactive scope inside an active one keeps the outer mark, and the destructor puts back what
// it found, so scopes can be nested.
TodoScope::TodoScope(bool active) : previous_(g_todo) { g_todo = previous_ || active; }

TodoScope::~TodoScope() { g_todo = previous_; }

const char* Text(const WCHAR* text) {
    static std::string ring[8];
    static int next = 0;
    // Eight results stay valid at once, which lets one message take several. The ninth call
    // overwrites the first.
    std::string& out = ring[next++ % 8];
    if (text == NULL) {
        out = "(null)";
        return out.c_str();
    }
    out = "\"";
    for (const WCHAR* at = text; *at; ++at) {
        unsigned code = unsigned(*at) & 0xFFFF;
        // A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600. Reading at[1] is within the string, as it is at worst the terminator.
        if (code >= 0xD800 && code < 0xDC00 && (unsigned(at[1]) & 0xFC00) == 0xDC00) {
            code = 0x10000 + ((code - 0xD800) << 10) + ((unsigned(at[1]) & 0xFFFF) - 0xDC00);
            ++at;
        }
        if (code == '\r' || code == '\n') {
            out += code == '\r' ? "\\r" : "\\n";
            continue;
        }
        AppendUtf8(&out, code);
    }
    out += "\"";
    return out.c_str();
}

const WCHAR* ScratchFolder() {
    static WCHAR folder[MAX_PATH];
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps runs apart. The temporary path already ends in a backslash, so none is
    // added.
    wsprintfW(folder, TEXT("%wsqelconformance%u"), temp, unsigned(GetCurrentProcessId()));
    CreateDirectoryW(folder, NULL);
    return folder;
}

std::basic_string<WCHAR> ScratchPath(const WCHAR* name) {
    return std::basic_string<WCHAR>(ScratchFolder()) + TEXT("\\") + name;
}

BOOL WriteBytes(const WCHAR* path, const char* bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    BOOL done = WriteFile(file, bytes, DWORD(std::strlen(bytes)), &written, NULL);
    CloseHandle(file);
    // A write that stopped short counts as a failure too.
    return done && written == std::strlen(bytes);
}

DWORD RunChild(const WCHAR* words) {
    WCHAR self[MAX_PATH];
    if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0) return DWORD(-1);
    WCHAR commandLine[1024];
    // The quotes keep a program path with spaces together, since CreateProcessW gets no separate
    // program name and takes it from this line.
    wsprintfW(commandLine, TEXT("\"%ws\" child %ws"), self, words);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return DWORD(-1);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace conformance
