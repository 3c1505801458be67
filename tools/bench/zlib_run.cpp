// The limits the reader is measured against, each doing the least an
// extraction that reports an entry as sound must: inflate it, check its
// CRC-32 with zlib's crc32, and (with a folder) write the file and set its
// times, as the reader and every peer but python's zipfile do.
//   one shot: zlib inflating each entry into a whole-file buffer with one
//             inflate call, in memory only or written with one write();
//   in pieces: the reader's own shape, inflate without finishing into a
//             16,384-byte buffer, each piece written as it comes.
// The central directory is walked without checks; the archives are the
// benchmark's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "tools/bench/bench_runs.h"
#include "tools/bench/mapped_file.h"

namespace bench {
namespace {

constexpr size_t kPieceBytes = 16384;
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }
uint64_t Get64(const uint8_t* p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }

timespec FromFileTime(uint64_t fileTime) {
    uint64_t since = fileTime - kUnixEpochFileTime;
    return timespec{time_t(since / 10000000), long(since % 10000000) * 100};
}

// The entry's modification and access times: from the NTFS field of the
// central directory record when it has one, else from its DOS time (local).
void EntryTimes(const uint8_t* central, timespec times[2]) {
    const uint8_t* extra = central + 46 + Get16(central + 28);
    const uint8_t* end = extra + Get16(central + 30);
    while (extra + 4 <= end) {
        uint32_t tag = Get16(extra), size = Get16(extra + 2);
        if (tag == 0x000a && size >= 32 && Get16(extra + 8) == 1 && Get16(extra + 10) >= 24) {
            times[1] = FromFileTime(Get64(extra + 12));
            times[0] = FromFileTime(Get64(extra + 20));
            return;
        }
        extra += 4 + size;
    }
    uint32_t time = Get16(central + 12), date = Get16(central + 14);
    tm local = {};
    local.tm_year = int(date >> 9) + 80;
    local.tm_mon = int((date >> 5) & 15) - 1;
    local.tm_mday = int(date & 31);
    local.tm_hour = int(time >> 11);
    local.tm_min = int((time >> 5) & 63);
    local.tm_sec = int(time & 31) * 2;
    local.tm_isdst = -1;
    times[0] = times[1] = timespec{mktime(&local), 0};
}

enum class Shape { OneShot, Pieces };

int Run(const char* archivePath, const char* folder, Shape shape) {
    MappedFile file = MapFile(archivePath);
    const uint8_t* bytes = file.bytes;
    size_t end = file.size - 22;
    while (end > 0 && Get32(bytes + end) != 0x06054b50) --end;
    uint32_t count = Get16(bytes + end + 10);
    size_t record = Get32(bytes + end + 16);

    z_stream inflater;
    memset(&inflater, 0, sizeof(inflater));
    if (inflateInit2(&inflater, -15) != Z_OK) return 1;
    std::vector<uint8_t> output(kPieceBytes);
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
        int fd = -1;
        if (folder) {
            fd = open((base + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                ++failures;
                continue;
            }
        }
        uLong crc = crc32(0L, Z_NULL, 0);
        bool sound = true;
        if (shape == Shape::OneShot) {
            if (output.size() < size) output.resize(size);
            if (method == 8) {
                inflateReset(&inflater);
                inflater.next_in = const_cast<uint8_t*>(data);
                inflater.avail_in = packed;
                inflater.next_out = output.data();
                inflater.avail_out = size;
                int result = inflate(&inflater, Z_FINISH);
                sound = result == Z_STREAM_END && inflater.total_out == size;
            } else {
                memcpy(output.data(), data, size);
            }
            crc = crc32(crc, output.data(), size);
            if (fd >= 0 && write(fd, output.data(), size) != ssize_t(size)) sound = false;
        } else {
            inflateReset(&inflater);
            inflater.next_in = const_cast<uint8_t*>(data);
            inflater.avail_in = method == 8 ? packed : 0;
            size_t done = 0;
            for (bool ended = false; sound && !ended;) {
                size_t piece = 0;
                if (method == 8) {
                    inflater.next_out = output.data();
                    inflater.avail_out = uInt(kPieceBytes);
                    int result = inflate(&inflater, Z_NO_FLUSH);
                    piece = kPieceBytes - inflater.avail_out;
                    ended = result == Z_STREAM_END;
                    if (result != Z_OK && !ended) sound = false;
                    if (!ended && piece == 0 && inflater.avail_in == 0) sound = false;
                } else {
                    piece = size - done < kPieceBytes ? size - done : kPieceBytes;
                    memcpy(output.data(), data + done, piece);
                    ended = done + piece == size;
                }
                crc = crc32(crc, output.data(), uInt(piece));
                if (fd >= 0 && piece && write(fd, output.data(), piece) != ssize_t(piece)) sound = false;
                done += piece;
            }
            if (done != size) sound = false;
        }
        if (crc != Get32(central + 16)) sound = false;
        if (fd >= 0) {
            timespec times[2];
            EntryTimes(central, times);
            if (futimens(fd, times) != 0) sound = false;
            close(fd);
        }
        if (!sound) ++failures;
    }
    inflateEnd(&inflater);
    UnmapFile(file);
    if (failures) fprintf(stderr, "%d entries failed\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

int RunZlibMemory(const char* archivePath) { return Run(archivePath, nullptr, Shape::OneShot); }
int RunZlibWrite(const char* archivePath, const char* folder) { return Run(archivePath, folder, Shape::OneShot); }
int RunZlibPieces(const char* archivePath, const char* folder) { return Run(archivePath, folder, Shape::Pieces); }

}  // namespace bench
