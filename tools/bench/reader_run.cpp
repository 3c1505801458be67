// The project's archive reader on the native file layer, as setup uses it:
// every entry fetched and extracted under a base folder; or every entry's
// data only read and checked, without the files.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "setup/archive/zip_reader.h"
#include "tools/bench/bench_runs.h"
#include "tools/bench/mapped_file.h"
#include "platform/native/memory_stream.h"
#include "platform/native/native_files.h"

namespace bench {
namespace {

// Over a copy of the archive's bytes, as setup's SHCreateMemStream makes one
// of its resource.
ArchiveHandle* Open(const MappedFile& file) {
    IStream* stream = CreateMemoryStream(file.bytes, file.size, true);
    ArchiveHandle* archive = OpenArchiveStream(stream);
    stream->Release();
    if (!archive) fprintf(stderr, "the reader does not open the archive\n");
    return archive;
}

LONG EntryCount(ArchiveHandle* archive) {
    ZipEntry entry;
    // Index -1 asks about the archive as a whole, and the number of entries comes back in
    // entry.index.
    return GetArchiveEntry(archive, -1, &entry) == ResultOk ? entry.index : -1;
}

// The entry's data through the directory layer, summed as it passes.
bool ReadEntry(ZipReader* reader, BYTE* buffer) {
    ZipDirectory* directory = reader->directory;
    // No index is passed: the directory supplies the entry it stands on, so GetArchiveEntry must
    // select it first.
    if (OpenEntryData(directory, NULL) != StatusOk) return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    DWORD total = 0;
    bool complete = false;
    for (;;) {
        BOOL end = FALSE;
        LONG count = ReadEntryData(directory, buffer, ARCHIVE_PIECE_BYTES, &end);
        if (count < 0) break;
        // The piece is summed before the end flag is looked at, because the last data can arrive
        // together with it.
        crc = crc32(crc, buffer, uInt(count));
        total += DWORD(count);
        if (end) {
            // Whole means that both the length and the CRC-32 match the entry's record.
            complete = total == directory->record.uncompressedSize && crc == directory->record.crc32;
            break;
        }
        // No data and no end would otherwise repeat forever; the entry counts as incomplete.
        if (count == 0) break;
    }
    CloseEntryData(directory);
    return complete;
}

}  // namespace

int RunReader(const char* archivePath, const char* folder) {
    MappedFile file = MapFile(archivePath);
    ArchiveHandle* archive = Open(file);
    if (!archive) return 1;
    std::u16string base;
    // Each byte becomes one UTF-16 unit, so the folder must be given in ASCII.
    for (const char* c = folder; *c; ++c) base += char16_t(*c);
    if (SetArchiveBaseFolder(archive, base.c_str()) != ResultOk) return 1;
    LONG count = EntryCount(archive);
    int failures = 0;
    for (LONG i = 0; i < count; ++i) {
        ZipEntry entry;
        DWORD result = GetArchiveEntry(archive, i, &entry);
        // The entry goes out under its own name, below the base folder set above.
        if (result == ResultOk) result = ExtractArchiveEntry(archive, i, entry.name);
        if (result != ResultOk) {
            fprintf(stderr, "entry %d: result 0x%x\n", int(i), unsigned(result));
            // A failed entry does not stop the run; the others are still extracted, and the exit
            // code tells of the failure.
            ++failures;
        }
    }
    // The archive goes first, since its stream points into the mapped bytes.
    CloseArchive(archive);
    UnmapFile(file);
    return failures ? 1 : 0;
}

int RunReaderReadOnly(const char* archivePath) {
    MappedFile file = MapFile(archivePath);
    ArchiveHandle* archive = Open(file);
    if (!archive) return 1;
    LONG count = EntryCount(archive);
    // Static, so the piece buffer takes no stack space, and one buffer serves all entries.
    static BYTE buffer[ARCHIVE_PIECE_BYTES];
    int failures = 0;
    for (LONG i = 0; i < count; ++i) {
        ZipEntry entry;
        // The order matters: GetArchiveEntry selects the entry that ReadEntry then reads. Folders
        // carry no data and pass once they are found.
        if (GetArchiveEntry(archive, i, &entry) != ResultOk ||
            (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !ReadEntry(archive->reader, buffer))) {
            fprintf(stderr, "entry %d cannot be read\n", int(i));
            ++failures;
        }
    }
    CloseArchive(archive);
    UnmapFile(file);
    return failures ? 1 : 0;
}

}  // namespace bench
