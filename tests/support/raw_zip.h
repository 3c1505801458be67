// A plain reading of a ZIP archive's records, independent of the reader
// under test, for checking the form in which an archive was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RawEntry {
    std::string name;
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t dosTime;
    uint16_t dosDate;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    std::string centralExtra;
    std::string comment;
    uint32_t externalAttributes;
    uint32_t localOffset;
    // The local header's copies.
    uint16_t localVersionNeeded;
    uint16_t localFlags;
    uint16_t localMethod;
    std::string localExtra;
};

struct RawArchive {
    std::vector<RawEntry> entries;
    uint32_t centralOffset = 0;
    uint32_t centralSize = 0;
    size_t endRecord = 0;
    std::string comment;
};

// Expects the end record right at the end (no comment search); fails the
// calling test with an assertion message on anything else.
RawArchive ReadRawArchive(const std::string& bytes);
std::string ReadHostFile(const std::string& path);
uint16_t Word(const std::string& bytes, size_t at);
uint32_t Dword(const std::string& bytes, size_t at);
uint64_t Qword(const std::string& bytes, size_t at);
