// The scripted user of the machine: steps that a test gives before it starts
// a program, acted on one at a time by whichever process shows the matching
// dialog or message box, as a person would. The script is the state
// document "user"; what the user did is in ui.jsonl.
#pragma once

#include <string>
#include <vector>

#include "platform/host/core/machine.h"

namespace sim::control {

// One step: what must be shown, then what the user does. Conditions on
// controls refer to the matched dialog; a tree view's text "contains" a text
// when one of its items does. A click waits until the button can be
// pressed (visible, enabled, its dialog not blocked by a message box);
// keys and the close box wait until the dialog takes input.
class UserStep {
public:
    // A dialog, of the template number or name when given.
    static UserStep OnDialog(const std::string& name = "");
    // A message box whose text contains the given text.
    static UserStep OnMessageBox(const std::u16string& textContains = u"");

    UserStep& Title(const std::u16string& title);
    UserStep& TextContains(int control, const std::u16string& text);
    UserStep& TextEquals(int control, const std::u16string& text);
    UserStep& Shown(int control, bool visible = true);
    UserStep& Enabled(int control, bool enabled = true);
    UserStep& Position(int control, int position);
    // A thread has stopped at the service's breakpoint (StopThreadThatSees).
    UserStep& ThreadStoppedAt(const std::u16string& service);
    // The user waits this long (virtual time) once the step's condition holds.
    UserStep& After(uint64_t virtualMs);

    UserStep& Click(int control);
    UserStep& Click(const std::u16string& caption);  // & marks ignored
    UserStep& PressEnter();
    UserStep& PressEscape();
    UserStep& UseCloseBox();
    UserStep& Answer(int button);  // IDOK, IDYES, ...
    // Acts at once, even on a hidden or disabled button (which then does nothing).
    UserStep& EvenIfDisabled();

    const json& Json() const { return step_; }

private:
    json step_;
};

// Appends the steps to the machine's script.
void ScriptUser(const std::vector<UserStep>& steps);
// Starts the script over: no steps, no failure.
void ClearUserScript();
// How long, in real time, the user tries a step before giving it up (30 s).
void SetUserPatience(uint64_t realMs);
// The user also gives a step up once this much machine time has passed
// while something was shown and the step could not be done (never, unless
// set). Machine time moves only while every thread waits, so the moment
// does not depend on how busy the real machine is.
void SetUserMachinePatience(uint64_t virtualMs);
// A user who has given up goes on as a person who does not know what else
// to do: presses Enter on every message box and closes every dialog that
// lets itself be closed, so that the programs can end.
void DismissAfterGivingUp();

struct UserScriptState {
    size_t done;
    size_t total;
    bool failed;
    std::string failure;  // what the user waited for, and what was shown
};
UserScriptState UserScript();

}  // namespace sim::control
