// Shared by the window system tests: a fresh machine per test, dialog
// templates built byte by byte, modules made of them, and the compiled
// qelclick resources.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/windows/user_script.h"
#include "platform/host/windows/windows.h"
#include "tests/support/fresh_machine.h"

namespace wintest {

// A DLGTEMPLATEEX with DS_SETFONT ("MS Shell Dlg", 8 pt) and its items.
class TemplateBytes {
public:
    TemplateBytes(DWORD style, const std::u16string& title, short cx, short cy);
    // A predefined class by atom (0x80 Button, 0x81 Edit, 0x82 Static).
    TemplateBytes& Control(WORD atom, const std::u16string& text, DWORD id, DWORD style, short x, short y, short cx,
                           short cy);
    // A class by name (SysTreeView32, msctls_progress32, ...).
    TemplateBytes& Control(const std::u16string& className, const std::u16string& text, DWORD id, DWORD style, short x,
                           short y, short cx, short cy);
    TemplateBytes& CreationData(const std::vector<uint8_t>& data);  // of the last control
    TemplateBytes& HelpAndExStyle(DWORD helpId, DWORD exStyle);  // of the last control
    std::vector<uint8_t> Bytes() const;

private:
    struct Item {
        DWORD helpId = 0, exStyle = 0, style;
        short x, y, cx, cy;
        DWORD id;
        WORD atom;
        std::u16string className, text;
        std::vector<uint8_t> data;
    };
    DWORD style_;
    std::u16string title_;
    short cx_, cy_;
    std::vector<Item> items_;
};

// A module whose resources are the given dialog templates, by number, in
// English (United States).
HINSTANCE ModuleWithDialogs(const std::vector<std::pair<WORD, std::vector<uint8_t>>>& dialogs);
HINSTANCE QelclickModule();  // the compiled qelclick.res

inline constexpr DWORD kDialogStyle = 0x80C808C8;  // popup, caption, system menu, modal frame, centred, font
inline constexpr DWORD kPushButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
inline constexpr DWORD kDefaultButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
inline constexpr DWORD kPane = 0x50A10844;  // multiline, read-only edit with border and scroll bar

// A dialog procedure for tests: records every message it is given, with the
// thread it ran on, and hands it to the test's handler. Like the programs'
// procedures it returns FALSE. One probe is active at a time.
struct SeenMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};
class ProbeDialog {
public:
    using Handler = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
    explicit ProbeDialog(Handler handler = nullptr);
    ~ProbeDialog();
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    std::vector<SeenMessage> Seen() const;
    std::vector<SeenMessage> Seen(UINT message) const;
    HWND Dialog() const;  // the window WM_INITDIALOG was given

private:
    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<SeenMessage> seen_;
};

class WindowsTest : public qeltest::FreshMachine {
protected:
    // Starts again on a fresh machine with this user interface language.
    void UseLanguage(LANGID language) { MakeMachine(InLanguage(language)); }
    std::vector<sim::json> Events(const std::string& kind) const;  // ui.jsonl lines of one kind
};

}  // namespace wintest
