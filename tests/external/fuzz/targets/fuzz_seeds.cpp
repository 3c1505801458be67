// Writes the fuzz targets' seed corpus: small archives in the payload's
// form and with the names the reader must make safe, a stored entry larger
// than the reader's 16 KiB piece, end records far from the end of the file
// (behind a long archive comment), and INF files.
//   qelfuzz_seeds ZIP_FOLDER INF_FOLDER PACKAGE_INF
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/packer/zip_writer.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

packer::ArchiveEntry Entry(const std::string& name, const std::string& data) {
    return packer::ArchiveEntry{name, data, ((2024 - 1980) << 9) | (8 << 5) | 29, (12 << 11) | (30 << 5),
                                133694082100000000ull};
}

// Little-endian fields of the given widths (2 or 4 bytes).
void Put(std::string& out, std::initializer_list<std::pair<uint32_t, int>> fields) {
    for (auto [value, bytes] : fields)
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// An archive of one file entry kept uncompressed (method 0), which the
// packer never writes.
std::string StoredArchive(const std::string& name, const std::string& data) {
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    uint32_t date = ((2024 - 1980) << 9) | (8 << 5) | 29, time = (12 << 11) | (30 << 5);
    uint32_t size = uint32_t(data.size()), nameSize = uint32_t(name.size());
    std::string out;
    // Local header: version 10, no flags, method 0.
    Put(out, {{0x04034b50, 4},
              {10, 2},
              {0, 2},
              {0, 2},
              {time, 2},
              {date, 2},
              {crc, 4},
              {size, 4},
              {size, 4},
              {nameSize, 2},
              {0, 2}});
    out += name + data;
    uint32_t directory = uint32_t(out.size());
    Put(out, {{0x02014b50, 4},
              {63, 2},
              {10, 2},
              {0, 2},
              {0, 2},
              {time, 2},
              {date, 2},
              {crc, 4},
              {size, 4},
              {size, 4},
              {nameSize, 2},
              {0, 2},
              {0, 2},
              {0, 2},
              {0, 2},
              {0x20, 4},
              {0, 4}});
    out += name;
    uint32_t directorySize = uint32_t(out.size()) - directory;
    Put(out, {{0x06054b50, 4}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {directorySize, 4}, {directory, 4}, {0, 2}});
    return out;
}

// The archive with a comment of `length` bytes after its end record, which
// is then that far from the end of the file.
std::string WithComment(std::string archive, size_t length) {
    archive[archive.size() - 2] = char(length & 0xFF);
    archive[archive.size() - 1] = char((length >> 8) & 0xFF);
    for (size_t i = 0; i < length; ++i) archive += char('a' + i % 26);
    return archive;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string zips = argv[1], infs = argv[2];
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a printer driver file\r\n";
    Write(zips + "/empty.zip", packer::WriteArchive({}));
    Write(zips + "/payload.zip",
          packer::WriteArchive({Entry("qelpack.inf", text), Entry("amd64/", ""),
                                Entry("amd64/qelremove.exe", text + text), Entry("dat/qelrend6.dat", "")}));
    Write(zips + "/names.zip",
          packer::WriteArchive({Entry("../up.txt", "a"), Entry("C:\\drive.txt", "b"), Entry("/rooted/f.txt", "c"),
                                Entry("a/b/../../c.txt", "d"), Entry("x\\..\\y\\f.txt", "e"), Entry("..", "")}));

    std::string large;
    while (large.size() < 20000) large += text;
    Write(zips + "/stored.zip", StoredArchive("dat/qelrend6.dat", large.substr(0, 20000)));
    std::string small = packer::WriteArchive({Entry("qelpack.inf", "[Version]\r\n"), Entry("i386/", "")});
    Write(zips + "/comment-6k.zip", WithComment(small, 6000));
    Write(zips + "/comment-40k.zip", WithComment(small, 40000));

    std::ifstream package(argv[3], std::ios::binary);
    Write(infs + "/qelpack.inf", std::string(std::istreambuf_iterator<char>(package), {}));
    Write(infs + "/strings.inf",
          "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Mfg%=Models,NTamd64\r\n"
          "[Models.NTamd64]\r\n%Model% = Install, USBPRINT\\POSTR-A1T0F3C ; comment\r\n"
          "[Strings]\r\nMfg=\"POS \"\"Printers\"\"\"\r\nModel=POS TR-A1T \\\r\n continued\r\n");
    Write(infs + "/utf16.inf", std::string("\xFF\xFE[\0V\0e\0r\0s\0i\0o\0n\0]\0\r\0\n\0", 22));
    return 0;
}
