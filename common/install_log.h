// The deployment log: one line per step, in a UTF-8 text file with a byte
// order mark, for deployment tools and the people who read their reports.
// A run keeps it only when asked to (a quiet run, or "/log:FILE"); every
// other run writes nothing. Each line is
// "YYYY-MM-DD HH:MM:SS.mmm<TAB>step<TAB>result<TAB>error code<TAB>error text"
// in local time, the error text as the system words the code.
#pragma once

#include "platform/win32.h"

const SIZE_T kLogPathCapacity = 260;

// Opens the log in the file at path, made full against the current folder
// once, here, so that every program of the run writes to the same file, or
// in "%ProgramData%\POS Printer Driver for Windows\Logs\POS Printer Driver
// for Windows.log" when path is NULL or empty; the folders of the default
// are made for administrators. False, and no log kept, when the path does
// not fit or the file cannot be opened (the last error tells why): a file
// that is a link or has a second name, or is reached through a mount point,
// is refused with ERROR_ACCESS_DENIED.
BOOL StartInstallLog(LPCWSTR path);

// The full path of the file the log goes to; empty when no log is kept.
LPCWSTR InstallLogPath();

// Appends one line when a log is kept. Several processes may append to the
// same file, one line at a time. The last error is left as it was.
void LogStep(LPCWSTR step, LPCWSTR result, DWORD error);
