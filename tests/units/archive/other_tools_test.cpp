// Archives written by the ZIP tools of this machine: every entry extracts,
// byte for byte, with its folders, read-only flag and modification time.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host/files/files.h"
#include "tests/support/zip_fixture.h"

namespace {

using namespace ziptest;

// Packs one source tree with the ZIP programs installed on the host and extracts each archive onto
// the simulated machine. SetUp writes the tree, with fixed file times, into a real folder; Pack
// runs the tool there in a shell and returns the archive's bytes; the test extracts them into
// C:\Out and compares the files with SourceTree. That function gives the same tree on each call,
// so it serves as both source and expectation. Cases whose tool is not installed are skipped.
constexpr int64_t kSourceTime = 1700000000;  // even, so that DOS times hold it exactly

struct SourceFile {
    std::string path;
    std::string bytes;
    bool readOnly;
};

std::string ModelLines(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) text += "Printer model line " + std::to_string(line) + "\n";
    text.resize(size);
    return text;
}

std::vector<SourceFile> SourceTree() {
    return {{"readme.txt", "The package.\r\n", false},
            {"readonly.txt", "Do not change.", true},
            {"bin/noise.bin", Pattern(70000, 5), false},
            {"bin/empty.dat", "", false},
            {"docs/deep/nested/text.txt", ModelLines(200000), false}};
}

const char* const kSourceFolders[] = {"bin", "docs", "docs/deep", "docs/deep/nested"};

struct ToolCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* program;  // must be on the PATH
    const char* command;  // run in the source folder; writes ../out.zip
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes to ../out.zip directly or, with another argument than file, to standard output. Behind a
// pipe that output cannot seek, so zipfile puts the sizes and checksum after the data instead of
// going back to the header. Files ending in .dat are stored, the others deflated.
const char kPythonScript[] =
    "import os, sys, zipfile\n"
    "out = open('../out.zip', 'wb') if sys.argv[1] == 'file' else os.fdopen(os.dup(1), 'wb')\n"
    "with zipfile.ZipFile(out, 'w') as z:\n"
    "    for root, dirs, files in os.walk('.'):\n"
    "        dirs.sort()\n"
    "        for d in dirs:\n"
    "            z.write(os.path.join(root, d)[2:])\n"
    "        for f in sorted(files):\n"
    "            p = os.path.join(root, f)[2:]\n"
    "            kind = zipfile.ZIP_STORED if f.endswith('.dat') else zipfile.ZIP_DEFLATED\n"
    "            z.write(p, compress_type=kind)\n";

class OtherTools : public ArchiveMachine, public ::testing::WithParamInterface<ToolCase> {
protected:
    void SetUp() override {
        ArchiveMachine::SetUp();
        source_ = folder_ / "source";
        for (const char* folder : kSourceFolders) std::filesystem::create_directories(source_ / folder);
        for (const SourceFile& file : SourceTree()) {
            // The temporary stream closes at the end of the statement, so the bytes are written
            // before the file becomes read-only.
            std::ofstream(source_ / file.path, std::ios::binary) << file.bytes;
            if (file.readOnly) chmod((source_ / file.path).c_str(), 0444);
        }
        std::ofstream(folder_ / "pack.py") << kPythonScript;
        struct utimbuf times = {time_t(kSourceTime), time_t(kSourceTime)};
        // A loop of its own after all the writing, since a later write would move the time again.
        for (const SourceFile& file : SourceTree()) utime((source_ / file.path).c_str(), &times);
    }

    std::string Pack(const ToolCase& tool) {
        // TZ=UTC makes the tools record DOS times, which carry no zone, in UTC. The braces let the
        // redirection cover the whole command; in a pipeline the status is that of the last
        // program, cat.
        std::string command = "cd '" + source_.string() + "' && export TZ=UTC && { " + tool.command + "; } 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder_ / "out.zip", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path source_;
};

TEST_P(OtherTools, ArchivesExtractByteForByte) {
    const ToolCase& tool = GetParam();
    if (!OnPath(tool.program)) GTEST_SKIP() << tool.program << " is not installed; the CI script installs it";
    std::string archive = Pack(tool);
    ASSERT_FALSE(archive.empty());

    ArchiveHandle* handle = Open(archive);
    ASSERT_NE(handle, nullptr) << tool.name;
    ASSERT_EQ(SetArchiveBaseFolder(handle, u"C:\\Out"), ResultOk);
    LONG count = Entry(handle, -1).index;
    // Tools may add entries for folders, so the count can exceed the five files.
    EXPECT_GE(count, LONG(SourceTree().size()));
    for (LONG index = 0; index < count; ++index) {
        ZipEntry entry{};
        ASSERT_EQ(GetArchiveEntry(handle, index, &entry), ResultOk) << tool.name << " entry " << index;
        EXPECT_EQ(ExtractArchiveEntry(handle, index, entry.name), ResultOk)
            << tool.name << " entry " << sim::Utf8(entry.name);
    }
    CloseArchive(handle);

    for (const char* folder : kSourceFolders) {
        std::u16string path = u"C:\\Out\\" + sim::Utf16(folder);
        EXPECT_EQ(Attributes(path) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY)) << folder;
    }
    // A FILETIME counts units of 100 ns from 1601, and 1970 lies 116444736000000000 of them later:
    // 1700000000 * 10000000 plus that gives 133444736000000000.
    uint64_t sourceTime = uint64_t(kSourceTime) * 10000000 + 116444736000000000ull;
    for (const SourceFile& file : SourceTree()) {
        std::u16string path = u"C:\\Out\\" + sim::Utf16(file.path);
        auto bytes = FileBytes(path);
        ASSERT_TRUE(bytes.has_value()) << tool.name << ": " << file.path;
        EXPECT_TRUE(*bytes == file.bytes) << tool.name << ": " << file.path;
        // Only the read-only bit is compared, so other attributes a tool may record do not matter.
        EXPECT_EQ((Attributes(path) & FILE_ATTRIBUTE_READONLY) != 0, file.readOnly) << tool.name << ": " << file.path;
        auto times = sim::control::GetTimes(path);
        ASSERT_TRUE(times.has_value());
        EXPECT_EQ(times->write, sourceTime) << tool.name << ": " << file.path;
    }
}

// The streamed cases pass the archive through cat, so the tool writes to a pipe and cannot go back
// to fill in sizes. The options -0 and -mx0 store without compression.
INSTANTIATE_TEST_SUITE_P(
    Tools, OtherTools,
    ::testing::Values(
        ToolCase{"InfoZip", "zip", "zip -q -r ../out.zip readme.txt readonly.txt bin docs"},
        ToolCase{"InfoZipStreamed", "zip", "zip -q -r - readme.txt readonly.txt bin docs | cat > ../out.zip"},
        ToolCase{"InfoZipStored", "zip", "zip -q -r -0 ../out.zip readme.txt readonly.txt bin docs"},
        ToolCase{"SevenZip", "7z", "7z a -tzip -bso0 -bsp0 ../out.zip readme.txt readonly.txt bin docs"},
        ToolCase{"SevenZipStored", "7z", "7z a -tzip -mx0 -bso0 -bsp0 ../out.zip readme.txt readonly.txt bin docs"},
        ToolCase{"Bsdtar", "bsdtar", "bsdtar --format zip -cf ../out.zip readme.txt readonly.txt bin docs"},
        ToolCase{"PythonZipfile", "python3", "python3 ../pack.py file"},
        ToolCase{"PythonZipfileStreamed", "python3", "python3 ../pack.py pipe | cat > ../out.zip"}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
