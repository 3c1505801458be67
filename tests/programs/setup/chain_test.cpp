// The build chain behind setup: the payload archive of 24 entries in
// setup's compiled resources as "DRIVER" 101 in US English, beside icon 102
// and the manifest; the same archive in the Windows setup.exe and in the
// host build that the other tests run.
#include "platform/host/resources/resources.h"
#include "tests/support/raw_zip.h"
#include "tests/support/setup_machine.h"
#include "tests/support/resource_names.h"

namespace setuptest {
namespace {

class BuildChain : public SetupMachine {};

TEST_F(BuildChain, ThePayloadHasFiveFoldersAnd19Files) {
    size_t folders = 0;
    for (const PayloadEntry& entry : Payload()) folders += entry.folder;
    EXPECT_EQ(Payload().size(), 24u);
    EXPECT_EQ(folders, 5u);
}

TEST_F(BuildChain, SetupsResourcesCarryThePayloadIconAndManifest) {
    HINSTANCE module = sim::resources::LoadModuleFromFile(QEL_TEST_SETUP_RES);
    ASSERT_NE(module, nullptr) << QEL_TEST_SETUP_RES;
    std::string archive = ReadHostFile(QEL_TEST_PAYLOAD);
    std::set<std::string> found;
    for (const auto& entry : *sim::resources::Entries(module)) {
        std::string type = entry.type.text.empty() ? std::to_string(entry.type.ordinal) : sim::Utf8(entry.type.text);
        found.insert(type + " " + std::to_string(entry.name.ordinal) + " " + std::to_string(entry.language));
        if (type == "DRIVER") {
            EXPECT_TRUE(std::string(entry.data.begin(), entry.data.end()) == archive);
        }
    }
    // The string block of setup's message, in Chinese and in English.
    const std::string texts = "6 " + std::to_string(IDS_MSI_INSTALLED / 16 + 1);
    EXPECT_EQ(found, (std::set<std::string>{"DRIVER " RESOURCE_NAME(IDR_DRIVER_PACKAGE) " 1033",
                                            "14 " RESOURCE_NAME(IDI_PRINTER) " 1033", "3 1 1033", "24 1 1033",
                                            texts + " 4", texts + " 9"}));
}

TEST_F(BuildChain, TheWindowsAndTheHostSetupCarryTheSameArchive) {
    std::string archive = ReadHostFile(QEL_TEST_PAYLOAD);
    ASSERT_FALSE(archive.empty());
    EXPECT_NE(ReadHostFile(QEL_TEST_SETUP_EXE).find(archive), std::string::npos) << QEL_TEST_SETUP_EXE;
    EXPECT_NE(ReadHostFile(QEL_HOST_SETUP).find(archive), std::string::npos) << QEL_HOST_SETUP;
}

}  // namespace
}  // namespace setuptest
