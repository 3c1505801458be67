// The uninstall tests' side of the program machine: the install folder and
// the driver store as an installation leaves them, the uninstaller run as
// the relaunch starts it, the user's steps, and readers of what the
// uninstaller showed (ui.jsonl).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_machine.h"

namespace uninstall_test {

using qeltest::InstallDriver;
using qeltest::InstallPrinter;
using qeltest::kDriverDirectory;
using qeltest::kDriverName;
using qeltest::kDriverVersion;
using qeltest::kInstallFolder;
using qeltest::kLanguageMonitorDll;
using qeltest::kQelclickImage;
using qeltest::kTempFolder;
using qeltest::kUserProfile;
using qeltest::ProgramMachine;
using sim::control::UserStep;
using Lines = std::vector<std::string>;

// The relaunch hands the install folder on as it has it: without a trailing
// backslash.
inline const std::u16string kInstallFolderArgument = kInstallFolder;
using qeltest::kAppsEntry;
// The installed uninstaller, and the command line that starts it.
inline const std::u16string kUninstaller = kInstallFolder + u"\\qelremove.exe";
inline const std::u16string kUninstallCommand = u"\"" + kUninstaller + u"\"";
// The tree's item of the install folder, and the messages a removal ends with.
inline const std::u16string kFolderItem = u"The driver folder: " + kInstallFolderArgument;
inline const std::u16string kUninstalled = u"The driver is uninstalled.";
inline const std::u16string kRunFailed = u"Uninstall driver failed.";
// The DriverVer entry of qelpack.inf.
inline const std::string kPackageDriverVer = "08/29/2024,2024.08.29.1";

// The install folder with the package tree and qelremove.exe.
void FillInstallFolder();
// Puts a copy of the package (from a tree of its own, so that copies of
// different DriverVer land in different store folders) into the driver
// store; the INF path in the store.
std::u16string StorePackage(const std::string& driverVer = kPackageDriverVer);

// Runs the uninstaller as the relaunch starts it: the temporary copy of
// qelclick with "-u " and the install folder. The exit code, or nullopt
// when it did not end.
std::optional<DWORD> RunUninstaller(const std::u16string& folder = kInstallFolderArgument);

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
