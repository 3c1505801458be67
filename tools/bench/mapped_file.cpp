/*
 * Maps a whole file read-only and ends the process with code 1 on failure, so callers have no
 * error to check.
 */
#include "tools/bench/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

MappedFile MapFile(const char* path) {
    MappedFile file;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    // An empty file is refused here because mmap rejects a length of 0.
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    void* bytes = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (bytes == MAP_FAILED) {
        fprintf(stderr, "cannot map %s\n", path);
        exit(1);
    }
    file.bytes = static_cast<const uint8_t*>(bytes);
    file.size = size_t(info.st_size);
    return file;
}

void UnmapFile(MappedFile& file) {
    if (file.bytes) munmap(const_cast<uint8_t*>(file.bytes), file.size);
    // Cleared, so that a second call does nothing.
    file = MappedFile();
}

}  // namespace bench
