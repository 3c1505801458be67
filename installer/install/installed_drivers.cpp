#include "installer/install/installed_drivers.h"

#include "installer/shell/package_files.h"
#include "installer/shell/spooler_records.h"
#include "common/apps_entry.h"
#include "common/package_version.h"
#include "common/bounded_format.h"
#include "common/text_search.h"

BOOL IsOurDriver(const DRIVER_INFO_8W& driver) {
    return driver.pDriverPath && FindText(driver.pDriverPath, kRenderingDll) != NULL;
}

DWORDLONG PackageDriverVersion() { return PackedVersion(kPackageVersion); }

void FormatDriverVersion(DWORDLONG version, LPWSTR text) {
    FormatToBuffer(text, kVersionTextCapacity, TEXT("%u.%u.%u.%u"), (unsigned)(version >> 48),
                   (unsigned)((version >> 32) & 0xFFFF), (unsigned)((version >> 16) & 0xFFFF),
                   (unsigned)(version & 0xFFFF));
}

DWORDLONG VersionOfDriverVer(LPCWSTR driverVer) {
    LPCWSTR text = FindText(driverVer, TEXT(","));
    if (!text) return 0;
    ++text;
    WORD parts[4];
    for (int i = 0; i < 4; ++i) {
        DWORD value = 0;
        while (*text >= TEXT('0') && *text <= TEXT('9')) value = value * 10 + (DWORD)(*text++ - TEXT('0'));
        parts[i] = (WORD)value;
        if (*text == TEXT('.')) ++text;
    }
    return PackedVersion(parts);
}

BOOL ReadInstalledDriverVersions(InstalledDrivers& drivers) {
    drivers.Count = 0;
    drivers.ThisVersionCount = 0;
    drivers.LowestVersion = 0;
    DRIVER_INFO_8W* records = NULL;
    DWORD count = 0;
    if (!EnumerateSpoolerRecords(DriversOfThisEnvironment, records, count)) return FALSE;
    DWORDLONG thisVersion = PackageDriverVersion();
    for (DWORD i = 0; i < count; ++i) {
        const DRIVER_INFO_8W& driver = records[i];
        if (!IsOurDriver(driver)) continue;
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
