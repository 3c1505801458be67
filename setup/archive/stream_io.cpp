// Stream and memory access of the archive reader.
#include "setup/archive/zip_directory.h"

// Gives the reader absolute positioning and exact-length reads on the stream, little-endian number
// decoding and process-heap blocks. A read leaves the stream just behind its bytes, and
// ReadCentralRecord continues from there without seeking.
LONG SeekStream(IStream* stream, ULONGLONG position) {
    LARGE_INTEGER move;
    move.QuadPart = (LONGLONG)position;
    return stream->Seek(move, STREAM_SEEK_SET, NULL) == S_OK ? StatusOk : StatusIoError;
}

LONG ReadStreamAt(IStream* stream, ULONGLONG position, void* buffer, ULONG count) {
    if (SeekStream(stream, position) != StatusOk) return StatusIoError;
    if (count == 0) return StatusOk;
    ULONG got = 0;
    if (stream->Read(buffer, count, &got) != S_OK || got != count) return StatusIoError;
    return StatusOk;
}

WORD GetWord(const BYTE* bytes) { return (WORD)(bytes[0] | (bytes[1] << 8)); }

// Widening before the shift keeps a high top byte out of the sign bit of int. Bytes 50 4B 01 02
// give 0x02014b50.
DWORD GetDword(const BYTE* bytes) {
    return (DWORD)bytes[0] | ((DWORD)bytes[1] << 8) | ((DWORD)bytes[2] << 16) | ((DWORD)bytes[3] << 24);
}

void* AllocateZeroed(SIZE_T bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }

void* AllocateBuffer(SIZE_T bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void FreeBlock(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
