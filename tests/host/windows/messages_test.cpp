// Messages across threads: sent messages run on the window's thread while
// the sender waits, posted ones keep their order, and a thread in a nested
// modal loop still answers the messages sent to it.
#include <thread>

#include "window_fixture.h"

namespace wintest {
namespace {

using sim::control::UserStep;

// The worker sends kWorkerAsks and so waits for its handler, but posts kWorkerDone, so it is not
// held up by the handler that ends the dialog.
constexpr UINT kWorkerAsks = WM_USER + 5;
constexpr UINT kWorkerDone = WM_USER + 6;

// Dialog 200 is shared by the tests in this file: an edit pane with ID 1005 and a visible progress
// bar with ID 1003 as targets for messages.
HINSTANCE PaneDialog() {
    return ModuleWithDialogs({{200, TemplateBytes(kDialogStyle, u"Pane", 301, 132)
                                        .Control(0x80, u"Cancel", IDCANCEL, kPushButton, 244, 111, 50, 14)
                                        .Control(0x81, u"", 1005, kPane, 15, 7, 271, 68)
                                        .Control(u"msctls_progress32", u"", 1003, 0x50800000, 14, 84, 273, 20)
                                        .Bytes()}});
}

class Messages : public WindowsTest {};

TEST_F(Messages, MessagesSentByAWorkerRunOnTheDialogThreadWhileTheWorkerWaits) {
    HINSTANCE module = PaneDialog();
    DWORD dialogThread = GetCurrentThreadId();
    std::thread worker;
    // The worker fills this in and the test reads it only after the join, so no lock is needed.
    // The -1 values cannot be mistaken for the results expected below.
    struct Seen {
        size_t askedBeforeReturn = 0;
        BOOL setText = FALSE;
        std::u16string text;
        int length = 0;
        LRESULT positions[3] = {-1, -1, -1};
        LRESULT afterEnd = -1;
        DWORD afterEndError = 0;
    } seen;
    // The handler is written before the probe exists and therefore reaches it through this
    // pointer. It must be set before the dialog starts, because WM_INITDIALOG starts the worker
    // that uses it.
    ProbeDialog* probePointer = nullptr;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
        if (message == kWorkerDone) EndDialog(dialog, 7);
        if (message != WM_INITDIALOG) return;
        worker = std::thread([&, dialog] {
            SendMessageW(dialog, kWorkerAsks, 11, 0);
            // Counted right after SendMessageW returns: finding 1 here shows that the handler had
            // already run while the sender waited.
            seen.askedBeforeReturn = probePointer->Seen(kWorkerAsks).size();
            HWND pane = GetDlgItem(dialog, 1005);
            seen.setText = SetWindowTextW(pane, u"from the worker");
            WCHAR buffer[64] = {};
            GetWindowTextW(pane, buffer, 64);
            seen.text = buffer;
            seen.length = GetWindowTextLengthW(pane);
            HWND bar = GetDlgItem(dialog, 1003);
            // PBM_SETPOS returns the previous position. The first call gives 0 and the second 40;
            // the 150 is then cut to the top of the default range, so the bar reads 100.
            seen.positions[0] = SendMessageW(bar, PBM_SETPOS, 40, 0);
            seen.positions[1] = SendMessageW(bar, PBM_SETPOS, 150, 0);
            seen.positions[2] = SendMessageW(bar, PBM_GETPOS, 0, 0);
            // The worker then spins until the dialog's window is gone, so that the next send is
            // sure to meet a dead handle.
            PostMessageW(dialog, kWorkerDone, 0, 0);
            while (IsWindow(dialog)) std::this_thread::yield();
            SetLastError(0xdeadbeef);
            seen.afterEnd = SendMessageW(dialog, kWorkerAsks, 0, 0);
            seen.afterEndError = GetLastError();
        });
    });
    probePointer = &probe;

    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), 7);
    worker.join();

    auto asked = probe.Seen(kWorkerAsks);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].thread, dialogThread);
    EXPECT_EQ(asked[0].wParam, 11u);
    EXPECT_EQ(seen.askedBeforeReturn, 1u);
    EXPECT_TRUE(seen.setText);
    EXPECT_EQ(seen.text, u"from the worker");
    // The text has 15 characters; the terminating zero is not counted.
    EXPECT_EQ(seen.length, 15);
    EXPECT_EQ(seen.positions[0], 0);
    EXPECT_EQ(seen.positions[1], 40);
    EXPECT_EQ(seen.positions[2], 100);
    EXPECT_EQ(seen.afterEnd, 0);
    EXPECT_EQ(seen.afterEndError, DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(sim::control::ControlText(1005), u"from the worker");
}

TEST_F(Messages, PostedMessagesArriveInOrderAfterTheHandlerThatPostedThem) {
    HINSTANCE module = PaneDialog();
    BOOL pointerPost = TRUE, badWindowPost = TRUE;
    DWORD pointerError = 0, badWindowError = 0;
    // The values 60 and 80 occur twice, so a queue that merged or dropped repeated messages would
    // be noticed.
    const int positions[] = {20, 30, 60, 80, 60, 80, 100};
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
        if (message == WM_INITDIALOG) {
            HWND bar = GetDlgItem(dialog, 1003);
            for (int position : positions) PostMessageW(bar, PBM_SETPOS, position, 0);
            for (UINT m = WM_USER + 1; m <= WM_USER + 3; ++m) PostMessageW(dialog, m, 0, 0);
            // Sent from the window's own thread, this calls the procedure directly and overtakes
            // the messages already waiting in the queue.
            SendMessageW(dialog, WM_USER + 9, 0, 0);
            SetLastError(0xdeadbeef);
            // WM_SETTEXT carries a pointer that may no longer be valid when a posted message is
            // handled, so the system refuses to post it.
            pointerPost = PostMessageW(dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"lost"));
            pointerError = GetLastError();
            SetLastError(0xdeadbeef);
            badWindowPost = PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0);
            badWindowError = GetLastError();
        }
        // This message was posted last, so the bar's seven messages have been handled by the time
        // the dialog ends.
        if (message == WM_USER + 3) EndDialog(dialog, 1);
    });

    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), 1);

    // System messages and commands lie below WM_USER and are filtered out; only the initialisation
    // and the test's own messages are compared.
    std::vector<UINT> order;
    for (const auto& seen : probe.Seen())
        if (seen.message == WM_INITDIALOG || seen.message > WM_USER) order.push_back(seen.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_INITDIALOG, WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_FALSE(pointerPost);
    EXPECT_EQ(pointerError, DWORD(ERROR_MESSAGE_SYNC_ONLY));
    EXPECT_FALSE(badWindowPost);
    EXPECT_EQ(badWindowError, DWORD(ERROR_INVALID_WINDOW_HANDLE));
    std::vector<int> logged;
    for (const auto& line : Events("progress")) logged.push_back(line["pos"]);
    EXPECT_EQ(logged, std::vector<int>(std::begin(positions), std::end(positions)));
}

// Setting text from another thread sends a message that the dialog's thread must answer, although
// that thread is inside MessageBoxW. If the box's loop did not answer, the pane would never change
// and the user would never get to the box.
TEST_F(Messages, ADialogThreadInAMessageBoxStillAnswersItsWorker) {
    HINSTANCE module = PaneDialog();
    std::thread worker;
    BOOL workerSet = FALSE;
    int answer = 0;
    ProbeDialog probe([&](HWND dialog, UINT message, WPARAM, LPARAM) {
        // Posting puts the message box off until initialisation is over, so the dialog is already
        // shown when the box opens.
        if (message == WM_INITDIALOG) PostMessageW(dialog, WM_USER + 1, 0, 0);
        if (message != WM_USER + 1) return;
        worker = std::thread([&, dialog] { workerSet = SetWindowTextW(GetDlgItem(dialog, 1005), u"changed"); });
        answer = MessageBoxW(dialog, u"Wait for the worker", u"Waiting", MB_OK);
        EndDialog(dialog, answer);
    });
    // The first step looks at the dialog behind the box and must be met before the second answers
    // the box.
    sim::control::ScriptUser(
        {UserStep::OnDialog("200").TextEquals(1005, u"changed"), UserStep::OnMessageBox(u"Wait").Answer(IDOK)});

    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(200), nullptr, ProbeDialog::Proc, 0), IDOK);
    worker.join();

    EXPECT_TRUE(workerSet);
    // The worker starts before the box opens, yet "text" must follow "messagebox": its message can
    // run only once the dialog's thread is back in a message loop, and that is the box's own.
    std::vector<std::string> order;
    for (const auto& line : sim::control::UiLog()) order.push_back(line["event"]);
    // The owner is disabled while its message box shows.
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "enabled", "messagebox", "text", "user", "user",
                                               "messagebox_ended", "enabled", "ended"}));
    auto enabled = Events("enabled");
    EXPECT_EQ(enabled[0]["enabled"], false);
    EXPECT_EQ(enabled[1]["enabled"], true);
}

}  // namespace
}  // namespace wintest
