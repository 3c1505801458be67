/*
 * Writes the steps of a scripted user into the state document "user" and runs one background
 * thread per process that carries them out on this process's dialogs and message boxes. The
 * functions in sim::control edit or read the document; the thread rereads it, looks for a window
 * that the current step fits, claims the step and posts the action to the window's own thread. The
 * place in the script and its failure lie in the document, which the processes share, while the
 * User record is this process's own view. Functions ending in Locked need Ui().mutex held, and the
 * thread lets go of that mutex before it reads the script, sleeps or posts input.
 */
#include "platform/host/windows/user_script.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host/services/services.h"
#include "platform/host/windows/windows.h"

namespace sim::control {

// The action starts as "look", which reports the window and sends it nothing; a later Click, key
// or Answer call overwrites it. An empty name leaves the key out, so that a dialog of whatever
// template fits.
UserStep UserStep::OnDialog(const std::string& name) {
    UserStep step;
    step.step_ = {{"window", "dialog"}, {"conditions", json::array()}, {"action", "look"}};
    if (!name.empty()) step.step_["dialog"] = name;
    return step;
}

// The text is looked for in the box's message, not in its title. An empty text leaves the key out,
// so that the step fits whichever box is up.
UserStep UserStep::OnMessageBox(const std::u16string& textContains) {
    UserStep step;
    step.step_ = {{"window", "messagebox"}, {"conditions", json::array()}, {"action", "look"}};
    if (!textContains.empty()) step.step_["text"] = Utf8(textContains);
    return step;
}

// Compared whole with the window's title, unlike the text of a message box. A second call replaces
// the first.
UserStep& UserStep::Title(const std::u16string& title) {
    step_["title"] = Utf8(title);
    return *this;
}
// Conditions add up: this call and the four after it append to one list, and MatchesLocked wants
// the whole list to hold at the same moment.
UserStep& UserStep::TextContains(int control, const std::u16string& text) {
    step_["conditions"].push_back({{"control", control}, {"contains", Utf8(text)}});
    return *this;
}
UserStep& UserStep::TextEquals(int control, const std::u16string& text) {
    step_["conditions"].push_back({{"control", control}, {"equals", Utf8(text)}});
    return *this;
}
UserStep& UserStep::Shown(int control, bool visible) {
    step_["conditions"].push_back({{"control", control}, {"visible", visible}});
    return *this;
}
UserStep& UserStep::Enabled(int control, bool enabled) {
    step_["conditions"].push_back({{"control", control}, {"enabled", enabled}});
    return *this;
}
UserStep& UserStep::Position(int control, int position) {
    step_["conditions"].push_back({{"control", control}, {"position", position}});
    return *this;
}
// Names no control, so ConditionLocked tests for this key before it looks for one.
UserStep& UserStep::ThreadStoppedAt(const std::u16string& service) {
    step_["conditions"].push_back({{"threadStoppedAt", Utf8(service)}});
    return *this;
}
// The wait comes after the step has been claimed, so no other process takes the step meanwhile,
// and the conditions are not tested again when it ends.
UserStep& UserStep::After(uint64_t virtualMs) {
    step_["after"] = virtualMs;
    return *this;
}
// Where a step has both a control and a caption, ButtonLocked goes by the control.
UserStep& UserStep::Click(int control) {
    step_["action"] = "click";
    step_["control"] = control;
    return *this;
}
UserStep& UserStep::Click(const std::u16string& caption) {
    step_["action"] = "click";
    step_["caption"] = Utf8(caption);
    return *this;
}
UserStep& UserStep::PressEnter() {
    step_["action"] = "enter";
    return *this;
}
UserStep& UserStep::PressEscape() {
    step_["action"] = "escape";
    return *this;
}
UserStep& UserStep::UseCloseBox() {
    step_["action"] = "close";
    return *this;
}
// The step waits for a box that has this button: Answer(IDYES) does not fit a box with just an OK
// button.
UserStep& UserStep::Answer(int button) {
    step_["action"] = "answer";
    step_["button"] = button;
    return *this;
}
// Lifts the test of whether the action is possible; the window, title and conditions must still
// fit.
UserStep& UserStep::EvenIfDisabled() {
    step_["anyway"] = true;
    return *this;
}

void ScriptUser(const std::vector<UserStep>& steps) {
    WithState("user", [&](json& doc) {
        if (!doc["steps"].is_array()) doc["steps"] = json::array();
        for (const auto& step : steps) doc["steps"].push_back(step.Json());
        // Set when missing and otherwise kept, so that steps can be added to a script under way:
        // with two of two steps done, a third one appended is the next to be acted on.
        if (!doc.contains("next")) doc["next"] = 0;
    });
    ClockChanged();
    // Outside WithState, because it takes the window mutex, and other code enters WithState with
    // that mutex held. The steps are written by now, so the woken user reads them.
    ui::ScriptChanged();
}

// Patience, machine patience and the dismiss setting stay as they were; steps, progress and
// failure go.
void ClearUserScript() {
    WithState("user", [](json& doc) {
        doc["steps"] = json::array();
        doc["next"] = 0;
        doc.erase("failed");
    });
    ui::ScriptChanged();
}

// Wakes nobody: the user thread picks the value up when it next reads the script.
void SetUserPatience(uint64_t realMs) {
    WithState("user", [&](json& doc) { doc["patienceMs"] = realMs; });
}

void SetUserMachinePatience(uint64_t virtualMs) {
    WithState("user", [&](json& doc) { doc["machinePatienceMs"] = virtualMs; });
    ui::ScriptChanged();
}

void DismissAfterGivingUp() {
    WithState("user", [](json& doc) { doc["dismiss"] = true; });
    ui::ScriptChanged();
}

UserScriptState UserScript() {
    return WithState("user", [](json& doc) {
        UserScriptState state;
        // A step counts as done from the moment it is claimed, before its action is taken. If the
        // second of three steps finds no window in time, done is 1; if its action is posted but
        // not taken in time, done is 2.
        state.done = doc.value("next", size_t(0));
        state.total = doc["steps"].is_array() ? doc["steps"].size() : 0;
        state.failed = doc.contains("failed");
        state.failure = state.failed ? doc["failed"].value("reason", "") : "";
        return state;
    });
}

}  // namespace sim::control

namespace sim::ui {
namespace {

using Clock = std::chrono::steady_clock;
// How old the thread's copy of the script may get before it is read again. Other processes change
// the document without a notice in this one.
constexpr auto kGlance = std::chrono::milliseconds(50);
// The machine time a user who has given up takes to read a window before
// dismissing it.
constexpr DWORD kReadingMs = 1000;

// The step this process's user is on, guarded by the window system's mutex.
struct User {
    // False between steps, after a failure and at the end of the script; UserLookLocked then
    // latches nothing.
    bool haveStep = false;
    size_t index = 0;
    // Kept to compare with the script: after a restart a different step can stand at the same
    // index.
    json step;
    HWND latched = nullptr;  // the window the step's condition held for
    // Real time at which the step became current; the real-time patience counts from here.
    Clock::time_point since;
    uint64_t machineSince = kForeverMs;  // since when the step has not fit what is shown
    bool outwaited = false;  // the machine patience ran out
    bool reread = true;  // the script may have changed
};

// On the heap and not freed, because the detached user thread may still run while the process
// destroys its statics.
User& TheUser() {
    static User* user = new User();
    return *user;
}

// A copy of the document from one moment, so that the loop can decide without going back to the
// state. The values here stand for keys that are missing.
struct Script {
    json steps = json::array();
    size_t next = 0;
    bool failed = false;
    uint64_t patienceMs = 30000;
    uint64_t machinePatienceMs = kForeverMs;
    bool dismiss = false;
};

Script ReadScript() {
    return WithState("user", [](json& doc) {
        Script script;
        if (doc["steps"].is_array()) script.steps = doc["steps"];
        script.next = doc.value("next", size_t(0));
        script.failed = doc.contains("failed");
        script.patienceMs = doc.value("patienceMs", uint64_t(30000));
        script.machinePatienceMs = doc.value("machinePatienceMs", kForeverMs);
        script.dismiss = doc.value("dismiss", false);
        return script;
    });
}

// Only one process acts on a step.
bool Claim(size_t index) {
    // Test and increment happen under one state lock. When two processes have latched step 4, the
    // first sets next to 5 and gets true; the second finds 5, not 4, and gets false.
    return WithState("user", [&](json& doc) {
        if (doc.contains("failed") || doc.value("next", size_t(0)) != index) return false;
        doc["next"] = index + 1;
        doc["steps"][index]["doneBy"] = GetCurrentProcessId();
        return true;
    });
}

// Drops the & that marks an access key and keeps the character after it: "Save && E&xit" becomes
// "Save & Exit". A lone & at the very end stays.
std::u16string WithoutMnemonics(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// One item has to hold the text by itself; it is not pieced together from several items.
bool TreeHasText(const Window& tree, const std::u16string& text, bool whole) {
    for (const auto& [handle, node] : tree.items)
        if (whole ? node.text == text : node.text.find(text) != std::u16string::npos) return true;
    return false;
}

bool ConditionLocked(Window& dialog, const json& condition) {
    if (condition.contains("threadStoppedAt"))
        return control::ThreadStoppedAt(Utf16(condition.value("threadStoppedAt", "")));
    Window* control = ChildLocked(dialog, condition.value("control", 0));
    // A control that does not exist fails its condition, even one that asks for it to be hidden or
    // disabled.
    if (!control) return false;
    if (condition.contains("contains") || condition.contains("equals")) {
        bool whole = condition.contains("equals");
        std::u16string text = Utf16(condition.value(whole ? "equals" : "contains", ""));
        if (control->kind == WindowKind::Tree) return TreeHasText(*control, text, whole);
        return whole ? control->text == text : control->text.find(text) != std::u16string::npos;
    }
    // Counts hidden parents too, whereas the next test looks at the control's own enabled flag and
    // not at the dialog's.
    if (condition.contains("visible")) return VisibleLocked(*control) == condition.value("visible", true);
    if (condition.contains("enabled")) return control->enabled == condition.value("enabled", true);
    if (condition.contains("position")) return control->pos == condition.value("position", 0);
    return false;
}

// By number it returns whatever control has that id; by caption it considers buttons alone and
// takes the first in the dialog's order. Both captions lose their & marks, so "Print" finds
// "&Print".
Window* ButtonLocked(Window& dialog, const json& step) {
    if (step.contains("control")) return ChildLocked(dialog, step.value("control", 0));
    std::u16string caption = WithoutMnemonics(Utf16(step.value("caption", "")));
    for (HWND child : dialog.children) {
        Window* control = FindLocked(child);
        if (control && control->kind == WindowKind::Button && WithoutMnemonics(control->text) == caption)
            return control;
    }
    return nullptr;
}

// Whether a person could do the step's action on the window right now.
bool CanActLocked(Window& window, const json& step) {
    if (step.value("anyway", false)) return true;
    std::string action = step.value("action", "look");
    std::string ignored;
    if (window.kind == WindowKind::MessageBox) {
        if (action == "answer") {
            // Other actions on a message box have no such test and can be taken as soon as the box
            // fits.
            auto buttons = MessageBoxButtons(window.type);
            return std::find(buttons.begin(), buttons.end(), step.value("button", 0)) != buttons.end();
        }
        return true;
    }
    // Asks the same functions that ActionOn uses later and throws the command away, so that the
    // test and the action go by one rule.
    if (action == "click") return ClickCommandLocked(window, ButtonLocked(window, step), &ignored).has_value();
    if (action == "close") return CloseBoxCommandLocked(window, &ignored).has_value();
    if (action == "enter" || action == "escape") return window.enabled;
    return true;
}

// Whether the step fits this window now. The map holds controls as well, and the two tests of the
// kind turn them away.
bool MatchesLocked(Window& window, const json& step) {
    if (!window.shown || window.ended || window.destroyed) return false;
    bool box = step.value("window", "dialog") == "messagebox";
    if (box != (window.kind == WindowKind::MessageBox)) return false;
    if (!box && window.kind != WindowKind::Dialog) return false;
    if (step.contains("dialog") && window.templateName != step.value("dialog", "")) return false;
    if (step.contains("title") && Utf8(window.text) != step.value("title", "")) return false;
    if (step.contains("text") && window.message.find(Utf16(step.value("text", ""))) == std::u16string::npos)
        return false;
    for (const auto& condition : step["conditions"])
        if (!ConditionLocked(window, condition)) return false;
    return CanActLocked(window, step);
}

// Goes from the highest handle down. CreateWindows gives out rising handles, so the newest window
// is tried first, such as a message box before the dialog that opened it.
HWND MatchLocked(const json& step) {
    auto& windows = Ui().windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (MatchesLocked(*it->second, step)) return it->first;
    return nullptr;
}

// An empty result means that nothing is shown; UserThread relies on that to decide whether
// patience applies.
std::string ShownLocked() {
    std::string shown;
    for (auto& [hwnd, window] : Ui().windows) {
        if (!window->shown || window->ended || window->destroyed) continue;
        if (!shown.empty()) shown += ", ";
        if (window->kind == WindowKind::MessageBox) shown += "message box \"" + Utf8(window->message) + "\"";
        else shown += "dialog " + window->templateName + " \"" + Utf8(window->text) + "\"";
    }
    return shown;
}

// Gives the mutex up for a while, so window pointers found before the call may be stale after it.
void FailLocked(std::unique_lock<std::mutex>& lock, size_t index, const json& step, const std::string& reason) {
    std::string full = reason + " (step " + std::to_string(index) + ": " + step.dump() +
                       "; shown: " + (ShownLocked().empty() ? "nothing" : ShownLocked()) + ")";
    // The event goes into the log first: whoever sees the script failed
    // finds the failure logged.
    LogLocked({{"event", "user_failed"}, {"step", index}, {"reason", full}});
    lock.unlock();
    WithState("user", [&](json& doc) {
        // The first failure stays; a later one is logged but does not replace it.
        if (!doc.contains("failed")) doc["failed"] = {{"step", index}, {"reason", full}};
    });
    lock.lock();
    TheUser().haveStep = false;
}

// The button's real caption if it was found, else the caption the step asked for, else the number,
// as in "#12".
std::string ButtonText(const Window* button, const json& step) {
    if (button) return Utf8(WithoutMnemonics(button->text));
    return step.contains("caption") ? step.value("caption", "") : "#" + std::to_string(step.value("control", 0));
}

// The heading of the drawing made when the user acts.
std::string Doing(const std::string& action) {
    if (action == "click") return "user clicks";
    if (action == "enter") return "user presses Enter";
    if (action == "escape") return "user presses Escape";
    if (action == "close") return "user clicks the close box";
    if (action == "answer") return "user answers";
    return "user looks";
}

// What the user does, run on the window's thread in its turn.
std::function<void(Input&)> ActionOn(HWND target, size_t index, const json& step) {
    std::string action = step.value("action", "look");
    // Takes copies, because the action runs later on another thread, when the user's own step may
    // have changed.
    return [target, index, step, action](Input& input) {
        LRESULT defId = 0;
        if (action == "enter") {
            bool dialog;
            {
                std::lock_guard<std::mutex> guard(Ui().mutex);
                Window* window = FindLocked(target);
                dialog = window && window->kind == WindowKind::Dialog;
            }
            // Sent with the mutex free: the window procedure locks it again, and std::mutex cannot
            // be locked twice by one thread.
            if (dialog) defId = SendMessageW(target, DM_GETDEFID, 0, 0);
        }
        std::optional<Command> command;
        {
            std::lock_guard<std::mutex> guard(Ui().mutex);
            // Looked up afresh, since the window may have gone while the mutex was free. On the
            // early return RunMessageLoop still marks the input done.
            Window* window = FindLocked(target);
            if (!window) return;
            json event = {
                {"event", "user"}, {"step", index}, {"action", action}, {"hwnd", reinterpret_cast<uintptr_t>(target)}};
            std::string ignored, heading;
            if (window->kind == WindowKind::MessageBox) {
                // -1 answers nothing and is for "look". Actions other than answer, Enter and look,
                // such as the close box, give the button that Escape stands for.
                int button = action == "answer"  ? step.value("button", 0)
                             : action == "enter" ? MessageBoxKeyButton(window->type, Key::Enter)
                             : action == "look"  ? -1
                                                 : MessageBoxKeyButton(window->type, Key::Escape);
                heading = Doing(action) + (button > 0 ? " [" + Utf8(ButtonCaption(button)) + "]" : "");
                // Drawn before the answer is applied, so that the picture shows the box as the
                // user saw it.
                RenderLocked(*window, heading);
                if (button >= 0) {
                    event["button"] = button;
                    if (!AnswerMessageBoxLocked(*window, button, &ignored)) event["ignored"] = ignored;
                }
                LogLocked(event);
                input.done = true;
                Ui().changed.notify_all();
                return;
            }
            event["dialog"] = window->templateName;
            if (action == "click") {
                Window* button = ButtonLocked(*window, step);
                event["control"] = button ? button->id : step.value("control", 0);
                event["caption"] = ButtonText(button, step);
                command = ClickCommandLocked(*window, button, &ignored);
                heading = Doing(action) + " [" + ButtonText(button, step) + "]";
            } else if (action == "enter" || action == "escape") {
                command = KeyCommandLocked(*window, action == "enter" ? Key::Enter : Key::Escape, defId, &ignored);
                heading = Doing(action);
            } else {
                if (action == "close") command = CloseBoxCommandLocked(*window, &ignored);
                heading = Doing(action);
            }
            if (!ignored.empty()) event["ignored"] = ignored;
            LogLocked(event);
            RenderLocked(*window, heading);
            // Done before the command is sent: a click may open a modal dialog, whose loop does
            // not return until that dialog ends, and the user has to be free to act on it.
            input.done = true;
            Ui().changed.notify_all();
        }
        // Sent after the mutex is released, because SendMessageW takes it. This is the window's
        // own thread, so the procedure runs directly.
        if (command) SendMessageW(target, command->message, command->wParam, command->lParam);
    };
}

// Held by the user thread whenever it is not waiting. A test program that
// returns from main takes it for good, so that the user does not touch the
// machine while the process tears its statics down.
std::mutex& Awake() {
    static std::mutex* awake = new std::mutex();
    return *awake;
}

// Each pass reads the script if due, looks for a window that fits, then waits briefly or acts.
// Awake() is taken before the window mutex, and the helpers below keep to that order.
void UserThread() {
    auto& ui = Ui();
    User& user = TheUser();
    Script script;
    Clock::time_point lastRead;
    std::unique_lock<std::mutex> awake(Awake());
    JoinClock();
    std::unique_lock<std::mutex> lock(ui.mutex);
    // The user waits on the machine clock whenever there is nothing to do:
    // no step, no window the step fits, an action not yet taken. Whatever
    // changed the machine meanwhile, the user reads the script again. The
    // wait ends by itself at wakeAt (machine time) when the user's machine
    // patience runs out then.
    std::optional<ClockWait> idle;
    uint64_t idleWake = kForeverMs;
    auto wait = [&](Clock::time_point until, auto&& done, uint64_t wakeAt = kForeverMs) {
        lock.unlock();
        // One clock wait lasts over many calls, so the thread goes on counting as waiting. It is
        // replaced when the wake time changes.
        if (idle && idleWake != wakeAt) idle.reset();
        if (!idle) {
            uint64_t now = wakeAt == kForeverMs ? 0 : NowMs();
            // Turns the moment into a span: with wakeAt 1500 and now 1200 it waits 300 ms; a
            // moment already past gives 0.
            idle.emplace(wakeAt == kForeverMs ? kForeverMs : wakeAt > now ? wakeAt - now : 0);
            idleWake = wakeAt;
        }
        auto look = idle->Idle();
        if (look == ClockWait::Look::Expired) idle.reset();
        lock.lock();
        if (look == ClockWait::Look::Expired) {
            // Only a note; the main loop decides whether the step fails, since by then nothing may
            // be shown.
            user.outwaited = true;
            return;
        }
        if (look != ClockWait::Look::Quiet) {
            user.reread = true;
            return;
        }
        awake.unlock();
        // The condition is tested with the mutex held, so no notice slips in between. The wait is
        // cut to 1 ms because changes made by other processes do not signal this variable.
        if (!done()) ui.changed.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(1)));
        // The mutex is let go before Awake() is taken again. At exit Awake() stays locked for
        // good, and blocking on it with the window mutex held would block the program's threads as
        // well.
        lock.unlock();
        awake.lock();
        lock.lock();
    };
    // Ends the clock wait, so that machine time does not run on while the user is acting.
    auto run = [&] {
        if (!idle) return;
        lock.unlock();
        idle.reset();
        lock.lock();
    };
    // Takes the action on the window in its thread's turn and waits, with
    // the user's patience, until it is taken.
    auto act = [&](HWND target, size_t index, const json& step) {
        lock.unlock();
        auto input = PostInput(target, ActionOn(target, index, step));
        lock.lock();
        // The window went after it was matched. The step stays claimed, and the script goes on
        // with the next one.
        if (!input) {
            LogLocked({{"event", "user"},
                       {"step", index},
                       {"action", step.value("action", "look")},
                       {"ignored", "the window is gone"}});
            return;
        }
        auto deadline = Clock::now() + std::chrono::milliseconds(script.patienceMs);
        while (!input->done && Clock::now() < deadline) wait(deadline, [&] { return input->done; });
        if (!input->done) FailLocked(lock, index, step, "the program did not take the user's action in time");
    };
    // After giving up: Enter on a message box, else the close box of a
    // dialog that takes it, each once the user has read what is shown.
    auto dismiss = [&]() -> bool {
        // Written in the form of ordinary steps, so that MatchLocked and ActionOn can work with
        // them.
        static const json kEnter = {{"window", "messagebox"}, {"conditions", json::array()}, {"action", "enter"}};
        static const json kClose = {{"window", "dialog"}, {"conditions", json::array()}, {"action", "close"}};
        const json* step = &kEnter;
        HWND target = MatchLocked(kEnter);
        if (!target) {
            step = &kClose;
            target = MatchLocked(kClose);
        }
        if (!target) return false;
        run();
        lock.unlock();
        Sleep(kReadingMs);
        lock.lock();
        // Nothing is claimed here; the index merely labels the log entries.
        act(target, script.next, *step);
        return true;
    };
    for (;;) {
        if (user.reread || Clock::now() - lastRead >= kGlance) {
            // Cleared before the read: a change that arrives while the mutex is free sets it again
            // and leads to another read.
            user.reread = false;
            lock.unlock();
            script = ReadScript();
            lock.lock();
            lastRead = Clock::now();
            if (script.failed || script.next >= script.steps.size()) {
                user.haveStep = false;
            } else if (!user.haveStep || user.index != script.next || user.step != script.steps[script.next]) {
                // A new step starts with no window and fresh patience. Comparing the step as well
                // as its index catches a script that was cleared and rewritten.
                user.haveStep = true;
                user.index = script.next;
                user.step = script.steps[script.next];
                user.latched = nullptr;
                user.since = Clock::now();
                user.machineSince = kForeverMs;
                user.outwaited = false;
            }
        }
        if (!user.haveStep) {
            if (script.failed && script.dismiss && dismiss()) continue;
            wait(Clock::now() + kGlance, [&] { return user.reread; });
            continue;
        }
        // UserLookLocked may have latched a window already; that choice stands even if the
        // condition no longer holds.
        if (!user.latched) user.latched = MatchLocked(user.step);
        if (!user.latched) {
            bool shown = !ShownLocked().empty();
            auto patience = std::chrono::milliseconds(script.patienceMs);
            // Neither patience fails the step while nothing is shown, however long the program
            // works.
            if (shown && (user.outwaited || Clock::now() - user.since > patience)) {
                FailLocked(lock, user.index, user.step, "the user could not do this step in time");
                continue;
            }
            // The machine patience counts while something is shown that the
            // step does not fit; with nothing shown the program is at work.
            user.outwaited = false;
            if (!shown) {
                user.machineSince = kForeverMs;
            } else if (user.machineSince == kForeverMs && script.machinePatienceMs != kForeverMs) {
                lock.unlock();
                uint64_t now = NowMs();
                lock.lock();
                // Set once, when something that does not fit is first seen. From 2000 with a
                // machine patience of 5000, the wait ends at 7000.
                user.machineSince = now;
            }
            uint64_t wakeAt = user.machineSince == kForeverMs || script.machinePatienceMs == kForeverMs
                                  ? kForeverMs
                                  : user.machineSince + script.machinePatienceMs;
            wait(
                Clock::now() + kGlance, [&] { return user.reread || user.latched; }, wakeAt);
            continue;
        }
        run();
        HWND target = user.latched;
        size_t index = user.index;
        json step = user.step;
        // Dropped before the claim, so that UserLookLocked does not latch the same step again
        // while the mutex is free.
        user.haveStep = false;
        user.reread = true;
        lock.unlock();
        bool claimed = Claim(index);
        if (claimed && step.value("after", uint64_t(0)) > 0)
            Sleep(static_cast<DWORD>(step.value("after", uint64_t(0))));
        lock.lock();
        // Without the claim another process has taken the step, and this one goes on to the next.
        if (claimed) act(target, index, step);
    }
}

}  // namespace

void StartUser() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread(UserThread).detach();
        // Blocks until the user thread is in a wait, then keeps the lock, so the thread stops at
        // its next attempt to wake.
        std::atexit([] { Awake().lock(); });
    });
}

// Runs on the program's own thread at the moment of a change, so that a state that lasts a short
// time is caught before the user thread wakes.
void UserLookLocked() {
    User& user = TheUser();
    if (!user.haveStep) user.reread = true;
    if (user.haveStep && !user.latched) user.latched = MatchLocked(user.step);
}

// Takes the mutex itself, so the caller must not hold it.
void ScriptChanged() {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    TheUser().reread = true;
    Ui().changed.notify_all();
}

}  // namespace sim::ui
