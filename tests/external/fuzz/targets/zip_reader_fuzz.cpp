// Fuzz target: the ZIP reader over an in-memory stream, on the native file
// layer. Every input is opened, listed and extracted entry by entry under a
// base folder, as setup does. It fails when a name breaks the name rules,
// when a file reported as ResultOk does not hold the entry's bytes (size and
// CRC-32), or when anything lands outside the base folder.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/archive/zip_reader.h"
#include "platform/native/memory_stream.h"
#include "platform/native/native_files.h"

namespace {

// Larger entries are listed but not extracted: a few bytes of deflate data
// can declare gigabytes.
const DWORD kLargestExtracted = 1 << 20;

std::string root;
std::string base;
std::u16string baseWide;

void Fail(const char* what, const std::u16string& name) {
    fprintf(stderr, "zip reader fuzz: %s: \"%s\"\n", what, NativePosixPath(name.c_str()).c_str());
    abort();
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void EmptyRoot() {
    nftw(base.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    DIR* folder = opendir(root.c_str());
    if (!folder) abort();
    while (dirent* item = readdir(folder)) {
        if (strcmp(item->d_name, ".") && strcmp(item->d_name, "..")) Fail("left outside the base folder", u"");
    }
    closedir(folder);
}

void RemoveRoot() { nftw(root.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

void CheckName(const ZipEntry& entry) {
    const char16_t* name = entry.name;
    size_t length = 0;
    while (length < MAX_PATH && name[length]) ++length;
    std::u16string text(name, length);
    if (length == MAX_PATH) Fail("name without terminator", text);
    if (length >= 2 && name[1] == u':') Fail("name with a drive", text);
    if (length >= 1 && IsSeparator(name[0])) Fail("name with a leading separator", text);
    if (length >= 3 && name[0] == u'.' && name[1] == u'.' && IsSeparator(name[2])) Fail("name leads upward", text);
    for (size_t i = 0; i + 3 < length; ++i) {
        if (IsSeparator(name[i]) && name[i + 1] == u'.' && name[i + 2] == u'.' && IsSeparator(name[i + 3]))
            Fail("name with a parent step", text);
    }
}

void CheckFile(const ZipEntry& entry, DWORD crc) {
    std::string path = base + "/" + NativePosixPath(entry.name);
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) Fail("ResultOk without its file", entry.name);
    uLong sum = crc32(0L, Z_NULL, 0);
    DWORD total = 0;
    unsigned char buffer[16384];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        sum = crc32(sum, buffer, uInt(count));
        total += DWORD(count);
    }
    fclose(file);
    if (total != entry.uncompressedSize || DWORD(sum) != crc) Fail("ResultOk with other bytes", entry.name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* shm = "/dev/shm";
    struct stat info;
    std::string pattern = std::string(stat(shm, &info) == 0 ? shm : "/tmp") + "/qel-zipfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    root = pattern;
    base = root + "/base";
    for (char c : base) baseWide += char16_t(c);
    atexit(RemoveRoot);
    NativeConfineFiles(base.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IStream* stream = CreateMemoryStream(data, size, false);
    ArchiveHandle* archive = OpenArchiveStream(stream);
    stream->Release();
    if (!archive) return 0;
    SetArchiveBaseFolder(archive, baseWide.c_str());
    ZipEntry entry;
    LONG count = GetArchiveEntry(archive, -1, &entry) == ResultOk ? entry.index : 0;
    for (LONG i = 0; i < count; ++i) {
        if (GetArchiveEntry(archive, i, &entry) != ResultOk) continue;
        CheckName(entry);
        if (entry.uncompressedSize > kLargestExtracted) continue;
        if (ExtractArchiveEntry(archive, i, entry.name) != ResultOk) continue;
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) CheckFile(entry, archive->reader->directory->record.crc32);
    }
    CloseArchive(archive);
    EmptyRoot();
    return 0;
}
