// Internals shared by the spooler's files: the state document, the checks
// every call makes, record conversion and the packing of enumerations.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/spooler/spooler.h"

namespace sim::spooler {

// The spooler document, holding the machine's default ports and monitors
// from its first use on.
json& State(StateLock& lock);

// What every spooler call does first: asks for an injected fault, brings the
// spooler in line with the service, and fails with RPC_S_SERVER_UNAVAILABLE
// while the service does not run. False with the last error set.
bool Enter(const char* function, const std::u16string& subject);
// Changes need an elevated caller; false with ERROR_ACCESS_DENIED otherwise.
bool CheckElevated();

json ToJson(const DriverRecord& driver);
DriverRecord DriverFrom(const json& entry);
json ToJson(const PrinterRecord& printer);
PrinterRecord PrinterFrom(const json& entry);
json ToJson(const PortRecord& port);
PortRecord PortFrom(const json& entry);
json ToJson(const MonitorRecord& monitor);
MonitorRecord MonitorFrom(const json& entry);
json ToJson(const DriverPackage& package);
DriverPackage PackageFrom(const json& entry);

// The printer of that name (names compare without regard to letter case);
// nullptr when there is none. Likewise drivers of an environment, ports and
// monitors.
json* FindPrinter(json& doc, const std::u16string& name);
json* FindDriver(json& doc, const std::u16string& environment, const std::u16string& name);
json* FindPort(json& doc, const std::u16string& name);
json* FindMonitor(json& doc, const std::u16string& name);
void AddOrReplaceDriver(json& doc, const DriverRecord& driver);
// Registers a driver whose files lie in the environment's driver directory
// (bare names or full paths there): copies them into the version folder "3"
// and records their full paths there. ERROR_FILE_NOT_FOUND when one is not
// in the directory. With APD_COPY_NEW_FILES a file that the version folder
// holds already is replaced only by a newer one (by its last write time),
// as AddPrinterDriverW does; with APD_COPY_ALL_FILES every file is copied.
// A driver of the same name and environment is replaced: its printers
// keep it by its name. A replaced file that is in use is kept in the
// version folder's Old\<n> folder.
DWORD InstallDriver(DriverRecord driver, const Environment& environment, DWORD copyFlags = APD_COPY_ALL_FILES);
void AddPortIfMissing(json& doc, const PortRecord& port);
// Removes an element, found by one of the Find functions, from its list.
void EraseEntry(json& list, const json* entry);

// Windows path helpers.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);
std::u16string FileName(const std::u16string& path);
std::u16string FolderOf(const std::u16string& path);
bool IsFile(const std::u16string& windowsPath);
bool CopyMachineFile(const std::u16string& from, const std::u16string& to);
void RemoveMachinePath(const std::u16string& windowsPath);

// Strings of one enumerated record: counted in a first pass, then written
// downwards from the end of the caller's buffer, as Windows packs them.
class Packer {
public:
    Packer() = default;  // counts only
    Packer(LPBYTE buffer, DWORD size) : end_(buffer + (size & ~DWORD(1))) {}
    LPWSTR String(const std::optional<std::u16string>& text);
    LPWSTR List(const std::optional<std::vector<std::u16string>>& list);
    DWORD Bytes() const { return bytes_; }

private:
    LPWSTR Put(const std::u16string& text);
    LPBYTE end_ = nullptr;
    DWORD bytes_ = 0;
};

// An enumeration as the Enum* functions return it: fixed records of
// recordSize bytes at the start of the buffer, their strings after them.
// fill(packer, index, record) writes record index. A buffer that is too
// small gives FALSE with ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL Enumerate(size_t count, size_t recordSize, const std::function<void(Packer&, size_t, LPBYTE)>& fill, LPBYTE buffer,
               DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);

template <class T>
void Store(LPBYTE target, const T& record) {
    std::memcpy(target, &record, sizeof(T));
}

}  // namespace sim::spooler
