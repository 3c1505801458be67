// The mark a quiet one-click installation leaves in its folder when it
// failed and could not take back all it had installed. setup reads it: the
// install folder, with its uninstaller, then stays for what remains.
#pragma once

#include "platform/win32.h"

const WCHAR kUndoIncompleteMark[] = TEXT("qelclick.kept");
