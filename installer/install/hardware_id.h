// The checksum that completes a USB printer's Plug and Play hardware ID.
#pragma once

#include "platform/win32.h"

// CRC-16 with the reflected polynomial 0xA001, computed with two 16-entry
// tables; the last entry of the high table is 0x4600 (not CRC-16/ARC's
// 0x4400), so results differ from CRC-16/ARC whenever a step meets a byte
// index of 0xF0 or more.
WORD HardwareIdChecksum(const BYTE* bytes, SIZE_T count);
