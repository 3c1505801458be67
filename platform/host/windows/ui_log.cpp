// ui.jsonl: what the user of the machine saw and did, and the readers that
// tests use to ask what a dialog showed last.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/host/windows/windows.h"

namespace sim::ui {
namespace {

uintptr_t Value(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

std::filesystem::path LogPath() { return MachineFolder() / "ui.jsonl"; }

// Puts the time, process id and event name first, which ordered_json keeps in that order. If the
// log cannot be opened the event is dropped without an error.
void WriteLineLocked(const json& event) {
    nlohmann::ordered_json line;
    line["t"] = NowMs();
    line["pid"] = GetCurrentProcessId();
    line["event"] = event.value("event", "");
    for (auto& [key, value] : event.items())
        if (key != "event") line[key] = value;
    std::string text = line.dump() + "\n";
    // O_APPEND puts each write at the current end of the file, even when another process has added
    // lines since the open. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = open(LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per line keeps the lines of several processes whole.
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        // A short write goes on with the remainder; an error gives up and can leave a torn line,
        // which UiLog skips when it does not parse.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(fd);
}

// Nests children under their item whether or not it is expanded, so a reader sees the collapsed
// parts too. An item without children has no "children" key, and FlattenTree tests for that.
json TreeItemsLocked(const Window& tree, const std::vector<uintptr_t>& level) {
    json items = json::array();
    for (uintptr_t handle : level) {
        auto found = tree.items.find(handle);
        if (found == tree.items.end()) continue;
        const TreeNode& node = found->second;
        json item = {{"text", Utf8(node.text)}, {"expanded", (node.state & TVIS_EXPANDED) != 0}};
        if (!node.children.empty()) item["children"] = TreeItemsLocked(tree, node.children);
        items.push_back(item);
    }
    return items;
}

// These are the class names Windows itself uses; "#32770" is the one of dialogs and message boxes.
const char* ClassName(WindowKind kind) {
    switch (kind) {
        case WindowKind::Button:
            return "Button";
        case WindowKind::Static:
            return "Static";
        case WindowKind::Edit:
            return "Edit";
        case WindowKind::Progress:
            return "msctls_progress32";
        case WindowKind::Tree:
            return "SysTreeView32";
        default:
            return "#32770";
    }
}

bool OnScreenLocked(const Window& dialog) { return dialog.shown && !dialog.ended && !dialog.destroyed; }

}  // namespace

// Pending tree changes are written first, so the log shows a tree as it was changed before the
// event that follows. LogTreeChangesLocked writes through WriteLineLocked, as coming back here
// would start it again in the middle of its walk over the windows.
void LogLocked(json event) {
    LogTreeChangesLocked();
    WriteLineLocked(event);
}

json TreeSnapshotLocked(const Window& tree) { return TreeItemsLocked(tree, tree.roots); }

// Records the full state of a dialog as the starting point for the smaller change events;
// LastDialog rebuilds what was shown by applying those to this snapshot. A child handle that no
// longer has a window is left out.
json DialogSnapshotLocked(const Window& dialog) {
    json controls = json::array();
    for (HWND child : dialog.children) {
        Window* control = FindLocked(child);
        if (!control) continue;
        json entry = {{"id", control->id},
                      {"class", ClassName(control->kind)},
                      {"text", Utf8(control->text)},
                      {"style", control->style},
                      {"x", control->x},
                      {"y", control->y},
                      {"cx", control->cx},
                      {"cy", control->cy},
                      {"visible", control->visible},
                      {"enabled", control->enabled}};
        if (control->kind == WindowKind::Progress) {
            entry["pos"] = control->pos;
            entry["range"] = {control->low, control->high};
        }
        if (control->kind == WindowKind::Tree) entry["items"] = TreeSnapshotLocked(*control);
        controls.push_back(entry);
    }
    const DialogTemplate& source = dialog.source;
    return {{"event", "dialog"},
            {"hwnd", Value(dialog.hwnd)},
            {"dialog", dialog.templateName},
            {"title", Utf8(dialog.text)},
            {"language", dialog.language},
            {"style", dialog.style},
            {"x", dialog.x},
            {"y", dialog.y},
            {"cx", dialog.cx},
            {"cy", dialog.cy},
            {"font",
             {{"name", Utf8(source.typeface)},
              {"size", source.pointSize},
              {"weight", source.weight},
              {"italic", source.italic},
              {"charset", source.charset}}},
            {"enabled", dialog.enabled},
            {"controls", controls}};
}

// Many edits to a tree between two log calls become one event with the whole tree, because the
// edits are known here just by a flag.
void LogTreeChangesLocked() {
    for (auto& [hwnd, window] : Ui().windows) {
        if (window->kind != WindowKind::Tree || !window->treeChanged || window->destroyed) continue;
        // Cleared before the on-screen test, so changes to a tree whose dialog is not on screen
        // are dropped and not written later.
        window->treeChanged = false;
        Window* dialog = FindLocked(window->parent);
        if (!dialog || !OnScreenLocked(*dialog)) continue;
        WriteLineLocked({{"event", "tree"},
                         {"hwnd", Value(dialog->hwnd)},
                         {"dialog", dialog->templateName},
                         {"control", window->id},
                         {"items", TreeSnapshotLocked(*window)}});
    }
}

// The value is stored under the event's own name, so a "text" event has a "text" key. Progress
// uses "pos" instead, the key that the snapshot and Apply use. Nothing is logged for a dialog that
// is not on screen.
void LogControlChangeLocked(const Window& control, const char* event, json value) {
    Window* dialog = FindLocked(control.parent);
    if (!dialog || !OnScreenLocked(*dialog)) return;
    std::string key = event;
    if (key == "progress") key = "pos";
    LogLocked({{"event", event},
               {"hwnd", Value(dialog->hwnd)},
               {"dialog", dialog->templateName},
               {"control", control.id},
               {key, value}});
}

}  // namespace sim::ui

namespace sim::control {

// Reads the whole file on each call, so the result is a snapshot that does not grow. A missing
// file gives an empty list. Parsing is told not to throw, so a line still being written is
// skipped.
std::vector<json> UiLog() {
    std::vector<json> lines;
    std::ifstream in(ui::LogPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        json parsed = json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) lines.push_back(parsed);
    }
    return lines;
}

// The pointer leads into this object's own list and is good only while the ShownDialog lives and
// its list is unchanged. The first of several controls with the same id is taken.
const ShownControl* ShownDialog::Control(int id) const {
    for (const auto& control : controls)
        if (control.id == id) return &control;
    return nullptr;
}

namespace {

// Turns the nested items into a flat list with depths, parents before children: "A" holding "B",
// followed by "C", gives (0, A), (1, B), (0, C).
void FlattenTree(const json& items, int depth, std::vector<TreeLine>* out) {
    if (!items.is_array()) return;
    for (const auto& item : items) {
        out->push_back(TreeLine{depth, Utf16(item.value("text", "")), item.value("expanded", false)});
        if (item.contains("children")) FlattenTree(item["children"], depth + 1, out);
    }
}

// The event must have "controls", because operator[] on a const json does not add a missing key.
// Other missing fields take defaults, among them enabled but not visible.
ShownDialog FromSnapshot(const json& event) {
    ShownDialog dialog;
    dialog.pid = event.value("pid", 0);
    dialog.name = event.value("dialog", "");
    dialog.title = Utf16(event.value("title", ""));
    dialog.language = event.value("language", LANGID(0));
    dialog.enabled = event.value("enabled", true);
    for (const auto& entry : event["controls"]) {
        ShownControl control;
        control.id = entry.value("id", 0);
        control.className = entry.value("class", "");
        control.text = Utf16(entry.value("text", ""));
        control.style = entry.value("style", DWORD(0));
        control.visible = entry.value("visible", false);
        control.enabled = entry.value("enabled", true);
        control.position = entry.value("pos", 0);
        if (entry.contains("items")) FlattenTree(entry["items"], 0, &control.tree);
        dialog.controls.push_back(control);
    }
    return dialog;
}

void Apply(const json& event, ShownDialog* dialog) {
    std::string kind = event.value("event", "");
    if (kind == "ended") {
        dialog->ended = true;
        dialog->result = event.value("result", INT_PTR(0));
        return;
    }
    if (kind == "title") {
        dialog->title = Utf16(event.value("title", ""));
        return;
    }
    // Dialogs and controls share the "enabled" event; without a "control" key it means the dialog
    // itself.
    if (kind == "enabled" && !event.contains("control")) {
        dialog->enabled = event.value("enabled", true);
        return;
    }
    ShownControl* control = nullptr;
    for (auto& c : dialog->controls)
        if (c.id == event.value("control", -1)) control = &c;
    // Events about a control the snapshot did not list are ignored. Other kinds, such as "user",
    // can get past this point but match none of the cases below.
    if (!control) return;
    if (kind == "text") control->text = Utf16(event.value("text", ""));
    if (kind == "visible") control->visible = event.value("visible", false);
    if (kind == "enabled") control->enabled = event.value("enabled", true);
    if (kind == "progress") control->position = event.value("pos", 0);
    if (kind == "tree") {
        // A tree event carries the complete tree, so the old lines are replaced and not merged.
        control->tree.clear();
        FlattenTree(event["items"], 0, &control->tree);
    }
}

}  // namespace

// Replays the log: the latest snapshot with the name becomes the base, and later events of the
// same window are applied to it. An empty name accepts any dialog. The result is empty if no such
// dialog was logged.
std::optional<ShownDialog> LastDialog(const std::string& name) {
    std::optional<ShownDialog> last;
    // Handles are numbers that can recur in another process, so a window is known by process id
    // and handle together.
    std::pair<int, uintptr_t> key{0, 0};
    for (const auto& event : UiLog()) {
        std::pair<int, uintptr_t> of{event.value("pid", 0), event.value("hwnd", uintptr_t(0))};
        if (event.value("event", "") == "dialog") {
            if (name.empty() || event.value("dialog", "") == name) {
                last = FromSnapshot(event);
                key = of;
            }
        } else if (last && of == key) {
            // If "A" is logged and then "B", a later text change in "A" counts for
            // LastDialog("A"), while LastDialog("") has moved on to "B" and passes over it.
            Apply(event, &*last);
        }
    }
    return last;
}

// An empty result can mean no such dialog, no such control, or a control without items. The log is
// read anew on each call.
std::vector<TreeLine> TreeItems(int control, const std::string& dialog) {
    auto shown = LastDialog(dialog);
    const ShownControl* tree = shown ? shown->Control(control) : nullptr;
    return tree ? tree->tree : std::vector<TreeLine>();
}

std::u16string ControlText(int control, const std::string& dialog) {
    auto shown = LastDialog(dialog);
    const ShownControl* found = shown ? shown->Control(control) : nullptr;
    return found ? found->text : std::u16string();
}

std::vector<ShownMessageBox> MessageBoxes() {
    std::vector<ShownMessageBox> boxes;
    // Runs parallel to boxes: the key at an index belongs to the box at the same index.
    std::vector<std::pair<int, uintptr_t>> keys;
    for (const auto& event : UiLog()) {
        std::pair<int, uintptr_t> of{event.value("pid", 0), event.value("hwnd", uintptr_t(0))};
        std::string kind = event.value("event", "");
        if (kind == "messagebox") {
            // The result stays 0 until the matching end event is found, which is how an unanswered
            // box looks to the caller.
            boxes.push_back(ShownMessageBox{of.first, Utf16(event.value("text", "")), Utf16(event.value("caption", "")),
                                            event.value("type", UINT(0)), 0});
            keys.push_back(of);
        } else if (kind == "messagebox_ended") {
            // Searches from the newest box back, so that if a handle was used twice the end goes
            // to the later box. The decrement sits in the condition because an unsigned index
            // would wrap below zero.
            for (size_t i = keys.size(); i-- > 0;) {
                if (keys[i] == of) {
                    boxes[i].result = event.value("result", 0);
                    break;
                }
            }
        }
    }
    return boxes;
}

}  // namespace sim::control
