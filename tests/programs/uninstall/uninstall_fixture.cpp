/*
 * Sets up an uninstall run on the simulated machine, builds the user's steps for it and reads back
 * what the dialog showed. A test fills the folder and store, scripts the steps, runs the
 * uninstaller and only then calls the readers, which mostly scan the UI log from its start. The
 * log and the script belong to the simulation, so the readers keep no state of their own. A reader
 * that finds no matching event records a test failure and still returns a value.
 */
#include "tests/programs/uninstall/uninstall_fixture.h"

#include "platform/host/files/files.h"
#include "tests/support/resource_names.h"

namespace uninstall_test {
namespace {

// Depth 2, collapsed, with the text "Printer:X" gives "    - Printer:X".
std::string Line(int depth, bool expanded, const std::u16string& text) {
    return std::string(2 * depth, ' ') + (expanded ? "+ " : "- ") + sim::Utf8(text);
}

// Parents come before their children, and children are listed even under a collapsed item.
// Anything but an array adds no lines.
void Flatten(const sim::json& items, int depth, std::vector<std::string>* out) {
    if (!items.is_array()) return;
    for (const auto& item : items) {
        out->push_back(Line(depth, item.value("expanded", false), sim::Utf16(item.value("text", ""))));
        if (item.contains("children")) Flatten(item["children"], depth + 1, out);
    }
}

bool IsUserStep(const sim::json& event, size_t step) {
    return event.value("event", "") == "user" && event.value("step", size_t(-1)) == step;
}

bool IsOfDialog105(const sim::json& event) { return event.value("dialog", "") == RESOURCE_NAME(IDD_UNINSTALL); }

}  // namespace

// A path without a backslash comes back whole, because rfind then gives npos.
std::u16string FolderOf(const std::u16string& path) { return path.substr(0, path.rfind(u'\\')); }

void FillInstallFolder() {
    ProgramMachine::PlacePackage();
    sim::control::WriteFileBytes(kInstallFolder + u"\\qelremove.exe", kQelclickImage);
}

std::u16string StorePackage(const std::string& driverVer) {
    // Counts on across tests in the same process, so each call writes its own source folder:
    // "package 1", then "package 2".
    static int copies = 0;
    std::u16string source = qeltest::kDownloads + u"\\package " + sim::Utf16(std::to_string(++copies));
    qeltest::WritePackageTree(source, driverVer);
    std::u16string stored = sim::control::StageDriverPackage(source + u"\\qelpack.inf");
    EXPECT_FALSE(stored.empty()) << "the package of " << driverVer << " could not be stored";
    return stored;
}

std::optional<DWORD> RunUninstaller(const std::u16string& folder) {
    const std::u16string copy = kTempFolder + u"\\qel1A2B.tmp";
    sim::control::WriteFileBytes(copy, kQelclickImage);
    // The folder follows "-u " without quotes although it can contain blanks; only the program
    // path is quoted.
    return ProgramMachine::Run(u"\"" + copy + u"\" -u " + folder, kUserProfile);
}

UserStep Ready(const std::u16string& treeContains) {
    // Both buttons are off while a removal runs, so requiring them enabled holds the step back
    // until the run is over.
    UserStep step = UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Enabled(IDOK).Enabled(IDCANCEL);
    if (!treeContains.empty()) step.TextContains(IDC_COMPONENTS, treeContains);
    return step;
}

UserStep ConfirmRecycling() {
    // The language is read when the step is built, so the machine must have its settings before
    // this call. For 0x0804 the primary language is 0x04, Chinese.
    bool chinese = PRIMARYLANGID(sim::System().uiLanguage) == LANG_CHINESE;
    return UserStep::OnMessageBox(chinese ? u"回收站" : u"Recycle Bin").Answer(IDYES);
}

UserStep Acknowledge(const std::u16string& text) { return UserStep::OnMessageBox(text).Answer(IDOK); }

void ExpectScriptDone() {
    auto script = sim::control::UserScript();
    EXPECT_FALSE(script.failed) << script.failure;
    // Also catches a script that ended early without any step failing.
    EXPECT_EQ(script.done, script.total);
}

std::vector<std::string> TreeWhenUserActed(size_t step) {
    std::vector<std::string> tree;
    for (const auto& event : sim::control::UiLog()) {
        // Returns before later events are applied, so the tree is the one the user had in front of
        // them.
        if (IsUserStep(event, step)) return tree;
        std::string kind = event.value("event", "");
        if (!IsOfDialog105(event)) continue;
        if (kind == "dialog") {
            tree.clear();
            for (const auto& control : event["controls"])
                if (control.value("id", 0) == IDC_COMPONENTS) Flatten(control["items"], 0, &tree);
        } else if (kind == "tree" && event.value("control", 0) == IDC_COMPONENTS) {
            tree.clear();
            Flatten(event["items"], 0, &tree);
        }
    }
    ADD_FAILURE() << "the user never acted on step " << step;
    return tree;
}

std::vector<std::string> LastTree() {
    std::vector<std::string> tree;
    for (const auto& line : sim::control::TreeItems(IDC_COMPONENTS, RESOURCE_NAME(IDD_UNINSTALL)))
        tree.push_back(Line(line.depth, line.expanded, line.text));
    return tree;
}

std::vector<sim::json> EventsAfter(size_t step) {
    std::vector<sim::json> events;
    bool after = false;
    for (const auto& event : sim::control::UiLog()) {
        // Tested before the flag is set, which leaves the user's own event out.
        if (after) events.push_back(event);
        after = after || IsUserStep(event, step);
    }
    if (!after) ADD_FAILURE() << "the user never acted on step " << step;
    return events;
}

std::vector<int> ProgressAfter(size_t step, size_t until) {
    std::vector<int> positions;
    for (const auto& event : EventsAfter(step)) {
        if (IsUserStep(event, until)) break;
        if (event.value("event", "") == "progress" && IsOfDialog105(event) && event.value("control", 0) == IDC_PROGRESS)
            positions.push_back(event.value("pos", -1));
    }
    return positions;
}

uint64_t UserActedAt(size_t step) {
    for (const auto& event : sim::control::UiLog())
        if (IsUserStep(event, step)) return event.value("t", uint64_t(0));
    ADD_FAILURE() << "the user never acted on step " << step;
    return 0;
}

uint64_t MessageBoxShownAt(const std::u16string& textContains) {
    // The first match wins: a text shown twice gives the time of its first box.
    for (const auto& event : sim::control::UiLog()) {
        if (event.value("event", "") == "messagebox" &&
            sim::Utf16(event.value("text", "")).find(textContains) != std::u16string::npos)
            return event.value("t", uint64_t(0));
    }
    ADD_FAILURE() << "no message box showed " << sim::Utf8(textContains);
    return 0;
}

}  // namespace uninstall_test
