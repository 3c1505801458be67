// The install folder as setup leaves it: the package's fixed layout, and
// the removal of what of the package is there. Only the folder that setup
// unpacked the package into is touched, and in it only the package's own
// files, so that nothing the user keeps there is lost.
#pragma once

#include "installer/uninstall/inventory.h"

// Tells the inventory whether the install folder is the package's (it holds
// the package's INF at its root). An INF that cannot be looked at makes the
// inventory incomplete.
void FindPackageFolder(ComponentInventory& inventory);

// The whole inventory, as the uninstall dialog and the quiet removal take
// it: the packages, their drivers and printers, then the folder.
void TakeInventory(ComponentInventory& inventory);
// Deletes what of the package the install folder holds, through the shell
// (to the Recycle Bin, with its confirmation, owned by the given window;
// without a window, for good and without a question):
// the whole folder when it holds nothing else, otherwise only the package's
// files and the package's folders that hold nothing else. A folder that the
// inventory did not find to be the package's is left as it is, unless it is
// empty: then it goes. True when nothing of the package remains there.
BOOL DeletePackageFiles(HWND owner, const ComponentInventory& inventory);
