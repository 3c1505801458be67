// Message boxes: what they show, the system's default caption in the
// machine's language, and how the user's keys and buttons answer them.
#include "window_fixture.h"

namespace wintest {
namespace {

using sim::control::UserStep;

class MessageBoxes : public WindowsTest {};

// Escape gives IDCANCEL where the box has a Cancel button and IDOK where OK is the only one. A box
// with just Yes and No takes neither Escape nor the close box, so that case needs a third step to
// end it.
TEST_F(MessageBoxes, TheUserAnswersWithTheButtonsAndKeysTheBoxHas) {
    struct Case {
        const char* what;
        UINT type;
        std::vector<UserStep> steps;
        int answer;
        size_t ignored;  // user actions that the box did not take
    };
    Case cases[] = {
        {"OK", MB_OK, {UserStep::OnMessageBox(u"Question").Answer(IDOK)}, IDOK, 0},
        {"No", MB_YESNO | MB_ICONWARNING, {UserStep::OnMessageBox(u"Question").Answer(IDNO)}, IDNO, 0},
        {"Enter takes the default button", MB_YESNO | MB_DEFBUTTON2, {UserStep::OnMessageBox().PressEnter()}, IDNO, 0},
        {"Escape is OK when OK is the only button", MB_OK, {UserStep::OnMessageBox().PressEscape()}, IDOK, 0},
        {"Escape cancels", MB_OKCANCEL, {UserStep::OnMessageBox().PressEscape()}, IDCANCEL, 0},
        {"Yes and No cannot be escaped",
         MB_YESNO,
         {UserStep::OnMessageBox().PressEscape(), UserStep::OnMessageBox().UseCloseBox(),
          UserStep::OnMessageBox().Answer(IDYES)},
         IDYES,
         2},
        {"a button the box lacks",
         MB_OK,
         {UserStep::OnMessageBox().Answer(IDYES).EvenIfDisabled(), UserStep::OnMessageBox().Answer(IDOK)},
         IDOK,
         1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseLanguage(0x0409);
        // The script is set first because MessageBoxW does not return until the box has been
        // answered.
        sim::control::ScriptUser(c.steps);
        EXPECT_EQ(MessageBoxW(nullptr, u"Question for the user", u"Caption", c.type), c.answer);
        auto boxes = sim::control::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"Question for the user");
        EXPECT_EQ(boxes[0].caption, u"Caption");
        // The whole type is kept, with the icon and default button flags as well as the set of
        // buttons.
        EXPECT_EQ(boxes[0].type, c.type);
        EXPECT_EQ(boxes[0].result, c.answer);
        size_t ignored = 0;
        // Each marked action adds 1. In the Yes and No case Escape and the close box are marked
        // and the final answer is not, which gives 2.
        for (const auto& action : Events("user")) ignored += action.contains("ignored");
        EXPECT_EQ(ignored, c.ignored);
        EXPECT_TRUE(sim::control::TopLevelWindows().empty());
    }
}

// A null caption is replaced by the system's word for an error. That word and the label of the OK
// button both follow the chosen language.
TEST_F(MessageBoxes, WithoutACaptionTheBoxHasTheSystemsDefaultCaption) {
    struct Case {
        LANGID language;
        const char16_t* caption;
        const char* ok;
    };
    const Case cases[] = {{0x0409, u"Error", "OK"}, {0x0804, u"错误", "确定"}};
    for (const auto& c : cases) {
        UseLanguage(c.language);
        // The step gives only part of the message: these two characters occur inside the text of
        // the box shown below.
        sim::control::ScriptUser({UserStep::OnMessageBox(u"卸载").Answer(IDOK)});
        EXPECT_EQ(MessageBoxW(nullptr, u"驱动卸载失败", nullptr, MB_OK), IDOK);
        auto boxes = sim::control::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(Events("messagebox")[0]["buttons"], sim::json::array({c.ok}));
    }
}

TEST_F(MessageBoxes, BoxesThatCannotBeShownReturnZero) {
    SetLastError(0xdeadbeef);
    // The low four bits of the type choose the buttons, and 7 is one past the last set that
    // Windows defines.
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 0x7), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MSGBOX_STYLE));
    SetLastError(0xdeadbeef);
    // The owner is a made-up handle that belongs to no window.
    EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x4321), u"text", u"caption", MB_OK), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    // The injected error must reach the caller through GetLastError, just like the two real causes
    // above.
    sim::control::InjectFault("MessageBoxW", ERROR_NOT_ENOUGH_MEMORY, 1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OK), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // None of the three refused calls may leave a record of a box.
    EXPECT_TRUE(sim::control::MessageBoxes().empty());
}

}  // namespace
}  // namespace wintest
