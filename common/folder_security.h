// Folders that only administrators can change. An elevated program runs
// code and takes files only from such folders: anything a user's process can
// write there could be swapped for the user's own code before the program
// uses it.
#pragma once

#include "platform/win32.h"

// Creates the folder (its last component only) with a DACL that is
// protected from inheritance and grants everything to SYSTEM and
// Administrators and, when usersMayRead, reading and running to Users.
// Fails, with ERROR_ALREADY_EXISTS, when the name exists: a folder someone
// else made first is never taken over.
BOOL CreateAdministratorsFolder(LPCWSTR folder, BOOL usersMayRead);

// Whether an existing folder is owned by SYSTEM, Administrators or
// TrustedInstaller and its DACL lets no one else add, change or delete
// anything in it or change its permissions. Under Wine, which keeps no
// file security, any existing folder passes.
BOOL IsAdministratorsFolder(LPCWSTR folder);
