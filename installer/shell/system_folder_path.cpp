#include "installer/shell/system_folder_path.h"

#include "installer/shell/path_split.h"

BOOL FormSystemFolderPath(LPWSTR path, SIZE_T capacity, LPCWSTR name) {
    path[0] = 0;
    WCHAR folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    if (!JoinPath(path, capacity, folder, name)) {
        path[0] = 0;
        return FALSE;
    }
    return TRUE;
}
