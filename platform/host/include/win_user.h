// user32 and the common controls as the programs use them: modal dialogs
// from resource templates, the standard and common control classes, window
// messages across threads, message boxes and top-level window enumeration.
#pragma once

#include "win_base.h"

// A dialog procedure returns TRUE for a message it handled and FALSE to leave it to the dialog
// manager; it does not call a default procedure itself.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// Returning FALSE ends the enumeration early.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

#ifndef MAKELPARAM
// The cast to DWORD stops sign extension where LPARAM has 64 bits: MAKELPARAM(0, 0x8000) gives
// 0x80000000 and not a value with the upper half filled.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#endif

// Raised on Windows when a message whose parameters are pointers is posted instead of sent, since
// the memory could be gone before the message is handled.
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#define ERROR_INVALID_MSGBOX_STYLE 1158L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_NOT_DIALOG 1420L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// Equal to WS_BORDER | WS_DLGFRAME, so a test for a caption must compare both bits: (style &
// WS_CAPTION) == WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

// Dialog styles.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
// Comes to 0x48; as with WS_CAPTION, a test has to find both bits set.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Button, static and edit control styles.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
// The low four bits hold one button type as a number, so mask first and then compare with ==;
// BS_PUSHBUTTON is 0 and can't be found with & alone.
#define BS_TYPEMASK 0x0000000FL
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define ES_LEFT 0x0000L
#define ES_MULTILINE 0x0004L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L

// Window messages.
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400
// Windows uses the low four bits of WM_SYSCOMMAND's wParam itself, so compare (wParam & 0xFFF0)
// with this.
#define SC_CLOSE 0xF060
// The notification code fills the high word of WM_COMMAND's wParam; as it is 0, a click's wParam
// equals the button's identifier.
#define BN_CLICKED 0
// Numbers from WM_USER up have meaning only within one window class: this one is for dialogs, and
// PBM_SETRANGE just after it is for progress bars.
#define DM_GETDEFID (WM_USER + 0)
// Found in the high word of DM_GETDEFID's result when there is a default button, whose identifier
// is then the low word.
#define DC_HASDEFID 0x534B

// Edit control messages.
#define EM_GETSEL 0x00B0
// Start 0 with end -1 selects the whole text; setting both to the text length puts the caret at
// the end, so that EM_REPLACESEL appends.
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2

// Dialog box command identifiers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
// The numbering jumps from 7 to 10, so code must not treat the identifiers as one unbroken range.
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5

// Message box types and icons.
#define MB_OK 0x00000000L
// The button sets are numbers and not bits: MB_YESNOCANCEL is 3, the same as MB_OKCANCEL |
// MB_ABORTRETRYIGNORE.
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
// Icons are numbered in their own four bits too, so 0x30 is a third icon and not HAND with
// QUESTION.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// The masks take a style apart: 0x134 & MB_TYPEMASK is 4 (MB_YESNO), & MB_ICONMASK is 0x30
// (MB_ICONEXCLAMATION), and & MB_DEFMASK is 0x100 (MB_DEFBUTTON2).
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// Progress bar (msctls_progress32).
#define PROGRESS_CLASSW u"msctls_progress32"
// Both limits travel in one lParam as 16-bit halves, as in MAKELPARAM(0, 100), so neither can
// exceed 65535.
#define PBM_SETRANGE (WM_USER + 1)
// comctl32's class registration. The simulated machine has the common
// control classes at all times; the call checks its record as Windows does.
typedef struct tagINITCOMMONCONTROLSEX {
    // The caller sets this to sizeof(INITCOMMONCONTROLSEX) before the call.
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_PROGRESS_CLASS 0x00000020
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_GETPOS (WM_USER + 8)

// Tree view (SysTreeView32).
#define WC_TREEVIEWW u"SysTreeView32"
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIS_EXPANDED 0x0020

// Reserved values and not addresses of items; compare a handle with them before using it to find
// an item.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Equals COLLAPSE | EXPAND in value but is an action of its own, so test for it before testing
// single bits.
#define TVE_TOGGLE 0x0003

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004

#define TV_FIRST 0x1100
// The offsets are decimal on a hexadecimal base: 0x1100 + 50 is 0x1132.
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_GETITEMW (TV_FIRST + 62)

typedef struct tagTVITEMW {
    // TVIF_ bits saying which members count; the others are ignored on input and not filled on
    // output.
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    // Size of the pszText buffer in characters, needed when an item's text is being read.
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW, *LPTVITEMW;

// Starts with TVITEMW's members in the same order, which lets TVINSERTSTRUCTW overlay the two;
// keep both in step.
typedef struct tagTVITEMEXW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
    int iIntegral;
    UINT uStateEx;
    HWND hwnd;
    int iExpandedImage;
    int iReserved;
} TVITEMEXW, *LPTVITEMEXW;

typedef struct tagTVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    union {
        TVITEMEXW itemex;
        TVITEMW item;
    };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;

// Dialogs.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam);
// The dialog procedure ends its dialog with this, and result becomes the return value of
// DialogBoxParamW.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND window);

// Windows.
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
// maxCount includes the terminating null, so a buffer for the whole text needs
// GetWindowTextLengthW + 1 characters.
int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount);
int WINAPI GetWindowTextLengthW(HWND window);
// Waits until the receiving window has handled the message, so pointers to the caller's locals may
// be passed; PostMessageW returns at once.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM lParam);
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL WINAPI SetForegroundWindow(HWND window);

// Message boxes.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
