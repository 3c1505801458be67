// The entry under which Windows lists the package among installed apps.
// setup writes it (in the 64-bit view on 64-bit Windows); the uninstaller,
// which runs as the native processor's build and so sees that view, deletes
// it when nothing of the package remains.
#pragma once

#include "platform/win32.h"

const WCHAR kAppsEntryKey[] =
    TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\POS Printer Driver for Windows");
