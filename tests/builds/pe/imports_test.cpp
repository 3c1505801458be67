// Every function a Windows build imports is exported, by that name or
// ordinal, by the DLL it names, read from the export tables of Wine's own
// DLLs: the 32-bit ones for x86 builds, the 64-bit ones for x64. Wine has no
// ARM DLLs, so the ARM builds are checked by name against the x64 DLLs,
// which export the same Win32 functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pe_builds.h"
#include "pe_reader.h"

namespace {

using namespace petest;

// Functions that Windows exports (DeletePrinterDriverPackageW since Vista)
// and Wine 8 does not. Wine's loader binds such an import to a stub, so the
// program loads and only a call of it aborts the process.
struct WineGap {
    const char* dll;
    const char* function;
};
const WineGap kWineGaps[] = {
    {"winspool.drv", "DeletePrinterDriverPackageW"},
};

bool IsWineGap(const std::string& dll, const std::string& function) {
    return std::any_of(std::begin(kWineGaps), std::end(kWineGaps),
                       [&](const WineGap& gap) { return Lower(dll) == gap.dll && function == gap.function; });
}

struct Build {
    std::string arch;
    std::string path;
    std::string label;
};

std::vector<Build> AllBuilds() {
    std::vector<Build> builds;
    for (const Module& module : FreestandingModules())
        builds.push_back({module.arch, module.Path(), module.arch + "_" + module.file});
    builds.push_back({"x86", QEL_PE_SETUP_EXE, "setup_exe"});
    return builds;
}

std::string WineDllFolder(const std::string& arch) { return arch == "x86" ? QEL_WINE_DLLS_X86 : QEL_WINE_DLLS_X64; }

const PeFacts& WineDll(const std::string& folder, const std::string& dll) {
    static std::map<std::string, PeFacts> cache;
    std::string path = folder + "/" + Lower(dll);
    auto found = cache.find(path);
    if (found == cache.end()) found = cache.emplace(path, ReadPe(path)).first;
    return found->second;
}

class Imports : public testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
        if (WineDllFolder(GetParam().arch).empty())
            GTEST_SKIP() << "Wine's DLLs for " << GetParam().arch << " are not installed";
        ASSERT_TRUE(Exists(GetParam().path)) << GetParam().path << " was not built";
        facts = ReadPe(GetParam().path);
        ASSERT_FALSE(facts.imports.empty()) << facts.dump;
    }
    PeFacts facts;
};

TEST_P(Imports, EveryImportIsExportedByTheDllItNames) {
    const std::string folder = WineDllFolder(GetParam().arch);
    for (const ImportedDll& dll : facts.imports) {
        SCOPED_TRACE(dll.name);
        ASSERT_TRUE(Exists(folder + "/" + Lower(dll.name))) << "Wine has no " << dll.name << " in " << folder;
        const PeFacts& exporter = WineDll(folder, dll.name);
        ASSERT_FALSE(exporter.exportTable.empty()) << exporter.dump;
        for (const std::string& function : dll.functions) {
            bool exported =
                std::find(exporter.exports.begin(), exporter.exports.end(), function) != exporter.exports.end();
            if (IsWineGap(dll.name, function))
                EXPECT_FALSE(exported) << function << " is exported by Wine now: drop it from the list of gaps";
            else EXPECT_TRUE(exported) << function << " is not exported by " << dll.name;
        }
        for (unsigned ordinal : dll.ordinals) {
            bool exported = std::any_of(exporter.exportTable.begin(), exporter.exportTable.end(),
                                        [&](const ExportedFunction& entry) { return entry.ordinal == ordinal; });
            EXPECT_TRUE(exported) << "ordinal " << ordinal << " is not exported by " << dll.name;
        }
    }
}

// setup imports SHCreateMemStream by ordinal because Windows XP's shlwapi
// exports it by ordinal 12 only; the ordinal has to be that function still.
TEST(SetupImports, ShlwapiOrdinal12IsSHCreateMemStream) {
    if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    if (std::string(QEL_WINE_DLLS_X86).empty()) GTEST_SKIP() << "Wine's 32-bit DLLs are not installed";
    const PeFacts& shlwapi = WineDll(QEL_WINE_DLLS_X86, "shlwapi.dll");
    auto entry = std::find_if(shlwapi.exportTable.begin(), shlwapi.exportTable.end(),
                              [](const ExportedFunction& e) { return e.ordinal == 12; });
    ASSERT_NE(entry, shlwapi.exportTable.end()) << shlwapi.dump;
    EXPECT_EQ("SHCreateMemStream", entry->name);
}

// The shell's verbs are looked up through HKCR, which the user's own
// HKCU\Software\Classes overrides: setup starts the installer by its path.
TEST(SetupImports, NoProgramIsStartedThroughTheShell) {
    if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    PeFacts setup = ReadPe(QEL_PE_SETUP_EXE);
    ASSERT_FALSE(setup.imports.empty()) << setup.dump;
    for (const ImportedDll& dll : setup.imports) {
        for (const std::string& function : dll.functions)
            EXPECT_EQ(function.rfind("ShellExecute", 0), std::string::npos) << dll.name << " " << function;
    }
}

// setup starts on Windows XP: what came later (these are the ones its code
// could reach for) is looked up at run time, never imported, or the loader
// refuses the whole program there.
TEST(SetupImports, NothingThatWindowsXpLacks) {
    if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    const std::set<std::string> later = {"RegGetValueW",
                                         "RegDeleteTreeW",
                                         "RegDeleteKeyExW",
                                         "SetDefaultDllDirectories",
                                         "CreateBoundaryDescriptorW",
                                         "AddSIDToBoundaryDescriptor",
                                         "AddIntegrityLabelToBoundaryDescriptor",
                                         "CreatePrivateNamespaceW",
                                         "OpenPrivateNamespaceW",
                                         "ClosePrivateNamespace",
                                         "GetTickCount64",
                                         "GetFinalPathNameByHandleW",
                                         "CreateSymbolicLinkW"};
    PeFacts setup = ReadPe(QEL_PE_SETUP_EXE);
    ASSERT_FALSE(setup.imports.empty()) << setup.dump;
    for (const ImportedDll& dll : setup.imports) {
        for (const std::string& function : dll.functions)
            EXPECT_EQ(later.count(function), 0u) << dll.name << " " << function;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Imports, testing::ValuesIn(AllBuilds()),
                         [](const testing::TestParamInfo<Build>& info) {
                             std::string name = info.param.label;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
