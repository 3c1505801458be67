// Stopping and starting the print spooler around the steps that replace or
// delete files it holds. Each call blocks its thread for the waits.
#pragma once

#include "platform/win32.h"

typedef BOOL (*SpoolerAction)(LPCWSTR argument);

// True when the spooler was running and has been seen stopped within the wait.
BOOL StopSpooler();
// True when the spooler was stopped and has been seen running within the
// wait; a start that does not take is asked for again while the wait lasts.
// Without success the last error tells why.
BOOL StartSpooler();
// Stops a running spooler, runs the action on its argument while it is down
// (when both are given), and starts it again, as StartSpooler does. A
// spooler that is not running is left alone. False, with the last error,
// only when the spooler it stopped does not run again within the wait.
BOOL RestartSpooler(SpoolerAction action, LPCWSTR argument);
// For every exit path of the program, from any thread: no stop is sent after
// it, and a stop of ours whose start has not been seen to take (a worker in
// the middle of a restart) is followed by a start, waited for as the waits
// allow. True when the spooler is not left down by us.
BOOL FinishSpoolerWork();
