// Writes a ZIP archive in the one form the payload uses: single volume, no
// ZIP64, version made by 63 on host 0 (MS-DOS attributes), version needed
// 20, no flags, folders stored empty and files deflated, the NTFS time field
// in the central directory only, no comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

struct ArchiveEntry {
    std::string name;  // relative, "/" separators; folders end in "/"
    std::string data;  // file bytes; empty for a folder
    uint16_t dosDate;  // local modification time
    uint16_t dosTime;
    uint64_t modificationFileTime;  // the same moment, UTC, as FILETIME
    bool IsFolder() const { return !name.empty() && name.back() == '/'; }
};

// The archive's bytes. Throws std::runtime_error when the entries do not fit
// the format (more than 65,535 entries, 4 GiB or more).
std::string WriteArchive(const std::vector<ArchiveEntry>& entries);

}  // namespace packer
