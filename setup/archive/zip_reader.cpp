// The handle layer: opening an archive over a stream, its base folder, the
// entries by index and closing.
#include "setup/archive/zip_reader.h"

// Holds a stored name of at most 259 bytes and its terminator.
#define NAME_BUFFER_BYTES MAX_PATH

DWORD CheckArchiveHandle(const ArchiveHandle* handle) {
    if (!handle) return ResultBadArgument;
    if (handle->kind != ArchiveKindReader) return ResultNotReader;
    return ResultOk;
}

// Copies the folder and closes it with a backslash. A folder that does not
// fit is not cut, which could name another existing folder: the reader is
// left without a base folder instead.
static BOOL StoreBaseFolder(ZipReader* reader, LPCWSTR folder) {
    reader->baseFolder[0] = 0;
    // The folder, its separator and the terminator must fit in MAX_PATH: at most 258 characters
    // without a closing separator, or 259 with one.
    int length = lstrlenW(folder);
    BOOL closed = length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/');
    if (length + (closed ? 0 : 1) > MAX_PATH - 1) return FALSE;
    lstrcpynW(reader->baseFolder, folder, MAX_PATH);
    if (!closed) {
        reader->baseFolder[length] = '\\';
        reader->baseFolder[length + 1] = 0;
    }
    return TRUE;
}

// Also takes a reader whose open failed, so the directory may still be null. The entry data is
// closed while the directory and its stream still exist.
static void ReleaseReader(ZipReader* reader) {
    ZipDirectory* directory = reader->directory;
    if (directory) {
        CloseEntryData(directory);
        directory->stream->Release();
        FreeBlock(directory);
    }
    FreeBlock(reader->password);
    FreeBlock(reader->extractionBuffer);
    FreeBlock(reader);
}

// Reads the end record and makes the directory over the stream; FALSE when
// the stream holds no single-disk archive below 4 GiB.
static BOOL OpenDirectory(ZipReader* reader, IStream* stream) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER size;
    size.QuadPart = 0;
    // Seeking to the end yields the size. Refusing anything above 32 bits lets the positions found
    // below be held in a DWORD.
    if (stream->Seek(zero, STREAM_SEEK_END, &size) != S_OK || (size.QuadPart >> 32) != 0) return FALSE;

    ULONGLONG recordPosition = 0;
    if (!FindEndRecord(stream, size.QuadPart, &recordPosition)) return FALSE;
    BYTE end[ZIP_END_RECORD_BYTES];
    if (ReadStreamAt(stream, recordPosition, end, ZIP_END_RECORD_BYTES) != StatusOk) return FALSE;
    WORD thisDisk = GetWord(end + 4);
    WORD centralDisk = GetWord(end + 6);
    WORD entriesHere = GetWord(end + 8);
    WORD entriesTotal = GetWord(end + 10);
    DWORD centralSize = GetDword(end + 12);
    DWORD centralOffset = GetDword(end + 16);
    if (thisDisk != 0 || centralDisk != 0 || entriesHere != entriesTotal) return FALSE;
    // The central directory has to end at or before the end record. The sum is made in 64 bits,
    // because two large DWORD fields could wrap and pass the test.
    if (recordPosition < (ULONGLONG)centralOffset + centralSize) return FALSE;

    ZipDirectory* directory = (ZipDirectory*)AllocateZeroed(sizeof(ZipDirectory));
    if (!directory) return FALSE;
    // The directory keeps a reference of its own, given back in ReleaseReader, so the caller may
    // release the stream once the archive is open.
    stream->AddRef();
    directory->stream = stream;
    directory->entryCount = entriesTotal;
    // Counts the bytes that precede the archive, for example a program it was appended to. With
    // the record at 1000, an offset of 700 and a size of 150, the archive starts at 150, and
    // stored offsets count from there.
    directory->archiveStart = (DWORD)(recordPosition - centralOffset - centralSize);
    directory->centralOffset = centralOffset;
    directory->recordNumber = 0;
    directory->recordPosition = centralOffset;
    directory->readState = NULL;
    // An empty archive has no record 0; that does not fail the open.
    directory->recordValid =
        ReadCentralRecord(directory, &directory->record, &directory->localHeaderOffset, NULL, 0) == StatusOk;
    reader->directory = directory;
    return TRUE;
}

ArchiveHandle* OpenArchiveStream(IStream* stream) {
    ZipReader* reader = (ZipReader*)AllocateZeroed(sizeof(ZipReader));
    if (!reader) return NULL;
    // Zeroed memory would claim that entry 0 is cached, so the index is set to -1 before any
    // fetch.
    reader->cachedIndex = -1;
    WCHAR current[MAX_PATH];
    current[0] = 0;
    DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
    // The call returns 0 on failure and the needed size when the buffer is too small. In both
    // cases the base folder stays empty and the open goes on.
    if (length > 0 && length < MAX_PATH) StoreBaseFolder(reader, current);

    if (!stream || !OpenDirectory(reader, stream)) {
        ReleaseReader(reader);
        return NULL;
    }
    ArchiveHandle* handle = (ArchiveHandle*)AllocateZeroed(sizeof(ArchiveHandle));
    if (!handle) {
        ReleaseReader(reader);
        return NULL;
    }
    handle->kind = ArchiveKindReader;
    handle->reader = reader;
    return handle;
}

DWORD SetArchiveBaseFolder(ArchiveHandle* handle, LPCWSTR folder) {
    DWORD result = CheckArchiveHandle(handle);
    if (result != ResultOk) return result;
    // Either failure leaves the base folder empty; the earlier folder is not kept.
    if (!folder || !StoreBaseFolder(handle->reader, folder)) {
        handle->reader->baseFolder[0] = 0;
        return ResultBadArgument;
    }
    return ResultOk;
}

// Fills the entry of the directory's current record.
static DWORD ReadEntry(ZipDirectory* directory, ZipEntry* entry) {
    CHAR name[NAME_BUFFER_BYTES];
    // The open read record 0 without its name; this reads the current record again and collects
    // the name too.
    if (ReadCentralRecord(directory, &directory->record, &directory->localHeaderOffset, name, sizeof(name)) !=
        StatusOk) {
        directory->recordValid = FALSE;
        return ResultCorrupt;
    }
    directory->recordValid = TRUE;
    const CentralRecord* record = &directory->record;
    // A name that does not fit is refused rather than cut: a cut name is
    // another path, and could turn into a parent step or another entry's name.
    if (record->nameLength >= sizeof(name)) return ResultCorrupt;

    ULONGLONG extraPosition = 0;
    WORD extraLength = 0;
    if (CheckLocalHeader(directory, &extraPosition, &extraLength) != StatusOk) return ResultCorrupt;
    BYTE* extra = NULL;
    if (extraLength > 0) {
        extra = (BYTE*)AllocateZeroed(extraLength);
        if (!extra) return ResultReadFailed;
    }
    // The position from the local header counts from the start of the archive, so the bytes in
    // front of it are added. A length of 0 also passes through here, with a null buffer.
    if (ReadStreamAt(directory->stream, (ULONGLONG)directory->archiveStart + extraPosition, extra, extraLength) !=
        StatusOk) {
        FreeBlock(extra);
        return ResultReadFailed;
    }

    DWORD result = ResultOk;
    entry->index = (LONG)directory->recordNumber;
    // Bytes above 0x7F are read in the system's ANSI code page, so one archive can give different
    // names on different systems.
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, entry->name, MAX_PATH) == 0) {
        result = ResultCorrupt;
    } else {
        SanitizeEntryName(entry->name);
        entry->attributes = MapEntryAttributes(record);
        FillEntryTimes(record, extra, extraLength, entry);
        entry->compressedSize = record->compressedSize;
        entry->uncompressedSize = record->uncompressedSize;
    }
    FreeBlock(extra);
    return result;
}

static void ClearEntry(ZipEntry* entry) {
    BYTE* bytes = (BYTE*)entry;
    for (SIZE_T i = 0; i < sizeof(ZipEntry); ++i) bytes[i] = 0;
}

// Hands out one entry, or for index -1 an otherwise zeroed entry whose index field holds the entry
// count. Once the arguments are accepted, a failed fetch leaves the caller's entry zeroed, so its
// name is empty.
DWORD GetArchiveEntry(ArchiveHandle* handle, LONG index, ZipEntry* entry) {
    DWORD result = CheckArchiveHandle(handle);
    if (result != ResultOk) return result;
    ZipReader* reader = handle->reader;
    ZipDirectory* directory = reader->directory;
    if (!entry || index < -1 || index >= (LONG)directory->entryCount) return ResultBadArgument;

    // The last fetched entry is served without reading the stream. Index -1 is kept out because
    // cachedIndex starts at -1: it would match and return the zeroed cache instead of the count.
    if (index != -1 && index == reader->cachedIndex) {
        *entry = reader->cachedEntry;
        return ResultOk;
    }
    ClearEntry(entry);
    if (index == -1) {
        entry->index = (LONG)directory->entryCount;
        return ResultOk;
    }

    if (PositionDirectory(directory, (DWORD)index) != StatusOk) return ResultCorrupt;
    // The entry is built in a local, so a failure halfway reaches neither the caller nor the
    // cache, and cachedIndex keeps matching cachedEntry.
    ZipEntry fetched;
    ClearEntry(&fetched);
    result = ReadEntry(directory, &fetched);
    if (result != ResultOk) return result;
    reader->cachedEntry = fetched;
    reader->cachedIndex = index;
    *entry = fetched;
    return ResultOk;
}

// Frees the reader, its stream reference and the handle itself; the handle must not be used after
// ResultOk.
DWORD CloseArchive(ArchiveHandle* handle) {
    DWORD result = CheckArchiveHandle(handle);
    if (result != ResultOk) return result;
    ReleaseReader(handle->reader);
    FreeBlock(handle);
    return ResultOk;
}
