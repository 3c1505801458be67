// The controls as Windows' own behave: the edit control's selection and
// replacement, the progress bar's range and clamping, the tree view's
// items, and what the user sees of each in ui.jsonl.
#include "window_fixture.h"

namespace wintest {
namespace {

// Builds a module with a single dialog under id 200, the id that Run asks for. In a dialog
// template 0x80 and 0x81 stand for the button and edit classes. The tests reach the controls by
// id: 1001 is the tree, 1003 the progress bar and 1005 the edit control.
HINSTANCE ControlsDialog() {
    return ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Controls", 309, 176)
                                        .Control(0x80, u"Close", IDCANCEL, kPushButton, 252, 155, 50, 14)
                                        .Control(u"SysTreeView32", u"", 1001, 0x50910006, 7, 22, 295, 126)
                                        .Control(u"msctls_progress32", u"", 1003, 0x40800000, 17, 56, 273, 20)
                                        .Control(0x81, u"", 1005, kPane, 15, 7, 271, 68)
                                        .Bytes()}});
}

// Runs the dialog; the action runs on the dialog thread once the dialog is
// on screen, and the dialog ends after it.
class Controls : public WindowsTest {
protected:
    // Initialisation only posts a message to the dialog, so the action runs from the message loop
    // after set-up is over. The call is modal, so whatever the action holds by reference is still
    // alive. The result 1 comes from EndDialog alone and proves that the action was reached. A
    // failed assertion inside the action leaves just the action, and the dialog still closes.
    void Run(const std::function<void(HWND)>& act) {
        ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
            if (message == WM_INITDIALOG) PostMessageW(dialog, WM_USER + 1, 0, 0);
            if (message == WM_USER + 1) {
                act(dialog);
                EndDialog(dialog, 1);
            }
        });
        ASSERT_EQ(DialogBoxParamW(ControlsDialog(), MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), 1);
    }
};

// Reads the selection both ways the message offers it and checks that they agree. The packed
// result has 16 bits for each position, so this only works for text shorter than 65536 characters.
std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0xdead, end = 0xdead;
    LRESULT packed = SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(LOWORD(packed), start);
    EXPECT_EQ(HIWORD(packed), end);
    return {start, end};
}

// Returns at most 255 characters; longer text is cut.
std::u16string Text(HWND window) {
    WCHAR buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
}

// Selecting from the end to the end places the caret there with nothing selected, so the
// replacement only inserts. The usual way to add to an edit control without resending its text.
void Append(HWND edit, const char16_t* text) {
    int length = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, length, length);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

TEST_F(Controls, EditSelectionAndReplacementBehaveAsTheEditControl) {
    Run([](HWND dialog) {
        HWND edit = GetDlgItem(dialog, 1005);
        SetWindowTextW(edit, u"Hello");
        // Setting the whole text puts the caret back to the start, not behind the new text.
        EXPECT_EQ(Selection(edit), std::make_pair(DWORD(0), DWORD(0)));
        Append(edit, u" world");
        EXPECT_EQ(Text(edit), u"Hello world");
        // A replacement leaves the caret behind the inserted text: 5 + 6 = 11 here, and 7 after
        // "Goodbye" takes the place of the first five characters.
        EXPECT_EQ(Selection(edit), std::make_pair(DWORD(11), DWORD(11)));
        SendMessageW(edit, EM_SETSEL, 0, 5);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"Goodbye"));
        EXPECT_EQ(Text(edit), u"Goodbye world");
        EXPECT_EQ(Selection(edit), std::make_pair(DWORD(7), DWORD(7)));
        // The text has 13 characters, so 40 is cut to 13 and the two ends are put in order, giving
        // 8 to 13.
        SendMessageW(edit, EM_SETSEL, 40, 8);  // reversed and past the end
        EXPECT_EQ(Selection(edit), std::make_pair(DWORD(8), DWORD(13)));
        // A start of -1 drops the selection and leaves the caret at its end, 13.
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // deselect
        EXPECT_EQ(Selection(edit), std::make_pair(DWORD(13), DWORD(13)));
        SendMessageW(edit, EM_SETSEL, 0, -1);  // everything
        EXPECT_EQ(Selection(edit), std::make_pair(DWORD(0), DWORD(13)));
        // Everything is selected, so this replaces the whole text. The line break counts as two
        // characters: 7 + 10 = 17.
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"Found\r\n"));
        Append(edit, u"Installed.");
        EXPECT_EQ(GetWindowTextLengthW(edit), 17);
    });
    // Each change the user could see, in order, with the whole pane text.
    std::vector<std::u16string> texts;
    // Changes of the selection alone leave no line, so the five entries match the five changes of
    // the text.
    for (const auto& line : Events("text")) texts.push_back(sim::Utf16(line["text"]));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Hello", u"Hello world", u"Goodbye world", u"Found\r\n",
                                                  u"Found\r\nInstalled."}));
    EXPECT_EQ(sim::control::ControlText(1005), u"Found\r\nInstalled.");
}

TEST_F(Controls, ProgressBarKeepsItsPositionInsideItsRange) {
    Run([](HWND dialog) {
        HWND bar = GetDlgItem(dialog, 1003);
        // The range is 0 to 100 until it is set. Setting a position returns the previous one, so
        // each expected result is the value that the step before left behind.
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
        EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 80, 0), 0);
        // The call returns the old 80, and 120 is cut to 100; the -5 below is raised to 0 in the
        // same way.
        EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 120, 0), 80);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
        EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(-5), 0), 100);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
        // Returns the old range with the low end in the low word. The position 0 now lies below
        // the range and is moved up to 10.
        EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(10, 50)), MAKELONG(0, 100));
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 10);
        // The step would lead to 110 and stops at 50; the result is again the position before it.
        EXPECT_EQ(SendMessageW(bar, PBM_DELTAPOS, 100, 0), 10);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
    });
    std::vector<int> logged;
    for (const auto& line : Events("progress")) logged.push_back(line["pos"]);
    // The move to 10 is missing because it came from the change of range, not from a call that
    // sets the position.
    EXPECT_EQ(logged, (std::vector<int>{80, 100, 0, 50}));
}

// Returns null when the tree refuses the item, for example under an unknown parent. The cast is
// needed because the same field also receives text in queries; an insertion only reads it.
HTREEITEM Insert(HWND tree, HTREEITEM parent, HTREEITEM after, const char16_t* text) {
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(text);
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// The flag selects the relation to follow. For the root no starting item is needed, so callers
// pass null.
HTREEITEM Next(HWND tree, UINT flag, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(item)));
}

// The capacity includes the terminator, so 4 yields three characters, "dri" from "driver". It must
// not exceed the 64 of the buffer. A failed query gives "?", which differs from the item texts
// used here.
std::u16string ItemText(HWND tree, HTREEITEM item, int capacity = 64) {
    WCHAR buffer[64] = {};
    TVITEMW query = {};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = buffer;
    query.cchTextMax = capacity;
    return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query)) ? std::u16string(buffer) : u"?";
}

TEST_F(Controls, TreeItemsAreInsertedWalkedExpandedAndDeleted) {
    Run([](HWND dialog) {
        HWND tree = GetDlgItem(dialog, 1001);
        // Clears the tree first, so that the counts below cover only the items added here.
        SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        HTREEITEM folder = Insert(tree, TVI_ROOT, TVI_LAST, u"folder");
        HTREEITEM package = Insert(tree, TVI_ROOT, TVI_LAST, u"package");
        // Inserted last but placed first, so the top level reads first, folder, package.
        HTREEITEM first = Insert(tree, TVI_ROOT, TVI_FIRST, u"first");
        HTREEITEM driver = Insert(tree, package, TVI_LAST, u"driver");
        HTREEITEM printerA = Insert(tree, driver, TVI_LAST, u"printer A");
        // An item's own handle as the position places the new one directly behind it.
        Insert(tree, driver, printerA, u"printer B");
        ASSERT_TRUE(folder && package && first && driver && printerA);
        EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 6);
        EXPECT_EQ(Next(tree, TVGN_ROOT, nullptr), first);
        EXPECT_EQ(Next(tree, TVGN_NEXT, first), folder);
        EXPECT_EQ(Next(tree, TVGN_NEXT, package), nullptr);
        EXPECT_EQ(Next(tree, TVGN_CHILD, package), driver);
        EXPECT_EQ(ItemText(tree, Next(tree, TVGN_NEXT, printerA)), u"printer B");
        EXPECT_EQ(ItemText(tree, driver, 4), u"dri");
        // An item can be expanded while its parent is still closed. The folder has no children, so
        // expanding it fails.
        EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(driver)));
        EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(package)));
        EXPECT_FALSE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder)));
        EXPECT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(first)));
        // The handle died with the item, so a second deletion is refused and the count drops only
        // once, from 6 to 5.
        EXPECT_FALSE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(first)));
        EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 5);
    });
    // One tree line for the whole rebuild, as it stood when the dialog
    // thread was done with it.
    ASSERT_EQ(Events("tree").size(), 1u);
    auto items = sim::control::TreeItems(1001);
    ASSERT_EQ(items.size(), 5u);
    struct Want {
        int depth;
        const char16_t* text;
        bool expanded;
    };
    // Items come parent first, each followed by its children, with depth 0 for the top level.
    const Want want[] = {{0, u"folder", false},
                         {0, u"package", true},
                         {1, u"driver", true},
                         {2, u"printer A", false},
                         {2, u"printer B", false}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].depth, want[i].depth) << i;
        EXPECT_EQ(items[i].text, want[i].text) << i;
        EXPECT_EQ(items[i].expanded, want[i].expanded) << i;
    }
}

TEST_F(Controls, DeletingTheRootEmptiesTheTree) {
    Run([](HWND dialog) {
        HWND tree = GetDlgItem(dialog, 1001);
        HTREEITEM parent = Insert(tree, TVI_ROOT, TVI_LAST, u"parent");
        Insert(tree, parent, TVI_LAST, u"child");
        // The value is not a handle this tree gave out, so the insertion is refused and nothing is
        // added.
        EXPECT_EQ(Insert(tree, reinterpret_cast<HTREEITEM>(0x7777), TVI_LAST, u"orphan"), nullptr);
        // Removing the root takes nested items along, so the child goes too and the count reaches
        // 0.
        EXPECT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
        EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(Next(tree, TVGN_ROOT, nullptr), nullptr);
        // The tree must accept new items after being emptied, and this one is all that remains in
        // it.
        Insert(tree, TVI_ROOT, TVI_LAST, u"Nothing need to be removed there");
    });
    auto items = sim::control::TreeItems(1001);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"Nothing need to be removed there");
}

}  // namespace
}  // namespace wintest
