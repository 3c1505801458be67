#include "setup/archive/archive.h"
#include "setup/launcher/setup_steps.h"
#include "setup/resources/resource.h"

namespace {

// Extracts every entry, also after a failure, and reports whether all
// extractions succeeded.
BOOL ExtractAllEntries(ArchiveHandle* archive) {
    SetArchiveBaseFolder(archive, SetupInstallFolder);
    ZipEntry entry = {};
    if (GetArchiveEntry(archive, -1, &entry) != ResultOk) return TRUE;
    LONG count = entry.index;
    BOOL complete = TRUE;
    for (LONG index = 0; index < count; ++index) {
        ZipEntry current = {};
        // An entry that cannot be fetched has no name to extract to.
        if (GetArchiveEntry(archive, index, &current) != ResultOk) {
            complete = FALSE;
            continue;
        }
        NoteEntryMade(current.name);
        if (ExtractArchiveEntry(archive, index, current.name) != ResultOk) complete = FALSE;
    }
    return complete;
}

}  // namespace

BOOL ExtractPayload() {
    HRSRC resource = FindResourceW(SetupInstance, MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), TEXT("driver"));
    if (!resource) return TRUE;
    DWORD size = SizeofResource(SetupInstance, resource);
    HGLOBAL loaded = LoadResource(SetupInstance, resource);
    const BYTE* bytes = loaded ? (const BYTE*)LockResource(loaded) : NULL;
    BOOL complete = TRUE;
    if (bytes && size != 0) {
        IStream* stream = SHCreateMemStream(bytes, size);
        ArchiveHandle* archive = stream ? OpenArchiveStream(stream) : NULL;
        if (stream) stream->Release();
        if (archive) {
            complete = ExtractAllEntries(archive);
            CloseArchive(archive);
        }
    }
    if (loaded) FreeResource(loaded);
    return complete;
}
