// Writing one entry to disk: a folder entry as folders, a file entry as a
// file with its data, attributes and times.
#include "setup/archive/zip_reader.h"

#include "common/bounded_format.h"

static BOOL IsSeparator(WCHAR c) { return c == '\\' || c == '/'; }

// A name that names its own place: a leading separator or a drive.
static BOOL IsAbsoluteName(LPCWSTR name) { return IsSeparator(name[0]) || (name[0] && name[1] == ':'); }

static void CreateMissingFolder(LPCWSTR path) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(path, NULL);
}

// Creates base folder + the first length units of folder, its parents first:
// the text in front of its last separator (unless that is the first unit),
// then the text itself. A text closed by a separator names the folder just
// made for the text in front of it, which is not tested twice. A join that
// does not fit MAX_PATH units is not made; the parents that fit still are.
static void MakeFolderPrefix(LPCWSTR baseFolder, LPCWSTR folder, int length) {
    if (length == 0) return;
    int separator = length - 1;
    while (separator >= 0 && !IsSeparator(folder[separator])) --separator;
    if (separator > 0) {
        MakeFolderPrefix(baseFolder, folder, separator);
        if (separator == length - 1) return;
    }
    int baseLength = baseFolder ? lstrlenW(baseFolder) : 0;
    if (baseLength + length > MAX_PATH - 1) return;
    WCHAR path[MAX_PATH];
    for (int i = 0; i < baseLength; ++i) path[i] = baseFolder[i];
    for (int i = 0; i < length; ++i) path[baseLength + i] = folder[i];
    path[baseLength + length] = 0;
    CreateMissingFolder(path);
}

// Creates the folder under the base folder (when one is given) with every
// missing parent, from the top down.
static void MakeFolderPath(LPCWSTR baseFolder, LPCWSTR folder) {
    if (baseFolder) CreateMissingFolder(baseFolder);
    MakeFolderPrefix(baseFolder, folder, lstrlenW(folder));
}

// Splits the target name after its last separator.
static int FolderPartLength(LPCWSTR name) {
    int length = 0;
    for (int i = 0; name[i]; ++i) {
        if (IsSeparator(name[i])) length = i + 1;
    }
    return length;
}

// Writes the open entry's data into the file; ResultOk only when the data
// ended where the entry says and its CRC-32 matches.
static DWORD WriteEntryData(ZipReader* reader, HANDLE file, const ZipEntry* entry) {
    ZipDirectory* directory = reader->directory;
    DWORD expectedCrc = directory->record.crc32;
    uLong crc = crc32(0L, Z_NULL, 0);
    DWORD total = 0;
    for (;;) {
        BOOL endOfData = FALSE;
        LONG count = ReadEntryData(directory, reader->extractionBuffer, ARCHIVE_PIECE_BYTES, &endOfData);
        if (count == StatusBadPassword) return ResultPassword;
        if (count < 0) return ResultInflateFailed;
        if (count > 0) {
            DWORD written = 0;
            if (!WriteFile(file, reader->extractionBuffer, (DWORD)count, &written, NULL) || written != (DWORD)count)
                return ResultWriteFailed;
            crc = crc32(crc, reader->extractionBuffer, (uInt)count);
            total += (DWORD)count;
        }
        if (endOfData) {
            if (total != entry->uncompressedSize || (DWORD)crc != expectedCrc) return ResultInflateFailed;
            SetFileTime(file, &entry->creationTime, &entry->accessTime, &entry->modificationTime);
            return ResultOk;
        }
        if (count == 0) return ResultInflateFailed;
    }
}

DWORD ExtractArchiveEntry(ArchiveHandle* handle, LONG index, LPCWSTR targetName) {
    DWORD result = CheckArchiveHandle(handle);
    if (result != ResultOk) return result;
    ZipReader* reader = handle->reader;
    ZipDirectory* directory = reader->directory;
    if (index < 0 || index >= (LONG)directory->entryCount || !targetName || lstrlenW(targetName) > MAX_PATH - 1)
        return ResultBadArgument;

    if (PositionDirectory(directory, (DWORD)index) != StatusOk) return ResultCorrupt;
    ZipEntry entry;
    result = GetArchiveEntry(handle, index, &entry);
    if (result != ResultOk) return result;

    // Without a base folder a relative name would land in the current
    // directory; such an entry is not extracted at all.
    LPCWSTR base = reader->baseFolder;
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (IsAbsoluteName(targetName)) {
            MakeFolderPath(NULL, targetName);
        } else {
            if (!base[0]) return ResultCannotCreate;
            MakeFolderPath(base, targetName);
        }
        return ResultOk;
    }

    int folderLength = FolderPartLength(targetName);
    WCHAR folder[MAX_PATH];
    for (int i = 0; i < folderLength; ++i) folder[i] = targetName[i];
    folder[folderLength] = 0;
    LPCWSTR fileName = targetName + folderLength;

    WCHAR fullPath[MAX_PATH];
    LPCWSTR folderBase = NULL;
    if (folderLength > 0 && IsAbsoluteName(folder)) {
        FormatToBuffer(fullPath, MAX_PATH, TEXT("%ws%ws"), folder, fileName);
    } else {
        if (!base[0] || lstrlenW(base) + lstrlenW(targetName) > MAX_PATH - 1) return ResultCannotCreate;
        FormatToBuffer(fullPath, MAX_PATH, TEXT("%ws%ws%ws"), base, folder, fileName);
        folderBase = base;
    }

    // Files come folder by folder: a folder that the previous file was
    // created in is not tested again, unless it has gone since.
    int fullFolderLength = lstrlenW(fullPath) - lstrlenW(fileName);
    BOOL sameFolder = lstrlenW(reader->lastFileFolder) == fullFolderLength;
    for (int i = 0; sameFolder && i < fullFolderLength; ++i) sameFolder = reader->lastFileFolder[i] == fullPath[i];
    reader->lastFileFolder[0] = 0;
    if (!sameFolder) MakeFolderPath(folderBase, folder);
    HANDLE file = CreateFileW(fullPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, entry.attributes, NULL);
    if (file == INVALID_HANDLE_VALUE && sameFolder && GetLastError() == ERROR_PATH_NOT_FOUND) {
        MakeFolderPath(folderBase, folder);
        file = CreateFileW(fullPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, entry.attributes, NULL);
    }
    if (file == INVALID_HANDLE_VALUE) return ResultCannotCreate;
    lstrcpynW(reader->lastFileFolder, fullPath, fullFolderLength + 1);

    OpenEntryData(directory, reader->password);
    if (!reader->extractionBuffer) reader->extractionBuffer = (BYTE*)AllocateZeroed(ARCHIVE_PIECE_BYTES);
    result = reader->extractionBuffer ? WriteEntryData(reader, file, &entry) : ResultInflateFailed;
    CloseHandle(file);
    CloseEntryData(directory);
    return result;
}
