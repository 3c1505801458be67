// Opening an archive: the end record search, the checks on it, the stream
// reference and the handle checks of every operation.
#include "tests/support/zip_fixture.h"

namespace {

using namespace ziptest;
using ArchiveOpening = ArchiveMachine;

// Feeds archives to the opener and checks which of them give a handle, and what that handle then
// allows. The archives are built in memory, with the end record, the comment or the bytes in front
// changed as a case needs; this function supplies the plain one-entry archive that many cases
// start from. A refused archive shows only as a null handle. Index -1 asks GetArchiveEntry for the
// number of entries, returned in the index field, instead of an entry.
FixtureArchive OneFile() {
    FixtureArchive archive;
    archive.entries.push_back(File("readme.txt", "Read me.\r\n"));
    return archive;
}

TEST_F(ArchiveOpening, AnArchiveWithoutEntriesOpensAndCountsZero) {
    ArchiveHandle* handle = Open(Build(FixtureArchive{}));
    ASSERT_NE(handle, nullptr);
    ZipEntry entry{};
    // Preset to show that asking for the count also clears this field.
    entry.attributes = 0x55;
    ASSERT_EQ(GetArchiveEntry(handle, -1, &entry), ResultOk);
    EXPECT_EQ(entry.index, 0);
    EXPECT_EQ(entry.attributes, 0u);
    EXPECT_EQ(GetArchiveEntry(handle, 0, &entry), ResultBadArgument);
    EXPECT_EQ(ExtractArchiveEntry(handle, 0, u"x"), ResultBadArgument);
    EXPECT_EQ(CloseArchive(handle), ResultOk);
}

// The end record has 22 bytes without its comment, so a comment of 65,513 bytes puts its start
// 65,535 bytes from the end, the last place searched. With one byte more the archive does not
// open.
struct CommentCase {
    size_t length;
    bool opens;
};
void PrintTo(const CommentCase& c, std::ostream* os) { *os << "comment of " << c.length << " bytes"; }

class ArchiveComments : public ArchiveMachine, public ::testing::WithParamInterface<CommentCase> {};

// The search looks at most 65,535 bytes back in windows of 1,028 bytes that
// overlap by four; lengths around 1,007 put the signature across the border
// of the first two windows.
TEST_P(ArchiveComments, TheEndRecordIsFoundWithinTheLast65535Bytes) {
    FixtureArchive archive = OneFile();
    archive.comment = std::string(GetParam().length, 'c');
    ArchiveHandle* handle = Open(Build(archive));
    if (!GetParam().opens) {
        EXPECT_EQ(handle, nullptr);
        return;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Entry(handle, -1).index, 1);
    EXPECT_EQ(std::u16string(Entry(handle, 0).name), u"readme.txt");
    CloseArchive(handle);
}

// At 1006 the signature starts 1006 + 22 = 1028 bytes from the end, just inside the first window.
// At 1007 to 1009 it starts 1 to 3 bytes before that window, which then holds only part of it; the
// overlap of four lets the second window see it whole.
INSTANTIATE_TEST_SUITE_P(Lengths, ArchiveComments,
                         ::testing::Values(CommentCase{0, true}, CommentCase{1000, true}, CommentCase{1006, true},
                                           CommentCase{1007, true}, CommentCase{1008, true}, CommentCase{1009, true},
                                           CommentCase{60000, true}, CommentCase{65513, true},
                                           CommentCase{65514, false}));

TEST_F(ArchiveOpening, DataInFrontOfTheArchiveShiftsEveryStoredOffset) {
    FixtureArchive archive = OneFile();
    // The offsets in the archive still count from its own first byte, so the opener has to allow
    // for these 5000 bytes.
    archive.prefix = Pattern(5000, 7);
    ArchiveHandle* handle = Open(Build(archive));
    ASSERT_NE(handle, nullptr);
    ZipEntry entry = Entry(handle, 0);
    EXPECT_EQ(std::u16string(entry.name), u"readme.txt");
    EXPECT_EQ(entry.uncompressedSize, 10u);
    CloseArchive(handle);
}

TEST_F(ArchiveOpening, FortyThousandEntriesAreCountedAndReachable) {
    FixtureArchive archive;
    // 40000 is above 32767, so a count kept in a signed 16-bit number would turn negative.
    for (int i = 0; i < 40000; ++i) archive.entries.push_back(File("f" + std::to_string(i), "", 0));
    ArchiveHandle* handle = Open(Build(archive));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Entry(handle, -1).index, 40000);
    EXPECT_EQ(std::u16string(Entry(handle, 39999).name), u"f39999");
    ZipEntry entry{};
    EXPECT_EQ(GetArchiveEntry(handle, 40000, &entry), ResultBadArgument);
    CloseArchive(handle);
}

struct BadEndCase {
    const char* what;
    uint16_t thisDisk;
    uint16_t centralDisk;
    // Without a value the fixture keeps the true count; the value 1 contradicts the total of 2.
    std::optional<uint16_t> entriesHere;
};
void PrintTo(const BadEndCase& c, std::ostream* os) { *os << c.what; }

class BadEndRecords : public ArchiveMachine, public ::testing::WithParamInterface<BadEndCase> {};

TEST_P(BadEndRecords, DoNotOpen) {
    FixtureArchive archive = OneFile();
    archive.entries.push_back(File("second.txt", "2"));
    archive.thisDisk = GetParam().thisDisk;
    archive.centralDisk = GetParam().centralDisk;
    archive.entriesHere = GetParam().entriesHere;
    EXPECT_EQ(Open(Build(archive)), nullptr) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Records, BadEndRecords,
                         ::testing::Values(BadEndCase{"second disk", 1, 1, std::nullopt},
                                           BadEndCase{"directory on another disk", 0, 1, std::nullopt},
                                           BadEndCase{"entries here differ from the total", 0, 0, uint16_t(1)}));

TEST_F(ArchiveOpening, AnEndRecordInsideItsOwnDirectoryDoesNotOpen) {
    BuiltArchive built = Build(OneFile());
    // Offset 12 of the end record holds the directory's size. One more than the true size makes
    // the directory reach a byte into the end record.
    Put32(built.bytes, built.endRecord + 12, uint32_t(built.endRecord - built.centralRecords[0] + 1));
    EXPECT_EQ(Open(built), nullptr);
}

TEST_F(ArchiveOpening, StreamsTooShortTooLargeOrUnreadableGiveNoHandle) {
    EXPECT_EQ(OpenArchiveStream(nullptr), nullptr);
    EXPECT_EQ(Open(std::string("PK\x05\x06", 4)), nullptr);
    EXPECT_EQ(Open(std::string(2000, 'x')), nullptr);

    BuiltArchive built = Build(OneFile());
    CountingStream huge(built.bytes);
    // One more than 32 bits can hold; cut to 32 bits it would read as 0.
    huge.reportedSize = 0x100000000ull;
    EXPECT_EQ(OpenArchiveStream(&huge), nullptr);
    // The one reference is the creator's, so the failed open has kept none.
    EXPECT_EQ(huge.references, 1u);

    CountingStream failing(built.bytes);
    failing.failReadsFrom = 0;
    EXPECT_EQ(OpenArchiveStream(&failing), nullptr);
    EXPECT_EQ(failing.references, 1u);
}

TEST_F(ArchiveOpening, TheArchiveHoldsItsOwnReferenceUntilClosed) {
    CountingStream stream(Build(OneFile()).bytes);
    ArchiveHandle* handle = OpenArchiveStream(&stream);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(stream.references, 2u);
    stream.Release();
    EXPECT_EQ(std::u16string(Entry(handle, 0).name), u"readme.txt");
    EXPECT_EQ(CloseArchive(handle), ResultOk);
    EXPECT_EQ(stream.references, 0u);
}

TEST_F(ArchiveOpening, EveryOperationChecksItsHandleFirst) {
    ZipEntry entry{};
    EXPECT_EQ(GetArchiveEntry(nullptr, -1, &entry), ResultBadArgument);
    EXPECT_EQ(ExtractArchiveEntry(nullptr, 0, u"x"), ResultBadArgument);
    EXPECT_EQ(SetArchiveBaseFolder(nullptr, u"C:\\x"), ResultBadArgument);
    EXPECT_EQ(CloseArchive(nullptr), ResultBadArgument);

    // The first member, here 2, marks a handle of another kind. The second is null, so each call
    // has to refuse the handle before using that member.
    ArchiveHandle other{2, nullptr};
    EXPECT_EQ(GetArchiveEntry(&other, -1, &entry), ResultNotReader);
    EXPECT_EQ(ExtractArchiveEntry(&other, 0, u"x"), ResultNotReader);
    EXPECT_EQ(SetArchiveBaseFolder(&other, u"C:\\x"), ResultNotReader);
    EXPECT_EQ(CloseArchive(&other), ResultNotReader);
}

TEST_F(ArchiveOpening, IndicesOutsideTheDirectoryAreRefusedWithoutChange) {
    ArchiveHandle* handle = Open(Build(OneFile()));
    ASSERT_NE(handle, nullptr);
    ZipEntry entry{};
    // A marker that the refused calls must leave as it is.
    entry.index = 77;
    EXPECT_EQ(GetArchiveEntry(handle, -2, &entry), ResultBadArgument);
    EXPECT_EQ(GetArchiveEntry(handle, 1, &entry), ResultBadArgument);
    EXPECT_EQ(entry.index, 77);
    EXPECT_EQ(ExtractArchiveEntry(handle, -1, u"x"), ResultBadArgument);
    EXPECT_EQ(ExtractArchiveEntry(handle, 1, u"x"), ResultBadArgument);
    CloseArchive(handle);
}

}  // namespace
