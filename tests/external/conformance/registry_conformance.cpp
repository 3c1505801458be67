// Registry values: their types and sizes as written and read back, and
// RegGetValueW's type restriction, which the inventory reads the driver
// store path with. The Reg* functions return their status; they do not set
// the last error.
#include "conformance.h"

using conformance::Text;

namespace {

// Writes known values under one key below HKEY_CURRENT_USER and compares the status, type and byte
// size that the registry calls report with the arrays they came from. Both tests share this key
// name. The first clears the key, fills it and leaves it in place; the second opens or creates it,
// adds its own values and at its end deletes the whole tree and checks that it is gone. Sizes are
// in bytes and include the terminators.
const WCHAR kKey[] = TEXT("Software\\QelConformance");

}  // namespace

CONFORMANCE_TEST(registry_value_types) {
    HKEY key = NULL;
    DWORD disposition = 0;
    // A key left by an earlier run would make the create report REG_OPENED_EXISTING_KEY, so it is
    // removed first. The result is not checked because normally there is nothing to delete.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, &disposition);
    ok(status == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY, "create: %d, disposition %u\n", int(status),
       unsigned(disposition));
    HKEY same = NULL;
    // The first handle is still open here. Creating the same key again must give a second,
    // independent handle, which is closed on its own while key stays usable below.
    status = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &same, &disposition);
    ok(status == ERROR_SUCCESS && disposition == REG_OPENED_EXISTING_KEY, "create again: %d, disposition %u\n",
       int(status), unsigned(disposition));
    RegCloseKey(same);

    static const WCHAR text[] = TEXT("qelpack.inf");
    // The literal spells out the end of each string and the compiler adds one more null, which
    // ends the list: 23 + 1 + 6 + 1 + 1 = 32 characters, or 64 bytes. sizeof counts them all,
    // where a string length function would stop after the first 23.
    static const WCHAR list[] = TEXT("C:\\Windows\\INF\\oem7.inf\0second\0");  // two strings and the end
    DWORD number = 0x12345678;
    RegSetValueExW(key, TEXT("Text"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegSetValueExW(key, TEXT("List"), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
    RegSetValueExW(key, TEXT("Number"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);

    const struct {
        const WCHAR* name;
        DWORD type, size;
    } kValues[] = {
        {TEXT("Text"), REG_SZ, sizeof text},
        {TEXT("List"), REG_MULTI_SZ, sizeof list},
        {TEXT("Number"), REG_DWORD, sizeof number},
    };
    for (const auto& value : kValues) {
        // Both are reset for each value, so a call that leaves them alone cannot pass on the
        // results of the one before.
        DWORD type = 0xdeadbeef, size = 0;
        // With no data buffer the call succeeds and just reports the size: 24 bytes for Text, 64
        // for List and 4 for Number.
        status = RegQueryValueExW(key, value.name, NULL, &type, NULL, &size);
        ok(status == ERROR_SUCCESS && type == value.type && size == value.size, "%s: %d, type %u, size %u\n",
           Text(value.name), int(status), unsigned(type), unsigned(size));
    }

    // A buffer too small: ERROR_MORE_DATA with the size needed.
    WCHAR small[4];
    // size is in and out: it goes in as the room available, 8 bytes for four characters, and must
    // come back as the 24 that Text needs.
    DWORD type = 0, size = sizeof small;
    status = RegQueryValueExW(key, TEXT("Text"), NULL, &type, reinterpret_cast<BYTE*>(small), &size);
    ok(status == ERROR_MORE_DATA && size == sizeof text, "small buffer: %d, size %u\n", int(status), unsigned(size));
    status = RegQueryValueExW(key, TEXT("Missing"), NULL, &type, NULL, &size);
    ok(status == ERROR_FILE_NOT_FOUND, "missing value: %d\n", int(status));
    RegCloseKey(key);
}

CONFORMANCE_TEST(reg_get_value_type_restriction) {
    HKEY key = NULL;
    // No disposition is asked for, since the key may or may not exist by now. The test works
    // either way.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    ok(status == ERROR_SUCCESS, "create: %d\n", int(status));
    // One string and the empty one that ends the list: 23 + 1 + 1 = 25 characters, 50 bytes. The
    // plain string below has the same characters but one terminator, 48 bytes.
    static const WCHAR list[] = TEXT("C:\\Windows\\INF\\oem7.inf\0");
    static const WCHAR text[] = TEXT("C:\\Windows\\INF\\oem7.inf");
    RegSetValueExW(key, TEXT("DriverStorePath"), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
    RegSetValueExW(key, TEXT("AsText"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);

    WCHAR buffer[512];
    DWORD type = 0xdeadbeef, size = sizeof buffer;
    status = RegGetValueW(HKEY_CURRENT_USER, kKey, TEXT("DriverStorePath"), RRF_RT_REG_MULTI_SZ, &type, buffer, &size);
    ok(status == ERROR_SUCCESS && type == REG_MULTI_SZ && size == sizeof list, "multi-string: %d, type %u, size %u\n",
       int(status), unsigned(type), unsigned(size));
    // The comparison stops at the first null, so it covers the first string of the list. The
    // second terminator is covered by the size check above.
    ok(status == ERROR_SUCCESS && lstrcmpW(buffer, text) == 0, "multi-string read %s\n", Text(buffer));

    // The size alone, with no buffer.
    size = 0;
    status = RegGetValueW(HKEY_CURRENT_USER, kKey, TEXT("DriverStorePath"), RRF_RT_REG_MULTI_SZ, NULL, NULL, &size);
    ok(status == ERROR_SUCCESS && size == sizeof list, "size query: %d, size %u\n", int(status), unsigned(size));

    // A value of another type does not pass the restriction.
    type = 0xdeadbeef;
    // The call before left the size of the list here, so the full room has to be given again.
    size = sizeof buffer;
    status = RegGetValueW(HKEY_CURRENT_USER, kKey, TEXT("AsText"), RRF_RT_REG_MULTI_SZ, &type, buffer, &size);
    ok(status == ERROR_UNSUPPORTED_TYPE, "REG_SZ under RRF_RT_REG_MULTI_SZ: %d\n", int(status));

    // The call goes by this number and not by the real length of buffer, so 8 bytes stand for a
    // buffer too small for the 50 of the list.
    size = 8;
    status = RegGetValueW(HKEY_CURRENT_USER, kKey, TEXT("DriverStorePath"), RRF_RT_REG_MULTI_SZ, &type, buffer, &size);
    ok(status == ERROR_MORE_DATA && size == sizeof list, "small buffer: %d, size %u\n", int(status), unsigned(size));

    size = sizeof buffer;
    status = RegGetValueW(HKEY_CURRENT_USER, kKey, TEXT("Missing"), RRF_RT_REG_MULTI_SZ, &type, buffer, &size);
    ok(status == ERROR_FILE_NOT_FOUND, "missing value: %d\n", int(status));
    // A missing key must give the same status as a missing value, so a caller cannot tell the two
    // apart by it.
    status = RegGetValueW(HKEY_CURRENT_USER, TEXT("Software\\QelConformance\\Missing"), TEXT("DriverStorePath"),
                          RRF_RT_REG_MULTI_SZ, &type, buffer, &size);
    ok(status == ERROR_FILE_NOT_FOUND, "missing key: %d\n", int(status));

    // Takes the key with its values, including those the first test wrote. The open that follows
    // must fail, which shows that the key itself went and not just its contents.
    status = RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    ok(status == ERROR_SUCCESS, "RegDeleteTreeW: %d\n", int(status));
    status = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key);
    ok(status == ERROR_FILE_NOT_FOUND, "deleted key opened: %d\n", int(status));
}
