// The steps of the setup program's main flow.
#pragma once

#include "common/instance_lock.h"
#include "platform/win32.h"

const SIZE_T kSetupPathCapacity = 260;
const SIZE_T kSetupCommandCapacity = 1024;
const SIZE_T kArchitectureFolderCapacity = 20;

// The module whose resource carries the payload, and the folder it is
// unpacked into; both set once at start.
extern HINSTANCE SetupInstance;
extern WCHAR SetupInstallFolder[kSetupPathCapacity];

// Unpacks the payload resource into the install folder. A missing or empty
// resource and an archive that cannot be opened count as success; any entry
// that fails to extract makes the step fail after all entries were tried,
// with the Windows error of the first as the last error (a full disk is
// ERROR_DISK_FULL).
BOOL ExtractPayload();

// Fills the folder name of the native processor ("i386", "arm", "amd64",
// "arm64"); empty for any other processor.
void DetectArchitectureFolder(LPWSTR folder);

// Runs one companion service command formed from the install folder and
// waits for its end; a command that cannot be started is skipped (FALSE,
// the last error telling why). Its exit code is not read.
BOOL RunCompanionCommand(LPCWSTR format);

// Places the one-click installer of the architecture folder in the install
// folder as qelclick.exe, runs it with "/quiet", the wait and this run's log,
// and waits for it; its exit code, or ERROR_INSTALL_FAILURE when it could not
// be placed or started. The installer takes the instance lock itself: setup
// gives the lock's mutex up just before the start and keeps a second setup
// away with its own lock. leftInstalled is set when the installer may have
// left something installed though it failed: its outcome could not be
// read, or it marked that its undoing was incomplete.
DWORD RunQuietInstaller(LPCWSTR architecture, DWORD waitSeconds, InstanceLock& lock, BOOL& leftInstalled);

// A quiet run that fails takes away what it made in the install folder.
// NoteWhatIsMade starts the noting, which no other run does. Each Note records a path that is not there yet, just before the run makes
// it: the install folder, an entry of the payload by its relative name (with
// the folders on its way), or another file. TakeAwayWhatWasMade deletes what
// was recorded, newest first, and logs one line per step it undid.
void NoteWhatIsMade();
void NoteInstallFolderMade();
void NoteEntryMade(LPCWSTR name);
void NotePathMade(LPCWSTR path);
void TakeAwayWhatWasMade();
// Forgets what was recorded: it stays whatever happens later.
void KeepWhatWasMade();

// Whether the entry among installed apps names a newer version of the
// package than this one; logged when it does.
BOOL IsNewerVersionInstalled();
