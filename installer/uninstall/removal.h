// Removing what the inventory found, bottom up, and the final clean-up.
#pragma once

#include "installer/uninstall/inventory.h"

// Removes what the inventory lists and records each outcome in it. With the
// uninstall dialog it shows its progress and messages there and lets the
// shell move the install folder to the Recycle Bin; without one (NULL) it
// shows nothing and deletes the folder for good. Each step goes to the log. When nothing of the package
// remains, the entry among installed apps is deleted too. True when
// nothing remains.
BOOL RemoveEverything(HWND dialog, ComponentInventory& inventory);
