// What a worker shows in its dialog. Every call does nothing without a
// dialog (NULL), so that a quiet run takes the same steps and shows nothing.
#pragma once

#include "platform/win32.h"

// Posts the position (0 to 100) to the dialog's progress bar, so that the
// worker never waits for the dialog thread.
void PostProgress(HWND dialog, int progressBar, int position);
// Shows or hides one control of the dialog.
void ShowControl(HWND dialog, int control, int show);
// Appends the text at the end of the dialog's edit control.
void AppendToPane(HWND dialog, int pane, LPCWSTR text);
