// FormatMessageW for the system's message table: the texts Windows gives
// for the error codes that the programs meet and report. Only the English
// texts are held; a message that the table does not hold fails with
// ERROR_MR_MID_NOT_FOUND, as Windows does for a code without a text.
#include <cstring>

#include "platform/host/processes/processes.h"

namespace {

// FormatMessageW checks its flags, then the language, then looks the code up through TextOf, and
// measures the buffer last. The first check that fails decides the last error, and the result is
// then 0 with the buffer untouched. The rows are constant, so lookups need no lock.
struct SystemMessage {
    DWORD code;
    const char16_t* text;
};

// The lookup is a linear scan that stops at the first match, so row order does not matter, but a
// repeated code would hide the later row. Texts are stored without a line end because
// FormatMessageW appends it.
const SystemMessage kSystemMessages[] = {
    {0, u"The operation completed successfully."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {87, u"The parameter is incorrect."},
    {112, u"There is not enough space on the disk."},
    {122, u"The data area passed to a system call is too small."},
    {145, u"The directory is not empty."},
    {183, u"Cannot create a file when that file already exists."},
    {258, u"The wait operation timed out."},
    {1167, u"The device is not connected."},
    {1168, u"Element not found."},
    {1223, u"The operation was canceled by the user."},
    {1602, u"User cancelled installation."},
    {1603, u"Fatal error during installation."},
    {1618,
     u"Another installation is already in progress. Complete that installation before proceeding with this "
     u"install."},
    {1622,
     u"Error opening installation log file. Verify that the specified log file location exists and that you can "
     u"write to it."},
    {1633, u"This installation package is not supported by this processor type. Contact your product vendor."},
    {1638,
     u"Another version of this product is already installed. Installation of this version cannot continue. To "
     u"configure or remove the existing version of this product, use Add/Remove Programs on the Control Panel."},
    {1639, u"Invalid command line argument. Consult the Windows Installer SDK for detailed command line help."},
    {1722, u"The RPC server is unavailable."},
    {1796, u"The specified port is unknown."},
    {1797, u"The printer driver is unknown."},
    {1801, u"The printer name is invalid."},
    {1802, u"The printer already exists."},
    {3001, u"The specified printer driver is currently in use."},
    {3010, u"The requested operation is successful. Changes will not be effective until the system is rebooted."},
    {3015, u"The specified printer driver package is currently in use."},
};

// A flag outside this set is refused, not ignored. FORMAT_MESSAGE_ALLOCATE_BUFFER, for one, would
// make lpBuffer the address of a pointer, which the copy below does not handle.
const DWORD kModelledFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
const DWORD kEnglish = 0x0409;

// An HRESULT made from a Win32 code has that code's text.
const char16_t* TextOf(DWORD code) {
    // 0x80070005 becomes 5 and gives "Access is denied.", while 0x80004005 has another upper half,
    // stays whole and matches no row.
    if ((code & 0xFFFF0000) == 0x80070000) code &= 0xFFFF;
    for (const auto& message : kSystemMessages) {
        if (message.code == code) return message.text;
    }
    return nullptr;
}

}  // namespace

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments) {
    if (sim::Fault("FormatMessageW")) return 0;
    // Inserts are never expanded, so Arguments may be given only when
    // FORMAT_MESSAGE_IGNORE_INSERTS says to disregard them.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & ~kModelledFlags) || !lpBuffer ||
        (!(dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS) && Arguments)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Language 0 leaves the choice to the system, so it gets the English text too.
    if (dwLanguageId != 0 && dwLanguageId != kEnglish) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    const char16_t* text = TextOf(dwMessageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Each text ends with the line end of the message table.
    std::u16string message = std::u16string(text) + u"\r\n";
    // nSize counts characters, not bytes, and must cover the terminator. Code 5 has 17 characters,
    // 19 with the line end, so it needs an nSize of at least 20.
    if (message.size() + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The extra character copied is the terminator that c_str() supplies; the returned length
    // leaves it out, 19 for code 5.
    std::memcpy(lpBuffer, message.c_str(), (message.size() + 1) * sizeof(WCHAR));
    return DWORD(message.size());
}
