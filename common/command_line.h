// The part of a process command line that follows the program name, as the
// startup code hands it to wWinMain.
#pragma once

#include "platform/win32.h"

// Returns the first character after the program name (quoted or not) and the
// blanks behind it; an empty string when nothing follows. The result points
// into commandLine.
LPWSTR SkipProgramName(LPWSTR commandLine);
