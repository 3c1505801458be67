// The instance lock that keeps a second instance of either mode from
// running: the mutex "ONECLICKINSTALLERFORPRINTERDRIVER" in a private
// namespace bounded by the Administrators SID. Only an elevated process can
// make that namespace exist, so a process of the user cannot take the lock
// first and turn the elevated program away.
#pragma once

#include "platform/win32.h"

struct InstanceLock {
    HANDLE Boundary;
    HANDLE Namespace;
    HANDLE Mutex;
};

// Takes the lock. FALSE when another instance holds it; where the lock
// cannot be made at all the program goes on without one (TRUE).
BOOL TakeInstanceLock(InstanceLock& lock);

// Gives the lock up, where one was obtained; the lock may be released twice.
void ReleaseInstanceLock(InstanceLock& lock);
