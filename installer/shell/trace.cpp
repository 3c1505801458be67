#include "installer/shell/trace.h"

#include "common/bounded_format.h"

namespace {

const int kFormatCapacity = 256;
const int kLineCapacity = 768;

}  // namespace

void TraceMessage(LPCSTR format, ...) {
    if (!format || lstrlenA(format) >= kFormatCapacity) return;

    // Kept per call rather than process-wide, so that no two threads can
    // ever share them.
    WCHAR wideFormat[kFormatCapacity];
    WCHAR line[kLineCapacity];
    if (MultiByteToWideChar(CP_ACP, 0, format, -1, wideFormat, kFormatCapacity) == 0) return;

    va_list arguments;
    va_start(arguments, format);
    HRESULT result = FormatToBufferV(line, kLineCapacity, wideFormat, arguments);
    va_end(arguments);
    if (result != S_OK) return;

    OutputDebugStringW(line);
    OutputDebugStringW(TEXT("\n"));
}
