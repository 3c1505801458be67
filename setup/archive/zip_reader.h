// The handle layer's reader and the rules that turn a central record into a
// ZipEntry, shared by the reader and the extraction.
#pragma once

#include "setup/archive/archive.h"
#include "setup/archive/zip_directory.h"

struct ZipReader {
    ZipDirectory* directory;
    ZipEntry cachedEntry;
    LONG cachedIndex;
    CHAR* password;
    BYTE* extractionBuffer;
    // Ends in a separator; empty when no usable folder was given.
    WCHAR baseFolder[MAX_PATH];
    // The folder that the last file was created in (its full path, as
    // joined); the next file of the same folder does not test it again.
    WCHAR lastFileFolder[MAX_PATH];
};

// ResultOk for a reader handle, else the result the operation gives.
DWORD CheckArchiveHandle(const ArchiveHandle* handle);

// Makes a stored name safe as a relative path, in place.
void SanitizeEntryName(LPWSTR name);

DWORD MapEntryAttributes(const CentralRecord* record);

// The record's DOS time in all three slots, replaced by the times of the
// first extended timestamp block of the local extra field.
void FillEntryTimes(const CentralRecord* record, const BYTE* localExtra, DWORD localExtraLength, ZipEntry* entry);
