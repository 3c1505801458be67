// The payload archive that the build packs for setup: its entries, their
// form, and what it leaves in an empty install folder.
#include <ctime>
#include <set>

#include "platform/host/files/files.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/raw_zip.h"

namespace {

// Checks the archive at QEL_TEST_PAYLOAD twice: field by field as raw ZIP records against this
// list, then by extracting it through the archive API and looking at the result. Both tests skip
// when no archive was built. The second test ties the two views together, as the DOS stamps in the
// raw records are the times the extracted files must carry. Order counts in this list, and a new
// entry also changes the totals of 24 entries, 5 folders and 19 files in the tests.
const char* const kPayloadEntries[] = {"amd64/",
                                       "amd64/qelwizard.exe",
                                       "amd64/qelrend6.dll",
                                       "amd64/qelrend6ui.dll",
                                       "amd64/qelremove.exe",
                                       "arm/",
                                       "arm/qelwizard.exe",
                                       "arm/qelrend6.dll",
                                       "arm/qelrend6ui.dll",
                                       "arm/qelremove.exe",
                                       "arm64/",
                                       "arm64/qelwizard.exe",
                                       "arm64/qelrend6.dll",
                                       "arm64/qelrend6ui.dll",
                                       "arm64/qelremove.exe",
                                       "dat/",
                                       "dat/qelrend6.dat",
                                       "i386/",
                                       "i386/qelwizard.exe",
                                       "i386/qelrend6.dll",
                                       "i386/qelrend6ui.dll",
                                       "i386/qelremove.exe",
                                       "qelrend6.cat",
                                       "qelpack.inf"};

// The extraction test spells this same folder again as a host path under drive_c, so the two have
// to change together.
const std::u16string kInstallFolder = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";

bool HavePayload() { return QEL_TEST_PAYLOAD[0] != 0; }

// The DOS stamp of a FILETIME in this machine's local time, as the packer
// writes it when the build runs here.
std::pair<uint16_t, uint16_t> LocalDosStamp(uint64_t fileTime) {
    // Undoes the FILETIME form: takes off the distance from 1601 to 1970, then drops everything
    // below a whole second.
    time_t seconds = time_t((fileTime - 116444736000000000ull) / 10000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {uint16_t(((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday),
            uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2))};
}

TEST(PayloadArchive, Holds24EntriesInTheirOrderAndForm) {
    if (!HavePayload()) GTEST_SKIP() << "no payload archive: the Windows builds are turned off";
    std::string bytes = ReadHostFile(QEL_TEST_PAYLOAD);
    RawArchive archive = ReadRawArchive(bytes);
    // Stops the test on a wrong count, because the loop indexes both lists up to 23.
    ASSERT_EQ(archive.entries.size(), 24u);
    EXPECT_EQ(archive.comment, "");
    // The end record is 22 bytes long without a comment, so this shows that nothing follows it.
    EXPECT_EQ(archive.endRecord + 22, bytes.size());
    // The first local header is at the very start, with nothing put before the archive.
    EXPECT_EQ(archive.entries[0].localOffset, 0u);
    for (size_t i = 0; i < 24; ++i) {
        const RawEntry& entry = archive.entries[i];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name, kPayloadEntries[i]);
        // The low byte means ZIP version 6.3 and the zero high byte a DOS host, which makes the
        // external attributes below DOS file attributes.
        EXPECT_EQ(entry.versionMadeBy, 63);
        EXPECT_EQ(entry.versionNeeded, 20);
        EXPECT_EQ(entry.localVersionNeeded, 20);
        // With no flag set, entries are not encrypted and have no data descriptor, so sizes and
        // CRC must be in the local header.
        EXPECT_EQ(entry.flags, 0);
        EXPECT_EQ(entry.localFlags, 0);
        // The NTFS times are kept in the central directory only.
        EXPECT_EQ(entry.localExtra, "");
        EXPECT_EQ(entry.comment, "");
        bool folder = entry.name.back() == '/';
        if (folder) {
            EXPECT_EQ(entry.method, 0);
            EXPECT_EQ(entry.compressedSize, 0u);
            EXPECT_EQ(entry.uncompressedSize, 0u);
            EXPECT_EQ(entry.crc, 0u);
            // 0x10 is the directory attribute. Files carry 0x20, the archive attribute, which the
            // extraction test expects to find on disk.
            EXPECT_EQ(entry.externalAttributes, 0x10u);
        } else {
            EXPECT_EQ(entry.method, 8);
            EXPECT_EQ(entry.externalAttributes, 0x20u);
            EXPECT_GT(entry.uncompressedSize, 0u);
        }
        EXPECT_EQ(entry.localMethod, entry.method);

        // NTFS field: 4 reserved bytes, then tag 1 with the three times, of
        // which only the modification time is set.
        ASSERT_EQ(entry.centralExtra.size(), 36u);
        EXPECT_EQ(Word(entry.centralExtra, 0), 0x000A);
        EXPECT_EQ(Word(entry.centralExtra, 2), 32);
        EXPECT_EQ(Dword(entry.centralExtra, 4), 0u);
        EXPECT_EQ(Word(entry.centralExtra, 8), 1);
        // Three times of 8 bytes each.
        EXPECT_EQ(Word(entry.centralExtra, 10), 24);
        uint64_t modification = Qword(entry.centralExtra, 12);
        EXPECT_EQ(Qword(entry.centralExtra, 20), 0u);
        EXPECT_EQ(Qword(entry.centralExtra, 28), 0u);
        // The NTFS time is in UTC and the DOS stamp in local time, and both have to name the same
        // moment.
        auto [date, time] = LocalDosStamp(modification);
        EXPECT_EQ(entry.dosDate, date);
        EXPECT_EQ(entry.dosTime, time);
    }
}

using PayloadExtraction = ziptest::ArchiveMachine;

TEST_F(PayloadExtraction, AnEmptyInstallFolderReceivesFiveFoldersAnd19FilesWithTheirTimes) {
    if (!HavePayload()) GTEST_SKIP() << "no payload archive: the Windows builds are turned off";
    std::string bytes = ReadHostFile(QEL_TEST_PAYLOAD);
    RawArchive raw = ReadRawArchive(bytes);
    ArchiveHandle* handle = Open(bytes);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(SetArchiveBaseFolder(handle, kInstallFolder.c_str()), ResultOk);
    // Index -1 asks for the archive as a whole, and the index field then holds the number of
    // entries.
    LONG count = Entry(handle, -1).index;
    ASSERT_EQ(count, 24);
    for (LONG index = 0; index < count; ++index) {
        ZipEntry entry = Entry(handle, index);
        EXPECT_EQ(ExtractArchiveEntry(handle, index, entry.name), ResultOk) << sim::Utf8(entry.name);
    }
    EXPECT_EQ(CloseArchive(handle), ResultOk);

    std::filesystem::path install = folder_ / "drive_c" / "Program Files (x86)" / "POS Printer Driver for Windows";
    std::set<std::string> folders;
    std::set<std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(install)) {
        // The generic form has forward slashes, like the names in the archive, so the two can be
        // compared directly below.
        std::string relative = std::filesystem::relative(item.path(), install).generic_string();
        (item.is_directory() ? folders : files).insert(relative);
    }
    EXPECT_EQ(folders, (std::set<std::string>{"amd64", "arm", "arm64", "dat", "i386"}));
    // 24 entries less 5 folders. Together with the name check in the loop below, this leaves no
    // room for a stray file.
    EXPECT_EQ(files.size(), 19u);

    for (const RawEntry& entry : raw.entries) {
        // Only files have their times and attributes checked.
        if (entry.name.back() == '/') continue;
        EXPECT_TRUE(files.count(entry.name)) << entry.name;
        std::u16string path = kInstallFolder + u"\\" + sim::Utf16(entry.name);
        auto times = sim::control::GetTimes(path);
        ASSERT_TRUE(times.has_value()) << entry.name;
        // Takes the DOS date apart again: 22813 gives 22813>>9 = 44, so 2024, then month 8 and day
        // 29.
        int year = 1980 + (entry.dosDate >> 9), month = (entry.dosDate >> 5) & 15, day = entry.dosDate & 31;
        // Seconds are stored halved, so the result is always even. The extracted times are
        // therefore compared with this stamp and not with the finer NTFS field.
        int hour = entry.dosTime >> 11, minute = (entry.dosTime >> 5) & 63, second = (entry.dosTime & 31) * 2;
        uint64_t dos = ziptest::FileTimeUtc(year, month, day, hour, minute, second);  // the machine runs at UTC
        // The stamp holds a single time, and extraction has to set all three file times to it.
        EXPECT_EQ(times->write, dos) << entry.name;
        EXPECT_EQ(times->access, dos) << entry.name;
        EXPECT_EQ(times->creation, dos) << entry.name;
        EXPECT_EQ(sim::control::FileAttributes(path), DWORD(FILE_ATTRIBUTE_ARCHIVE)) << entry.name;
    }

    EXPECT_TRUE(sim::control::ReadFileBytes(kInstallFolder + u"\\qelpack.inf") == ReadHostFile(QEL_TEST_INF));
    // A list of folder=path items split by bars. With "i386=a|amd64=b" the first item ends at 6
    // and the next starts at 7. The last has no bar after it, so it ends at the size, 14, and
    // start moves past that to end the loop.
    std::string builds = QEL_TEST_QELCLICK_BUILDS;
    for (size_t start = 0; start < builds.size();) {
        size_t end = builds.find('|', start);
        if (end == std::string::npos) end = builds.size();
        std::string item = builds.substr(start, end - start);
        std::string folder = item.substr(0, item.find('='));
        // Cuts at the first equals sign, so the path itself may contain more of them.
        std::string build = item.substr(item.find('=') + 1);
        // The qelremove.exe unpacked in each listed folder must match that platform's build byte
        // for byte, which catches a program packed into the wrong folder.
        EXPECT_TRUE(sim::control::ReadFileBytes(kInstallFolder + u"\\" + sim::Utf16(folder) + u"\\qelremove.exe") ==
                    ReadHostFile(build))
            << folder;
        start = end + 1;
    }
}

}  // namespace
