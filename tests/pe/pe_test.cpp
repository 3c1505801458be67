// The Windows builds read back with llvm-readobj: each module is a GUI
// image of its processor, the freestanding ones import no C runtime, the
// driver stand-ins export what the spooler calls, and setup.exe has the
// header and imports that old systems need.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pe_builds.h"
#include "pe_reader.h"

namespace {

using namespace petest;

class FreestandingModule : public testing::TestWithParam<Module> {
protected:
    void SetUp() override
    {
        if (!QEL_PE_WINDOWS_BUILT)
            GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
        ASSERT_TRUE(Exists(GetParam().Path())) << GetParam().Path() << " was not built";
        facts = ReadPe(GetParam().Path());
    }
    PeFacts facts;
};

TEST_P(FreestandingModule, IsGuiImageOfItsProcessor)
{
    EXPECT_EQ(GetParam().machine, facts.machine) << facts.dump;
    EXPECT_EQ(kGuiSubsystem, facts.subsystem) << facts.dump;
    EXPECT_EQ(GetParam().dll, facts.dll) << facts.dump;
}

TEST_P(FreestandingModule, ImportsOnlySystemDlls)
{
    ASSERT_FALSE(facts.imports.empty()) << facts.dump;
    for (const ImportedDll& dll : facts.imports)
        EXPECT_FALSE(IsRuntimeDll(dll.name)) << dll.name;
}

INSTANTIATE_TEST_SUITE_P(Builds, FreestandingModule, testing::ValuesIn(FreestandingModules()),
                         [](const testing::TestParamInfo<Module>& info) {
                             std::string name = info.param.arch + "_" + info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The spooler loads the configuration module when a printer is created and
// calls these without checking that they exist.
TEST(DriverStandIns, ExportTheDriverEntryPoints)
{
    if (!QEL_PE_WINDOWS_BUILT)
        GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    const struct {
        const char* file;
        std::vector<std::string> exports;
    } kDlls[] = {
        {"qelrend6.dll", {"DrvDisableDriver", "DrvEnableDriver", "DrvQueryDriverInfo"}},
        {"qelrend6ui.dll",
         {"DrvConvertDevMode", "DrvDeviceCapabilities", "DrvDevicePropertySheets", "DrvDocumentPropertySheets",
          "DrvDriverEvent", "DrvPrinterEvent", "DrvUpgradePrinter"}},
    };
    for (const Processor& processor : kProcessors) {
        for (const auto& dll : kDlls) {
            Module module{processor.arch, dll.file, processor.machine, true};
            PeFacts facts = ReadPe(module.Path());
            EXPECT_EQ(dll.exports, facts.exports) << module.Path() << "\n" << facts.dump;
        }
    }
}

class SetupProgram : public testing::Test {
protected:
    void SetUp() override
    {
        if (!QEL_PE_WINDOWS_BUILT)
            GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
        if (!QEL_PE_HAVE_SETUP)
            GTEST_SKIP() << "setup/ holds no program code";
        ASSERT_TRUE(Exists(QEL_PE_SETUP_EXE)) << QEL_PE_SETUP_EXE << " was not built";
        facts = ReadPe(QEL_PE_SETUP_EXE);
    }
    PeFacts facts;
};

TEST_F(SetupProgram, IsX86GuiImageForWindowsXP)
{
    EXPECT_EQ(0x14Cu, facts.machine);
    EXPECT_EQ(kGuiSubsystem, facts.subsystem);
    EXPECT_FALSE(facts.dll);
    EXPECT_EQ(5u, facts.osMajor);
    EXPECT_EQ(1u, facts.osMinor);
    EXPECT_EQ(5u, facts.subsystemMajor);
    EXPECT_EQ(1u, facts.subsystemMinor);
}

TEST_F(SetupProgram, ImportsSHCreateMemStreamByOrdinalAndNeverIsWow64Process2)
{
    bool shlwapiOrdinal12 = false;
    for (const ImportedDll& dll : facts.imports) {
        EXPECT_FALSE(IsRuntimeDll(dll.name) && Lower(dll.name) != "msvcrt.dll") << dll.name;
        for (const std::string& function : dll.functions) {
            EXPECT_NE("IsWow64Process2", function);
            EXPECT_NE("SHCreateMemStream", function);
        }
        if (Lower(dll.name) == "shlwapi.dll")
            shlwapiOrdinal12 = std::find(dll.ordinals.begin(), dll.ordinals.end(), 12u) != dll.ordinals.end();
    }
    EXPECT_TRUE(shlwapiOrdinal12) << facts.dump;
}

}  // namespace
