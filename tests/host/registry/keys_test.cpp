/*
 * Checks registry keys on the simulated machine from two sides: the Win32 functions act on
 * handles, and the sim::registry helpers read or prepare the same store by full path. A test
 * typically seeds a key, opens it under a root handle, checks returned statuses, and then compares
 * the stored result. Registry functions report failure through their return value, so many tests
 * set the last error to 0xdeadbeef first and expect to find it unchanged at the end. The second
 * fixture seeds a machine key and then drops elevation, which lets its tests separate reading from
 * writing.
 */
#include "tests/host/registry/registry_machine.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE, for the Win32 calls that take a root handle.
const char16_t kPackages[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\Windows x64\\DriverPackages";
// The same key with its root spelled out, for the sim::registry helpers. The two must keep naming
// one key, or tests would seed one place and open another.
const char16_t kPackagesPath[] =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\Windows x64\\DriverPackages";

using RegistryKeys = RegistryMachine;

// Collects subkey names from index 0 upward until a call fails, and hands that status back through
// end, so the caller can tell a normal finish from an error. With five subkeys it makes six calls:
// 0 to 4 give names and 5 gives ERROR_NO_MORE_ITEMS. The pointer end must not be null.
std::vector<std::u16string> EnumerateWithRegEnumKeyW(HKEY key, LSTATUS* end) {
    std::vector<std::u16string> names;
    // The size passed below counts characters, not bytes. Key names have at most 255 characters,
    // so one fits with its terminator.
    WCHAR name[260];
    for (DWORD index = 0;; ++index) {
        LSTATUS status = RegEnumKeyW(key, index, name, 260);
        if (status != ERROR_SUCCESS) {
            *end = status;
            return names;
        }
        names.push_back(name);
    }
}

TEST_F(RegistryKeys, KeysIgnoreLetterCaseAndKeepTheSpellingTheyWereCreatedWith) {
    HKEY created = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel\\MixedCase", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &created, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(created);
    // The same path in other letter case must open the first key, which the disposition shows. The
    // handle in created was closed above because this call overwrites it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\QEL\\MIXEDCASE", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &created, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    RegCloseKey(created);

    HKEY opened = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\qel\\mixedcase", 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_NE(opened, nullptr);
    RegCloseKey(opened);
    // One entry proves that the second create added no sibling, and its spelling is that of the
    // first create.
    EXPECT_EQ(sim::registry::SubKeys(u"HKLM\\Software\\Qel"), std::vector<std::u16string>{u"MixedCase"});
    // The helper also takes the long root name, in any letter case.
    EXPECT_TRUE(sim::registry::KeyExists(u"hkey_local_machine\\SOFTWARE\\QEL\\mixedCASE"));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

// In upper case the names compare as A, B, C, Z, _X, and "_" (0x5F) follows "Z" (0x5A). Comparing
// in lower case would put "_x" first, as "a" is 0x61; comparing raw characters would give A, Z,
// _x, b, c.
TEST_F(RegistryKeys, SubkeysEnumerateInWindowsOrderAndEndWithNoMoreItems) {
    // Writing a value creates its key and the missing parents. The names go in unsorted, so
    // creation order cannot pass for the expected order.
    for (const char16_t* name : {u"b", u"_x", u"A", u"Z", u"c"})
        sim::registry::SetDword(std::u16string(kPackagesPath) + u"\\" + name, u"n", 1);
    HKEY packages = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kPackages, &packages), ERROR_SUCCESS);
    LSTATUS end = 0;
    SetLastError(0xdeadbeef);
    // Windows compares key names in upper case, so "_" sorts after "Z".
    EXPECT_EQ(EnumerateWithRegEnumKeyW(packages, &end), (std::vector<std::u16string>{u"A", u"b", u"c", u"Z", u"_x"}));
    EXPECT_EQ(end, ERROR_NO_MORE_ITEMS);

    WCHAR name[4];
    // Goes in as the capacity with room for the terminator and comes back as the length without
    // it: 4 in, 2 out for "_x". It therefore has to be set again before another call.
    DWORD chars = 4;
    FILETIME written{};
    EXPECT_EQ(RegEnumKeyExW(packages, 4, name, &chars, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"_x");
    EXPECT_EQ(chars, 2u) << "characters stored, terminator not counted";
    // A FILETIME counts 100 ns units from 1601, so a present-day time has a non-zero high half.
    EXPECT_NE(written.dwHighDateTime, 0u);
    chars = 5;
    EXPECT_EQ(RegEnumKeyExW(packages, 5, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Two characters hold "_x" but not its terminator, so the name does not fit.
    chars = 2;
    EXPECT_EQ(RegEnumKeyExW(packages, 4, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyW(packages, 4, name, 2), ERROR_MORE_DATA);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    RegCloseKey(packages);
}

TEST_F(RegistryKeys, OpeningAMissingKeyFailsAndClearsTheResult) {
    // Starts as a non-null marker; with nullptr here the check below could not show that the
    // failed open cleared it.
    HKEY key = reinterpret_cast<HKEY>(uintptr_t(0x1234));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackages, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kPackages, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);

    // A fresh machine has the usual top-level keys.
    for (const char16_t* path : {u"SOFTWARE", u"SYSTEM\\CurrentControlSet\\Services", u"SOFTWARE\\Classes"}) {
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS) << sim::Utf8(path);
        RegCloseKey(key);
    }
}

TEST_F(RegistryKeys, HandlesOpenRelativeToOtherHandlesAndCloseOnce) {
    sim::registry::SetDword(u"HKCU\\Software\\Qel\\Inner", u"n", 7);
    HKEY outer = nullptr, inner = nullptr, same = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Qel", 0, KEY_READ, &outer), ERROR_SUCCESS);
    // The subkey is resolved from outer, not from a root, and "inner" finds the key created as
    // "Inner".
    ASSERT_EQ(RegOpenKeyExW(outer, u"inner", 0, KEY_QUERY_VALUE, &inner), ERROR_SUCCESS);
    DWORD n = 0, size = sizeof(n);
    EXPECT_EQ(RegQueryValueExW(inner, u"n", nullptr, nullptr, (LPBYTE)&n, &size), ERROR_SUCCESS);
    EXPECT_EQ(n, 7u);
    // No second handle comes into being here, so same must not be closed on its own: closing outer
    // ends both.
    EXPECT_EQ(RegOpenKeyW(outer, u"", &same), ERROR_SUCCESS);
    EXPECT_EQ(same, outer) << "RegOpenKeyW with an empty subkey hands back the same handle";

    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegCloseKey(inner), ERROR_SUCCESS);
    // The variable still holds the old value after the first close, so this checks that a closed
    // handle is no longer accepted.
    EXPECT_EQ(RegCloseKey(inner), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(inner, u"n", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds although no call opened it.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(outer), ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

// On Windows HKEY_CLASSES_ROOT is a merged view of the user's and the machine's classes. A key
// that is new to both is created on the machine side, which the HKLM path confirms.
TEST_F(RegistryKeys, ClassesRootIsTheMachineClassesKey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u".qel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(sim::registry::KeyExists(u"HKLM\\SOFTWARE\\Classes\\.qel"));
    EXPECT_TRUE(sim::registry::KeyExists(u"HKCR\\.QEL"));
}

TEST_F(RegistryKeys, DeletingAKeyNeedsItEmptyUnlessTheWholeTreeGoes) {
    // Deep gives oem1.inf a subkey, which is what blocks the plain delete below.
    sim::registry::SetDword(std::u16string(kPackagesPath) + u"\\oem1.inf\\Deep", u"n", 1);
    HKEY packages = nullptr, oem = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackages, 0, KEY_ALL_ACCESS, &packages), ERROR_SUCCESS);
    // Opened before the delete, so that a handle to a key that has gone can be tried afterwards.
    ASSERT_EQ(RegOpenKeyExW(packages, u"oem1.inf", 0, KEY_ALL_ACCESS, &oem), ERROR_SUCCESS);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegDeleteKeyW(packages, u"OEM1.inf"), ERROR_ACCESS_DENIED) << "it still has a subkey";
    EXPECT_EQ(RegDeleteKeyW(packages, u"oem2.inf"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(packages, u"oem1.inf"), ERROR_SUCCESS);
    EXPECT_FALSE(sim::registry::KeyExists(std::u16string(kPackagesPath) + u"\\oem1.inf"));
    DWORD size = 0;
    // The handle is still open but its key is gone, which gives a different status from a closed
    // handle. It still has to be closed.
    EXPECT_EQ(RegQueryValueExW(oem, u"n", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    RegCloseKey(oem);

    // This key holds a value but no subkey. Values do not block RegDeleteKeyW.
    sim::registry::SetDword(std::u16string(kPackagesPath) + u"\\oem3.inf", u"n", 1);
    EXPECT_EQ(RegDeleteKeyW(packages, u"oem3.inf"), ERROR_SUCCESS);
    EXPECT_TRUE(sim::registry::SubKeys(kPackagesPath).empty());
    RegCloseKey(packages);

    sim::registry::SetDword(std::u16string(kPackagesPath) + u"\\a\\b\\c", u"n", 1);
    // The helper removes Print with everything below it, down to a\b\c, and leaves the parent
    // CurrentVersion in place.
    sim::registry::DeleteKey(u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print");
    EXPECT_FALSE(sim::registry::KeyExists(kPackagesPath));
    EXPECT_TRUE(sim::registry::KeyExists(u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
}

TEST_F(RegistryKeys, FaultsBecomeTheReturnedStatusAndLeaveTheLastErrorAlone) {
    sim::registry::SetDword(std::u16string(kPackagesPath) + u"\\oem1.inf", u"n", 1);
    // The last argument limits the fault to calls on a matching key. Opening SOFTWARE first
    // neither fails nor uses up the single failure, which is still there for the packages key.
    sim::control::InjectFault("RegOpenKeyExW", ERROR_ACCESS_DENIED, 1, "DriverPackages");
    sim::control::InjectFault("RegEnumKeyW", ERROR_NOT_ENOUGH_MEMORY, 1);
    HKEY key = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS) << "other subject";
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackages, 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    // The same call as before now succeeds, because the count of 1 is spent.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackages, 0, KEY_READ, &key), ERROR_SUCCESS) << "one failure only";
    WCHAR name[260];
    EXPECT_EQ(RegEnumKeyW(key, 0, name, 260), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(RegEnumKeyW(key, 0, name, 260), ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    RegCloseKey(key);
}

// Starts each test with an existing machine key and no elevation. The key is written while the
// machine is still elevated, and only then is the right taken away, so a refusal below concerns a
// key that is really there.
class UnelevatedRegistry : public RegistryMachine {
protected:
    void SetUp() override {
        MakeMachine(true);
        sim::registry::SetDword(u"HKLM\\SOFTWARE\\Qel", u"n", 1);
        MakeElevated(false);
    }
    // Changes the flag in the machine's stored system state, so a test can switch elevation in
    // mid-course without a new machine.
    void MakeElevated(bool elevated) {
        sim::WithState("system", [&](sim::json& doc) { doc["elevated"] = elevated; });
    }
};

TEST_F(UnelevatedRegistry, MachineKeysAreReadOnly) {
    HKEY key = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(sim::registry::KeyExists(u"HKLM\\SOFTWARE\\Qel\\New"));
    // One write right in the requested access fails the whole open; the caller does not get a
    // weaker handle instead.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel", 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    // A predefined root needs no open that could have checked access, so the write itself has to
    // refuse. The four bytes are the DWORD 1, low byte first.
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"n", 0, REG_DWORD, (const BYTE*)"\1\0\0\0", 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel"), ERROR_ACCESS_DENIED);

    // Reading works, and RegOpenKeyW grants what the caller may have.
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel", &key), ERROR_SUCCESS);
    DWORD n = 0, size = sizeof(n);
    EXPECT_EQ(RegQueryValueExW(key, u"n", nullptr, nullptr, (LPBYTE)&n, &size), ERROR_SUCCESS);
    EXPECT_EQ(n, 1u);
    // The handle is valid for reading, yet the write is refused. The value 2 differs from the
    // stored 1, so a write that slipped through would show below.
    EXPECT_EQ(RegSetValueExW(key, u"n", 0, REG_DWORD, (const BYTE*)"\2\0\0\0", 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(key, u"n"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(sim::registry::GetDword(u"HKLM\\SOFTWARE\\Qel", u"n"), 1u);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST_F(UnelevatedRegistry, TheUsersOwnKeysStayWritable) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Qel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"n", 0, REG_DWORD, (const BYTE*)"\2\0\0\0", 4), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(sim::registry::GetDword(u"HKCU\\Software\\Qel", u"n"), 2u);
}

TEST_F(UnelevatedRegistry, ElevationOpensTheMachineKeysForWriting) {
    // Elevation has to come before the open, since the access is requested there.
    MakeElevated(true);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"n", 0, REG_DWORD, (const BYTE*)"\3\0\0\0", 4), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qel"), ERROR_SUCCESS);
    EXPECT_FALSE(sim::registry::KeyExists(u"HKLM\\SOFTWARE\\Qel"));
}

}  // namespace
