/*
 * Checks registry values on the simulated machine: how bytes are stored, what RegQueryValueExW
 * returns as it is, and what RegGetValueW adds by filtering types, expanding and terminating
 * strings. The fixture opens one key per test, Set writes raw bytes through it, and the tests read
 * them back through Win32 or through the sim::registry helpers. Sizes are in bytes and go both
 * ways: the caller passes the capacity and gets back the size of the data, so a size variable must
 * be set again before a buffer is reused.
 */
#include <cstring>

#include "tests/host/registry/registry_machine.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE. Tests that use the helpers spell the same key with its root, so
// a change here has to be made there too.
const char16_t kKey[] = u"SOFTWARE\\Qel\\Values";

// Holds one open key for the length of a test. The machine must exist before the key is created,
// and the key is closed before the machine is torn down.
class RegistryValues : public RegistryMachine {
protected:
    void SetUp() override {
        RegistryMachine::SetUp();
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegistryMachine::TearDown();
    }
    // Stores exactly the bytes given, adding no terminator, so tests can write malformed strings
    // on purpose. An empty vector passes a size of 0. A failed ASSERT leaves only this helper, and
    // the calling test runs on.
    void Set(const char16_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    }
    HKEY key_ = nullptr;
};

// One value to store and read back; what names the row in failure messages.
struct StoredCase {
    const char* what;
    DWORD type;
    std::vector<uint8_t> bytes;
};

TEST_F(RegistryValues, EveryTypeKeepsItsExactBytes) {
    // Strings with zeros inside need their length spelled out, as a plain literal would end at the
    // first zero. "C:\a.inf" has 8 characters, and with a zero, "b" and two more zeros it makes
    // 12, or 24 bytes. Several rows are malformed strings, which must come back as they were
    // written.
    const StoredCase cases[] = {
        {"multi-string with its double terminator", REG_MULTI_SZ, Bytes(std::u16string(u"C:\\a.inf\0b\0\0", 12))},
        {"string without terminator", REG_SZ, Bytes(u"abc")},
        {"odd-sized string", REG_SZ, {'a', 0, 'b'}},
        {"expandable string", REG_EXPAND_SZ, Bytes(std::u16string(u"%SystemRoot%\\x\0", 15))},
        {"empty binary", REG_BINARY, {}},
        {"three-byte binary", REG_BINARY, {1, 2, 3}},
        {"dword", REG_DWORD, {4, 3, 2, 1}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"none", REG_NONE, {0xff}},
    };
    for (const auto& c : cases) {
        // Each round overwrites the same value, so the old type and length must go too: the empty
        // binary follows a string of 30 bytes.
        Set(u"Data", c.type, c.bytes);
        SetLastError(0xdeadbeef);
        DWORD type = 0, size = 0;
        // Without a buffer the call reports type and size and still succeeds.
        EXPECT_EQ(RegQueryValueExW(key_, u"Data", nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        ASSERT_EQ(size, c.bytes.size()) << c.what;
        // Four spare bytes of 0xcc follow the data. For the three-byte binary the vector has 7
        // bytes, and read[3] must still be 0xcc. They also keep the buffer non-empty for the empty
        // value.
        std::vector<uint8_t> read(size + 4, 0xcc);
        EXPECT_EQ(RegQueryValueExW(key_, u"Data", nullptr, &type, read.data(), &size), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + size), c.bytes) << c.what;
        EXPECT_EQ(read[size], 0xcc) << c.what << ": written past the data";
        EXPECT_EQ(GetLastError(), 0xdeadbeefu) << c.what;
        auto stored = sim::registry::GetValue(u"HKLM\\SOFTWARE\\Qel\\Values", u"Data");
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(stored->type, c.type) << c.what;
        EXPECT_EQ(stored->bytes, c.bytes) << c.what;
    }
}

TEST_F(RegistryValues, QueryReportsSizesMissingValuesAndShortBuffers) {
    // Ten characters and the terminator make 11, which is the 22 bytes expected below.
    Set(u"Port Description", REG_SZ, Bytes(std::u16string(u"POS TR-A1T\0", 11)));
    DWORD type = 0, size = 0;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegQueryValueExW(key_, u"Port Description", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 22u);
    EXPECT_EQ(type, DWORD(REG_SZ));

    WCHAR buffer[8];
    std::memset(buffer, 0x55, sizeof(buffer));
    // Eight characters are 16 bytes, too few for 22. The call fails but still reports the type and
    // the full size, so a caller can allocate and try again.
    size = sizeof(buffer);
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key_, u"Port Description", nullptr, &type, (LPBYTE)buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 22u);
    EXPECT_EQ(type, DWORD(REG_SZ));

    size = 99;
    EXPECT_EQ(RegQueryValueExW(key_, u"Serial Number", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A null name stands for the key's default value.
    EXPECT_EQ(RegQueryValueExW(key_, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND)
        << "the default value was never set";
    // With a buffer but no size the call cannot know the capacity, so it is refused.
    EXPECT_EQ(RegQueryValueExW(key_, u"Port Description", nullptr, &type, (LPBYTE)buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "registry functions return their status only";
}

TEST_F(RegistryValues, ValueNamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
    Set(u"Port Number", REG_DWORD, {1, 0, 0, 0});
    // Replaces the data but not the name: reading gives 2, while the listing still shows "Port
    // Number".
    Set(u"PORT NUMBER", REG_DWORD, {2, 0, 0, 0});
    DWORD number = 0, size = sizeof(number);
    EXPECT_EQ(RegQueryValueExW(key_, u"port number", nullptr, nullptr, (LPBYTE)&number, &size), ERROR_SUCCESS);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(sim::registry::ValueNames(u"hklm\\software\\qel\\values"), std::vector<std::u16string>{u"Port Number"});
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegDeleteValueW(key_, u"PORT number"), ERROR_SUCCESS);
    // The second delete finds nothing, which proves that both spellings named one value.
    EXPECT_EQ(RegDeleteValueW(key_, u"Port Number"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

// A stored value, the flags to read it with, and the expected outcome. Rows that expect a failure
// leave typeSeen and result empty, since the loop does not compare them.
struct RestrictionCase {
    const char* what;
    DWORD type;
    std::vector<uint8_t> bytes;
    DWORD flags;
    LSTATUS status;
    DWORD typeSeen;  // when status is ERROR_SUCCESS
    std::vector<uint8_t> result;  // when status is ERROR_SUCCESS
};

TEST_F(RegistryValues, GetValueHonoursTypeRestrictionsAndTerminatesStrings) {
    const std::vector<uint8_t> list = Bytes(std::u16string(u"oem1.inf\0\0", 10));
    // A type outside the restriction gives ERROR_UNSUPPORTED_TYPE, while an allowed type of the
    // wrong size gives ERROR_DATATYPE_MISMATCH: RRF_RT_DWORD accepts a binary of 4 bytes but not
    // one of 8. Strings can change length on the way out. "%SystemRoot%\inf" is stored as 17
    // characters with its terminator and read as "C:\Windows\inf", 15 characters or 30 bytes, with
    // the type REG_SZ.
    const RestrictionCase cases[] = {
        {"multi-string as multi-string", REG_MULTI_SZ, list, RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ, list},
        {"string as multi-string",
         REG_SZ,
         Bytes(std::u16string(u"x\0", 2)),
         RRF_RT_REG_MULTI_SZ,
         ERROR_UNSUPPORTED_TYPE,
         0,
         {}},
        {"multi-string as string", REG_MULTI_SZ, list, RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, {}},
        {"dword as string", REG_DWORD, {1, 0, 0, 0}, RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, {}},
        {"anything", REG_DWORD, {1, 0, 0, 0}, RRF_RT_ANY, ERROR_SUCCESS, REG_DWORD, {1, 0, 0, 0}},
        {"four-byte binary as RRF_RT_DWORD",
         REG_BINARY,
         {1, 2, 3, 4},
         RRF_RT_DWORD,
         ERROR_SUCCESS,
         REG_BINARY,
         {1, 2, 3, 4}},
        {"eight-byte binary as RRF_RT_DWORD",
         REG_BINARY,
         {1, 2, 3, 4, 5, 6, 7, 8},
         RRF_RT_DWORD,
         ERROR_DATATYPE_MISMATCH,
         0,
         {}},
        {"unterminated string gets its terminator", REG_SZ, Bytes(u"ab"), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
         Bytes(std::u16string(u"ab\0", 3))},
        {"multi-string with one terminator gets the second", REG_MULTI_SZ, Bytes(std::u16string(u"ab\0", 3)),
         RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ, Bytes(std::u16string(u"ab\0\0", 4))},
        {"expandable string is expanded and reads as a string", REG_EXPAND_SZ,
         Bytes(std::u16string(u"%SystemRoot%\\inf\0", 17)), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
         Bytes(std::u16string(u"C:\\Windows\\inf\0", 15))},
        {"expandable string kept with RRF_NOEXPAND", REG_EXPAND_SZ, Bytes(std::u16string(u"%Nope%\0", 7)),
         RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, Bytes(std::u16string(u"%Nope%\0", 7))},
        {"expandable restriction without RRF_NOEXPAND",
         REG_EXPAND_SZ,
         Bytes(std::u16string(u"x\0", 2)),
         RRF_RT_REG_EXPAND_SZ,
         ERROR_INVALID_PARAMETER,
         0,
         {}},
        {"no restriction at all", REG_SZ, Bytes(std::u16string(u"x\0", 2)), 0, ERROR_INVALID_PARAMETER, 0, {}},
    };
    for (const auto& c : cases) {
        Set(u"V", c.type, c.bytes);
        uint8_t buffer[64];
        DWORD type = 0xdead, size = sizeof(buffer);
        SetLastError(0xdeadbeef);
        // The null subkey means that the value is read from key_ itself.
        LSTATUS status = RegGetValueW(key_, nullptr, u"V", c.flags, &type, buffer, &size);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(GetLastError(), 0xdeadbeefu) << c.what;
        // Both are tested, so an unexpected failure is reported once above and its type and buffer
        // are not compared.
        if (status != ERROR_SUCCESS || c.status != ERROR_SUCCESS) continue;
        EXPECT_EQ(type, c.typeSeen) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), c.result) << c.what;

        DWORD needed = 0;
        EXPECT_EQ(RegGetValueW(key_, nullptr, u"V", c.flags, nullptr, nullptr, &needed), ERROR_SUCCESS) << c.what;
        // The size query must count the finished result, not the stored bytes: the unterminated
        // "ab" is stored in 4 bytes and needs 6.
        EXPECT_EQ(needed, c.result.size()) << c.what << ": size query";
    }
}

TEST_F(RegistryValues, GetValueWithAShortBufferLeavesItAloneUnlessAskedToZeroIt) {
    std::u16string path =
        u"C:\\Windows\\System32\\DriverStore\\FileRepository\\" + std::u16string(600, u'q') + u"\\qelpack.inf";
    sim::registry::SetMultiString(u"HKLM\\SOFTWARE\\Qel\\Values", u"DriverStorePath", {path});
    // The path has 47 + 600 + 12 = 659 characters. One zero ends the string and one ends the list,
    // so 661 characters or 1322 bytes are needed, against the 1024 bytes of the buffer.
    const DWORD needed = DWORD((path.size() + 2) * sizeof(WCHAR));

    WCHAR buffer[512];
    // A zero followed by "z" tells the outcomes apart: an untouched buffer keeps the "z", a
    // cleared one loses it, and a partly copied path would replace both.
    buffer[0] = 0;
    buffer[1] = u'z';
    DWORD type = 0, size = sizeof(buffer);
    EXPECT_EQ(RegGetValueW(key_, nullptr, u"DriverStorePath", RRF_RT_REG_MULTI_SZ, &type, buffer, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[0], 0) << "the emptied buffer still reads as empty";
    EXPECT_EQ(buffer[1], u'z');

    // The failed call left 1322 in size. Passing that on would claim more room than the buffer
    // has.
    size = sizeof(buffer);
    EXPECT_EQ(
        RegGetValueW(key_, nullptr, u"DriverStorePath", RRF_RT_REG_MULTI_SZ | RRF_ZEROONFAILURE, &type, buffer, &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[1], 0);
    // The last character shows that the whole buffer was cleared, not just its start.
    EXPECT_EQ(buffer[511], 0);

    // The buffer is all zeros by now, so it needs a mark again. This time the type is refused, not
    // the length.
    buffer[0] = u'z';
    size = sizeof(buffer);
    EXPECT_EQ(RegGetValueW(key_, nullptr, u"DriverStorePath", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, &type, buffer, &size),
              ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(buffer[0], 0) << "RRF_ZEROONFAILURE clears the buffer on every failure";
}

TEST_F(RegistryValues, GetValueReadsFromASubkeyOrReportsItMissing) {
    sim::registry::SetString(u"HKLM\\SOFTWARE\\Qel\\Values\\oem7.inf", u"DriverStorePath", u"C:\\x\\qelpack.inf");
    WCHAR buffer[64];
    DWORD size = sizeof(buffer);
    SetLastError(0xdeadbeef);
    // Subkey and value name are both given in other letter case than they were stored in.
    EXPECT_EQ(RegGetValueW(key_, u"OEM7.INF", u"driverstorepath", RRF_RT_REG_SZ, nullptr, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"C:\\x\\qelpack.inf");
    size = sizeof(buffer);
    EXPECT_EQ(RegGetValueW(key_, u"oem8.inf", u"DriverStorePath", RRF_RT_REG_SZ, nullptr, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    // Here the subkey exists and the value does not. The status is the same as for a missing
    // subkey, so a caller cannot tell the two apart by it.
    EXPECT_EQ(RegGetValueW(key_, u"oem7.inf", u"Other", RRF_RT_ANY, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST_F(RegistryValues, InternalWritersAndReadersAgreeWithTheWin32View) {
    const std::u16string key = u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\X\\#\\Device Parameters";
    // The helpers create the key on first use; the Win32 open below then finds it in lower case.
    sim::registry::SetString(key, u"Port Description", u"POS TR-A1T");
    sim::registry::SetDword(key, u"Port Number", 1);
    sim::registry::SetMultiString(key, u"List", {u"a", u"bc"});

    HKEY device = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"system\\currentcontrolset\\control\\deviceclasses\\x\\#\\device parameters",
                      0, KEY_QUERY_VALUE, &device),
        ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(device, u"Port Description", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Bytes to characters: 22 / 2 = 11, terminator included. Building the string from text.data()
    // below relies on that terminator having been stored.
    std::vector<WCHAR> text(size / sizeof(WCHAR));
    ASSERT_EQ(RegQueryValueExW(device, u"Port Description", nullptr, &type, (LPBYTE)text.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text.data()), u"POS TR-A1T");
    EXPECT_EQ(size, 22u) << "written with its terminator";
    DWORD number = 0;
    size = sizeof(number);
    ASSERT_EQ(RegQueryValueExW(device, u"Port Number", nullptr, &type, (LPBYTE)&number, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(number, 1u);
    uint8_t list[16];
    size = sizeof(list);
    ASSERT_EQ(RegQueryValueExW(device, u"List", nullptr, &type, list, &size), ERROR_SUCCESS);
    // Each string ends with a zero and one more ends the list: "a" and "bc" take 6 characters, or
    // 12 of the 16 bytes.
    EXPECT_EQ(std::vector<uint8_t>(list, list + size), Bytes(std::u16string(u"a\0bc\0\0", 6)));
    RegCloseKey(device);

    // The other direction: raw bytes written through Win32 must split into the same strings when
    // the helper reads them.
    Set(u"Written", REG_MULTI_SZ, Bytes(std::u16string(u"x\0yz\0\0", 6)));
    EXPECT_EQ(sim::registry::GetMultiString(u"HKLM\\SOFTWARE\\Qel\\Values", u"written"),
              (std::vector<std::u16string>{u"x", u"yz"}));
    // A helper asked for another type than the stored one returns no value and does not convert.
    EXPECT_EQ(sim::registry::GetString(u"HKLM\\SOFTWARE\\Qel\\Values", u"Written"), std::nullopt) << "wrong type";
    EXPECT_EQ(sim::registry::GetDword(key, u"Port Number"), 1u);
    EXPECT_EQ(sim::registry::GetString(key, u"Port Description"), u"POS TR-A1T");
}

}  // namespace
