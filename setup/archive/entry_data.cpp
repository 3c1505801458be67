// The data of one entry: stored or raw-deflated, optionally behind
// traditional PKWARE encryption, produced piece by piece.
#include "setup/archive/zip_directory.h"

// Produces the bytes of the entry whose central record is current, reading its compressed bytes
// from the stream in pieces, decrypting each piece as it arrives and then copying or inflating it.
// OpenEntryData checks the local header and hangs an EntryReadState on the directory;
// ReadEntryData is then called until it reports the end, and CloseEntryData releases the state.
// One entry is open at a time. The cipher keys and the counters of bytes left live in that state
// and move forward only, so reading again from the start means opening again.
#define FLAG_ENCRYPTED 0x0001
#define FLAG_DATA_DESCRIPTOR 0x0008
#define ENCRYPTION_HEADER_BYTES 12

// The order matters: the second key takes in the new first key, and the third the top byte of the
// new second key. The plain byte, not the encrypted one, drives the change, so one wrong byte
// spoils all that follow.
static void UpdateKeys(DWORD* keys, BYTE plain, const z_crc_t* table) {
    keys[0] = (keys[0] >> 8) ^ (DWORD)table[(keys[0] ^ plain) & 0xFF];
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = (keys[2] >> 8) ^ (DWORD)table[(keys[2] ^ (keys[1] >> 24)) & 0xFF];
}

// The mask keeps the product within 32 bits: at most 0xFFFF * 0xFFFE. With a low half of 0x0100,
// temp is 0x0102, 258 * 259 is 66822, and shifting by 8 and keeping the low byte gives 5.
static BYTE DecryptByte(const DWORD* keys) {
    DWORD temp = (keys[2] & 0xFFFF) | 2;
    return (BYTE)((temp * (temp ^ 1)) >> 8);
}

// The keys carry over from piece to piece, so each byte must pass through here exactly once and in
// stream order.
static void DecryptInPlace(EntryReadState* state, BYTE* bytes, DWORD count) {
    const z_crc_t* table = get_crc_table();
    for (DWORD i = 0; i < count; ++i) {
        BYTE plain = (BYTE)(bytes[i] ^ DecryptByte(state->keys));
        UpdateKeys(state->keys, plain, table);
        bytes[i] = plain;
    }
}

LONG OpenEntryData(ZipDirectory* directory, LPCSTR password) {
    if (!directory || !directory->recordValid) return StatusBadParameter;
    CloseEntryData(directory);

    ULONGLONG extraPosition = 0;
    WORD extraLength = 0;
    if (CheckLocalHeader(directory, &extraPosition, &extraLength) != StatusOk) return StatusBadArchive;

    EntryReadState* state = (EntryReadState*)AllocateZeroed(sizeof(EntryReadState));
    if (!state) return StatusNoMemory;
    state->input = (BYTE*)AllocateBuffer(ARCHIVE_PIECE_BYTES);
    if (!state->input) {
        FreeBlock(state);
        return StatusNoMemory;
    }

    const CentralRecord* record = &directory->record;
    state->method = record->method;
    state->compressedLeft = record->compressedSize;
    state->uncompressedLeft = record->uncompressedSize;
    state->encrypted = (record->flags & FLAG_ENCRYPTED) != 0;
    state->stream = directory->stream;
    state->archiveStart = directory->archiveStart;
    state->dataPosition = extraPosition + extraLength;
    state->inputNext = state->input;
    state->inputLeft = 0;

    // With a data descriptor the CRC-32 may not be known when the header is
    // written, so the time stands in for it.
    state->checkByte =
        (record->flags & FLAG_DATA_DESCRIPTOR) ? (BYTE)(record->dosTime >> 8) : (BYTE)(record->crc32 >> 24);
    state->keys[0] = 305419896u;
    state->keys[1] = 591751049u;
    state->keys[2] = 878082192u;
    if (password) {
        const z_crc_t* table = get_crc_table();
        for (LPCSTR p = password; *p; ++p) UpdateKeys(state->keys, (BYTE)*p, table);
    }
    state->headerLeft = state->encrypted ? ENCRYPTION_HEADER_BYTES : 0;

    if (state->method == 8) state->inflaterReady = inflateInit2(&state->inflater, -15) == Z_OK;

    directory->readState = state;
    return StatusOk;
}

// Reads the next piece of stored data into the empty input buffer.
static LONG RefillInput(EntryReadState* state) {
    // The piece never reaches past the entry's compressed bytes into whatever follows them.
    ULONG chunk = state->compressedLeft < ARCHIVE_PIECE_BYTES ? state->compressedLeft : ARCHIVE_PIECE_BYTES;
    // Directory reads move the same stream, so its position cannot be relied on between two
    // pieces.
    if (SeekStream(state->stream, (ULONGLONG)state->archiveStart + state->dataPosition) != StatusOk)
        return StatusIoError;
    ULONG got = 0;
    // A read that delivers nothing would leave the loop without progress.
    if (state->stream->Read(state->input, chunk, &got) != S_OK || got == 0 || got > chunk) return StatusIoError;
    // A short read is accepted: if 5000 of 16384 bytes arrive, the next piece starts 5000 further
    // on.
    state->dataPosition += got;
    state->compressedLeft -= got;
    state->inputNext = state->input;
    state->inputLeft = got;
    if (state->encrypted) DecryptInPlace(state, state->input, got);
    return StatusOk;
}

LONG ReadEntryData(ZipDirectory* directory, BYTE* buffer, DWORD length, BOOL* endOfData) {
    *endOfData = FALSE;
    if (!directory || !directory->readState) return StatusBadParameter;
    if (length == 0) return 0;
    EntryReadState* state = directory->readState;

    // Capping at the declared size keeps an entry from producing more bytes than its record
    // states.
    DWORD room = length < state->uncompressedLeft ? length : state->uncompressedLeft;
    if (room == 0) {
        *endOfData = TRUE;
        return 0;
    }
    DWORD produced = 0;
    while (room > 0) {
        // A refill overwrites the buffer from its start, so it waits until the previous piece is
        // used up.
        if (state->inputLeft == 0 && state->compressedLeft > 0) {
            LONG status = RefillInput(state);
            if (status != StatusOk) return status;
        }

        // The encryption header may be split between reads: if the first brings 5 bytes, 5 are
        // skipped and 7 stay due from the next. Its final byte alone is compared with checkByte.
        DWORD skip = state->headerLeft < state->inputLeft ? state->headerLeft : state->inputLeft;
        if (skip > 0) {
            BYTE last = state->inputNext[skip - 1];
            state->inputNext += skip;
            state->inputLeft -= skip;
            state->headerLeft -= skip;
            if (state->headerLeft == 0 && last != state->checkByte) return StatusBadPassword;
        }

        // Stored data, and the encryption header, need input to go on; when
        // the entry's bytes are used up, what was produced is all there is.
        if (state->inputLeft == 0 && (state->method == 0 || state->headerLeft > 0)) {
            if (state->compressedLeft == 0) break;
            continue;
        }

        if (state->method == 0) {
            DWORD count = room < state->inputLeft ? room : state->inputLeft;
            for (DWORD i = 0; i < count; ++i) buffer[produced + i] = state->inputNext[i];
            state->inputNext += count;
            state->inputLeft -= count;
            room -= count;
            state->uncompressedLeft -= count;
            produced += count;
            if (state->uncompressedLeft == 0) *endOfData = TRUE;
            continue;
        }

        if (!state->inflaterReady) return Z_STREAM_ERROR;
        z_stream* inflater = &state->inflater;
        inflater->next_in = state->inputNext;
        inflater->avail_in = state->inputLeft;
        inflater->next_out = buffer + produced;
        inflater->avail_out = room;
        int result = inflate(inflater, Z_NO_FLUSH);
        // Output is measured by the room zlib used up, since one call may consume input without
        // producing anything.
        DWORD out = room - inflater->avail_out;
        state->inputNext = inflater->next_in;
        state->inputLeft = inflater->avail_in;
        room -= out;
        state->uncompressedLeft -= out;
        produced += out;
        // A stream that ends early also counts as the end here; WriteEntryData compares the total
        // with the entry's size.
        if (result == Z_STREAM_END || state->uncompressedLeft == 0) {
            *endOfData = TRUE;
            return (LONG)produced;
        }
        // A positive result such as Z_NEED_DICT would be taken for a byte count, so it becomes an
        // error. Input that runs out ends here as well, with Z_BUF_ERROR.
        if (result != Z_OK) return result < 0 ? result : Z_DATA_ERROR;
    }
    return (LONG)produced;
}

void CloseEntryData(ZipDirectory* directory) {
    if (!directory || !directory->readState) return;
    EntryReadState* state = directory->readState;
    FreeBlock(state->input);
    // The inflater lies inside the state, so zlib's memory has to go before the state does.
    if (state->inflaterReady) inflateEnd(&state->inflater);
    FreeBlock(state);
    directory->readState = NULL;
}
