// setup's resources as compiled: the payload archive found the way setup
// asks for it, the shared icon and the manifest's library bindings.
#include <gtest/gtest.h>

#include <regex>

#include "interface_tables.h"
#include "platform/host/core/machine.h"
#include "resource_support.h"
#include "tests/support/resource_names.h"

namespace restest {
namespace {

class SetupResources : public MachineTest {};

// The archive is stored only in US English, so the pass with Chinese as interface language checks
// that the lookup falls back to that copy. Each pass goes the whole way from name to bytes and
// compares them with the file the archive was built from.
TEST_F(SetupResources, PayloadIsFoundByTheLowerCaseTypeName) {
    // An empty archive would compare equal to an empty resource, so the test stops here if the
    // file gave no bytes.
    std::vector<uint8_t> archive = ReadFileBytes(QEL_TEST_STAND_IN_ARCHIVE);
    ASSERT_FALSE(archive.empty());
    for (LANGID ui : {LANGID(0x0409), LANGID(0x0804)}) {
        Use(ui);
        SetLastError(0xdeadbeef);
        // The type is stored as DRIVER and asked for as driver. The test holds only because
        // resource names are compared without regard to letter case.
        HRSRC found = FindResourceW(SetupModule(), MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), TEXT("driver"));
        ASSERT_NE(found, nullptr) << GetLastError();
        DWORD size = SizeofResource(SetupModule(), found);
        HGLOBAL loaded = LoadResource(SetupModule(), found);
        ASSERT_NE(loaded, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
        ASSERT_NE(bytes, nullptr);
        // LockResource gives a bare pointer with no length, so the end of the range comes from
        // SizeofResource.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), archive);
        // FreeResource is a leftover of 16-bit Windows and returns FALSE here, which means no
        // failure.
        EXPECT_FALSE(FreeResource(loaded));
    }
    auto copy = Copy(SetupModule(), TEXT("DRIVER"), MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), kEnglishUs);
    ASSERT_TRUE(copy) << "language 1033";
}

TEST_F(SetupResources, InventoryAndSharedIcon) {
    // A multiset keeps duplicates, so a resource compiled in twice fails the comparison as surely
    // as a missing or an extra one.
    std::multiset<std::string> found;
    for (const auto& entry : *sim::resources::Entries(SetupModule())) {
        std::string type = entry.type.text.empty() ? std::to_string(entry.type.ordinal) : sim::Utf8(entry.type.text);
        // Each entry becomes type/name/language, with the type as text when it has a name and as a
        // number otherwise. Icon 1 in US English reads 3/1/1033.
        found.insert(type + "/" + std::to_string(entry.name.ordinal) + "/" + std::to_string(entry.language));
    }
    // The string block of setup's message, in Chinese and in English.
    const std::string texts = "6/" + std::to_string(IDS_MSI_INSTALLED / 16 + 1);
    // 1033 is 0x0409, US English. The string blocks end in 4 and 9, the bare primary languages
    // Chinese and English with a neutral sublanguage.
    EXPECT_EQ(found, std::multiset<std::string>({"3/1/1033", "14/" RESOURCE_NAME(IDI_PRINTER) "/1033", "24/1/1033",
                                                 "DRIVER/" RESOURCE_NAME(IDR_DRIVER_PACKAGE) "/1033", texts + "/4",
                                                 texts + "/9"}));
    // Type 3 is a single icon image and type 14 the group that refers to such images. Both must
    // match, since the group alone holds no pixels.
    for (WORD type : {3, 14}) {
        WORD id = type == 3 ? 1 : IDI_PRINTER;
        EXPECT_EQ(Copy(SetupModule(), MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), kEnglishUs),
                  Copy(QelclickModule(), MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), kEnglishUs))
            << "type " << type;
    }
}

TEST_F(SetupResources, ManifestElevatesAndBindsTenLibrariesToSystem32) {
    auto bytes = Copy(SetupModule(), RT_MANIFEST, MAKEINTRESOURCEW(1), kEnglishUs);
    ASSERT_TRUE(bytes);
    std::string manifest(bytes->begin(), bytes->end());
    EXPECT_TRUE(std::regex_search(
        manifest, std::regex(R"(<requestedExecutionLevel\s+level="requireAdministrator"\s+uiAccess="false"\s*/>)")));
    std::vector<std::string> names;
    std::regex file(R"re(<file\s+name="([^"]*)"\s+loadFrom="([^"]*)"\s*/>)re");
    for (std::sregex_iterator it(manifest.begin(), manifest.end(), file), end; it != end; ++it) {
        names.push_back((*it)[1]);
        EXPECT_EQ((*it)[2].str(), "%SystemRoot%\\system32\\" + (*it)[1].str());
    }
    EXPECT_EQ(names, std::vector<std::string>({"WindowsCodecs.dll", "PROPSYS.dll", "profapi.dll", "CFGMGR32.dll",
                                               "edputil.dll", "urlmon.dll", "iertutil.dll", "netutils.dll",
                                               "srvcli.dll", "Wldp.dll"}));
    size_t elements = 0;
    // The pattern above skips a file element written in another form, for example with a further
    // attribute. Counting the bare opening text finds those too, so ten here and ten names above
    // mean that no element escaped the path check.
    for (size_t at = manifest.find("<file"); at != std::string::npos; at = manifest.find("<file", at + 1)) ++elements;
    EXPECT_EQ(elements, 10u);
    EXPECT_EQ(manifest.find("dependency"), std::string::npos);
}

}  // namespace
}  // namespace restest
