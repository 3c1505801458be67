// Extracting entries onto the machine's drive: folders, files, their bytes,
// attributes and times, and every way the data can fail.
#include <zlib.h>

#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "tests/support/zip_fixture.h"

namespace {

using namespace ziptest;

// Builds ZIP archives in memory, extracts their entries onto the simulated machine's drive and
// compares the result codes, bytes, attributes and times found there. A test describes an archive
// as a FixtureArchive, Build turns it into bytes with known offsets, and the fixture opens it,
// usually with this folder as its base. Failures come from changed archive fields or bytes, from
// faults injected into system calls, and from streams that stop reading. One open handle is kept
// and closed in TearDown, so a test whose stream is a local variable has to close the archive
// itself first.
const std::u16string kBase = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";

std::string ModelDataText(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text +=
            "Line " + std::to_string(line) + " of the model data, value " + std::to_string(line * 7919 % 1000) + "\r\n";
    text.resize(size);
    return text;
}

class Extraction : public ArchiveMachine {
protected:
    void SetUp() override {
        ArchiveMachine::SetUp();
        sim::control::MakeFolder(u"C:\\Program Files (x86)");
    }
    void TearDown() override {
        // Tests that close the archive themselves set handle_ to null, which keeps it from being
        // closed twice here.
        if (handle_) CloseArchive(handle_);
        ArchiveMachine::TearDown();
    }

    // Opens the archive with the install folder as its base folder.
    void OpenWithBase(const BuiltArchive& built) {
        handle_ = Open(built);
        ASSERT_NE(handle_, nullptr);
        ASSERT_EQ(SetArchiveBaseFolder(handle_, kBase.c_str()), ResultOk);
    }
    void OpenWithBase(const FixtureArchive& archive) { OpenWithBase(Build(archive)); }

    // Fetches the entry and extracts it to its own name, as setup does.
    DWORD Extract(LONG index) {
        ZipEntry entry = Entry(handle_, index);
        return ExtractArchiveEntry(handle_, index, entry.name);
    }

    std::u16string At(const std::u16string& relative) { return kBase + u"\\" + relative; }

    sim::control::FileTimes Times(const std::u16string& path) {
        auto times = sim::control::GetTimes(path);
        EXPECT_TRUE(times.has_value()) << sim::Utf8(path);
        return times.value_or(sim::control::FileTimes{0, 0, 0});
    }

    ArchiveHandle* handle_ = nullptr;
    const uint64_t entryTime_ = FileTimeUtc(2024, 8, 29, 12, 30, 10);  // the fixtures' DOS time, at UTC
};

TEST_F(Extraction, AStoredEntryOf40000BytesIsReadAndWrittenInThreePieces) {
    FixtureArchive archive;
    // 40000 = 16384 + 16384 + 7232, so the last piece is a short one. Method 0 stores the bytes
    // unchanged, which makes the read sizes predictable.
    archive.entries.push_back(File("dat/qelrend6.dat", Pattern(40000), 0));
    BuiltArchive built = Build(archive);
    CountingStream stream(built.bytes);
    handle_ = OpenArchiveStream(&stream);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(SetArchiveBaseFolder(handle_, kBase.c_str()), ResultOk);
    Entry(handle_, 0);
    stream.calls.clear();
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"dat/qelrend6.dat"), ResultOk);

    // A local header has 30 fixed bytes before the name. The name has 16, so the data starts 46
    // bytes after the start of the header; reads below that point fetch the header and are left
    // out.
    size_t dataStart = built.localHeaders[0] + 30 + std::string("dat/qelrend6.dat").size();
    std::vector<uint32_t> pieces;
    for (const auto& call : stream.calls) {
        if (call.kind == 'R' && call.position >= dataStart) pieces.push_back(call.count);
    }
    EXPECT_EQ(pieces, (std::vector<uint32_t>{16384, 16384, 7232}));
    EXPECT_TRUE(FileBytes(At(u"dat\\qelrend6.dat")) == Pattern(40000));
    // The archive still refers to the stream, a local that is gone by the time TearDown runs, so
    // it is closed here and the handle cleared.
    CloseArchive(handle_);
    handle_ = nullptr;
}

TEST_F(Extraction, LargeDeflatedAndStoredEntriesComeOutByteForByte) {
    FixtureArchive archive;
    archive.prefix = Pattern(3000, 9);
    archive.entries.push_back(File("text.txt", ModelDataText(200000)));
    archive.entries.push_back(File("noise.bin", Pattern(70001, 3)));
    archive.entries.push_back(File("stored.bin", Pattern(16384, 4), 0));
    OpenWithBase(archive);
    for (LONG i = 0; i < 3; ++i) EXPECT_EQ(Extract(i), ResultOk) << i;
    EXPECT_TRUE(FileBytes(At(u"text.txt")) == ModelDataText(200000));
    EXPECT_TRUE(FileBytes(At(u"noise.bin")) == Pattern(70001, 3));
    EXPECT_TRUE(FileBytes(At(u"stored.bin")) == Pattern(16384, 4));
}

TEST_F(Extraction, EmptyEntriesGiveEmptyFilesWithTheirTimes) {
    FixtureArchive archive;
    archive.entries.push_back(File("empty-stored", "", 0));
    archive.entries.push_back(File("empty-deflated", "", 8));
    OpenWithBase(archive);
    for (LONG i = 0; i < 2; ++i) EXPECT_EQ(Extract(i), ResultOk);
    for (const char16_t* name : {u"empty-stored", u"empty-deflated"}) {
        // FileBytes gives an empty optional for a file that is not there, so comparing with an
        // empty string also proves that the file was made.
        EXPECT_EQ(FileBytes(At(name)), "");
        auto times = Times(At(name));
        EXPECT_EQ(times.write, entryTime_);
        EXPECT_EQ(times.access, entryTime_);
        EXPECT_EQ(times.creation, entryTime_);
    }
}

TEST_F(Extraction, AFolderEntryMakesTheFolderAndNoFile) {
    FixtureArchive archive;
    archive.entries.push_back(Folder("amd64/"));
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultOk);
    EXPECT_EQ(Attributes(At(u"amd64")) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(FileBytes(At(u"amd64")));
}

TEST_F(Extraction, MissingFoldersOfAFileAreMadeFromTheTopDown) {
    FixtureArchive archive;
    archive.entries.push_back(File("a/b/c/f.txt", "deep"));
    archive.entries.push_back(File("top.txt", "top"));
    archive.entries.push_back(Folder("a/b/"));  // after its files
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultOk);
    EXPECT_EQ(Extract(1), ResultOk);
    EXPECT_EQ(Extract(2), ResultOk);
    for (const char16_t* folder : {u"a", u"a\\b", u"a\\b\\c"})
        EXPECT_EQ(Attributes(At(folder)), DWORD(FILE_ATTRIBUTE_DIRECTORY)) << sim::Utf8(folder);
    EXPECT_EQ(FileBytes(At(u"a\\b\\c\\f.txt")), "deep");
    EXPECT_EQ(FileBytes(At(u"top.txt")), "top");
}

TEST_F(Extraction, AFolderRemovedBetweenTwoOfItsFilesIsMadeAgain) {
    FixtureArchive archive;
    archive.entries.push_back(File("a/b/one.txt", "one"));
    archive.entries.push_back(File("a/b/two.txt", "two"));
    OpenWithBase(archive);
    ASSERT_EQ(Extract(0), ResultOk);
    // RemoveDirectoryW takes only empty folders, so the file goes first and then the folders from
    // the inside out.
    ASSERT_TRUE(DeleteFileW(At(u"a\\b\\one.txt").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(At(u"a\\b").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(At(u"a").c_str()));
    // This fails if the extraction relies on having made the folders for the entry before instead
    // of looking at the drive again.
    EXPECT_EQ(Extract(1), ResultOk);
    EXPECT_EQ(FileBytes(At(u"a\\b\\two.txt")), "two");
}

TEST_F(Extraction, AFolderThatCannotBeMadeStopsItsFile) {
    FixtureArchive archive;
    archive.entries.push_back(File("a/b/c/f.txt", "deep"));
    OpenWithBase(archive);
    sim::control::InjectFault("CreateDirectoryW", ERROR_ACCESS_DENIED, 1, "a/b");
    EXPECT_EQ(Extract(0), ResultCannotCreate);
    EXPECT_EQ(Attributes(At(u"a")), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(Attributes(At(u"a\\b")), INVALID_FILE_ATTRIBUTES);
}

// The target passed by the caller, not the entry's name, decides where the data lands. A leading
// separator means the root of the drive: /Rooted/g.txt becomes C:\Rooted\g.txt.
TEST_F(Extraction, TargetsWithADriveOrLeadingSeparatorIgnoreTheBaseFolder) {
    FixtureArchive archive;
    archive.entries.push_back(File("f.txt", "file"));
    archive.entries.push_back(Folder("folder/"));
    OpenWithBase(archive);
    Entry(handle_, 0);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"C:\\Elsewhere\\deep\\f.txt"), ResultOk);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"/Rooted/g.txt"), ResultOk);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 1, u"C:\\Made\\by\\entry\\"), ResultOk);
    EXPECT_EQ(FileBytes(u"C:\\Elsewhere\\deep\\f.txt"), "file");
    EXPECT_EQ(FileBytes(u"C:\\Rooted\\g.txt"), "file");
    EXPECT_EQ(Attributes(u"C:\\Made\\by\\entry"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(sim::control::FileExists(kBase + u"\\Elsewhere"));
}

TEST_F(Extraction, ASecondExtractionReplacesTheFileUnlessItIsReadOnly) {
    FixtureArchive archive;
    archive.entries.push_back(File("qelpack.inf", "[Version]\r\n"));
    OpenWithBase(archive);
    // The old text has 36 bytes and the new one 11, so a file that was overwritten but not
    // shortened would keep 25 stale bytes.
    sim::control::WriteFileBytes(At(u"qelpack.inf"), "an older and longer copy of the file");
    EXPECT_EQ(Extract(0), ResultOk);
    EXPECT_EQ(FileBytes(At(u"qelpack.inf")), "[Version]\r\n");

    sim::control::WriteFileBytes(At(u"qelpack.inf"), "kept");
    sim::control::SetAttributes(At(u"qelpack.inf"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Extract(0), ResultCannotCreate);
    EXPECT_EQ(FileBytes(At(u"qelpack.inf")), "kept");
}

TEST_F(Extraction, FilesTakeTheEntrysAttributes) {
    FixtureArchive archive;
    FixtureEntry entry = File("flagged.dll", "MZ");
    // 0x27 is 0x01 read-only, 0x02 hidden, 0x04 system and 0x20 archive, in the low byte, where
    // ZIP keeps DOS attributes.
    entry.externalAttributes = 0x27;
    archive.entries.push_back(entry);
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultOk);
    DWORD wanted = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    EXPECT_EQ(Attributes(At(u"flagged.dll")), wanted);
}

TEST_F(Extraction, FilesTakeTheTimesOfTheExtendedTimestamp) {
    sim::control::SetTimeZoneBias(-480);
    FixtureArchive archive;
    FixtureEntry stamped = File("stamped.txt", "t");
    // Flags 5 are bit 0 for the modification time and bit 2 for the creation time, in that order.
    // Bit 1, the access time, is clear.
    stamped.localExtra = TimestampBlock(5, {1700000000, 1600000000});
    archive.entries.push_back(stamped);
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultOk);
    auto times = Times(At(u"stamped.txt"));
    EXPECT_EQ(times.write, FileTimeUtc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(times.creation, FileTimeUtc(2020, 9, 13, 12, 26, 40));
    // Without an access time in the block the DOS time is used, which is local time. A bias of
    // -480 minutes is eight hours ahead of UTC, so 12:30:10 becomes 04:30:10. The two times above
    // are UTC already.
    EXPECT_EQ(times.access, FileTimeUtc(2024, 8, 29, 4, 30, 10));
}

TEST_F(Extraction, DamagedDeflateDataLeavesAPartialFileWithoutItsTimes) {
    FixtureArchive archive;
    archive.entries.push_back(File("text.txt", ModelDataText(300000)));
    BuiltArchive built = Build(archive);
    // The header has 30 fixed bytes and the name text.txt has 8. With a single entry the directory
    // starts right behind the data, which gives the stored length.
    size_t data = built.localHeaders[0] + 30 + 8;
    size_t stored = built.centralRecords[0] - data;
    // The damage sits in the middle, so the first half still inflates and reaches the file before
    // the failure. That is why the size is checked from both sides.
    for (size_t i = stored / 2; i < stored / 2 + 64; ++i) built.bytes[data + i] = char(0xFF);
    OpenWithBase(built);
    EXPECT_EQ(Extract(0), ResultInflateFailed);
    auto bytes = FileBytes(At(u"text.txt"));
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->size(), 0u);
    EXPECT_LT(bytes->size(), 300000u);
    EXPECT_NE(Times(At(u"text.txt")).write, entryTime_);
}

TEST_F(Extraction, DataThatDoesNotMatchItsCrcIsAFailure) {
    FixtureArchive archive;
    FixtureEntry entry = File("qelrend6.dll", ModelDataText(5000));
    entry.crc = 0x12345678;
    archive.entries.push_back(entry);
    FixtureEntry stored = File("stored.dll", ModelDataText(100), 0);
    stored.crc = 0;
    archive.entries.push_back(stored);
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultInflateFailed);
    EXPECT_EQ(Extract(1), ResultInflateFailed);
    // The checksum can be judged only after the last byte, so the file is complete although the
    // result is a failure.
    EXPECT_TRUE(FileBytes(At(u"qelrend6.dll")) == ModelDataText(5000));
    EXPECT_NE(Times(At(u"qelrend6.dll")).write, entryTime_);
    EXPECT_NE(Times(At(u"stored.dll")).write, entryTime_);
}

TEST_F(Extraction, DataThatEndsBeforeTheDeclaredSizeIsAFailure) {
    FixtureArchive archive;
    FixtureEntry stored = File("short-stored", ModelDataText(1000), 0);
    stored.stored = ModelDataText(100);
    archive.entries.push_back(stored);
    FixtureEntry deflated = File("short-deflated", ModelDataText(1000));
    // The deflate stream is intact and ends after 1000 bytes, 10 short of the declared size, so a
    // proper end of stream is not enough for success.
    deflated.uncompressedSize = 1010;
    archive.entries.push_back(deflated);
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultInflateFailed);
    EXPECT_TRUE(FileBytes(At(u"short-stored")) == ModelDataText(100));
    EXPECT_EQ(Extract(1), ResultInflateFailed);
    EXPECT_NE(Times(At(u"short-deflated")).write, entryTime_);
}

TEST_F(Extraction, ADeflateStreamLongerThanDeclaredIsCutAtTheDeclaredSize) {
    FixtureArchive archive;
    FixtureEntry entry = File("cut.txt", ModelDataText(1000));
    entry.uncompressedSize = 600;
    // The checksum has to cover the 600 bytes that are written, not the whole inflated text. The
    // temporary string lives until the end of this statement.
    entry.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ModelDataText(1000).data()), 600));
    archive.entries.push_back(entry);
    OpenWithBase(archive);
    EXPECT_EQ(Extract(0), ResultOk);
    EXPECT_TRUE(FileBytes(At(u"cut.txt")) == ModelDataText(1000).substr(0, 600));
}

TEST_F(Extraction, EncryptedEntriesAreCheckedAgainstTheirCheckByte) {
    FixtureArchive archive;
    FixtureEntry wrong = File("wrong.bin", ModelDataText(3000));
    wrong.encrypted = true;
    wrong.checkByteDelta = 1;
    archive.entries.push_back(wrong);
    FixtureEntry right = File("right.bin", ModelDataText(3000));
    right.encrypted = true;
    archive.entries.push_back(right);
    // At 20000 bytes the data takes more than one 16384-byte piece, so the cipher's state has to
    // carry over between reads.
    FixtureEntry storedRight = File("right-stored.bin", Pattern(20000), 0);
    storedRight.encrypted = true;
    archive.entries.push_back(storedRight);
    FixtureEntry described = File("described.bin", ModelDataText(10));
    described.encrypted = true;
    // For 12:30:10 the DOS time is (12 << 11) + (30 << 5) + 5 = 0x63C5, the seconds being halved,
    // which makes the check byte 0x63.
    described.flags = 8;  // the check byte is then the high byte of the DOS time
    archive.entries.push_back(described);
    OpenWithBase(archive);

    EXPECT_EQ(Extract(0), ResultPassword);
    // The file is created before the check byte is tested, so a refused password leaves an empty
    // file.
    EXPECT_EQ(FileBytes(At(u"wrong.bin")), "");
    EXPECT_NE(Times(At(u"wrong.bin")).write, entryTime_);
    EXPECT_EQ(Extract(1), ResultOk);
    EXPECT_TRUE(FileBytes(At(u"right.bin")) == ModelDataText(3000));
    EXPECT_EQ(Extract(2), ResultOk);
    EXPECT_TRUE(FileBytes(At(u"right-stored.bin")) == Pattern(20000));
    EXPECT_EQ(Extract(3), ResultOk);
    EXPECT_EQ(FileBytes(At(u"described.bin")), ModelDataText(10));
}

TEST_F(Extraction, FailuresToCreateOrWriteTheFileAreReported) {
    FixtureArchive archive;
    archive.entries.push_back(File("qelremove.exe", ModelDataText(50000)));
    OpenWithBase(archive);
    sim::control::InjectFault("CreateFileW", ERROR_ACCESS_DENIED, 1, "qelremove");
    EXPECT_EQ(Extract(0), ResultCannotCreate);
    EXPECT_FALSE(FileBytes(At(u"qelremove.exe")));

    // The last argument lets one matching write pass before the fault. The first piece of 16384
    // bytes is therefore in the file when the second fails, and it is not removed.
    sim::control::InjectFault("WriteFile", ERROR_DISK_FULL, 1, "qelremove", 1);
    EXPECT_EQ(Extract(0), ResultWriteFailed);
    auto bytes = FileBytes(At(u"qelremove.exe"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 16384u);
}

TEST_F(Extraction, AStreamThatFailsWhileTheDataIsReadGivesResultInflateFailed) {
    FixtureArchive archive;
    archive.entries.push_back(File("data.bin", ModelDataText(40000)));
    CountingStream stream(Build(archive).bytes);
    handle_ = OpenArchiveStream(&stream);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(SetArchiveBaseFolder(handle_, kBase.c_str()), ResultOk);
    Entry(handle_, 0);
    // Reads are numbered from zero: after 5 reads the header is read 5, and the reads from 6 on
    // fail.
    stream.failReadsFrom = int(stream.Reads()) + 1;  // the local header still reads
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"data.bin"), ResultInflateFailed);
    // The word "missing" has seven characters, so an absent file fails this check, while the
    // expected empty file passes.
    EXPECT_EQ(FileBytes(At(u"data.bin")).value_or("missing").size(), 0u);
    CloseArchive(handle_);
    handle_ = nullptr;
}

TEST_F(Extraction, TheBaseFolderIsMadeButNotItsParents) {
    FixtureArchive archive;
    archive.entries.push_back(File("f.txt", "f"));
    handle_ = Open(Build(archive));
    ASSERT_NE(handle_, nullptr);
    Entry(handle_, 0);
    ASSERT_EQ(SetArchiveBaseFolder(handle_, u"C:\\Fresh/"), ResultOk);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"f.txt"), ResultOk);
    EXPECT_EQ(FileBytes(u"C:\\Fresh\\f.txt"), "f");

    // Setting this base succeeds although the folder cannot be made without its parent; the
    // failure appears only at extraction.
    ASSERT_EQ(SetArchiveBaseFolder(handle_, u"C:\\Missing\\Deep"), ResultOk);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"f.txt"), ResultCannotCreate);
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Missing"));
}

TEST_F(Extraction, ABaseFolderThatDoesNotFitIsRefusedAndNothingLandsElsewhere) {
    FixtureArchive archive;
    archive.entries.push_back(File("f.txt", "f"));
    archive.entries.push_back(Folder("amd64/"));
    handle_ = Open(Build(archive));
    ASSERT_NE(handle_, nullptr);
    // Three units of drive and root plus 255 make 258. With the separator that is 259, which
    // leaves one of the 260 units of MAX_PATH for the terminating null.
    std::u16string fits = u"C:\\" + std::u16string(255, u'd');  // 258 units and the separator
    EXPECT_EQ(SetArchiveBaseFolder(handle_, fits.c_str()), ResultOk);
    std::u16string tooLong = fits + u"d";
    EXPECT_EQ(SetArchiveBaseFolder(handle_, tooLong.c_str()), ResultBadArgument);
    Entry(handle_, 0);
    Entry(handle_, 1);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"f.txt"), ResultCannotCreate);
    EXPECT_EQ(ExtractArchiveEntry(handle_, 1, u"amd64/"), ResultCannotCreate);
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\f.txt"));
    EXPECT_FALSE(sim::control::FileExists(u"C:\\Windows\\System32\\amd64"));
    // An absolute target needs no base folder, so the handle stays usable after the refusal.
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, u"C:\\Absolute\\f.txt"), ResultOk);
}

TEST_F(Extraction, PathsBeyond259UnitsAreRefusedNotCut) {
    FixtureArchive archive;
    archive.entries.push_back(File("f.txt", "f"));
    OpenWithBase(archive);
    Entry(handle_, 0);
    // The base has 53 units, so the name gets 205: 53 + 1 + 205 = 259, the longest path accepted.
    // One more unit must fail rather than be cut.
    std::u16string name(259 - kBase.size() - 1, u'n');
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, name.c_str()), ResultOk);
    std::u16string longer = name + u"n";
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, longer.c_str()), ResultCannotCreate);
    // This target is too long by itself, before a base is added, which makes it a bad argument.
    std::u16string tooLongTarget(260, u'n');
    EXPECT_EQ(ExtractArchiveEntry(handle_, 0, tooLongTarget.c_str()), ResultBadArgument);
    EXPECT_EQ(FileBytes(At(name)), "f");
}

TEST_F(Extraction, AFolderBeyond259UnitsStillGetsTheParentsThatFit) {
    // The base folder and "keep" fit; the whole folder, 280 units, does not.
    FixtureArchive archive;
    archive.entries.push_back(Folder("keep/" + std::string(220, 'l') + "/"));
    OpenWithBase(archive);
    ASSERT_GT(kBase.size() + 1 + 226, 259u);
    // Unlike a file, a folder entry reports success here although its innermost folder was not
    // made.
    EXPECT_EQ(Extract(0), ResultOk);
    EXPECT_EQ(Attributes(At(u"keep")), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    auto host = sim::files::Resolve(At(u"keep"));
    ASSERT_TRUE(host);
    // Looks into the real folder behind the simulated path: had the long name been cut to fit, a
    // shortened folder would be found there.
    EXPECT_TRUE(std::filesystem::is_empty(*host));
}

}  // namespace
