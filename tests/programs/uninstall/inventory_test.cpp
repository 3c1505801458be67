// The inventory, run in this process against the machine's registry,
// spooler and driver store, as the launcher and the uninstall dialog run it.
#include <algorithm>
#include <functional>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "installer/uninstall/inventory.h"
#include "platform/host/files/files.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"
#include "tests/programs/uninstall/uninstall_fixture.h"

namespace uninstall_test {
namespace {

// Runs the inventory functions in the test's own process and compares what they build with a text
// picture of it. A case puts packages, drivers and printers on the simulated machine and returns
// the lines it expects. The tree is then flattened into lines of the same form, so one vector
// comparison checks nesting, order, counts and strings together. Two flags are compared beside the
// lines, whether the driver is present and whether something could not be read, because an empty
// list alone cannot tell a bare machine from a failed read.
const std::u16string kPackagesKey =
    u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\Windows x64\\DriverPackages";

// A null pointer becomes "(null)", so a string that was never set shows up as different from an
// empty one, which the expected lines write as nothing between the separators.
std::string Text(LPCWSTR text) { return text ? sim::Utf8(text) : std::string("(null)"); }

// The inventory tree, one line per record, children indented below. The
// inventory keeps its records and enumerations for the life of the process;
// each test starts the list anew, so what earlier tests made is no leak.
std::vector<std::string> RunInventory(bool* present, bool* incomplete) {
#if defined(__SANITIZE_ADDRESS__)
    // Only allocations made from here to __lsan_enable are exempt from the leak check; the lines
    // built afterwards are still covered.
    __lsan_disable();
#endif
    ComponentInventory inventory = {};
    // The order matters: drivers are hung under package records and printers under driver records,
    // so each step needs the one before it.
    FindDriverPackages(inventory);
    FindInstalledDrivers(inventory);
    *present = IsDriverPresent(inventory) != FALSE;
    FindDriverPrinters(inventory);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    *incomplete = inventory.Incomplete != FALSE;
    std::vector<std::string> lines;
    for (DriverPackageInfo* package = inventory.Packages; package; package = package->Next) {
        // The stored count is printed beside the records actually linked below, so a DriverCount
        // that disagrees with the list fails the comparison.
        lines.push_back("package " + Text(package->InfName) + " | " + Text(package->InfPath) + " | " +
                        Text(package->DriverVer) + " | drivers " + std::to_string(package->DriverCount));
        for (InstalledDriverInfo* driver = package->Drivers; driver; driver = driver->Next) {
            // Info is null when the copy of the driver's record could not be made; the driver is
            // still listed then, and its name must not be read.
            lines.push_back("  driver " + (driver->Info ? Text(driver->Info->pName) : "(no info)") + " | printers " +
                            std::to_string(driver->PrinterCount));
            for (InstalledPrinterInfo* printer = driver->Printers; printer; printer = printer->Next)
                lines.push_back("    printer " + Text(printer->Info->pPrinterName) + " on " +
                                Text(printer->Info->pPortName));
        }
    }
    return lines;
}

// Must give exactly the form that RunInventory prints. The INF name is fixed, so cases whose
// package record has no name spell out their line instead.
std::string PackageLine(const std::u16string& infPath, const std::string& driverVer, int drivers) {
    return "package qelpack.inf | " + sim::Utf8(infPath) + " | " + driverVer + " | drivers " + std::to_string(drivers);
}

// The store copies in the order the inventory lists them: the reverse of
// the registry's enumeration of their keys.
std::vector<std::u16string> StoreCopiesInListOrder() {
    std::vector<std::u16string> copies;
    for (const auto& key : sim::registry::SubKeys(kPackagesKey)) {
        auto paths = sim::registry::GetMultiString(kPackagesKey + u"\\" + key, u"DriverStorePath");
        // Inserting at the front does the reversing: keys enumerated as A, B give the copies B, A.
        // Keys without a store path are skipped.
        if (paths && !paths->empty()) copies.insert(copies.begin(), paths->front());
    }
    return copies;
}

// Writes the registry value alone and no INF file, which is why the cases using it expect an empty
// DriverVer.
void RegisterStorePath(const std::u16string& key, const std::u16string& storePath) {
    sim::registry::SetMultiString(kPackagesKey + u"\\" + key, u"DriverStorePath", {storePath});
}

// A driver of this driver as the spooler lists it, with a rendering DLL of
// the given name.
void InstallDriverWithModule(const std::u16string& module) {
    sim::control::AddPrinterDriver(qeltest::DriverOfThePackage(kDriverName, module));
}

struct InventoryCase {
    // Becomes part of the test's name.
    const char* name;
    // Puts components on the machine; the inventory expected of them.
    std::function<std::vector<std::string>()> arrange;
    // Expected from IsDriverPresent, which RunInventory asks before the printers are looked for; a
    // driver without printers counts as present.
    bool driverPresent;
    // What could not be read: the lists then do not tell all that is there.
    bool incomplete = false;
};

// GoogleTest finds this by argument type and prints the case's name in failure messages.
void PrintTo(const InventoryCase& c, std::ostream* out) { *out << c.name; }

// The table is built before any test's machine exists, so the arranging is kept in lambdas that
// run inside the test body.
const InventoryCase kCases[] = {
    {"TwoCopiesOfThePackageShareTheOneDriver",
     [] {
         std::u16string current = StorePackage();
         std::u16string older = StorePackage("05/01/2023,2023.5.1.0");
         // The driver names only the current copy's INF, yet it is expected under both copies.
         // That makes eight lines: two packages, each with one driver and two printers, the
         // printer installed last coming first.
         InstallDriver(kDriverName, current);
         InstallPrinter(u"POS TR-A1T", u"USB001");
         InstallPrinter(u"POS TR-A1T (Copy 1)", u"USB002");
         std::vector<std::string> expected;
         for (const auto& copy : StoreCopiesInListOrder()) {
             expected.push_back(PackageLine(copy, copy == current ? kPackageDriverVer : "05/01/2023,2023.5.1.0", 1));
             expected.push_back("  driver POS TR-A1T | printers 2");
             expected.push_back("    printer POS TR-A1T (Copy 1) on USB002");
             expected.push_back("    printer POS TR-A1T on USB001");
         }
         return expected;
     },
     true},
    {"DriverVerThatFillsItsFieldIsRead",
     [] {
         // The count of 49 rests on kPackageDriverVer having 23 characters: 23 + 1 + 25. If its
         // length changes, this case and the next no longer sit on either side of the limit.
         const std::string driverVer = kPackageDriverVer + "," + std::string(25, 'x');  // 49 characters
         std::u16string copy = StorePackage(driverVer);
         return std::vector<std::string>{PackageLine(copy, driverVer, 0)};
     },
     false},
    {"DriverVerTooLongForItsFieldIsLeftEmpty",
     [] {
         // One character more and the version is dropped whole, not cut short. The package stays
         // listed and the inventory still counts as complete.
         std::u16string copy = StorePackage(kPackageDriverVer + "," + std::string(26, 'x'));  // 50 characters
         return std::vector<std::string>{PackageLine(copy, "", 0)};
     },
     false},
    {"NoPackageButADriverWithItsInfPath",
     [] {
         const std::u16string inf =
             u"C:\\Windows\\System32\\DriverStore\\FileRepository\\qelpack.inf_amd64_1\\qelpack.inf";
         // No store copy is registered, so the package record takes its path from the driver,
         // while its name and version stay empty.
         InstallDriver(kDriverName, inf);
         return std::vector<std::string>{"package  | " + sim::Utf8(inf) + " |  | drivers 1",
                                         "  driver POS TR-A1T | printers 0"};
     },
     true},
    {"NoPackageAndADriverWithoutInfPath",
     [] {
         InstallDriver();
         return std::vector<std::string>{"package  |  |  | drivers 1", "  driver POS TR-A1T | printers 0"};
     },
     true},
    {"PackagesWithoutADriver",
     [] {
         std::u16string current = StorePackage();
         StorePackage("05/01/2023,2023.5.1.0");
         std::vector<std::string> expected;
         for (const auto& copy : StoreCopiesInListOrder())
             expected.push_back(PackageLine(copy, copy == current ? kPackageDriverVer : "05/01/2023,2023.5.1.0", 0));
         return expected;
     },
     false},
    {"RenderingDllNamedInCapitalsIsNotThisDriver",
     [] {
         // The module name is compared with case, so the driver is neither listed nor reported
         // present, and this is not an incomplete read.
         InstallDriverWithModule(u"QELREND6.DLL");
         return std::vector<std::string>{};
     },
     false},
    {"InfNameSpelledDifferentlyIsNotThisPackage",
     [] {
         RegisterStorePath(u"A", u"C:\\Store\\A\\QelPack.inf");
         return std::vector<std::string>{};
     },
     false},
    {"PrinterWhoseDriverNameDiffersInCaseIsNotAttached",
     [] {
         InstallDriver();
         // The printer exists but is not counted, since its driver name differs from the installed
         // one in case alone.
         InstallPrinter(u"POS TR-A1T", u"USB001", u"pos tr-a1t");
         return std::vector<std::string>{"package  |  |  | drivers 1", "  driver POS TR-A1T | printers 0"};
     },
     true},
    {"PackagesFoundAsABCAreListedCBA",
     [] {
         // Checks the reversed order against literal paths, independently of
         // StoreCopiesInListOrder, which the other cases rely on.
         for (const char16_t* key : {u"A", u"B", u"C"})
             RegisterStorePath(key, u"C:\\Store\\" + std::u16string(key) + u"\\qelpack.inf");
         return std::vector<std::string>{"package qelpack.inf | C:\\Store\\C\\qelpack.inf |  | drivers 0",
                                         "package qelpack.inf | C:\\Store\\B\\qelpack.inf |  | drivers 0",
                                         "package qelpack.inf | C:\\Store\\A\\qelpack.inf |  | drivers 0"};
     },
     false},
    {"StoppedSpoolerListsNothingAndSaysSo",
     [] {
         InstallDriver();
         // The driver is installed first, so the empty list comes from the stopped spooler and the
         // incomplete flag is what tells it from a machine without the driver.
         sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED);
         return std::vector<std::string>{};
     },
     false, true},
    {"DriverEnumerationThatFails",
     [] {
         InstallDriver();
         sim::control::InjectFault("EnumPrinterDriversW", ERROR_NOT_ENOUGH_MEMORY);
         return std::vector<std::string>{};
     },
     false, true},
    {"PrinterEnumerationThatFails",
     [] {
         InstallDriver();
         InstallPrinter(u"POS TR-A1T", u"USB001");
         // The driver is still listed, with 0 printers although one is installed; the flag is the
         // only sign that the count cannot be relied on.
         sim::control::InjectFault("EnumPrintersW", ERROR_NOT_ENOUGH_MEMORY);
         return std::vector<std::string>{"package  |  |  | drivers 1", "  driver POS TR-A1T | printers 0"};
     },
     true, true},
    {"PackageKeyThatCannotBeOpened",
     [] {
         StorePackage();
         sim::control::InjectFault("RegOpenKeyW", ERROR_ACCESS_DENIED, -1, "DriverPackages");
         return std::vector<std::string>{};
     },
     false, true},
    {"PackageKeysThatCannotBeEnumerated",
     [] {
         StorePackage();
         sim::control::InjectFault("RegEnumKeyW", ERROR_ACCESS_DENIED);
         return std::vector<std::string>{};
     },
     false, true},
    {"DriverWhoseRecordCopyCannotBeMade",
     [] {
         InstallDriver(kDriverName, u"C:\\Store\\qelpack.inf");
         // The enumeration buffer, the package and the driver record come first.
         sim::control::InjectFault("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 1, "", 3);
         return std::vector<std::string>{"package  | C:\\Store\\qelpack.inf |  | drivers 1",
                                         "  driver (no info) | printers 0"};
     },
     true, true},
};

class Inventory : public ProgramMachine, public ::testing::WithParamInterface<InventoryCase> {};

TEST_P(Inventory, ListsWhatIsInstalled) {
    // Arranging has to come before the inventory runs, and it also yields the expected lines,
    // since store paths are known only once the packages are stored.
    std::vector<std::string> expected = GetParam().arrange();
    bool present = false;
    bool incomplete = false;
    EXPECT_EQ(RunInventory(&present, &incomplete), expected);
    EXPECT_EQ(present, GetParam().driverPresent);
    EXPECT_EQ(incomplete, GetParam().incomplete);
}

// The case name replaces the default index in the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Uninstall, Inventory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InventoryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace uninstall_test
