// Placing the driver's files in the spooler's printer driver directory.
#pragma once

#include "platform/win32.h"

// Copies the running processor's build of a file from the install folder
// into the printer driver directory; when the copy cannot be made now, asks
// for it to be put in place at the next system start. True when the file is
// there or its placement has been registered; moveDelayed is set when the
// file waits for the next system start, and left as it is otherwise, so that
// one flag can gather the files of several calls. "qellang.dll" is also
// copied into the system folder while the spooler is stopped.
BOOL StageDriverFile(LPCWSTR fileName, BOOL& moveDelayed);

// The spooler's printer driver directory; false, with the last error, when
// it cannot be had or is empty, so that no path is formed from it.
BOOL GetDriverDirectory(LPWSTR directory, SIZE_T capacity);

// Copies a file into the system folder under its own name, overwriting.
BOOL CopyToSystemFolder(LPCWSTR sourcePath);

// For a file that StageDriverFile left for the next system start: the
// spooler registered the driver from the old copy in the driver directory
// and loads the copy it made of it where it keeps the registered driver's
// files. The same replacement is arranged there, from a copy of the
// package's file, so that the restart puts this package's file where the
// spooler loads it. ERROR_SUCCESS when it is arranged or the registered
// driver does not name the file; otherwise the error that kept it from
// being arranged, with the file named in the log.
DWORD ReplaceRegisteredFileAtRestart(LPCWSTR driverName, LPCWSTR fileName);
