// The in-memory IStream of both Linux backends: the simulated machine's
// SHCreateMemStream and the native layer's stream over a mapped file.
#pragma once

#include "platform/win32.h"

// A stream over size bytes at bytes with one reference, or NULL when it
// cannot be made. With copy, the stream holds a copy of its own, as
// SHCreateMemStream does; without, it reads the caller's bytes in place
// (they must outlive every clone) and copies them only on its first write
// or size change. Reads, seeks, writes, Stat and Clone behave as Windows'
// memory stream does.
IStream* CreateMemoryStream(const BYTE* bytes, ULONGLONG size, bool copy);
