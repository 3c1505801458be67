/*
 * Gives setup's tests a simulated machine holding the real setup.exe image, and the expected
 * results to check it against. The payload archive is read once through ReadRawArchive, unpacked
 * with zlib and kept for the whole process. The Expect methods and PayloadTree take their expected
 * values from that list, while TreeOf and the sim::control calls tell what is on the machine.
 * SetUp skips the test if the list is empty.
 */
#include "tests/support/setup_machine.h"

#include <zlib.h>

#include <stdexcept>

#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "tests/support/raw_zip.h"

namespace setuptest {
namespace {

const std::string kCompanionImage = "MZ qelhubsrv.exe, run by the setup tests' companion stand-in";

std::string Inflate(const std::string& archive, const RawEntry& entry) {
    // The data starts after the local header's own name and extra field, whose lengths need not be
    // those of the central record.
    size_t data =
        entry.localOffset + 30 + Word(archive, entry.localOffset + 26) + Word(archive, entry.localOffset + 28);
    std::string stored = archive.substr(data, entry.compressedSize);
    if (entry.method == 0) return stored;
    std::string out(entry.uncompressedSize, '\0');
    z_stream stream = {};
    stream.next_in = reinterpret_cast<Bytef*>(stored.data());
    stream.avail_in = uInt(stored.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // Negative window bits select raw deflate, the form ZIP stores, without zlib's header and
    // checksum.
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    // The output buffer has exactly the declared size, so a single Z_FINISH call has to reach the
    // end of the stream; an entry that unpacks to more fails here.
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << entry.name;
    inflateEnd(&stream);
    return out;
}

// "dat/qelrend6.dat" becomes folder\dat\qelrend6.dat, and the folder entry "dat/" becomes
// folder\dat, without the closing separator. Characters are widened one by one, which suits ASCII
// names.
std::u16string WindowsPath(const std::u16string& folder, const std::string& name) {
    std::u16string path = folder + u"\\";
    for (char c : name) path += c == '/' ? u'\\' : char16_t(c);
    if (path.back() == u'\\') path.pop_back();
    return path;
}

}  // namespace

const std::vector<PayloadEntry>& Payload() {
    // Filled on the first call, so a failure while reading the archive is reported in whichever
    // test asks first. References to the entries stay valid until the process ends.
    static const std::vector<PayloadEntry> entries = [] {
        std::vector<PayloadEntry> read;
        if (!QEL_TEST_PAYLOAD[0]) return read;
        std::string archive = ReadHostFile(QEL_TEST_PAYLOAD);
        for (const RawEntry& raw : ReadRawArchive(archive).entries) {
            // Folder entries are known by their closing slash alone; they get empty bytes and are
            // not unpacked.
            bool folder = !raw.name.empty() && raw.name.back() == '/';
            read.push_back(
                {raw.name, folder, folder ? std::string() : Inflate(archive, raw), raw.dosDate, raw.dosTime});
        }
        return read;
    }();
    return entries;
}

const PayloadEntry& PayloadFile(const std::string& name) {
    for (const PayloadEntry& entry : Payload())
        if (entry.name == name) return entry;
    // Throws instead of returning a placeholder, so a misspelt name can't pass as an empty file.
    throw std::invalid_argument("no payload entry " + name);
}

uint64_t ExtractedTime(const PayloadEntry& entry) {
    FILETIME local = {}, utc = {};
    EXPECT_TRUE(DosDateTimeToFileTime(entry.dosDate, entry.dosTime, &local)) << entry.name;
    EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc)) << entry.name;
    return uint64_t(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
}

// A missing folder and an empty one both give an empty set. The paths come from the host's file
// system, hence the generic form with "/" on any host.
std::set<std::string> TreeOf(const std::u16string& folder) {
    std::set<std::string> tree;
    auto host = sim::files::Resolve(folder);
    std::error_code error;
    if (!host || !std::filesystem::is_directory(*host, error)) return tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(*host)) {
        std::string relative = std::filesystem::relative(item.path(), *host).generic_string();
        tree.insert(item.is_directory() ? relative + "/" : relative);
    }
    return tree;
}

// Takes the names as the archive lists them and adds no parent folders. It can equal TreeOf only
// if the archive has an entry for each folder.
std::set<std::string> PayloadTree() {
    std::set<std::string> tree;
    for (const PayloadEntry& entry : Payload()) tree.insert(entry.name);
    return tree;
}

void SetupMachine::SetUp() {
    // GTEST_SKIP returns from SetUp, so no machine is made, and the test body doesn't run.
    if (Payload().empty()) GTEST_SKIP() << "no payload archive: the Windows builds are turned off";
    MakeMachine(PROCESSOR_ARCHITECTURE_AMD64);
}

void SetupMachine::Furnish() {
    sim::control::WriteFileBytes(kSetupImage, ReadHostFile(QEL_TEST_SETUP_EXE));
    sim::control::RegisterProgram(QEL_TEST_SETUP_EXE, QEL_HOST_SETUP);
}

// The processor is part of the settings the machine is made from, while the presence of
// IsWow64Process2 is set afterwards on the finished machine.
void SetupMachine::MakeMachine(WORD processorArchitecture, bool hasIsWow64Process2) {
    sim::SystemSettings settings = sim::control::DefaultSettings();
    settings.processorArchitecture = processorArchitecture;
    ProgramMachine::MakeMachine(settings);
    sim::control::SetIsWow64Process2Present(hasIsWow64Process2);
}

std::u16string SetupMachine::SetupCommandLine(const std::u16string& tail) {
    // The path is quoted so that blanks in it can't split it. Without a tail no blank follows the
    // closing quote.
    return u"\"" + kSetupImage + u"\"" + (tail.empty() ? u"" : u" " + tail);
}

std::optional<DWORD> SetupMachine::RunSetup(const std::u16string& tail) {
    return Run(SetupCommandLine(tail), kDownloads);
}

void SetupMachine::RunPackageProgramsForReal() {
    for (const PayloadEntry& entry : Payload()) {
        auto slash = entry.name.find('/');
        // "amd64/qelwizard.exe" is matched as "qelwizard.exe". Each architecture's image has an
        // entry of its own, so each one found is registered.
        std::string file = slash == std::string::npos ? entry.name : entry.name.substr(slash + 1);
        if (file == "qelwizard.exe") sim::control::RegisterProgramBytes(entry.bytes, QEL_HOST_QELWIZARD);
        if (file == "qelremove.exe") sim::control::RegisterProgramBytes(entry.bytes, QEL_HOST_QELCLICK);
    }
}

void SetupMachine::PlaceCompanion() {
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelhub\\qelhubsrv.exe", kCompanionImage);
    sim::control::RegisterProgramBytes(kCompanionImage, QEL_HOST_COMPANION);
    sim::control::SetServiceStartType(kCompanionService, SERVICE_AUTO_START);
    sim::control::SetServiceState(kCompanionService, SERVICE_RUNNING);
}

std::vector<std::u16string> SetupMachine::CommandLines(const std::vector<sim::ProcessRecord>& processes) {
    std::vector<std::u16string> lines;
    for (const auto& process : processes) lines.push_back(process.commandLine);
    return lines;
}

void SetupMachine::ExpectPayloadIn(const std::u16string& folder, const std::string& except) {
    for (const PayloadEntry& entry : Payload()) {
        if (entry.name == except) continue;
        std::u16string path = WindowsPath(folder, entry.name);
        DWORD attributes = sim::control::FileAttributes(path);
        if (entry.folder) {
            // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so a missing
            // folder would pass without the first test.
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << entry.name;
            continue;
        }
        EXPECT_TRUE(sim::control::ReadFileBytes(path) == entry.bytes) << entry.name;
        // Compared for equality: any attribute besides the archive one fails too.
        EXPECT_EQ(attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE)) << entry.name;
        auto times = sim::control::GetTimes(path);
        // The times are dereferenced below, so this one is fatal; it leaves the method, and later
        // entries go unchecked.
        ASSERT_TRUE(times.has_value()) << entry.name;
        uint64_t time = ExtractedTime(entry);
        EXPECT_EQ(times->write, time) << entry.name;
        EXPECT_EQ(times->access, time) << entry.name;
        EXPECT_EQ(times->creation, time) << entry.name;
    }
}

// The architecture is the payload's folder name without a slash, such as "amd64"; one the payload
// lacks makes PayloadFile throw. The copies are looked for directly in the folder.
void SetupMachine::ExpectCopiesOf(const std::u16string& folder, const std::string& architecture) {
    for (const char* name : {"qelwizard.exe", "qelremove.exe"}) {
        EXPECT_TRUE(sim::control::ReadFileBytes(folder + u"\\" + sim::Utf16(name)) ==
                    PayloadFile(architecture + "/" + name).bytes)
            << architecture << "/" << name;
    }
}

}  // namespace setuptest
