// Resources of the simulated machine's modules. A module is the content of a
// compiled resource file (.res): the running program's own resources, which
// the build links into the executable, or a .res file that a test loads.
// An HINSTANCE of a module points at its record; modules stay loaded until
// the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"

// Faults: FindResourceW, FindResourceExW, SizeofResource and LoadResource
// with the subject "<type>\<name>" (names in lower case, ordinals as "#101",
// e.g. "driver\#101"), LockResource, LoadStringW with the decimal string id,
// LoadIconW with the icon name.
namespace sim::resources {

// A resource type or name: a string when `text` is not empty, else an ordinal.
struct ResourceId {
    WORD ordinal = 0;
    std::u16string text;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    std::vector<uint8_t> data;
};

// The running program's module (its embedded resources; none for a program
// built without). GetModuleHandleW(NULL) and the program entry hand it out.
HINSTANCE ProgramModule();

// Loads a module from a .res file. NULL, with ERROR_FILE_NOT_FOUND or
// ERROR_INVALID_DATA as the last error, when it cannot be read or parsed.
HINSTANCE LoadModuleFromFile(const std::filesystem::path& path);

// The bytes of a resource in the language FindResourceW chooses: the user
// interface language, its primary language with SUBLANG_NEUTRAL, neutral,
// 1033, English with SUBLANG_NEUTRAL, then the first copy (so Chinese on a
// Chinese user interface, English otherwise).
// NULL module means the program. NULL, with the last error FindResourceW
// would set, when there is none.
const std::vector<uint8_t>* Find(HINSTANCE module, LPCWSTR type, LPCWSTR name);

// Every resource of a module in file order; NULL for a handle that is no module.
const std::vector<ResourceEntry>* Entries(HINSTANCE module);

// The image LoadIconW chose for an icon it returned; NULL for other handles.
const ResourceEntry* IconImage(HICON icon);

}  // namespace sim::resources
