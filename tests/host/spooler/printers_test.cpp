/*
 * Takes printers through their life in the spooler: adding, opening, listing, purging and
 * deleting. Set-up installs one driver, Record builds a request that is valid with it, and the
 * tests change single fields to provoke errors. Results are checked twice, through the return
 * value with the last error and through the simulation's own list of printers. Handles matter
 * throughout: the access asked for at opening limits what they can do, and a spooler restart makes
 * them useless.
 */
#include "tests/support/spooler_machine.h"

namespace {

class Printers : public SpoolerMachine {
protected:
    void SetUp() override {
        SpoolerMachine::SetUp();
        InstallDriver();
    }

    // Kept apart from SetUp because a test that builds a new machine has to install the driver
    // again.
    static void InstallDriver() {
        sim::DriverRecord driver;
        driver.name = u"POS TR-A1T";
        driver.driverPath = std::u16string(kDriverDirectory) + u"\\3\\qelrend6.dll";
        sim::control::AddPrinterDriver(driver);
    }

    // The fields point at the caller's strings and at literals, so a name or port passed in must
    // outlive the record. Fields not set here stay null or zero.
    static PRINTER_INFO_2W Record(LPCWSTR name, LPCWSTR port = u"LPT1:") {
        PRINTER_INFO_2W info = {};
        info.pPrinterName = (LPWSTR)name;
        info.pPortName = (LPWSTR)port;
        info.pDriverName = (LPWSTR)u"POS TR-A1T";
        info.pPrintProcessor = (LPWSTR)u"WinPrint";
        info.pDatatype = (LPWSTR)u"RAW";
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        return info;
    }

    // Returns null on failure and leaves the last error for the caller to read. The default asks
    // for full access, which a user without elevation is refused.
    static HANDLE Open(LPCWSTR name, ACCESS_MASK access = PRINTER_ALL_ACCESS) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, access};
        HANDLE printer = nullptr;
        return OpenPrinterW((LPWSTR)name, &printer, &defaults) ? printer : nullptr;
    }

    // The records point at strings inside the buffer, so the caller must keep the returned vector
    // alive while reading them. Returning it does not move its storage, so those pointers stay
    // valid.
    static std::vector<BYTE> EnumLocal(DWORD* count) {
        DWORD needed = 0, returned = 0;
        EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, count));
        return buffer;
    }
};

TEST_F(Printers, AddPrinterChecksEveryReference) {
    // This printer gives the duplicate case something to collide with.
    PRINTER_INFO_2W existing = Record(u"POS TR-A1T");
    HANDLE added = AddPrinterW(nullptr, 2, (LPBYTE)&existing);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(ClosePrinter(added));

    struct Case {
        const char* what;
        PRINTER_INFO_2W info;
        DWORD level;
        DWORD error;
    };
    // The lower-case name shows that printer names are compared without regard to case.
    std::vector<Case> cases = {{"existing name", Record(u"pos tr-a1t"), 2, ERROR_PRINTER_ALREADY_EXISTS},
                               {"level", Record(u"Second"), 1, ERROR_INVALID_LEVEL}};
    // Each case starts from a valid record and spoils one reference, so the error can only come
    // from that one.
    Case driver = {"driver", Record(u"Second"), 2, ERROR_UNKNOWN_PRINTER_DRIVER};
    driver.info.pDriverName = (LPWSTR)u"POS TR-A2";
    Case port = {"port", Record(u"Second", u"USB001"), 2, ERROR_UNKNOWN_PORT};
    Case processor = {"processor", Record(u"Second"), 2, ERROR_UNKNOWN_PRINTPROCESSOR};
    processor.info.pPrintProcessor = (LPWSTR)u"QelPrint";
    Case datatype = {"datatype", Record(u"Second"), 2, ERROR_INVALID_DATATYPE};
    datatype.info.pDatatype = (LPWSTR)u"ESC/POS";
    cases.insert(cases.end(), {driver, port, processor, datatype});

    for (auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(AddPrinterW(nullptr, c.level, (LPBYTE)&c.info), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Only the first printer is left, with its own port, so none of the refused requests left a
    // trace.
    auto printers = sim::control::Printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].port, u"LPT1:");
    EXPECT_EQ(printers[0].printProcessor, u"WinPrint");
}

TEST_F(Printers, OpenPrinterFindsPrintersByName) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(Open(u"POS TR-A1T"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));

    PRINTER_INFO_2W info = Record(u"POS TR-A1T");
    ClosePrinter(AddPrinterW(nullptr, 2, (LPBYTE)&info));
    SetLastError(0xdeadbeef);
    HANDLE printer = Open(u"POS TR-A1T");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_TRUE(ClosePrinter(printer));
    // A closed handle is no longer valid, so closing it a second time must fail.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ClosePrinter(printer));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Printers, FullAccessNeedsElevation) {
    // The new machine replaces the one from SetUp, and the false makes its user unelevated, so the
    // driver and printer have to be put there again. The printer is placed through the
    // simulation's control call, not through AddPrinterW.
    MakeMachine(PROCESSOR_ARCHITECTURE_AMD64, false);
    InstallDriver();
    sim::control::AddPrinter(qeltest::PrinterOnPort(u"POS TR-A1T", u"LPT1:", u"POS TR-A1T"));

    SetLastError(0xdeadbeef);
    EXPECT_EQ(Open(u"POS TR-A1T"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Opening for use alone is allowed, but the handle carries only that right, so the deletion is
    // refused later, at the call itself.
    HANDLE user = Open(u"POS TR-A1T", PRINTER_ACCESS_USE);
    ASSERT_NE(user, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeletePrinter(user));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ClosePrinter(user);
}

TEST_F(Printers, PurgeThenDeleteRemovesThePrinter) {
    PRINTER_INFO_2W info = Record(u"POS TR-A1T");
    ClosePrinter(AddPrinterW(nullptr, 2, (LPBYTE)&info));
    sim::control::QueuePrintJobs(u"POS TR-A1T", 3);
    DWORD count = 0;
    // listed has to stay in scope, because the record read below lies inside it.
    auto listed = EnumLocal(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(((PRINTER_INFO_2W*)listed.data())->cJobs, 3u);

    HANDLE printer = Open(u"POS TR-A1T");
    ASSERT_NE(printer, nullptr);
    // The marker is set once and checked after the deletion, so it covers both the purge and the
    // deletion.
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PURGE));
    EXPECT_EQ(sim::control::Printers()[0].jobs, 0);
    EXPECT_TRUE(DeletePrinter(printer));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    // Deleting the printer does not close the handle, which still has to be closed and is still
    // accepted.
    EXPECT_TRUE(ClosePrinter(printer));
    EXPECT_TRUE(sim::control::Printers().empty());
}

TEST_F(Printers, PrinterWithJobsStaysPendingDeletionUntilPurged) {
    PRINTER_INFO_2W info = Record(u"POS TR-A1T");
    ClosePrinter(AddPrinterW(nullptr, 2, (LPBYTE)&info));
    sim::control::QueuePrintJobs(u"POS TR-A1T", 2);
    HANDLE printer = Open(u"POS TR-A1T");
    ASSERT_TRUE(DeletePrinter(printer));
    // Deletion reports success although two jobs are waiting; the printer stays listed and is only
    // marked. The mask leaves other status bits out of the comparison.
    auto printers = sim::control::Printers();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].status & PRINTER_STATUS_PENDING_DELETION, DWORD(PRINTER_STATUS_PENDING_DELETION));
    SetLastError(0xdeadbeef);
    // A printer waiting for its deletion still counts as a user of its driver.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A1T", 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_DRIVER_IN_USE));

    // Purging removes the last jobs and so completes the deletion. The handle opened before the
    // deletion is still good for this.
    EXPECT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PURGE));
    EXPECT_TRUE(sim::control::Printers().empty());
    ClosePrinter(printer);
}

TEST_F(Printers, HandlesGoStaleWhenTheSpoolerRestarts) {
    PRINTER_INFO_2W info = Record(u"POS TR-A1T");
    ClosePrinter(AddPrinterW(nullptr, 2, (LPBYTE)&info));
    HANDLE printer = Open(u"POS TR-A1T");
    ASSERT_NE(printer, nullptr);
    // Handles belong to the running spooler and are lost with it, while the printer itself
    // survives the restart.
    RestartSpooler();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PURGE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    ClosePrinter(printer);
    EXPECT_EQ(sim::control::Printers().size(), 1u);
}

TEST_F(Printers, EnumerationSizeQueryAndPacking) {
    // Both counters start at 9 to prove that the call resets them. With no printers there is
    // nothing to store, so a size query with no buffer succeeds instead of reporting a short one.
    DWORD needed = 9, returned = 9;
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);

    for (LPCWSTR name : {u"POS TR-A1T", u"Kitchen"}) {
        PRINTER_INFO_2W info = Record(name);
        ClosePrinter(AddPrinterW(nullptr, 2, (LPBYTE)&info));
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(returned, 0u);
    // The two names take 11 + 8 = 19 characters with their terminators. Port, driver, print
    // processor and data type add 26 + 4 = 30 for each printer, so the total is 19 + 60 = 79
    // characters or 158 bytes, besides the two records. Strings used by both printers are counted
    // twice, not shared.
    size_t strings = 0;
    for (const char16_t* s : {u"POS TR-A1T", u"Kitchen"}) strings += std::char_traits<char16_t>::length(s) + 1;
    strings += 2 * (std::char_traits<char16_t>::length(u"LPT1:POS TR-A1TWinPrintRAW") + 4);
    EXPECT_EQ(needed, 2 * sizeof(PRINTER_INFO_2W) + strings * sizeof(WCHAR));

    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    const auto* printers = (const PRINTER_INFO_2W*)buffer.data();
    EXPECT_EQ(std::u16string(printers[0].pPrinterName), u"POS TR-A1T");
    EXPECT_EQ(std::u16string(printers[1].pPrinterName), u"Kitchen");
    EXPECT_EQ(std::u16string(printers[1].pDriverName), u"POS TR-A1T");
    EXPECT_EQ(std::u16string(printers[1].pPortName), u"LPT1:");
    // Strings that were not given stay null and take no room, which is why the sum above leaves
    // them out.
    EXPECT_EQ(printers[1].pServerName, nullptr);
    EXPECT_EQ(printers[1].pShareName, nullptr);
    EXPECT_EQ(printers[1].Attributes, DWORD(PRINTER_ATTRIBUTE_LOCAL));
    // The strings must start behind the whole array of records, or they would overlap the second
    // one.
    EXPECT_GE((const BYTE*)printers[1].pPrinterName, buffer.data() + 2 * sizeof(PRINTER_INFO_2W));
}

}  // namespace
