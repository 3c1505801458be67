// Scanning the USB printing interfaces for printers of the supported vendor.
#include <string>
#include <vector>

#include "installer/install/hardware_id.h"
#include "installer/install/usb_discovery.h"
#include "installer/install/vendor.h"
#include "install_test_fixture.h"

namespace {

using Discovery = qeltest::InstallModules;

// The devices of one scan; the list is given back at once.
std::vector<UsbPrinterDevice> ScannedList(bool* empty = nullptr) {
    // The expectation below is not fatal, so a failed scan is reported and its list is still
    // walked and freed.
    UsbScan scan = ScanUsbPrinters();
    EXPECT_EQ(scan.FailedCall, nullptr);
    UsbPrinterDevice* devices = scan.Devices;
    // Records whether the head pointer itself was null, which the returned vector cannot show
    // directly.
    if (empty) *empty = devices == nullptr;
    std::vector<UsbPrinterDevice> list;
    // Each record is copied before the list is freed. The Next pointer in a copy still holds the
    // old node's address, so callers index the vector and must not follow it.
    for (UsbPrinterDevice* device = devices; device; device = device->Next) list.push_back(*device);
    FreeUsbPrinters(devices);
    return list;
}

// Makes comparisons go by content rather than by address. The text must be non-null and
// zero-terminated.
std::u16string Text(const WCHAR* text) { return text; }

// Uses the program's own checksum, so a match shows which bytes were summed, not that the
// algorithm is right; the literal 4721 in the next test pins that.
std::u16string ChecksumText(const std::string& ascii) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x",
                  HardwareIdChecksum(reinterpret_cast<const BYTE*>(ascii.data()), ascii.size()));
    return sim::Utf16(text);
}

TEST_F(Discovery, ARecordHoldsThePortDataAndTheComputedHardwareId) {
    sim::UsbPrinterRecord record;
    record.portDescription = u"ABC";
    record.portNumber = 3;
    record.serialNumber = u"SN-77";
    PlugPrinter(record);

    auto list = ScannedList();

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Text(list[0].PortName), u"USB003");
    EXPECT_EQ(Text(list[0].Description), u"ABC");
    EXPECT_EQ(Text(list[0].SerialNumber), u"SN-77");
    EXPECT_EQ(Text(list[0].VendorId), std::u16string(kSupportedVendorLower));
    EXPECT_EQ(Text(list[0].Checksum), u"4721");  // over the upper-case bytes
    // The ID joins the prefix, the description in lower case and the checksum: "ABC" gives "abc"
    // followed by "4721".
    EXPECT_EQ(Text(list[0].HardwareId), u"usbprint\\abc4721");
}

TEST_F(Discovery, OnlyTheSupportedVendorInOneLetterCaseIsKept) {
    std::u16string lower = kSupportedVendorLower;
    std::u16string upper = kSupportedVendorUpper;
    std::u16string mixed = lower;
    // Raises only the first letter from a to f. An ID such as "12ab" becomes "12Ab", which is
    // neither spelling, but "123a" becomes "123A", the upper-case one; the last row therefore
    // computes whether the device is kept.
    for (auto& c : mixed) {
        if (c >= u'a' && c <= u'f') {
            c = char16_t(c - 0x20);
            break;
        }
    }
    // The row for another vendor switches to "4321" if "1234" is the supported ID, so it can never
    // match by accident.
    const struct {
        std::u16string vendor;
        bool pathAsGiven;
        bool kept;
    } cases[] = {
        {lower, false, true},
        {upper, true, true},
        {lower == u"1234" ? u"4321" : u"1234", false, false},
        {mixed, true, mixed == lower || mixed == upper},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::Utf8(c.vendor));
        // A new machine for each row keeps the printers of earlier rows out of the count.
        MakeMachine(sim::control::DefaultSettings());
        sim::UsbPrinterRecord record;
        record.vendorId = c.vendor;
        record.pathAsGiven = c.pathAsGiven;
        sim::control::PlugUsbPrinter(record);

        EXPECT_EQ(ScannedList().size(), c.kept ? 1u : 0u);
    }
}

TEST_F(Discovery, ThePortNameHasAtLeastThreeDigits) {
    PlugPrinter(u"POS TR-A1T", 7);
    PlugPrinter(u"POS TR-A2", 1234);
    auto list = ScannedList();
    ASSERT_EQ(list.size(), 2u);
    // Three digits are a minimum, not a limit: 7 is padded to 007, while 1234 keeps all four. The
    // printer plugged last comes first.
    EXPECT_EQ(Text(list[0].PortName), u"USB1234");
    EXPECT_EQ(Text(list[1].PortName), u"USB007");
}

TEST_F(Discovery, LongTextsAreKeptToTheirFirst32Characters) {
    const std::string description = "POS TR-A1T with a description of 40 char";
    ASSERT_EQ(description.size(), 40u);
    sim::UsbPrinterRecord record;
    record.portDescription = sim::Utf16(description);
    record.serialNumber = std::u16string(40, u'7');
    PlugPrinter(record);

    auto list = ScannedList();

    ASSERT_EQ(list.size(), 1u);
    // The cut falls right after "description of", which leaves out " 40 char".
    std::string kept = description.substr(0, 32);
    EXPECT_EQ(sim::Utf8(list[0].Description), kept);
    EXPECT_EQ(Text(list[0].SerialNumber), std::u16string(32, u'7'));
    // The checksum covers the 32 kept characters in their given letter case, not the full 40 and
    // not the lower-case form used in the ID.
    EXPECT_EQ(Text(list[0].Checksum), ChecksumText(kept));
    EXPECT_EQ(sim::Utf8(list[0].HardwareId), "usbprint\\pos tr-a1t with a description of" + sim::Utf8(ChecksumText(kept)));
}

TEST_F(Discovery, TheListHoldsTheDeviceEnumeratedLastAtItsHead) {
    PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    auto list = ScannedList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Text(list[0].Description), u"POS HV-3");
    EXPECT_EQ(Text(list[1].Description), u"POS TR-A1T");
}

TEST_F(Discovery, EachScanReplacesTheListOfThePreviousOne) {
    int first = PlugPrinter(u"POS TR-A1T", 1);
    PlugPrinter(u"POS HV-3", 2);
    auto before = ScannedList();
    auto again = ScannedList();
    // Equal sizes show that the second scan did not append to the first, and keep the indexing of
    // both lists within bounds.
    ASSERT_EQ(again.size(), before.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(Text(again[i].HardwareId), Text(before[i].HardwareId));
        EXPECT_EQ(Text(again[i].PortName), Text(before[i].PortName));
    }

    sim::control::UnplugUsbPrinter(first);
    auto after = ScannedList();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(Text(after[0].Description), u"POS HV-3");

    MakeMachine(sim::control::DefaultSettings());
    bool empty = false;
    EXPECT_TRUE(ScannedList(&empty).empty());
    // With no device the head is null, so this scan also passes null to FreeUsbPrinters.
    EXPECT_TRUE(empty);
}

TEST_F(Discovery, MissingValuesOfTheDeviceParameters) {
    sim::UsbPrinterRecord noDescription;
    noDescription.portDescription = std::nullopt;
    noDescription.serialNumber = std::nullopt;
    noDescription.portNumber = 5;
    PlugPrinter(noDescription);
    // Without a port number there is no port to install on.
    sim::UsbPrinterRecord noPort;
    noPort.portNumber = std::nullopt;
    PlugPrinter(noPort);

    // Only the first printer is listed: a missing description or serial number becomes empty text,
    // but a missing port number drops the device.
    auto list = ScannedList();

    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Text(list[0].PortName), u"USB005");
    EXPECT_EQ(Text(list[0].Description), u"");
    EXPECT_EQ(Text(list[0].SerialNumber), u"");
    // An empty description adds nothing to the ID, and its checksum over no bytes is still written
    // as four digits.
    EXPECT_EQ(Text(list[0].HardwareId), u"usbprint\\0000");
}

// A device whose port data cannot be read may be a supported printer: the
// scan fails rather than reading it as no printer.
TEST_F(Discovery, AnUnreadableValueOfTheDeviceParametersFailsTheScan) {
    sim::UsbPrinterRecord printer;
    printer.portNumber = 3;
    PlugPrinter(printer);
    // The port number, then the description and the serial number, each
    // asked for its size and then read.
    for (int skip : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(skip);
        sim::control::InjectFault("RegQueryValueExW", ERROR_ACCESS_DENIED, 1, "", skip);
        // Called directly because ScannedList expects a scan without a failed call.
        UsbScan scan = ScanUsbPrinters();
        // Cleared before the assertions, which can leave the test early.
        sim::control::ClearFaults();
        ASSERT_NE(scan.FailedCall, nullptr);
        EXPECT_EQ(Text(scan.FailedCall), u"RegQueryValueExW");
        EXPECT_EQ(scan.Error, (DWORD)ERROR_ACCESS_DENIED);
        // A failed scan's list is handed back in the same way as a successful one's.
        FreeUsbPrinters(scan.Devices);
    }
}

}  // namespace
