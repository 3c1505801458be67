// Modal dialogs from DLGTEMPLATEEX resources, the dialog manager's default
// handling, and what a person's click, key or close box does to a dialog.
#include <algorithm>

#include "platform/host/resources/resources.h"
#include "platform/host/windows/windows.h"

namespace sim::ui {
namespace {

// Turns a binary dialog template into windows, runs them modally and gives dialogs their default
// behaviour. DialogBoxParamW has ParseDialogTemplate read the resource through this bounds-checked
// reader, builds the dialog and its controls, sends WM_INITDIALOG and then loops until EndDialog
// marks the dialog as ended. DialogWindowProc asks the dialog's own procedure first and handles
// what that leaves. The *CommandLocked functions translate a click, key or close box into a
// message, or give the reason it is ignored. Window state is guarded by Ui().mutex, which must be
// free whenever a dialog procedure runs.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    // Reads two bytes, low one first: 34 12 gives 0x1234. Past the end it returns 0 and clears ok_
    // for good, so a caller can read a run of fields and check ok() once afterwards.
    WORD Word() {
        if (at_ + 2 > bytes_.size()) return Fail();
        WORD value = static_cast<WORD>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return value;
    }
    DWORD Dword() {
        // Read in a statement of its own, since two Word() calls in one expression could run in
        // either order and swap the halves.
        DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        if (at_ + 1 > bytes_.size()) return static_cast<BYTE>(Fail());
        return bytes_[at_++];
    }
    std::u16string String() {
        std::u16string text;
        // Ends at the terminator, or at the end of the data, where the failing Word() also returns
        // 0.
        while (ok_) {
            WORD c = Word();
            if (c == 0) break;
            text += static_cast<char16_t>(c);
        }
        return text;
    }
    // A text, or 0xFFFF and a number; an empty text is a single 0.
    void TextOrOrdinal(std::u16string* text, WORD* ordinal) {
        // This word may already be the text's first character, so it is put back in front of the
        // rest. The words FFFF 0080 set the ordinal to 0x80 and leave the text alone.
        WORD first = Word();
        if (first == 0xFFFF) {
            *ordinal = Word();
        } else if (first != 0) {
            *text = static_cast<char16_t>(first) + String();
        }
    }
    // Rounds up to a multiple of 4 counted from the start of the resource: 5 becomes 8, and 8
    // stays. The result may pass the end, in which case the next read fails.
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }
    std::vector<uint8_t> Bytes(size_t count) {
        if (at_ + count > bytes_.size()) {
            Fail();
            return {};
        }
        std::vector<uint8_t> out(bytes_.begin() + at_, bytes_.begin() + at_ + count);
        at_ += count;
        return out;
    }

private:
    WORD Fail() {
        ok_ = false;
        return 0;
    }
    // Held by reference, so the bytes must outlive the reader.
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// List boxes, scroll bars and combo boxes get a name here but no kind from KindOfClass: a template
// with one parses, and DialogBoxParamW then refuses it with ERROR_CANNOT_FIND_WND_CLASS.
const char16_t* PredefinedClass(WORD atom) {
    switch (atom) {
        case 0x80:
            return u"Button";
        case 0x81:
            return u"Edit";
        case 0x82:
            return u"Static";
        case 0x83:
            return u"ListBox";
        case 0x84:
            return u"ScrollBar";
        case 0x85:
            return u"ComboBox";
        default:
            return nullptr;
    }
}

std::optional<WindowKind> KindOfClass(const std::u16string& name) {
    struct Known {
        const char16_t* name;
        WindowKind kind;
    };
    static const Known known[] = {{u"Button", WindowKind::Button},
                                  {u"Static", WindowKind::Static},
                                  {u"Edit", WindowKind::Edit},
                                  {u"msctls_progress32", WindowKind::Progress},
                                  {u"SysTreeView32", WindowKind::Tree}};
    for (const auto& k : known)
        if (EqualNoCase(name, k.name)) return k.kind;
    return std::nullopt;
}

// A numeric resource name becomes its decimal digits, so resource 101 is named "101".
std::string TemplateName(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(name)));
    return Utf8(Str(name));
}

// Finds the entry by the address of its data, not its content, so a copy of the bytes would not
// match. Gives 0 when no entry does.
LANGID LanguageOf(HINSTANCE instance, const std::vector<uint8_t>* bytes) {
    const auto* entries = resources::Entries(instance ? instance : resources::ProgramModule());
    if (entries)
        for (const auto& entry : *entries)
            if (&entry.data == bytes) return entry.language;
    return 0;
}

}  // namespace

// Fills *out only on success; a template cut short or with an unknown class atom leaves it
// unchanged.
bool ParseDialogTemplate(const std::vector<uint8_t>& bytes, DialogTemplate* out) {
    TemplateReader in(bytes);
    DialogTemplate t;
    WORD version = in.Word();
    WORD signature = in.Word();
    // These two words mark the extended format. A plain DLGTEMPLATE has its style here and is
    // rejected.
    if (!in.ok() || version != 1 || signature != 0xFFFF) return false;
    t.helpId = in.Dword();
    t.exStyle = in.Dword();
    t.style = in.Dword();
    WORD count = in.Word();
    t.x = in.Short();
    t.y = in.Short();
    t.cx = in.Short();
    t.cy = in.Short();
    in.TextOrOrdinal(&t.menu, &t.menuOrdinal);
    in.TextOrOrdinal(&t.className, &t.classOrdinal);
    t.title = in.String();
    // The font fields are present only with this style; reading them without it would swallow the
    // start of the first item.
    if (t.style & DS_SETFONT) {
        t.pointSize = in.Word();
        t.weight = in.Word();
        t.italic = in.Byte();
        t.charset = in.Byte();
        t.typeface = in.String();
    }
    // Checking ok() stops the loop at the end of the data even when the count promises more items.
    for (WORD i = 0; i < count && in.ok(); ++i) {
        // Each item starts on a 4-byte boundary, while the strings before it may end on any even
        // offset.
        in.AlignDword();
        DialogItemTemplate item;
        item.helpId = in.Dword();
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = in.Dword();
        in.TextOrOrdinal(&item.className, &item.classAtom);
        // An atom is replaced by its class name, so that later code needs to look at className
        // alone: 0x80 becomes "Button".
        if (item.classAtom) {
            const char16_t* name = PredefinedClass(item.classAtom);
            if (!name) return false;
            item.className = name;
        }
        in.TextOrOrdinal(&item.text, &item.textOrdinal);
        // The size in bytes of the creation data, which must be read past to reach the next item.
        WORD extra = in.Word();
        item.creationData = in.Bytes(extra);
        t.items.push_back(item);
    }
    if (!in.ok()) return false;
    *out = t;
    return true;
}

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc;
    {
        // The lock covers only fetching the procedure. The procedure may call GetDlgItem or
        // EndDialog, which lock the same non-recursive mutex and would deadlock if it were still
        // held.
        std::lock_guard<std::mutex> guard(Ui().mutex);
        Window* dialog = FindLocked(hwnd);
        if (!dialog) return 0;
        proc = dialog->proc;
    }
    INT_PTR handled = proc ? proc(hwnd, message, wParam, lParam) : FALSE;
    // A procedure that handles a message leaves its result in DWLP_MSGRESULT,
    // which nothing here sets: 0.
    if (message == WM_INITDIALOG) return handled;
    if (handled) return 0;
    switch (message) {
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return TextMessage(hwnd, message, wParam, lParam);
        case DM_GETDEFID: {
            std::lock_guard<std::mutex> guard(Ui().mutex);
            Window* dialog = FindLocked(hwnd);
            // The id goes in the low word and DC_HASDEFID in the high one, which is how
            // KeyCommandLocked takes them apart. A plain 0 means there is no default button.
            return dialog && dialog->defaultId ? MAKELONG(dialog->defaultId, DC_HASDEFID) : 0;
        }
        case WM_SYSCOMMAND:
            // The low four bits of a system command are not part of it and are masked off.
            // WM_CLOSE goes through the window again, so the dialog's procedure sees it before the
            // default below.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CLOSE: {
            // Closing is cancelling, unless the Cancel button is disabled.
            std::lock_guard<std::mutex> guard(Ui().mutex);
            Window* dialog = FindLocked(hwnd);
            if (!dialog) return 0;
            Window* cancel = ChildLocked(*dialog, IDCANCEL);
            if (cancel && !cancel->enabled) {
                LogLocked(
                    {{"event", "beep"}, {"hwnd", reinterpret_cast<uintptr_t>(hwnd)}, {"dialog", dialog->templateName}});
                return 0;
            }
            // Posted, not sent, because the lock is held here. The command goes out even if the
            // dialog has no Cancel button, with a null control handle.
            PostLocked(*dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(cancel ? cancel->hwnd : nullptr));
            return 0;
        }
        default:
            return 0;
    }
}

// Only builds the command; delivering it is up to the caller, who holds the lock. The first test
// that fails supplies the reason, and *ignored is written only when nothing is returned.
std::optional<Command> ClickCommandLocked(Window& dialog, Window* control, std::string* ignored) {
    if (!control) {
        *ignored = "no such button";
    } else if (!dialog.enabled) {
        *ignored = "the dialog is disabled";
    } else if (!VisibleLocked(*control)) {
        *ignored = "the button is hidden";
    } else if (!control->enabled) {
        *ignored = "the button is disabled";
    } else if (control->kind != WindowKind::Button) {
        *ignored = "not a button";
    } else {
        return Command{WM_COMMAND, MAKEWPARAM(control->id, BN_CLICKED), reinterpret_cast<LPARAM>(control->hwnd)};
    }
    return std::nullopt;
}

// defId is a reply in the form of DM_GETDEFID. MAKELONG(6, DC_HASDEFID) makes Enter press button
// 6, while 0 makes it send IDOK, whether or not such a button exists.
std::optional<Command> KeyCommandLocked(Window& dialog, Key key, LRESULT defId, std::string* ignored) {
    if (!dialog.enabled) {
        *ignored = "the dialog is disabled";
        return std::nullopt;
    }
    // Escape sends IDCANCEL even without a Cancel button; the control handle is then null.
    if (key == Key::Escape) {
        Window* cancel = ChildLocked(dialog, IDCANCEL);
        return Command{WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(cancel ? cancel->hwnd : nullptr)};
    }
    int id = IDOK;
    if (HIWORD(defId) == DC_HASDEFID) {
        id = LOWORD(defId);
        Window* button = ChildLocked(dialog, id);
        if (button && !button->enabled) {
            *ignored = "the default button is disabled";
            return std::nullopt;
        }
    }
    Window* button = ChildLocked(dialog, id);
    return Command{WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button ? button->hwnd : nullptr)};
}

std::optional<Command> CloseBoxCommandLocked(Window& dialog, std::string* ignored) {
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so a simple non-zero test would take
    // a bordered dialog for one with a caption.
    if ((dialog.style & WS_CAPTION) != WS_CAPTION || !(dialog.style & WS_SYSMENU)) {
        *ignored = "the dialog has no close box";
    } else if (!dialog.enabled) {
        *ignored = "the dialog is disabled";
    } else {
        // Takes the long way round: DialogWindowProc turns this into WM_CLOSE, and that into an
        // IDCANCEL command, unless the dialog's procedure handles one of them first.
        return Command{WM_SYSCOMMAND, SC_CLOSE, 0};
    }
    return std::nullopt;
}

}  // namespace sim::ui

using namespace sim;
using namespace sim::ui;

// The checks that return -1 all come before CreateWindows and before the owner is disabled, so a
// failure has nothing to undo.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
    std::string name = TemplateName(templateName);
    if (Fault("DialogBoxParamW", Utf16(name))) return -1;
    const std::vector<uint8_t>* bytes = resources::Find(instance, RT_DIALOG, templateName);
    if (!bytes) return -1;
    DialogTemplate source;
    if (!ParseDialogTemplate(*bytes, &source)) {
        SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }

    // The dialog is element 0 and the controls follow in template order; the focus search below
    // relies on this and starts at 1.
    std::vector<std::shared_ptr<Window>> windows;
    auto dialog = std::make_shared<Window>();
    dialog->kind = WindowKind::Dialog;
    dialog->className = u"#32770";
    dialog->text = source.title;
    dialog->style = source.style;
    dialog->exStyle = source.exStyle;
    dialog->x = source.x;
    dialog->y = source.y;
    dialog->cx = source.cx;
    dialog->cy = source.cy;
    dialog->enabled = !(source.style & WS_DISABLED);
    dialog->proc = dialogProc;
    dialog->templateName = name;
    dialog->language = LanguageOf(instance, bytes);
    windows.push_back(dialog);
    for (const auto& item : source.items) {
        auto kind = KindOfClass(item.className);
        if (!kind) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return -1;
        }
        auto control = std::make_shared<Window>();
        control->kind = *kind;
        control->className = item.className;
        control->text = item.text;
        control->style = item.style;
        control->exStyle = item.exStyle;
        control->id = static_cast<int>(item.id);
        control->x = item.x;
        control->y = item.y;
        control->cx = item.cx;
        control->cy = item.cy;
        control->visible = (item.style & WS_VISIBLE) != 0;
        control->enabled = !(item.style & WS_DISABLED);
        // The button type is a number in the low bits, not a flag, so it is masked and compared.
        // The first default push button wins.
        if (*kind == WindowKind::Button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !dialog->defaultId)
            dialog->defaultId = control->id;
        windows.push_back(control);
    }
    // Moved only now, since the loop above still reads source.items.
    dialog->source = std::move(source);

    HWND hwnd = CreateWindows(windows);
    HWND focus = nullptr;
    for (size_t i = 1; i < windows.size() && !focus; ++i)
        if ((windows[i]->style & WS_TABSTOP) && windows[i]->visible && windows[i]->enabled) focus = windows[i]->hwnd;
    // EnableWindow returns non-zero if the window was already disabled. The flag is thus set only
    // when this call disabled the owner, and an owner disabled beforehand stays so at the end.
    bool ownerDisabled = owner && !EnableWindow(owner, FALSE);
    StartUser();

    // Sent while the dialog is still hidden and the lock is free. If the procedure calls EndDialog
    // here, the block below skips showing the dialog, and the loop's condition already holds.
    SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        if (!dialog->ended) {
            dialog->visible = true;
            dialog->shown = true;
            UpdateTopLevelLocked(*dialog);
            LogLocked(DialogSnapshotLocked(*dialog));
            RenderLocked(*dialog, "dialog " + name + " shown");
            ChangedLocked();
        }
    }
    RunMessageLoop([&] { return dialog->ended || dialog->destroyed; });
    INT_PTR result;
    {
        std::lock_guard<std::mutex> guard(Ui().mutex);
        result = dialog->result;
        // A dialog that ended during WM_INITDIALOG was never logged as shown, so it gets no end
        // record either.
        if (dialog->shown) {
            LogLocked({{"event", "ended"},
                       {"hwnd", reinterpret_cast<uintptr_t>(hwnd)},
                       {"dialog", name},
                       {"result", result}});
            RenderLocked(*dialog, "dialog " + name + " ended with " + std::to_string(result));
        }
        dialog->visible = false;
    }
    // Sent without the lock and before DestroyWindows, so that DialogWindowProc can still find the
    // window and call its procedure.
    Dispatch(hwnd, WM_DESTROY, 0, 0);
    DestroyWindows(hwnd);
    if (ownerDisabled) EnableWindow(owner, TRUE);
    return result;
}

// Only marks the dialog as ended and stores the result; DialogBoxParamW takes the windows down
// once its loop notices.
BOOL WINAPI EndDialog(HWND hwnd, INT_PTR result) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* dialog = FindLocked(hwnd);
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (dialog->kind != WindowKind::Dialog) {
        SetLastError(ERROR_WINDOW_NOT_DIALOG);
        return FALSE;
    }
    // The first call decides the result. A later one still returns TRUE but changes nothing.
    if (!dialog->ended) {
        // Comes first so that pending tree changes are logged ahead of the dialog's end record.
        LogTreeChangesLocked();
        dialog->ended = true;
        dialog->result = result;
        ChangedLocked();
    }
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hwnd, int id) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* dialog = FindLocked(hwnd);
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Window* control = ChildLocked(*dialog, id);
    if (!control) {
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    return control->hwnd;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Top-level windows have no control id. Their 0 leaves the last error alone, unlike the 0 for
    // a bad handle.
    return window->kind == WindowKind::Dialog || window->kind == WindowKind::MessageBox ? 0 : window->id;
}
