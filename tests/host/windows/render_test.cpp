// The terminal drawing of QEL_RENDER=1: each frame a box as wide in columns
// on every line (Chinese characters count two), controls where the
// template puts them, hidden ones absent and disabled ones marked.
#include <cstdlib>

#include "window_fixture.h"
#include "tests/support/resource_names.h"

namespace wintest {
namespace {

using sim::control::UserStep;

int DisplayColumns(const std::string& utf8) {
    int columns = 0;
    for (char32_t c : sim::Utf16(utf8)) {
        if (c >= 0xDC00 && c < 0xE000) continue;
        bool wide = (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xAC00 && c <= 0xD7A3);
        columns += wide ? 2 : 1;
    }
    return columns;
}

struct Frame {
    std::string heading;
    std::vector<std::string> lines;
    std::string Text() const {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }
};

std::vector<Frame> Frames(const std::string& output) {
    std::vector<Frame> frames;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line.rfind("── ", 0) == 0) frames.push_back(Frame{line, {}});
        else if (!line.empty() && !frames.empty()) frames.back().lines.push_back(line);
    }
    return frames;
}

class Rendering : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        setenv("QEL_RENDER", "1", 1);
    }
    void TearDown() override {
        unsetenv("QEL_RENDER");
        WindowsTest::TearDown();
    }
};

HTREEITEM Insert(HWND tree, HTREEITEM parent, const char16_t* text) {
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPWSTR>(text);
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

TEST_F(Rendering, TheUninstallDialogIsDrawnAsTheUserSeesIt) {
    UseLanguage(0x0804);
    ProbeDialog probe([](HWND dialog, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) {
            EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
            HWND tree = GetDlgItem(dialog, IDC_COMPONENTS);
            Insert(tree, TVI_ROOT, u"驱动文件夹:C:\\POS\\");
            HTREEITEM package = Insert(tree, TVI_ROOT, u"驱动程序包:qelpack.inf");
            Insert(tree, package, u"打印机驱动:POS TR-A1T");
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(package));
            ShowWindow(GetDlgItem(dialog, IDC_PROGRESS), SW_SHOW);
            SendMessageW(GetDlgItem(dialog, IDC_PROGRESS), PBM_SETPOS, 80, 0);
        }
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
            MessageBoxW(dialog, u"驱动卸载成功", u"提示信息", MB_OK);
            EndDialog(dialog, IDCANCEL);
        }
    });
    sim::control::ScriptUser(
        {UserStep::OnDialog(RESOURCE_NAME(IDD_UNINSTALL)).Click(IDCANCEL), UserStep::OnMessageBox().Answer(IDOK)});

    testing::internal::CaptureStdout();
    INT_PTR result = DialogBoxParamW(QelclickModule(), MAKEINTRESOURCEW(IDD_UNINSTALL), nullptr, ProbeDialog::Proc, 0);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, IDCANCEL);
    auto frames = Frames(output);
    ASSERT_EQ(frames.size(), 5u) << output;
    EXPECT_EQ(frames[0].heading, "── dialog 105 shown ──");
    EXPECT_EQ(frames[1].heading, "── user clicks [关闭] ──");
    EXPECT_EQ(frames[2].heading, "── message box ──");
    EXPECT_EQ(frames[3].heading, "── user answers [确定] ──");
    EXPECT_EQ(frames[4].heading, "── dialog 105 ended with 2 ──");
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.heading);
        ASSERT_FALSE(frame.lines.empty());
        int width = DisplayColumns(frame.lines[0]);
        for (const auto& line : frame.lines) EXPECT_EQ(DisplayColumns(line), width) << line;
    }
    std::string dialog = frames[0].Text();
    EXPECT_NE(dialog.find("卸载打印机驱动"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("[(删除)]"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("[ 关闭 ]"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("80%"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("└─打印机驱动:POS TR-A1T"), std::string::npos) << dialog;
    EXPECT_EQ(DisplayColumns(frames[0].lines[0]), (309 + 3) / 4 + 2);
    std::string box = frames[2].Text();
    EXPECT_NE(box.find("提示信息"), std::string::npos) << box;
    EXPECT_NE(box.find("驱动卸载成功"), std::string::npos) << box;
    EXPECT_NE(box.find("[ 确定 ]"), std::string::npos) << box;
}

TEST_F(Rendering, AHiddenControlIsAbsentAndALongPaneShowsItsLastLines) {
    ProbeDialog probe([](HWND dialog, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_INITDIALOG) {
            std::u16string text;
            for (int i = 1; i <= 12; ++i)
                text += u"Found the printer POS TR-A" + sim::Utf16(std::to_string(i)) + u"\r\n";
            SetWindowTextW(GetDlgItem(dialog, IDC_MESSAGES), text.c_str());
        }
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
    });
    sim::control::ScriptUser({UserStep::OnDialog(RESOURCE_NAME(IDD_INSTALL)).PressEscape()});

    testing::internal::CaptureStdout();
    DialogBoxParamW(QelclickModule(), MAKEINTRESOURCEW(IDD_INSTALL), nullptr, ProbeDialog::Proc, 0);
    std::string output = testing::internal::GetCapturedStdout();

    auto frames = Frames(output);
    ASSERT_FALSE(frames.empty());
    std::string dialog = frames[0].Text();
    EXPECT_EQ(dialog.find("Wizard"), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find('%'), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("[ Cancel ]"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("POS TR-A12"), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find("POS TR-A1\n"), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find("POS TR-A1 "), std::string::npos) << dialog;
}

}  // namespace
}  // namespace wintest
