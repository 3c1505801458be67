// The driver package INF as Windows reads it: plain ASCII lines, the model
// sections of the 14 printers, the driver's files and where they come from.
#include <gtest/gtest.h>

#include <map>

#include "common/package_version.h"
#include "platform/host/devices/inf.h"
#include "platform/host/core/machine.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/raw_zip.h"

namespace {

// Checks the INF at QEL_TEST_INF in two ways: as raw bytes for encoding, line ends and section
// order, and through the sim::inf parser for values, models and copied files. The parsed tests
// share no state, because each of them parses the file afresh through PackageInfFile. The model
// test walks kModels by index, so both the names and their order are fixed here. FindModel and
// SourceFiles then ask the same data the questions an installation would: which model fits a
// platform, and which folder holds each file.
const char16_t* const kModels[] = {u"POS TR-A1T",  u"POS TR-A2", u"POS TR-A3",  u"POS HV-3",   u"POS TR-A5",
                                   u"POS TR-A5+",  u"POS LN-R3", u"POS SD-m02", u"POS SD-m03", u"POS SD-mC3",
                                   u"POS TR-A1UN", u"POS HW-2",  u"POS HM-3",   u"POS R3zB"};
// The doubled backslash is one character in the INF. The model test also looks this id up in lower
// case, so the lookup has to ignore case.
const char16_t kHardwareId[] = u"USBPRINT\\PrinterPOS8060EB";

using PackageInf = ziptest::ArchiveMachine;

sim::inf::InfFile PackageInfFile() { return sim::inf::InfFile::Parse(ReadHostFile(QEL_TEST_INF)); }

TEST_F(PackageInf, IsAsciiWithCrlfLineEndsAndNoByteOrderMark) {
    std::string bytes = ReadHostFile(QEL_TEST_INF);
    // Stops the test on a file too short for the reads of bytes[0] and of the last two bytes
    // below.
    ASSERT_GT(bytes.size(), 2u);
    // 0xEF starts a UTF-8 byte order mark and 0xFF a little-endian UTF-16 one. The cast matters:
    // where char is signed, such a byte would be negative and could never equal 0xEF.
    EXPECT_NE(uint8_t(bytes[0]), 0xEF);
    EXPECT_NE(uint8_t(bytes[0]), 0xFF);
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t c = uint8_t(bytes[i]);
        // Of the control characters only CR and LF pass, so a tab fails as well as any byte from
        // 0x80 up.
        EXPECT_TRUE(c < 0x80 && (c >= 0x20 || c == '\r' || c == '\n')) << "byte " << i;
        // This check and the next one work as a pair: CR needs LF after it, LF needs CR before it.
        // A neighbour beyond either end of the file counts as 0, so a lone CR as the last byte
        // fails too.
        if (c == '\r') {
            EXPECT_EQ(i + 1 < bytes.size() ? bytes[i + 1] : 0, '\n') << "byte " << i;
        }
        if (c == '\n') {
            EXPECT_EQ(i > 0 ? bytes[i - 1] : 0, '\r') << "byte " << i;
        }
    }
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST_F(PackageInf, HasItsSectionsInOrder) {
    std::string bytes = ReadHostFile(QEL_TEST_INF);
    std::vector<std::string> sections;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find("\r\n", start);
        std::string line = bytes.substr(start, end - start);
        // For "[POS.NTx86]" the closing bracket is at 10, so nine characters from position 1 give
        // "POS.NTx86".
        if (!line.empty() && line[0] == '[') sections.push_back(line.substr(1, line.find(']') - 1));
        // Skips the CRLF. After the last line, start equals the file size and the loop ends.
        start = end + 2;
    }
    // The whole list is compared, so a missing, extra, repeated or moved section fails.
    EXPECT_EQ(sections, (std::vector<std::string>{"Version",
                                                  "Manufacturer",
                                                  "POS",
                                                  "POS.NTx86",
                                                  "POS.NTamd64",
                                                  "POS.NTarm64",
                                                  "DRVFILES",
                                                  "PRNTDRV",
                                                  "PRNTDRV.Services",
                                                  "PRNTDRV.NTx86.Services",
                                                  "PRNTDRV.NTamd64.Services",
                                                  "PRNTDRV.NTarm64.Services",
                                                  "PRNTDRV.NTarm.Services",
                                                  "DestinationDirs",
                                                  "SourceDisksNames.x86",
                                                  "SourceDisksNames.amd64",
                                                  "SourceDisksNames.arm64",
                                                  "SourceDisksNames.arm",
                                                  "SourceDisksFiles",
                                                  "SourceDisksFiles.x86",
                                                  "SourceDisksFiles.amd64",
                                                  "SourceDisksFiles.arm64",
                                                  "SourceDisksFiles.arm",
                                                  "Strings"}));
}

TEST_F(PackageInf, VersionNamesThePrinterClassTheDriverVersionAndTheCatalog) {
    sim::inf::InfFile inf = PackageInfFile();
    EXPECT_EQ(inf.Value(u"Version", u"Signature"), u"$Windows NT$");
    EXPECT_EQ(inf.Value(u"Version", u"Provider"), u"POS");
    // This is the setup class GUID of Windows printers, so it has to agree with the Class value
    // checked next.
    EXPECT_EQ(inf.Value(u"Version", u"ClassGUID"), u"{4D36E979-E325-11CE-BFC1-08002BE10318}");
    EXPECT_EQ(inf.Value(u"Version", u"Class"), u"Printer");
    // The value holds a comma between date and version, so it is read with Text, which is expected
    // to return both parts as one string.
    EXPECT_EQ(inf.Text(u"Version", u"DriverVer"), u"08/29/2024,2024.08.29.1");
    EXPECT_EQ(inf.Value(u"Version", u"CatalogFile"), u"qelrend6.cat");
    // The first item names the models section and the others are platform suffixes to it: POS with
    // NTx86 leads to [POS.NTx86].
    EXPECT_EQ(inf.Text(u"Manufacturer", u"POS"), u"POS,NTx86,NTamd64,NTarm64,NTarm");
    EXPECT_EQ(inf.Value(u"Strings", u"PRV"), u"POS");
}

// The programs name the version the INF gives its drivers.
TEST_F(PackageInf, DriverVerIsTheVersionTheProgramsName) {
    // A missing DriverVer becomes an empty string, which then fails the count of four numbers
    // below instead of throwing here.
    std::u16string driverVer = PackageInfFile().Text(u"Version", u"DriverVer").value_or(u"");
    // In "08/29/2024,2024.08.29.1" the comma is at 10, so the version starts at 11.
    std::string version = sim::Utf8(driverVer.substr(driverVer.find(u',') + 1));
    unsigned parts[4] = {};
    // %u reads decimal even after a leading zero, so "08" gives 8 and the parts are 2024, 8, 29
    // and 1.
    ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i], kPackageVersion[i]) << i;
}

TEST_F(PackageInf, EachModelsSectionListsThe14ModelsOnTheOneHardwareId) {
    sim::inf::InfFile inf = PackageInfFile();
    for (const char16_t* section : {u"POS", u"POS.NTx86", u"POS.NTamd64", u"POS.NTarm64"}) {
        const std::vector<sim::inf::Line>* lines = inf.Section(section);
        ASSERT_NE(lines, nullptr) << sim::Utf8(section);
        // Has to stop the test on a wrong count, since the loop below indexes both the section and
        // kModels up to 13.
        ASSERT_EQ(lines->size(), 14u) << sim::Utf8(section);
        for (size_t i = 0; i < 14; ++i) {
            EXPECT_EQ((*lines)[i].key, kModels[i]);
            // Exactly two fields are allowed: the install section, then the hardware id. A further
            // compatible id on a model line would fail.
            EXPECT_EQ((*lines)[i].fields, (std::vector<std::u16string>{u"PRNTDRV", kHardwareId}));
        }
    }
    EXPECT_EQ(inf.Section(u"POS.NTarm"), nullptr);
    for (const char16_t* platform : {u"NTx86", u"NTamd64", u"NTarm64"}) {
        // All 14 models share the id, so the lookup has to settle on the first one listed, POS
        // TR-A1T.
        auto model = sim::inf::FindModel(inf, platform, u"usbprint\\printerpos8060eb");
        ASSERT_TRUE(model.has_value()) << sim::Utf8(platform);
        EXPECT_EQ(model->displayName, u"POS TR-A1T");
        EXPECT_EQ(model->installSection, u"PRNTDRV");
    }
    // The manufacturer line names NTarm, but no models section serves it.
    EXPECT_FALSE(sim::inf::FindModel(inf, u"NTarm", kHardwareId).has_value());
}

TEST_F(PackageInf, TheDriverSectionCopiesItsThreeFilesFromTheArchitectureFolders) {
    sim::inf::InfFile inf = PackageInfFile();
    EXPECT_EQ(inf.Value(u"PRNTDRV", u"DriverFile"), u"qelrend6.dll");
    EXPECT_EQ(inf.Value(u"PRNTDRV", u"ConfigFile"), u"qelrend6ui.dll");
    EXPECT_EQ(inf.Value(u"PRNTDRV", u"DataFile"), u"qelrend6.dat");
    EXPECT_EQ(inf.Value(u"PRNTDRV", u"CopyFiles"), u"DRVFILES");
    const std::vector<sim::inf::Line>* files = inf.Section(u"DRVFILES");
    ASSERT_NE(files, nullptr);
    std::vector<std::u16string> names;
    // A line in this section may be a bare file name with no fields, in which case the name is
    // taken from the key.
    for (const auto& line : *files) names.push_back(line.fields.empty() ? line.key : line.fields[0]);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"qelrend6.dll", u"qelrend6ui.dll", u"qelrend6.dat"}));
    // The value begins with a comma, so the service name is empty: no section, plain or for a
    // platform, names a service.
    for (const char16_t* section : {u"PRNTDRV.Services", u"PRNTDRV.NTx86.Services", u"PRNTDRV.NTamd64.Services",
                                    u"PRNTDRV.NTarm64.Services", u"PRNTDRV.NTarm.Services"})
        EXPECT_EQ(inf.Text(section, u"AddService"), u",0x2") << sim::Utf8(section);
    EXPECT_EQ(inf.Value(u"DestinationDirs", u"DefaultDestDir"), u"66000");

    // Maps the INF's platform suffix to the archive's folder. Only x86 differs, as its files lie
    // in i386.
    const std::map<std::u16string, std::u16string> folders = {
        {u"x86", u"i386"}, {u"amd64", u"amd64"}, {u"arm64", u"arm64"}, {u"arm", u"arm"}};
    for (const auto& [suffix, folder] : folders) {
        EXPECT_NE(inf.Section(u"SourceDisksNames." + suffix), nullptr);
        // Disk 1 has no description, tag file or path, so a file's place comes from its own
        // subfolder alone.
        EXPECT_EQ(inf.Text(u"SourceDisksNames." + suffix, u"1"), u",,,");
        std::map<std::u16string, std::u16string> sources;
        for (const auto& file : sim::inf::SourceFiles(inf, suffix)) sources[file.name] = file.subfolder;
        // The two DLLs come from the platform's folder, while the data file comes from dat on
        // every platform. Comparing whole maps also catches an extra file.
        EXPECT_EQ(sources, (std::map<std::u16string, std::u16string>{
                               {u"qelrend6.dll", folder}, {u"qelrend6ui.dll", folder}, {u"qelrend6.dat", u"dat"}}))
            << sim::Utf8(suffix);
    }
}

}  // namespace
