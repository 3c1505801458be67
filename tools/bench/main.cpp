// qelbench: makes the benchmark's archives and runs one timed job per call.
//   qelbench make FOLDER               payload.zip and small-<N>.zip
//   qelbench reader ARCHIVE FOLDER     the project's whole extraction
//   qelbench reader-read ARCHIVE       the project's reader, data only
//   qelbench zlib-write ARCHIVE FOLDER zlib, each file inflated at once and
//                                      written with one write(), times set
//   qelbench zlib-pieces ARCHIVE FOLDER zlib in the reader's 16 KiB pieces,
//                                      each written as it comes, times set
//   qelbench zlib-memory ARCHIVE       zlib inflating in memory
//   qelbench measure COMMAND...        wall time and peak memory of a command
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/bench/bench_archives.h"
#include "tools/bench/bench_runs.h"

namespace {

const int kSmallCounts[] = {1000, 5000, 10000, 20000, 40000};

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

int MakeArchives(const std::string& folder) {
    if (!WriteBytes(folder + "/payload.zip", bench::MakePayloadArchive())) return 1;
    for (int count : kSmallCounts) {
        if (!WriteBytes(folder + "/small-" + std::to_string(count) + ".zip", bench::MakeSmallEntriesArchive(count)))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string job = argc > 1 ? argv[1] : "";
    if (job == "make" && argc == 3) return MakeArchives(argv[2]);
    if (job == "reader" && argc == 4) return bench::RunReader(argv[2], argv[3]);
    if (job == "reader-read" && argc == 3) return bench::RunReaderReadOnly(argv[2]);
    if (job == "zlib-write" && argc == 4) return bench::RunZlibWrite(argv[2], argv[3]);
    if (job == "zlib-pieces" && argc == 4) return bench::RunZlibPieces(argv[2], argv[3]);
    if (job == "zlib-memory" && argc == 3) return bench::RunZlibMemory(argv[2]);
    if (job == "measure" && argc > 2) return bench::RunMeasured(argv + 2);
    fprintf(stderr,
            "usage: qelbench make FOLDER | reader ARCHIVE FOLDER | reader-read ARCHIVE |\n"
            "                zlib-write ARCHIVE FOLDER | zlib-pieces ARCHIVE FOLDER | zlib-memory ARCHIVE |\n"
            "                measure COMMAND...\n");
    return 2;
}
