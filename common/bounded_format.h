// The project's bounded wide formatter, used by both programs on both
// platforms for every path, name and command line built in a fixed buffer.
#pragma once

#include <stdarg.h>

#include "platform/win32.h"

#define FORMAT_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define FORMAT_E_INVALID_PARAMETER ((HRESULT)0x80070057L)

// Formats into destination, which holds capacity wide characters including
// the terminator. A longer text is cut to capacity - 1 characters and
// FORMAT_E_INSUFFICIENT_BUFFER returned; the text is always terminated. A
// capacity of 0 writes nothing; one above 2147483647 is refused and the
// destination emptied. Conversions: %s and %ws (wide string), %d and %i
// (32-bit signed), %u, %x and %X (32-bit unsigned), %%, with the flags "-"
// and "0", a width and a precision as printf has them.
HRESULT FormatToBuffer(LPWSTR destination, SIZE_T capacity, LPCWSTR format, ...);
HRESULT FormatToBufferV(LPWSTR destination, SIZE_T capacity, LPCWSTR format, va_list arguments);
