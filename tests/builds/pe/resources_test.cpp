// The resources inside the Windows executables, read from their .rsrc
// sections: what the programs find at run time is what the compiled
// resource files hold (the resource tests check those against the product's
// tables), setup carries the payload archive byte for byte, and the
// manifests ask for what the programs need.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pe_builds.h"
#include "pe_reader.h"
#include "platform/host/resources/resources.h"
#include "platform/host/windows/windows.h"
#include "tests/support/resource_names.h"

namespace {

using namespace petest;

constexpr unsigned kChinese = 0x0004;  // LANG_CHINESE, SUBLANG_NEUTRAL
constexpr unsigned kEnglish = 0x0009;  // LANG_ENGLISH, SUBLANG_NEUTRAL
// Not interchangeable with kEnglish: FindPeResource compares the language exactly, so a resource
// stored under 1033 is not found under 9.
constexpr unsigned kEnglishUs = 1033;

// Has to write an id just as ReadPe does, "#5" for an ordinal and the bare text for a name, or the
// lookups by type and name would miss.
std::string Label(const sim::resources::ResourceId& id) {
    if (!id.text.empty()) return std::string(id.text.begin(), id.text.end());  // resource names are ASCII
    return "#" + std::to_string(id.ordinal);
}

// The key that both sides of the comparison are reduced to, for example "#24/#1/1033".
std::string Describe(const std::string& type, const std::string& name, unsigned language) {
    return type + "/" + name + "/" + std::to_string(language);
}

std::set<std::string> Keys(const PeFacts& facts) {
    std::set<std::string> keys;
    for (const Resource& resource : facts.resources)
        keys.insert(Describe(resource.type, resource.name, resource.language));
    return keys;
}

// Every resource of the compiled file is in the executable with the same
// bytes, and the executable has no other.
void ExpectSameResourcesAsResFile(const std::string& exe, const PeFacts& facts, const std::string& resFile) {
    HINSTANCE module = sim::resources::LoadModuleFromFile(resFile);
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_NE(module, nullptr) << resFile;
    const auto& entries = *sim::resources::Entries(module);
    std::set<std::string> fromRes;
    for (const auto& entry : entries) {
        const std::string type = Label(entry.type), name = Label(entry.name);
        const std::string key = Describe(type, name, entry.language);
        fromRes.insert(key);
        const Resource* resource = FindPeResource(facts, type, name, entry.language);
        if (resource == nullptr) {
            ADD_FAILURE() << exe << " lacks " << key;
            // Goes on to the next entry, so one run reports every resource that is missing.
            continue;
        }
        // Comparing inside EXPECT_TRUE makes a failure name the key instead of printing two byte
        // arrays. Bytes that ResourceBytes could not locate come back empty and so differ from any
        // entry with data.
        EXPECT_TRUE(ResourceBytes(exe, facts, *resource) == entry.data) << key << " differs from " << resFile;
    }
    // The loop finds what the executable lacks; this comparison also finds what it has beyond the
    // compiled file.
    EXPECT_EQ(fromRes, Keys(facts));
}

// Copies byte for byte without decoding, so the searches below match a manifest stored as ASCII or
// UTF-8, not one in UTF-16.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches count too: "aa" is in "aaa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// An icon group's entries (GRPICONDIR: reserved, type 1, count, then 14
// bytes per image ending in the RT_ICON number) name images that exist.
void ExpectIconGroupComplete(const std::string& exe, const PeFacts& facts, unsigned language) {
    const Resource* group = FindPeResource(facts, "#14", "#" RESOURCE_NAME(IDI_PRINTER), language);
    ASSERT_NE(group, nullptr) << facts.dump;
    std::vector<uint8_t> bytes = ResourceBytes(exe, facts, *group);
    // The header fields at bytes 2 to 5 are read next, so a shorter resource must stop the check
    // here.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(1, bytes[2] | bytes[3] << 8);
    unsigned images = bytes[4] | bytes[5] << 8;
    ASSERT_GE(images, 1u);
    // One image makes 20 bytes, two make 34. The loop indexes by the stored count, so a count that
    // disagrees with the size must end the check first.
    ASSERT_EQ(bytes.size(), 6 + 14 * images);
    for (unsigned i = 0; i < images; ++i) {
        // The number is in bytes 12 and 13 of an entry, low byte first; for the first image those
        // are bytes 18 and 19.
        unsigned id = bytes[6 + 14 * i + 12] | bytes[6 + 14 * i + 13] << 8;
        EXPECT_NE(FindPeResource(facts, "#3", "#" + std::to_string(id), language), nullptr) << "icon image " << id;
    }
}

// Searched for as one literal, so a manifest with other spacing or attribute order fails even if
// it means the same.
const char kRequireAdministrator[] = "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";

class QelclickResources : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
        // Path() uses just the folder and the file name, so the machine 0 and the false here have
        // no effect.
        exe = Module{GetParam(), "qelclick.exe", 0, false}.Path();
        ASSERT_TRUE(Exists(exe)) << exe << " was not built";
        facts = ReadPe(exe);
    }
    std::string exe;
    PeFacts facts;
};

TEST_P(QelclickResources, DialogsTextsLayoutsInChineseAndEnglish) {
    for (unsigned language : {kChinese, kEnglish}) {
        // "#5" is RT_DIALOG and "#6" RT_STRING. A string resource is a block of 16 texts: block 7
        // holds the ids 96 to 111, block 8 those from 112 to 127.
        for (auto [type, name] : {std::pair{"#5", "#" RESOURCE_NAME(IDD_UNINSTALL)},
                                  {"#5", "#" RESOURCE_NAME(IDD_INSTALL)},
                                  {"#6", "#7"},
                                  {"#6", "#8"}})
            EXPECT_NE(FindPeResource(facts, type, name, language), nullptr) << Describe(type, name, language);
        for (const char* dialog : {"#" RESOURCE_NAME(IDD_UNINSTALL), "#" RESOURCE_NAME(IDD_INSTALL)}) {
            const Resource* layout = FindPeResource(facts, "AFX_DIALOG_LAYOUT", dialog, language);
            ASSERT_NE(layout, nullptr) << Describe("AFX_DIALOG_LAYOUT", dialog, language);
            EXPECT_EQ(std::vector<uint8_t>({0, 0}), ResourceBytes(exe, facts, *layout));
        }
    }
    // The dialog the user sees carries the title of its language.
    const std::tuple<const char*, unsigned, std::u16string> kTitles[] = {
        {"#" RESOURCE_NAME(IDD_UNINSTALL), kChinese, u"卸载打印机驱动"},
        {"#" RESOURCE_NAME(IDD_UNINSTALL), kEnglish, u"Uninstall printer driver"},
        {"#" RESOURCE_NAME(IDD_INSTALL), kChinese, u"一键安装驱动"},
        {"#" RESOURCE_NAME(IDD_INSTALL), kEnglish, u"OneClick installer"},
    };
    // The lookups above would also pass with the two languages swapped; the titles tell them
    // apart.
    for (const auto& [dialog, language, title] : kTitles) {
        const Resource* resource = FindPeResource(facts, "#5", dialog, language);
        ASSERT_NE(resource, nullptr);
        sim::ui::DialogTemplate parsed;
        ASSERT_TRUE(sim::ui::ParseDialogTemplate(ResourceBytes(exe, facts, *resource), &parsed));
        EXPECT_TRUE(parsed.title == title) << Describe("#5", dialog, language);
    }
}

TEST_P(QelclickResources, IconAndManifestOnceInUsEnglish) {
    ExpectIconGroupComplete(exe, facts, kEnglishUs);
    // "#24" is RT_MANIFEST, and number 1 is the one Windows uses when it starts a program.
    const Resource* manifest = FindPeResource(facts, "#24", "#1", kEnglishUs);
    ASSERT_NE(manifest, nullptr) << facts.dump;
    std::string text = AsText(ResourceBytes(exe, facts, *manifest));
    EXPECT_NE(text.find(kRequireAdministrator), std::string::npos) << text;
    EXPECT_EQ(text.find("Microsoft.Windows.Common-Controls"), std::string::npos) << text;
    // Finding the icon and manifest under 1033 does not rule out copies in another language; this
    // loop does.
    for (const Resource& resource : facts.resources) {
        if (resource.type == "#14" || resource.type == "#3" || resource.type == "#24") {
            EXPECT_EQ(kEnglishUs, resource.language) << Describe(resource.type, resource.name, resource.language);
        }
    }
}

TEST_P(QelclickResources, SameAsTheCompiledResources) { ExpectSameResourcesAsResFile(exe, facts, QEL_PE_QELCLICK_RES); }

// The values are the folder names that Path() puts in; gtest numbers the cases, so "arm" runs as
// /2.
INSTANTIATE_TEST_SUITE_P(Builds, QelclickResources, testing::Values("x86", "x64", "arm", "arm64"));

using SetupResources = SetupImage;

TEST_F(SetupResources, DriverResourceIsThePayloadArchive) {
    const Resource* driver = FindPeResource(facts, "DRIVER", "#" RESOURCE_NAME(IDR_DRIVER_PACKAGE), kEnglishUs);
    ASSERT_NE(driver, nullptr) << facts.dump;
    std::vector<uint8_t> archive = ReadFileBytes(QEL_PE_PAYLOAD_ARCHIVE);
    // A missing archive reads as empty, and so do resource bytes that cannot be located; without
    // this check the two would compare equal.
    ASSERT_FALSE(archive.empty()) << QEL_PE_PAYLOAD_ARCHIVE;
    std::vector<uint8_t> bytes = ResourceBytes(QEL_PE_SETUP_EXE, facts, *driver);
    EXPECT_EQ(archive.size(), bytes.size());
    EXPECT_TRUE(bytes == archive) << "resource DRIVER 101 differs from " << QEL_PE_PAYLOAD_ARCHIVE;
}

TEST_F(SetupResources, IconAndElevatingManifestWithTenLoadFromEntries) {
    ExpectIconGroupComplete(QEL_PE_SETUP_EXE, facts, kEnglishUs);
    const Resource* manifest = FindPeResource(facts, "#24", "#1", kEnglishUs);
    ASSERT_NE(manifest, nullptr) << facts.dump;
    std::string text = AsText(ResourceBytes(QEL_PE_SETUP_EXE, facts, *manifest));
    EXPECT_NE(text.find(kRequireAdministrator), std::string::npos) << text;
    const char* kLibraries[] = {"WindowsCodecs.dll", "PROPSYS.dll",  "profapi.dll",  "CFGMGR32.dll", "edputil.dll",
                                "urlmon.dll",        "iertutil.dll", "netutils.dll", "srvcli.dll",   "Wldp.dll"};
    for (const char* library : kLibraries) {
        std::string element =
            std::string("<file name=\"") + library + "\" loadFrom=\"%SystemRoot%\\system32\\" + library + "\"/>";
        EXPECT_EQ(1u, Count(text, element)) << element << "\n" << text;
    }
    // The ten elements are each there once, so a total of ten leaves no room for another file
    // entry or redirection.
    EXPECT_EQ(10u, Count(text, "<file ")) << text;
    EXPECT_EQ(10u, Count(text, "loadFrom=")) << text;
}

TEST_F(SetupResources, SameAsTheCompiledResources) {
    ExpectSameResourcesAsResFile(QEL_PE_SETUP_EXE, facts, QEL_PE_SETUP_RES);
}

}  // namespace
