// A fresh simulated machine for each uninstall test, ways to put the
// driver's components on it as an installation leaves them, and readers of
// what the uninstaller showed (ui.jsonl) when it runs as a real process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/spooler/spooler.h"
#include "platform/host/windows/user_script.h"
#include "platform/host/windows/windows.h"

namespace uninstall_test {

// The install folder as setup makes it; the relaunch hands it on with a
// trailing backslash.
inline const std::u16string kInstallFolder = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
inline const std::u16string kInstallFolderArgument = u"C:\\Program Files (x86)\\POS Printer Driver for Windows\\";
inline const std::u16string kDriverDirectory = u"C:\\Windows\\System32\\spool\\drivers\\x64";
inline const std::u16string kLanguageMonitorDll = u"C:\\Windows\\System32\\qellang.dll";
inline const std::u16string kTempFolder = u"C:\\Users\\User\\AppData\\Local\\Temp";
inline const std::u16string kDriverName = u"POS TR-A1T";
inline const uint64_t kDriverVersion = 0x07E80008001D0001ull;  // 2024.08.29.1
inline const std::string kPackageDriverVer = "08/29/2024,2024.08.29.1";
// The bytes of qelclick's image on the machine; they run its host build.
inline const std::string kQelclickImage = "MZ qelclick, run by its host build in the uninstall tests";

class UninstallMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts over on a new machine with these settings.
    void MakeMachine(const sim::SystemSettings& settings);

    std::filesystem::path folder_;
};

// The package tree as setup unpacks it into a folder: qelpack.inf (with
// the given DriverVer entry), the catalog, dat\qelrend6.dat and the
// driver modules in every architecture folder.
void WritePackageTree(const std::u16string& folder, const std::string& driverVer = kPackageDriverVer);
// The install folder with the package tree and qelremove.exe.
void FillInstallFolder();
// Puts a copy of the package (from a tree of its own, so that copies of
// different DriverVer land in different store folders) into the driver
// store; the INF path in the store.
std::u16string StorePackage(const std::string& driverVer = kPackageDriverVer);
// A printer driver of this driver, its files in the version folder, as a
// Plug and Play install of the package (infPath set) or a manual one
// (infPath empty) leaves it.
void InstallDriver(const std::u16string& name = kDriverName, const std::u16string& infPath = u"",
                   const std::u16string& monitor = u"");
void InstallPrinter(const std::u16string& name, const std::u16string& port, const std::u16string& driver = kDriverName);

// Runs the uninstaller as the relaunch starts it: the temporary copy of
// qelclick with "-u " and the install folder. The exit code, or nullopt
// when it did not end.
std::optional<DWORD> RunUninstaller(const std::u16string& folder = kInstallFolderArgument);
std::optional<DWORD> RunOnMachine(const std::u16string& commandLine, const std::u16string& currentFolder = u"C:\\Users\\User");

// What the user does, in the machine's language.
sim::control::UserStep Ready(const std::u16string& treeContains = u"");
sim::control::UserStep ConfirmRecycling();
sim::control::UserStep Acknowledge(const std::u16string& text);
void ExpectScriptDone();

// Readers of ui.jsonl for dialog 105.
// The tree as it stood when the user acted on the given step, and as it
// was last shown: one line per item, two blanks of indent per level, "+ "
// before an expanded item and "- " before a collapsed one.
std::vector<std::string> TreeWhenUserActed(size_t step);
std::vector<std::string> LastTree();
// The progress positions set after the user acted on the given step (and
// before the user acted on the second).
std::vector<int> ProgressAfter(size_t step, size_t until = size_t(-1));
// Virtual times: of the user's action on a step, of the first message
// box whose text contains the given text.
uint64_t UserActedAt(size_t step);
uint64_t MessageBoxShownAt(const std::u16string& textContains);
// The ui.jsonl lines after the user acted on the given step.
std::vector<sim::json> EventsAfter(size_t step);

// The store folder of a package copy, which its deletion removes.
std::u16string FolderOf(const std::u16string& path);

}  // namespace uninstall_test
