// The diagnostic trace of the install path: one line on the debugger output.
#pragma once

#include "platform/win32.h"

// Formats a narrow ASCII format text (%ws a wide string, %d a 32-bit signed
// number) and writes the line, then a line feed, to the debugger output. A
// format of 256 bytes or more, or a line longer than 767 characters, is
// dropped whole.
void TraceMessage(LPCSTR format, ...);
