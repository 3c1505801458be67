// The loader of the simulated machine: before a started image runs, each DLL
// its import directory names is looked for as Windows does it, and the file
// found is kept in the process log ("imports" of the process's entry).
//
// Search order for an import, after the documented rules:
//  1. A KnownDLL is always the system's copy in System32.
//  2. When the image's load configuration has DependentLoadFlags with
//     LOAD_LIBRARY_SEARCH_* flags, only the folders they name: the image's
//     folder (DLL_LOAD_DIR, APPLICATION_DIR), System32 (SYSTEM32), or both
//     (DEFAULT_DIRS). Folders added with AddDllDirectory (USER_DIRS) are not
//     modelled: there are none.
//  3. Otherwise the standard order of safe DLL search mode: the image's
//     folder, System32, the 16-bit system folder C:\Windows\System, the
//     Windows folder, the current folder, then the folders of PATH.
// System32 holds the DLLs of Windows itself even where drive C: has no file
// of that name. An import found nowhere ends the process at once with
// STATUS_DLL_NOT_FOUND, as Windows does after CreateProcessW has succeeded.
//
// SetDefaultDllDirectories, which programs reach through GetProcAddress,
// keeps the process's default directories in its entry
// ("defaultDllDirectories") for the loads made after the start.
#pragma once

#include <string>
#include <vector>

#include "platform/host/processes/processes.h"

namespace sim {

// One import of an image and the file the loader took for it (empty when it
// found none).
struct ResolvedImport {
    std::u16string dll;
    std::u16string path;
};

struct ImageLoad {
    std::vector<ResolvedImport> imports;
    bool complete = true;  // every import was found
};

// The imports of an image with these bytes, started as given. Bytes that
// are no PE image import nothing.
ImageLoad LoadImports(const std::string& imageBytes, const ProcessStart& start);
// Writes the load into the log entry of the started process; a load that is
// not complete ends it with STATUS_DLL_NOT_FOUND.
void RecordImageLoad(int pid, const ImageLoad& load);

BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags);

namespace control {

struct LoaderRecord {
    std::vector<ResolvedImport> imports;  // in the order of the import directory
    DWORD defaultDllDirectories;  // 0 until the process sets them
};
LoaderRecord LoaderRecordOf(int pid);

}  // namespace control
}  // namespace sim
