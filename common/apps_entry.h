// The package's entry among installed apps. setup writes it, in the 64-bit
// view on 64-bit Windows, on every run that left the uninstaller in the
// install folder; the uninstaller, which runs as the native processor's
// build and so sees that view, deletes it when nothing of the package
// remains.
#pragma once

#include "platform/win32.h"

// Writes the entry for the install folder and the uninstaller in it; a later
// run updates it. Its version (DisplayVersion, VersionMajor, VersionMinor)
// is the package's, the one setup's run installs; InstallDate is today's. A
// registry status, or ERROR_FILENAME_EXCED_RANGE when the uninstaller's path
// does not fit.
LSTATUS WriteAppsEntry(LPCWSTR installFolder);

// Sets the version values of an entry that is there (ERROR_FILE_NOT_FOUND
// when none is) to the version of the printer drivers actually installed,
// as the version the spooler keeps.
LSTATUS SetAppsEntryVersion(DWORDLONG version);

// Deletes the entry; one that is gone already counts as deleted. A registry
// status.
LSTATUS DeleteAppsEntry();

// Whether the entry is there (in the view the running program sees); FALSE
// also when that cannot be told.
BOOL AppsEntryExists();
