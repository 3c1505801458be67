// The driver package, the Plug and Play route and the printer driver
// registered by hand.
#pragma once

#include "installer/install/model_table.h"

// The path of the package's INF in the install folder fits this many
// characters (FormInfPath).
const SIZE_T kInfPathCapacity = 260;

struct PreparedDriver {
    BOOL FilesInPlace;
    // The driver is not registered: the spooler refused it, did not list it
    // in time, or its driver list could not be read.
    BOOL RegistrationFailed;
    // The error of the first call that failed: what kept the files from
    // being placed, or the driver from being registered.
    DWORD Error;
    // A driver file waits for the next system start to be put in place.
    BOOL MoveDelayed;
};

HRESULT DoUploadDriverPackage(LPCWSTR infPath);
void InstallForHardwareId(LPCWSTR hardwareId, LPCWSTR infPath);
// Sets moveDelayed when the language monitor's DLL it stages waits for the
// next system start.
void WaitForPlugAndPlayPrinter(LPCWSTR printerName, const SupportedModel* model, BOOL& moveDelayed);
PreparedDriver PrepareDriver(LPCWSTR driverName, LPCWSTR hardwareId, const SupportedModel* model);
// Looks for a printer driver of exactly that name among those the spooler
// lists for the running program's environment. FALSE, with the last error,
// when the list cannot be read (found is then FALSE).
BOOL FindPrinterDriver(LPCWSTR driverName, BOOL& found);
// Whether this process added the language monitor (one that was there
// already does not count).
BOOL WasLanguageMonitorAdded();

// Brings the installed printer drivers of ours (those of the package's
// rendering module) to this package's version before anything else is
// installed. A newer one leaves everything as it is: ERROR_PRODUCT_VERSION.
// An older one is upgraded, and one of this version whose files differ from
// the package's or are missing is repaired: the package goes into the
// driver store, the files are staged and the driver is registered again
// under its name, so that its printers keep it. ERROR_SUCCESS, or
// ERROR_INSTALL_FAILURE when a driver could not be brought up to date;
// each step is logged. Sets moveDelayed when a file waits for the next
// system start.
DWORD BringInstalledDriversUpToDate(LPCWSTR infPath, BOOL& moveDelayed);
// Removes the packages of ours of an older version from the driver store
// once no driver uses them; one line in the log for each.
void RemoveOlderPackages();
