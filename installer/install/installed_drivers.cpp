#include "installer/install/installed_drivers.h"

#include "installer/shell/package_files.h"
#include "installer/shell/spooler_records.h"
#include "common/apps_entry.h"
#include "common/package_version.h"
#include "common/text_search.h"

BOOL ReadInstalledDriverVersions(InstalledDrivers& drivers) {
    drivers.Count = 0;
    drivers.ThisVersionCount = 0;
    drivers.LowestVersion = 0;
    DRIVER_INFO_8W* records = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfThisEnvironment, records, count)) return FALSE;
    DWORDLONG thisVersion = PackedVersion(kPackageVersion);
    for (DWORD i = 0; i < count; ++i) {
        const DRIVER_INFO_8W& driver = records[i];
        if (!driver.pDriverPath || !FindText(driver.pDriverPath, kRenderingDll)) continue;
        if (drivers.Count == 0 || driver.dwlDriverVersion < drivers.LowestVersion)
            drivers.LowestVersion = driver.dwlDriverVersion;
        ++drivers.Count;
        if (driver.dwlDriverVersion == thisVersion) ++drivers.ThisVersionCount;
    }
    FreeSpoolerRecords(records);
    return TRUE;
}

void RecordInstalledVersion() {
    InstalledDrivers drivers;
    if (ReadInstalledDriverVersions(drivers) && drivers.Count != 0) SetAppsEntryVersion(drivers.LowestVersion);
}
