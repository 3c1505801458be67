#include "tests/support/spooler_machine.h"

namespace {

const char16_t kHardwareId[] = u"USBPRINT\\PrinterPOS8060EB";

class PlugAndPlay : public SpoolerMachine {
protected:
    void SetUp() override {
        SpoolerMachine::SetUp();
        UnpackDriverPackage();
    }

    static int PlugProductPrinter(std::optional<int64_t> delay = std::nullopt) {
        sim::UsbPrinterRecord record;
        record.hardwareId = kHardwareId;
        record.portNumber = 1;
        record.printerDelayMs = delay;
        return sim::control::PlugUsbPrinter(record);
    }

    static BOOL Update(LPCWSTR hardwareId, LPCWSTR inf = kPackageInf, BOOL* reboot = nullptr) {
        return UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId, inf, INSTALLFLAG_FORCE, reboot);
    }

    static bool PrinterOpens(LPCWSTR name) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        if (!OpenPrinterW((LPWSTR)name, &printer, &defaults)) return false;
        ClosePrinter(printer);
        return true;
    }
};

TEST_F(PlugAndPlay, InstallsTheDriverAndCreatesThePrinterAfterTheDelay) {
    sim::control::SetPlugAndPlayPrinterDelay(4000);
    PlugProductPrinter();
    BOOL reboot = TRUE;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(Update(u"usbprint\\printerpos8060eb", kPackageInf, &reboot));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_FALSE(reboot);

    auto packages = sim::control::DriverPackages();
    ASSERT_EQ(packages.size(), 1u);
    auto drivers = sim::control::PrinterDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    const auto& driver = drivers[0];
    std::u16string version = std::u16string(kDriverDirectory) + u"\\3\\";
    EXPECT_EQ(driver.name, u"POS TR-A1T");
    EXPECT_EQ(driver.environment, u"Windows x64");
    EXPECT_EQ(driver.driverPath, version + u"qelrend6.dll");
    EXPECT_EQ(driver.configFile, version + u"qelrend6ui.dll");
    EXPECT_EQ(driver.dataFile, version + u"qelrend6.dat");
    EXPECT_FALSE(driver.dependentFiles);
    EXPECT_EQ(driver.driverVersion, 0x07E80008001D0001ull);
    EXPECT_EQ(driver.driverDate, 133693632000000000ull);
    EXPECT_EQ(driver.mfgName, std::u16string(u"POS"));
    EXPECT_EQ(driver.provider, std::u16string(u"POS"));
    EXPECT_EQ(driver.hardwareId, std::u16string(kHardwareId));
    EXPECT_EQ(driver.infPath, packages[0].infPath);
    EXPECT_EQ(sim::control::ReadFileBytes(version + u"qelrend6.dll"), std::string("render amd64"));
    EXPECT_EQ(sim::control::UsbDevices()[0].driverInfPath, packages[0].infPath);

    sim::AdvanceMs(3999);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PrinterOpens(u"POS TR-A1T"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
    sim::AdvanceMs(1);
    EXPECT_TRUE(PrinterOpens(u"POS TR-A1T"));
    auto printers = sim::control::Printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].port, u"USB001");
    EXPECT_EQ(printers[0].driver, u"POS TR-A1T");
    bool portKnown = false;
    for (const auto& port : sim::control::Ports()) portKnown = portKnown || port.name == u"USB001";
    EXPECT_TRUE(portKnown);
}

TEST_F(PlugAndPlay, DeviceDelayOverridesTheMachineAndNeverMeansNoPrinter) {
    PlugProductPrinter(sim::control::kNeverDelay);
    ASSERT_TRUE(Update(kHardwareId));
    sim::AdvanceMs(60000);
    EXPECT_FALSE(PrinterOpens(u"POS TR-A1T"));
    EXPECT_EQ(sim::control::PrinterDrivers().size(), 1u);
}

TEST_F(PlugAndPlay, PrinterWaitsForARunningSpooler) {
    PlugProductPrinter(1000);
    ASSERT_TRUE(Update(kHardwareId));
    StopSpooler();
    sim::AdvanceMs(2000);
    EXPECT_TRUE(sim::control::Printers().empty());
    RestartSpooler();
    EXPECT_TRUE(PrinterOpens(u"POS TR-A1T"));
}

TEST_F(PlugAndPlay, Failures) {
    PlugProductPrinter();
    sim::UsbPrinterRecord other;
    other.portNumber = 2;
    other.hardwareId = u"USBPRINT\\OtherMaker1234";
    sim::control::PlugUsbPrinter(other);
    struct Case {
        const char* what;
        LPCWSTR hardwareId;
        LPCWSTR inf;
        DWORD error;
    } cases[] = {
        {"no such device", u"USBPRINT\\PrinterPOS80FFFF", kPackageInf, DWORD(ERROR_NO_SUCH_DEVINST)},
        {"no model for the device", u"usbprint\\othermaker1234", kPackageInf, ERROR_NO_MORE_ITEMS},
        {"missing INF", kHardwareId, u"C:\\nowhere\\qelpack.inf", ERROR_FILE_NOT_FOUND},
        {"no hardware ID", u"", kPackageInf, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(Update(c.hardwareId, c.inf)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_TRUE(sim::control::PrinterDrivers().empty());
    EXPECT_TRUE(sim::control::DriverPackages().empty());
}

TEST_F(PlugAndPlay, UnpluggedDeviceIsNoLongerThere) {
    int id = PlugProductPrinter();
    sim::control::UnplugUsbPrinter(id);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Update(kHardwareId));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_DEVINST));
}

TEST_F(PlugAndPlay, ArmHasNoModelsSectionInTheProductInf) {
    MakeMachine(PROCESSOR_ARCHITECTURE_ARM, true);
    UnpackDriverPackage();
    PlugProductPrinter();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Update(kHardwareId));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
}

TEST_F(PlugAndPlay, SameDriverAgainNeedsForce) {
    PlugProductPrinter();
    ASSERT_TRUE(Update(kHardwareId));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, kHardwareId, kPackageInf, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(Update(kHardwareId));
    sim::AdvanceMs(sim::control::kDefaultPrinterDelayMs);
    EXPECT_EQ(sim::control::Printers().size(), 1u);
}

}  // namespace
