#include "common/install_log.h"

#include "common/bounded_format.h"
#include "common/folder_security.h"
#include "common/processors.h"

namespace {

const WCHAR kDefaultLogName[] = TEXT("POS Printer Driver for Windows.log");
const WCHAR kProductFolder[] = TEXT("POS Printer Driver for Windows");
// The package's version, as its entry among installed apps gives it.
const WCHAR kPackageVersion[] = TEXT("2024.8.29.1");
const SIZE_T kFieldCapacity = 260;
const SIZE_T kErrorTextCapacity = 512;
const SIZE_T kLineCapacity = 1200;
// A UTF-16 unit becomes at most three UTF-8 bytes.
const int kLineBytesCapacity = 3 * (int)kLineCapacity;

WCHAR LogPath[kLogPathCapacity];
HANDLE LogFile = INVALID_HANDLE_VALUE;

// A field keeps the line's layout whatever it holds: tabs, line ends and
// other control characters become blanks.
void CopyField(LPWSTR field, LPCWSTR text) {
    SIZE_T length = 0;
    for (; text && text[length] && length + 1 < kFieldCapacity; ++length)
        field[length] = text[length] < 0x20 ? TEXT(' ') : text[length];
    field[length] = 0;
}

void ReadErrorText(DWORD error, LPWSTR text) {
    WCHAR message[kErrorTextCapacity];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, message,
                                  kErrorTextCapacity, NULL);
    // The system's texts end with a line end.
    while (length > 0 &&
           (message[length - 1] == TEXT('\r') || message[length - 1] == TEXT('\n') || message[length - 1] == TEXT(' ')))
        --length;
    message[length] = 0;
    CopyField(text, message);
}

void AppendToFile(const char* bytes, DWORD count) {
    DWORD written = 0;
    WriteFile(LogFile, bytes, count, &written, NULL);
}

void CloseLog() {
    if (LogFile != INVALID_HANDLE_VALUE) CloseHandle(LogFile);
    LogFile = INVALID_HANDLE_VALUE;
    LogPath[0] = 0;
}

typedef DWORD(WINAPI* GetFinalPathFunction)(HANDLE file, LPWSTR path, DWORD capacity, DWORD flags);

// Whether the handle opened what the path names itself, no reparse point
// on the way leading elsewhere, compared as the system spells it. Windows
// before 6.0 cannot tell; there the opening alone decides.
BOOL OpenedWhereAsked(HANDLE file, LPCWSTR path) {
    HMODULE kernel = GetModuleHandleW(TEXT("kernel32.dll"));
    GetFinalPathFunction getFinalPath =
        kernel ? (GetFinalPathFunction)(void*)GetProcAddress(kernel, "GetFinalPathNameByHandleW") : NULL;
    if (!getFinalPath) return TRUE;
    WCHAR finalPath[kLogPathCapacity + 8] = {};
    DWORD length = getFinalPath(file, finalPath, kLogPathCapacity + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kLogPathCapacity + 8) return FALSE;
    // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share.
    LPCWSTR plain = finalPath;
    if (finalPath[0] == TEXT('\\') && finalPath[1] == TEXT('\\') && finalPath[2] == TEXT('?') &&
        finalPath[3] == TEXT('\\'))
        plain = finalPath + 4;
    if ((plain[0] == TEXT('U') || plain[0] == TEXT('u')) && (plain[1] == TEXT('N') || plain[1] == TEXT('n')) &&
        (plain[2] == TEXT('C') || plain[2] == TEXT('c')) && plain[3] == TEXT('\\')) {
        // The share's name without "UNC" is "\\server\share": put the two
        // backslashes back in front.
        plain += 2;
        finalPath[plain - finalPath] = TEXT('\\');
    }
    return lstrcmpiW(plain, path) == 0;
}

// The log's folder is looked at before the file is made in it, so that a
// mount point on the way cannot make this run create a file elsewhere.
BOOL FolderIsWhereAsked() {
    WCHAR folder[kLogPathCapacity] = {};
    lstrcpynW(folder, LogPath, kLogPathCapacity);
    int cut = lstrlenW(folder);
    while (cut > 0 && folder[cut - 1] != TEXT('\\')) --cut;
    // The root of a drive ("C:\") keeps its backslash.
    folder[cut > 0 && folder[cut - 2] == TEXT(':') ? cut : cut - 1] = 0;
    HANDLE handle = CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE) return FALSE;
    BOOL same = OpenedWhereAsked(handle, folder);
    CloseHandle(handle);
    if (!same) SetLastError(ERROR_ACCESS_DENIED);
    return same;
}

// An elevated run must write only to the file it was asked for. A user
// could have put a link of their own under the log's name (a symbolic
// link, a hard link to a file of the system, a mount point on the way),
// so the last name is opened as it is, not followed, and anything that is
// not a plain file with one name at that very path is refused.
BOOL IsPlainLogFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file, &information)) return FALSE;
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        information.nNumberOfLinks != 1 || !OpenedWhereAsked(file, LogPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Opens the file for appending only, so that the lines of every program of
// the run follow each other whoever writes; a new file first gets the byte
// order mark.
BOOL OpenLogFile() {
    if (!FolderIsWhereAsked()) return FALSE;
    LogFile = CreateFileW(LogPath, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (LogFile == INVALID_HANDLE_VALUE) return FALSE;
    if (!IsPlainLogFile(LogFile)) return FALSE;
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(LogFile, &size) && size.QuadPart == 0) AppendToFile(kByteOrderMark, 3);
    return TRUE;
}

// A folder that only administrators can change, made so when missing; one
// that someone else made first, or a link, is not used.
BOOL PrepareAdministratorsFolder(LPCWSTR folder) {
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (CreateAdministratorsFolder(folder, TRUE)) return TRUE;
        // A second run started at the same moment may have made it since
        // the look above: it is used if it is what this run would have made.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
        attributes = GetFileAttributesW(folder);
        if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !IsAdministratorsFolder(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// The default log: the file "POS Printer Driver for Windows.log" in
// "%ProgramData%\POS Printer Driver for Windows\Logs". Not the temporary
// folder: a user chooses their own (HKCU\Environment), and under SYSTEM
// anyone may make files in C:\Windows\Temp first.
BOOL FormDefaultLogPath(LPWSTR path) {
    WCHAR programData[MAX_PATH] = {};
    WCHAR folder[kLogPathCapacity] = {};
    HRESULT found = SHGetFolderPathW(NULL, CSIDL_COMMON_APPDATA, NULL, SHGFP_TYPE_CURRENT, programData);
    if (FAILED(found)) {
        SetLastError((DWORD)found & 0xFFFF);
        return FALSE;
    }
    if (FAILED(FormatToBuffer(folder, kLogPathCapacity, TEXT("%ws\\%ws"), programData, kProductFolder)) ||
        !PrepareAdministratorsFolder(folder))
        return FALSE;
    if (FAILED(FormatToBuffer(folder, kLogPathCapacity, TEXT("%ws\\%ws\\Logs"), programData, kProductFolder)) ||
        !PrepareAdministratorsFolder(folder))
        return FALSE;
    return SUCCEEDED(FormatToBuffer(path, kLogPathCapacity, TEXT("%ws\\%ws"), folder, kDefaultLogName));
}

}  // namespace

BOOL StartInstallLog(LPCWSTR path) {
    CloseLog();
    WCHAR given[kLogPathCapacity] = {};
    if (path && path[0]) {
        if (FAILED(FormatToBuffer(given, kLogPathCapacity, TEXT("%ws"), path))) return FALSE;
    } else if (!FormDefaultLogPath(given)) {
        return FALSE;
    }
    // The programs a run starts work in other folders: a relative path
    // would put their lines elsewhere.
    DWORD length = GetFullPathNameW(given, kLogPathCapacity, LogPath, NULL);
    if (length == 0 || length >= kLogPathCapacity) {
        if (length >= kLogPathCapacity) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        LogPath[0] = 0;
        return FALSE;
    }
    if (!OpenLogFile()) {
        DWORD error = GetLastError();
        CloseLog();
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

LPCWSTR InstallLogPath() { return LogPath; }

namespace {

// The local time and its distance from UTC, in minutes east of it. Worked
// out from the two clock times, as the freestanding builds divide no
// 64-bit numbers; the two dates are at most a day apart.
void ReadLocalTime(SYSTEMTIME* local, LONG* offsetMinutes) {
    FILETIME utc = {};
    FILETIME localTime = {};
    SYSTEMTIME universal = {};
    GetSystemTimeAsFileTime(&utc);
    *offsetMinutes = 0;
    if (!FileTimeToLocalFileTime(&utc, &localTime) || !FileTimeToSystemTime(&localTime, local) ||
        !FileTimeToSystemTime(&utc, &universal)) {
        GetLocalTime(local);
        return;
    }
    LONG minutes = (LONG)(local->wHour * 60 + local->wMinute) - (LONG)(universal.wHour * 60 + universal.wMinute);
    DWORD localDate = ((DWORD)local->wYear << 16) | ((DWORD)local->wMonth << 8) | local->wDay;
    DWORD universalDate = ((DWORD)universal.wYear << 16) | ((DWORD)universal.wMonth << 8) | universal.wDay;
    if (localDate > universalDate) minutes += 24 * 60;
    if (localDate < universalDate) minutes -= 24 * 60;
    *offsetMinutes = minutes;
}

// One value of a type, or FALSE. RegGetValueW would do it in one call, but
// setup starts on Windows XP, whose advapi32 has none.
BOOL ReadValue(HKEY key, LPCWSTR name, DWORD wantedType, LPVOID data, DWORD size) {
    DWORD type = 0;
    return RegQueryValueExW(key, name, NULL, &type, (LPBYTE)data, &size) == ERROR_SUCCESS && type == wantedType;
}

void ReadWindowsVersion(LPWSTR text, SIZE_T capacity) {
    DWORD major = 0;
    DWORD minor = 0;
    DWORD revision = 0;
    WCHAR build[16] = {};
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 0, KEY_QUERY_VALUE,
                      &key) == ERROR_SUCCESS) {
        if (!ReadValue(key, TEXT("CurrentMajorVersionNumber"), REG_DWORD, &major, sizeof(major))) major = 0;
        if (!ReadValue(key, TEXT("CurrentMinorVersionNumber"), REG_DWORD, &minor, sizeof(minor))) minor = 0;
        if (!ReadValue(key, TEXT("UBR"), REG_DWORD, &revision, sizeof(revision))) revision = 0;
        // One unit short of the buffer: the value need not end in a null.
        if (!ReadValue(key, TEXT("CurrentBuild"), REG_SZ, build, sizeof(build) - sizeof(WCHAR))) build[0] = 0;
        RegCloseKey(key);
    }
    FormatToBuffer(text, capacity, TEXT("%u.%u build %ws.%u"), (unsigned)major, (unsigned)minor,
                   build[0] ? build : TEXT("?"), (unsigned)revision);
}

// The account of the process token as DOMAIN\name; the error of the call
// that failed, or ERROR_SUCCESS.
DWORD ReadAccountName(HANDLE token, LPWSTR text, DWORD capacity) {
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) return GetLastError();
    WCHAR name[kFieldCapacity];
    WCHAR domain[kFieldCapacity];
    DWORD nameLength = kFieldCapacity;
    DWORD domainLength = kFieldCapacity;
    SID_NAME_USE use;
    if (!LookupAccountSidW(NULL, ((TOKEN_USER*)buffer)->User.Sid, name, &nameLength, domain, &domainLength, &use))
        return GetLastError();
    FormatToBuffer(text, capacity, TEXT("%ws\\%ws"), domain, name);
    return ERROR_SUCCESS;
}

// Who runs the program and whether its token is elevated: a run under
// SYSTEM or under an administrator who did not elevate explains much of
// what follows. A call that fails leaves a "?" and its error on the line.
void LogUser() {
    DWORD lastError = GetLastError();
    WCHAR account[kFieldCapacity];
    FormatToBuffer(account, kFieldCapacity, TEXT("?"));
    const WCHAR* elevation = TEXT("elevation unknown");
    DWORD error = ERROR_SUCCESS;
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = GetLastError();
    } else {
        error = ReadAccountName(token, account, kFieldCapacity);
        if (error != ERROR_SUCCESS) FormatToBuffer(account, kFieldCapacity, TEXT("?"));
        TOKEN_ELEVATION elevated = {};
        DWORD size = 0;
        // Windows before 6.0 knows no elevation and fails this call.
        if (GetTokenInformation(token, TokenElevation, &elevated, sizeof(elevated), &size))
            elevation = elevated.TokenIsElevated ? TEXT("elevated") : TEXT("not elevated");
        else if (error == ERROR_SUCCESS) error = GetLastError();
        CloseHandle(token);
    }
    WCHAR text[kFieldCapacity];
    FormatToBuffer(text, kFieldCapacity, TEXT("%ws, %ws"), account, elevation);
    LogStepData(TEXT("User"), text, error == ERROR_SUCCESS ? TEXT("noted") : TEXT("failed"), error);
    SetLastError(lastError);
}

}  // namespace

void LogStepData(LPCWSTR step, LPCWSTR data, LPCWSTR result, DWORD error) {
    if (LogFile == INVALID_HANDLE_VALUE) return;
    DWORD lastError = GetLastError();
    SYSTEMTIME now = {};
    LONG offset = 0;
    ReadLocalTime(&now, &offset);
    WCHAR stepField[kFieldCapacity];
    WCHAR dataField[kFieldCapacity];
    WCHAR resultField[kFieldCapacity];
    WCHAR errorText[kFieldCapacity];
    CopyField(stepField, step);
    CopyField(dataField, data);
    CopyField(resultField, result);
    ReadErrorText(error, errorText);
    // HRESULTs read best in hexadecimal, Windows error codes in decimal.
    WCHAR code[16];
    FormatToBuffer(code, 16, error >= 0x80000000 ? TEXT("0x%08X") : TEXT("%u"), error);
    LONG distance = offset < 0 ? -offset : offset;

    WCHAR line[kLineCapacity];
    FormatToBuffer(line, kLineCapacity,
                   TEXT("%04u-%02u-%02u %02u:%02u:%02u.%03u%ws%02u:%02u\t%ws\t%ws\t%ws\t%ws%ws%ws\r\n"),
                   (unsigned)now.wYear, (unsigned)now.wMonth, (unsigned)now.wDay, (unsigned)now.wHour,
                   (unsigned)now.wMinute, (unsigned)now.wSecond, (unsigned)now.wMilliseconds,
                   offset < 0 ? TEXT("-") : TEXT("+"), (unsigned)(distance / 60), (unsigned)(distance % 60), stepField,
                   resultField, code, errorText, dataField[0] ? TEXT("\t") : TEXT(""), dataField);
    char bytes[kLineBytesCapacity];
    int count = WideCharToMultiByte(CP_UTF8, 0, line, lstrlenW(line), bytes, kLineBytesCapacity, NULL, NULL);
    if (count > 0) AppendToFile(bytes, (DWORD)count);
    SetLastError(lastError);
}

void LogStep(LPCWSTR step, LPCWSTR result, DWORD error) { LogStepData(step, NULL, result, error); }

void LogRunHeader(LPCWSTR program) {
    if (LogFile == INVALID_HANDLE_VALUE) return;
    WCHAR text[kFieldCapacity];
    FormatToBuffer(text, kFieldCapacity, TEXT("%ws %ws"), program, kPackageVersion);
    LogStepData(TEXT("Program"), text, TEXT("started"), ERROR_SUCCESS);
    LogStepData(TEXT("Command line"), GetCommandLineW(), TEXT("noted"), ERROR_SUCCESS);
    ReadWindowsVersion(text, kFieldCapacity);
    LogStepData(TEXT("Windows"), text, TEXT("noted"), ERROR_SUCCESS);
    SYSTEM_INFO system = {};
    GetNativeSystemInfo(&system);
    const ProcessorNames* processor = FindProcessorOfArchitecture(system.wProcessorArchitecture);
    FormatToBuffer(text, kFieldCapacity, TEXT("%ws (%u)"), processor ? processor->Folder : TEXT("other"),
                   (unsigned)system.wProcessorArchitecture);
    LogStepData(TEXT("Processor"), text, TEXT("noted"), ERROR_SUCCESS);
    FormatToBuffer(text, kFieldCapacity, TEXT("0x%04X"), (unsigned)GetUserDefaultUILanguage());
    LogStepData(TEXT("Language"), text, TEXT("noted"), ERROR_SUCCESS);
    LogUser();
}
