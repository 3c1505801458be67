// The package's entry among installed apps, which setup wrote.
#pragma once

#include "platform/win32.h"

// Deletes the entry when nothing of the package remains: the removal run had
// no failures and the install folder is gone. An entry that is gone already
// counts as deleted; a registry status otherwise.
LSTATUS RemoveAppsEntryWhenNothingRemains(int failures);
