// The limits the reader is measured against: zlib alone inflating every
// entry of the archive in memory, and the same with each file written by
// one plain write(). Each entry's CRC-32 is checked with zlib's crc32, as
// every extractor that reports an entry as sound must. The central
// directory is walked without checks; the archives are the benchmark's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/bench/bench_runs.h"
#include "tools/bench/mapped_file.h"

namespace bench {
namespace {

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

int Run(const char* archivePath, const char* folder) {
    MappedFile file = MapFile(archivePath);
    const uint8_t* bytes = file.bytes;
    size_t end = file.size - 22;
    while (end > 0 && Get32(bytes + end) != 0x06054b50) --end;
    uint32_t count = Get16(bytes + end + 10);
    size_t record = Get32(bytes + end + 16);

    z_stream inflater;
    memset(&inflater, 0, sizeof(inflater));
    if (inflateInit2(&inflater, -15) != Z_OK) return 1;
    std::vector<uint8_t> output;
    std::set<std::string> folders;
    std::string base = folder ? std::string(folder) + "/" : std::string();
    int failures = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* central = bytes + record;
        uint32_t method = Get16(central + 10);
        uint32_t packed = Get32(central + 20);
        uint32_t size = Get32(central + 24);
        uint32_t nameLength = Get16(central + 28);
        std::string name(reinterpret_cast<const char*>(central + 46), nameLength);
        const uint8_t* local = bytes + Get32(central + 42);
        const uint8_t* data = local + 30 + Get16(local + 26) + Get16(local + 28);
        record += 46 + nameLength + Get16(central + 30) + Get16(central + 32);

        if (!name.empty() && name.back() == '/') {
            if (folder && folders.insert(name).second) mkdir((base + name).c_str(), 0755);
            continue;
        }
        if (output.size() < size) output.resize(size);
        if (method == 8) {
            inflateReset(&inflater);
            inflater.next_in = const_cast<uint8_t*>(data);
            inflater.avail_in = packed;
            inflater.next_out = output.data();
            inflater.avail_out = size;
            int result = inflate(&inflater, Z_FINISH);
            if (result != Z_STREAM_END || inflater.total_out != size) ++failures;
        } else {
            memcpy(output.data(), data, size);
        }
        if (crc32(0L, output.data(), size) != Get32(central + 16)) ++failures;
        if (!folder) continue;
        int fd = open((base + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, output.data(), size) != ssize_t(size)) ++failures;
        if (fd >= 0) close(fd);
    }
    inflateEnd(&inflater);
    UnmapFile(file);
    if (failures) fprintf(stderr, "%d entries failed\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

int RunZlibMemory(const char* archivePath) { return Run(archivePath, nullptr); }
int RunZlibWrite(const char* archivePath, const char* folder) { return Run(archivePath, folder); }

}  // namespace bench
