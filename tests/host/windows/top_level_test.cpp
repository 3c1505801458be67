// Top-level windows of the whole machine: enumeration in z-order, the
// process and thread of a window, the foreground window, and the window
// that a recorded program (the Add Printer wizard) shows after a while.
#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "window_fixture.h"

namespace wintest {
namespace {

struct Enumeration {
    std::vector<HWND> seen;
    HWND stopAt = nullptr;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM lParam) {
    auto* enumeration = reinterpret_cast<Enumeration*>(lParam);
    enumeration->seen.push_back(hwnd);
    return hwnd == enumeration->stopAt ? FALSE : TRUE;
}

class TopLevel : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        sim::BeginProcess({u"C:\\Users\\User\\Downloads\\windows_tests.exe", u"windows_tests.exe", u"C:\\Users\\User"});
        sim::control::WriteFileBytes(u"C:\\Windows\\System32\\rundll32.exe", "MZ rundll32");
        sim::control::KeepRecordedProcessesRunning(true);
    }
};

TEST_F(TopLevel, AWizardWindowAppearsAfterItsDelayAndCanBeBroughtForward) {
    HINSTANCE module = ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Installer", 200, 100)
                                                    .Control(0x80, u"Cancel", IDCANCEL, kPushButton, 70, 80, 50, 14)
                                                    .Bytes()}});
    sim::control::ShowRecordedProcessWindow(u"printui.dll", u"Add Printer", 300);
    struct Seen {
        Enumeration before, after, stopped;
        DWORD wizardPid = 0;
        DWORD windowPid = 0, windowThread = 0;
        DWORD dialogThread = 0;
        BOOL enumerated = FALSE, stoppedResult = TRUE, foreground = FALSE;
    } seen;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
        if (message == WM_INITDIALOG) PostMessageW(dialog, WM_USER + 1, 0, 0);
        if (message != WM_USER + 1) return;
        seen.dialogThread = GetCurrentThreadId();
        WCHAR line[] = u"rundll32.exe printui.dll PrintUIEntry /ii /f \"C:\\qelpack.inf\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        seen.wizardPid = process.dwProcessId;
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&seen.before));
        Sleep(300);
        seen.enumerated = EnumWindows(Collect, reinterpret_cast<LPARAM>(&seen.after));
        ASSERT_EQ(seen.after.seen.size(), 2u);
        seen.stopped.stopAt = seen.after.seen.front();
        seen.stoppedResult = EnumWindows(Collect, reinterpret_cast<LPARAM>(&seen.stopped));
        seen.windowThread = GetWindowThreadProcessId(seen.after.seen.front(), &seen.windowPid);
        seen.foreground = SetForegroundWindow(seen.after.seen.front());
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EndDialog(dialog, 1);
    });

    ASSERT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), 1);

    HWND dialog = probe.Dialog();
    EXPECT_EQ(seen.before.seen, std::vector<HWND>{dialog});
    EXPECT_TRUE(seen.enumerated);
    // The newest window is on top.
    ASSERT_EQ(seen.after.seen.size(), 2u);
    EXPECT_EQ(seen.after.seen[1], dialog);
    EXPECT_EQ(seen.stopped.seen.size(), 1u);
    EXPECT_FALSE(seen.stoppedResult);
    EXPECT_EQ(seen.windowPid, seen.wizardPid);
    EXPECT_NE(seen.windowThread, 0u);
    EXPECT_TRUE(seen.foreground);
    auto foreground = sim::control::ForegroundWindow();
    ASSERT_TRUE(foreground);
    EXPECT_EQ(foreground->title, u"Add Printer");
    EXPECT_EQ(foreground->pid, int(seen.wizardPid));
    auto lines = Events("foreground");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["title"], "Add Printer");

    auto windows = sim::control::TopLevelWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(sim::control::EndRecordedProcess(int(seen.wizardPid), 0));
    EXPECT_TRUE(sim::control::TopLevelWindows().empty());
}

TEST_F(TopLevel, ADialogWindowBelongsToItsThreadAndProcess) {
    HINSTANCE module = ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Mine", 200, 100).Bytes()}});
    DWORD pid = 0, thread = 0;
    BOOL isWindow = FALSE;
    std::u16string title;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
        if (message == WM_INITDIALOG) PostMessageW(dialog, WM_USER + 1, 0, 0);
        if (message != WM_USER + 1) return;
        thread = GetWindowThreadProcessId(dialog, &pid);
        isWindow = IsWindow(dialog);
        auto windows = sim::control::TopLevelWindows();
        if (!windows.empty()) title = windows[0].title;
        EndDialog(dialog, 1);
    });
    DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0);

    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_TRUE(isWindow);
    EXPECT_EQ(title, u"Mine");
    DWORD untouched = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetWindowThreadProcessId(probe.Dialog(), &untouched), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindow(probe.Dialog()));
    EXPECT_FALSE(SetForegroundWindow(probe.Dialog()));
}

}  // namespace
}  // namespace wintest
