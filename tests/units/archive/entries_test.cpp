// Entries as the reader hands them out: safe names, attributes, times, and
// the records that cannot be read.
#include "platform/host/processes/processes.h"
#include "tests/support/zip_fixture.h"

namespace {

using namespace ziptest;
using ArchiveEntries = ArchiveMachine;

// Builds small ZIP archives as bytes, some damaged afterwards at known offsets, and checks what
// the reader returns for an entry: its name, attributes, times and size, or an error code. A
// FixtureArchive describes the entries, Build lays them out and records where the headers lie, and
// the opened handle is asked for entries by index and then closed. Where caching or the order of
// reading matters, a CountingStream logs the calls the reader makes. The parameterised suites run
// one test body over a table of cases.
struct NameCase {
    std::string stored;
    std::u16string name;
};
// GoogleTest finds this overload through the namespace of its argument and uses it to name the
// case in messages; without it, the struct would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.stored; }

class EntryNames : public ArchiveMachine, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EntryNames, AreRelativeAfterTheNameRules) {
    FixtureArchive archive;
    archive.entries.push_back(File(GetParam().stored, "x"));
    ArchiveHandle* handle = Open(Build(archive));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::u16string(Entry(handle, 0).name), GetParam().name);
    CloseArchive(handle);
}

// A drive and leading separators are dropped, and so is everything up to the last ".." component.
// This is not ordinary path resolution: "a/b/../c" gives "c", not "a/c". Only a whole component
// counts, so "..b" stays. The remaining separators keep the direction they were stored with, and
// the byte E9 becomes the character U+00E9.
INSTANTIATE_TEST_SUITE_P(Rules, EntryNames,
                         ::testing::Values(NameCase{"C:\\dir\\file", u"dir\\file"}, NameCase{"/abs/file", u"abs/file"},
                                           NameCase{"\\\\server\\share\\f", u"server\\share\\f"},
                                           NameCase{"a/../b", u"b"}, NameCase{"../x", u"x"},
                                           NameCase{"x/y/../../z", u"z"}, NameCase{"a/b/../c", u"c"},
                                           NameCase{"..\\..\\win.ini", u"win.ini"}, NameCase{"dir\\..\\..\\x", u"x"},
                                           NameCase{"C:/../x", u"x"}, NameCase{"a\\../b/..\\c", u"c"},
                                           NameCase{"ok/name.txt", u"ok/name.txt"}, NameCase{"a\\..b/c", u"a\\..b/c"},
                                           NameCase{"caf\xE9.txt", u"caf\u00E9.txt"}));

TEST_F(ArchiveEntries, NamesOf260BytesOrMoreAreRefusedNotCut) {
    FixtureArchive archive;
    archive.entries.push_back(File(std::string(259, 'n'), "fits"));
    archive.entries.push_back(File(std::string(260, 'n'), "too long"));
    ArchiveHandle* handle = Open(Build(archive));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::u16string(Entry(handle, 0).name), std::u16string(259, u'n'));

    ZipEntry entry{};
    // The mark shows that a failed call empties the name and does not just leave the caller's
    // buffer as it was.
    entry.name[0] = u'?';
    EXPECT_EQ(GetArchiveEntry(handle, 1, &entry), ResultCorrupt);
    EXPECT_EQ(entry.name[0], 0);
    EXPECT_EQ(ExtractArchiveEntry(handle, 1, u"long.txt"), ResultCorrupt);
    // A relative target lands in this folder, as the successful extraction of two.txt further down
    // shows, so this is where a wrongly written file would appear.
    EXPECT_FALSE(FileBytes(u"C:\\Windows\\System32\\long.txt"));
    CloseArchive(handle);
}

struct AttributeCase {
    const char* what;
    // The high byte names the system the writer ran on, the low byte the ZIP version it followed.
    uint16_t versionMadeBy;
    // A Unix writer puts the file mode in the upper 16 bits; DOS attributes sit in the low byte.
    uint32_t external;
    DWORD attributes;
};
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.what; }

class EntryAttributes : public ArchiveMachine, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(EntryAttributes, FollowTheHostOfTheWriter) {
    FixtureArchive archive;
    FixtureEntry entry = File("item", "x");
    entry.versionMadeBy = GetParam().versionMadeBy;
    entry.externalAttributes = GetParam().external;
    archive.entries.push_back(entry);
    ArchiveHandle* handle = Open(Build(archive));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Entry(handle, 0).attributes, GetParam().attributes) << GetParam().what;
    CloseArchive(handle);
}

// Host 3 is Unix and 30 stands for version 3.0, together 0x031E.
constexpr uint16_t kUnix = 3 << 8 | 30;

// The results are Windows attributes: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 folder, 0x20
// archive. For Unix only the mode counts: 0100444 lacks the owner's write bit 0200, so 0x20
// becomes 0x21, and the low byte 0x17 is ignored. The other hosts listed use the low byte without
// bit 0x80, so 0xA0 becomes 0x20.
INSTANTIATE_TEST_SUITE_P(
    Hosts, EntryAttributes,
    ::testing::Values(AttributeCase{"Unix file the owner may write", kUnix, 0100644u << 16, 0x20},
                      AttributeCase{"Unix file the owner may not write", kUnix, 0100444u << 16, 0x21},
                      AttributeCase{"Unix folder the owner may write", kUnix, 040755u << 16, 0x30},
                      AttributeCase{"Unix file with DOS bits in the low byte", kUnix, (0100644u << 16) | 0x17, 0x20},
                      AttributeCase{"FAT folder", 20, 0x10, 0x10},
                      AttributeCase{"FAT read-only archive", 20, 0x21, 0x21},
                      AttributeCase{"FAT normal bit is not kept", 20, 0xA0, 0x20},
                      AttributeCase{"NTFS hidden system read-only", 11 << 8 | 20, 0x27, 0x27},
                      AttributeCase{"VFAT", 14 << 8 | 20, 0x06, 0x06},
                      AttributeCase{"Macintosh", 7 << 8 | 20, 0x01, 0x01}));

class EntryTimes : public ArchiveMachine {
protected:
    void SetUp() override {
        ArchiveMachine::SetUp();
        // Windows defines the bias as the minutes to add to local time to get UTC, hence the minus
        // sign. A zone away from UTC makes a forgotten or doubled conversion show up as a
        // difference of eight hours.
        sim::control::SetTimeZoneBias(-480);  // UTC+8
    }

    // Every call builds and opens a new archive holding this entry alone, so nothing cached by an
    // earlier call can answer. The result is a copy and stays usable after the handle is closed.
    ZipEntry Fetch(const FixtureEntry& entry) {
        FixtureArchive archive;
        archive.entries.push_back(entry);
        ArchiveHandle* handle = Open(Build(archive));
        EXPECT_NE(handle, nullptr);
        ZipEntry fetched = Entry(handle, 0);
        CloseArchive(handle);
        return fetched;
    }

    // The time an entry from File() carries unless a test changes it, in UTC. Tests compare with
    // it to show that a time was not replaced.
    const uint64_t dos_ = FileTimeUtc(2024, 8, 29, 4, 30, 10);  // 12:30:10 at UTC+8
};

TEST_F(EntryTimes, TheDosTimeIsLocalTimeAndFillsAllThree) {
    ZipEntry entry = Fetch(File("f", "x"));
    EXPECT_EQ(FileTimeOf(entry.modificationTime), dos_);
    EXPECT_EQ(FileTimeOf(entry.accessTime), dos_);
    EXPECT_EQ(FileTimeOf(entry.creationTime), dos_);
}

TEST_F(EntryTimes, AnExtendedTimestampReplacesOnlyTheTimesItsFlagsAnnounce) {
    FixtureEntry file = File("f", "x");
    // The flag bits are 1 for modification, 2 for access and 4 for creation. Times are seconds
    // since 1970 in UTC, so the zone set above must not shift them.
    file.localExtra = TimestampBlock(1, {1700000000});
    ZipEntry entry = Fetch(file);
    EXPECT_EQ(FileTimeOf(entry.modificationTime), FileTimeUtc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(FileTimeOf(entry.accessTime), dos_);
    EXPECT_EQ(FileTimeOf(entry.creationTime), dos_);

    // Times are signed: -86400 is one day before the start of 1970. Reading it as unsigned would
    // give a date in 2106.
    file.localExtra = TimestampBlock(7, {1700000000, 1700000060, -86400});
    entry = Fetch(file);
    EXPECT_EQ(FileTimeOf(entry.modificationTime), FileTimeUtc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(FileTimeOf(entry.accessTime), FileTimeUtc(2023, 11, 14, 22, 14, 20));
    EXPECT_EQ(FileTimeOf(entry.creationTime), FileTimeUtc(1969, 12, 31, 0, 0, 0));
}

TEST_F(EntryTimes, TheTimestampBlockIsFoundBehindOtherBlocks) {
    FixtureEntry file = File("f", "x");
    // The reader has to step over the first block by its stated length. With flag 2 alone, the
    // first time stored is the access time, because absent times leave no gap.
    file.localExtra = ExtraBlock(0x7075, Pattern(300)) + TimestampBlock(2, {1700000000});
    ZipEntry entry = Fetch(file);
    EXPECT_EQ(FileTimeOf(entry.accessTime), FileTimeUtc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(FileTimeOf(entry.modificationTime), dos_);
}

TEST_F(EntryTimes, TimesBeyondTheBlockOrTheFieldAreNotRead) {
    FixtureEntry file = File("f", "x");
    // Flags for all three, but the block holds one time; the bytes after it
    // are another block.
    file.localExtra = TimestampBlock(7, {1700000000}) + ExtraBlock(0x000A, Pattern(32));
    ZipEntry entry = Fetch(file);
    EXPECT_EQ(FileTimeOf(entry.modificationTime), FileTimeUtc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(FileTimeOf(entry.accessTime), dos_);
    EXPECT_EQ(FileTimeOf(entry.creationTime), dos_);

    // A block that claims more bytes than the field holds.
    std::string block = TimestampBlock(3, {1700000000});
    // The length follows the two-byte block ID. One flag byte and one time make 5 bytes; 9 would
    // cover the second time that flags 3 announce. The field ends after the first, so the reader
    // must stop at the field's end and not trust the length.
    Put16(block, 2, 9);
    file.localExtra = block;
    entry = Fetch(file);
    EXPECT_EQ(FileTimeOf(entry.modificationTime), FileTimeUtc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(FileTimeOf(entry.accessTime), dos_);
}

TEST_F(EntryTimes, OnlyTheLocalExtraFieldIsRead) {
    FixtureEntry file = File("f", "x");
    file.centralExtra = TimestampBlock(1, {1700000000});
    EXPECT_EQ(FileTimeOf(Fetch(file).modificationTime), dos_);
}

TEST_F(EntryTimes, ADateTheSystemRejectsStandsForTheStartOf1980) {
    FixtureEntry file = File("f", "x");
    // A zero DOS date has month 0 and day 0, which no calendar date has. The substitute is
    // midnight UTC exactly, not shifted by the time zone.
    file.dosDate = 0;
    file.dosTime = 0;
    ZipEntry entry = Fetch(file);
    EXPECT_EQ(FileTimeOf(entry.modificationTime), FileTimeUtc(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(FileTimeOf(entry.creationTime), FileTimeUtc(1980, 1, 1, 0, 0, 0));
}

// The contents are 1, 2 and 3 bytes long, so a size alone tells which entry was returned.
FixtureArchive ThreeFiles() {
    FixtureArchive archive;
    archive.entries.push_back(File("one.txt", "1"));
    archive.entries.push_back(File("two.txt", "22"));
    archive.entries.push_back(File("three.txt", "333"));
    return archive;
}

TEST_F(ArchiveEntries, FetchingTheSameIndexAgainDoesNotTouchTheStream) {
    CountingStream stream(Build(ThreeFiles()).bytes);
    ArchiveHandle* handle = OpenArchiveStream(&stream);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::u16string(Entry(handle, 1).name), u"two.txt");
    // Opening and the first fetch do read the stream; clearing the log here leaves only what the
    // repeated fetches cause.
    stream.calls.clear();
    EXPECT_EQ(std::u16string(Entry(handle, 1).name), u"two.txt");
    // Index -1 asks for the archive itself and returns the number of entries in index. It must not
    // displace the cached entry, which the next line fetches again without a read.
    EXPECT_EQ(Entry(handle, -1).index, 3);
    EXPECT_EQ(Entry(handle, 1).uncompressedSize, 2u);
    EXPECT_TRUE(stream.calls.empty());
    CloseArchive(handle);
}

TEST_F(ArchiveEntries, AnEarlierIndexRewindsToTheFirstRecord) {
    BuiltArchive built = Build(ThreeFiles());
    CountingStream stream(built.bytes);
    ArchiveHandle* handle = OpenArchiveStream(&stream);
    ASSERT_NE(handle, nullptr);
    Entry(handle, 0);
    stream.calls.clear();
    Entry(handle, 1);
    Entry(handle, 2);
    // Going forward continues from the current record, so the first central record is not visited
    // again.
    for (uint64_t target : stream.SeekTargets()) EXPECT_NE(target, built.centralRecords[0]);

    stream.calls.clear();
    EXPECT_EQ(std::u16string(Entry(handle, 1).name), u"two.txt");
    std::vector<uint64_t> targets = stream.SeekTargets();
    // Central records vary in length and each is found from the one before, so going back from
    // entry 2 to entry 1 starts at record 0 and steps to record 1. The size check keeps the
    // indexing below within bounds.
    ASSERT_GE(targets.size(), 2u);
    EXPECT_EQ(targets[0], built.centralRecords[0]);
    EXPECT_EQ(targets[1], built.centralRecords[1]);
    CloseArchive(handle);
}

struct CorruptCase {
    const char* what;
    size_t offset;  // in the second entry's local header
    uint32_t value;
    int width;
};
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.what; }

class CorruptLocalHeaders : public ArchiveMachine, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptLocalHeaders, GiveResultCorruptAndKeepTheCache) {
    BuiltArchive built = Build(ThreeFiles());
    // Only the local header is changed. The central record still holds the true values, so the
    // reader can notice the damage by comparing the two.
    size_t at = built.localHeaders[1] + GetParam().offset;
    // The width matters: four bytes written to a two-byte field would also overwrite the field
    // after it.
    if (GetParam().width == 2) Put16(built.bytes, at, uint16_t(GetParam().value));
    else Put32(built.bytes, at, GetParam().value);
    CountingStream stream(built.bytes);
    ArchiveHandle* handle = OpenArchiveStream(&stream);
    ASSERT_NE(handle, nullptr);
    Entry(handle, 0);
    ZipEntry entry{};
    entry.name[0] = u'?';
    EXPECT_EQ(GetArchiveEntry(handle, 1, &entry), ResultCorrupt) << GetParam().what;
    EXPECT_EQ(entry.name[0], 0);
    EXPECT_EQ(ExtractArchiveEntry(handle, 1, u"two.txt"), ResultCorrupt);
    stream.calls.clear();
    // The failed fetch and extraction of entry 1 must leave entry 0 cached, so this is answered
    // without a stream call. Entry 2 can still be reached, since the central records are intact.
    EXPECT_EQ(std::u16string(Entry(handle, 0).name), u"one.txt");
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_EQ(std::u16string(Entry(handle, 2).name), u"three.txt");
    CloseArchive(handle);
}

// Most values are plausible in themselves and fail only because they differ from the central
// record: "two.txt" has 7 bytes, not 8, and its content 2 bytes, not 99. The signature is one
// above the correct 0x04034b50.
INSTANTIATE_TEST_SUITE_P(Fields, CorruptLocalHeaders,
                         ::testing::Values(CorruptCase{"signature", 0, 0x04034b51, 4}, CorruptCase{"method", 8, 0, 2},
                                           CorruptCase{"CRC-32", 14, 0, 4}, CorruptCase{"compressed size", 18, 1, 4},
                                           CorruptCase{"uncompressed size", 22, 99, 4},
                                           CorruptCase{"name length", 26, 8, 2}));

TEST_F(ArchiveEntries, MethodsOtherThanStoreAndDeflateAreCorrupt) {
    FixtureArchive archive;
    // Method 12 is bzip2. The archive still opens; the error comes when the entry is fetched.
    FixtureEntry entry = File("packed.bz2", "x", 12);
    entry.stored = "BZh";
    archive.entries.push_back(entry);
    ArchiveHandle* handle = Open(Build(archive));
    ASSERT_NE(handle, nullptr);
    ZipEntry fetched{};
    EXPECT_EQ(GetArchiveEntry(handle, 0, &fetched), ResultCorrupt);
    CloseArchive(handle);
}

TEST_F(ArchiveEntries, ADataDescriptorFlagRelaxesTheSizeAndCrcComparisons) {
    BuiltArchive built = Build(ThreeFiles());
    size_t local = built.localHeaders[1];
    // Flag value 8 says that the CRC and sizes follow the data, so a writer may leave them zero in
    // the local header, as the next three lines do. The reader must then rely on the central
    // record, which still gives the size 2.
    Put16(built.bytes, local + 6, 8);
    Put32(built.bytes, local + 14, 0);
    Put32(built.bytes, local + 18, 0);
    Put32(built.bytes, local + 22, 0);
    ArchiveHandle* handle = Open(built);
    ASSERT_NE(handle, nullptr);
    ZipEntry entry = Entry(handle, 1);
    EXPECT_EQ(entry.uncompressedSize, 2u);
    EXPECT_EQ(ExtractArchiveEntry(handle, 1, u"two.txt"), ResultOk);
    EXPECT_EQ(FileBytes(u"C:\\Windows\\System32\\two.txt"), "22");
    CloseArchive(handle);
}

TEST_F(ArchiveEntries, AnUnreadableRecordStopsTheWalkButNotTheRecordsBeforeIt) {
    BuiltArchive built = Build(ThreeFiles());
    // The correct signature is 0x02014b50. Record 2 is undamaged but lies behind this one, so it
    // cannot be reached either.
    Put32(built.bytes, built.centralRecords[1], 0x02014b51);
    ArchiveHandle* handle = Open(built);
    ASSERT_NE(handle, nullptr);
    ZipEntry entry{};
    entry.name[0] = u'?';
    EXPECT_EQ(GetArchiveEntry(handle, 2, &entry), ResultCorrupt);
    EXPECT_EQ(entry.name[0], 0);
    EXPECT_EQ(GetArchiveEntry(handle, 1, &entry), ResultCorrupt);
    EXPECT_EQ(ExtractArchiveEntry(handle, 2, u"three.txt"), ResultCorrupt);
    EXPECT_EQ(std::u16string(Entry(handle, 0).name), u"one.txt");
    CloseArchive(handle);
}

TEST_F(ArchiveEntries, ALocalExtraFieldBeyondTheStreamGivesResultReadFailed) {
    BuiltArchive built = Build(ThreeFiles());
    // Offset 28 holds the length of the extra field. A claim of 65535 bytes runs past the end of
    // this small archive, which counts as a failed read and not as a corrupt header.
    Put16(built.bytes, built.localHeaders[2] + 28, 0xFFFF);
    ArchiveHandle* handle = Open(built);
    ASSERT_NE(handle, nullptr);
    ZipEntry entry{};
    EXPECT_EQ(GetArchiveEntry(handle, 2, &entry), ResultReadFailed);
    // The failed read does not spoil the handle: an earlier entry can still be fetched.
    EXPECT_EQ(std::u16string(Entry(handle, 1).name), u"two.txt");
    CloseArchive(handle);
}

}  // namespace
