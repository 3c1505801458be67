// Windows Installer's session calls as a custom action sees them. A session
// and its records live in the process that runs the action, as they live in
// msiexec's: nothing here is machine state.
#include "platform/host/msi/msi.h"

#include <map>
#include <mutex>

#include "platform/host/core/machine.h"

namespace {

struct Session {
    std::u16string CustomActionData;
    std::vector<sim::control::InstallerMessage> Messages;
    bool RestartAtEnd = false;
};

// One counter numbers sessions and records alike, so until it wraps a handle is in at most one of
// the two maps and 0 is not issued. Lock guards all members. It is not recursive, so code that
// holds it must not call another of the functions below that take it.
struct Handles {
    std::mutex Lock;
    MSIHANDLE Next = 1;
    std::map<MSIHANDLE, Session> Sessions;
    std::map<MSIHANDLE, std::vector<std::u16string>> Records;
};

Handles& State() {
    static Handles handles;
    return handles;
}

// "[n]" in the template stands for field n; "[\[]" and the like, and
// names of properties, are not used by the actions here and stay as they are.
std::u16string Format(const std::vector<std::u16string>& fields) {
    // Field 0 is the template and exists because MsiCreateRecord makes count + 1 entries. With
    // fields "Copied [1] of [2]", "3" and "7" the result is "Copied 3 of 7".
    const std::u16string& pattern = fields[0];
    std::u16string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'[') {
            size_t close = pattern.find(u']', i);
            // An unclosed bracket and the empty "[]" fail this test and are copied as ordinary
            // text.
            if (close != std::u16string::npos && close > i + 1) {
                std::u16string inner = pattern.substr(i + 1, close - i - 1);
                bool digits = inner.find_first_not_of(u"0123456789") == std::u16string::npos;
                if (digits) {
                    size_t field = 0;
                    for (char16_t c : inner) field = field * 10 + (size_t)(c - u'0');
                    // A number past the last field adds nothing, and its placeholder still
                    // vanishes.
                    if (field < fields.size()) text += fields[field];
                    // Continues behind the bracket, so inserted text is not scanned again: a field
                    // that holds "[2]" appears literally.
                    i = close;
                    continue;
                }
            }
        }
        text += pattern[i];
    }
    return text;
}

}  // namespace

// Lengths are in characters without the terminating null. For the text "abc", a capacity of 3
// stores "ab" and a null, sets the length to 3 and returns ERROR_MORE_DATA; a capacity of 4
// succeeds. Unknown names read as empty text, with success.
UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, DWORD* valueLength) {
    if (sim::Fault("MsiGetPropertyW", name ? sim::Str(name) : std::u16string())) return GetLastError();
    if (!name) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(State().Lock);
    auto found = State().Sessions.find(install);
    if (found == State().Sessions.end()) return ERROR_INVALID_HANDLE;
    // A deferred action has no other property.
    std::u16string text = sim::Str(name) == u"CustomActionData" ? found->second.CustomActionData : u"";
    if (!valueLength) return value ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // Must be read before the next line replaces it with the needed length.
    DWORD capacity = *valueLength;
    *valueLength = (DWORD)text.size();
    if (!value) return ERROR_SUCCESS;
    if (capacity <= text.size()) {
        if (capacity > 0) {
            text.copy(reinterpret_cast<char16_t*>(value), capacity - 1);
            value[capacity - 1] = 0;
        }
        return ERROR_MORE_DATA;
    }
    text.copy(reinterpret_cast<char16_t*>(value), text.size());
    value[text.size()] = 0;
    return ERROR_SUCCESS;
}

// Both accepted modes set the same flag, and a false state clears it. The session is looked up
// first, so a bad handle is reported even for a mode that would be denied.
UINT WINAPI MsiSetMode(MSIHANDLE install, MSIRUNMODE runMode, BOOL state) {
    if (sim::Fault("MsiSetMode")) return GetLastError();
    std::lock_guard<std::mutex> guard(State().Lock);
    auto found = State().Sessions.find(install);
    if (found == State().Sessions.end()) return ERROR_INVALID_HANDLE;
    if (runMode != MSIRUNMODE_REBOOTATEND && runMode != MSIRUNMODE_REBOOTNOW) return ERROR_ACCESS_DENIED;
    found->second.RestartAtEnd = state != FALSE;
    return ERROR_SUCCESS;
}

// There is no error result: an unknown session reads as FALSE.
BOOL WINAPI MsiGetMode(MSIHANDLE install, MSIRUNMODE runMode) {
    std::lock_guard<std::mutex> guard(State().Lock);
    auto found = State().Sessions.find(install);
    if (found == State().Sessions.end()) return FALSE;
    if (runMode == MSIRUNMODE_SCHEDULED) return TRUE;
    if (runMode == MSIRUNMODE_REBOOTATEND) return found->second.RestartAtEnd;
    return FALSE;
}

int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE messageType, MSIHANDLE record) {
    if (sim::Fault("MsiProcessMessage")) return -1;
    std::lock_guard<std::mutex> guard(State().Lock);
    auto session = State().Sessions.find(install);
    auto fields = State().Records.find(record);
    if (session == State().Sessions.end() || fields == State().Records.end()) return -1;
    // The text is formatted now, so changing or closing the record later does not alter the stored
    // message.
    session->second.Messages.push_back({messageType, Format(fields->second)});
    return 1;  // IDOK
}

// Handles start at 1, which leaves 0 free to mean failure. The extra entry is field 0, the
// template.
MSIHANDLE WINAPI MsiCreateRecord(UINT count) {
    if (sim::Fault("MsiCreateRecord") || count > 65535) return 0;
    std::lock_guard<std::mutex> guard(State().Lock);
    MSIHANDLE handle = State().Next++;
    State().Records[handle] = std::vector<std::u16string>(count + 1);
    return handle;
}

// Valid fields run from 0 to the count given at creation; a null value empties the field.
UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value) {
    if (sim::Fault("MsiRecordSetStringW")) return GetLastError();
    std::lock_guard<std::mutex> guard(State().Lock);
    auto found = State().Records.find(record);
    if (found == State().Records.end()) return ERROR_INVALID_HANDLE;
    if (field >= found->second.size()) return ERROR_INVALID_PARAMETER;
    found->second[field] = value ? sim::Str(value) : u"";
    return ERROR_SUCCESS;
}

// Closing a session handle reports success but keeps the session, whose messages stay readable
// until CloseSession. Handle 0 is accepted too.
UINT WINAPI MsiCloseHandle(MSIHANDLE handle) {
    std::lock_guard<std::mutex> guard(State().Lock);
    if (State().Records.erase(handle) || State().Sessions.count(handle) || handle == 0) return ERROR_SUCCESS;
    return ERROR_INVALID_HANDLE;
}

namespace sim::control {

MSIHANDLE OpenDeferredSession(const std::u16string& customActionData) {
    std::lock_guard<std::mutex> guard(State().Lock);
    MSIHANDLE handle = State().Next++;
    State().Sessions[handle].CustomActionData = customActionData;
    return handle;
}

// Returns a copy made under the lock; an unknown or closed session gives an empty list.
std::vector<InstallerMessage> SessionMessages(MSIHANDLE session) {
    std::lock_guard<std::mutex> guard(State().Lock);
    auto found = State().Sessions.find(session);
    return found == State().Sessions.end() ? std::vector<InstallerMessage>() : found->second.Messages;
}

bool SessionRestartsAtEnd(MSIHANDLE session) {
    std::lock_guard<std::mutex> guard(State().Lock);
    auto found = State().Sessions.find(session);
    return found != State().Sessions.end() && found->second.RestartAtEnd;
}

// Counts the records of the whole process, not of one session, and CloseSession does not lower it.
int OpenRecords() {
    std::lock_guard<std::mutex> guard(State().Lock);
    return (int)State().Records.size();
}

// The messages and the restart flag go with the session, so read them first.
void CloseSession(MSIHANDLE session) {
    std::lock_guard<std::mutex> guard(State().Lock);
    State().Sessions.erase(session);
}

}  // namespace sim::control
