/*
 * Builds ZIP archives byte by byte, including ones whose headers contradict their contents, and
 * feeds them to the archive reader. File, Folder and the extra-block helpers prepare entries, and
 * Build lays them out and reports where each record landed, so that a test can damage a chosen
 * field with Put16 or Put32. ArchiveMachine opens the result from memory. CountingStream wraps a
 * memory stream instead, logging reads and seeks and failing on request.
 */
#include "tests/support/zip_fixture.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "platform/host/files/files.h"

namespace ziptest {
namespace {

// Only the low 16 bits are written, so a longer length or count is cut. 0x5455 comes out as the
// bytes 55 54.
void Append16(std::string& out, uint32_t value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Append32(std::string& out, uint32_t value) {
    Append16(out, value & 0xFFFF);
    Append16(out, value >> 16);
}

std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream; the
    // string is then cut to what was written.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Traditional PKWARE encryption with the keys of the empty password.
struct Keys {
    // No password bytes are run through Update first, so encryption starts from exactly these
    // values.
    uint32_t k[3] = {305419896u, 591751049u, 878082192u};
    // The order matters: the second key takes in the new first key, and the third the top byte of
    // the new second. The arithmetic relies on uint32_t wrapping.
    void Update(uint8_t plain) {
        const z_crc_t* table = get_crc_table();
        k[0] = (k[0] >> 8) ^ uint32_t(table[(k[0] ^ plain) & 0xFF]);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = (k[2] >> 8) ^ uint32_t(table[(k[2] ^ (k[1] >> 24)) & 0xFF]);
    }
    uint8_t Stream() const {
        // Kept in 32 bits, as the product can reach 65535 * 65534, too much for int. With the
        // starting keys the value is 0x7892, and 0x7892 * 0x7893 gives the first stream byte 0xAB.
        uint32_t temp = (k[2] & 0xFFFF) | 2;
        return uint8_t((temp * (temp ^ 1)) >> 8);
    }
};

std::string Encrypt(const std::string& plain) {
    Keys keys;
    std::string out;
    for (char c : plain) {
        // The stream byte is taken before Update, and Update gets the plain byte, not the
        // encrypted one. A decryptor has to follow the same order to stay in step.
        out += char(uint8_t(c) ^ keys.Stream());
        keys.Update(uint8_t(c));
    }
    return out;
}

// Days since 1970-01-01. Years are counted from March, which puts the leap day last. For
// 1970-01-01 the year becomes 1969, era 4 and year 369 of it, with day 306: 4 * 146097 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

// Seven bits of year from 1980 on, four of month, five of day: 2024-08-29 gives 0x591D. Years
// outside 1980 to 2107 don't fit.
uint16_t DosDate(int year, int month, int day) { return uint16_t(((year - 1980) << 9) | (month << 5) | day); }
// Seconds are kept in steps of two, so an odd second is rounded down; 12:30:10 gives 0x63C5.
uint16_t DosTime(int hour, int minute, int second) { return uint16_t((hour << 11) | (minute << 5) | (second / 2)); }

uint64_t FileTimeUtc(int year, int month, int day, int hour, int minute, int second) {
    int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // FILETIME counts 100-nanosecond steps from 1601; the constant is the distance from there to
    // 1970.
    return uint64_t(seconds * 10000000 + 116444736000000000ll);
}

uint64_t FileTimeOf(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

std::string ExtraBlock(uint16_t id, const std::string& data) {
    std::string block;
    Append16(block, id);
    // The length counts the data only, not the four bytes of id and length.
    Append16(block, uint32_t(data.size()));
    return block + data;
}

// The flags are not checked against the number of times, so a test can declare times that don't
// follow. One time makes a block of 9 bytes: 4 of header, 1 of flags, 4 of time.
std::string TimestampBlock(uint8_t flags, const std::vector<int32_t>& times) {
    std::string data(1, char(flags));
    for (int32_t t : times) Append32(data, uint32_t(t));
    return ExtraBlock(0x5455, data);
}

// Overwrites in place and never lengthens the string; both bytes must already exist, as nothing
// checks the range.
void Put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, uint16_t(value));
    Put16(bytes, at + 2, uint16_t(value >> 16));
}

FixtureEntry File(const std::string& name, const std::string& data, uint16_t method) {
    FixtureEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

// The name is used as given, so a closing slash is up to the caller. 0x10 is the DOS directory
// attribute.
FixtureEntry Folder(const std::string& name) {
    FixtureEntry entry;
    entry.name = name;
    entry.method = 0;
    entry.externalAttributes = 0x10;
    return entry;
}

std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The same seed gives the same bytes on every run.
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

BuiltArchive Build(const FixtureArchive& archive) {
    BuiltArchive built;
    std::string body;
    std::string central;
    std::vector<size_t> centralStarts;
    for (const FixtureEntry& entry : archive.entries) {
        uint32_t crc = entry.crc.value_or(
            uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size()))));
        // Given stored bytes go in as they are. Otherwise only method 8 compresses; any other
        // number is declared over the plain data.
        std::string stored = entry.stored ? *entry.stored : (entry.method == 8 ? RawDeflate(entry.data) : entry.data);
        uint16_t flags = entry.flags;
        if (entry.encrypted) {
            flags |= 1;
            // The reader checks the password by this byte: the high byte of the time when flag bit
            // 3 is set, otherwise that of the CRC, here the declared one even if overridden.
            uint8_t check = (flags & 8) ? uint8_t(entry.dosTime >> 8) : uint8_t(crc >> 24);
            std::string header = "encryption";
            header += char(0x5A);
            header += char(uint8_t(check + entry.checkByteDelta));
            // The 12-byte header is encrypted together with the data, so both share one key
            // sequence and both count in the compressed size.
            stored = Encrypt(header + stored);
        }
        uint32_t uncompressed = entry.uncompressedSize.value_or(uint32_t(entry.data.size()));
        size_t local = body.size();
        // Reported positions include the prefix, but the offsets written into the archive don't.
        // With a 100-byte prefix the first local header is reported at 100 while its central
        // record says 0.
        built.localHeaders.push_back(archive.prefix.size() + local);

        body += "PK\x03\x04";
        Append16(body, 20);
        Append16(body, flags);
        Append16(body, entry.method);
        Append16(body, entry.dosTime);
        Append16(body, entry.dosDate);
        Append32(body, crc);
        Append32(body, uint32_t(stored.size()));
        Append32(body, uncompressed);
        Append16(body, uint32_t(entry.name.size()));
        Append16(body, uint32_t(entry.localExtra.size()));
        body += entry.name + entry.localExtra + stored;

        // Relative to the directory for now; where that begins is known only once all local
        // entries are laid out.
        centralStarts.push_back(central.size());
        central += "PK\x01\x02";
        Append16(central, entry.versionMadeBy);
        Append16(central, 20);
        Append16(central, flags);
        Append16(central, entry.method);
        Append16(central, entry.dosTime);
        Append16(central, entry.dosDate);
        Append32(central, crc);
        Append32(central, uint32_t(stored.size()));
        Append32(central, uncompressed);
        Append16(central, uint32_t(entry.name.size()));
        Append16(central, uint32_t(entry.centralExtra.size()));
        Append16(central, uint32_t(entry.comment.size()));
        // Starting disk number and internal attributes, both zero.
        Append16(central, 0);
        Append16(central, 0);
        Append32(central, entry.externalAttributes);
        Append32(central, uint32_t(local));
        central += entry.name + entry.centralExtra + entry.comment;
    }
    size_t centralOffset = body.size();
    for (size_t start : centralStarts) built.centralRecords.push_back(archive.prefix.size() + centralOffset + start);
    std::string end = "PK\x05\x06";
    Append16(end, archive.thisDisk);
    Append16(end, archive.centralDisk);
    uint16_t count = uint16_t(archive.entries.size());
    // The overrides let the two counts disagree with the records present and with each other.
    Append16(end, archive.entriesHere.value_or(count));
    Append16(end, archive.entriesTotal.value_or(count));
    Append32(end, uint32_t(central.size()));
    Append32(end, uint32_t(centralOffset));
    Append16(end, uint32_t(archive.comment.size()));
    built.endRecord = archive.prefix.size() + centralOffset + central.size();
    built.bytes = archive.prefix + body + central + end + archive.comment;
    return built;
}

// SHCreateMemStream copies the bytes, so the string need not outlive the stream.
CountingStream::CountingStream(const std::string& bytes)
    : inner_(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), UINT(bytes.size()))) {}

CountingStream::~CountingStream() { inner_->Release(); }

// Counts failed reads as well, because Read logs the call before deciding its fate.
size_t CountingStream::Reads() const {
    size_t reads = 0;
    for (const Call& call : calls) reads += call.kind == 'R';
    return reads;
}

std::vector<uint32_t> CountingStream::ReadSizes() const {
    std::vector<uint32_t> sizes;
    for (const Call& call : calls) {
        if (call.kind == 'R') sizes.push_back(call.count);
    }
    return sizes;
}

// Positions reached, not the offsets passed in: a seek to the end of 100 bytes is listed as 100.
std::vector<uint64_t> CountingStream::SeekTargets() const {
    std::vector<uint64_t> targets;
    for (const Call& call : calls) {
        if (call.kind == 'S') targets.push_back(call.position);
    }
    return targets;
}

HRESULT CountingStream::QueryInterface(REFIID, void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
}
ULONG CountingStream::AddRef() { return ++references; }
// The test owns the object; the count only tells who still holds it.
ULONG CountingStream::Release() { return --references; }

HRESULT CountingStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    ULARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    // Asked of the inner stream directly, so that this query doesn't appear among the recorded
    // seeks.
    inner_->Seek(zero, STREAM_SEEK_CUR, &here);
    calls.push_back({'R', here.QuadPart, cb});
    int index = readsSeen_++;
    // With failReadsFrom at 2, reads 0 and 1 work and all later ones fail, leaving the position
    // where it was.
    if (failReadsFrom >= 0 && index >= failReadsFrom) {
        if (pcbRead) *pcbRead = 0;
        return E_FAIL;
    }
    return inner_->Read(pv, cb, pcbRead);
}

HRESULT CountingStream::Write(const void*, ULONG, ULONG*) { return STG_E_INVALIDFUNCTION; }

HRESULT CountingStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    HRESULT hr = inner_->Seek(move, origin, position);
    ULARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    inner_->Seek(zero, STREAM_SEEK_CUR, &here);
    calls.push_back({'S', here.QuadPart, 0});
    // Only the answer is changed: the inner stream stands at its real end, and the log holds that
    // real position.
    if (origin == STREAM_SEEK_END && reportedSize && position) position->QuadPart = *reportedSize;
    return hr;
}

HRESULT CountingStream::SetSize(ULARGE_INTEGER) { return STG_E_INVALIDFUNCTION; }
HRESULT CountingStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CountingStream::Commit(DWORD) { return S_OK; }
HRESULT CountingStream::Revert() { return S_OK; }
HRESULT CountingStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT CountingStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT CountingStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT CountingStream::Clone(IStream**) { return E_NOTIMPL; }

ArchiveHandle* ArchiveMachine::Open(const std::string& bytes) {
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), UINT(bytes.size()));
    EXPECT_NE(stream, nullptr);
    if (!stream) return nullptr;
    ArchiveHandle* handle = OpenArchiveStream(stream);
    // Dropped after opening, whatever the outcome; from here on the stream lives only by
    // references the reader took itself.
    stream->Release();
    return handle;
}

ZipEntry ArchiveMachine::Entry(ArchiveHandle* handle, LONG index) {
    // Zeroed first, since the expectation is non-fatal and the entry is returned even if the call
    // fails.
    ZipEntry entry{};
    EXPECT_EQ(GetArchiveEntry(handle, index, &entry), ResultOk) << "entry " << index;
    return entry;
}

std::optional<std::string> ArchiveMachine::FileBytes(const std::u16string& path) {
    return sim::control::ReadFileBytes(path);
}

DWORD ArchiveMachine::Attributes(const std::u16string& path) { return sim::control::FileAttributes(path); }

}  // namespace ziptest
