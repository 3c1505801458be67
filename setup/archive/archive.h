// The ZIP archive reader as the setup program sees it: an archive opened over
// a byte stream, its entries fetched by index, and each entry extracted under
// a base folder.
#pragma once

#include "platform/win32.h"

// Result codes of the archive operations.
enum : DWORD {
    ResultOk = 0x0,
    ResultCannotCreate = 0x200,
    ResultWriteFailed = 0x400,
    ResultCorrupt = 0x700,
    ResultReadFailed = 0x800,
    ResultPassword = 0x1000,
    ResultBadArgument = 0x10000,
    ResultNotReader = 0x80000,
    ResultInflateFailed = 0x5000000,
};

// Kind of an ArchiveHandle that holds a reader, the only kind there is.
enum : LONG { ArchiveKindReader = 1 };

struct ZipReader;

struct ArchiveHandle {
    LONG kind;
    ZipReader* reader;
};

// One entry as callers see it. The name is relative: no drive, no leading
// separator and no parent-folder step followed by a separator.
struct ZipEntry {
    LONG index;
    WCHAR name[MAX_PATH];
    DWORD attributes;
    FILETIME accessTime;
    FILETIME creationTime;
    FILETIME modificationTime;
    DWORD compressedSize;
    DWORD uncompressedSize;
};

// Opens the archive in the stream and takes a reference on the stream for as
// long as the archive stays open. NULL when the stream holds no archive that
// can be read.
ArchiveHandle* OpenArchiveStream(IStream* stream);

// Sets the folder that relative target names are extracted under. A folder
// that with its closing separator does not fit MAX_PATH - 1 units
// is refused with ResultBadArgument and leaves the archive without a base
// folder, so that no entry lands anywhere else.
DWORD SetArchiveBaseFolder(ArchiveHandle* handle, LPCWSTR folder);

// Index -1 yields the entry count in entry->index; 0 to count - 1 the entry.
DWORD GetArchiveEntry(ArchiveHandle* handle, LONG index, ZipEntry* entry);

// Writes the entry to the target name, under the base folder unless the name
// begins with a separator or a drive. A file is reported as ResultOk only
// when all its bytes were produced and match the entry's CRC-32.
DWORD ExtractArchiveEntry(ArchiveHandle* handle, LONG index, LPCWSTR targetName);

DWORD CloseArchive(ArchiveHandle* handle);
