// DLLs and programs that a process of the user plants where an elevated
// program looks for them: the loader's search order for a started image's
// imports, the Windows builds' load configuration against planted DLLs,
// setup's default DLL directories, and the Wizard's rundll32.exe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/files/files.h"
#include "platform/host/processes/loader.h"
#include "platform/host/registry/registry.h"
#include "tests/support/program_machine.h"
#include "tests/support/resource_names.h"

namespace {

using qeltest::kDownloads;
using qeltest::kTempFolder;
using sim::control::UserStep;

constexpr DWORD kDllNotFound = 0xC0000135;  // STATUS_DLL_NOT_FOUND

const std::u16string kUserTools = u"C:\\Users\\User\\Tools";  // on the user's PATH
const std::u16string kSystem32 = u"C:\\Windows\\System32";


void Put(std::string& image, size_t offset, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) image[offset + i] = char(value >> (8 * i));
}

// A PE32+ image for x64 with one section that holds an import directory
// naming these DLLs (one function each) and, where flags are given, a load
// configuration with those DependentLoadFlags.
std::string PeImage(const std::vector<std::string>& dlls, uint16_t dependentLoadFlags) {
    const uint32_t sectionRva = 0x1000, sectionFile = 0x200, optional = 0x58;
    std::string section(0x1000, '\0');
    uint32_t at = 20 * uint32_t(dlls.size() + 1);  // the descriptors, then their data
    for (size_t i = 0; i < dlls.size(); ++i) {
        uint32_t name = at, hint = name + uint32_t(dlls[i].size() + 1 + 7) / 8 * 8, thunks = hint + 16;
        section.replace(name, dlls[i].size(), dlls[i]);
        section.replace(hint + 2, 8, "Function");
        Put(section, thunks, sectionRva + hint, 8);  // lookup table
        Put(section, thunks + 16, sectionRva + hint, 8);  // address table
        Put(section, 20 * i, sectionRva + thunks, 4);
        Put(section, 20 * i + 12, sectionRva + name, 4);
        Put(section, 20 * i + 16, sectionRva + thunks + 16, 4);
        at = thunks + 32;
    }
    const uint32_t config = at, configSize = 148;
    if (dependentLoadFlags) {
        Put(section, config, configSize, 4);
        Put(section, config + 78, dependentLoadFlags, 2);
    }

    std::string image(sectionFile, '\0');
    image.replace(0, 2, "MZ");
    Put(image, 0x3C, 0x40, 4);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    Put(image, 0x44, 0x8664, 2);  // x64
    Put(image, 0x46, 1, 2);  // one section
    Put(image, 0x54, 240, 2);  // optional header size
    Put(image, 0x56, 0x22, 2);  // executable, large addresses
    Put(image, optional, 0x20B, 2);
    Put(image, optional + 24, 0x140000000ull, 8);
    Put(image, optional + 32, 0x1000, 4);
    Put(image, optional + 36, 0x200, 4);
    Put(image, optional + 56, 0x2000, 4);  // size of image
    Put(image, optional + 60, 0x200, 4);  // size of headers
    Put(image, optional + 68, 2, 2);  // GUI
    Put(image, optional + 108, 16, 4);
    Put(image, optional + 112 + 8 * 1, sectionRva, 4);
    Put(image, optional + 112 + 8 * 1 + 4, 20 * uint32_t(dlls.size() + 1), 4);
    if (dependentLoadFlags) {
        Put(image, optional + 112 + 8 * 10, sectionRva + config, 4);
        Put(image, optional + 112 + 8 * 10 + 4, configSize, 4);
    }
    const size_t header = optional + 240;
    image.replace(header, 6, ".rdata");
    Put(image, header + 8, section.size(), 4);
    Put(image, header + 12, sectionRva, 4);
    Put(image, header + 16, section.size(), 4);
    Put(image, header + 20, sectionFile, 4);
    Put(image, header + 36, 0x40000040, 4);  // initialised data, readable
    return image + section;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes a file as this test process, a process of the user, writes it.
void Plant(const std::u16string& path, const std::string& bytes = "MZ planted by the user") {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << sim::Utf8(path) << " error " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, NULL));
    CloseHandle(file);
}

// Starts an image as this process would and gives its pid.
DWORD Start(const std::u16string& image, const std::u16string& currentFolder) {
    std::u16string line = u"\"" + image + u"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    EXPECT_TRUE(
        CreateProcessW(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, currentFolder.c_str(), &startup, &started))
        << "error " << GetLastError();
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

sim::ProcessRecord Record(DWORD pid) {
    for (const auto& record : sim::control::ProcessLog())
        if (record.pid == int(pid)) return record;
    ADD_FAILURE() << "no process " << pid;
    return sim::ProcessRecord{};
}

class Loader : public qeltest::ProgramMachine {
protected:
    void Furnish() override {
        for (const auto& folder : {kDownloads, kUserTools}) sim::control::MakeFolder(folder);
        sim::registry::SetString(u"HKCU\\Environment", u"Path", kUserTools + u";", REG_EXPAND_SZ);
    }
};

TEST_F(Loader, ImportsAreLookedForInTheDocumentedOrder) {
    const struct {
        const char* name;
        const char* dll;
        uint16_t dependentLoadFlags;
        std::vector<std::u16string> plantedIn;
        std::u16string resolvedFolder;  // empty: not found
    } cases[] = {
        {"a DLL beside a program without load configuration is taken from there",
         "winspool.drv",
         0,
         {kDownloads, kTempFolder},
         kDownloads},
        {"DependentLoadFlags SYSTEM32 takes the system's copy",
         "winspool.drv",
         LOAD_LIBRARY_SEARCH_SYSTEM32,
         {kDownloads, kTempFolder},
         kSystem32},
        {"DependentLoadFlags APPLICATION_DIR takes the program's folder",
         "newdev.dll",
         LOAD_LIBRARY_SEARCH_APPLICATION_DIR,
         {kDownloads},
         kDownloads},
        {"a KnownDLL is never taken from the program's folder", "SHELL32.dll", 0, {kDownloads}, kSystem32},
        {"System32 comes before the current folder", "comctl32.dll", 0, {kTempFolder}, kSystem32},
        {"a DLL Windows lacks: the program's folder before the current folder",
         "qeladdon.dll",
         0,
         {kDownloads, kTempFolder},
         kDownloads},
        {"a DLL Windows lacks: then the current folder", "qeladdon.dll", 0, {kTempFolder, kUserTools}, kTempFolder},
        {"a DLL Windows lacks: then the folders of the user's PATH", "qeladdon.dll", 0, {kUserTools}, kUserTools},
        {"with SYSTEM32 a DLL that System32 lacks is found nowhere",
         "qeladdon.dll",
         LOAD_LIBRARY_SEARCH_SYSTEM32,
         {kDownloads, kTempFolder, kUserTools},
         u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        const std::u16string image = kDownloads + u"\\tool.exe";
        Plant(image, PeImage({"KERNEL32.dll", c.dll}, c.dependentLoadFlags));
        for (const auto& folder : c.plantedIn) Plant(folder + u"\\" + sim::Utf16(c.dll));

        DWORD pid = Start(image, kTempFolder);

        auto load = sim::control::LoaderRecordOf(int(pid));
        ASSERT_EQ(load.imports.size(), 2u);
        EXPECT_EQ(sim::Utf8(load.imports[0].path), "C:\\Windows\\System32\\KERNEL32.dll");
        EXPECT_EQ(sim::Utf8(load.imports[1].dll), c.dll);
        std::u16string expected = c.resolvedFolder.empty() ? u"" : c.resolvedFolder + u"\\" + sim::Utf16(c.dll);
        EXPECT_EQ(sim::Utf8(load.imports[1].path), sim::Utf8(expected));
        // A program whose DLL is missing ends before it runs.
        auto record = Record(pid);
        EXPECT_FALSE(record.running);
        EXPECT_EQ(record.exitCode, c.resolvedFolder.empty() ? kDllNotFound : 0u);
    }
}

TEST_F(Loader, AnImageWhoseDllIsMissingNeverRunsItsProgram) {
    const std::u16string image = kDownloads + u"\\tool.exe";
    const std::string bytes = PeImage({"qeladdon.dll"}, 0);
    Plant(image, bytes);
    sim::control::RegisterProgramBytes(bytes, QELCLICK_HOST);

    DWORD pid = Start(image, kTempFolder);

    auto record = Record(pid);
    EXPECT_FALSE(record.hostProgram);
    EXPECT_EQ(record.exitCode, kDllNotFound);
}

TEST_F(Loader, SetDefaultDllDirectoriesTakesOnlyTheFlagsOfDefaultDirectories) {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    auto set = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "SetDefaultDllDirectories")));
    ASSERT_NE(set, nullptr);
    const struct {
        DWORD flags;
        bool taken;
    } cases[] = {{LOAD_LIBRARY_SEARCH_SYSTEM32, true},
                 {0, false},
                 {0x100, false},  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR names no default folder
                 {LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32, true}};
    DWORD current = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(set(c.flags), c.taken ? TRUE : FALSE);
        if (c.taken) current = c.flags;
        else EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(sim::control::LoaderRecordOf(getpid()).defaultDllDirectories, current);
    }
}

// The Windows builds as a user downloads them, with every DLL they import
// planted beside them and in the current folder.
struct Build {
    const char* label;
    std::string path;
    WORD processor;
};

std::vector<Build> WindowsBuilds() {
    const std::string folder = QEL_LOADER_BUILDS_DIR;
    std::vector<Build> builds = {
        {"qelclick_x86", folder + "/x86/bin/qelclick.exe", PROCESSOR_ARCHITECTURE_AMD64},
        {"qelclick_x64", folder + "/x64/bin/qelclick.exe", PROCESSOR_ARCHITECTURE_AMD64},
        {"qelclick_arm", folder + "/arm/bin/qelclick.exe", PROCESSOR_ARCHITECTURE_ARM},
        {"qelclick_arm64", folder + "/arm64/bin/qelclick.exe", PROCESSOR_ARCHITECTURE_ARM64},
    };
    builds.push_back({"setup", QEL_LOADER_SETUP_EXE, PROCESSOR_ARCHITECTURE_AMD64});
    return builds;
}

class PlantedDlls : public qeltest::ProgramMachine, public testing::WithParamInterface<Build> {};

TEST_P(PlantedDlls, EveryImportOfTheElevatedProgramComesFromSystem32) {
    if (!QEL_LOADER_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    std::string bytes = ReadHostFile(GetParam().path);
    ASSERT_FALSE(bytes.empty()) << GetParam().path << " was not built";
    auto settings = sim::control::DefaultSettings();
    settings.processorArchitecture = GetParam().processor;
    MakeMachine(settings);
    sim::control::MakeFolder(kDownloads);
    for (const char16_t* dll : {u"winspool.drv", u"newdev.dll", u"comctl32.dll", u"cfgmgr32.dll", u"setupapi.dll",
                                u"advapi32.dll", u"user32.dll", u"shell32.dll", u"shlwapi.dll", u"msvcrt.dll"}) {
        Plant(kDownloads + u"\\" + dll);
        Plant(kTempFolder + u"\\" + dll);
    }
    ASSERT_TRUE(sim::System().elevated);
    // Downloaded, and as a temporary copy in the user's %TEMP%.
    for (const auto& image :
         {kDownloads + u"\\" + sim::Utf16(GetParam().label) + u".exe", kTempFolder + u"\\qel1A2B.tmp"}) {
        SCOPED_TRACE(sim::Utf8(image));
        Plant(image, bytes);

        DWORD pid = Start(image, kTempFolder);

        auto load = sim::control::LoaderRecordOf(int(pid));
        ASSERT_FALSE(load.imports.empty());
        for (const auto& import : load.imports)
            EXPECT_TRUE(sim::EqualNoCase(import.path, kSystem32 + u"\\" + import.dll))
                << sim::Utf8(import.dll) << " from " << sim::Utf8(import.path);
        EXPECT_EQ(Record(pid).exitCode, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, PlantedDlls, testing::ValuesIn(WindowsBuilds()),
                         [](const testing::TestParamInfo<Build>& info) { return std::string(info.param.label); });

class SetupDllSearch : public qeltest::ProgramMachine {};

// What setup loads after its start (on the shell's behalf, for example)
// comes from System32 only; where kernel32 lacks SetDefaultDllDirectories
// setup runs as before.
TEST_F(SetupDllSearch, SetupRestrictsTheDefaultDllDirectoriesToSystem32WhereTheSystemCan) {
    if (!QEL_LOADER_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
    const struct {
        const char* name;
        bool systemHasIt;
        DWORD directories;
    } cases[] = {{"Windows 8 and later", true, LOAD_LIBRARY_SEARCH_SYSTEM32}, {"Windows XP", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        const std::u16string image = kDownloads + u"\\setup.exe";
        sim::control::WriteFileBytes(image, ReadHostFile(QEL_LOADER_SETUP_EXE));
        sim::control::RegisterProgram(QEL_LOADER_SETUP_EXE, QEL_HOST_SETUP);
        if (!c.systemHasIt)
            sim::control::InjectFault("GetProcAddress", ERROR_PROC_NOT_FOUND, -1, "SetDefaultDllDirectories");

        auto exitCode = sim::control::RunProgram(u"\"" + image + u"\"", kDownloads);

        ASSERT_EQ(exitCode, std::optional<DWORD>(0));
        auto started = sim::control::ProcessLog();
        ASSERT_GE(started.size(), 3u);  // this test, setup, the package's installer
        EXPECT_EQ(sim::Utf8(started[1].image), sim::Utf8(image));
        EXPECT_EQ(sim::control::LoaderRecordOf(started[1].pid).defaultDllDirectories, c.directories);
        EXPECT_NE(sim::Utf8(started[2].image).find("qelwizard.exe"), std::string::npos);
    }
}

class WizardStart : public qeltest::UnpackedPackage {};

TEST_F(WizardStart, TheWizardIsSystem32sRundll32WhateverTheUserPlanted) {
    const struct {
        const char* name;
        std::u16string program;  // where qelclick runs from
        std::u16string currentFolder;  // and its current folder
        std::u16string planted;
    } cases[] = {
        {"rundll32.exe in the current folder", qeltest::kInstallFolder, kDownloads, kDownloads},
        // Install mode runs only from a folder of administrators' own, never
        // from the user's downloads: the file there is put by an administrator.
        {"rundll32.exe beside qelclick", qeltest::kInstallFolder, kDownloads, qeltest::kInstallFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine(sim::control::DefaultSettings());
        sim::control::MakeFolder(kDownloads);
        PlaceQelclick(c.program + u"\\qelclick.exe");
        Plant(c.planted + u"\\rundll32.exe");
        sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Shown(IDC_WIZARD).Click(IDC_WIZARD),
                                  UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).Click(IDCANCEL)});

        Run(u"\"" + c.program + u"\\qelclick.exe\"", c.currentFolder);

        auto started = Started();
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(sim::Utf8(started[1].image), "C:\\Windows\\System32\\rundll32.exe");
        EXPECT_EQ(sim::Utf8(started[1].commandLine).rfind("\"C:\\Windows\\System32\\rundll32.exe\" printui.dll ", 0), 0u)
            << sim::Utf8(started[1].commandLine);
    }
}

}  // namespace
