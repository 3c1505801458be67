// qelpacker on small trees: the entries it writes, their times, and the names
// it refuses.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/host/files/files.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/raw_zip.h"

namespace {

// Runs the packer program on small source files with known times and checks the archive it leaves.
// Source creates an input, Pack runs the tool through the shell, and Output names the one archive
// path that every run in a test shares. Accepted archives are read back as raw records and, in one
// test, extracted through the archive API as well. Refused runs must return a nonzero status and
// leave no archive, so the tests of refusals never make a successful run first.
class Packer : public ziptest::ArchiveMachine {
protected:
    // Writes a source file with a whole-second modification time.
    std::string Source(const std::string& name, const std::string& bytes, time_t modified) {
        // The name may hold subfolders, which are created before the file is opened.
        std::filesystem::path path = folder_ / "src" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        // The first element is the access time, the second the modification time. Zero nanoseconds
        // let the tests compare the archived time exactly.
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path.string();
    }

    // Returns the status from std::system, not a plain exit code, so callers only compare it with
    // 0. Single quotes carry backslashes and spaces to the packer unchanged, which means that no
    // entry may itself contain a single quote. Error output is dropped because many runs are meant
    // to fail.
    int Pack(const std::vector<std::string>& entries) {
        std::string command = std::string("'") + QEL_TEST_PACKER + "' '" + Output() + "'";
        for (const std::string& entry : entries) command += " '" + entry + "'";
        return std::system((command + " 2>/dev/null").c_str());
    }

    std::string Output() { return (folder_ / "out.zip").string(); }
};

// Packs local time as ZIP stores it: years since 1980, month and day in one word, hours, minutes
// and half seconds in the other. At UTC, 1710000001 is 2024-03-09 16:00:01, which gives date 44<<9
// | 3<<5 | 9 = 22633 and time 16<<11 = 32768.
std::pair<uint16_t, uint16_t> LocalDos(time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return {uint16_t(((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday),
            uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2))};
}

// A FILETIME counts 100 ns steps from 1601, and the constant is the distance from there to 1970.
// 1700000000 becomes 133444736000000000.
uint64_t FileTimeOf(time_t seconds) { return uint64_t(seconds) * 10000000 + 116444736000000000ull; }

TEST_F(Packer, WritesTheEntriesInTheGivenOrderWithTheirSourcesTimes) {
    // The newer time ends in an odd second, which the DOS stamp rounds down and the NTFS field
    // must keep.
    const time_t older = 1700000000, newer = 1710000001;
    std::string text = Source("a.txt", std::string(5000, 'a') + "end", older);
    std::string binary = Source("b.bin", ziptest::Pattern(30000), newer);
    std::string empty = Source("empty", "", older);
    ASSERT_EQ(Pack({"top/", "top/a.txt=" + text, "top/sub/", "top/sub/b.bin=" + binary, "empty=" + empty}), 0);

    RawArchive archive = ReadRawArchive(ReadHostFile(Output()));
    ASSERT_EQ(archive.entries.size(), 5u);
    std::vector<std::string> names;
    for (const RawEntry& entry : archive.entries) names.push_back(entry.name);
    // "empty" would come first if the packer sorted its entries, so this order shows that it keeps
    // the arguments' order.
    EXPECT_EQ(names, (std::vector<std::string>{"top/", "top/a.txt", "top/sub/", "top/sub/b.bin", "empty"}));
    // Folders take the newest time of the files under them.
    const time_t expected[] = {newer, older, newer, newer, older};
    // top/ holds only the older a.txt directly but is due the newer time, because files in its
    // subfolders count too.
    for (size_t i = 0; i < 5; ++i) {
        const RawEntry& entry = archive.entries[i];
        auto [date, time] = LocalDos(expected[i]);
        EXPECT_EQ(entry.dosDate, date) << entry.name;
        EXPECT_EQ(entry.dosTime, time) << entry.name;
        // Offset 12 skips the field's id and size, 4 reserved bytes, and the tag and size of the
        // times.
        EXPECT_EQ(Qword(entry.centralExtra, 12), FileTimeOf(expected[i])) << entry.name;
        // Folders are stored and files deflated, even the empty one.
        EXPECT_EQ(entry.method, entry.name.back() == '/' ? 0 : 8) << entry.name;
    }
    EXPECT_EQ(archive.entries[4].uncompressedSize, 0u);

    ArchiveHandle* handle = Open(ReadHostFile(Output()));
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SetArchiveBaseFolder(handle, u"C:\\Packed"), ResultOk);
    for (LONG index = 0; index < 5; ++index) {
        ZipEntry entry = Entry(handle, index);
        EXPECT_EQ(ExtractArchiveEntry(handle, index, entry.name), ResultOk) << sim::Utf8(entry.name);
    }
    CloseArchive(handle);
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes.
    EXPECT_TRUE(sim::control::ReadFileBytes(u"C:\\Packed\\top\\a.txt") == std::string(5000, 'a') + "end");
    EXPECT_TRUE(sim::control::ReadFileBytes(u"C:\\Packed\\top\\sub\\b.bin") == ziptest::Pattern(30000));
    EXPECT_EQ(sim::control::ReadFileBytes(u"C:\\Packed\\empty"), "");
}

// A release build packs the files it makes with the commit's time and the
// delivery's files with their own, in a fixed time zone.
TEST_F(Packer, MadeEntriesTakeTheGivenTimeAndTheOthersTheirSources) {
    // Three different times, so that each stamp shows which source it came from.
    const time_t delivered = 1700000000, built = 1710000001, commit = 1720000002;
    std::string driver = Source("driver.dll", "driver", delivered);
    std::string program = Source("program.exe", "program", built);
    // --made marks only the entry after it: both driver.dll entries keep their own time though
    // --made-at comes first.
    ASSERT_EQ(Pack({"--made-at", std::to_string(commit), "one/", "one/driver.dll=" + driver, "--made",
                    "one/program.exe=" + program, "two/", "two/driver.dll=" + driver}),
              0);
    RawArchive archive = ReadRawArchive(ReadHostFile(Output()));
    ASSERT_EQ(archive.entries.size(), 5u);
    // Folders take the newest time of their files, made ones included.
    const time_t expected[] = {commit, delivered, commit, delivered, delivered};
    for (size_t i = 0; i < 5; ++i) {
        const RawEntry& entry = archive.entries[i];
        auto [date, time] = LocalDos(expected[i]);
        EXPECT_EQ(entry.dosDate, date) << entry.name;
        EXPECT_EQ(entry.dosTime, time) << entry.name;
        EXPECT_EQ(Qword(entry.centralExtra, 12), FileTimeOf(expected[i])) << entry.name;
    }
    // Without --made-at a made entry keeps its source's time.
    ASSERT_EQ(Pack({"--made", "program.exe=" + program}), 0);
    // The second run has to replace the first archive, whose first entry, one/, carries the commit
    // time.
    EXPECT_EQ(Qword(ReadRawArchive(ReadHostFile(Output())).entries[0].centralExtra, 12), FileTimeOf(built));
}

TEST_F(Packer, RefusesBadMadeTimesAndMarksAndWritesNothing) {
    std::string file = Source("f", "f", 1700000000);
    // The first three rows give a time that is not a whole, non-negative number. The others put
    // --made on a folder, before nothing, or twice.
    const std::vector<std::vector<std::string>> refused = {{"--made-at", "soon", "f=" + file},
                                                           {"--made-at", "-5", "f=" + file},
                                                           {"--made-at", "12x", "f=" + file},
                                                           {"--made", "folder/"},
                                                           {"f=" + file, "--made"},
                                                           {"--made", "--made", "f=" + file}};
    for (const auto& entries : refused) {
        // The message reads entries[1], so every row needs at least two arguments.
        EXPECT_NE(Pack(entries), 0) << entries[0] << " " << entries[1];
        EXPECT_FALSE(std::filesystem::exists(Output())) << entries[0];
    }
}

TEST_F(Packer, RefusesNamesThatCouldLeaveTheFolderAndWritesNothing) {
    std::string file = Source("f", "f", 1700000000);
    // Most rows have a bad name. The exceptions are the repeated "a", where each entry alone would
    // do, and "missing", whose source file does not exist.
    const std::vector<std::vector<std::string>> refused = {
        {"../x=" + file},           {"/abs=" + file},
        {"a\\b=" + file},           {"C:x=" + file},
        {"a//b=" + file},           {"./a=" + file},
        {"a/../b=" + file},         {"folder/=" + file},
        {"a=" + file, "a=" + file}, {"missing=" + (folder_ / "nothing").string()},
        {"caf\xC3\xA9=" + file}};
    for (const auto& entries : refused) {
        EXPECT_NE(Pack(entries), 0) << entries[0];
        // In the row with "a" twice the fault shows only at the second entry, and even then no
        // archive may remain.
        EXPECT_FALSE(std::filesystem::exists(Output())) << entries[0];
    }
}

}  // namespace
