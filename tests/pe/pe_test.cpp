// The Windows builds read back with llvm-readobj: each module is a GUI
// image of its processor, the freestanding ones import no C runtime, the
// driver stand-ins export what the spooler calls, and setup.exe has the
// header and imports that old systems need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ImportedDll {
    std::string name;
    std::vector<std::string> functions;  // imported by name
    std::vector<unsigned> ordinals;      // imported by ordinal
};

struct PeFacts {
    std::string dump;
    unsigned machine = 0;
    unsigned subsystem = 0;
    bool dll = false;
    unsigned osMajor = 0, osMinor = 0, subsystemMajor = 0, subsystemMinor = 0;
    std::vector<ImportedDll> imports;
    std::vector<std::string> exports;
};

// "Key: text (0x1C4)" -> 0x1C4; "Key: 5" -> 5.
unsigned NumberAfterKey(const std::string& line)
{
    size_t open = line.rfind('(');
    std::string number = open != std::string::npos ? line.substr(open + 1) : line.substr(line.find(':') + 1);
    return static_cast<unsigned>(std::stoul(number, nullptr, 0));
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

PeFacts ReadPe(const std::string& path)
{
    PeFacts facts;
    std::string command = std::string(QEL_LLVM_READOBJ) + " --file-headers --coff-imports --coff-exports '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return facts;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        facts.dump.append(buffer, count);
    pclose(pipe);

    enum { kNone, kImport, kExport } block = kNone;
    std::istringstream lines(facts.dump);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));
        if (line == "Import {" || line == "DelayImport {") {
            block = kImport;
            facts.imports.push_back({});
        } else if (line == "Export {") {
            block = kExport;
        } else if (line == "}") {
            block = kNone;
        } else if (StartsWith(line, "Machine: ")) {
            facts.machine = NumberAfterKey(line);
        } else if (StartsWith(line, "Subsystem: ")) {
            facts.subsystem = NumberAfterKey(line);
        } else if (StartsWith(line, "IMAGE_FILE_DLL ")) {
            facts.dll = true;
        } else if (StartsWith(line, "MajorOperatingSystemVersion: ")) {
            facts.osMajor = NumberAfterKey(line);
        } else if (StartsWith(line, "MinorOperatingSystemVersion: ")) {
            facts.osMinor = NumberAfterKey(line);
        } else if (StartsWith(line, "MajorSubsystemVersion: ")) {
            facts.subsystemMajor = NumberAfterKey(line);
        } else if (StartsWith(line, "MinorSubsystemVersion: ")) {
            facts.subsystemMinor = NumberAfterKey(line);
        } else if (block == kImport && StartsWith(line, "Name: ")) {
            facts.imports.back().name = line.substr(6);
        } else if (block == kImport && StartsWith(line, "Symbol: ")) {
            // "Symbol: Name (hint)" or, by ordinal, "Symbol:  (ordinal)".
            std::string name = line.substr(8, line.rfind(" (") - 8);
            if (name.empty())
                facts.imports.back().ordinals.push_back(NumberAfterKey(line));
            else
                facts.imports.back().functions.push_back(name);
        } else if (block == kExport && StartsWith(line, "Name: ") && line.size() > 6) {
            facts.exports.push_back(line.substr(6));
        }
    }
    return facts;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// DLLs of a C or C++ runtime, or of the GCC runtime, none of which the
// programs may need.
bool IsRuntimeDll(const std::string& name)
{
    const std::string lower = Lower(name);
    for (const char* prefix : {"msvcr", "msvcp", "ucrtbase", "api-ms-win-crt-", "vcruntime", "libgcc", "libstdc++",
                               "libwinpthread", "zlib"}) {
        if (StartsWith(lower, prefix))
            return true;
    }
    return false;
}

const unsigned kGuiSubsystem = 2;

struct Processor {
    const char* arch;
    unsigned machine;
};

const Processor kProcessors[] = {
    {"x86", 0x14C},
    {"x64", 0x8664},
    {"arm", 0x1C4},
    {"arm64", 0xAA64},
};

struct Module {
    std::string arch;
    std::string file;
    unsigned machine;
    bool dll;

    std::string Path() const { return std::string(QEL_PE_BUILDS_DIR) + "/" + arch + "/bin/" + file; }
};

std::vector<Module> FreestandingModules()
{
    std::vector<Module> modules;
    for (const Processor& processor : kProcessors) {
        if (QEL_PE_HAVE_QELCLICK)
            modules.push_back({processor.arch, "qelclick.exe", processor.machine, false});
        modules.push_back({processor.arch, "qelwizard.exe", processor.machine, false});
        modules.push_back({processor.arch, "qelrend6.dll", processor.machine, true});
        modules.push_back({processor.arch, "qelrend6ui.dll", processor.machine, true});
    }
    return modules;
}

bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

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
