/*
 * Checks how the simulated print spooler handles printer drivers through the Win32 spooler calls:
 * finding the driver directory, adding a driver, listing drivers and deleting them. A typical test
 * stages files in the driver directory, fills a level 8 record and passes it to AddPrinterDriverW,
 * which copies the files into the version subfolder "3" and registers the driver. The result is
 * then read back through EnumPrinterDriversW, or from the simulation's own state through
 * sim::control. The order matters: the monitor and the staged files must be there before a driver
 * that names them is added, and a printer is attached only after its driver exists.
 */
#include <cstring>

#include "platform/host/processes/processes.h"
#include "tests/support/spooler_machine.h"

namespace {

class Drivers : public SpoolerMachine {
protected:
    // The installer adds the language monitor before the driver that names it.
    void SetUp() override {
        // The base setup runs first, so that the file and the monitor below are added to a machine
        // that is already set up.
        SpoolerMachine::SetUp();
        // This copy in System32 belongs to the monitor. It does not count as a staged driver file,
        // so tests that list qellang.dll as a dependent file stage it separately.
        PutFile(u"C:\\Windows\\System32\\qellang.dll");
        sim::control::AddPrintMonitor({u"Language Monitor", u"Windows x64", u"qellang.dll"});
    }

    // The record that the installer registers for a model with the language
    // monitor.
    DRIVER_INFO_8W InstallerRecord(LPCWSTR name) {
        // Zeroing leaves pEnvironment, pHelpFile, pszMfgName and pszInfPath null. A null
        // environment registers the driver for the machine's own one, and the round-trip test
        // expects the other three to come back null.
        DRIVER_INFO_8W info = {};
        info.cVersion = 3;
        // The fields are non-const, hence the casts. The record stores only pointers: the literals
        // live for the whole program, but the caller's name must outlive the record.
        info.pName = (LPWSTR)name;
        info.pDriverPath = (LPWSTR)u"qelrend6.dll";
        info.pDataFile = (LPWSTR)u"qelrend6.dat";
        info.pConfigFile = (LPWSTR)u"qelrend6ui.dll";
        // The field is a list of strings closed by an empty one. The written \0 ends the single
        // entry and the literal's own terminator ends the list; without the \0 a reader would run
        // past the literal.
        info.pDependentFiles = (LPWSTR)u"qellang.dll\0";
        info.pMonitorName = (LPWSTR)u"Language Monitor";
        info.pDefaultDataType = (LPWSTR)u"RAW";
        // High half 0x01DAF9A6 and low half 0x64178000 join to 133693632000000000 units of 100 ns,
        // a whole number of days (154738), so the time is midnight. The round-trip test compares
        // against this decimal value.
        info.ftDriverDate = {0x64178000, 0x01DAF9A6};
        info.dwlDriverVersion = 0x07E80008001D0001ull;
        info.pszHardwareID = (LPWSTR)u"usbprint\\pos tr-a1t4c2f";
        info.pszProvider = (LPWSTR)u"QEL_LANG";
        return info;
    }

    // Asks for the size first, then fetches the list into a buffer of exactly that size. The
    // strings of the records lie in the same buffer, so the returned vector must stay alive as
    // long as any field is read. With no drivers the size is 0 and the second call still succeeds.
    std::vector<BYTE> EnumDrivers(DWORD level, DWORD* count) {
        DWORD needed = 0, returned = 0;
        // This call is expected to fail for want of room; only needed is of use, and its returned
        // count is kept away from the caller's count.
        EnumPrinterDriversW(nullptr, nullptr, level, nullptr, 0, &needed, &returned);
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(EnumPrinterDriversW(nullptr, nullptr, level, buffer.data(), needed, &needed, count));
        return buffer;
    }
};

// Building a u16string from a null pointer is undefined, so null becomes visible text and a failed
// comparison can print it. On a list of strings this yields the first entry only, as it stops at
// the first NUL.
std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : u"(null)"; }

// A null environment gives the same directory as "Windows x64" on the fixture's machine, and an
// unknown name is an error rather than a fallback to the default.
TEST_F(Drivers, DriverDirectoryOfEachEnvironment) {
    struct Case {
        LPCWSTR environment;
        const char16_t* directory;
        DWORD error;
    } cases[] = {
        {nullptr, u"C:\\Windows\\System32\\spool\\drivers\\x64", 0},
        {u"Windows x64", u"C:\\Windows\\System32\\spool\\drivers\\x64", 0},
        {u"Windows NT x86", u"C:\\Windows\\System32\\spool\\drivers\\W32X86", 0},
        {u"Windows ARM64", u"C:\\Windows\\System32\\spool\\drivers\\ARM64", 0},
        {u"Windows ARM", u"C:\\Windows\\System32\\spool\\drivers\\ARM", 0},
        {u"Windows 4.0", nullptr, ERROR_INVALID_ENVIRONMENT},
    };
    for (const auto& c : cases) {
        BYTE buffer[520];
        DWORD needed = 0;
        // A marker that no call here sets by itself: if it is still there afterwards, success left
        // the last error alone, and if it has changed, the call set the error.
        SetLastError(0xdeadbeef);
        BOOL ok = GetPrinterDriverDirectoryW(nullptr, (LPWSTR)c.environment, 1, buffer, sizeof buffer, &needed);
        if (c.directory) {
            EXPECT_TRUE(ok) << sim::Utf8(Str(c.environment));
            EXPECT_EQ(std::u16string((LPCWSTR)buffer), c.directory);
            // The size is in bytes and includes the terminator: the x64 path has 37 characters, so
            // needed is (37 + 1) * 2 = 76.
            EXPECT_EQ(needed, (std::char_traits<char16_t>::length(c.directory) + 1) * 2);
            EXPECT_EQ(GetLastError(), 0xdeadbeefu);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

// A query without a buffer fails but still reports the size. The second half passes ample room, so
// that the level is the only thing left to refuse.
TEST_F(Drivers, DriverDirectorySizeQueryAndLevel) {
    DWORD needed = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, (std::u16string(kDriverDirectory).size() + 1) * 2);

    BYTE buffer[520];
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 2, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(Drivers, DriverDirectoryFollowsTheNativeProcessor) {
    // Swaps the fixture's x64 machine for an x86 one. The null environment below must then lead to
    // W32X86 instead of x64.
    MakeMachine(PROCESSOR_ARCHITECTURE_INTEL, true);
    BYTE buffer[520];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(std::u16string((LPCWSTR)buffer), u"C:\\Windows\\System32\\spool\\drivers\\W32X86");
}

// Follows one record through registration and back. Bare file names go in and full paths in the
// version folder come out, while the null environment comes back as "Windows x64".
TEST_F(Drivers, Level8RecordRoundTrips) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);

    // Starts at 7 so that the 0 expected below can only come from the call itself.
    DWORD needed = 0, returned = 7;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 8, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(returned, 0u);
    ASSERT_GT(needed, sizeof(DRIVER_INFO_8W));

    std::vector<BYTE> buffer(needed);
    SetLastError(0xdeadbeef);
    // One UTF-16 unit too few must be refused outright instead of cutting a string short. The
    // vector really holds needed bytes, and this failed call has to report the full size again,
    // because the next call relies on it.
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 8, buffer.data(), needed - 2, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 8, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);

    const auto* got = (const DRIVER_INFO_8W*)buffer.data();
    // The subfolder matches cVersion, which is 3 in the record.
    std::u16string version = std::u16string(kDriverDirectory) + u"\\3\\";
    EXPECT_EQ(got->cVersion, 3u);
    EXPECT_EQ(Str(got->pName), u"POS TR-A1T");
    EXPECT_EQ(Str(got->pEnvironment), u"Windows x64");
    EXPECT_EQ(Str(got->pDriverPath), version + u"qelrend6.dll");
    EXPECT_EQ(Str(got->pDataFile), version + u"qelrend6.dat");
    EXPECT_EQ(Str(got->pConfigFile), version + u"qelrend6ui.dll");
    EXPECT_EQ(got->pHelpFile, nullptr);
    ASSERT_NE(got->pDependentFiles, nullptr);
    EXPECT_EQ(Str(got->pDependentFiles), version + u"qellang.dll");
    // Looks for the empty string that closes the list. The path has 51 characters, so index 51
    // holds its terminator and index 52 must be a second NUL.
    EXPECT_EQ(got->pDependentFiles[(version + u"qellang.dll").size() + 1], u'\0');
    EXPECT_EQ(Str(got->pMonitorName), u"Language Monitor");
    EXPECT_EQ(Str(got->pDefaultDataType), u"RAW");
    EXPECT_EQ(got->dwlDriverVersion, 0x07E80008001D0001ull);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    uint64_t date = (uint64_t(got->ftDriverDate.dwHighDateTime) << 32) | got->ftDriverDate.dwLowDateTime;
    EXPECT_EQ(date, 133693632000000000ull);
    EXPECT_EQ(Str(got->pszHardwareID), u"usbprint\\pos tr-a1t4c2f");
    EXPECT_EQ(Str(got->pszProvider), u"QEL_LANG");
    EXPECT_EQ(got->pszMfgName, nullptr);
    EXPECT_EQ(got->pszInfPath, nullptr);

    // Every string lies in the caller's buffer behind the fixed record.
    for (LPCWSTR s : {got->pName, got->pDriverPath, got->pDependentFiles, got->pszProvider}) {
        // The lower bound excludes the record itself, so a string that overlapped the fixed fields
        // would fail here.
        EXPECT_GE((const BYTE*)s, buffer.data() + sizeof(DRIVER_INFO_8W));
        EXPECT_LT((const BYTE*)s, buffer.data() + buffer.size());
    }
    for (const char16_t* name : {u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"})
        EXPECT_TRUE(Exists(version + name)) << sim::Utf8(name);
}

// The same driver is read at three levels. The level 3 result must be smaller than the level 8
// one, which also carries fields such as the provider and the hardware ID.
TEST_F(Drivers, LowerLevelsCarryTheirFieldsOnly) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    DWORD count = 0;
    auto level1 = EnumDrivers(1, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Str(((DRIVER_INFO_1W*)level1.data())->pName), u"POS TR-A1T");
    auto level3 = EnumDrivers(3, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Str(((DRIVER_INFO_3W*)level3.data())->pMonitorName), u"Language Monitor");
    EXPECT_LT(level3.size(), EnumDrivers(8, &count).size());

    DWORD needed = 0, returned = 0;
    SetLastError(0xdeadbeef);
    // The level is checked before the size: even with no buffer the error is about the level, not
    // about missing room.
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 7, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

// An empty list needs no bytes, so a null buffer is enough and the size query succeeds where it
// would fail with a driver present. Both outputs start at 5 to show that they are really written.
TEST_F(Drivers, NoDriversEnumerateAsAnEmptyList) {
    DWORD needed = 5, returned = 5;
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 8, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST_F(Drivers, FilesMustLieInTheDriverDirectory) {
    // The file exists here but outside the driver directory, so the second case fails because of
    // where the file lies, not because it is missing.
    PutFile(u"C:\\Users\\User\\AppData\\Local\\Temp\\qelrend6.dll");
    StageDriverFiles({u"qelrend6ui.dll", u"qelrend6.dat"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    // Without dependent files, the driver module is the one file that can be at fault in the loop
    // below.
    info.pDependentFiles = nullptr;
    struct Case {
        LPCWSTR driverPath;
    } cases[] = {{u"qelrend6.dll"}, {u"C:\\Users\\User\\AppData\\Local\\Temp\\qelrend6.dll"}};
    for (const auto& c : cases) {
        info.pDriverPath = (LPWSTR)c.driverPath;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info)) << sim::Utf8(c.driverPath);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
    // Now the driver path names a staged file and the dependent file is the missing one. The
    // qellang.dll that SetUp puts in System32 does not satisfy it.
    info.pDriverPath = (LPWSTR)u"qelrend6ui.dll";
    info.pDependentFiles = (LPWSTR)u"qellang.dll\0";
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // None of the failed attempts may leave a partial record behind.
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
}

TEST_F(Drivers, TheMonitorADriverNamesMustBeInstalled) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    // The files are all staged, so the unknown monitor is the only reason for the refusal.
    info.pMonitorName = (LPWSTR)u"QEL No Such Monitor";
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINT_MONITOR));
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());

    // No monitor, or the installed one by any letter case, will do.
    for (LPCWSTR monitor : {(LPCWSTR) nullptr, u"", u"language monitor"}) {
        info.pMonitorName = (LPWSTR)monitor;
        // Each pass adds the same model name again, which counts as a replacement and not as a
        // duplicate error.
        EXPECT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info)) << GetLastError();
    }
}

// The staged driver module is rebuilt for each case with a given machine type, and the call must
// refuse it when that type does not suit the record's environment.
TEST_F(Drivers, TheModulesMustBeBuiltForTheEnvironmentsProcessor) {
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    const struct {
        const char* name;
        LPCWSTR environment;
        WORD build;  // of qelrend6.dll; 0: a stand-in without a PE header
        DWORD error;
    } cases[] = {
        {"an x86 module for x64", nullptr, IMAGE_FILE_MACHINE_I386, 216},  // ERROR_EXE_MACHINE_TYPE_MISMATCH
        {"an ARM64 module for x64", u"Windows x64", IMAGE_FILE_MACHINE_ARM64, 216},
        {"an x64 module for x64", nullptr, IMAGE_FILE_MACHINE_AMD64, ERROR_SUCCESS},
        {"a stand-in for x64", nullptr, 0, ERROR_SUCCESS},
        {"an x86 module for x86", u"Windows NT x86", IMAGE_FILE_MACHINE_I386, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        info.pEnvironment = (LPWSTR)c.environment;
        // The null test comes first because a string cannot be built from a null environment. Null
        // therefore takes the x64 branch, in line with the machine's default.
        bool x86 = c.environment && std::u16string(c.environment) == u"Windows NT x86";
        std::u16string directory = x86 ? u"C:\\Windows\\System32\\spool\\drivers\\W32X86" : kDriverDirectory;
        // The configuration module suits the environment; the driver module is the case.
        PutFile(directory + u"\\qelrend6ui.dll",
                sim::control::ImageBytesFor(x86 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64, "ui"));
        PutFile(directory + u"\\qelrend6.dat");
        PutFile(directory + u"\\qellang.dll");
        // A build of 0 writes plain text without a PE header. There is no machine type to compare
        // in it, and the driver is accepted.
        PutFile(directory + u"\\qelrend6.dll",
                c.build ? sim::control::ImageBytesFor(c.build, "driver") : std::string("MZ stand-in"));
        SetLastError(0xdeadbeef);
        BOOL added = AddPrinterDriverW(nullptr, 8, (LPBYTE)&info);
        EXPECT_EQ(added != FALSE, c.error == ERROR_SUCCESS);
        // The last error is compared only after a failure, since a successful call leaves the
        // marker in place.
        if (!added) EXPECT_EQ(GetLastError(), c.error);
    }
}

// Names are matched without regard to case: "pos tr-a1t" meets "POS TR-A1T", so one driver remains
// and it carries the new version. The second call needs no fresh staging of the files.
TEST_F(Drivers, AddingAKnownNameReplacesTheDriver) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    info.dwlDriverVersion = 0x07E9000100010001ull;
    info.pName = (LPWSTR)u"pos tr-a1t";
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].driverVersion, 0x07E9000100010001ull);
}

// AddPrinterDriverW keeps a file of the version folder that is as new as the
// staged one, as AddPrinterDriverExW with APD_COPY_NEW_FILES does; with
// APD_COPY_ALL_FILES every staged file replaces its copy. A printer of the
// driver keeps it, by its name, through the replacement.
TEST_F(Drivers, ReplacingADriverCopiesItsFilesByTheFlags) {
    // The two paths are the source and the target of the copy: staged is what an installer writes,
    // inUse is what the spooler loads.
    const std::u16string staged = u"C:\\Windows\\System32\\spool\\drivers\\x64\\qelrend6.dll";
    const std::u16string inUse = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qelrend6.dll";
    const struct {
        const char* name;
        bool extended;
        DWORD flags;
        bool replaced;
    } cases[] = {
        {"AddPrinterDriverW", false, 0, false},
        {"APD_COPY_NEW_FILES", true, APD_COPY_NEW_FILES, false},
        {"APD_COPY_ALL_FILES", true, APD_COPY_ALL_FILES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the setup again for each case, so that a driver, printer or set-aside module from
        // the case before does not affect the counts and file checks.
        SetUp();
        StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
        DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
        sim::control::AddPrinter(qeltest::PrinterOnPort(u"POS TR-A1T", u"USB001", u"POS TR-A1T"));
        // A file staged again with the time of the one in use.
        auto times = sim::control::GetTimes(inUse);
        ASSERT_TRUE(times.has_value());
        sim::control::WriteFileBytes(staged, "a rebuilt module");
        // Set after the write, so that writing the new content cannot disturb it. With equal times
        // only the content differs, and a copy decided by time must leave the old module in place.
        sim::control::SetWriteTime(staged, times->write);
        info.dwlDriverVersion = 0x07E9000100010001ull;

        ASSERT_TRUE(c.extended ? AddPrinterDriverExW(nullptr, 8, (LPBYTE)&info, c.flags)
                               : AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));

        // The content shows whether the copy took place, as the times are equal either way.
        EXPECT_EQ(sim::control::ReadFileBytes(inUse) == "a rebuilt module", c.replaced);
        // The spooler holds the module it runs; the one replaced is kept aside.
        EXPECT_EQ(sim::control::FileExists(kDriverDirectory + std::u16string(u"\\3\\Old\\1\\qelrend6.dll")),
                  c.replaced);
        auto drivers = sim::control::PrinterDrivers();
        ASSERT_EQ(drivers.size(), 1u);
        // The record is updated in all cases, even when the older module file stays in use.
        EXPECT_EQ(drivers[0].driverVersion, 0x07E9000100010001ull);
        ASSERT_EQ(sim::control::Printers().size(), 1u);
        EXPECT_EQ(sim::control::Printers()[0].driver, u"POS TR-A1T");
    }
    // A newer staged file replaces the one in use under either flag.
    auto times = sim::control::GetTimes(inUse);
    ASSERT_TRUE(times.has_value());
    sim::control::WriteFileBytes(staged, "a newer module");
    // Moving the staged time past that of the copy is what makes APD_COPY_NEW_FILES replace it
    // this time.
    sim::control::SetWriteTime(staged, times->write + 10000000);
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    ASSERT_TRUE(AddPrinterDriverExW(nullptr, 8, (LPBYTE)&info, APD_COPY_NEW_FILES));
    EXPECT_EQ(sim::control::ReadFileBytes(inUse), "a newer module");
    SetLastError(0xdeadbeef);
    // The record and the files are the ones just accepted, so the flag alone causes the refusal.
    EXPECT_FALSE(AddPrinterDriverExW(nullptr, 8, (LPBYTE)&info, APD_STRICT_UPGRADE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Tells two refusals apart: a name that was never registered, and a registered driver that a
// printer still uses. The driver must survive both attempts.
TEST_F(Drivers, DeletionErrors) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"POS TR-A1T", u"LPT1:", u"POS TR-A1T"));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A2", DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A1T", DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
}

TEST_F(Drivers, DeletionRemovesFilesNoOtherDriverUses) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W first = InstallerRecord(u"POS TR-A1T");
    DRIVER_INFO_8W second = InstallerRecord(u"POS TR-A2");
    // The second driver shares the driver and configuration modules with the first but names
    // neither qelrend6.dat nor qellang.dll. Deleting the first may therefore remove just those
    // two.
    second.pDependentFiles = nullptr;
    second.pDataFile = (LPWSTR)u"qelrend6.dll";
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&first));
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&second));

    std::u16string version = std::u16string(kDriverDirectory) + u"\\3\\";
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A1T", DPD_DELETE_UNUSED_FILES, 0));
    // Keeping files that another driver shares is an ordinary success and sets no error.
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_FALSE(Exists(version + u"qelrend6.dat"));
    EXPECT_FALSE(Exists(version + u"qellang.dll"));
    EXPECT_TRUE(Exists(version + u"qelrend6.dll"));
    EXPECT_TRUE(Exists(version + u"qelrend6ui.dll"));

    // Without the flag only the record goes.
    EXPECT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A2", 0, 0));
    // The module stays on disk although no registered driver names it any more.
    EXPECT_TRUE(Exists(version + u"qelrend6.dll"));
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
}

// Follows the spooler's hold on the files of a driver: taken when the driver is added, dropped
// when the service stops, taken again after a restart and released when the driver is deleted.
TEST_F(Drivers, RunningSpoolerHoldsTheFilesOfItsDrivers) {
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    std::u16string loaded = std::u16string(kDriverDirectory) + u"\\3\\qelrend6.dll";
    std::u16string data = std::u16string(kDriverDirectory) + u"\\3\\qelrend6.dat";
    EXPECT_EQ(sim::control::HoldersOf(loaded), std::vector<std::string>{"spooler"});
    // The spooler maps its modules as images and opens the data file: a
    // mapped image cannot be deleted (ERROR_ACCESS_DENIED), and neither can
    // be written over (ERROR_SHARING_VIOLATION).
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(loaded.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(data.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    SetLastError(0xdeadbeef);
    // FALSE allows overwriting, so the failure comes from the hold on the target and not from the
    // target already existing.
    EXPECT_FALSE(CopyFileW(data.c_str(), loaded.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    StopSpooler();
    // Comes between the stop and the check, so that the simulated spooler has caught up with the
    // service before its holds are read.
    sim::spooler::SyncWithService();
    EXPECT_TRUE(sim::control::HoldersOf(loaded).empty());

    RestartSpooler();
    DWORD needed = 0, returned = 0;
    // The result is ignored. The call gives the restarted spooler a request to handle before its
    // holds are checked again.
    EnumPrinterDriversW(nullptr, nullptr, 8, nullptr, 0, &needed, &returned);
    EXPECT_EQ(sim::control::HoldersOf(loaded), std::vector<std::string>{"spooler"});

    // The spooler can remove the very module that DeleteFileW was refused above, because it lets
    // go of its own hold as part of the deletion.
    ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A1T", DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_TRUE(sim::control::HoldersOf(loaded).empty());
    EXPECT_FALSE(Exists(loaded));
}

TEST_F(Drivers, ChangesNeedElevation) {
    // The false makes the caller unelevated. The machine is replaced before the files are staged,
    // so that they land on the one under test.
    MakeMachine(PROCESSOR_ARCHITECTURE_AMD64, false);
    StageDriverFiles({u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat", u"qellang.dll"});
    DRIVER_INFO_8W info = InstallerRecord(u"POS TR-A1T");
    SetLastError(0xdeadbeef);
    // The same record and files succeed in the other tests, so the missing elevation is what makes
    // the difference.
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 8, (LPBYTE)&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

}  // namespace
