/*
 * Decodes little-endian integers from a byte string and walks a ZIP archive backwards: from the
 * end record to the central directory, and from each central record to its local header.
 * Mismatches are recorded as non-fatal test failures, so the walk goes on after most of them. A
 * read beyond the bytes throws std::out_of_range instead.
 */
#include "tests/support/raw_zip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

uint16_t Word(const std::string& bytes, size_t at) {
    // The uint8_t casts keep bytes of 0x80 and up from being sign-extended into the other half.
    // Bytes 34 12 give 0x1234.
    return uint16_t(uint8_t(bytes.at(at)) | (uint8_t(bytes.at(at + 1)) << 8));
}

// The upper half is widened before the shift, since a uint16_t would be promoted to int and
// overflow it from 0x8000 up.
uint32_t Dword(const std::string& bytes, size_t at) { return Word(bytes, at) | (uint32_t(Word(bytes, at + 2)) << 16); }

uint64_t Qword(const std::string& bytes, size_t at) {
    return Dword(bytes, at) | (uint64_t(Dword(bytes, at + 4)) << 32);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened fails the test, and the result is then an empty string.
    EXPECT_TRUE(in.good()) << path;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

RawArchive ReadRawArchive(const std::string& bytes) {
    RawArchive archive;
    if (bytes.size() < 22) {
        ADD_FAILURE() << "too short for an end record";
        return archive;
    }
    size_t end = bytes.size() - 22;
    if (Dword(bytes, end) != 0x06054b50) {
        ADD_FAILURE() << "the archive does not close with an end record";
        return archive;
    }
    archive.endRecord = end;
    uint16_t count = Word(bytes, end + 10);
    EXPECT_EQ(Word(bytes, end + 4), 0);
    EXPECT_EQ(Word(bytes, end + 6), 0);
    EXPECT_EQ(Word(bytes, end + 8), count);
    archive.centralSize = Dword(bytes, end + 12);
    archive.centralOffset = Dword(bytes, end + 16);
    // The directory must touch the end record, so a gap or bytes put in front of the archive fail
    // here. The sum is made in size_t so that it doesn't wrap at 32 bits on a 64-bit build.
    EXPECT_EQ(size_t(archive.centralOffset) + archive.centralSize, end);
    archive.comment = bytes.substr(end + 22, Word(bytes, end + 20));

    size_t at = archive.centralOffset;
    for (uint16_t i = 0; i < count; ++i) {
        EXPECT_EQ(Dword(bytes, at), 0x02014b50u) << "central record " << i;
        RawEntry entry;
        entry.versionMadeBy = Word(bytes, at + 4);
        entry.versionNeeded = Word(bytes, at + 6);
        entry.flags = Word(bytes, at + 8);
        entry.method = Word(bytes, at + 10);
        entry.dosTime = Word(bytes, at + 12);
        entry.dosDate = Word(bytes, at + 14);
        entry.crc = Dword(bytes, at + 16);
        entry.compressedSize = Dword(bytes, at + 20);
        entry.uncompressedSize = Dword(bytes, at + 24);
        uint16_t nameLength = Word(bytes, at + 28);
        uint16_t extraLength = Word(bytes, at + 30);
        uint16_t commentLength = Word(bytes, at + 32);
        entry.externalAttributes = Dword(bytes, at + 38);
        entry.localOffset = Dword(bytes, at + 42);
        entry.name = bytes.substr(at + 46, nameLength);
        entry.centralExtra = bytes.substr(at + 46 + nameLength, extraLength);
        entry.comment = bytes.substr(at + 46 + nameLength + extraLength, commentLength);
        // Fixed part plus the three variable fields: a record with an 8-byte name and nothing else
        // puts the next one 54 bytes on.
        at += 46 + nameLength + extraLength + commentLength;

        size_t local = entry.localOffset;
        EXPECT_EQ(Dword(bytes, local), 0x04034b50u) << entry.name;
        entry.localVersionNeeded = Word(bytes, local + 4);
        entry.localFlags = Word(bytes, local + 6);
        entry.localMethod = Word(bytes, local + 8);
        // The local header has its own name and extra lengths. The names must agree, but the extra
        // fields may differ, so both are kept.
        EXPECT_EQ(bytes.substr(local + 30, Word(bytes, local + 26)), entry.name);
        entry.localExtra = bytes.substr(local + 30 + Word(bytes, local + 26), Word(bytes, local + 28));
        archive.entries.push_back(entry);
    }
    // A record count that doesn't match the directory's size shows up here.
    EXPECT_EQ(at, end);
    return archive;
}
