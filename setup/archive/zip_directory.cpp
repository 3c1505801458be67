// The central directory walk: the end record, central records one at a time
// and the local header of the current record.
#include "setup/archive/zip_directory.h"

// Locates the end record by searching backwards from the end of the stream, and walks the central
// directory with a cursor made of recordNumber, recordPosition and the record last read. Records
// vary in length, so the cursor can only step forward or restart at centralOffset.
// CheckLocalHeader works on the record under the cursor, which therefore has to be positioned
// first.
#define END_RECORD_SEARCH_BYTES 65535
#define END_RECORD_STEP_BYTES 1024
#define END_RECORD_WINDOW_BYTES 1028

#define CENTRAL_SIGNATURE 0x02014b50
#define LOCAL_SIGNATURE 0x04034b50
#define FLAG_DATA_DESCRIPTOR 0x0008

// Windows overlap by four bytes, so that a signature across the border of
// two windows is still seen.
BOOL FindEndRecord(IStream* stream, ULONGLONG size, ULONGLONG* recordPosition) {
    BYTE window[END_RECORD_WINDOW_BYTES];
    ULONGLONG maxBack = size < END_RECORD_SEARCH_BYTES ? size : END_RECORD_SEARCH_BYTES;
    // A stream of four bytes or fewer is not searched at all.
    if (maxBack <= 4) return FALSE;
    ULONGLONG back = 4;
    for (;;) {
        // For 3000 bytes the windows start at 1972, 948 and 0, each 1028 long; the last step is
        // cut to maxBack, which also ends the loop.
        back = back + END_RECORD_STEP_BYTES < maxBack ? back + END_RECORD_STEP_BYTES : maxBack;
        ULONGLONG start = size - back;
        ULONG length = (ULONG)(back < END_RECORD_WINDOW_BYTES ? back : END_RECORD_WINDOW_BYTES);
        if (ReadStreamAt(stream, start, window, length) != StatusOk) return FALSE;
        // Scanning downwards makes the match nearest the end win. The index is signed so that it
        // can drop below zero and stop the loop.
        for (LONG position = (LONG)length - 4; position >= 0; --position) {
            if (window[position] == 0x50 && window[position + 1] == 0x4B && window[position + 2] == 0x05 &&
                window[position + 3] == 0x06) {
                *recordPosition = start + (ULONG)position;
                return TRUE;
            }
        }
        if (back == maxBack) return FALSE;
    }
}

LONG ReadCentralRecord(ZipDirectory* directory, CentralRecord* record, DWORD* localHeaderOffset, CHAR* nameBuffer,
                       DWORD bufferSize) {
    BYTE fixed[ZIP_CENTRAL_HEADER_BYTES];
    ULONGLONG position = (ULONGLONG)directory->archiveStart + directory->recordPosition;
    // The signature is read alone because fewer than 46 bytes may follow the last record: an end
    // record without a comment has 22. Reading past the last record then gives StatusBadArchive
    // rather than a read error.
    if (ReadStreamAt(directory->stream, position, fixed, 4) != StatusOk) return StatusIoError;
    if (GetDword(fixed) != CENTRAL_SIGNATURE) return StatusBadArchive;
    ULONG got = 0;
    if (directory->stream->Read(fixed + 4, ZIP_CENTRAL_HEADER_BYTES - 4, &got) != S_OK ||
        got != ZIP_CENTRAL_HEADER_BYTES - 4)
        return StatusIoError;

    CentralRecord read;
    read.versionMadeBy = GetWord(fixed + 4);
    read.versionNeeded = GetWord(fixed + 6);
    read.flags = GetWord(fixed + 8);
    read.method = GetWord(fixed + 10);
    read.dosTime = GetWord(fixed + 12);
    read.dosDate = GetWord(fixed + 14);
    read.crc32 = GetDword(fixed + 16);
    read.compressedSize = GetDword(fixed + 20);
    read.uncompressedSize = GetDword(fixed + 24);
    read.nameLength = GetWord(fixed + 28);
    read.extraLength = GetWord(fixed + 30);
    read.commentLength = GetWord(fixed + 32);
    read.diskNumberStart = GetWord(fixed + 34);
    read.internalAttributes = GetWord(fixed + 36);
    read.externalAttributes = GetDword(fixed + 38);

    // The name directly follows the fixed part, where the last read left the stream, so no seek is
    // needed.
    if (nameBuffer && bufferSize > 0) {
        DWORD count = read.nameLength < bufferSize ? read.nameLength : bufferSize;
        if (count > 0) {
            got = 0;
            if (directory->stream->Read(nameBuffer, count, &got) != S_OK || got != count) return StatusIoError;
        }
        if (count < bufferSize) nameBuffer[count] = 0;
    }
    *record = read;
    *localHeaderOffset = GetDword(fixed + 42);
    return StatusOk;
}

// On failure the previous record's values stay in place, so recordValid must be tested before the
// record is used.
static void ReadCurrentRecord(ZipDirectory* directory) {
    directory->recordValid =
        ReadCentralRecord(directory, &directory->record, &directory->localHeaderOffset, NULL, 0) == StatusOk;
}

// StatusOk says that the cursor stands on the index, not that the record there was readable;
// recordValid tells that, and OpenEntryData tests it. Asking for the current index reads nothing.
LONG PositionDirectory(ZipDirectory* directory, DWORD index) {
    if (index < directory->recordNumber) {
        directory->recordNumber = 0;
        directory->recordPosition = directory->centralOffset;
        ReadCurrentRecord(directory);
    }
    while (directory->recordNumber < index) {
        // Without a readable record there is no length to step over.
        if (!directory->recordValid) return StatusBadArchive;
        const CentralRecord* record = &directory->record;
        // A record with a 9-byte name, 24 extra bytes and no comment moves the cursor by 46 + 9 +
        // 24 = 79.
        directory->recordPosition +=
            ZIP_CENTRAL_HEADER_BYTES + record->nameLength + record->extraLength + record->commentLength;
        directory->recordNumber += 1;
        ReadCurrentRecord(directory);
    }
    return StatusOk;
}

LONG CheckLocalHeader(ZipDirectory* directory, ULONGLONG* extraPosition, WORD* extraLength) {
    BYTE header[ZIP_LOCAL_HEADER_BYTES];
    ULONGLONG position = (ULONGLONG)directory->archiveStart + directory->localHeaderOffset;
    if (ReadStreamAt(directory->stream, position, header, ZIP_LOCAL_HEADER_BYTES) != StatusOk) return StatusIoError;
    const CentralRecord* central = &directory->record;
    if (GetDword(header) != LOCAL_SIGNATURE) return StatusBadArchive;
    WORD flags = GetWord(header + 6);
    WORD method = GetWord(header + 8);
    // Only stored (0) and deflated (8) entries pass, so ReadEntryData can treat whatever is not
    // stored as deflate.
    if (method != central->method || (method != 0 && method != 8)) return StatusBadArchive;
    // With a data descriptor the local CRC-32 and sizes may be zero because the real ones follow
    // the data, so they are compared only when the flag is clear.
    if (!(flags & FLAG_DATA_DESCRIPTOR)) {
        if (GetDword(header + 14) != central->crc32 || GetDword(header + 18) != central->compressedSize ||
            GetDword(header + 22) != central->uncompressedSize)
            return StatusBadArchive;
    }
    // The lengths alone are compared, not the names; the position of the extra field below depends
    // on their being equal.
    if (GetWord(header + 26) != central->nameLength) return StatusBadArchive;
    *extraPosition = (ULONGLONG)directory->localHeaderOffset + ZIP_LOCAL_HEADER_BYTES + central->nameLength;
    *extraLength = GetWord(header + 28);
    return StatusOk;
}
