// The Windows builds read back with llvm-readobj: each module is a GUI
// image of its processor, the freestanding ones import no C runtime, the
// qelclick builds take their DLLs from System32 only, the driver stand-ins
// export what the spooler calls, the programs name every program they start
// by its full path, and setup.exe has the header and imports that old
// systems need.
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
    void SetUp() override {
        if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
        ASSERT_TRUE(Exists(GetParam().Path())) << GetParam().Path() << " was not built";
        facts = ReadPe(GetParam().Path());
    }
    PeFacts facts;
};

TEST_P(FreestandingModule, IsGuiImageOfItsProcessor) {
    EXPECT_EQ(GetParam().machine, facts.machine) << facts.dump;
    EXPECT_EQ(kGuiSubsystem, facts.subsystem) << facts.dump;
    EXPECT_EQ(GetParam().dll, facts.dll) << facts.dump;
}

// The system's loader keeps the imports to System32 from Windows 10 1607
// on; an earlier Windows must not start the image at all, and before
// Windows 10 the loader refuses an image whose subsystem asks for 10.0.
TEST_P(FreestandingModule, AsksForWindows10SoThatNoEarlierLoaderTakesItsImportsFromItsFolder) {
    EXPECT_EQ(10u, facts.osMajor) << facts.dump;
    EXPECT_EQ(0u, facts.osMinor) << facts.dump;
    EXPECT_EQ(10u, facts.subsystemMajor) << facts.dump;
    EXPECT_EQ(0u, facts.subsystemMinor) << facts.dump;
}

TEST_P(FreestandingModule, ImportsOnlySystemDlls) {
    ASSERT_FALSE(facts.imports.empty()) << facts.dump;
    for (const ImportedDll& dll : facts.imports) EXPECT_FALSE(IsRuntimeDll(dll.name)) << dll.name;
}

INSTANTIATE_TEST_SUITE_P(Builds, FreestandingModule, testing::ValuesIn(FreestandingModules()),
                         [](const testing::TestParamInfo<Module>& info) {
                             std::string name = info.param.arch + "_" + info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The spooler loads the configuration module when a printer is created and
// calls these without checking that they exist.
TEST(DriverStandIns, ExportTheDriverEntryPoints) {
    if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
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

// The loader takes the DLLs that qelclick imports from System32 only, never
// from the folder the user started it from.
TEST(QelclickBuilds, TakeTheirImportedDllsFromSystem32Only) {
    if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    const unsigned kLoadLibrarySearchSystem32 = 0x800;
    for (const Processor& processor : kProcessors) {
        Module module{processor.arch, "qelclick.exe", processor.machine, false};
        PeFacts facts = ReadPe(module.Path());
        SCOPED_TRACE(module.Path());
        ASSERT_TRUE(facts.hasLoadConfig) << facts.dump;
        // The 32-bit and 64-bit structures up to GuardFlags.
        EXPECT_EQ(facts.loadConfigSize, std::string(processor.arch).find("64") != std::string::npos ? 148u : 92u);
        EXPECT_EQ(kLoadLibrarySearchSystem32, facts.dependentLoadFlags) << facts.dump;
    }
}

// Every program that the programs start or copy is named with a folder (the
// system folder, the install folder), never by a bare name that Windows
// would look for in the program's folder and the current folder first; a
// command line quotes it.
TEST(ProgramNames, EveryProgramIsNamedByItsFullPathAndQuotedInCommandLines) {
    if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    std::vector<std::string> images;
    for (const Processor& processor : kProcessors)
        images.push_back(Module{processor.arch, "qelclick.exe", processor.machine, false}.Path());
    images.push_back(QEL_PE_SETUP_EXE);
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        int programs = 0;
        for (const std::string& text : WideTexts(ReadFileBytes(image))) {
            size_t exe = Lower(text).find(".exe");
            if (exe == std::string::npos) continue;
            ++programs;
            bool quoted = text[0] == '"';
            std::string program = text.substr(quoted ? 1 : 0, exe + 4 - (quoted ? 1 : 0));
            EXPECT_NE(program.find('\\'), std::string::npos) << "a bare program name: " << text;
            if (exe + 4 < text.size())
                EXPECT_TRUE(quoted && text[exe + 4] == '"') << "an unquoted program in a command line: " << text;
        }
        EXPECT_GT(programs, 0) << "no program named in " << image;
    }
}

using SetupProgram = SetupImage;

TEST_F(SetupProgram, IsX86GuiImageForWindowsXP) {
    EXPECT_EQ(0x14Cu, facts.machine);
    EXPECT_EQ(kGuiSubsystem, facts.subsystem);
    EXPECT_FALSE(facts.dll);
    EXPECT_EQ(5u, facts.osMajor);
    EXPECT_EQ(1u, facts.osMinor);
    EXPECT_EQ(5u, facts.subsystemMajor);
    EXPECT_EQ(1u, facts.subsystemMinor);
}

TEST_F(SetupProgram, ImportsSHCreateMemStreamByOrdinalAndNeverIsWow64Process2) {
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
