/*
 * Fills in spooler records in memory and returns them by value, with nothing put on the machine. A
 * test or helper has to hand a record on, as InstallPrinter does with AddPrinter, before the
 * spooler lists it. Fields not assigned here keep the record's defaults.
 */
#include "tests/support/other_vendor.h"

namespace qeltest {

sim::DriverRecord OtherVendorsDriver(const std::u16string& name, const std::u16string& environment,
                                     const std::u16string& versionFolder, const std::u16string& stem,
                                     const std::u16string& dataFile) {
    sim::DriverRecord driver;
    driver.name = name;
    driver.environment = environment;
    driver.driverPath = versionFolder + u"\\" + stem + u".dll";
    // An empty dataFile falls back to the stem, so "kitchen" gives kitchen.gpd; a given name is
    // used whole, extension included.
    driver.dataFile = versionFolder + u"\\" + (dataFile.empty() ? stem + u".gpd" : dataFile);
    driver.configFile = versionFolder + u"\\" + stem + u"ui.dll";
    return driver;
}

sim::DriverRecord KitchenPrinterDriver(const std::u16string& monitor) {
    sim::DriverRecord driver = OtherVendorsDriver(u"Kitchen Printer", u"Windows NT x86", kX86VersionFolder, u"kitchen");
    driver.monitorName = monitor;
    return driver;
}

sim::PrinterRecord PrinterOnPort(const std::u16string& name, const std::u16string& port, const std::u16string& driver) {
    sim::PrinterRecord printer;
    printer.name = name;
    printer.port = port;
    printer.driver = driver;
    return printer;
}

}  // namespace qeltest
