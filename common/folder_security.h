// Folders that only administrators can change. An elevated program runs
// code and takes files only from such folders: anything a user's process can
// write there could be swapped for the user's own code before the program
// uses it.
#pragma once

#include "platform/win32.h"

// Creates the folder (its last component only), owned by Administrators,
// with a DACL that is protected from inheritance and grants everything to
// SYSTEM and Administrators and, when usersMayRead, reading and running to
// Users; the owner of what is made inside gets only reading its
// descriptor (OWNER RIGHTS).
// Fails, with ERROR_ALREADY_EXISTS, when the name exists: a folder someone
// else made first is never taken over.
BOOL CreateAdministratorsFolder(LPCWSTR folder, BOOL usersMayRead);

// Gives an existing folder the owner and the protected DACL that
// CreateAdministratorsFolder gives a new one (Windows Installer makes the
// install folder with what Program Files passes down); what is in it keeps
// its own. TRUE under Wine, which keeps no file security.
BOOL ProtectAdministratorsFolder(LPCWSTR folder, BOOL usersMayRead);

// Whether an existing folder lies on a fixed drive, is owned by SYSTEM,
// Administrators or TrustedInstaller, and neither its DACL nor that of any
// folder or file below it lets anyone else add, change or delete anything
// or change permissions. Below the folder another owner passes only where
// an OWNER RIGHTS entry takes the owner's implicit rights away. An entry of
// a type not known here counts as granting; reparse points are refused.
// Under Wine, which keeps no file security, any existing folder on a fixed
// drive passes.
BOOL IsAdministratorsFolder(LPCWSTR folder);
