// The dialog templates of qelclick as compiled: every field of both dialogs
// in both languages, and the layout resources beside them.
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

TEST_F(DialogTemplates, HeaderAndFontAsDefined) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE(Name(expected));
        auto bytes = Copy(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(expected.id), expected.language);
        ASSERT_TRUE(bytes);
        DialogTemplate d = ReadDialog(*bytes);
        EXPECT_EQ(d.version, 1);
        EXPECT_EQ(d.signature, 0xFFFF);
        EXPECT_EQ(d.helpId, 0u);
        EXPECT_EQ(d.exStyle, 0u);
        EXPECT_EQ(d.style, 0x80C808C8u);
        EXPECT_EQ(d.x, 0);
        EXPECT_EQ(d.y, 0);
        EXPECT_EQ(d.cx, expected.cx);
        EXPECT_EQ(d.cy, expected.cy);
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

TEST_F(DialogTemplates, ControlsInTabOrderAsDefined) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE(Name(expected));
        auto bytes = Copy(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(expected.id), expected.language);
        ASSERT_TRUE(bytes);
        DialogTemplate d = ReadDialog(*bytes);
        ASSERT_EQ(d.items.size(), expected.controls.size());
        for (size_t i = 0; i < d.items.size(); ++i) {
            const DialogItem& item = d.items[i];
            const ExpectedControl& want = expected.controls[i];
            SCOPED_TRACE("control " + std::to_string(want.id));
            EXPECT_EQ(item.id, want.id);
            EXPECT_EQ(item.className, want.className);
            EXPECT_EQ(item.text, want.text);
            EXPECT_EQ(item.style, want.style) << std::hex << item.style << " instead of " << want.style;
            EXPECT_EQ(item.x, want.x);
            EXPECT_EQ(item.y, want.y);
            EXPECT_EQ(item.cx, want.cx);
            EXPECT_EQ(item.cy, want.cy);
            EXPECT_EQ(item.helpId, 0u);
            EXPECT_EQ(item.exStyle, 0u);
            EXPECT_EQ(item.creationDataSize, 0);
        }
    }
}

// What the user can rely on: Enter means Remove in the uninstall dialog, the
// install dialog has no OK button and no default button, and the progress
// bars start hidden except in the Chinese install dialog.
TEST_F(DialogTemplates, DefaultButtonAndHiddenControls) {
    constexpr DWORD kVisible = 0x10000000, kDefaultButton = 0x1, kOk = 1;
    for (WORD language : {kChinese, kEnglish}) {
        DialogTemplate uninstall = ReadDialog(*Copy(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(105), language));
        DialogTemplate install = ReadDialog(*Copy(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(106), language));
        EXPECT_EQ(uninstall.items[0].id, kOk);
        EXPECT_EQ(uninstall.items[0].style & 0xF, kDefaultButton);
        EXPECT_EQ(uninstall.items[4].id, 1003u);
        EXPECT_EQ(uninstall.items[4].style & kVisible, 0u);
        for (const auto& item : install.items) {
            EXPECT_NE(item.id, kOk);
            if (item.className == u"BUTTON") {
                EXPECT_NE(item.style & 0xF, kDefaultButton);
            }
        }
        EXPECT_EQ(install.items[1].style & kVisible, 0u) << "the Wizard button starts hidden";
        EXPECT_EQ((install.items[2].style & kVisible) != 0, language == kChinese);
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
        "5/105/4", "5/105/9", "5/106/4", "5/106/9",
        "AFX_DIALOG_LAYOUT/105/4", "AFX_DIALOG_LAYOUT/105/9", "AFX_DIALOG_LAYOUT/106/4", "AFX_DIALOG_LAYOUT/106/9",
        "6/7/4", "6/7/9", "6/8/4", "6/8/9",
        "3/1/1033", "14/102/1033", "24/1/1033",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace restest
