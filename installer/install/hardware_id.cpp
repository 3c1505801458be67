#include "installer/install/hardware_id.h"

namespace {

const WORD kLowTable[16] = {
    0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
    0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440,
};

const WORD kHighTable[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600,
};

}  // namespace

WORD HardwareIdChecksum(const BYTE* bytes, SIZE_T count) {
    WORD value = 0;
    for (SIZE_T i = 0; i < count; ++i) {
        BYTE index = (BYTE)((value & 0xFF) ^ bytes[i]);
        value = (WORD)(kLowTable[index & 0x0F] ^ kHighTable[index >> 4] ^ (value >> 8));
    }
    return value;
}
