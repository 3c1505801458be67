// Printer drivers and printers that are not the product's, as another
// vendor's installer (or the user) leaves them: what the programs must find,
// leave alone or work around.
#pragma once

#include <string>

#include "platform/host/spooler/spooler.h"

namespace qeltest {

// The driver Windows ships for a printer it knows nothing about.
inline const std::u16string kGenericTextOnly = u"Generic / Text Only";
// The spooler's version folder of x86 drivers.
inline const std::u16string kX86VersionFolder = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3";

// Another vendor's printer driver as the spooler lists it, for that
// environment: its rendering module <stem>.dll, its configuration module
// <stem>ui.dll and its data file (<stem>.gpd unless named) in the version
// folder; no language monitor, manufacturer or version. The files are not
// put on the machine.
sim::DriverRecord OtherVendorsDriver(const std::u16string& name, const std::u16string& environment,
                                     const std::u16string& versionFolder, const std::u16string& stem,
                                     const std::u16string& dataFile = u"");
// "Kitchen Printer", another vendor's x86 driver that names this language
// monitor.
sim::DriverRecord KitchenPrinterDriver(const std::u16string& monitor);

// A printer of that name on that port, of that driver: another vendor's
// generic one unless named.
sim::PrinterRecord PrinterOnPort(const std::u16string& name, const std::u16string& port,
                                 const std::u16string& driver = kGenericTextOnly);

}  // namespace qeltest
