// A file mapped read-only into memory, as the benchmark's archives are read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct MappedFile {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// Exits with a message when the file cannot be mapped.
MappedFile MapFile(const char* path);
void UnmapFile(MappedFile& file);

}  // namespace bench
