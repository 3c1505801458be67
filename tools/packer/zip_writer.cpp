/*
 * Builds a ZIP archive as one string in memory. A single pass over the entries appends each local
 * header, name and data to the archive while the matching directory record, which needs the offset
 * of that header, grows in a second string. After the loop the directory is appended and the end
 * record closes the archive. The small Put helpers append little-endian fields, so the order of
 * the calls is the layout of the format. Input that does not fit throws before anything is
 * returned, so the caller gets a whole archive or none.
 */
#include "tools/packer/zip_writer.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace packer {
namespace {

constexpr uint16_t kVersionMadeBy = 63;  // APPNOTE 6.3, host 0
constexpr uint16_t kVersionNeeded = 20;
constexpr uint32_t kFolderAttributes = 0x10;
constexpr uint32_t kFileAttributes = 0x20;
constexpr uint16_t kNtfsExtraId = 0x000A;

// Keeps the low 16 bits and drops the rest without a word, so callers check the range first.
// 0x0014 becomes the bytes 14 00.
void Put16(std::string& out, uint32_t value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
    Put32(out, uint32_t(value));
    Put32(out, uint32_t(value >> 32));
}

// The largest value that passes is 0xFFFFFFFF; what opens the error message.
uint32_t Checked32(uint64_t value, const char* what) {
    if (value > std::numeric_limits<uint32_t>::max()) throw std::runtime_error(std::string(what) + " exceeds 4 GiB");
    return uint32_t(value);
}

std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, which is what ZIP method 8 holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, so one call with Z_FINISH can end the stream; any
    // result but Z_STREAM_END is an error.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    // Cuts the buffer from the worst case to the bytes really written.
    out.resize(stream.total_out);
    return out;
}

// Tag 1 of the NTFS field holds modification, access and creation time; only
// the first is known from the source file.
std::string NtfsTimeField(uint64_t modification) {
    std::string field;
    Put16(field, kNtfsExtraId);
    // 32 bytes follow: 4 reserved, 2 for the tag, 2 for its size and 24 for three 8-byte times.
    Put16(field, 32);
    Put32(field, 0);
    Put16(field, 1);
    Put16(field, 24);
    Put64(field, modification);
    Put64(field, 0);
    Put64(field, 0);
    return field;
}

}  // namespace

std::string WriteArchive(const std::vector<ArchiveEntry>& entries) {
    if (entries.size() > 0xFFFF) throw std::runtime_error("more than 65,535 entries");
    std::string archive;
    std::string central;
    for (const ArchiveEntry& entry : entries) {
        if (entry.name.empty() || entry.name.size() > 0xFFFF) throw std::runtime_error("bad entry name");
        bool folder = entry.IsFolder();
        if (folder && !entry.data.empty()) throw std::runtime_error("folder entry with data: " + entry.name);
        // An empty file still goes through deflate as method 8, so its stored size is not zero.
        uint16_t method = folder ? 0 : 8;
        std::string stored = folder ? std::string() : RawDeflate(entry.data);
        uint32_t crc =
            folder ? 0
                   : uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
        uint32_t compressed = Checked32(stored.size(), entry.name.c_str());
        // Also rejects data longer than the uInt casts above can carry, before anything of this
        // entry is appended.
        uint32_t uncompressed = Checked32(entry.data.size(), entry.name.c_str());
        // Must be read before the local header is appended, since the directory record points at
        // that header's first byte.
        uint32_t localOffset = Checked32(archive.size(), "archive");

        archive += "PK\x03\x04";
        Put16(archive, kVersionNeeded);
        Put16(archive, 0);
        Put16(archive, method);
        Put16(archive, entry.dosTime);
        Put16(archive, entry.dosDate);
        Put32(archive, crc);
        Put32(archive, compressed);
        Put32(archive, uncompressed);
        Put16(archive, uint32_t(entry.name.size()));
        Put16(archive, 0);
        archive += entry.name;
        archive += stored;

        std::string extra = NtfsTimeField(entry.modificationFileTime);
        central += "PK\x01\x02";
        Put16(central, kVersionMadeBy);
        Put16(central, kVersionNeeded);
        Put16(central, 0);
        Put16(central, method);
        Put16(central, entry.dosTime);
        Put16(central, entry.dosDate);
        Put32(central, crc);
        Put32(central, compressed);
        Put32(central, uncompressed);
        Put16(central, uint32_t(entry.name.size()));
        Put16(central, uint32_t(extra.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, folder ? kFolderAttributes : kFileAttributes);
        Put32(central, localOffset);
        central += entry.name;
        central += extra;
    }
    // Both values must be taken before the directory is appended, as the end record gives where it
    // starts and how long it is.
    uint32_t centralOffset = Checked32(archive.size(), "archive");
    uint32_t centralSize = Checked32(central.size(), "central directory");
    archive += central;
    archive += "PK\x05\x06";
    Put16(archive, 0);
    Put16(archive, 0);
    // The count is written twice, for this volume and for the whole archive; they agree because
    // there is one volume.
    Put16(archive, uint32_t(entries.size()));
    Put16(archive, uint32_t(entries.size()));
    Put32(archive, centralSize);
    Put32(archive, centralOffset);
    Put16(archive, 0);
    Checked32(archive.size(), "archive");
    return archive;
}

}  // namespace packer
