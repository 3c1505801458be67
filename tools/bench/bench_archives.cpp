// Deterministic archive contents: text that deflates well, bytes that do
// not, mixed in blocks, packed by the build's own archive writer.
#include "tools/bench/bench_archives.h"

#include <cstdint>
#include <vector>

#include "tools/packer/zip_writer.h"

namespace bench {
namespace {

// 2024-08-29 12:30:10 local time as DOS date and time, and as FILETIME (UTC).
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (8 << 5) | 29;
// The seconds field counts in steps of two, so 10 is stored as 5 and the word is 24576 + 960 + 5 =
// 25541.
constexpr uint16_t kDosTime = (12 << 11) | (30 << 5) | (10 / 2);
// Less the 116444736000000000 ticks from 1601 to 1970, this is Unix second 1724934610, which is
// 12:30:10 in UTC. It matches the DOS fields only where local time is UTC.
constexpr uint64_t kFileTime = 133694082100000000ull;

class Random {
public:
    // A state of zero would yield zeros forever; the + 1 keeps seed 0 away from it.
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // bound must not be 0. The slight bias of the remainder does not matter for test data.
    uint32_t Below(uint32_t bound) { return uint32_t(Next() % bound); }

private:
    uint64_t state_;
};

// Words of a small vocabulary with spaces and line ends, like an INF or a
// resource table.
void AppendText(std::string& out, size_t bytes, Random& random) {
    static const char* const kWords[] = {"printer", "driver",  "port",  "USB001",    "qelrend6", "model",  "POS",
                                         "TR-A1T",  "install", "setup", "[Strings]", "=",        "0x0000", "%s",
                                         "DLL",     "service", "file",  "folder",    "copy",     "version"};
    size_t end = out.size() + bytes;
    while (out.size() < end) {
        out += kWords[random.Below(sizeof(kWords) / sizeof(kWords[0]))];
        out += random.Below(8) == 0 ? "\r\n" : " ";
        if (random.Below(4) == 0) out += std::to_string(random.Below(100000));
    }
    out.resize(end);
}

void AppendNoise(std::string& out, size_t bytes, Random& random) {
    for (size_t i = 0; i < bytes; ++i) out += char(random.Next() >> 56);
}

// Blocks of 4 KiB, each text or noise; noisePercent of them noise.
std::string Contents(size_t bytes, int noisePercent, uint64_t seed) {
    Random random(seed);
    std::string out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        // The last block takes what is left: 9800 bytes become 4096, 4096 and 1608.
        size_t block = std::min<size_t>(4096, bytes - out.size());
        // The choice and the block's bytes draw from one generator, so a change to either shifts
        // everything after it.
        if (int(random.Below(100)) < noisePercent) AppendNoise(out, block, random);
        else AppendText(out, block, random);
    }
    return out;
}

packer::ArchiveEntry Entry(const std::string& name, std::string data) {
    return packer::ArchiveEntry{name, std::move(data), kDosDate, kDosTime, kFileTime};
}

}  // namespace

std::string MakePayloadArchive() {
    struct FileShape {
        const char* name;
        size_t bytes;
    };
    static const FileShape kPerArch[] = {
        {"qelremove.exe", 420000}, {"qelwizard.exe", 1350000}, {"qelrend6.dll", 1900000}, {"qelrend6ui.dll", 980000}};
    static const char* const kArches[] = {"i386", "amd64", "arm", "arm64"};
    std::vector<packer::ArchiveEntry> entries;
    uint64_t seed = 1;
    entries.push_back(Entry("qelpack.inf", Contents(9800, 0, seed++)));
    entries.push_back(Entry("qelrend6.cat", Contents(14200, 90, seed++)));
    entries.push_back(Entry("dat/", ""));
    entries.push_back(Entry("dat/qelrend6.dat", Contents(5076000, 5, seed++)));
    for (const char* arch : kArches) {
        entries.push_back(Entry(std::string(arch) + "/", ""));
        for (const FileShape& file : kPerArch)
            entries.push_back(Entry(std::string(arch) + "/" + file.name, Contents(file.bytes, 11, seed++)));
    }
    return packer::WriteArchive(entries);
}

std::string MakeSmallEntriesArchive(int count) {
    std::vector<packer::ArchiveEntry> entries;
    // Sizes have their own generator with a fixed seed, so a smaller archive holds the same first
    // entries as a larger one.
    Random sizes(7);
    std::string folder;
    for (int i = 0; i < count; ++i) {
        // The folder entry uses up an index: 100 gives "d1/", then f101 to f199 go into it.
        if (i % 100 == 0) {
            folder = "d" + std::to_string(i / 100) + "/";
            entries.push_back(Entry(folder, ""));
            continue;
        }
        // Below(4033) gives 0 to 4032, hence 64 to 4096 bytes.
        size_t bytes = 64 + sizes.Below(4096 - 64 + 1);
        entries.push_back(Entry(folder + "f" + std::to_string(i) + ".txt", Contents(bytes, 10, uint64_t(i) + 100)));
    }
    return packer::WriteArchive(entries);
}

}  // namespace bench
