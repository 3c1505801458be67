// Message boxes: modal on the calling thread, their owner disabled while
// they show, answered by the scripted user.
#include <algorithm>

#include "platform/host/windows/windows.h"

namespace sim::ui {

// Shows a message box and blocks the caller until it is answered. MessageBoxW creates the window,
// logs its text and buttons, then runs a message loop until the box is marked as ended.
// MessageBoxKeyButton maps a key to a button id, and AnswerMessageBoxLocked checks an id against
// the box's type, stores it and ends the loop; the latter needs Ui().mutex held. Both, like
// MessageBoxW, take the button set from MessageBoxButtons. Captions follow the system's interface
// language, Chinese or else English.
bool ChineseInterface() { return PRIMARYLANGID(sim::System().uiLanguage) == LANG_CHINESE; }

std::u16string ButtonCaption(int id) {
    struct Caption {
        int id;
        const char16_t* english;
        const char16_t* chinese;
    };
    static const Caption captions[] = {
        {IDOK, u"OK", u"确定"},          {IDCANCEL, u"Cancel", u"取消"},         {IDABORT, u"Abort", u"中止(A)"},
        {IDRETRY, u"Retry", u"重试(R)"}, {IDIGNORE, u"Ignore", u"忽略(I)"},      {IDYES, u"Yes", u"是(Y)"},
        {IDNO, u"No", u"否(N)"},         {IDTRYAGAIN, u"Try Again", u"重试(T)"}, {IDCONTINUE, u"Continue", u"继续(C)"},
    };
    bool chinese = ChineseInterface();
    for (const auto& c : captions)
        if (c.id == id) return chinese ? c.chinese : c.english;
    // An id outside the table gets an empty caption.
    return std::u16string();
}

std::vector<int> MessageBoxButtons(UINT type) {
    // Icon and default-button flags are masked off. An empty list marks an unknown type, which
    // MessageBoxW refuses with ERROR_INVALID_MSGBOX_STYLE.
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {};
    }
}

int MessageBoxKeyButton(UINT type, Key key) {
    std::vector<int> buttons = MessageBoxButtons(type);
    if (buttons.empty()) return 0;
    if (key == Key::Enter) {
        // The default button's index sits in bits 8 and up: MB_YESNO with MB_DEFBUTTON2 (0x100)
        // gives 1, so Enter means No. An index beyond the last button falls back to the first.
        size_t index = (type & MB_DEFMASK) >> 8;
        return buttons[index < buttons.size() ? index : 0];
    }
    // Escape and the close box cancel; a box with OK alone takes them as OK.
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
    // A Yes/No box has nothing to cancel with and yields 0, which AnswerMessageBoxLocked turns
    // down.
    return buttons.size() == 1 && buttons[0] == IDOK ? IDOK : 0;
}

bool AnswerMessageBoxLocked(Window& box, int button, std::string* ignored) {
    std::vector<int> buttons = MessageBoxButtons(box.type);
    // The first answer stands; a later one is refused with a reason and cannot overwrite it.
    if (box.ended) {
        *ignored = "the message box is gone";
        return false;
    }
    if (button == 0 || std::find(buttons.begin(), buttons.end(), button) == buttons.end()) {
        *ignored = "the message box has no such button";
        return false;
    }
    // The answer and the end mark are set under one lock, so whoever sees the box ended there also
    // finds its answer.
    box.answer = button;
    box.ended = true;
    ChangedLocked();
    return true;
}

LRESULT MessageBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return TextMessage(hwnd, message, wParam, lParam);
}

}  // namespace sim::ui

using namespace sim;
using namespace sim::ui;

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (Fault("MessageBoxW", Str(text))) return 0;
    std::vector<int> buttons = MessageBoxButtons(type);
    // The type and the owner are checked before a window exists, so these failures return 0 with
    // nothing to clean up.
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto box = std::make_shared<Window>();
    box->kind = WindowKind::MessageBox;
    box->className = u"#32770";
    // Without a caption of its own the box has the system's default caption.
    box->text = caption ? std::u16string(caption) : (ChineseInterface() ? u"错误" : u"Error");
    box->message = Str(text);
    box->type = type;
    box->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    box->visible = true;
    box->parent = owner;
    HWND hwnd = CreateWindows({box});
    // True only if this call disabled the owner, so an owner that was already disabled is not
    // enabled afterwards.
    bool ownerDisabled = owner && !EnableWindow(owner, FALSE);
    StartUser();
    {
        // Held only while the box is announced; it must be free again before the loop, or no
        // answer could be recorded.
        std::lock_guard<std::mutex> guard(ui::Ui().mutex);
        box->shown = true;
        json captions = json::array();
        for (int id : buttons) captions.push_back(Utf8(ButtonCaption(id)));
        LogLocked({{"event", "messagebox"},
                   {"hwnd", reinterpret_cast<uintptr_t>(hwnd)},
                   {"owner", reinterpret_cast<uintptr_t>(owner)},
                   {"text", Utf8(box->message)},
                   {"caption", Utf8(box->text)},
                   {"type", type},
                   {"buttons", captions}});
        RenderLocked(*box, "message box");
        ChangedLocked();
    }
    RunMessageLoop([&] { return box->ended; });
    int answer;
    {
        std::lock_guard<std::mutex> guard(ui::Ui().mutex);
        answer = box->answer;
        LogLocked({{"event", "messagebox_ended"}, {"hwnd", reinterpret_cast<uintptr_t>(hwnd)}, {"result", answer}});
    }
    if (ownerDisabled) EnableWindow(owner, TRUE);
    DestroyWindows(hwnd);
    return answer;
}
