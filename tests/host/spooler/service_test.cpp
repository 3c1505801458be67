/*
 * Checks how the spooler calls fail when the service is stopped or a fault is injected. BoolCalls
 * supplies a table of named calls that the tests run one after another, each with a fresh marker
 * in the last error. The package calls are tested beside the table because they return their error
 * as an HRESULT. Handles opened before a stop get a test of their own.
 */
#include <functional>

#include "tests/support/spooler_machine.h"

namespace {

using Spooler = SpoolerMachine;

// The name labels failures and also picks out the call that an injected fault is meant for.
struct Call {
    const char* name;
    std::function<bool()> call;  // true when the call reported failure
};

// The lambdas capture nothing and use static storage, so they stay valid after this function
// returns. The price is that they share one buffer and its counters, and each call may overwrite
// what the last one left there.
std::vector<Call> BoolCalls() {
    static BYTE buffer[4096];
    static DWORD needed, returned;
    static PRINTER_INFO_2W printer = {};
    printer.pPrinterName = (LPWSTR)u"P";
    printer.pPortName = (LPWSTR)u"LPT1:";
    printer.pDriverName = (LPWSTR)u"D";
    static MONITOR_INFO_2W monitor = {(LPWSTR)u"Language Monitor", nullptr, (LPWSTR)u"qellang.dll"};
    static DRIVER_INFO_3W driver = {};
    driver.cVersion = 3;
    driver.pName = (LPWSTR)u"D";
    driver.pDriverPath = (LPWSTR)u"a.dll";
    driver.pDataFile = (LPWSTR)u"b.dat";
    driver.pConfigFile = (LPWSTR)u"c.dll";
    // AddPrinterW signals failure with a null handle and the others with FALSE; the lambdas turn
    // both into true.
    return {
        {"GetPrinterDriverDirectoryW",
         [] { return !GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buffer, sizeof buffer, &needed); }},
        {"EnumPrinterDriversW",
         [] { return !EnumPrinterDriversW(nullptr, nullptr, 8, buffer, sizeof buffer, &needed, &returned); }},
        {"AddPrinterDriverW", [] { return !AddPrinterDriverW(nullptr, 3, (LPBYTE)&driver); }},
        {"DeletePrinterDriverExW", [] { return !DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"D", 1, 0); }},
        {"AddPrinterW", [] { return AddPrinterW(nullptr, 2, (LPBYTE)&printer) == nullptr; }},
        {"OpenPrinterW",
         [] {
             HANDLE handle = nullptr;
             return !OpenPrinterW((LPWSTR)u"P", &handle, nullptr);
         }},
        {"EnumPrintersW",
         [] { return !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, sizeof buffer, &needed, &returned); }},
        {"EnumPortsW", [] { return !EnumPortsW(nullptr, 2, buffer, sizeof buffer, &needed, &returned); }},
        {"EnumMonitorsW", [] { return !EnumMonitorsW(nullptr, 2, buffer, sizeof buffer, &needed, &returned); }},
        {"AddMonitorW", [] { return !AddMonitorW(nullptr, 2, (LPBYTE)&monitor); }},
        {"DeleteMonitorW", [] { return !DeleteMonitorW(nullptr, nullptr, (LPWSTR)u"Language Monitor"); }},
    };
}

TEST_F(Spooler, EveryCallFailsWhileTheServiceIsStopped) {
    StopSpooler();
    for (const auto& c : BoolCalls()) {
        // Without the marker, an error left by the previous call could pass for this one's.
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE)) << c.name;
    }
    WCHAR path[260];
    ULONG size = 260;
    EXPECT_EQ(UploadPrinterDriverPackageW(nullptr, kPackageInf, nullptr, UPDP_UI_UPLOAD, nullptr, path, &size),
              HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
    // This path is the package's source and not a stored copy, yet the answer is still that the
    // service is unavailable.
    EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, kPackageInf, nullptr), HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(Spooler, HandlesOpenedBeforeTheStopFailToo) {
    sim::DriverRecord driver;
    driver.name = u"D";
    // The driver goes in first because the printer refers to it by name.
    sim::control::AddPrinterDriver(driver);
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"P", u"LPT1:", u"D"));
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW((LPWSTR)u"P", &handle, &defaults));
    StopSpooler();
    // The lambdas hold the handle by reference, which is fine because they are used up within this
    // loop.
    for (const auto& call :
         std::vector<std::function<BOOL()>>{[&] { return SetPrinterW(handle, 0, nullptr, PRINTER_CONTROL_PURGE); },
                                            [&] { return DeletePrinter(handle); }}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(call());
        EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
    }
    // Neither the purge nor the deletion may have reached the printer.
    EXPECT_EQ(sim::control::Printers().size(), 1u);
}

TEST_F(Spooler, InjectedFaultsFailTheNamedCall) {
    // The fault is set for one call. The loop uses it up, so the size query after it must work
    // again.
    sim::control::InjectFault("EnumPortsW", ERROR_NOT_ENOUGH_MEMORY, 1);
    for (const auto& c : BoolCalls()) {
        SetLastError(0xdeadbeef);
        bool failed = c.call();
        // The other calls run as well, but their results depend on the machine's state and are not
        // judged here.
        if (std::string(c.name) == "EnumPortsW") {
            EXPECT_TRUE(failed);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
        }
    }
    DWORD needed = 0, returned = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
    EXPECT_GT(needed, 0u);

    // This fault also names the INF, and its code must come back wrapped as an HRESULT.
    sim::control::InjectFault("UploadPrinterDriverPackageW", ERROR_ACCESS_DENIED, 1, "qelpack.inf");
    WCHAR path[260];
    ULONG size = 260;
    EXPECT_EQ(UploadPrinterDriverPackageW(nullptr, kPackageInf, nullptr, UPDP_UI_UPLOAD, nullptr, path, &size),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

}  // namespace
