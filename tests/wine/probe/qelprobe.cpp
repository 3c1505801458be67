// qelprobe: what a person at a Windows desktop could see and do, for the
// end-to-end runs under Wine. A console program, built once per processor
// width (a 32-bit program sees the 32-bit drivers and reads a 32-bit tree
// view's items). It prints one JSON object per line on standard output:
//
//   qelprobe windows        every visible top-level window; dialogs with
//                           their controls (tree items, progress position)
//   qelprobe click HWND ID  presses the button ID of dialog HWND (BM_CLICK,
//                           posted), if it is visible and enabled
//   qelprobe spooler        the spooler's drivers (level 8), printers
//                           (level 2), ports (level 2) and monitors
//   qelprobe files PATH...  each file's size and last write time (FILETIME)
//   qelprobe processes      the running processes: id, parent, file name
//   qelprobe run COMMAND    starts the command line, waits for its end and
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

#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text)
{
    if (text == nullptr)
        return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

// A JSON value: a quoted string, or null for a null pointer.
std::string Json(const wchar_t* text)
{
    if (text == nullptr)
        return "null";
    std::string out = "\"";
    for (unsigned char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            wsprintfA(escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Json(const std::wstring& text)
{
    return Json(text.c_str());
}

std::string Number(unsigned long long value)
{
    char text[32];
    wsprintfA(text, "%I64u", value);
    return text;
}

std::string Bool(bool value)
{
    return value ? "true" : "false";
}

void Print(const std::string& line)
{
    std::string out = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), DWORD(out.size()), &written, nullptr);
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// The window text, asked across processes with a time limit so that a hung
// program cannot hang the probe.
std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return std::wstring();
    std::vector<wchar_t> text(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), LPARAM(text.data()), SMTO_ABORTIFHUNG, 2000, &copied);
    return std::wstring(text.data());
}

std::string RectJson(const RECT& rect)
{
    return "[" + Number(rect.left) + "," + Number(rect.top) + "," + Number(rect.right - rect.left) + "," +
           Number(rect.bottom - rect.top) + "]";
}

// Tree items live in the memory of the program that shows them: the item
// record and its text buffer are placed there, filled by the control, and
// read back.
class RemoteTree {
public:
    explicit RemoteTree(HWND tree) : tree_(tree)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(tree, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_ != nullptr)
            remote_ = static_cast<BYTE*>(
                VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteTree()
    {
        if (remote_ != nullptr)
            VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
        if (process_ != nullptr)
            CloseHandle(process_);
    }

    std::string Items(HTREEITEM item)
    {
        std::string out = "[";
        for (bool first = true; item != nullptr; first = false) {
            if (!first)
                out += ",";
            TVITEMW record = {};
            record.mask = TVIF_TEXT | TVIF_STATE | TVIF_HANDLE;
            record.hItem = item;
            record.stateMask = TVIS_EXPANDED;
            record.pszText = reinterpret_cast<LPWSTR>(remote_ + sizeof(TVITEMW));
            record.cchTextMax = kTextChars;
            std::wstring text;
            SIZE_T moved = 0;
            if (remote_ != nullptr && WriteProcessMemory(process_, remote_, &record, sizeof record, &moved)) {
                DWORD_PTR ok = 0;
                SendMessageTimeoutW(tree_, TVM_GETITEMW, 0, LPARAM(remote_), SMTO_ABORTIFHUNG, 2000, &ok);
                std::vector<wchar_t> buffer(kTextChars + 1);
                ReadProcessMemory(process_, remote_, &record, sizeof record, &moved);
                ReadProcessMemory(process_, remote_ + sizeof(TVITEMW), buffer.data(), kTextChars * sizeof(wchar_t),
                                  &moved);
                text = buffer.data();
            }
            HTREEITEM child = TreeView_GetChild(tree_, item);
            out += "{\"text\":" + Json(text) + ",\"expanded\":" + Bool(record.state & TVIS_EXPANDED) +
                   ",\"children\":" + Items(child) + "}";
            item = TreeView_GetNextSibling(tree_, item);
        }
        return out + "]";
    }

private:
    static const int kTextChars = 1024;
    static const SIZE_T kSize = sizeof(TVITEMW) + (kTextChars + 1) * sizeof(wchar_t);
    HWND tree_;
    HANDLE process_ = nullptr;
    BYTE* remote_ = nullptr;
};

struct DialogDump {
    HWND dialog;
    std::string controls;
};

BOOL CALLBACK DumpControl(HWND control, LPARAM context)
{
    DialogDump* dump = reinterpret_cast<DialogDump*>(context);
    if (GetParent(control) != dump->dialog)
        return TRUE;
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dump->dialog, reinterpret_cast<POINT*>(&rect), 2);
    std::wstring className = ClassOf(control);
    std::string entry = "{\"id\":" + Number(GetDlgCtrlID(control)) + ",\"class\":" + Json(className) +
                        ",\"text\":" + Json(TextOf(control)) +
                        ",\"style\":" + Number(DWORD(GetWindowLongW(control, GWL_STYLE))) +
                        ",\"visible\":" + Bool(IsWindowVisible(control)) +
                        ",\"enabled\":" + Bool(IsWindowEnabled(control)) + ",\"rect\":" + RectJson(rect);
    if (lstrcmpiW(className.c_str(), WC_TREEVIEWW) == 0) {
        RemoteTree tree(control);
        entry += ",\"items\":" + tree.Items(TreeView_GetRoot(control));
    } else if (lstrcmpiW(className.c_str(), PROGRESS_CLASSW) == 0) {
        entry += ",\"position\":" + Number(SendMessageW(control, PBM_GETPOS, 0, 0));
    }
    if (!dump->controls.empty())
        dump->controls += ",";
    dump->controls += entry + "}";
    return TRUE;
}

std::wstring ImageOf(DWORD pid)
{
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process != nullptr) {
        QueryFullProcessImageNameW(process, 0, path, &size);
        CloseHandle(process);
    }
    return path;
}

BOOL CALLBACK DumpWindow(HWND window, LPARAM)
{
    if (!IsWindowVisible(window))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT rect = {}, client = {};
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    std::wstring className = ClassOf(window);
    std::string line = "{\"hwnd\":" + Number(ULONG_PTR(window)) + ",\"pid\":" + Number(pid) +
                       ",\"image\":" + Json(ImageOf(pid)) + ",\"class\":" + Json(className) +
                       ",\"title\":" + Json(TextOf(window)) + ",\"rect\":" + RectJson(rect) +
                       ",\"client\":" + RectJson(client) +
                       ",\"style\":" + Number(DWORD(GetWindowLongW(window, GWL_STYLE)));
    if (className == L"#32770") {
        DialogDump dump = {window, std::string()};
        EnumChildWindows(window, DumpControl, LPARAM(&dump));
        line += ",\"controls\":[" + dump.controls + "]";
    }
    Print(line + "}");
    return TRUE;
}

int Click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr || !IsWindowVisible(button) || !IsWindowEnabled(button)) {
        Print("{\"clicked\":false}");
        return 1;
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    Print("{\"clicked\":true}");
    return 0;
}

std::string FileTime(const FILETIME& time)
{
    return Number(ULONGLONG(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

// Enumerations in two steps: the size first, then the records.
template <typename Call>
std::vector<BYTE> Enumerate(Call call, DWORD* count)
{
    DWORD needed = 0;
    *count = 0;
    call(nullptr, 0, &needed, count);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !call(buffer.data(), needed, &needed, count))
        *count = 0;
    return buffer;
}

std::string MultiString(const wchar_t* list)
{
    std::string out = "[";
    for (const wchar_t* at = list; at != nullptr && *at != 0; at += lstrlenW(at) + 1)
        out += std::string(out.size() > 1 ? "," : "") + Json(at);
    return out + "]";
}

int Spooler()
{
    DWORD count = 0;
    std::vector<BYTE> drivers = Enumerate(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* got) {
            return EnumPrinterDriversW(nullptr, nullptr, 8, b, n, need, got);
        },
        &count);
    wchar_t directory[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(directory), sizeof directory, &needed);
    Print("{\"driverDirectory\":" + Json(directory) + "}");
    for (DWORD i = 0; i < count; ++i) {
        const DRIVER_INFO_8W& d = reinterpret_cast<const DRIVER_INFO_8W*>(drivers.data())[i];
        Print("{\"driver\":" + Json(d.pName) + ",\"version\":" + Number(d.cVersion) +
              ",\"environment\":" + Json(d.pEnvironment) + ",\"driverPath\":" + Json(d.pDriverPath) +
              ",\"dataFile\":" + Json(d.pDataFile) + ",\"configFile\":" + Json(d.pConfigFile) +
              ",\"dependentFiles\":" + MultiString(d.pDependentFiles) + ",\"monitor\":" + Json(d.pMonitorName) +
              ",\"defaultDataType\":" + Json(d.pDefaultDataType) + ",\"driverDate\":" + FileTime(d.ftDriverDate) +
              ",\"driverVersion\":" + Number(d.dwlDriverVersion) + ",\"manufacturer\":" + Json(d.pszMfgName) +
              ",\"hardwareId\":" + Json(d.pszHardwareID) + ",\"provider\":" + Json(d.pszProvider) +
              ",\"infPath\":" + Json(d.pszInfPath) + "}");
    }
    std::vector<BYTE> printers = Enumerate(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* got) {
            return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, got);
        },
        &count);
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W& p = reinterpret_cast<const PRINTER_INFO_2W*>(printers.data())[i];
        Print("{\"printer\":" + Json(p.pPrinterName) + ",\"port\":" + Json(p.pPortName) +
              ",\"driverName\":" + Json(p.pDriverName) + ",\"printProcessor\":" + Json(p.pPrintProcessor) +
              ",\"datatype\":" + Json(p.pDatatype) + ",\"attributes\":" + Number(p.Attributes) + "}");
    }
    std::vector<BYTE> ports = Enumerate(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* got) { return EnumPortsW(nullptr, 2, b, n, need, got); }, &count);
    for (DWORD i = 0; i < count; ++i)
        Print("{\"port\":" + Json(reinterpret_cast<const PORT_INFO_2W*>(ports.data())[i].pPortName) + "}");
    std::vector<BYTE> monitors = Enumerate(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* got) { return EnumMonitorsW(nullptr, 2, b, n, need, got); },
        &count);
    for (DWORD i = 0; i < count; ++i) {
        const MONITOR_INFO_2W& m = reinterpret_cast<const MONITOR_INFO_2W*>(monitors.data())[i];
        Print("{\"monitor\":" + Json(m.pName) + ",\"dll\":" + Json(m.pDLLName) + "}");
    }
    return 0;
}

int Files(int argc, wchar_t** argv)
{
    for (int i = 2; i < argc; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        BOOL found = GetFileAttributesExW(argv[i], GetFileExInfoStandard, &data);
        Print("{\"path\":" + Json(argv[i]) + ",\"exists\":" + Bool(found) +
              ",\"attributes\":" + Number(found ? data.dwFileAttributes : 0) +
              ",\"size\":" + Number(ULONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow) +
              ",\"lastWrite\":" + FileTime(data.ftLastWriteTime) + "}");
    }
    return 0;
}

int Processes()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        Print("{\"process\":" + Json(entry.szExeFile) + ",\"pid\":" + Number(entry.th32ProcessID) +
              ",\"parent\":" + Number(entry.th32ParentProcessID) + "}");
    CloseHandle(snapshot);
    return 0;
}

int Run(const wchar_t* command)
{
    std::wstring line = command;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Print("{\"started\":false,\"error\":" + Number(GetLastError()) + "}");
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Print("{\"started\":true,\"exitCode\":" + Number(exitCode) + "}");
    return 0;
}

int Values(const wchar_t* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
        Print("{\"key\":" + Json(key) + ",\"exists\":false}");
        return 0;
    }
    Print("{\"key\":" + Json(key) + ",\"exists\":true}");
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        BYTE data[2048] = {};
        DWORD nameChars = 256, bytes = sizeof data - sizeof(wchar_t), type = 0;
        if (RegEnumValueW(opened, i, name, &nameChars, nullptr, &type, data, &bytes) != ERROR_SUCCESS)
            break;
        std::string value = type == REG_DWORD ? Number(*reinterpret_cast<DWORD*>(data))
                                              : Json(reinterpret_cast<const wchar_t*>(data));
        Print("{\"name\":" + Json(name) + ",\"type\":" + Number(type) + ",\"data\":" + value + "}");
    }
    RegCloseKey(opened);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && lstrcmpW(argv[1], L"windows") == 0) {
        EnumWindows(DumpWindow, 0);
        return 0;
    }
    if (argc == 4 && lstrcmpW(argv[1], L"click") == 0)
        return Click(HWND(ULONG_PTR(_wtoi64(argv[2]))), _wtoi(argv[3]));
    if (argc == 2 && lstrcmpW(argv[1], L"spooler") == 0)
        return Spooler();
    if (argc >= 2 && lstrcmpW(argv[1], L"files") == 0)
        return Files(argc, argv);
    if (argc == 2 && lstrcmpW(argv[1], L"processes") == 0)
        return Processes();
    if (argc == 3 && lstrcmpW(argv[1], L"run") == 0)
        return Run(argv[2]);
    if (argc == 3 && lstrcmpW(argv[1], L"values") == 0)
        return Values(argv[2]);
    Print("{\"error\":\"usage: qelprobe windows | click HWND ID | spooler | files PATH... | processes | run "
          "COMMAND | values KEY\"}");
    return 2;
}
