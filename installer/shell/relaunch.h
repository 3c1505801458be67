// The uninstaller's temporary copy. The removal deletes the install folder,
// the uninstaller's own file included, so the uninstaller runs from a copy
// of itself. The copy runs elevated, so it lives where only administrators
// can write: a new folder with an unpredictable name under the system's
// temporary folder, readable by SYSTEM and Administrators only.
#pragma once

#include "common/instance_lock.h"
#include "common/deployment_switches.h"

// Copies the program at ownPath into a new such folder and starts the copy
// in uninstall mode for the install folder, by its full path and with its
// own folder as current folder. The copy and its folder are deleted at the
// next restart. The lock is given up just before the start, so that the
// copy can take it. Failures are not reported. A quiet run hands "/quiet"
// and its log on, moves its own current folder to the system folder, waits
// for the copy and returns the copy's exit code (ERROR_INSTALL_FAILURE when
// the copy cannot be made or started).
DWORD RelaunchFromTemporaryCopy(LPCWSTR ownPath, InstanceLock& lock, const DeploymentSwitches& switches);

// In a quiet removal's temporary copy, just before the package's files are
// deleted: moves the install folder's uninstaller, which the waiting
// uninstaller holds, beside the copy, where the restart deletes it. True
// when it was moved; setAside (MAX_PATH) then names it, and is empty
// otherwise. Nothing is moved in a program that runs from the install folder.
BOOL SetUninstallerAside(LPWSTR setAside);
// Puts a file set aside so back into the install folder when the folder is
// still there and has no uninstaller; nothing when setAside is empty.
void PutUninstallerBack(LPCWSTR setAside);
