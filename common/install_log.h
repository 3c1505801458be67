// The deployment log: one line per step, in a UTF-8 text file with a byte
// order mark, for deployment tools and the people who read their reports.
// A run keeps it only when asked to (a quiet run, or "/log:FILE"); every
// other run writes nothing. Each line is
// "YYYY-MM-DD HH:MM:SS.mmm+HH:MM<TAB>step<TAB>result<TAB>error code<TAB>error
// text", the time local with its distance from UTC, the error text as the
// system words the code; a step with data of its own (a file, a name) has
// it in a sixth field.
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
// The same for a step of a fixed name with data of its own (the file that
// waits for the restart, the entry that failed), in the line's sixth field.
void LogStepData(LPCWSTR step, LPCWSTR data, LPCWSTR result, DWORD error);

// The lines a run's log begins with: "Program" (the program and the
// package's version), "Command line", "Windows" (version and build),
// "Processor" (the native one) and "Language" (of the user interface).
void LogRunHeader(LPCWSTR program);
