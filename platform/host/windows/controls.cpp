// The control classes of the dialogs: Button, Static, Edit, and the common
// controls msctls_progress32 and SysTreeView32, which need no
// InitCommonControls here.
#include <algorithm>
#include <atomic>

#include "platform/host/windows/windows.h"

namespace sim::ui {
namespace {

// Answers the messages sent to the controls of a dialog. ControlWindowProc hands text messages to
// TextMessage before it takes Ui().mutex, then looks the window up under that lock and passes
// other messages on by kind; the helpers work on the window's own fields and expect the lock to be
// held. A tree keeps its nodes in one map keyed by handle, while roots and each node's children
// list hold the order of siblings, so an insertion or deletion must update both. Handles come from
// this one counter shared by all trees, and 0 stands for no item or the top level.
std::atomic<uintptr_t> nextTreeItem{0x2000};

HTREEITEM Item(uintptr_t handle) { return reinterpret_cast<HTREEITEM>(handle); }
uintptr_t Handle(HTREEITEM item) { return reinterpret_cast<uintptr_t>(item); }

// Cuts the text to fit and still ends it with a 0: "Hello" with a capacity of 4 gives "Hel" and
// the terminator. A null buffer or a capacity below 1 writes nothing.
void CopyText(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return;
    size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy(text.begin(), text.begin() + count, buffer);
    buffer[count] = 0;
}

LRESULT EditMessage(Window& edit, UINT message, WPARAM wParam, LPARAM lParam) {
    size_t length = edit.text.size();
    switch (message) {
        case EM_GETSEL: {
            DWORD start = static_cast<DWORD>(edit.selStart), end = static_cast<DWORD>(edit.selEnd);
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
            // The return value has only 16 bits for each position, so a larger one gives -1; the
            // two DWORDs written above still carry the full values.
            return start > 0xFFFF || end > 0xFFFF ? -1 : MAKELONG(start, end);
        }
        case EM_SETSEL: {
            // Narrowing to int first makes 0xFFFFFFFF count as -1 even where WPARAM is 64 bits
            // wide.
            long start = static_cast<long>(static_cast<int>(wParam));
            long end = static_cast<long>(static_cast<int>(lParam));
            if (start == -1) {
                // Deselects, leaving the caret where the selection ended.
                edit.selStart = edit.selEnd;
                return 0;
            }
            // A negative or too large position means the end of the text, and the two may come in
            // either order: in a text of 5 characters, (0, -1) selects 0 to 5 and (4, 2) selects 2
            // to 4.
            size_t a = start < 0 || static_cast<size_t>(start) > length ? length : static_cast<size_t>(start);
            size_t b = end < 0 || static_cast<size_t>(end) > length ? length : static_cast<size_t>(end);
            edit.selStart = std::min(a, b);
            edit.selEnd = std::max(a, b);
            return 0;
        }
        case EM_REPLACESEL: {
            std::u16string insert = Str(reinterpret_cast<LPCWSTR>(lParam));
            // Clamping keeps replace() within the text, as it throws for a start past the end.
            // With "abcd" and the selection 1 to 3, inserting "X" gives "aXd" and leaves the caret
            // at 2.
            size_t start = std::min(edit.selStart, length), end = std::min(edit.selEnd, length);
            edit.text.replace(start, end - start, insert);
            edit.selStart = edit.selEnd = start + insert.size();
            // Inserting nothing at a bare caret leaves the text as it was, so it is neither logged
            // nor signalled.
            if (!insert.empty() || start != end) {
                LogControlChangeLocked(edit, "text", Utf8(edit.text));
                ChangedLocked();
            }
            return 0;
        }
        default:
            return 0;
    }
}

LRESULT ProgressMessage(Window& bar, UINT message, WPARAM wParam, LPARAM lParam) {
    // Used by the messages that move the bar. std::clamp needs its upper bound not to be below the
    // lower one, hence the max: a range whose high end lies below its low end pins the position to
    // low.
    auto clampAndShow = [&](int position) {
        bar.pos = std::clamp(position, bar.low, std::max(bar.low, bar.high));
        LogControlChangeLocked(bar, "progress", bar.pos);
        ChangedLocked();
    };
    switch (message) {
        case PBM_SETRANGE: {
            LRESULT previous = MAKELONG(bar.low, bar.high);
            bar.low = LOWORD(lParam);
            bar.high = HIWORD(lParam);
            // Keeps the position inside the new range, without a log entry or signal: at 80, a new
            // range of 0 to 50 moves it to 50.
            bar.pos = std::clamp(bar.pos, bar.low, std::max(bar.low, bar.high));
            return previous;
        }
        case PBM_SETPOS: {
            int previous = bar.pos;
            clampAndShow(static_cast<int>(wParam));
            return previous;
        }
        case PBM_DELTAPOS: {
            int previous = bar.pos;
            // The cast lets a step be negative. In a range of 0 to 100, a step of 20 from 90 stops
            // at 100 and the message returns 90.
            clampAndShow(bar.pos + static_cast<int>(wParam));
            return previous;
        }
        case PBM_GETPOS:
            return bar.pos;
        default:
            return 0;
    }
}

// The list that holds a parent's children in order, with 0 for the top level. The parent must
// exist, because operator[] would otherwise add an empty node for it.
std::vector<uintptr_t>& Level(Window& tree, uintptr_t parent) {
    return parent ? tree.items[parent].children : tree.roots;
}

void DeleteSubtree(Window& tree, uintptr_t handle) {
    auto found = tree.items.find(handle);
    if (found == tree.items.end()) return;
    // Loops over a copy, because each recursive call removes the child from this very list.
    for (uintptr_t child : std::vector<uintptr_t>(found->second.children)) DeleteSubtree(tree, child);
    auto& level = Level(tree, found->second.parent);
    level.erase(std::remove(level.begin(), level.end(), handle), level.end());
    tree.items.erase(handle);
}

// Unlike the edit and progress controls, a tree logs nothing at this point; it sets a flag and
// signals the change.
void TreeChanged(Window& tree) {
    tree.treeChanged = true;
    ChangedLocked();
}

LRESULT InsertItem(Window& tree, const TVINSERTSTRUCTW* insert) {
    if (!insert) return 0;
    uintptr_t parent = insert->hParent == TVI_ROOT || !insert->hParent ? 0 : Handle(insert->hParent);
    // A parent that is not in this tree yields 0 and leaves the tree untouched.
    if (parent && !tree.items.count(parent)) return 0;
    const TVITEMW& item = insert->item;
    TreeNode node;
    node.parent = parent;
    if ((item.mask & TVIF_TEXT) && item.pszText) node.text = item.pszText;
    // A new item has no children yet, so it starts collapsed whatever the caller asks; TVM_EXPAND
    // sets the bit later.
    if (item.mask & TVIF_STATE) node.state = item.state & item.stateMask & ~TVIS_EXPANDED;
    if (item.mask & TVIF_PARAM) node.param = item.lParam;
    uintptr_t handle = nextTreeItem.fetch_add(1);
    auto& level = Level(tree, parent);
    if (insert->hInsertAfter == TVI_FIRST) {
        level.insert(level.begin(), handle);
    } else {
        // TVI_LAST, or a handle that is not on this level, is not found and so appends. With
        // siblings a and b, inserting after a gives a, new, b.
        auto after = std::find(level.begin(), level.end(), Handle(insert->hInsertAfter));
        level.insert(after == level.end() ? level.end() : after + 1, handle);
    }
    // Added only once the level is updated, since level may refer into a node of the same map that
    // grows here.
    tree.items[handle] = node;
    TreeChanged(tree);
    return static_cast<LRESULT>(handle);
}

uintptr_t NextItem(Window& tree, UINT flag, uintptr_t handle) {
    auto found = tree.items.find(handle);
    switch (flag) {
        case TVGN_ROOT:
            return tree.roots.empty() ? 0 : tree.roots.front();
        case TVGN_CHILD:
            // No item, or TVI_ROOT, counts as the parent of the top level, so a walk can start
            // from either.
            if (!handle || Item(handle) == TVI_ROOT) return tree.roots.empty() ? 0 : tree.roots.front();
            return found == tree.items.end() || found->second.children.empty() ? 0 : found->second.children.front();
        case TVGN_PARENT:
            return found == tree.items.end() ? 0 : found->second.parent;
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            if (found == tree.items.end()) return 0;
            auto& level = Level(tree, found->second.parent);
            auto at = std::find(level.begin(), level.end(), handle);
            if (flag == TVGN_NEXT) return at + 1 < level.end() ? *(at + 1) : 0;
            return at == level.begin() ? 0 : *(at - 1);
        }
        default:
            return 0;
    }
}

LRESULT TreeMessage(Window& tree, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TVM_INSERTITEMW:
            return InsertItem(tree, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
        case TVM_DELETEITEM: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            // A null handle or TVI_ROOT empties the whole tree.
            if (!item || item == TVI_ROOT) {
                tree.items.clear();
                tree.roots.clear();
            } else if (tree.items.count(Handle(item))) {
                DeleteSubtree(tree, Handle(item));
            } else {
                return FALSE;
            }
            TreeChanged(tree);
            return TRUE;
        }
        case TVM_EXPAND: {
            auto found = tree.items.find(static_cast<uintptr_t>(lParam));
            // An item without children cannot be expanded.
            if (found == tree.items.end() || found->second.children.empty()) return FALSE;
            UINT& state = found->second.state;
            UINT before = state;
            // Only the low two bits choose the action; higher flag bits have no effect, and 0 is
            // refused.
            switch (wParam & 0x3) {
                case TVE_EXPAND:
                    state |= TVIS_EXPANDED;
                    break;
                case TVE_COLLAPSE:
                    state &= ~TVIS_EXPANDED;
                    break;
                case TVE_TOGGLE:
                    state ^= TVIS_EXPANDED;
                    break;
                default:
                    return FALSE;
            }
            // Expanding an item that is already expanded still returns TRUE, but signals no
            // change.
            if (state != before) TreeChanged(tree);
            return TRUE;
        }
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(tree.items.size());
        case TVM_GETNEXTITEM:
            return static_cast<LRESULT>(NextItem(tree, static_cast<UINT>(wParam), static_cast<uintptr_t>(lParam)));
        case TVM_GETITEMW: {
            auto* item = reinterpret_cast<TVITEMW*>(lParam);
            if (!item) return FALSE;
            auto found = tree.items.find(Handle(item->hItem));
            if (found == tree.items.end()) return FALSE;
            const TreeNode& node = found->second;
            // The mask selects what is filled in; fields whose bit is clear keep the caller's
            // values.
            if (item->mask & TVIF_TEXT) CopyText(node.text, item->pszText, item->cchTextMax);
            if (item->mask & TVIF_STATE) item->state = node.state & item->stateMask;
            if (item->mask & TVIF_PARAM) item->lParam = node.param;
            if (item->mask & TVIF_CHILDREN) item->cChildren = node.children.empty() ? 0 : 1;
            return TRUE;
        }
        default:
            return 0;
    }
}

}  // namespace

LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
        // Runs before the lock below is taken. After WM_SETTEXT the window is looked up afresh
        // under the lock, and an edit control's caret goes back to the start, as old positions may
        // lie beyond the new text.
        LRESULT result = TextMessage(hwnd, message, wParam, lParam);
        if (message == WM_SETTEXT) {
            std::lock_guard<std::mutex> guard(Ui().mutex);
            if (Window* window = FindLocked(hwnd); window && window->kind == WindowKind::Edit)
                window->selStart = window->selEnd = 0;
        }
        return result;
    }
    std::lock_guard<std::mutex> guard(Ui().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) return 0;
    switch (window->kind) {
        case WindowKind::Edit:
            return EditMessage(*window, message, wParam, lParam);
        case WindowKind::Progress:
            return ProgressMessage(*window, message, wParam, lParam);
        case WindowKind::Tree:
            return TreeMessage(*window, message, wParam, lParam);
        default:
            return 0;
    }
}

}  // namespace sim::ui

// Checks the structure's size and registers nothing; the requested classes are not looked at.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
