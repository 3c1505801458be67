// The printer drivers of this driver that the spooler lists, and whether
// they are of this package's version: what decides whether a till is done.
#pragma once

#include "platform/win32.h"

struct InstalledDrivers {
    // Drivers of ours (their rendering module is ours), of any version.
    DWORD Count;
    // Of those, the ones of this package's version.
    DWORD ThisVersionCount;
    // The lowest version among them (0 when there is none): a till is on a
    // version only once every driver of ours is.
    DWORDLONG LowestVersion;
};

// A driver of ours: its rendering module is the package's.
BOOL IsOurDriver(const DRIVER_INFO_8W& driver);

// The version this package's printer drivers carry.
DWORDLONG PackageDriverVersion();

// "a.b.c.d" for a version as the spooler keeps it; fits this many characters.
const SIZE_T kVersionTextCapacity = 32;
void FormatDriverVersion(DWORDLONG version, LPWSTR text);

// The version after the date in an INF's DriverVer, "mm/dd/yyyy,a.b.c.d";
// 0 when there is none.
DWORDLONG VersionOfDriverVer(LPCWSTR driverVer);

// Reads the spooler's drivers of the running program's environment. FALSE,
// with the last error, when the list cannot be read.
BOOL ReadInstalledDriverVersions(InstalledDrivers& drivers);

// Gives the entry among installed apps, when there is one, the version of
// the printer drivers of ours that are installed (the lowest, when they
// differ); with none installed the entry keeps the package's version.
void RecordInstalledVersion();
