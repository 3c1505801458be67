// Archives made to order for the reader's tests, streams that count and fail
// on request, and a fresh machine per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "setup/archive/archive.h"
#include "tests/support/fresh_machine.h"

namespace ziptest {

uint16_t DosDate(int year, int month, int day);
uint16_t DosTime(int hour, int minute, int second);
// FILETIME value of a UTC moment.
uint64_t FileTimeUtc(int year, int month, int day, int hour, int minute, int second);
uint64_t FileTimeOf(const FILETIME& time);

// One extra field block, and an extended timestamp block ("UT") with its
// flags and the times that follow them (seconds since 1970).
std::string ExtraBlock(uint16_t id, const std::string& data);
std::string TimestampBlock(uint8_t flags, const std::vector<int32_t>& times);

struct FixtureEntry {
    std::string name;
    std::string data;
    uint16_t method = 8;
    uint16_t versionMadeBy = 20;  // host 0 (FAT)
    uint32_t externalAttributes = 0x20;
    uint16_t flags = 0;
    uint16_t dosDate = DosDate(2024, 8, 29);
    uint16_t dosTime = DosTime(12, 30, 10);
    std::string localExtra;
    std::string centralExtra;
    std::string comment;
    // Traditional encryption with the empty password; a non-zero delta
    // spoils the check byte.
    bool encrypted = false;
    int checkByteDelta = 0;
    // Overrides of what both headers declare, and of the stored bytes.
    std::optional<uint32_t> crc;
    std::optional<uint32_t> uncompressedSize;
    std::optional<std::string> stored;
};

struct FixtureArchive {
    std::vector<FixtureEntry> entries;
    std::string prefix;  // bytes in front of the archive
    std::string comment;
    uint16_t thisDisk = 0;
    uint16_t centralDisk = 0;
    std::optional<uint16_t> entriesHere;
    std::optional<uint16_t> entriesTotal;
};

// Offsets are positions in bytes (prefix included).
struct BuiltArchive {
    std::string bytes;
    std::vector<size_t> localHeaders;
    std::vector<size_t> centralRecords;
    size_t endRecord = 0;
};

BuiltArchive Build(const FixtureArchive& archive);
FixtureEntry File(const std::string& name, const std::string& data, uint16_t method = 8);
FixtureEntry Folder(const std::string& name);
std::string Pattern(size_t size, uint32_t seed = 1);  // bytes that do not compress much
void Put16(std::string& bytes, size_t at, uint16_t value);
void Put32(std::string& bytes, size_t at, uint32_t value);

// A stream over the bytes that records what the reader asks of it and can
// fail: reads from a given read on, or report a size of its own.
class CountingStream : public IStream {
public:
    explicit CountingStream(const std::string& bytes);
    ~CountingStream();
    struct Call {
        char kind;  // 'S' seek, 'R' read
        uint64_t position;
        uint32_t count;  // bytes asked for (reads)
    };
    std::vector<Call> calls;
    int failReadsFrom = -1;  // index of the first read that fails
    std::optional<uint64_t> reportedSize;  // answer to a seek to the end
    ULONG references = 1;

    size_t Reads() const;
    std::vector<uint32_t> ReadSizes() const;
    std::vector<uint64_t> SeekTargets() const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override;

private:
    IStream* inner_;
    int readsSeen_ = 0;
};

// A machine of its own for each test, and the archive helpers on it.
class ArchiveMachine : public qeltest::FreshMachine {
protected:
    // Opens the bytes through a memory stream whose own reference is dropped
    // at once, as setup does.
    ArchiveHandle* Open(const std::string& bytes);
    ArchiveHandle* Open(const BuiltArchive& built) { return Open(built.bytes); }
    // Fetches the entry or fails the test.
    ZipEntry Entry(ArchiveHandle* handle, LONG index);

    std::optional<std::string> FileBytes(const std::u16string& path);
    DWORD Attributes(const std::u16string& path);
};

}  // namespace ziptest
