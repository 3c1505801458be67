// The package's entry among installed apps, which setup wrote.
#pragma once

#include "platform/win32.h"

// Deletes the entry; one that is gone already counts as deleted. A registry
// status.
LSTATUS DeleteAppsEntry();
