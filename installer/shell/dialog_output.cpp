/*
 * Passes a worker's output to dialog controls looked up by their number; progress is posted, while
 * text is sent and waits until the edit control has handled it.
 */
#include "installer/shell/dialog_output.h"

void PostProgress(HWND dialog, int progressBar, int position) {
    if (dialog) PostMessageW(GetDlgItem(dialog, progressBar), PBM_SETPOS, (WPARAM)position, 0);
}

void ShowControl(HWND dialog, int control, int show) {
    if (dialog) ShowWindow(GetDlgItem(dialog, control), show);
}

void AppendToPane(HWND dialog, int pane, LPCWSTR text) {
    if (!dialog) return;
    HWND edit = GetDlgItem(dialog, pane);
    int length = GetWindowTextLengthW(edit);
    // An empty selection at the end makes the replacement an insertion.
    SendMessageW(edit, EM_SETSEL, (WPARAM)length, (LPARAM)length);
    SendMessageW(edit, EM_REPLACESEL, FALSE, (LPARAM)text);
}
