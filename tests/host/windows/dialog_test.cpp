// Dialogs from templates: the template read field by field, the windows made
// from it, what the user is shown, and the ways DialogBoxParamW fails.
#include "window_fixture.h"
#include "tests/support/resource_names.h"

namespace wintest {
namespace {

using sim::control::UserStep;

// Both the parser tests and the dialog test use this template, and they find controls by position,
// so the order of the six matters. HelpAndExStyle and CreationData apply to the control added just
// before them, here the first and the fourth. The first four name their class by atom, the last
// two by string.
std::vector<uint8_t> SampleTemplate() {
    return TemplateBytes(kDialogStyle, u"Sample dialog", 301, 132)
        .Control(0x80, u"&Go", IDOK, kDefaultButton, 185, 111, 50, 14)
        .HelpAndExStyle(7, 0x4)
        .Control(0x80, u"Cancel", IDCANCEL, kPushButton, 244, 111, 50, 14)
        .Control(0x82, u"Odd", 1002, 0x50020000, 8, 9, 294, 8)
        .Control(0x81, u"", 1005, kPane, 15, 7, 271, 68)
        .CreationData({1, 2, 3})
        .Control(u"msctls_progress32", u"", 1003, 0x40800000, 14, 84, 273, 20)
        .Control(u"SysTreeView32", u"", 1001, 0x50910006, 7, 22, 295, 50)
        .Bytes();
}

TEST(DialogTemplate, EveryFieldOfTheExtendedTemplateIsRead) {
    sim::ui::DialogTemplate t;
    ASSERT_TRUE(sim::ui::ParseDialogTemplate(SampleTemplate(), &t));
    EXPECT_EQ(t.style, kDialogStyle);
    EXPECT_EQ(t.cx, 301);
    EXPECT_EQ(t.cy, 132);
    EXPECT_EQ(t.title, u"Sample dialog");
    // SampleTemplate passes no font, so the values from here to the typeface are the ones
    // TemplateBytes writes by itself.
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, 1);
    EXPECT_EQ(t.typeface, u"MS Shell Dlg");
    EXPECT_EQ(t.menu, u"");
    EXPECT_EQ(t.className, u"");

    // One row of expected values for each control. An atom of 0 marks a class that the template
    // gives by name; for an atom such as 0x80 the parser must still fill in the class name, here
    // Button.
    struct Want {
        DWORD id;
        const char16_t* className;
        WORD atom;
        const char16_t* text;
        DWORD style;
        short x, y, cx, cy;
    };
    const Want want[] = {
        {IDOK, u"Button", 0x80, u"&Go", kDefaultButton, 185, 111, 50, 14},
        {IDCANCEL, u"Button", 0x80, u"Cancel", kPushButton, 244, 111, 50, 14},
        {1002, u"Static", 0x82, u"Odd", 0x50020000, 8, 9, 294, 8},
        {1005, u"Edit", 0x81, u"", kPane, 15, 7, 271, 68},
        {1003, u"msctls_progress32", 0, u"", 0x40800000, 14, 84, 273, 20},
        {1001, u"SysTreeView32", 0, u"", 0x50910006, 7, 22, 295, 50},
    };
    // The loop indexes want with the position of the parsed item, so a wrong count has to stop the
    // test here rather than read past the array.
    ASSERT_EQ(t.items.size(), std::size(want));
    for (size_t i = 0; i < t.items.size(); ++i) {
        const auto& item = t.items[i];
        SCOPED_TRACE("control " + std::to_string(want[i].id));
        EXPECT_EQ(item.id, want[i].id);
        EXPECT_EQ(item.className, want[i].className);
        EXPECT_EQ(item.classAtom, want[i].atom);
        EXPECT_EQ(item.text, want[i].text);
        EXPECT_EQ(item.style, want[i].style);
        EXPECT_EQ(item.x, want[i].x);
        EXPECT_EQ(item.y, want[i].y);
        EXPECT_EQ(item.cx, want[i].cx);
        EXPECT_EQ(item.cy, want[i].cy);
    }
    // Help ID, extended style and creation data are set on single controls of the sample, so they
    // are checked apart from the table.
    EXPECT_EQ(t.items[0].helpId, 7u);
    EXPECT_EQ(t.items[0].exStyle, 0x4u);
    EXPECT_EQ(t.items[3].creationData, (std::vector<uint8_t>{1, 2, 3}));
}

// Every proper prefix of a valid template must be refused, from zero bytes up to one byte short of
// the whole. The full length is left out because it parses, as the test above shows.
TEST(DialogTemplate, TemplatesThatEndEarlyOrAreNotExtendedAreRefused) {
    auto bytes = SampleTemplate();
    sim::ui::DialogTemplate t;
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(sim::ui::ParseDialogTemplate(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), &t))
            << size << " of " << bytes.size() << " bytes";
    // Bytes 2 and 3 hold the signature, low byte first, so clearing byte 2 turns 0xFFFF into
    // 0xFF00. The length stays whole, which leaves the signature as the only ground for refusal.
    auto classic = bytes;
    classic[2] = 0;  // signature 0xFF00: not a DLGTEMPLATEEX
    EXPECT_FALSE(sim::ui::ParseDialogTemplate(classic, &t));
}

class Dialogs : public WindowsTest {};

TEST_F(Dialogs, DialogIsMadeFromItsTemplateAndShownAfterInitialisation) {
    HINSTANCE module = ModuleWithDialogs({{200, SampleTemplate()}});
    // These start with values the checks below reject, so a handler that never sees WM_INITDIALOG
    // fails the test instead of passing by default.
    bool visibleDuringInit = true;
    HWND pane = nullptr;
    DWORD missingError = 0;
    HWND missing = reinterpret_cast<HWND>(1);
    ProbeDialog probe([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) {
            visibleDuringInit = IsWindowVisible(hwnd);
            pane = GetDlgItem(hwnd, 1005);
            // The marker proves that the error read below was set by GetDlgItem and is not left
            // over from an earlier call.
            SetLastError(0xdeadbeef);
            missing = GetDlgItem(hwnd, 4711);
            missingError = GetLastError();
        }
        // The 42 given to EndDialog comes back as the result of DialogBoxParamW, which tells this
        // ending from a failure.
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, 42);
    });
    // DialogBoxParamW returns only once the dialog has ended, so the user's steps have to be
    // scripted before the call.
    sim::control::ScriptUser({UserStep::OnDialog("200").Click(IDCANCEL)});

    INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 77);

    EXPECT_EQ(result, 42);
    auto seen = probe.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().message, UINT(WM_INITDIALOG));
    // The last argument of DialogBoxParamW reaches the procedure as the lParam of WM_INITDIALOG.
    EXPECT_EQ(seen.front().lParam, 77);
    HWND dialog = probe.Dialog();
    EXPECT_FALSE(visibleDuringInit);
    EXPECT_TRUE(pane);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(missingError, DWORD(ERROR_CONTROL_ID_NOT_FOUND));
    auto commands = probe.Seen(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    // A click carries the handle of its button in lParam. Only its presence is checked, since the
    // button is gone by now.
    EXPECT_NE(commands[0].lParam, 0);
    // The window is destroyed before the modal call returns, so the remembered handle no longer
    // names one.
    EXPECT_FALSE(IsWindow(dialog));

    auto shown = Events("dialog");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["dialog"], "200");
    EXPECT_EQ(shown[0]["title"], "Sample dialog");
    EXPECT_EQ(shown[0]["language"], 0x0409);
    EXPECT_EQ(shown[0]["font"]["name"], "MS Shell Dlg");
    const auto& controls = shown[0]["controls"];
    ASSERT_EQ(controls.size(), 6u);
    EXPECT_EQ(controls[0]["id"], IDOK);
    EXPECT_EQ(controls[0]["class"], "Button");
    EXPECT_EQ(controls[0]["text"], "&Go");
    EXPECT_EQ(controls[0]["x"], 185);
    EXPECT_EQ(controls[0]["cy"], 14);
    EXPECT_EQ(controls[4]["class"], "msctls_progress32");
    // The style 0x40800000 lacks WS_VISIBLE (0x10000000), so the bar exists but is not shown.
    // Nobody sends it a range, which leaves the control's default of 0 to 100.
    EXPECT_EQ(controls[4]["visible"], false);
    EXPECT_EQ(controls[4]["range"], sim::json::array({0, 100}));
    EXPECT_EQ(controls[5]["class"], "SysTreeView32");
    EXPECT_EQ(controls[5]["style"], 0x50910006);

    // Comparing the whole list of events checks their order and also that nothing else was logged.
    std::vector<std::string> order;
    for (const auto& line : sim::control::UiLog()) order.push_back(line["event"]);
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "user", "ended"}));
    EXPECT_EQ(Events("ended")[0]["result"], 42);
    EXPECT_TRUE(sim::control::TopLevelWindows().empty());
}

TEST_F(Dialogs, DialogsThatCannotBeMadeReturnMinusOneWithTheReason) {
    // Template 300 is well formed but names a class that is not registered. Template 301 has the
    // version and signature of an extended template and then stops two bytes later.
    HINSTANCE module = ModuleWithDialogs({
        {300, TemplateBytes(kDialogStyle, u"Unknown class", 100, 50)
                  .Control(u"RichEdit20W", u"", 1, 0x50000000, 0, 0, 10, 10)
                  .Bytes()},
        {301, {1, 0, 0xFF, 0xFF, 0, 0}},
    });
    struct Case {
        const char* what;
        WORD number;
        DWORD error;
    };
    const Case cases[] = {
        {"no template of that number", 299, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a control class that does not exist", 300, ERROR_CANNOT_FIND_WND_CLASS},
        {"a template cut short", 301, ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new probe for each case keeps its message list separate; an empty list shows that the
        // procedure was never called, not even for the template that parses.
        ProbeDialog probe;
        SetLastError(0xdeadbeef);
        INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(c.number), nullptr, ProbeDialog::Proc, 0);
        // The error is saved at once, before the checks make calls that could change it.
        DWORD error = GetLastError();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(probe.Seen().empty());
    }
    EXPECT_TRUE(sim::control::UiLog().empty());
}

// The dialogs are stored under a neutral language: for the user interface language 0x0409 the
// expected one is 0x0009, its primary part (0x0409 & 0x3FF), and for 0x0804 it is 0x0004. The
// progress bar is visible from the start only in the Chinese install dialog.
TEST_F(Dialogs, QelclickDialogsShowInTheLanguageOfTheUserInterface) {
    struct Case {
        LANGID ui;
        WORD dialog;
        const char* title;
        LANGID language;
        bool progressVisible;
    };
    const Case cases[] = {
        {0x0409, IDD_UNINSTALL, "Uninstall printer driver", 0x0009, false},
        {0x0804, IDD_UNINSTALL, "卸载打印机驱动", 0x0004, false},
        {0x0409, IDD_INSTALL, "OneClick installer", 0x0009, false},
        {0x0804, IDD_INSTALL, "一键安装驱动", 0x0004, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        UseLanguage(c.ui);
        ProbeDialog probe([](HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
            // Only IDCANCEL ends the dialog. The IDOK that Enter causes is merely recorded, so the
            // dialog is still open when the Escape step follows.
            if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
        });
        sim::control::ScriptUser({UserStep::OnDialog(std::to_string(c.dialog)).PressEnter(),
                                  UserStep::OnDialog(std::to_string(c.dialog)).PressEscape()});
        EXPECT_EQ(DialogBoxParamW(QelclickModule(), MAKEINTRESOURCEW(c.dialog), nullptr, ProbeDialog::Proc, 0),
                  IDCANCEL);
        auto shown = sim::control::LastDialog();
        // The result is dereferenced below, so a missing dialog has to stop the test here.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, sim::Utf16(c.title));
        EXPECT_EQ(shown->language, c.language);
        ASSERT_TRUE(shown->Control(IDC_PROGRESS));
        EXPECT_EQ(shown->Control(IDC_PROGRESS)->visible, c.progressVisible);
        EXPECT_EQ(shown->Control(IDC_PROGRESS)->className, "msctls_progress32");
        // Enter presses Remove in the uninstall dialog; the install dialog
        // has neither a default button nor an IDOK control.
        auto commands = probe.Seen(WM_COMMAND);
        // One command for each scripted key: Enter first, then Escape.
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(IDOK, BN_CLICKED));
        // A command from a real button has its handle in lParam; the IDOK sent for want of a
        // default button has 0.
        EXPECT_EQ(commands[0].lParam != 0, c.dialog == IDD_UNINSTALL);
        EXPECT_EQ(commands[1].wParam, WPARAM(IDCANCEL));
    }
}

}  // namespace
}  // namespace wintest
