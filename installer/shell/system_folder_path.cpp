#include "installer/shell/system_folder_path.h"

#include "common/bounded_format.h"

BOOL FormSystemFolderPath(LPWSTR path, SIZE_T capacity, LPCWSTR name)
{
    path[0] = 0;
    WCHAR folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    if (FAILED(FormatToBuffer(path, capacity, TEXT("%ws\\%ws"), folder, name))) {
        path[0] = 0;
        return FALSE;
    }
    return TRUE;
}
