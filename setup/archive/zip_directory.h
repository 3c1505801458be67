// The directory layer of the archive reader: the central directory walked
// one record at a time over the byte stream, local headers checked on
// demand, and the data of one entry at a time. Its routines return the
// signed statuses below.
#pragma once

#include <zlib.h>

#include "platform/win32.h"

enum : LONG {
    StatusOk = 0,
    StatusIoError = -1,
    StatusBadParameter = -102,
    StatusBadArchive = -103,
    StatusNoMemory = -104,
    StatusBadPassword = -106,
};

// Data moves through the reader in pieces of this size.
#define ARCHIVE_PIECE_BYTES 16384

#define ZIP_END_RECORD_BYTES 22
#define ZIP_CENTRAL_HEADER_BYTES 46
#define ZIP_LOCAL_HEADER_BYTES 30

// A central directory file header from "version made by" to "external file
// attributes", as stored.
struct CentralRecord {
    WORD versionMadeBy;
    WORD versionNeeded;
    WORD flags;
    WORD method;
    WORD dosTime;
    WORD dosDate;
    DWORD crc32;
    DWORD compressedSize;
    DWORD uncompressedSize;
    WORD nameLength;
    WORD extraLength;
    WORD commentLength;
    WORD diskNumberStart;
    WORD internalAttributes;
    DWORD externalAttributes;
};

// The open data of one entry. Positions are relative to the archive start.
struct EntryReadState {
    BYTE* input;
    BYTE* inputNext;
    DWORD inputLeft;
    z_stream inflater;
    BOOL inflaterReady;
    ULONGLONG dataPosition;
    DWORD compressedLeft;
    DWORD uncompressedLeft;
    IStream* stream;
    WORD method;
    DWORD archiveStart;
    BOOL encrypted;
    DWORD keys[3];
    DWORD headerLeft;
    BYTE checkByte;
};

struct ZipDirectory {
    IStream* stream;
    DWORD entryCount;
    DWORD archiveStart;
    DWORD centralOffset;
    DWORD recordNumber;
    ULONGLONG recordPosition;
    BOOL recordValid;
    CentralRecord record;
    DWORD localHeaderOffset;
    EntryReadState* readState;
};

// Stream access: absolute seeks, and reads that count as failed unless every
// byte asked for arrives.
LONG SeekStream(IStream* stream, ULONGLONG position);
LONG ReadStreamAt(IStream* stream, ULONGLONG position, void* buffer, ULONG count);
WORD GetWord(const BYTE* bytes);
DWORD GetDword(const BYTE* bytes);

// Memory of the reader: blocks from the process heap, zero-filled or, for
// buffers that are always written before they are read, as they come.
void* AllocateZeroed(SIZE_T bytes);
void* AllocateBuffer(SIZE_T bytes);
void FreeBlock(void* block);

// Finds the end-of-central-directory signature nearest to the end of the
// stream, at most 65,535 bytes back. FALSE when there is none.
BOOL FindEndRecord(IStream* stream, ULONGLONG size, ULONGLONG* recordPosition);

// Reads the central record at the directory's current position. With a name
// buffer, a name shorter than the buffer is read whole and terminated; a
// longer one fills the buffer without terminator. Outputs change only on
// success.
LONG ReadCentralRecord(ZipDirectory* directory, CentralRecord* record, DWORD* localHeaderOffset, CHAR* nameBuffer,
                       DWORD bufferSize);

// Moves the cursor to the record of the index, back to record 0 first when
// the index lies behind it. StatusBadArchive when the walk meets a record
// that could not be read.
LONG PositionDirectory(ZipDirectory* directory, DWORD index);

// Checks the current record's local header against it and yields where its
// extra field lies (relative to the archive start) and how long it is.
LONG CheckLocalHeader(ZipDirectory* directory, ULONGLONG* extraPosition, WORD* extraLength);

LONG OpenEntryData(ZipDirectory* directory, LPCSTR password);
// Produces up to length bytes of the open entry; the count or a negative
// status (zlib's own results included). *endOfData is set once the entry's
// data is complete.
LONG ReadEntryData(ZipDirectory* directory, BYTE* buffer, DWORD length, BOOL* endOfData);
void CloseEntryData(ZipDirectory* directory);
