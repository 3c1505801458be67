#include "common/install_log.h"

#include "common/bounded_format.h"

namespace {

const WCHAR kDefaultLogName[] = TEXT("POS Printer Driver for Windows.log");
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

// Opens the file for appending only, so that the lines of every program of
// the run follow each other whoever writes; a new file first gets the byte
// order mark.
BOOL OpenLogFile() {
    LogFile = CreateFileW(LogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, NULL);
    if (LogFile == INVALID_HANDLE_VALUE) return FALSE;
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(LogFile, &size) && size.QuadPart == 0) AppendToFile(kByteOrderMark, 3);
    return TRUE;
}

}  // namespace

BOOL StartInstallLog(LPCWSTR path) {
    CloseLog();
    WCHAR given[kLogPathCapacity] = {};
    if (path && path[0]) {
        if (FAILED(FormatToBuffer(given, kLogPathCapacity, TEXT("%ws"), path))) return FALSE;
    } else {
        WCHAR tempFolder[kLogPathCapacity] = {};
        DWORD length = GetTempPathW(kLogPathCapacity, tempFolder);
        if (length == 0 || length >= kLogPathCapacity) return FALSE;
        if (FAILED(FormatToBuffer(given, kLogPathCapacity, TEXT("%ws%ws"), tempFolder, kDefaultLogName))) return FALSE;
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

void LogStep(LPCWSTR step, LPCWSTR result, DWORD error) {
    if (LogFile == INVALID_HANDLE_VALUE) return;
    DWORD lastError = GetLastError();
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    WCHAR stepField[kFieldCapacity];
    WCHAR resultField[kFieldCapacity];
    WCHAR errorText[kFieldCapacity];
    CopyField(stepField, step);
    CopyField(resultField, result);
    ReadErrorText(error, errorText);
    // HRESULTs read best in hexadecimal, Windows error codes in decimal.
    WCHAR code[16];
    FormatToBuffer(code, 16, error >= 0x80000000 ? TEXT("0x%08X") : TEXT("%u"), error);

    WCHAR line[kLineCapacity];
    FormatToBuffer(line, kLineCapacity, TEXT("%04u-%02u-%02u %02u:%02u:%02u.%03u\t%ws\t%ws\t%ws\t%ws\r\n"),
                   (unsigned)now.wYear, (unsigned)now.wMonth, (unsigned)now.wDay, (unsigned)now.wHour,
                   (unsigned)now.wMinute, (unsigned)now.wSecond, (unsigned)now.wMilliseconds, stepField, resultField,
                   code, errorText);
    char bytes[kLineBytesCapacity];
    int count = WideCharToMultiByte(CP_UTF8, 0, line, lstrlenW(line), bytes, kLineBytesCapacity, NULL, NULL);
    if (count > 0) AppendToFile(bytes, (DWORD)count);
    SetLastError(lastError);
}
