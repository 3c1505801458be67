// Paths of files in the system folder (System32).
#pragma once

#include "platform/win32.h"

// The path of the named file in the system folder. FALSE, with the path
// empty, when the folder cannot be had or the path does not fit: a path
// formed from a failed folder would name a file at the root of the drive.
BOOL FormSystemFolderPath(LPWSTR path, SIZE_T capacity, LPCWSTR name);
