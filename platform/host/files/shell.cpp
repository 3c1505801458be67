// shell32 on drive C:: deleting with SHFileOperationW (into the Recycle Bin
// C:\$Recycle.Bin with FOF_ALLOWUNDO, for good what it cannot take),
// SHChangeNotify and SHGetFolderPathW.
// The shell's own confirmation and error dialogs are message boxes owned by
// the caller's window. State document "shell": the change notifications
// and what the Recycle Bin holds.
#include <unistd.h>

#include "platform/host/files/model.h"

namespace sim::files {
namespace {

// Deletes, recycles and restores files while keeping the host files and the state documents in
// step. SHFileOperationW resolves every source first, decides under the state lock which items the
// bin can take, asks once, then recycles or deletes item by item and reports the failures. The
// lock is released whenever a message box is up. A folder is handled child by child when it cannot
// go as a whole, so part of it may stay behind. Each recycled item is listed in "shell", where
// RestoreFromRecycleBin later finds it by its original path.
const char16_t kRecycleBin[] = u"C:\\$Recycle.Bin";

// The name as the error box shows it, and the Windows error that Reason turns into a sentence.
struct Failure {
    std::u16string name;
    DWORD error;
};

// Builds a child's location from its parent's without parsing a path again. "C:\Temp" and "a.txt"
// give "C:\Temp\a.txt"; below the root no separator is added.
Location ChildOf(const Location& parent, const std::string& hostName) {
    Location child;
    child.host = parent.host / hostName;
    child.name = Utf16(hostName);
    child.windows = parent.windows + (parent.isRoot ? u"" : u"\\") + child.name;
    child.key = KeyOf(child.windows);
    std::error_code ec;
    // The entry itself is examined, not what it links to, so a link whose target is gone still
    // counts as existing. The folder test on the next line does follow links.
    child.exists = std::filesystem::exists(std::filesystem::symlink_status(child.host, ec));
    child.isFolder = child.exists && std::filesystem::is_directory(child.host, ec);
    child.parentIsFolder = true;
    return child;
}

// The names are gathered before the caller deletes or moves any of them, because an iterator may
// or may not notice changes made to its directory meanwhile. A folder that cannot be read gives an
// empty list.
std::vector<std::string> ChildNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// The metadata is dropped only after the host folder is really gone, so a folder that stays keeps
// its attributes and times.
bool RemoveIfEmpty(json& doc, const Location& folder) {
    std::error_code ec;
    if (!std::filesystem::is_empty(folder.host, ec) || !std::filesystem::remove(folder.host, ec)) return false;
    ForgetTree(doc, folder.key);
    return true;
}

// Deletes a file or a whole folder for good, leaving what cannot go; the
// shell clears the read-only attribute of what it was asked to delete.
DWORD DeleteTree(json& doc, const Location& item) {
    if (!item.isFolder) {
        // The host would unlink a file that is open or held, so the Windows rule has to be applied
        // before the unlink.
        if (DWORD busy = BusyError(doc, item.key, Change::Delete)) return busy;
        if (unlink(item.host.c_str()) != 0) return ERROR_ACCESS_DENIED;
        ForgetTree(doc, item.key);
        // Handles still open on the file lose their key, so a new file of the same name is not
        // blocked by them.
        ForgetOpens(item.key);
        return 0;
    }
    DWORD first = 0;
    for (const auto& name : ChildNames(item.host)) {
        DWORD error = DeleteTree(doc, ChildOf(item, name));
        // Only the first error is kept, but the loop goes on, so the remaining children are still
        // deleted.
        if (!first) first = error;
    }
    if (first) return first;
    // The process's current directory cannot be removed, as on Windows. Its contents are already
    // gone at this point.
    if (KeyOf(CurrentDirectory()) == item.key) return ERROR_SHARING_VIOLATION;
    if (DWORD busy = BusyError(doc, item.key, Change::Delete)) return busy;
    return RemoveIfEmpty(doc, item) ? 0 : ERROR_ACCESS_DENIED;
}

// Moves a file or folder to the target, or as much of a folder as is not
// in use: what is held or open stays behind with its folders.
DWORD MoveTreeAsFarAsPossible(json& doc, const Location& from, Location to) {
    if (!from.isFolder) {
        if (DWORD busy = BusyError(doc, from.key, Change::Move)) return busy;
        return MoveChecked(doc, from, to) ? 0 : ERROR_ACCESS_DENIED;
    }
    // A folder with nothing held or open below it, and nothing at the target, moves in one step.
    // Otherwise the code below builds the target folder and moves the children one at a time.
    if (!TreeInUse(doc, from.key) && !to.exists) return MoveChecked(doc, from, to) ? 0 : ERROR_ACCESS_DENIED;
    if (!to.exists) {
        std::error_code ec;
        if (!std::filesystem::create_directory(to.host, ec)) return ERROR_ACCESS_DENIED;
        // WriteMeta takes the directory attribute from isFolder, so the flags must be set before
        // it is called.
        to.exists = to.isFolder = true;
        WriteMeta(doc, to, ReadMeta(doc, from));
    }
    DWORD first = 0;
    for (const auto& name : ChildNames(from.host)) {
        DWORD error = MoveTreeAsFarAsPossible(doc, ChildOf(from, name), ChildOf(to, name));
        if (!first) first = error;
    }
    // A child that stayed behind needs its folder, so the source folder is kept and the error
    // passed up.
    if (first) return first;
    // The contents have moved by now and the source folder itself is to be removed, hence the
    // check for Delete and not for Move.
    if (DWORD busy = BusyError(doc, from.key, Change::Delete)) return busy;
    RemoveIfEmpty(doc, from);
    return 0;
}

// The bin folder is created on first use, with hidden and system attributes. Later calls find it
// and leave its metadata alone.
Location RecycleBinFolder(json& files) {
    Location bin = LocateParts(*ParsePath(kRecycleBin, nullptr));
    if (!bin.exists) {
        std::error_code ec;
        std::filesystem::create_directory(bin.host, ec);
        bin.exists = bin.isFolder = true;
        uint64_t now = NowFileTime();
        WriteMeta(files, bin, Meta{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, now, now, now});
    }
    return bin;
}

// Recycled items are named as Windows names them, "$R" and six characters,
// keeping the extension of the original.
DWORD Recycle(json& files, json& shell, const Location& item) {
    Location bin = RecycleBinFolder(files);
    uint64_t number = shell.value("recycleCounter", uint64_t(0)) + 1;
    // The number is stored before the move, so a failed move uses up its name and the next item
    // gets a fresh one.
    shell["recycleCounter"] = number;
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "$R";
    // Writes the number in base 36, highest digit first and padded to six places. For 37 the scale
    // of 36 gives 1 and the scale of 1 gives 37 % 36 = 1, so the name is "$R000011".
    for (int i = 5; i >= 0; --i) {
        uint64_t scale = 1;
        for (int k = 0; k < i; ++k) scale *= 36;
        name += digits[(number / scale) % 36];
    }
    std::string original = Utf8(item.name);
    size_t dot = original.rfind('.');
    // Only the last extension is kept: "a.tar.gz" adds ".gz". A leading dot alone, as in
    // ".profile", is no extension, and folders get none.
    if (!item.isFolder && dot != std::string::npos && dot > 0) name += original.substr(dot);
    Location target = ChildOf(bin, name);
    DWORD error = MoveTreeAsFarAsPossible(files, item, target);
    // The location is built afresh because target was probed before the move. The item is listed
    // even when the move reported an error, so the part of a folder that did arrive can be
    // restored.
    if (ChildOf(bin, name).exists) {
        auto& items = shell["recycleBin"];
        if (!items.is_array()) items = json::array();
        items.push_back(
            {{"original", Utf8(item.windows)}, {"location", Utf8(target.windows)}, {"deletedTime", NowFileTime()}});
    }
    return error;
}

// Why the recycle bin cannot take an item, if it cannot.
enum class Unrecyclable { No, NoBin, TooLarge };

// A folder counts as the sum of the regular files at any depth below it; the directories add
// nothing themselves.
uint64_t TreeBytes(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return std::filesystem::file_size(path, ec);
    uint64_t total = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    }
    return total;
}

Unrecyclable WhyNotRecyclable(json& shell, const Location& item) {
    if (!shell.value("recycleBinPresent", true)) return Unrecyclable::NoBin;
    // A capacity of zero, or none stored, means no limit, and the tree is then not measured. With
    // a capacity of 1000, an item of 1000 bytes fits and one of 1001 does not. What the bin
    // already holds is not counted.
    uint64_t capacity = shell.value("recycleBinCapacity", uint64_t(0));
    if (capacity && TreeBytes(item.host) > capacity) return Unrecyclable::TooLarge;
    return Unrecyclable::No;
}

// Puts a recycled tree back, into what was left behind at its place.
bool MergeBack(json& files, const Location& from, const Location& to) {
    if (!to.exists) return MoveChecked(files, from, to);
    // Only two folders can be merged. A file already at the place is never overwritten; it makes
    // the restore fail.
    if (!from.isFolder || !to.isFolder) return false;
    bool all = true;
    // The recursive call stands before "&& all", so the remaining children are still tried after
    // one has failed.
    for (const auto& name : ChildNames(from.host))
        all = MergeBack(files, ChildOf(from, name), ChildOf(to, name)) && all;
    // The recycled folder is removed only once each child has gone back.
    return all && RemoveIfEmpty(files, from);
}

// The shell speaks the language of the machine's user interface.
bool Chinese() { return PRIMARYLANGID(System().uiLanguage) == LANG_CHINESE; }

std::u16string Reason(DWORD error) {
    bool chinese = Chinese();
    switch (error) {
        case ERROR_SHARING_VIOLATION:
            return chinese ? u"文件正在被另一个人或程序使用。" : u"It is being used by another person or program.";
        case ERROR_ACCESS_DENIED:
            return chinese ? u"拒绝访问。" : u"Access is denied.";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return chinese ? u"系统找不到指定的文件。"
                           : u"Cannot find the specified file. Make sure you specify the correct path and file name.";
        default:
            return chinese ? u"发生意外错误，无法删除该文件。"
                           : u"An unexpected error is keeping you from deleting the file.";
    }
}

// Returns the question and writes the title through caption. The list must not be empty, since the
// single-item text reads items[0]. Several items are asked about by number only, without names.
std::u16string Confirmation(const std::vector<Location>& items, bool recycle, Unrecyclable why,
                            std::u16string* caption) {
    bool chinese = Chinese();
    if (items.size() > 1) {
        *caption = chinese ? u"删除多个项目" : u"Delete Multiple Items";
        std::u16string count = Utf16(std::to_string(items.size()));
        if (chinese)
            return recycle ? u"确实要将这 " + count + u" 项移动到回收站吗?" : u"确实要永久删除这 " + count + u" 项吗?";
        return recycle ? u"Are you sure you want to move these " + count + u" items to the Recycle Bin?"
                       : u"Are you sure you want to permanently delete these " + count + u" items?";
    }
    bool folder = items[0].isFolder;
    std::u16string question;
    if (chinese) {
        *caption = folder ? u"删除文件夹" : u"删除文件";
        std::u16string what = folder ? u"文件夹" : u"文件";
        question = recycle ? u"确实要把此" + what + u"放入回收站吗?" : u"确实要永久性地删除此" + what + u"吗?";
        // Being too large replaces the question chosen above, whatever recycle says.
        if (why == Unrecyclable::TooLarge) question = u"此" + what + u"太大，无法回收。要永久删除它吗?";
    } else {
        *caption = folder ? u"Delete Folder" : u"Delete File";
        std::u16string what = folder ? u"folder" : u"file";
        question = recycle ? u"Are you sure you want to move this " + what + u" to the Recycle Bin?"
                           : u"Are you sure you want to permanently delete this " + what + u"?";
        if (why == Unrecyclable::TooLarge)
            question = u"This " + what + u" is too big to recycle. Do you want to permanently delete it?";
    }
    return question + u"\r\n\r\n" + items[0].name;
}

// Splits a list of strings that each end in a null, with an empty string closing the list:
// "a\0b\0\0" gives "a" and "b". A null pointer gives no items. Without the closing empty string
// the loop would read past the list.
std::vector<std::u16string> SplitList(PCZZWSTR list) {
    std::vector<std::u16string> items;
    if (!list) return items;
    // The step is the length of the string just added plus its terminator.
    for (const WCHAR* at = list; *at; at += items.back().size() + 1) items.push_back(at);
    return items;
}

void ShowFailures(HWND owner, const std::vector<Failure>& failures) {
    for (const auto& failure : failures) {
        bool chinese = Chinese();
        std::u16string text =
            (chinese ? u"无法删除 " : u"Cannot delete ") + failure.name + u": " + Reason(failure.error);
        const char16_t* caption = chinese ? u"删除文件或文件夹时出错" : u"Error Deleting File or Folder";
        MessageBoxW(owner, text.c_str(), caption, MB_OK | MB_ICONERROR);
    }
}

}  // namespace
}  // namespace sim::files

using namespace sim::files;

int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
    if (!lpFileOp) return ERROR_INVALID_PARAMETER;
    // Cleared before any early return, so the caller sees TRUE only when the user declined.
    lpFileOp->fAnyOperationsAborted = FALSE;
    std::vector<std::u16string> paths = SplitList(lpFileOp->pFrom);
    DWORD error = 0;
    if (sim::Fault("SHFileOperationW", paths.empty() ? std::u16string() : paths[0], &error)) return int(error);
    if (lpFileOp->wFunc != FO_DELETE || paths.empty()) return ERROR_INVALID_PARAMETER;
    bool recycle = lpFileOp->fFlags & FOF_ALLOWUNDO;
    bool errorUi = !(lpFileOp->fFlags & FOF_NOERRORUI);

    // Every source must be there before anything is asked or done.
    std::vector<Location> items;
    for (const auto& path : paths) {
        auto location = Locate(path, &error);
        // The root and a missing item are turned into an empty location, so these and a path
        // Locate rejects leave through the same exit below.
        if (location && location->isRoot) {
            location.reset();
            error = ERROR_ACCESS_DENIED;
        } else if (location && !location->exists) {
            location.reset();
            error = ERROR_FILE_NOT_FOUND;
        }
        if (!location) {
            // No usable location exists here, so the box shows the path as the caller gave it.
            if (errorUi) ShowFailures(lpFileOp->hwnd, {Failure{path, error}});
            return int(error);
        }
        items.push_back(*location);
    }

    // With FOF_ALLOWUNDO, what the recycle bin cannot take goes for good,
    // and the shell asks about that instead.
    Unrecyclable why = Unrecyclable::No;
    // Runs parallel to items: entry i decides below whether item i is recycled or deleted.
    std::vector<bool> recyclable;
    {
        sim::StateLock lock;
        for (const auto& item : items) {
            Unrecyclable reason = recycle ? WhyNotRecyclable(lock.Doc("shell"), item) : Unrecyclable::No;
            recyclable.push_back(recycle && reason == Unrecyclable::No);
            // The first reason found is kept for the question, while each item keeps its own entry
            // in recyclable. A small file followed by one that is too large gives true, false and
            // TooLarge.
            if (why == Unrecyclable::No) why = reason;
        }
    }

    if (!(lpFileOp->fFlags & FOF_NOCONFIRMATION)) {
        std::u16string caption;
        std::u16string text = Confirmation(items, recycle && why == Unrecyclable::No, why, &caption);
        // Any answer but Yes cancels the whole operation, and nothing has been touched yet.
        if (MessageBoxW(lpFileOp->hwnd, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES) {
            lpFileOp->fAnyOperationsAborted = TRUE;
            return ERROR_CANCELLED;
        }
    }

    std::vector<Failure> failures;
    {
        // One lock covers the whole loop, so the file metadata and the list of recycled items
        // change together.
        sim::StateLock lock;
        auto& files = lock.Doc("files");
        auto& shell = lock.Doc("shell");
        for (size_t i = 0; i < items.size(); ++i) {
            // A failing item does not stop the ones after it.
            DWORD result = recyclable[i] ? Recycle(files, shell, items[i]) : DeleteTree(files, items[i]);
            if (result) failures.push_back(Failure{items[i].name, result});
        }
    }
    if (errorUi) ShowFailures(lpFileOp->hwnd, failures);
    // The caller gets only the first error; the boxes name each failure.
    return failures.empty() ? 0 : int(failures[0].error);
}

void WINAPI SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2) {
    if (sim::Fault("SHChangeNotify")) return;
    // The item pointers are read as text only when the flags say they are strings. For other
    // kinds, such as item ID lists, an empty string is recorded. The mask ignores flags outside
    // the type, such as the flush ones.
    auto text = [uFlags](LPCVOID item) -> std::string {
        switch (uFlags & SHCNF_TYPE) {
            case SHCNF_PATHW:
            case SHCNF_PRINTERW:
                return sim::Utf8(sim::Str(static_cast<LPCWSTR>(item)));
            case SHCNF_PATHA:
            case SHCNF_PRINTERA:
                return item ? std::string(static_cast<const char*>(item)) : std::string();
            default:
                return std::string();
        }
    };
    sim::WithState("shell", [&](sim::json& doc) {
        auto& list = doc["notifications"];
        if (!list.is_array()) list = sim::json::array();
        list.push_back({{"event", wEventId}, {"flags", uFlags}, {"item1", text(dwItem1)}, {"item2", text(dwItem2)}});
    });
}

HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
    DWORD error = 0;
    if (sim::Fault("SHGetFolderPathW", sim::Utf16(std::to_string(csidl)), &error)) {
        if (pszPath) pszPath[0] = 0;
        // A fault given as a Windows error fails as that error's HRESULT.
        return FAILED(HRESULT(error)) ? HRESULT(error) : HRESULT_FROM_WIN32(error);
    }
    if (!pszPath) return E_INVALIDARG;
    // Emptied first, so an unsupported folder number leaves an empty string and not old buffer
    // contents. From here on the buffer must have room for MAX_PATH characters.
    pszPath[0] = 0;
    // Only these two architectures have a separate folder for CSIDL_SYSTEMX86; on others it is the
    // plain system folder.
    bool wide = sim::System().processorArchitecture == 9 || sim::System().processorArchitecture == 12;
    std::u16string folder;
    // Flags such as CSIDL_FLAG_CREATE are masked off and have no effect here.
    switch (csidl & ~CSIDL_FLAG_MASK) {
        case CSIDL_WINDOWS:
            folder = sim::WindowsFolder();
            break;
        case CSIDL_SYSTEM:
            folder = sim::SystemFolder();
            break;
        case CSIDL_SYSTEMX86:
            folder = wide ? sim::WindowsFolder() + u"\\SysWOW64" : sim::SystemFolder();
            break;
        case CSIDL_PROGRAM_FILES:
            folder = sim::ProgramFilesFolder();
            break;
        case CSIDL_PROGRAM_FILESX86:
            folder = sim::ProgramFilesX86Folder();
            break;
        case CSIDL_COMMON_APPDATA:
            folder = u"C:\\ProgramData";
            break;
        default:
            return E_INVALIDARG;
    }
    CopyOut(folder, pszPath, MAX_PATH);
    return S_OK;
}

namespace sim::control {

// Items come in the order they were recycled, oldest first, because Recycle appends.
std::vector<RecycledItem> RecycleBin() {
    return WithState("shell", [](json& doc) {
        std::vector<RecycledItem> items;
        if (!doc.contains("recycleBin")) return items;
        for (const auto& item : doc["recycleBin"]) {
            items.push_back(RecycledItem{Utf16(item.value("original", "")), Utf16(item.value("location", "")),
                                         item.value("deletedTime", uint64_t(0))});
        }
        return items;
    });
}

bool RestoreFromRecycleBin(const std::u16string& original) {
    auto wanted = files::Locate(original, nullptr);
    if (!wanted) return false;
    StateLock lock;
    auto& shell = lock.Doc("shell");
    if (!shell.contains("recycleBin")) return false;
    auto& items = shell["recycleBin"];
    // Searched from the end, so when the same path was deleted twice the latest deletion comes
    // back first.
    for (size_t i = items.size(); i-- > 0;) {
        if (files::KeyOf(Utf16(items[i].value("original", ""))) != wanted->key) continue;
        auto from = files::Locate(Utf16(items[i].value("location", "")), nullptr);
        if (!from || !from->exists) return false;
        // After a partial restore the entry stays in the list, so another call can bring back the
        // rest.
        if (!files::MergeBack(lock.Doc("files"), *from, *wanted)) return false;
        items.erase(i);
        return true;
    }
    return false;
}

// WhyNotRecyclable reads these values at the next deletion. Items already in the bin are not
// affected.
void SetRecycleBin(bool present, uint64_t capacityBytes) {
    WithState("shell", [&](json& doc) {
        doc["recycleBinPresent"] = present;
        doc["recycleBinCapacity"] = capacityBytes;
    });
}

// Notifications come in the order SHChangeNotify recorded them, and reading does not clear them.
std::vector<ShellNotification> ShellNotifications() {
    return WithState("shell", [](json& doc) {
        std::vector<ShellNotification> list;
        if (!doc.contains("notifications")) return list;
        for (const auto& entry : doc["notifications"]) {
            list.push_back(ShellNotification{entry.value("event", LONG(0)), entry.value("flags", UINT(0)),
                                             Utf16(entry.value("item1", "")), Utf16(entry.value("item2", ""))});
        }
        return list;
    });
}

}  // namespace sim::control
