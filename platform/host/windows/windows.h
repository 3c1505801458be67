// The window system of the simulated machine.
//
// Windows live in the process that made them and belong to the thread that
// made them: a message for a window is handled on that thread, as Windows
// does. One process-wide mutex guards every window and message queue; window
// procedures and dialog procedures always run without it. The mutex may be
// held while a StateLock is taken, never the other way round.
//
// Top-level windows of every process are listed machine-wide in the state
// document "windows" (z-order, topmost first), and what the user could see
// and did goes to <machine>/ui.jsonl, one JSON object a line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"

namespace sim::ui {

// A dialog template (DLGTEMPLATEEX) and its items, as a resource holds them.
struct DialogItemTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::u16string className;  // predefined atoms are given their class name
    WORD classAtom = 0;  // 0x80 Button ... 0x85 ComboBox, 0 for a named class
    std::u16string text;
    WORD textOrdinal = 0;  // a resource number given instead of a text
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu;
    WORD menuOrdinal = 0;
    std::u16string className;
    WORD classOrdinal = 0;
    std::u16string title;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::u16string typeface;
    std::vector<DialogItemTemplate> items;
};

// False for a template that is not a DLGTEMPLATEEX or ends early.
bool ParseDialogTemplate(const std::vector<uint8_t>& bytes, DialogTemplate* out);

enum class WindowKind { Dialog, Button, Static, Edit, Progress, Tree, MessageBox };

struct TreeNode {
    std::u16string text;
    UINT state = 0;
    LPARAM param = 0;
    uintptr_t parent = 0;  // 0 for an item at the root
    std::vector<uintptr_t> children;
};

struct ThreadQueue;

struct Window {
    HWND hwnd = nullptr;
    WindowKind kind = WindowKind::Static;
    std::u16string className;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    bool visible = false;
    bool enabled = true;
    HWND parent = nullptr;  // the dialog of a control, the owner of a top-level window
    std::vector<HWND> children;  // template order
    std::shared_ptr<ThreadQueue> queue;
    bool destroyed = false;

    // Dialogs.
    DLGPROC proc = nullptr;
    std::string templateName;  // the resource number in decimal, or its name
    LANGID language = 0;
    DialogTemplate source;
    int defaultId = 0;
    bool shown = false;
    bool ended = false;
    INT_PTR result = 0;

    // Edit controls.
    size_t selStart = 0, selEnd = 0;

    // Progress bars.
    int low = 0, high = 100, pos = 0;

    // Tree views.
    std::map<uintptr_t, TreeNode> items;
    std::vector<uintptr_t> roots;
    bool treeChanged = false;

    // Message boxes.
    std::u16string message;
    UINT type = 0;
    int answer = 0;
};

// A message waiting for the receiving thread; the sender waits for done.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

// What the scripted user does to a window, run on the window's thread when
// it has no posted message left, as Windows takes hardware input after
// posted messages. done is set (with the mutex held) once
// the program has taken the input, which may be before the command it
// causes has been handled, or when its window went away first.
struct Input {
    std::function<void(Input&)> act;
    bool done = false;
};

struct PostedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<Input> input;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<PostedMessage> posted;
};

struct WindowSystem {
    std::mutex mutex;
    std::condition_variable changed;  // any window, queue or message state
    std::map<HWND, std::shared_ptr<Window>> windows;
};
WindowSystem& Ui();

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();

// With the mutex held: the live window of a handle of this process, or null.
Window* FindLocked(HWND hwnd);
Window* ChildLocked(Window& dialog, int id);
// With the mutex held: whether the window and all its parents are visible.
bool VisibleLocked(const Window& window);

// Gives the windows (a top-level window first, then its children) handles
// unique on the machine, lists the top-level window machine-wide and makes
// them this thread's. Takes the mutex.
HWND CreateWindows(std::vector<std::shared_ptr<Window>> windows);
// Destroys a top-level window and its children: pending messages for them
// are dropped and their senders released with 0. Takes the mutex.
void DestroyWindows(HWND top);
// With the mutex held: brings the machine-wide entry of a top-level window
// up to date (title, visibility).
void UpdateTopLevelLocked(const Window& window);

// Runs a message of this thread's window through its window procedure.
LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MessageBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The text messages every window class answers the same way.
LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// With the mutex held: queues a message for the window's thread.
void PostLocked(Window& window, UINT message, WPARAM wParam, LPARAM lParam);

// Handles this thread's sent and posted messages until finished() holds;
// finished is evaluated with the mutex held.
void RunMessageLoop(const std::function<bool()>& finished);
// Queues an action for the window's thread. Null when the window is gone.
std::shared_ptr<Input> PostInput(HWND hwnd, std::function<void(Input&)> act);

// With the mutex held, after any change a user could see: lets the scripted
// user look and wakes every waiting thread.
void ChangedLocked();

// ui.jsonl. Log adds the virtual time and the process ID and must be called
// with the mutex held, so that the lines of a process keep their order.
void LogLocked(json event);
// With the mutex held: the dialog and its controls as the user sees them.
json DialogSnapshotLocked(const Window& dialog);
json TreeSnapshotLocked(const Window& tree);
// With the mutex held: one line for each tree changed since it was logged.
void LogTreeChangesLocked();
// With the mutex held: logs a change of a control of a dialog on screen.
void LogControlChangeLocked(const Window& control, const char* event, json value);

// Terminal drawing (QEL_RENDER=1): with the mutex held, draws the window
// (a dialog or a message box) as it stands, under a heading line.
void RenderLocked(const Window& window, const std::string& heading);

// What a person's click, key or close box does to a dialog now: the
// message that the dialog's thread then sends to it, or nothing (with the
// reason in *ignored). With the mutex held; defId is the dialog's answer to
// DM_GETDEFID.
struct Command {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
enum class Key { Enter, Escape };
std::optional<Command> ClickCommandLocked(Window& dialog, Window* control, std::string* ignored);
std::optional<Command> KeyCommandLocked(Window& dialog, Key key, LRESULT defId, std::string* ignored);
std::optional<Command> CloseBoxCommandLocked(Window& dialog, std::string* ignored);
// With the mutex held: ends a message box with the button's answer; false
// (with the reason) when the box has no such button.
bool AnswerMessageBoxLocked(Window& box, int button, std::string* ignored);
// The button that Enter (the default button) or Escape and the close box
// press in a message box; 0 for none.
int MessageBoxKeyButton(UINT type, Key key);

// The scripted user of this process: started with the first dialog or
// message box; UserLookLocked is its eye on every change.
void StartUser();
void UserLookLocked();
// The script was changed by this process: the user reads it again.
void ScriptChanged();

// Whether the machine's user interface language is Chinese.
bool ChineseInterface();
// Message box buttons: their captions in the machine's language, and the
// buttons of a type (MB_OK ...), left to right; none for an unknown type.
std::u16string ButtonCaption(int id);
std::vector<int> MessageBoxButtons(UINT type);

}  // namespace sim::ui

namespace sim::control {

// A top-level window of the machine as EnumWindows sees it.
struct TopLevelWindow {
    uintptr_t hwnd;
    int pid;
    std::u16string title;
    bool visible;
};
std::vector<TopLevelWindow> TopLevelWindows();
// The window last brought to the foreground with SetForegroundWindow.
std::optional<TopLevelWindow> ForegroundWindow();

// A recorded (not host-run) process whose command line contains
// commandLineContains shows a visible top-level window with the title once
// delayMs of virtual time have passed since it started, until it ends.
void ShowRecordedProcessWindow(const std::u16string& commandLineContains, const std::u16string& title,
                               uint64_t delayMs);

// Every line of ui.jsonl so far. Each has "t" (virtual ms), "pid" and
// "event": dialog (a snapshot: id, title, language, font, controls), text,
// title, visible, enabled, progress, tree, ended, messagebox,
// messagebox_ended, user (an action; "ignored" says why it did nothing),
// user_failed, beep, foreground.
std::vector<json> UiLog();

// The state of a dialog as the user last saw it, rebuilt from ui.jsonl.
struct TreeLine {
    int depth;
    std::u16string text;
    bool expanded;
};
struct ShownControl {
    int id = 0;
    std::string className;
    std::u16string text;
    DWORD style = 0;
    bool visible = false;
    bool enabled = true;
    int position = 0;
    std::vector<TreeLine> tree;  // items in order, children after their parent
};
struct ShownDialog {
    int pid = 0;
    std::string name;  // resource number in decimal, or the template name
    std::u16string title;
    LANGID language = 0;
    bool enabled = true;
    std::vector<ShownControl> controls;
    bool ended = false;
    INT_PTR result = 0;
    const ShownControl* Control(int id) const;
};
// The last dialog shown on the machine (of that template name, when given).
std::optional<ShownDialog> LastDialog(const std::string& name = "");
// Texts of the items of a dialog's tree view, and the text of its control.
std::vector<TreeLine> TreeItems(int control, const std::string& dialog = "");
std::u16string ControlText(int control, const std::string& dialog = "");

struct ShownMessageBox {
    int pid;
    std::u16string text;
    std::u16string caption;
    UINT type;
    int result;  // 0 while it shows
};
std::vector<ShownMessageBox> MessageBoxes();

}  // namespace sim::control
