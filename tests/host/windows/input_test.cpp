// The person at the keyboard: clicks, Enter, Escape and the close box as
// the dialog manager turns them into commands, and the scripted user who
// waits for what a program shows before acting.
#include <thread>

#include "window_fixture.h"

namespace wintest {
namespace {

using sim::control::UserStep;

// The value is both the button's ID and the dialog's result, so getting 99 back shows that the
// dialog was closed by this button and not by the action under test.
constexpr int kEnd = 99;  // a button that ends the test dialog

// Expected commands name a control by ID because its handle is not known until the dialog exists.
struct Command {
    WPARAM wParam;
    int controlId;  // of the control handle in lParam; 0 for none
};

// Describes one dialog, one user action and the commands that must come of it. The two extra
// styles are combined with the button's normal style, which is how a row disables a button.
struct InputCase {
    const char* what;
    bool defaultButton;  // button 1 is BS_DEFPUSHBUTTON, else there is no button 1
    DWORD buttonOneExtra;
    bool cancelButton;
    DWORD cancelExtra;
    UserStep action;
    std::vector<Command> commands;  // before the click on kEnd
};

// Buttons 1 and 2 depend on the case. The hidden button 5, the disabled button 6 and the End
// button are in every dialog, so each case has something that cannot be clicked and a way to
// finish.
std::vector<uint8_t> InputTemplate(const InputCase& c) {
    TemplateBytes bytes(kDialogStyle, u"Input", 200, 100);
    if (c.defaultButton) bytes.Control(0x80, u"&Remove", IDOK, kDefaultButton | c.buttonOneExtra, 10, 80, 50, 14);
    if (c.cancelButton) bytes.Control(0x80, u"Close", IDCANCEL, kPushButton | c.cancelExtra, 70, 80, 50, 14);
    // Clearing WS_VISIBLE leaves a button that exists and is enabled but not shown, unlike the
    // next one, which is shown but disabled.
    bytes.Control(0x80, u"Hidden", 5, (kPushButton & ~WS_VISIBLE), 10, 60, 50, 14);
    bytes.Control(0x80, u"Off", 6, kPushButton | WS_DISABLED, 70, 60, 50, 14);
    bytes.Control(0x80, u"End", kEnd, kPushButton, 130, 80, 50, 14);
    return bytes.Bytes();
}

class Input : public WindowsTest {};

TEST_F(Input, KeysClicksAndTheCloseBoxBecomeTheCommandsWindowsSends) {
    const DWORD off = WS_DISABLED;
    // Escape and the close box differ when Cancel is disabled: Escape still sends IDCANCEL, while
    // the close box sends nothing. Without a Cancel button the close box still sends IDCANCEL, but
    // with no control handle. The last two rows use EvenIfDisabled so that the click is tried on a
    // button that cannot take it, rather than waited for.
    InputCase cases[] = {
        {"Enter presses the default button",
         true,
         0,
         true,
         0,
         UserStep::OnDialog().PressEnter(),
         {{MAKEWPARAM(IDOK, BN_CLICKED), IDOK}}},
        {"Enter without a default button sends IDOK",
         false,
         0,
         true,
         0,
         UserStep::OnDialog().PressEnter(),
         {{MAKEWPARAM(IDOK, BN_CLICKED), 0}}},
        {"Enter does nothing when the default button is disabled",
         true,
         off,
         true,
         0,
         UserStep::OnDialog().PressEnter(),
         {}},
        {"Escape sends IDCANCEL with the Cancel button",
         true,
         0,
         true,
         0,
         UserStep::OnDialog().PressEscape(),
         {{IDCANCEL, IDCANCEL}}},
        {"Escape sends IDCANCEL even when Cancel is disabled",
         true,
         0,
         true,
         off,
         UserStep::OnDialog().PressEscape(),
         {{IDCANCEL, IDCANCEL}}},
        {"the close box cancels through WM_CLOSE",
         true,
         0,
         true,
         0,
         UserStep::OnDialog().UseCloseBox(),
         {{MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL}}},
        {"the close box does nothing when Cancel is disabled",
         true,
         0,
         true,
         off,
         UserStep::OnDialog().UseCloseBox(),
         {}},
        {"the close box cancels without a Cancel button",
         true,
         0,
         false,
         0,
         UserStep::OnDialog().UseCloseBox(),
         {{MAKEWPARAM(IDCANCEL, BN_CLICKED), 0}}},
        {"a click by caption",
         true,
         0,
         true,
         0,
         UserStep::OnDialog().Click(u"Remove"),
         {{MAKEWPARAM(IDOK, BN_CLICKED), IDOK}}},
        {"a hidden button cannot be clicked", true, 0, true, 0, UserStep::OnDialog().Click(5).EvenIfDisabled(), {}},
        {"a disabled button cannot be clicked", true, 0, true, 0, UserStep::OnDialog().Click(6).EvenIfDisabled(), {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseLanguage(0x0409);
        HINSTANCE module = ModuleWithDialogs({{200, InputTemplate(c)}});
        // The IDs are looked up inside the handler because the handles die with the dialog, before
        // the checks run.
        std::vector<int> controlIds;  // of the handles in lParam, while they exist
        ProbeDialog probe([&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message != WM_COMMAND) return;
            // One entry is added for each WM_COMMAND, 0 included, so that index i here matches
            // index i of the commands the probe recorded.
            controlIds.push_back(lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0);
            if (LOWORD(wParam) == kEnd) EndDialog(dialog, kEnd);
        });
        // The End click comes second, so whatever the action causes is recorded before it, and a
        // case that expects no command still finishes.
        sim::control::ScriptUser({c.action, UserStep::OnDialog().Click(kEnd)});
        ASSERT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), kEnd);

        std::vector<SeenMessage> commands = probe.Seen(WM_COMMAND);
        // The extra one is the End click. For a row with an empty list this demands exactly one
        // command, which proves that the action itself sent none.
        ASSERT_EQ(commands.size(), c.commands.size() + 1);
        for (size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(commands[i].wParam, c.commands[i].wParam);
            EXPECT_EQ(controlIds[i], c.commands[i].controlId);
        }
        auto actions = Events("user");
        // The count is for this case alone: its action and the End click. Entries of an earlier
        // case must not remain in the log.
        ASSERT_EQ(actions.size(), 2u);
        // An action that leads to no command is marked as ignored, except for the close box. With
        // Cancel disabled the list is empty, yet the action is "close", so no mark is expected.
        EXPECT_EQ(actions[0].contains("ignored"), c.commands.empty() && c.action.Json()["action"] != "close");
    }
}

// The worker adds one line per second and shows button 3 only at the fourth. The text the user
// waits for is there at "step 2", so a click that waited for the text alone would come too early.
TEST_F(Input, TheUserWaitsForTheTextAndTheButtonBeforeClicking) {
    HINSTANCE module =
        ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Worker", 301, 132)
                                     .Control(0x80, u"Cancel", IDCANCEL, kPushButton, 244, 111, 50, 14)
                                     .Control(0x80, u"Wizard", 3, kPushButton & ~WS_VISIBLE, 185, 111, 50, 14)
                                     .Control(0x81, u"", 1005, kPane, 15, 7, 271, 68)
                                     .Bytes()}});
    std::thread worker;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_COMMAND && LOWORD(wParam) == 3) EndDialog(dialog, 3);
        if (message != WM_INITDIALOG) return;
        // The handle is captured by value because the thread outlives the handler call whose
        // parameter it is.
        worker = std::thread([dialog] {
            HWND pane = GetDlgItem(dialog, 1005);
            // Goes on after the dialog has ended: its calls then fail at once.
            for (int i = 1; i <= 6; ++i) {
                Sleep(1000);
                std::u16string line = u"step " + sim::Utf16(std::to_string(i)) + u"\r\n";
                // The new line is appended by putting an empty selection at the end of the text
                // and replacing it. Each line is 8 characters long with its line break, so the
                // second one goes in at position 8.
                int length = GetWindowTextLengthW(pane);
                SendMessageW(pane, EM_SETSEL, length, length);
                SendMessageW(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
                if (i == 4) ShowWindow(GetDlgItem(dialog, 3), SW_SHOW);
            }
        });
    });
    sim::control::ScriptUser({UserStep::OnDialog("200").TextContains(1005, u"step 2").Click(3)});

    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), 3);
    // The worker runs through all six rounds even when the dialog ends after the fourth. It must
    // be joined before the std::thread object is destroyed, which would otherwise terminate the
    // program.
    worker.join();

    // Lines of the log are counted from 1, so a position of 0 means that the event was not found.
    size_t shownAt = 0, clickAt = 0, line = 0;
    for (const auto& event : sim::control::UiLog()) {
        ++line;
        if (event["event"] == "visible" && event["control"] == 3 && event["visible"] == true) shownAt = line;
        if (event["event"] == "user") clickAt = line;
    }
    EXPECT_GT(shownAt, 0u);
    EXPECT_GT(clickAt, shownAt);
    // The text can still be read after the dialog has ended, and it shows that the click did not
    // come before the fourth line.
    EXPECT_NE(sim::control::ControlText(1005).find(u"step 4"), std::u16string::npos);
    EXPECT_EQ(sim::control::UserScript().done, 1u);
    EXPECT_FALSE(sim::control::UserScript().failed);
}

// The first step waits for a text the button never has. Once it fails, the script goes no further:
// the second step's click is not made, so something other than the user has to end the dialog.
TEST_F(Input, AStepThatCannotBeDoneIsRecordedAsFailed) {
    HINSTANCE module = ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Patient", 200, 100)
                                                    .Control(0x80, u"Close", IDCANCEL, kPushButton, 70, 80, 50, 14)
                                                    .Bytes()}});
    // A short patience makes the first step fail soon; the dialog stays open until then.
    sim::control::SetUserPatience(100);
    sim::control::ScriptUser(
        {UserStep::OnDialog("200").TextContains(IDCANCEL, u"never"), UserStep::OnDialog("200").Click(IDCANCEL)});
    std::thread watcher;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
        if (message != WM_INITDIALOG) return;
        // The watcher polls until the failure is recorded and then ends the dialog from its own
        // thread. The result 5 shows that the dialog ended this way.
        watcher = std::thread([dialog] {
            while (!sim::control::UserScript().failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EndDialog(dialog, 5);
        });
    });

    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), 5);
    watcher.join();

    auto state = sim::control::UserScript();
    EXPECT_TRUE(state.failed);
    // A failed step does not count as done, and the step after it was not reached.
    EXPECT_EQ(state.done, 0u);
    auto failures = Events("user_failed");
    ASSERT_EQ(failures.size(), 1u);
    // Steps are numbered from 0, so this is the first one.
    EXPECT_EQ(failures[0]["step"], 0);
    std::string reason = failures[0]["reason"];
    // The reason has to name both the text that was awaited and the dialog that was showing, with
    // its number and title.
    EXPECT_NE(reason.find("never"), std::string::npos) << reason;
    EXPECT_NE(reason.find("dialog 200 \"Patient\""), std::string::npos) << reason;
    EXPECT_TRUE(probe.Seen(WM_COMMAND).empty());
}

TEST_F(Input, AUserWhoHasGivenUpOnTheMachineClockDismissesWhatIsShown) {
    HINSTANCE module = ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Stuck", 200, 100)
                                                    .Control(0x80, u"Close", IDCANCEL, kPushButton, 70, 80, 50, 14)
                                                    .Bytes()}});
    // The real patience is far beyond the machine patience: only the
    // machine clock decides when the user gives up.
    sim::control::SetUserPatience(600000);
    sim::control::SetUserMachinePatience(60000);
    sim::control::DismissAfterGivingUp();
    // No box with this text ever appears, so the step can only run out of patience while another
    // box is showing.
    sim::control::ScriptUser({UserStep::OnMessageBox(u"never shown").Answer(IDOK)});
    int answer = 0;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM wParam, LPARAM) {
        // The box is opened while the dialog is still being initialised, so two things need
        // dismissing in turn: first the box, then the dialog below it.
        if (message == WM_INITDIALOG) answer = MessageBoxW(dialog, u"Something unexpected", nullptr, MB_OKCANCEL);
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
    });

    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), IDCANCEL);

    EXPECT_EQ(answer, IDOK) << "Enter answers the box with its default button";
    auto boxes = Events("messagebox");
    auto failures = Events("user_failed");
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(failures.size(), 1u);
    // The times are compared exactly, which works because they come from the machine clock: a box
    // shown at time t gives a failure at t + 60000 and the first key at t + 61000.
    EXPECT_EQ(failures[0]["t"].get<uint64_t>(), boxes[0]["t"].get<uint64_t>() + 60000);
    auto actions = Events("user");
    // Enter answers the message box, and the close box then cancels the dialog, which the handler
    // turns into EndDialog.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]["action"], "enter");
    EXPECT_EQ(actions[1]["action"], "close");
    EXPECT_EQ(actions[0]["t"].get<uint64_t>(), failures[0]["t"].get<uint64_t>() + 1000) << "the user reads first";
}

}  // namespace
}  // namespace wintest
