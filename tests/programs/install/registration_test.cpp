// The driver package upload, the Plug and Play route and the printer driver
// registered by hand, in-process; the language-monitor paths run with a
// model row that sets the flag, which the built-in table has none of.
#include <string>
#include <vector>

#include "installer/install/driver_registration.h"
#include "installer/install/printer_setup.h"
#include "install_test_fixture.h"

namespace {

using qeltest::kDriverDirectory;
using qeltest::kInstallFolder;
using qeltest::PackageFileBytes;


// The two rows differ only in bit 0x10 of the last byte (0x04 against 0x14), so when a test
// expects different results for them, that bit is the cause.
const SupportedModel kPlainModel = {u"POS", u"TR-A1T", {0x02, 0xAD, 0x04}};
const SupportedModel kMonitorModel = {u"POS", u"TR-A1T", {0x02, 0xAD, 0x14}};
const std::u16string kInf = kInstallFolder + u"\\qelpack.inf";

class Registration : public qeltest::InstallModules {
protected:
    // The base class lays out the package first, then the monitor's DLL is added, as the monitor
    // paths take it from the amd64 folder. The case without a monitor deletes this same file.
    void Furnish() override {
        InstallModules::Furnish();
        sim::control::WriteFileBytes(kInstallFolder + u"\\amd64\\qellang.dll",
                                     PackageFileBytes(u"amd64", u"qellang.dll"));
    }
    static std::optional<sim::DriverRecord> Driver(const std::u16string& name) {
        for (const auto& driver : sim::control::PrinterDrivers())
            if (driver.name == name) return driver;
        return std::nullopt;
    }
    static bool MonitorRegistered() {
        for (const auto& monitor : sim::control::PrintMonitors())
            if (monitor.name == u"Language Monitor" && monitor.dll == u"qellang.dll") return true;
        return false;
    }
};

// Two uploads of the same INF leave one package but two equal trace lines: the second line shows
// that the second upload was made and not skipped.
TEST_F(Registration, TheUploadIsAskedForEveryTimeAndTraced) {
    EXPECT_EQ(DoUploadDriverPackage(kInf.c_str()), S_OK);
    EXPECT_EQ(DoUploadDriverPackage(kInf.c_str()), S_OK);

    auto packages = sim::control::DriverPackages();
    ASSERT_EQ(packages.size(), 1u);
    std::u16string line = u"DoUploadDriverPackage, " + packages[0].infPath + u", code:0.";
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{line, line}));

    std::u16string missing = kInstallFolder + u"\\missing.inf";
    EXPECT_EQ(DoUploadDriverPackage(missing.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A failed upload has no package path, so the place between the commas stays empty. The code
    // is the HRESULT printed as a signed number: ERROR_FILE_NOT_FOUND is 2, which becomes
    // 0x80070002, or -2147024894.
    EXPECT_EQ(sim::Utf8(Traces().back()), "DoUploadDriverPackage, , code:-2147024894.");
}

TEST_F(Registration, ThePlugAndPlayWaitLastsTenSecondsForAModelWithoutTheMonitor) {
    // The wait ends early only when the model needs the monitor and the printer appears, since its
    // DLL is then staged: the printer is there at 3000 ms, staging with the spooler's restart
    // takes 1000 ms more, 4000 in all. In the other rows the wait runs its full 10000 ms, printer
    // or not.
    const struct {
        const char* name;
        int64_t printerDelayMs;
        const SupportedModel* model;
        uint64_t waitMs;
        bool monitorStaged;
    } cases[] = {
        {"the printer appears", 3000, &kPlainModel, 10000, false},
        {"the printer never appears", sim::control::kNeverDelay, &kPlainModel, 10000, false},
        {"the printer appears, its model needs the monitor", 3000, &kMonitorModel, 3000 + 1000, true},
        {"the printer never appears, its model needs the monitor", sim::control::kNeverDelay, &kMonitorModel, 10000,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::UsbPrinterRecord record;
        record.portDescription = u"POS TR-A1T";
        record.printerDelayMs = c.printerDelayMs;
        int id = PlugPrinter(record);
        // The INF has to list the plugged device's own hardware ID before the upload, and the
        // install call below is given the same lowercase ID.
        std::u16string hardwareId = sim::Lower(Device(id).record.hardwareId);
        WriteInfFor({hardwareId});
        ASSERT_EQ(DoUploadDriverPackage(kInf.c_str()), S_OK);
        // Read after the upload, so that the upload is not measured. The single re-enumeration is
        // expected at this same time, so it has to come before the wait.
        uint64_t start = sim::NowMs();

        InstallForHardwareId(hardwareId.c_str(), kInf.c_str());
        BOOL delayed = FALSE;
        WaitForPlugAndPlayPrinter(u"POS TR-A1T", c.model, delayed);
        EXPECT_FALSE(delayed);

        EXPECT_EQ(sim::control::Reenumerations(), (std::vector<uint64_t>{start}));
        EXPECT_EQ(sim::NowMs() - start, c.waitMs);
        EXPECT_EQ(PrinterExists(u"POS TR-A1T"), c.printerDelayMs >= 0);
        EXPECT_EQ(sim::control::FileExists(u"C:\\Windows\\System32\\qellang.dll"), c.monitorStaged);
        EXPECT_EQ(SpoolerRequests().size(), c.monitorStaged ? 2u : 0u);
    }
}

TEST_F(Registration, PrepareDriverRegistersTheDriverWithTheLanguageMonitor) {
    PreparedDriver prepared = PrepareDriver(u"POS TR-A1T", u"usbprint\\pos tr-a1t1b2c", &kMonitorModel);

    EXPECT_TRUE(prepared.FilesInPlace);
    EXPECT_FALSE(prepared.RegistrationFailed);
    EXPECT_TRUE(MonitorRegistered());
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Windows\\System32\\qellang.dll"),
              PackageFileBytes(u"amd64", u"qellang.dll"));
    EXPECT_TRUE(sim::control::FileExists(kDriverDirectory + u"\\qellang.dll"));
    EXPECT_EQ(SpoolerRequests(), (std::vector<std::string>{"stop", "start"}));
    auto driver = Driver(u"POS TR-A1T");
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->monitorName, std::optional<std::u16string>(u"Language Monitor"));
    ASSERT_TRUE(driver->dependentFiles.has_value());
    ASSERT_EQ(driver->dependentFiles->size(), 1u);
    // The record names the DLL in subfolder 3, the driver version checked below, although the
    // staged file lies one level up in the driver directory itself.
    EXPECT_EQ(sim::Utf8(driver->dependentFiles->front()), sim::Utf8(kDriverDirectory + u"\\3\\qellang.dll"));
    EXPECT_EQ(driver->hardwareId, std::optional<std::u16string>(u"usbprint\\pos tr-a1t1b2c"));
    EXPECT_EQ(driver->provider, std::optional<std::u16string>(u"QEL_LANG"));
    EXPECT_EQ(driver->driverVersion, 0x07E80008001D0001ull);
    EXPECT_EQ(driver->driverDate, 133693632000000000ull);
    EXPECT_EQ(driver->version, 3u);
}

// Finding the monitor registered must not be taken for a failure, or repeating the installation on
// the same machine would stop before the driver is registered.
TEST_F(Registration, AMonitorThatIsRegisteredAlreadyCountsAsInPlace) {
    sim::control::WriteFileBytes(u"C:\\Windows\\System32\\qellang.dll", "a monitor");
    sim::control::AddPrintMonitor({u"Language Monitor", u"Windows x64", u"qellang.dll"});

    PreparedDriver prepared = PrepareDriver(u"POS TR-A1T", u"usbprint\\pos tr-a1t1b2c", &kMonitorModel);

    EXPECT_TRUE(prepared.FilesInPlace);
    EXPECT_FALSE(prepared.RegistrationFailed);
    EXPECT_TRUE(Driver(u"POS TR-A1T").has_value());
}

// Registration comes last, so a missing file or monitor ends the work before it: FilesInPlace is
// false, and RegistrationFailed stays false because no registration was tried. Error holds the
// code of the step that failed.
TEST_F(Registration, WithoutItsFilesOrItsMonitorTheDriverIsNotRegistered) {
    const struct {
        const char* name;
        const char16_t* missing;
        const SupportedModel* model;
        std::string lastTrace;
        DWORD error;
    } cases[] = {
        {"no model data file", u"\\dat\\qelrend6.dat", &kPlainModel,
         "CopyFile file:" + sim::Utf8(kInstallFolder) + "\\dat\\qelrend6.dat to " + sim::Utf8(kDriverDirectory) +
             "\\qelrend6.dat, 0, errcode:2.",
         ERROR_FILE_NOT_FOUND},
        {"no language monitor", u"\\amd64\\qellang.dll", &kMonitorModel,
         "InstallPrinterLanguageMonitor failed, errcode:126.", ERROR_MOD_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        ASSERT_TRUE(DeleteFileW((kInstallFolder + c.missing).c_str()));

        PreparedDriver prepared = PrepareDriver(u"POS TR-A1T", u"usbprint\\pos tr-a1t1b2c", c.model);

        EXPECT_FALSE(prepared.FilesInPlace);
        EXPECT_FALSE(prepared.RegistrationFailed);
        EXPECT_FALSE(Driver(u"POS TR-A1T").has_value());
        // The failure's own line has to be the last one. In the monitor row the code is 126 from
        // the monitor's registration, not the 2 of a missing file.
        EXPECT_EQ(sim::Utf8(Traces().back()), c.lastTrace);
        EXPECT_EQ(prepared.Error, c.error);
    }
}

// Without the driver directory no path is formed: nothing is deleted from or
// written to the root of the drive, where an empty folder would point.
TEST_F(Registration, WithoutTheDriverDirectoryNoFileIsTouched) {
    sim::control::WriteFileBytes(u"C:\\qelrend6.dat", "the user's file");
    sim::control::InjectFault("GetPrinterDriverDirectoryW", RPC_S_SERVER_UNAVAILABLE);

    PreparedDriver prepared = PrepareDriver(u"POS TR-A1T", u"usbprint\\pos tr-a1t1b2c", &kPlainModel);

    EXPECT_FALSE(prepared.FilesInPlace);
    EXPECT_FALSE(prepared.RegistrationFailed);
    EXPECT_EQ(prepared.Error, DWORD(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\qelrend6.dat"), "the user's file");
    // A delete or copy leaves a line even when it fails, so an empty trace shows that none was
    // tried.
    EXPECT_TRUE(Traces().empty());
    EXPECT_FALSE(Driver(u"POS TR-A1T").has_value());
}

TEST_F(Registration, ADriverOfTheNameIsNotRegisteredAgain) {
    sim::DriverRecord older;
    older.name = u"POS TR-A1T";
    older.environment = u"Windows x64";
    older.driverPath = kDriverDirectory + u"\\3\\qelrend6.dll";
    older.driverVersion = 0x0001000000000000ull;
    sim::control::AddPrinterDriver(older);
    // The fault makes an unwanted registration visible: if AddPrinterDriverW were called although
    // the name is taken, RegistrationFailed would be set.
    sim::control::InjectFault("AddPrinterDriverW", ERROR_ACCESS_DENIED);

    PreparedDriver prepared = PrepareDriver(u"POS TR-A1T", u"usbprint\\pos tr-a1t1b2c", &kPlainModel);

    EXPECT_TRUE(prepared.FilesInPlace);
    EXPECT_FALSE(prepared.RegistrationFailed);
    EXPECT_EQ(Driver(u"POS TR-A1T")->driverVersion, 0x0001000000000000ull);
}

// Whether the spooler's list, read without a failure, holds the name.
bool FindPrinterDriverNamed(const char16_t* name) {
    // The 2 is neither TRUE nor FALSE, so a call that leaves the variable alone cannot pass for a
    // hit.
    BOOL found = 2;
    EXPECT_TRUE(FindPrinterDriver(name, found));
    return found == TRUE;
}

// One driver is registered, then looked up by its name, by the name in lower case and by the name
// without its final T; only the first may match.
TEST_F(Registration, DriverNamesAreComparedExactly) {
    ASSERT_FALSE(PrepareDriver(u"POS TR-A1T", u"usbprint\\x", &kPlainModel).RegistrationFailed);
    EXPECT_TRUE(FindPrinterDriverNamed(u"POS TR-A1T"));
    EXPECT_FALSE(FindPrinterDriverNamed(u"pos tr-a1t"));
    EXPECT_FALSE(FindPrinterDriverNamed(u"POS TR-A1"));
}

// A driver list that cannot be read is no list without the driver: nothing
// is registered over a driver that may be there, and the error is the
// list's, whichever of its two calls failed.
TEST_F(Registration, ADriverListThatCannotBeReadFailsTheRegistration) {
    // The list is read in two calls, one for the size and one for the entries. The skip value is
    // the number of calls let through before the fault: 0 hits the size question, 1 the fetch.
    const struct {
        const char* name;
        int skip;
    } cases[] = {{"the size question fails", 0}, {"the fetch fails", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        // A driver of another printer, so that the list is fetched in a
        // second call.
        sim::DriverRecord other;
        other.name = u"Generic / Text Only";
        other.environment = u"Windows x64";
        other.driverPath = kDriverDirectory + u"\\3\\unidrv.dll";
        sim::control::AddPrinterDriver(other);
        sim::control::InjectFault("EnumPrinterDriversW", RPC_S_SERVER_UNAVAILABLE, 1, "", c.skip);
        SetLastError(0xdeadbeef);

        PreparedDriver prepared = PrepareDriver(u"POS TR-A1T", u"usbprint\\pos tr-a1t1b2c", &kPlainModel);

        // The files are staged before the list is read, so they are in place although the
        // registration failed.
        EXPECT_TRUE(prepared.FilesInPlace);
        EXPECT_TRUE(prepared.RegistrationFailed);
        EXPECT_EQ(prepared.Error, DWORD(RPC_S_SERVER_UNAVAILABLE));
        EXPECT_FALSE(Driver(u"POS TR-A1T").has_value());
        // The fault was good for one call, so the list can be read again. It lacks this driver:
        // the call succeeds and found goes from 2 to FALSE.
        BOOL found = 2;
        EXPECT_TRUE(FindPrinterDriver(u"POS TR-A1T", found));
        EXPECT_EQ(found, FALSE);
    }
    // Asked directly, an unreadable list makes the call itself return FALSE. Since found is FALSE
    // too, a caller has to check the return value before it takes the driver for absent.
    MakeMachine(sim::control::DefaultSettings());
    sim::control::InjectFault("EnumPrinterDriversW", RPC_S_SERVER_UNAVAILABLE);
    BOOL found = 2;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FindPrinterDriver(u"POS TR-A1T", found));
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(found, FALSE);
}

}  // namespace
