// Stopping and starting the print spooler around the steps that replace or
// delete files it holds. Each call blocks its thread for the waits.
#pragma once

#include "platform/win32.h"

typedef BOOL (*SpoolerAction)(LPCWSTR argument);

// True when the spooler was running and has been seen stopped within the wait.
BOOL StopSpooler();
// True when the spooler was stopped and has been seen running within the wait.
BOOL StartSpooler();
// Stops a running spooler, runs the action on its argument while it is down
// (when both are given), and starts it again. A spooler that is not running
// is left alone.
void RestartSpooler(SpoolerAction action, LPCWSTR argument);
