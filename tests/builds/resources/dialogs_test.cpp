// The dialog templates of qelclick as compiled: what the user sees of both
// dialogs in both languages, what the program relies on of their controls,
// and the layout resources beside them.
#include <gtest/gtest.h>

#include <set>

#include "interface_tables.h"
#include "platform/host/core/machine.h"
#include "resource_support.h"

namespace restest {
namespace {

class DialogTemplates : public MachineTest {};

std::string Name(const ExpectedDialog& dialog) {
    return "dialog " + std::to_string(dialog.id) + (dialog.language == kChinese ? " (Chinese)" : " (English)");
}

const DialogItem* Item(const DialogTemplate& dialog, DWORD id) {
    for (const DialogItem& item : dialog.items)
        if (item.id == id) return &item;
    return nullptr;
}

DialogTemplate Read(WORD dialog, WORD language) {
    auto bytes = Copy(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(dialog), language);
    if (!bytes) {
        ADD_FAILURE() << "no dialog " << dialog << " in language " << language;
        return {};
    }
    return ReadDialog(*bytes);
}

// Extended templates in the dialog font, each a centred modal popup with a
// title bar and a close box, and no minimise, maximise or sizing frame.
TEST_F(DialogTemplates, HeaderAndFontAsDefined) {
    constexpr DWORD kRequired = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    // WS_MINIMIZEBOX, WS_MAXIMIZEBOX and WS_THICKFRAME of winuser.h.
    constexpr DWORD kRefused = 0x00020000 | 0x00010000 | 0x00040000;
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE(Name(expected));
        DialogTemplate d = Read(expected.id, expected.language);
        EXPECT_EQ(d.version, 1);
        EXPECT_EQ(d.signature, 0xFFFF);
        EXPECT_EQ(d.helpId, 0u);
        EXPECT_EQ(d.exStyle, 0u);
        EXPECT_EQ(d.style & kRequired, kRequired) << std::hex << d.style;
        EXPECT_EQ(d.style & kRefused, 0u) << std::hex << d.style;
        EXPECT_EQ(d.menu, u"");
        EXPECT_EQ(d.windowClass, u"");
        EXPECT_EQ(d.title, expected.title);
        EXPECT_EQ(d.pointSize, 8);
        EXPECT_EQ(d.weight, 400);
        EXPECT_EQ(d.italic, 0);
        EXPECT_EQ(d.charset, 1);
        EXPECT_EQ(d.face, u"MS Shell Dlg");
    }
}

// The controls the user meets, in tab order, with the texts they show.
TEST_F(DialogTemplates, ControlsInTabOrderAsDefined) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE(Name(expected));
        DialogTemplate d = Read(expected.id, expected.language);
        ASSERT_EQ(d.items.size(), expected.controls.size());
        for (size_t i = 0; i < d.items.size(); ++i) {
            const DialogItem& item = d.items[i];
            const ExpectedControl& want = expected.controls[i];
            SCOPED_TRACE("control " + std::to_string(want.id));
            EXPECT_EQ(item.id, want.id);
            EXPECT_EQ(item.className, want.className);
            EXPECT_EQ(item.text, want.text);
            EXPECT_NE(item.style & WS_CHILD, 0u);
            EXPECT_EQ(item.helpId, 0u);
            EXPECT_EQ(item.exStyle, 0u);
            EXPECT_EQ(item.creationDataSize, 0);
        }
    }
}

// Every control that the dialog procedures and workers address by number
// is in its dialog in both languages, once, of the class whose messages
// they send it: the progress position, the tree's items, the pane's lines.
TEST_F(DialogTemplates, EachControlTheProgramAddressesIsInItsDialog) {
    const struct {
        WORD dialog;
        DWORD id;
        const char16_t* className;
        DWORD style;  // bits the program relies on
    } addressed[] = {
        {IDD_UNINSTALL, IDOK, u"BUTTON", WS_TABSTOP},
        {IDD_UNINSTALL, IDCANCEL, u"BUTTON", WS_TABSTOP},
        {IDD_UNINSTALL, IDC_COMPONENTS, u"SysTreeView32", TVS_HASLINES | TVS_LINESATROOT},
        {IDD_UNINSTALL, IDC_PROGRESS, u"msctls_progress32", 0},
        {IDD_INSTALL, IDCANCEL, u"BUTTON", WS_TABSTOP},
        {IDD_INSTALL, IDC_WIZARD, u"BUTTON", WS_TABSTOP},
        {IDD_INSTALL, IDC_PROGRESS, u"msctls_progress32", 0},
        // The worker appends lines ending in \r\n; the user only reads them.
        {IDD_INSTALL, IDC_MESSAGES, u"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL},
    };
    for (WORD language : {kChinese, kEnglish}) {
        for (const auto& control : addressed) {
            SCOPED_TRACE("dialog " + std::to_string(control.dialog) + " control " + std::to_string(control.id) +
                         (language == kChinese ? " (Chinese)" : " (English)"));
            DialogTemplate d = Read(control.dialog, language);
            int count = 0;
            for (const DialogItem& item : d.items) count += item.id == control.id;
            EXPECT_EQ(count, 1);
            const DialogItem* item = Item(d, control.id);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->className, control.className);
            EXPECT_EQ(item->style & control.style, control.style) << std::hex << item->style;
        }
    }
}

// A control that sticks out of its dialog is cut off where the user cannot
// reach it.
TEST_F(DialogTemplates, ControlsLieInsideTheirDialog) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE(Name(expected));
        DialogTemplate d = Read(expected.id, expected.language);
        ASSERT_GT(d.cx, 0);
        ASSERT_GT(d.cy, 0);
        for (const DialogItem& item : d.items) {
            SCOPED_TRACE("control " + std::to_string(item.id));
            EXPECT_GT(item.cx, 0);
            EXPECT_GT(item.cy, 0);
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            EXPECT_LE(item.x + item.cx, d.cx);
            EXPECT_LE(item.y + item.cy, d.cy);
        }
    }
}

// What the user can rely on: Enter means Remove in the uninstall dialog, the
// install dialog has no OK button and no default button, and the progress
// bars start hidden except in the Chinese install dialog.
TEST_F(DialogTemplates, DefaultButtonAndHiddenControls) {
    for (WORD language : {kChinese, kEnglish}) {
        SCOPED_TRACE(language == kChinese ? "Chinese" : "English");
        DialogTemplate uninstall = Read(IDD_UNINSTALL, language);
        DialogTemplate install = Read(IDD_INSTALL, language);
        ASSERT_TRUE(Item(uninstall, IDOK) && Item(uninstall, IDC_PROGRESS));
        ASSERT_TRUE(Item(install, IDC_WIZARD) && Item(install, IDC_PROGRESS));
        EXPECT_EQ(Item(uninstall, IDOK)->style & 0xF, DWORD(BS_DEFPUSHBUTTON));
        EXPECT_EQ(Item(uninstall, IDC_PROGRESS)->style & WS_VISIBLE, 0u);
        EXPECT_EQ(Item(install, IDOK), nullptr);
        for (const auto& item : install.items) {
            if (item.className == u"BUTTON") {
                EXPECT_NE(item.style & 0xF, DWORD(BS_DEFPUSHBUTTON));
            }
        }
        EXPECT_EQ(Item(install, IDC_WIZARD)->style & WS_VISIBLE, 0u) << "the Wizard button starts hidden";
        EXPECT_EQ((Item(install, IDC_PROGRESS)->style & WS_VISIBLE) != 0, language == kChinese);
    }
}

TEST_F(DialogTemplates, LayoutResourceBesideEachDialog) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE(Name(expected));
        auto layout = Copy(QelclickModule(), u"AFX_DIALOG_LAYOUT", MAKEINTRESOURCEW(expected.id), expected.language);
        ASSERT_TRUE(layout);
        EXPECT_EQ(*layout, std::vector<uint8_t>({0, 0}));
    }
}

// Each dialog and text exists in Chinese and English, the icon and the
// manifest once in 1033, and nothing else is carried.
TEST_F(DialogTemplates, ResourceInventory) {
    std::multiset<std::string> found;
    for (const auto& entry : *sim::resources::Entries(QelclickModule())) {
        std::string type = entry.type.text.empty() ? std::to_string(entry.type.ordinal) : sim::Utf8(entry.type.text);
        std::string name = entry.name.text.empty() ? std::to_string(entry.name.ordinal) : sim::Utf8(entry.name.text);
        found.insert(type + "/" + name + "/" + std::to_string(entry.language));
    }
    std::multiset<std::string> expected = {
#define UNINSTALL RESOURCE_NAME(IDD_UNINSTALL)
#define INSTALL RESOURCE_NAME(IDD_INSTALL)
        "5/" UNINSTALL "/4",
        "5/" UNINSTALL "/9",
        "5/" INSTALL "/4",
        "5/" INSTALL "/9",
        "AFX_DIALOG_LAYOUT/" UNINSTALL "/4",
        "AFX_DIALOG_LAYOUT/" UNINSTALL "/9",
        "AFX_DIALOG_LAYOUT/" INSTALL "/4",
        "AFX_DIALOG_LAYOUT/" INSTALL "/9",
#undef UNINSTALL
#undef INSTALL
        "6/7/4",
        "6/7/9",
        "6/8/4",
        "6/8/9",
        "3/1/1033",
        "14/" RESOURCE_NAME(IDI_PRINTER) "/1033",
        "24/1/1033",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace restest
