// The printer of a device and the spooler's knowledge of its port, in-process.
#include <string>
#include <vector>

#include "installer/install/printer_setup.h"
#include "install_test_fixture.h"

namespace {


class PrinterSetup : public qeltest::InstallModules {
protected:
    static void AddDriver(const std::u16string& name) {
        sim::DriverRecord driver;
        driver.name = name;
        driver.environment = u"Windows x64";
        driver.driverPath = qeltest::kDriverDirectory + u"\\3\\qelrend6.dll";
        sim::control::AddPrinterDriver(driver);
    }
    static std::vector<sim::PrinterRecord> Printers() { return sim::control::Printers(); }
};

TEST_F(PrinterSetup, AnExistingPrinterIsLeftAsItIs) {
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"POS TR-A1T", u"LPT1:"));
    EXPECT_TRUE(PrinterExists(u"POS TR-A1T"));

    EXPECT_TRUE(CreatePrinter(u"POS TR-A1T", u"POS TR-A1T", u"USB001"));

    ASSERT_EQ(Printers().size(), 1u);
    EXPECT_EQ(Printers()[0].port, u"LPT1:");
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"The printer POS TR-A1T is already added."}));
    EXPECT_EQ(sim::NowMs(), 0u);
}

TEST_F(PrinterSetup, APrinterIsAddedOnThePortWithWinPrintAndRaw) {
    AddDriver(u"POS TR-A1T");
    EXPECT_FALSE(PrinterExists(u"POS TR-A1T"));

    EXPECT_TRUE(CreatePrinter(u"POS TR-A1T", u"POS TR-A1T", u"LPT1:"));

    auto printers = Printers();
    ASSERT_EQ(printers.size(), 1u);
    const sim::PrinterRecord& printer = printers[0];
    EXPECT_EQ(printer.name, u"POS TR-A1T");
    EXPECT_EQ(printer.port, u"LPT1:");
    EXPECT_EQ(printer.driver, u"POS TR-A1T");
    EXPECT_EQ(printer.printProcessor, u"WinPrint");
    EXPECT_EQ(printer.datatype, u"RAW");
    EXPECT_EQ(printer.attributes, DWORD(PRINTER_ATTRIBUTE_LOCAL));
    EXPECT_FALSE(printer.comment.has_value());
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(sim::NowMs(), 0u);
}

TEST_F(PrinterSetup, WithoutItsDriverThePrinterIsLookedForFiveTimesInVain) {
    EXPECT_FALSE(CreatePrinter(u"POS TR-A1T", u"POS TR-A1T", u"LPT1:"));
    // The error is that of the refused printer, not of the checks after it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"AddPrinter failed, errcode:1797."}));
    EXPECT_EQ(sim::NowMs(), 5000u);
    EXPECT_TRUE(Printers().empty());
}

// A printer of the model's name, or of a copy's name, on the device's port
// is the device's own; otherwise the first free name is chosen as Windows
// names a further printer of one driver.
TEST_F(PrinterSetup, EachDeviceGetsANameOfItsOwn) {
    struct Existing {
        const char16_t* name;
        const char16_t* port;
    };
    const struct {
        const char* name;
        std::vector<Existing> printers;
        std::u16string chosen;
        BOOL present;
    } cases[] = {
        {"no printer", {}, u"POS TR-A1T", FALSE},
        {"the printer on the port", {{u"POS TR-A1T", u"USB001"}}, u"POS TR-A1T", TRUE},
        {"the name taken on another port", {{u"POS TR-A1T", u"USB002"}}, u"POS TR-A1T (Copy 1)", FALSE},
        {"two names taken",
         {{u"POS TR-A1T", u"USB002"}, {u"POS TR-A1T (Copy 1)", u"LPT1:"}},
         u"POS TR-A1T (Copy 2)",
         FALSE},
        {"a later copy on the port",
         {{u"POS TR-A1T", u"USB002"}, {u"POS TR-A1T (Copy 2)", u"USB001"}},
         u"POS TR-A1T (Copy 2)",
         TRUE},
        {"a name that differs in letter case", {{u"pos tr-a1t", u"USB001"}}, u"pos tr-a1t", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        for (const auto& existing : c.printers)
            sim::control::AddPrinter(qeltest::PrinterOnPort(existing.name, existing.port));
        WCHAR name[260] = {};
        BOOL present = 2;
        EXPECT_TRUE(ChoosePrinterName(u"POS TR-A1T", u"USB001", name, 260, present));
        EXPECT_EQ(sim::Utf8(name), sim::Utf8(c.chosen));
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(Printers().size(), c.printers.size());
    }

    MakeMachine(sim::control::DefaultSettings());
    sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
    WCHAR name[260] = {};
    BOOL present = FALSE;
    EXPECT_FALSE(ChoosePrinterName(u"POS TR-A1T", u"USB001", name, 260, present));
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(PrinterSetup, TheSpoolerIsRestartedOnceWhenItsPortListLacksThePort) {
    sim::control::AddPort({u"usb002", u"USB Monitor", u"Virtual printer port for USB"});
    const struct {
        const char16_t* port;
        size_t requests;
    } cases[] = {{u"LPT1:", 0}, {u"USB001", 2}, {u"USB002", 2}};
    // A printer plugged in while the spooler runs: its port is not listed yet.
    PlugPrinter(u"POS TR-A1T", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.port));
        size_t before = SpoolerRequests().size();
        EnsurePortKnown(c.port);
        EXPECT_EQ(SpoolerRequests().size() - before, c.requests);
    }
    // The restart made the spooler list the printer's port.
    size_t before = SpoolerRequests().size();
    EnsurePortKnown(u"USB001");
    EXPECT_EQ(SpoolerRequests().size(), before);
}

// A port list that cannot be read is no list without the port: the spooler
// is not restarted on a guess, and the caller learns why.
TEST_F(PrinterSetup, APortListThatCannotBeReadIsAFailureWithoutARestart) {
    PlugPrinter(u"POS TR-A1T", 1);
    const struct {
        const char* name;
        int skip;
    } cases[] = {{"the size question fails", 0}, {"the fetch fails", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::control::InjectFault("EnumPortsW", ERROR_ACCESS_DENIED, 1, "", c.skip);
        size_t before = SpoolerRequests().size();
        SetLastError(0xdeadbeef);

        EXPECT_FALSE(EnsurePortKnown(u"USB001"));

        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_EQ(SpoolerRequests().size(), before);
        sim::control::ClearFaults();
    }
}

}  // namespace
