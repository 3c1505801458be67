/*
 * Implements the Win32 window calls on windows that live in this process and keeps a list of the
 * machine's top-level windows in the state document "windows". A message to a window of the
 * calling thread goes straight to its procedure; one to another thread waits in that thread's
 * queue until its message loop, or a SendMessageW it is waiting in, picks it up. Ui().mutex guards
 * the windows and queues and is released before a window procedure runs, since the procedures lock
 * it again. Functions ending in Locked need it held. Where both locks are needed, the mutex comes
 * first and the state document second.
 */
#include "platform/host/windows/windows.h"

#include <algorithm>

#include "platform/host/processes/processes.h"

namespace sim::ui {
namespace {

// Shared with the windows that the thread creates, so a queue lives on while one of its windows
// still refers to it.
thread_local std::shared_ptr<ThreadQueue> current;

// Handles rise in steps of 4 from here: 0x10010, 0x10014 and so on. The counter lies in the state
// document, so that processes do not give out the same handle twice.
constexpr uint64_t kFirstHandle = 0x10010;

// Ordered from front to back: new windows and those brought forward go in at the beginning.
json& TopList(json& doc) {
    if (!doc["top"].is_array()) doc["top"] = json::array();
    return doc["top"];
}

// With the mutex held: handles the oldest message sent to this thread.
bool HandleOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
    if (queue.sent.empty()) return false;
    auto message = queue.sent.front();
    // Taken off before it is handled, because the procedure may run a message loop of its own,
    // which would otherwise handle it again.
    queue.sent.pop_front();
    lock.unlock();
    LRESULT result = Dispatch(message->hwnd, message->message, message->wParam, message->lParam);
    lock.lock();
    message->result = result;
    // Set after the result and under the same mutex, so a sender that sees done also sees the
    // result.
    message->done = true;
    Ui().changed.notify_all();
    return true;
}

}  // namespace

// On the heap and not freed, so that threads still running at exit do not find it destroyed.
WindowSystem& Ui() {
    static WindowSystem* system = new WindowSystem();
    return *system;
}

// Made at a thread's first use. SendMessageW compares these pointers to tell whether a window
// belongs to the calling thread.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!current) {
        current = std::make_shared<ThreadQueue>();
        current->threadId = GetCurrentThreadId();
    }
    return current;
}

// Treats a window marked destroyed as missing. The pointer is good while the mutex is held; after
// releasing it, look the window up again.
Window* FindLocked(HWND hwnd) {
    auto& windows = Ui().windows;
    auto found = windows.find(hwnd);
    return found == windows.end() || found->second->destroyed ? nullptr : found->second.get();
}

// Searches the dialog's own list of children; when two share an id, the first one wins.
Window* ChildLocked(Window& dialog, int id) {
    for (HWND child : dialog.children) {
        Window* control = FindLocked(child);
        if (control && control->id == id) return control;
    }
    return nullptr;
}

// Climbs from a control to its dialog or message box and stops there, so a button in a hidden
// dialog is not visible, while a hidden owner of the dialog does not matter.
bool VisibleLocked(const Window& window) {
    for (const Window* w = &window; w;
         w = w->kind == WindowKind::Dialog || w->kind == WindowKind::MessageBox ? nullptr : FindLocked(w->parent)) {
        if (!w->visible) return false;
    }
    return true;
}

// The first window is the top-level one and the others become its direct children, so the list
// must not be empty. The calling thread becomes the owner of them all, and its loop has to handle
// their messages.
HWND CreateWindows(std::vector<std::shared_ptr<Window>> windows) {
    auto queue = CurrentQueue();
    DWORD pid = GetCurrentProcessId();
    std::lock_guard<std::mutex> guard(Ui().mutex);
    WithState("windows", [&](json& doc) {
        uint64_t next = doc.value("next", kFirstHandle);
        for (auto& window : windows) {
            // Three windows starting at 0x10010 get 0x10010, 0x10014 and 0x10018, and 0x1001c is
            // stored for the next caller.
            window->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(next));
            next += 4;
        }
        doc["next"] = next;
        const Window& top = *windows.front();
        json entry = {{"hwnd", reinterpret_cast<uintptr_t>(top.hwnd)},
                      {"pid", pid},
                      {"tid", queue->threadId},
                      {"title", Utf8(top.text)},
                      {"visible", top.visible},
                      {"host", true}};
        // Just the top-level window is listed for other processes. "host" tells ProcessRuns how to
        // find out whether the owner still runs.
        auto& list = TopList(doc);
        list.insert(list.begin(), entry);
    });
    for (size_t i = 0; i < windows.size(); ++i) {
        auto& window = windows[i];
        window->queue = queue;
        if (i > 0) {
            window->parent = windows.front()->hwnd;
            windows.front()->children.push_back(window->hwnd);
        }
        Ui().windows[window->hwnd] = window;
    }
    return windows.front()->hwnd;
}

void DestroyWindows(HWND top) {
    auto& system = Ui();
    std::lock_guard<std::mutex> guard(system.mutex);
    Window* window = FindLocked(top);
    if (!window) return;
    // A copy, with the top window added last, so that the children and the window itself are
    // cleared in one way.
    std::vector<HWND> gone = window->children;
    gone.push_back(top);
    for (HWND hwnd : gone) {
        Window* w = FindLocked(hwnd);
        if (!w) continue;
        w->destroyed = true;
        auto& queue = *w->queue;
        // Releases the senders: a thread in SendMessageW waits for done, and after this nobody
        // would handle its message.
        for (auto it = queue.sent.begin(); it != queue.sent.end();) {
            if ((*it)->hwnd == hwnd) {
                (*it)->done = true;
                it = queue.sent.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = queue.posted.begin(); it != queue.posted.end();) {
            if (it->hwnd == hwnd) {
                // Likewise for the user, who waits for the posted action to be taken.
                if (it->input) it->input->done = true;
                it = queue.posted.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Erased in a second pass, after the queues have been cleared of their messages.
    for (HWND hwnd : gone) system.windows.erase(hwnd);
    WithState("windows", [&](json& doc) {
        auto& list = TopList(doc);
        uintptr_t value = reinterpret_cast<uintptr_t>(top);
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->value("hwnd", uintptr_t(0)) == value) {
                list.erase(it);
                break;
            }
        }
        // Otherwise ForegroundWindow would go on searching for a handle that has left the list.
        if (doc.value("foreground", uintptr_t(0)) == value) doc.erase("foreground");
    });
    system.changed.notify_all();
}

// Carries a changed title or visibility over to the shared list, which is what other processes
// see. A window without an entry changes nothing.
void UpdateTopLevelLocked(const Window& window) {
    WithState("windows", [&](json& doc) {
        for (auto& entry : TopList(doc)) {
            if (entry.value("hwnd", uintptr_t(0)) == reinterpret_cast<uintptr_t>(window.hwnd)) {
                entry["title"] = Utf8(window.text);
                entry["visible"] = window.visible;
            }
        }
    });
}

// Reads the kind under the mutex and releases it before calling the procedure. A window that has
// gone gives 0.
LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowKind kind;
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        Window* window = FindLocked(hwnd);
        if (!window) return 0;
        kind = window->kind;
    }
    switch (kind) {
        case WindowKind::Dialog:
            return DialogWindowProc(hwnd, message, wParam, lParam);
        case WindowKind::MessageBox:
            return MessageBoxWindowProc(hwnd, message, wParam, lParam);
        default:
            return ControlWindowProc(hwnd, message, wParam, lParam);
    }
}

// Returns after a short wait, whether or not something changed, so callers test their own
// condition again in a loop.
void WaitForChangeLocked(std::unique_lock<std::mutex>& lock, std::optional<ClockWait>& idle) {
    static std::once_flag listening;
    // Registered once per process: a round of the clock wakes the threads that wait here.
    std::call_once(listening, [] { OnClockRound([] { Ui().changed.notify_all(); }); });
    lock.unlock();
    // The caller keeps the wait between calls, so that its thread counts as waiting until
    // StopWaitingLocked or the end of the caller's loop drops it.
    if (!idle) idle.emplace();
    bool quiet = idle->Idle() == ClockWait::Look::Quiet;
    lock.lock();
    // Another process may have changed the machine: look again soon.
    if (quiet) Ui().changed.wait_for(lock, std::chrono::milliseconds(1));
}

// A thread that has messages to handle runs again before it handles them.
bool StopWaitingLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue, std::optional<ClockWait>& idle) {
    // True means that the mutex was free for a moment, so the caller has to start its checks over.
    if (!idle || (queue.sent.empty() && queue.posted.empty())) return false;
    lock.unlock();
    idle.reset();
    lock.lock();
    return true;
}

// Handles sent messages first, then posted ones, then the user's input, and waits when none is
// left. finished is called with the mutex held, so it must not lock it.
void RunMessageLoop(const std::function<bool()>& finished) {
    auto queue = CurrentQueue();
    auto& system = Ui();
    std::optional<ClockWait> idle;
    std::unique_lock<std::mutex> lock(system.mutex);
    while (!finished()) {
        if (StopWaitingLocked(lock, *queue, idle)) continue;
        if (HandleOneSent(lock, *queue)) continue;
        if (!queue->posted.empty()) {
            // As GetMessage does: posted messages before the user's input,
            // so that a command the program posts to itself (the close
            // box's IDCANCEL) is handled before the user's next click.
            auto next = std::find_if(queue->posted.begin(), queue->posted.end(),
                                     [](const PostedMessage& m) { return !m.input; });
            if (next == queue->posted.end()) next = queue->posted.begin();
            // Copied and erased before the mutex is released, because a handler may post to this
            // queue or destroy windows, which would invalidate the iterator.
            PostedMessage message = *next;
            queue->posted.erase(next);
            lock.unlock();
            if (message.input) message.input->act(*message.input);
            else Dispatch(message.hwnd, message.message, message.wParam, message.lParam);
            lock.lock();
            if (message.input) {
                // Also covers an action that returned early because its window had gone; without
                // it the user would wait until patience runs out.
                message.input->done = true;
                system.changed.notify_all();
            }
            continue;
        }
        // Reached with both queues empty, so changes made by a run of messages are looked at once
        // the run is over.
        LogTreeChangesLocked();
        WaitForChangeLocked(lock, idle);
    }
    lock.unlock();
}

// The null input marks a message of the program's own, which RunMessageLoop takes before the
// user's input.
void PostLocked(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    window.queue->posted.push_back(PostedMessage{window.hwnd, message, wParam, lParam, nullptr});
    Ui().changed.notify_all();
}

// The queue and the caller share the Input: the window's thread runs act, and the caller watches
// done. Null when the window does not exist.
std::shared_ptr<Input> PostInput(HWND hwnd, std::function<void(Input&)> act) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) return nullptr;
    auto input = std::make_shared<Input>();
    input->act = std::move(act);
    window->queue->posted.push_back(PostedMessage{hwnd, 0, 0, 0, input});
    Ui().changed.notify_all();
    return input;
}

// The user looks first, while the mutex still holds the change in place; threads woken by the
// notice may alter it again.
void ChangedLocked() {
    UserLookLocked();
    Ui().changed.notify_all();
}

LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) return 0;
    switch (message) {
        case WM_SETTEXT: {
            std::u16string text = Str(reinterpret_cast<LPCWSTR>(lParam));
            // An unchanged text succeeds without a log entry and without waking anyone.
            if (text == window->text) return TRUE;
            window->text = text;
            if (window->kind == WindowKind::Dialog || window->kind == WindowKind::MessageBox) {
                UpdateTopLevelLocked(*window);
                // The title of a dialog that is not yet shown, or has ended, changes without a log
                // entry.
                if (window->shown && !window->ended)
                    LogLocked({{"event", "title"},
                               {"hwnd", reinterpret_cast<uintptr_t>(hwnd)},
                               {"dialog", window->templateName},
                               {"title", Utf8(text)}});
            } else {
                LogControlChangeLocked(*window, "text", Utf8(text));
            }
            ChangedLocked();
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            size_t capacity = wParam;
            if (!buffer || capacity == 0) return 0;
            // One place is kept for the closing zero: "Printer" into a buffer of 5 gives "Prin"
            // and returns 4. A capacity of 0 has been turned away above, as the subtraction would
            // wrap round.
            size_t count = std::min(window->text.size(), capacity - 1);
            std::copy(window->text.begin(), window->text.begin() + count, buffer);
            buffer[count] = 0;
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(window->text.size());
        default:
            return 0;
    }
}

}  // namespace sim::ui

using namespace sim;
using namespace sim::ui;

namespace {

// A top-level window of another process, from the machine-wide list.
std::optional<json> ForeignWindow(HWND hwnd) {
    // Returns a copy, because the entry itself may change as soon as the state is unlocked. The
    // list holds this process's windows too, so callers try FindLocked first where the difference
    // matters.
    return WithState("windows", [&](json& doc) -> std::optional<json> {
        for (auto& entry : TopList(doc))
            if (entry.value("hwnd", uintptr_t(0)) == reinterpret_cast<uintptr_t>(hwnd)) return entry;
        return std::nullopt;
    });
}

// Entries made by CreateWindows ask about the real process; those made from rules go by the
// process log, where an unknown process counts as ended.
bool ProcessRuns(const json& entry, const std::vector<ProcessRecord>& log) {
    int pid = entry.value("pid", 0);
    if (entry.value("host", false)) return ProcessAlive(pid);
    for (const auto& record : log)
        if (record.pid == pid) return record.running;
    return false;
}

// With the state locked: drops the windows of processes that have ended and
// adds those that recorded processes show by now.
void RefreshTopLevel(json& doc) {
    auto log = control::ProcessLog();
    auto& list = TopList(doc);
    for (auto it = list.begin(); it != list.end();) {
        if (ProcessRuns(*it, log)) ++it;
        else it = list.erase(it);
    }
    if (!doc["rules"].is_array()) return;
    if (!doc["shown"].is_array()) doc["shown"] = json::array();
    uint64_t now = NowMs();
    for (size_t r = 0; r < doc["rules"].size(); ++r) {
        const json& rule = doc["rules"][r];
        std::u16string match = Utf16(rule.value("match", ""));
        for (const auto& record : log) {
            if (record.hostProgram || !record.running) continue;
            // An empty match is found in every command line, so such a rule fits each running
            // recorded process.
            if (record.commandLine.find(match) == std::u16string::npos) continue;
            // A process started at 5000 with a delay of 2000 gets its window from 7000 on.
            if (now < record.startMs + rule.value("delayMs", uint64_t(0))) continue;
            // Rule and process together, such as "0:412". The key stays in "shown", so a rule
            // gives a process one window, even if that window leaves the list later.
            std::string key = std::to_string(r) + ":" + std::to_string(record.pid);
            if (std::find(doc["shown"].begin(), doc["shown"].end(), key) != doc["shown"].end()) continue;
            doc["shown"].push_back(key);
            uint64_t next = doc.value("next", kFirstHandle);
            doc["next"] = next + 4;
            list.insert(list.begin(), json{{"hwnd", next},
                                           {"pid", record.pid},
                                           {"tid", record.pid},
                                           {"title", rule.value("title", "")},
                                           {"visible", true},
                                           {"host", false}});
        }
    }
}

}  // namespace

// Whatever command is not SW_HIDE shows the window. The result is the window's own earlier flag
// and takes no account of a hidden parent.
BOOL WINAPI ShowWindow(HWND hwnd, int command) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool was = window->visible;
    bool now = command != SW_HIDE;
    if (was != now) {
        window->visible = now;
        if (window->kind == WindowKind::Dialog || window->kind == WindowKind::MessageBox) UpdateTopLevelLocked(*window);
        else LogControlChangeLocked(*window, "visible", now);
        ChangedLocked();
    }
    return was ? TRUE : FALSE;
}

// Covers windows of other processes as well. The inner block frees the mutex before the state
// document is read.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        if (Window* window = FindLocked(hwnd)) return VisibleLocked(*window) ? TRUE : FALSE;
    }
    auto foreign = ForeignWindow(hwnd);
    return foreign && foreign->value("visible", false) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, not whether the call worked. A call that changes
// nothing is neither logged nor announced.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool wasDisabled = !window->enabled;
    bool now = enable != FALSE;
    if (window->enabled != now) {
        window->enabled = now;
        if (window->kind == WindowKind::Dialog) {
            if (window->shown && !window->ended)
                LogLocked({{"event", "enabled"},
                           {"hwnd", reinterpret_cast<uintptr_t>(hwnd)},
                           {"dialog", window->templateName},
                           {"enabled", now}});
        } else if (window->kind != WindowKind::MessageBox) {
            LogControlChangeLocked(*window, "enabled", now);
        }
        ChangedLocked();
    }
    return wasDisabled ? TRUE : FALSE;
}

// Looks at the window's own flag alone, so a button in a disabled dialog can still count as
// enabled.
BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return window->enabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        if (FindLocked(hwnd)) return TRUE;
    }
    // The null handle is turned away without a search of the shared list.
    return hwnd && ForeignWindow(hwnd) ? TRUE : FALSE;
}

// Windows of other processes take no messages on this machine: the programs
// only enumerate them and bring them forward.
LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = Ui();
    auto me = CurrentQueue();
    std::unique_lock<std::mutex> lock(system.mutex);
    Window* window = FindLocked(hwnd);
    if (!window) {
        lock.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Waiting in the own queue would block for good, since this is the thread that would have to
    // handle the message.
    if (window->queue == me) {
        lock.unlock();
        return Dispatch(hwnd, message, wParam, lParam);
    }
    // Held by both sides, so it remains valid when DestroyWindows or the receiver takes it out of
    // the queue.
    auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam});
    window->queue->sent.push_back(sent);
    system.changed.notify_all();
    std::optional<ClockWait> idle;
    while (!sent->done) {
        if (StopWaitingLocked(lock, *me, idle)) continue;
        // While it waits, the thread still answers messages sent to it, so two threads that send
        // to each other do not block. Posted messages stay for the message loop.
        if (HandleOneSent(lock, *me)) continue;
        WaitForChangeLocked(lock, idle);
    }
    lock.unlock();
    return sent->result;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Fault("PostMessageW")) return FALSE;
    // System messages that carry pointers cannot wait in a queue.
    if ((message == WM_SETTEXT || message == WM_GETTEXT || message == EM_REPLACESEL) && lParam) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PostLocked(*window, message, wParam, lParam);
    return TRUE;
}

// A window of another process passes this first test, but SendMessageW does not find it and the
// call fails with the same error.
BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    if (maxCount <= 0 || !text) return 0;
    bool local;
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        local = FindLocked(hwnd) != nullptr;
    }
    // Called with the mutex released, since the message handler locks it. For another process's
    // window the title comes from the shared list, and no message is sent.
    if (local) return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, maxCount, reinterpret_cast<LPARAM>(text)));
    auto foreign = ForeignWindow(hwnd);
    if (!foreign) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        text[0] = 0;
        return 0;
    }
    std::u16string title = Utf16(foreign->value("title", ""));
    // Cuts as WM_GETTEXT does: with maxCount 5 at most four characters are copied, followed by the
    // zero.
    size_t count = std::min(title.size(), static_cast<size_t>(maxCount - 1));
    std::copy(title.begin(), title.begin() + count, text);
    text[count] = 0;
    return static_cast<int>(count);
}

// Limited to windows of this process; for others it returns 0 with the error set.
int WINAPI GetWindowTextLengthW(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        if (!FindLocked(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (Fault("EnumWindows")) return FALSE;
    // The handles are copied out first, so the callback runs with no lock held and can call window
    // functions. A window may have gone by the time its handle is passed.
    std::vector<HWND> handles = WithState("windows", [](json& doc) {
        RefreshTopLevel(doc);
        std::vector<HWND> out;
        for (auto& entry : TopList(doc)) out.push_back(reinterpret_cast<HWND>(entry.value("hwnd", uintptr_t(0))));
        return out;
    });
    for (HWND hwnd : handles)
        if (!callback(hwnd, lParam)) return FALSE;
    return TRUE;
}

// Own windows are answered from memory, others from the shared list. For a window made by a rule,
// the thread id equals the process id.
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        if (Window* window = FindLocked(hwnd)) {
            if (processId) *processId = GetCurrentProcessId();
            return window->queue->threadId;
        }
    }
    auto foreign = ForeignWindow(hwnd);
    if (!foreign) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = foreign->value("pid", DWORD(0));
    return foreign->value("tid", DWORD(0));
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
    if (Fault("SetForegroundWindow")) return FALSE;
    std::optional<json> entry = WithState("windows", [&](json& doc) -> std::optional<json> {
        auto& list = TopList(doc);
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->value("hwnd", uintptr_t(0)) != reinterpret_cast<uintptr_t>(hwnd)) continue;
            // Copied before the erase, which destroys the entry that the iterator points to.
            json found = *it;
            list.erase(it);
            list.insert(list.begin(), found);
            doc["foreground"] = found["hwnd"];
            return found;
        }
        return std::nullopt;
    });
    if (!entry) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Taken after the state has been released: the other way round, this thread and one in
    // CreateWindows could each wait for the other's lock.
    std::lock_guard<std::mutex> guard(Ui().mutex);
    LogLocked({{"event", "foreground"},
               {"hwnd", (*entry)["hwnd"]},
               {"windowPid", (*entry)["pid"]},
               {"title", (*entry)["title"]}});
    return TRUE;
}

namespace sim::control {

namespace {
TopLevelWindow FromEntry(const json& entry) {
    return TopLevelWindow{entry.value("hwnd", uintptr_t(0)), entry.value("pid", 0), Utf16(entry.value("title", "")),
                          entry.value("visible", false)};
}
}  // namespace

// Refreshes first, so the result leaves out windows of ended processes and includes those whose
// delay has passed.
std::vector<TopLevelWindow> TopLevelWindows() {
    return WithState("windows", [](json& doc) {
        RefreshTopLevel(doc);
        std::vector<TopLevelWindow> out;
        for (auto& entry : TopList(doc)) out.push_back(FromEntry(entry));
        return out;
    });
}

std::optional<TopLevelWindow> ForegroundWindow() {
    return WithState("windows", [](json& doc) -> std::optional<TopLevelWindow> {
        // 0 when nothing has been brought forward; handles start well above it, so no entry
        // matches and the result is empty. The list is not refreshed here.
        uintptr_t hwnd = doc.value("foreground", uintptr_t(0));
        for (auto& entry : TopList(doc))
            if (entry.value("hwnd", uintptr_t(0)) == hwnd) return FromEntry(entry);
        return std::nullopt;
    });
}

// Stores the rule and shows nothing yet: the window appears when EnumWindows or TopLevelWindows
// next refreshes the list, for processes already running as well as for later ones.
void ShowRecordedProcessWindow(const std::u16string& commandLineContains, const std::u16string& title,
                               uint64_t delayMs) {
    WithState("windows", [&](json& doc) {
        if (!doc["rules"].is_array()) doc["rules"] = json::array();
        doc["rules"].push_back({{"match", Utf8(commandLineContains)}, {"title", Utf8(title)}, {"delayMs", delayMs}});
    });
}

}  // namespace sim::control
