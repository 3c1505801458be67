// Writes the fuzz targets' seed corpus: small archives in the payload's
// form and with the names the reader must make safe, and INF files.
//   qelfuzz_seeds ZIP_FOLDER INF_FOLDER PACKAGE_INF
#include <fstream>
#include <iterator>
#include <string>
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

    std::ifstream package(argv[3], std::ios::binary);
    Write(infs + "/qelpack.inf", std::string(std::istreambuf_iterator<char>(package), {}));
    Write(infs + "/strings.inf",
          "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%Mfg%=Models,NTamd64\r\n"
          "[Models.NTamd64]\r\n%Model% = Install, USBPRINT\\POSTR-A1T0F3C ; comment\r\n"
          "[Strings]\r\nMfg=\"POS \"\"Printers\"\"\"\r\nModel=POS TR-A1T \\\r\n continued\r\n");
    Write(infs + "/utf16.inf", std::string("\xFF\xFE[\0V\0e\0r\0s\0i\0o\0n\0]\0\r\0\n\0", 22));
    return 0;
}
