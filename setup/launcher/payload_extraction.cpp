#include "common/install_log.h"
#include "setup/archive/archive.h"
#include "setup/launcher/setup_steps.h"
#include "setup/resources/resource.h"

namespace {

// Extracts every entry, also after a failure, and reports whether all
// extractions succeeded; each entry that failed has a line of its own in
// the log, and firstError keeps the Windows error of the first.
BOOL ExtractAllEntries(ArchiveHandle* archive, DWORD* firstError) {
    SetArchiveBaseFolder(archive, SetupInstallFolder);
    ZipEntry entry = {};
    if (GetArchiveEntry(archive, -1, &entry) != ResultOk) return TRUE;
    LONG count = entry.index;
    BOOL complete = TRUE;
    for (LONG index = 0; index < count; ++index) {
        ZipEntry current = {};
        SetLastError(ERROR_SUCCESS);
        // An entry that cannot be fetched has no name to extract to.
        BOOL fetched = GetArchiveEntry(archive, index, &current) == ResultOk;
        if (fetched) NoteEntryMade(current.name);
        if (!fetched || ExtractArchiveEntry(archive, index, current.name) != ResultOk) {
            // A damaged entry sets no Windows error.
            DWORD error = GetLastError() ? GetLastError() : (DWORD)ERROR_INSTALL_FAILURE;
            LogStepData(TEXT("Unpack an entry"), current.name, TEXT("failed"), error);
            if (complete) *firstError = error;
            complete = FALSE;
        }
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
    DWORD firstError = ERROR_SUCCESS;
    if (bytes && size != 0) {
        IStream* stream = SHCreateMemStream(bytes, size);
        ArchiveHandle* archive = stream ? OpenArchiveStream(stream) : NULL;
        if (stream) stream->Release();
        if (archive) {
            complete = ExtractAllEntries(archive, &firstError);
            CloseArchive(archive);
        }
    }
    if (loaded) FreeResource(loaded);
    if (!complete) SetLastError(firstError);
    return complete;
}
