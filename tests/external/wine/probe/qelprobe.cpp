// qelprobe: what a person at a Windows desktop could see and do, for the
// end-to-end runs under Wine. A console program, built once per processor
// (a 32-bit program sees the 32-bit drivers and reads a 32-bit tree view's
// items). It needs no C runtime and no C++ library, so that the same source
// serves the mingw-w64 builds (x64, x86) and the freestanding ones (ARM64,
// ARM; see probe/entry.cpp). It prints one JSON object per line on standard
// output:
//
//   qelprobe windows        every visible top-level window; dialogs with
//                           their controls (tree items, progress position)
//   qelprobe click HWND ID  presses the button ID of dialog HWND (BM_CLICK,
//                           posted), if it is visible and enabled
//   qelprobe spooler        the spooler's drivers (level 8), printers
//                           (level 2), ports (level 2) and monitors
//   qelprobe files PATH...  each file's size and last write time (FILETIME)
//   qelprobe processes      the running processes: id, parent, file name
//   qelprobe start COMMAND  starts the command line, waits for its end and
//                           prints its whole exit code, as a deployment tool
//                           reads it (Wine's own exit status keeps 8 bits)
//   qelprobe values KEY     the values of an HKLM key in the 64-bit view:
//                           name, type and text or number
//
// Exit code 0 on success, 1 on a failed command, 2 on bad arguments.
#include <windows.h>
#include <commctrl.h>
#include <winspool.h>
#include <tlhelp32.h>

int wmain(int argc, wchar_t** argv);

namespace {

// Standard output, written in large pieces.
char g_out[1 << 16];
SIZE_T g_outUsed = 0;

void Flush() {
    DWORD written = 0;
    if (g_outUsed != 0) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), g_out, DWORD(g_outUsed), &written, nullptr);
    g_outUsed = 0;
}

void PutChar(char c) {
    if (g_outUsed == sizeof g_out) Flush();
    g_out[g_outUsed++] = c;
}

void Put(const char* text) {
    while (*text != 0) PutChar(*text++);
}

// Digits by subtraction of powers of ten: 32-bit ARM has no 64-bit division
// instruction, and there is no runtime routine for it here.
void PutNumber(unsigned long long value) {
    static const unsigned long long kPowers[] = {10000000000000000000ULL,
                                                 1000000000000000000ULL,
                                                 100000000000000000ULL,
                                                 10000000000000000ULL,
                                                 1000000000000000ULL,
                                                 100000000000000ULL,
                                                 10000000000000ULL,
                                                 1000000000000ULL,
                                                 100000000000ULL,
                                                 10000000000ULL,
                                                 1000000000ULL,
                                                 100000000ULL,
                                                 10000000ULL,
                                                 1000000ULL,
                                                 100000ULL,
                                                 10000ULL,
                                                 1000ULL,
                                                 100ULL,
                                                 10ULL,
                                                 1ULL};
    bool started = false;
    for (unsigned long long power : kPowers) {
        char digit = '0';
        while (value >= power) {
            value -= power;
            ++digit;
        }
        if (digit != '0' || started || power == 1) {
            PutChar(digit);
            started = true;
        }
    }
}

void PutInteger(long long value) {
    if (value < 0) {
        PutChar('-');
        PutNumber(0ULL - static_cast<unsigned long long>(value));
    } else {
        PutNumber(static_cast<unsigned long long>(value));
    }
}

void PutBool(bool value) { Put(value ? "true" : "false"); }

// A JSON string in UTF-8, or null for a null pointer.
void PutJson(const wchar_t* text) {
    if (text == nullptr) {
        Put("null");
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    PutChar('"');
    for (const wchar_t* at = text; *at != 0; ++at) {
        unsigned long c = static_cast<unsigned short>(*at);
        if (c >= 0xD800 && c < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(at[1]) - 0xDC00);
            ++at;
        }
        if (c == '"' || c == '\\') {
            PutChar('\\');
            PutChar(char(c));
        } else if (c < 0x20) {
            Put("\\u00");
            PutChar(kHex[c >> 4]);
            PutChar(kHex[c & 15]);
        } else if (c < 0x80) {
            PutChar(char(c));
        } else if (c < 0x800) {
            PutChar(char(0xC0 | (c >> 6)));
            PutChar(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            PutChar(char(0xE0 | (c >> 12)));
            PutChar(char(0x80 | ((c >> 6) & 0x3F)));
            PutChar(char(0x80 | (c & 0x3F)));
        } else {
            PutChar(char(0xF0 | (c >> 18)));
            PutChar(char(0x80 | ((c >> 12) & 0x3F)));
            PutChar(char(0x80 | ((c >> 6) & 0x3F)));
            PutChar(char(0x80 | (c & 0x3F)));
        }
    }
    PutChar('"');
}

void PutRect(const RECT& rect) {
    PutChar('[');
    PutInteger(rect.left);
    PutChar(',');
    PutInteger(rect.top);
    PutChar(',');
    PutInteger(rect.right - rect.left);
    PutChar(',');
    PutInteger(rect.bottom - rect.top);
    PutChar(']');
}

void PutFileTime(const FILETIME& time) { PutNumber(ULONGLONG(time.dwHighDateTime) << 32 | time.dwLowDateTime); }

unsigned long long ParseNumber(const wchar_t* text) {
    unsigned long long value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) value = value * 10 + unsigned(*text - L'0');
    return value;
}

const int kTextChars = 1024;

void ClassOf(HWND window, wchar_t (&name)[256]) {
    name[0] = 0;
    GetClassNameW(window, name, 256);
}

// The window text, asked across processes with a time limit so that a hung
// program cannot hang the probe; cut to kTextChars.
void TextOf(HWND window, wchar_t (&text)[kTextChars + 1]) {
    text[0] = 0;
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, kTextChars + 1, LPARAM(text), SMTO_ABORTIFHUNG, 2000, &copied);
    text[kTextChars] = 0;
}

// The section calls of ntdll that map a view into another process.
extern "C" __declspec(dllimport) LONG NTAPI
    NtMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zeroBits, SIZE_T commitSize,
                       PLARGE_INTEGER offset, PSIZE_T viewSize, DWORD inheritDisposition, ULONG allocationType,
                       ULONG protection);
extern "C" __declspec(dllimport) LONG NTAPI NtUnmapViewOfSection(HANDLE process, PVOID base);

// Tree items live in the memory of the program that shows them: the item
// record and its text buffer are placed in a section mapped both here and
// in that program, filled by the control, and read here. (Reading and
// writing another process's memory directly fails where Wine runs under
// qemu-user, which lets Wine's server neither ptrace nor use
// process_vm_readv; mapping a view there is done by the program itself.)
class RemoteTree {
public:
    explicit RemoteTree(HWND tree) : tree_(tree) {
        DWORD pid = 0;
        GetWindowThreadProcessId(tree, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION, FALSE, pid);
        section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, nullptr);
        if (section_ != nullptr) local_ = static_cast<BYTE*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, kSize));
        SIZE_T size = 0;
        PVOID base = nullptr;
        const DWORD kViewUnmap = 2;
        if (process_ != nullptr && local_ != nullptr &&
            NtMapViewOfSection(section_, process_, &base, 0, 0, nullptr, &size, kViewUnmap, 0, PAGE_READWRITE) >= 0)
            remote_ = static_cast<BYTE*>(base);
    }
    ~RemoteTree() {
        if (remote_ != nullptr) NtUnmapViewOfSection(process_, remote_);
        if (local_ != nullptr) UnmapViewOfFile(local_);
        if (section_ != nullptr) CloseHandle(section_);
        if (process_ != nullptr) CloseHandle(process_);
    }

    void PutItems(HTREEITEM item) {
        PutChar('[');
        for (bool first = true; item != nullptr; first = false) {
            if (!first) PutChar(',');
            const wchar_t* text = L"";
            UINT state = 0;
            if (remote_ != nullptr) {
                TVITEMW* record = reinterpret_cast<TVITEMW*>(local_);
                wchar_t* buffer = reinterpret_cast<wchar_t*>(local_ + sizeof(TVITEMW));
                *record = TVITEMW();
                record->mask = TVIF_TEXT | TVIF_STATE | TVIF_HANDLE;
                record->hItem = item;
                record->stateMask = TVIS_EXPANDED;
                record->pszText = reinterpret_cast<LPWSTR>(remote_ + sizeof(TVITEMW));
                record->cchTextMax = kTextChars;
                buffer[0] = 0;
                DWORD_PTR ok = 0;
                if (SendMessageTimeoutW(tree_, TVM_GETITEMW, 0, LPARAM(remote_), SMTO_ABORTIFHUNG, 2000, &ok)) {
                    buffer[kTextChars] = 0;
                    text = buffer;
                    state = record->state;
                }
            }
            Put("{\"text\":");
            PutJson(text);
            Put(",\"expanded\":");
            PutBool(state & TVIS_EXPANDED);
            Put(",\"children\":");
            PutItems(TreeView_GetChild(tree_, item));
            PutChar('}');
            item = TreeView_GetNextSibling(tree_, item);
        }
        PutChar(']');
    }

private:
    static const DWORD kSize = sizeof(TVITEMW) + (kTextChars + 1) * sizeof(wchar_t);
    HWND tree_;
    HANDLE process_ = nullptr;
    HANDLE section_ = nullptr;
    BYTE* local_ = nullptr;
    BYTE* remote_ = nullptr;
};

struct DialogDump {
    HWND dialog;
    bool first;
};

BOOL CALLBACK DumpControl(HWND control, LPARAM context) {
    DialogDump* dump = reinterpret_cast<DialogDump*>(context);
    if (GetParent(control) != dump->dialog) return TRUE;
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dump->dialog, reinterpret_cast<POINT*>(&rect), 2);
    wchar_t className[256];
    ClassOf(control, className);
    wchar_t text[kTextChars + 1];
    TextOf(control, text);
    if (!dump->first) PutChar(',');
    dump->first = false;
    Put("{\"id\":");
    PutNumber(DWORD(GetDlgCtrlID(control)));
    Put(",\"class\":");
    PutJson(className);
    Put(",\"text\":");
    PutJson(text);
    Put(",\"style\":");
    PutNumber(DWORD(GetWindowLongW(control, GWL_STYLE)));
    Put(",\"visible\":");
    PutBool(IsWindowVisible(control));
    Put(",\"enabled\":");
    PutBool(IsWindowEnabled(control));
    Put(",\"rect\":");
    PutRect(rect);
    if (lstrcmpiW(className, WC_TREEVIEWW) == 0) {
        RemoteTree tree(control);
        Put(",\"items\":");
        tree.PutItems(TreeView_GetRoot(control));
    } else if (lstrcmpiW(className, PROGRESS_CLASSW) == 0) {
        Put(",\"position\":");
        PutNumber(SendMessageW(control, PBM_GETPOS, 0, 0));
    }
    PutChar('}');
    return TRUE;
}

void ImageOf(DWORD pid, wchar_t (&path)[MAX_PATH]) {
    path[0] = 0;
    DWORD size = MAX_PATH;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process != nullptr) {
        QueryFullProcessImageNameW(process, 0, path, &size);
        CloseHandle(process);
    }
}

BOOL CALLBACK DumpWindow(HWND window, LPARAM) {
    if (!IsWindowVisible(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT rect = {}, client = {};
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    wchar_t className[256];
    ClassOf(window, className);
    wchar_t image[MAX_PATH];
    ImageOf(pid, image);
    wchar_t title[kTextChars + 1];
    TextOf(window, title);
    Put("{\"hwnd\":");
    PutNumber(ULONG_PTR(window));
    Put(",\"pid\":");
    PutNumber(pid);
    Put(",\"image\":");
    PutJson(image);
    Put(",\"class\":");
    PutJson(className);
    Put(",\"title\":");
    PutJson(title);
    Put(",\"rect\":");
    PutRect(rect);
    Put(",\"client\":");
    PutRect(client);
    Put(",\"style\":");
    PutNumber(DWORD(GetWindowLongW(window, GWL_STYLE)));
    if (lstrcmpW(className, L"#32770") == 0) {
        DialogDump dump = {window, true};
        Put(",\"controls\":[");
        EnumChildWindows(window, DumpControl, LPARAM(&dump));
        PutChar(']');
    }
    Put("}\n");
    return TRUE;
}

int Click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr || !IsWindowVisible(button) || !IsWindowEnabled(button)) {
        Put("{\"clicked\":false}\n");
        return 1;
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    Put("{\"clicked\":true}\n");
    return 0;
}

// An enumeration's records, asked in two steps: the size first, then the
// records, in memory of the process heap (freed with the probe's end).
template <typename Call>
BYTE* Enumerate(Call call, DWORD* count) {
    DWORD needed = 0;
    *count = 0;
    call(nullptr, 0, &needed, count);
    if (needed == 0) return nullptr;
    BYTE* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed));
    if (buffer == nullptr || !call(buffer, needed, &needed, count)) *count = 0;
    return buffer;
}

void PutMultiString(const wchar_t* list) {
    PutChar('[');
    for (const wchar_t* at = list; at != nullptr && *at != 0; at += lstrlenW(at) + 1) {
        if (at != list) PutChar(',');
        PutJson(at);
    }
    PutChar(']');
}

void PutField(const char* name, const wchar_t* value) {
    Put(",\"");
    Put(name);
    Put("\":");
    PutJson(value);
}

void PutField(const char* name, unsigned long long value) {
    Put(",\"");
    Put(name);
    Put("\":");
    PutNumber(value);
}

int Spooler() {
    DWORD count = 0;
    const BYTE* drivers =
        Enumerate([](BYTE* b, DWORD n, DWORD* need,
                     DWORD* got) { return EnumPrinterDriversW(nullptr, nullptr, 8, b, n, need, got); },
                  &count);
    wchar_t directory[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(directory), sizeof directory, &needed);
    Put("{\"driverDirectory\":");
    PutJson(directory);
    Put("}\n");
    for (DWORD i = 0; i < count; ++i) {
        const DRIVER_INFO_8W& d = reinterpret_cast<const DRIVER_INFO_8W*>(drivers)[i];
        Put("{\"driver\":");
        PutJson(d.pName);
        PutField("version", d.cVersion);
        PutField("environment", d.pEnvironment);
        PutField("driverPath", d.pDriverPath);
        PutField("dataFile", d.pDataFile);
        PutField("configFile", d.pConfigFile);
        Put(",\"dependentFiles\":");
        PutMultiString(d.pDependentFiles);
        PutField("monitor", d.pMonitorName);
        PutField("defaultDataType", d.pDefaultDataType);
        Put(",\"driverDate\":");
        PutFileTime(d.ftDriverDate);
        PutField("driverVersion", d.dwlDriverVersion);
        PutField("manufacturer", d.pszMfgName);
        PutField("hardwareId", d.pszHardwareID);
        PutField("provider", d.pszProvider);
        PutField("infPath", d.pszInfPath);
        Put("}\n");
    }
    const BYTE* printers =
        Enumerate([](BYTE* b, DWORD n, DWORD* need,
                     DWORD* got) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, got); },
                  &count);
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W& p = reinterpret_cast<const PRINTER_INFO_2W*>(printers)[i];
        Put("{\"printer\":");
        PutJson(p.pPrinterName);
        PutField("port", p.pPortName);
        PutField("driverName", p.pDriverName);
        PutField("printProcessor", p.pPrintProcessor);
        PutField("datatype", p.pDatatype);
        PutField("attributes", p.Attributes);
        Put("}\n");
    }
    const BYTE* ports = Enumerate(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* got) { return EnumPortsW(nullptr, 2, b, n, need, got); }, &count);
    for (DWORD i = 0; i < count; ++i) {
        Put("{\"port\":");
        PutJson(reinterpret_cast<const PORT_INFO_2W*>(ports)[i].pPortName);
        Put("}\n");
    }
    const BYTE* monitors = Enumerate(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* got) { return EnumMonitorsW(nullptr, 2, b, n, need, got); }, &count);
    for (DWORD i = 0; i < count; ++i) {
        const MONITOR_INFO_2W& m = reinterpret_cast<const MONITOR_INFO_2W*>(monitors)[i];
        Put("{\"monitor\":");
        PutJson(m.pName);
        PutField("dll", m.pDLLName);
        Put("}\n");
    }
    return 0;
}

int Files(int argc, wchar_t** argv) {
    for (int i = 2; i < argc; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        BOOL found = GetFileAttributesExW(argv[i], GetFileExInfoStandard, &data);
        Put("{\"path\":");
        PutJson(argv[i]);
        Put(",\"exists\":");
        PutBool(found);
        PutField("attributes", found ? data.dwFileAttributes : 0);
        PutField("size", ULONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
        Put(",\"lastWrite\":");
        PutFileTime(data.ftLastWriteTime);
        Put("}\n");
    }
    return 0;
}

int Processes() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        Put("{\"process\":");
        PutJson(entry.szExeFile);
        PutField("pid", entry.th32ProcessID);
        PutField("parent", entry.th32ParentProcessID);
        Put("}\n");
    }
    CloseHandle(snapshot);
    return 0;
}

int Start(wchar_t* command) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Put("{\"started\":false");
        PutField("error", GetLastError());
        Put("}\n");
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Put("{\"started\":true");
    PutField("exitCode", exitCode);
    Put("}\n");
    return 0;
}

int Values(const wchar_t* key) {
    HKEY opened = nullptr;
    BOOL exists =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) == ERROR_SUCCESS;
    Put("{\"key\":");
    PutJson(key);
    Put(",\"exists\":");
    PutBool(exists);
    Put("}\n");
    for (DWORD i = 0; exists; ++i) {
        wchar_t name[256];
        static BYTE data[2048];
        DWORD nameChars = 256, bytes = sizeof data - sizeof(wchar_t), type = 0;
        if (RegEnumValueW(opened, i, name, &nameChars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        data[bytes] = data[bytes + 1] = 0;
        Put("{\"name\":");
        PutJson(name);
        PutField("type", type);
        if (type == REG_DWORD) {
            PutField("data", *reinterpret_cast<DWORD*>(data));
        } else {
            Put(",\"data\":");
            PutJson(reinterpret_cast<const wchar_t*>(data));
        }
        Put("}\n");
    }
    if (exists) RegCloseKey(opened);
    return 0;
}

int Run(int argc, wchar_t** argv) {
    if (argc >= 2 && lstrcmpW(argv[1], L"windows") == 0) {
        EnumWindows(DumpWindow, 0);
        return 0;
    }
    if (argc == 4 && lstrcmpW(argv[1], L"click") == 0)
        return Click(HWND(ULONG_PTR(ParseNumber(argv[2]))), int(ParseNumber(argv[3])));
    if (argc == 2 && lstrcmpW(argv[1], L"spooler") == 0) return Spooler();
    if (argc >= 2 && lstrcmpW(argv[1], L"files") == 0) return Files(argc, argv);
    if (argc == 2 && lstrcmpW(argv[1], L"processes") == 0) return Processes();
    if (argc == 3 && lstrcmpW(argv[1], L"start") == 0) return Start(argv[2]);
    if (argc == 3 && lstrcmpW(argv[1], L"values") == 0) return Values(argv[2]);
    Put("{\"error\":\"usage: qelprobe windows | click HWND ID | spooler | files PATH... | processes | start "
        "COMMAND | values KEY\"}\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int code = Run(argc, argv);
    Flush();
    return code;
}
