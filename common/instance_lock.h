// The instance lock that keeps a second instance of either mode from
// running: the mutex "ONECLICKINSTALLERFORPRINTERDRIVER" in a private
// namespace bounded by the Administrators SID and the high mandatory level.
// Only an elevated process can make that namespace exist, so a process of
// the user cannot take the lock first and turn the elevated program away.
#pragma once

#include "platform/win32.h"

struct InstanceLock {
    HANDLE Boundary;
    HANDLE Namespace;
    HANDLE Mutex;
};

// Takes the lock. FALSE when another instance holds it, and when the
// namespace cannot be made or opened; where the system has no private
// namespaces the plain name serves.
BOOL TakeInstanceLock(InstanceLock& lock);

// setup's own lock, a second mutex beside the instance lock just taken,
// held for setup's whole run: setup gives the instance lock's mutex up
// before it starts the installer, which takes it itself, and keeps a
// second setup away with its own lock meanwhile. FALSE when another setup
// holds it; the caller closes the mutex, before it releases the lock.
BOOL TakeSetupLock(const InstanceLock& lock, HANDLE* setupMutex);

// Gives up the instance lock's mutex only, so that a program setup starts
// can take it; the namespace stays open for setup's own lock.
void ReleaseInstanceMutex(InstanceLock& lock);

// Gives the lock up, where one was obtained; the lock may be released twice.
void ReleaseInstanceLock(InstanceLock& lock);
