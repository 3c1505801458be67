/*
 * Exercises the port and print monitor calls of the spooler against a simulated machine. Lists are
 * read in two steps, a size query and then a call with a buffer of exactly that size, and the
 * records in the buffer point at strings in the same buffer. USB ports come into the list only
 * when the spooler starts, so those tests plug printers in and then restart or start the service.
 * Monitors are followed from installing their DLL to deletion, which is refused while a driver
 * names them.
 */
#include "tests/support/spooler_machine.h"

namespace {

class Ports : public SpoolerMachine {
protected:
    // The first call is expected to fail and only supplies the size, so its result is ignored. The
    // names are copied into strings because the records point into a buffer that dies on return.
    // The level must stay 2 in both calls to match the cast.
    static std::vector<std::u16string> PortNames() {
        DWORD needed = 0, returned = 0;
        EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &returned));
        std::vector<std::u16string> names;
        for (DWORD i = 0; i < returned; ++i) names.push_back(((PORT_INFO_2W*)buffer.data())[i].pPortName);
        return names;
    }
    // Lists the ports afresh on each call, so it shows changes made since the last one.
    static bool Known(const std::u16string& port) {
        auto names = PortNames();
        return std::find(names.begin(), names.end(), port) != names.end();
    }

    // The record only borrows the two pointers, so the strings must outlive it; the callers pass
    // literals. The casts drop const because the Windows structure has no const fields.
    static MONITOR_INFO_2W Monitor(LPCWSTR name, LPCWSTR dll) {
        return MONITOR_INFO_2W{(LPWSTR)name, nullptr, (LPWSTR)dll};
    }
};

TEST_F(Ports, DefaultPortsAtBothLevels) {
    const std::vector<std::u16string> expected = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:",      u"COM2:",
                                                  u"COM3:", u"COM4:", u"FILE:", u"PORTPROMPT:"};
    for (DWORD level : {1u, 2u}) {
        // returned starts at 3 so that the check for 0 proves that the failing call wrote it.
        DWORD needed = 0, returned = 3;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(EnumPortsW(nullptr, level, nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(returned, 0u);
        // Each string counts its terminator. The nine names take 7 * 6 + 6 + 12 = 60 characters,
        // so 120 bytes at level 1. Level 2 adds two strings of "Local Port" per port, 9 * 2 * 11 =
        // 198, which makes 258 characters or 516 bytes. The fixed records come on top.
        size_t strings = 0;
        for (const auto& name : expected) strings += name.size() + 1;
        if (level == 2) strings += expected.size() * 2 * (std::u16string(u"Local Port").size() + 1);
        size_t record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
        EXPECT_EQ(needed, expected.size() * record + strings * sizeof(WCHAR)) << level;

        // The buffer has exactly the computed size, so the call must succeed without any slack.
        std::vector<BYTE> buffer(needed);
        ASSERT_TRUE(EnumPortsW(nullptr, level, buffer.data(), needed, &needed, &returned));
        ASSERT_EQ(returned, expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            LPCWSTR name =
                level == 1 ? ((PORT_INFO_1W*)buffer.data())[i].pName : ((PORT_INFO_2W*)buffer.data())[i].pPortName;
            EXPECT_EQ(std::u16string(name), expected[i]);
        }
        if (level == 2) {
            EXPECT_EQ(std::u16string(((PORT_INFO_2W*)buffer.data())[0].pMonitorName), u"Local Port");
        }
    }
    // A bad level is reported as such even in a size query, ahead of the complaint about the
    // missing buffer.
    DWORD needed = 0, returned = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EnumPortsW(nullptr, 3, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(Ports, UsbPortIsListedOnlyAfterASpoolerStart) {
    sim::UsbPrinterRecord record;
    record.portNumber = 3;
    // The number returned by the plug call is kept so that this printer can be unplugged later.
    // The one on port 5 is pulled out at once, yet its port is still expected after the restart.
    int present = sim::control::PlugUsbPrinter(record);
    record.portNumber = 5;
    sim::control::UnplugUsbPrinter(sim::control::PlugUsbPrinter(record));
    EXPECT_FALSE(Known(u"USB003"));

    // A printer goes only on a port the spooler lists: not yet on the port
    // of a printer plugged in since the spooler started.
    sim::DriverRecord driver;
    driver.name = u"POS TR-A1T";
    sim::control::AddPrinterDriver(driver);
    PRINTER_INFO_2W info = {};
    info.pDriverName = (LPWSTR)u"POS TR-A1T";
    info.pPrintProcessor = (LPWSTR)u"WinPrint";
    info.pDatatype = (LPWSTR)u"RAW";
    // The three ports stand for a printer that is plugged in, one that was unplugged again and one
    // that never existed. Before a restart the spooler treats them alike.
    struct Case {
        LPCWSTR port;
        DWORD error;
    } cases[] = {{u"USB003", ERROR_UNKNOWN_PORT}, {u"USB005", ERROR_UNKNOWN_PORT}, {u"USB004", ERROR_UNKNOWN_PORT}};
    for (const auto& c : cases) {
        // The printer takes the name of its port, so one string serves both fields.
        info.pPrinterName = info.pPortName = (LPWSTR)c.port;
        SetLastError(0xdeadbeef);
        HANDLE printer = AddPrinterW(nullptr, 2, (LPBYTE)&info);
        EXPECT_EQ(printer != nullptr, c.error == ERROR_SUCCESS) << sim::Utf8(c.port);
        // A successful call must leave the last error as it was, hence the marker value set before
        // it.
        EXPECT_EQ(GetLastError(), c.error == ERROR_SUCCESS ? 0xdeadbeefu : c.error) << sim::Utf8(c.port);
        if (printer) ClosePrinter(printer);
    }
    // The refused attempts must not have made the port known either.
    EXPECT_FALSE(Known(u"USB003"));

    RestartSpooler();
    EXPECT_TRUE(Known(u"USB003"));
    EXPECT_TRUE(Known(u"USB005"));
    // The USB ports are added behind the default ones, so the last entry belongs to the USB
    // monitor.
    EXPECT_EQ(sim::control::Ports().back().monitor, u"USB Monitor");
    info.pPrinterName = info.pPortName = (LPWSTR)u"USB003";
    HANDLE printer = AddPrinterW(nullptr, 2, (LPBYTE)&info);
    EXPECT_NE(printer, nullptr) << GetLastError();
    if (printer) ClosePrinter(printer);

    // The port stays after the printer is unplugged.
    sim::control::UnplugUsbPrinter(present);
    RestartSpooler();
    EXPECT_TRUE(Known(u"USB003"));
}

TEST_F(Ports, PrinterPluggedWhileTheSpoolerIsStoppedIsKnownAtItsStart) {
    StopSpooler();
    sim::control::PlugUsbPrinter(sim::UsbPrinterRecord());
    // The start is played by hand: the service is set to pending and the simulated clock is moved
    // on by the start latency, after which the spooler must answer. A default record is expected
    // on USB001.
    sim::control::SetServiceState(u"Spooler", SERVICE_START_PENDING);
    sim::AdvanceMs(sim::control::kDefaultStartLatencyMs);
    EXPECT_TRUE(Known(u"USB001"));
}

TEST_F(Ports, MonitorsNeedTheirDllAndUniqueNames) {
    MONITOR_INFO_2W monitor = Monitor(u"Language Monitor", u"qellang.dll");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AddMonitorW(nullptr, 2, (LPBYTE)&monitor));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

    // The same request as above now succeeds, which shows that the missing DLL was the only
    // obstacle.
    PutFile(u"C:\\Windows\\System32\\qellang.dll");
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(AddMonitorW(nullptr, 2, (LPBYTE)&monitor));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    // An installed monitor keeps its DLL loaded in the spooler; deleting the monitor below
    // releases the file.
    EXPECT_EQ(sim::control::HoldersOf(u"C:\\Windows\\System32\\qellang.dll"), std::vector<std::string>{"spooler"});
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AddMonitorW(nullptr, 2, (LPBYTE)&monitor));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    SetLastError(0xdeadbeef);
    // The monitor is already installed at this point, so getting the level error shows that the
    // level is checked before the name.
    EXPECT_FALSE(AddMonitorW(nullptr, 1, (LPBYTE)&monitor));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));

    SetLastError(0xdeadbeef);
    EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, (LPWSTR)u"Language Monitor"));
    EXPECT_TRUE(sim::control::HoldersOf(u"C:\\Windows\\System32\\qellang.dll").empty());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, (LPWSTR)u"Language Monitor"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINT_MONITOR));
}

TEST_F(Ports, MonitorThatADriverOfAnyEnvironmentNamesIsInUse) {
    PutFile(u"C:\\Windows\\System32\\qellang.dll");
    MONITOR_INFO_2W monitor = Monitor(u"Language Monitor", u"qellang.dll");
    ASSERT_TRUE(AddMonitorW(nullptr, 2, (LPBYTE)&monitor));
    // The driver names the monitor in lower case and belongs to the x86 environment, so the
    // refusal below shows that neither letter case nor environment matters.
    sim::control::AddPrinterDriver(qeltest::KitchenPrinterDriver(u"language monitor"));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, (LPWSTR)u"Language Monitor"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_IN_USE));

    // The environment has to be given, because null would mean that of the local machine and miss
    // this driver. Once it is gone nothing holds the monitor.
    ASSERT_TRUE(DeletePrinterDriverExW(nullptr, (LPWSTR)u"Windows NT x86", (LPWSTR)u"Kitchen Printer", 0, 0));
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, (LPWSTR)u"Language Monitor"));
}

TEST_F(Ports, DefaultMonitorsAreThere) {
    std::vector<std::u16string> names;
    for (const auto& monitor : sim::control::PrintMonitors()) names.push_back(monitor.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Local Port", u"Standard TCP/IP Port", u"USB Monitor"}));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, (LPWSTR)u"Local Port"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_IN_USE));
}

// Listed as Windows lists them: the size asked first, then every monitor
// with the environment it serves and its DLL.
TEST_F(Ports, MonitorsAreListedWithTheirEnvironmentAndDll) {
    // The added monitor comes after the three default ones, which gives the count of 4 and the
    // index 3 below.
    sim::control::AddPrintMonitor({u"Kitchen Monitor", u"Windows NT x86", u"kitchen.dll"});
    DWORD needed = 0, returned = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EnumMonitorsW(nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumMonitorsW(nullptr, 2, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 4u);
    auto* monitors = reinterpret_cast<MONITOR_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(monitors[0].pName), u"Local Port");
    EXPECT_EQ(std::u16string(monitors[0].pEnvironment), u"Windows x64");
    EXPECT_EQ(std::u16string(monitors[3].pName), u"Kitchen Monitor");
    EXPECT_EQ(std::u16string(monitors[3].pEnvironment), u"Windows NT x86");
    EXPECT_EQ(std::u16string(monitors[3].pDLLName), u"kitchen.dll");

    // The buffer sized for level 2 is reused: a level 1 record holds only the name, so it needs
    // less room. The call overwrites needed with the smaller size.
    ASSERT_TRUE(EnumMonitorsW(nullptr, 1, buffer.data(), needed, &needed, &returned));
    EXPECT_EQ(std::u16string(reinterpret_cast<MONITOR_INFO_1W*>(buffer.data())[3].pName), u"Kitchen Monitor");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EnumMonitorsW(nullptr, 3, buffer.data(), needed, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

}  // namespace
