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
