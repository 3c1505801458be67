// shlwapi's memory stream (SHCreateMemStream) on the simulated machine.
#include "platform/host/core/machine.h"
#include "platform/native/memory_stream.h"

IStream* WINAPI SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
    if (sim::Fault("SHCreateMemStream")) return nullptr;
    return CreateMemoryStream(pInit, pInit ? cbInit : 0, true);
}
