// Extracts N entries of an archive onto a fresh simulated machine the way
// setup does, and prints how long the extraction took. The entries form a
// tree of folders of 100 files each, like a driver package grown large.
//   extractbench N [MACHINE_FOLDER]
// The machine stays in MACHINE_FOLDER (default: a temporary folder that is
// removed afterwards) so that its state can be compared between builds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "setup/archive/archive.h"
#include "tools/packer/zip_writer.h"

namespace {

constexpr int kFilesPerFolder = 100;

std::vector<packer::ArchiveEntry> Entries(int count) {
    std::vector<packer::ArchiveEntry> entries;
    uint16_t date = (2024 - 1980) << 9 | 8 << 5 | 29, time = 12 << 11 | 30 << 5 | 5;
    uint64_t fileTime = 133693038100000000ull;
    for (int i = 0; entries.size() < size_t(count); ++i) {
        std::string folder = "data/set" + std::to_string(i / kFilesPerFolder) + "/";
        if (i % kFilesPerFolder == 0) entries.push_back({folder, "", date, time, fileTime});
        if (entries.size() == size_t(count)) break;
        std::string name = folder + "model" + std::to_string(i) + ".dat";
        entries.push_back({name, "model data " + std::to_string(i) + "\r\n", date, time, fileTime});
    }
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: extractbench N [MACHINE_FOLDER]\n");
        return 2;
    }
    int count = std::atoi(argv[1]);
    bool keep = argc > 2;
    auto folder = keep ? std::filesystem::absolute(argv[2])
                       : std::filesystem::temp_directory_path() / ("extractbench-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    sim::control::CreateMachine(folder, sim::control::DefaultSettings());
    const std::u16string base = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
    sim::control::MakeFolder(base);

    std::string bytes = packer::WriteArchive(Entries(count));
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), UINT(bytes.size()));
    ArchiveHandle* archive = stream ? OpenArchiveStream(stream) : nullptr;
    if (stream) stream->Release();
    if (!archive || SetArchiveBaseFolder(archive, base.c_str()) != ResultOk) {
        std::fprintf(stderr, "extractbench: the archive does not open\n");
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (LONG index = 0; index < count; ++index) {
        ZipEntry entry{};
        if (GetArchiveEntry(archive, index, &entry) != ResultOk ||
            ExtractArchiveEntry(archive, index, entry.name) != ResultOk)
            ++failed;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CloseArchive(archive);
    if (!keep) std::filesystem::remove_all(folder);

    std::printf("%d entries extracted in %.3f s (%.1f us each)%s\n", count, seconds, seconds * 1e6 / count,
                failed ? ", some failed" : "");
    if (failed) std::fprintf(stderr, "extractbench: %d entries failed\n", failed);
    return failed ? 1 : 0;
}
