/*
 * Turns the spooler's records into JSON entries and back, and supplies the lookups, path helpers
 * and buffer packing that work on them. Each ToJson overload has a matching reader, and the driver
 * and printer pairs walk shared key tables so that both directions stay in step. The Find
 * functions return pointers into the document itself, so callers edit entries in place. Enumerate
 * lays out records and their strings in a caller's buffer by running the same fill function twice,
 * first to count and then to write.
 */
#include <filesystem>

#include "platform/host/files/files.h"
#include "platform/host/spooler/state.h"

namespace sim::spooler {
namespace {

using OptionalText = std::optional<std::u16string> DriverRecord::*;
using OptionalList = std::optional<std::vector<std::u16string>> DriverRecord::*;

// ToJson and DriverFrom both loop over this table, so an optional text added here is stored and
// read back without further code. The keys are the stored form: after a rename, entries already
// written would read back as nullopt.
const std::pair<const char*, OptionalText> kDriverTexts[] = {
    {"pDriverPath", &DriverRecord::driverPath},
    {"pDataFile", &DriverRecord::dataFile},
    {"pConfigFile", &DriverRecord::configFile},
    {"pHelpFile", &DriverRecord::helpFile},
    {"pMonitorName", &DriverRecord::monitorName},
    {"pDefaultDataType", &DriverRecord::defaultDataType},
    {"pszMfgName", &DriverRecord::mfgName},
    {"pszOEMUrl", &DriverRecord::oemUrl},
    {"pszHardwareID", &DriverRecord::hardwareId},
    {"pszProvider", &DriverRecord::provider},
    {"pszPrintProcessor", &DriverRecord::printProcessor},
    {"pszVendorSetup", &DriverRecord::vendorSetup},
    {"pszInfPath", &DriverRecord::infPath},
};
const std::pair<const char*, OptionalList> kDriverLists[] = {
    {"pDependentFiles", &DriverRecord::dependentFiles},
    {"pszzPreviousNames", &DriverRecord::previousNames},
    {"pszzColorProfiles", &DriverRecord::colorProfiles},
    {"pszzCoreDriverDependencies", &DriverRecord::coreDriverDependencies},
};

using PrinterText = std::optional<std::u16string> PrinterRecord::*;
// Like the driver texts, these keep null apart from empty; the printer's plain strings do not and
// are written even when empty.
const std::pair<const char*, PrinterText> kPrinterTexts[] = {
    {"pShareName", &PrinterRecord::shareName},   {"pComment", &PrinterRecord::comment},
    {"pLocation", &PrinterRecord::location},     {"pSepFile", &PrinterRecord::sepFile},
    {"pParameters", &PrinterRecord::parameters},
};
using PrinterNumber = DWORD PrinterRecord::*;
// These are written for every printer, zero or not.
const std::pair<const char*, PrinterNumber> kPrinterNumbers[] = {
    {"Attributes", &PrinterRecord::attributes},
    {"Priority", &PrinterRecord::priority},
    {"DefaultPriority", &PrinterRecord::defaultPriority},
    {"StartTime", &PrinterRecord::startTime},
    {"UntilTime", &PrinterRecord::untilTime},
    {"Status", &PrinterRecord::status},
};

// The contains check must come first, because operator[] on a const json may not be given a
// missing key. Absent and empty both come back as an empty string; use OptText where the
// difference matters.
std::u16string Text(const json& entry, const char* key) {
    return entry.contains(key) ? Utf16(entry[key].get<std::string>()) : std::u16string();
}

std::optional<std::u16string> OptText(const json& entry, const char* key) {
    if (!entry.contains(key)) return std::nullopt;
    return Utf16(entry[key].get<std::string>());
}

// The first match wins. The pointer refers to an element inside the array, so adding to or erasing
// from that list can leave it dangling.
json* FindByName(json& list, const char* key, const std::u16string& name) {
    for (auto& entry : list) {
        if (EqualNoCase(Text(entry, key), name)) return &entry;
    }
    return nullptr;
}

}  // namespace

json ToJson(const DriverRecord& driver) {
    json entry = {{"cVersion", driver.version},
                  {"pName", Utf8(driver.name)},
                  {"pEnvironment", Utf8(driver.environment)},
                  {"ftDriverDate", driver.driverDate},
                  {"dwlDriverVersion", driver.driverVersion},
                  {"dwPrinterDriverAttributes", driver.attributes},
                  {"ftMinInboxDriverVerDate", driver.minInboxDriverDate},
                  {"dwlMinInboxDriverVerVersion", driver.minInboxDriverVersion}};
    for (const auto& [key, member] : kDriverTexts) {
        // A nullopt writes no key at all, which is how DriverFrom recovers it; an empty string is
        // written as "" and comes back as an empty string.
        if (driver.*member) entry[key] = Utf8(*(driver.*member));
    }
    for (const auto& [key, member] : kDriverLists) {
        if (!(driver.*member)) continue;
        // The array is created before the items are added, so an empty list is stored as [] and
        // does not come back as nullopt.
        entry[key] = json::array();
        for (const auto& item : *(driver.*member)) entry[key].push_back(Utf8(item));
    }
    return entry;
}

DriverRecord DriverFrom(const json& entry) {
    DriverRecord driver;
    driver.version = entry.value("cVersion", DWORD(3));
    driver.name = Text(entry, "pName");
    driver.environment = Text(entry, "pEnvironment");
    driver.driverDate = entry.value("ftDriverDate", uint64_t(0));
    driver.driverVersion = entry.value("dwlDriverVersion", uint64_t(0));
    driver.attributes = entry.value("dwPrinterDriverAttributes", DWORD(0));
    driver.minInboxDriverDate = entry.value("ftMinInboxDriverVerDate", uint64_t(0));
    driver.minInboxDriverVersion = entry.value("dwlMinInboxDriverVerVersion", uint64_t(0));
    for (const auto& [key, member] : kDriverTexts) driver.*member = OptText(entry, key);
    for (const auto& [key, member] : kDriverLists) {
        // Skipping the missing key leaves the member at nullopt, while a stored [] goes on to
        // assign an empty list.
        if (!entry.contains(key)) continue;
        std::vector<std::u16string> items;
        for (const auto& item : entry[key]) items.push_back(Utf16(item.get<std::string>()));
        driver.*member = items;
    }
    return driver;
}

json ToJson(const PrinterRecord& printer) {
    json entry = {{"pPrinterName", Utf8(printer.name)},  {"pPortName", Utf8(printer.port)},
                  {"pDriverName", Utf8(printer.driver)}, {"pPrintProcessor", Utf8(printer.printProcessor)},
                  {"pDatatype", Utf8(printer.datatype)}, {"cJobs", printer.jobs}};
    for (const auto& [key, member] : kPrinterTexts) {
        if (printer.*member) entry[key] = Utf8(*(printer.*member));
    }
    for (const auto& [key, member] : kPrinterNumbers) entry[key] = printer.*member;
    return entry;
}

PrinterRecord PrinterFrom(const json& entry) {
    PrinterRecord printer;
    printer.name = Text(entry, "pPrinterName");
    printer.port = Text(entry, "pPortName");
    printer.driver = Text(entry, "pDriverName");
    printer.printProcessor = Text(entry, "pPrintProcessor");
    printer.datatype = Text(entry, "pDatatype");
    printer.jobs = entry.value("cJobs", 0);
    for (const auto& [key, member] : kPrinterTexts) printer.*member = OptText(entry, key);
    // A missing number becomes 0 and replaces the default of the record: without a "Priority" key
    // the priority is 0, not the 1 of a fresh PrinterRecord.
    for (const auto& [key, member] : kPrinterNumbers) printer.*member = entry.value(key, DWORD(0));
    return printer;
}

json ToJson(const PortRecord& port) {
    return {{"pPortName", Utf8(port.name)},
            {"pMonitorName", Utf8(port.monitor)},
            {"pDescription", Utf8(port.description)},
            {"fPortType", port.type}};
}

PortRecord PortFrom(const json& entry) {
    // The initialisers are positional, so their order must follow the fields of PortRecord; the
    // first three are all strings and a swap would still compile.
    return PortRecord{Text(entry, "pPortName"), Text(entry, "pMonitorName"), Text(entry, "pDescription"),
                      entry.value("fPortType", DWORD(PORT_TYPE_WRITE))};
}

json ToJson(const MonitorRecord& monitor) {
    return {
        {"pName", Utf8(monitor.name)}, {"pEnvironment", Utf8(monitor.environment)}, {"pDLLName", Utf8(monitor.dll)}};
}

MonitorRecord MonitorFrom(const json& entry) {
    return MonitorRecord{Text(entry, "pName"), Text(entry, "pEnvironment"), Text(entry, "pDLLName")};
}

json ToJson(const DriverPackage& package) {
    return {{"folder", Utf8(package.folder)},
            {"environment", Utf8(package.environment)},
            {"infPath", Utf8(package.infPath)},
            {"sourceInfPath", Utf8(package.sourceInfPath)}};
}

DriverPackage PackageFrom(const json& entry) {
    return DriverPackage{Text(entry, "folder"), Text(entry, "environment"), Text(entry, "infPath"),
                         Text(entry, "sourceInfPath")};
}

json* FindPrinter(json& doc, const std::u16string& name) { return FindByName(doc["printers"], "pPrinterName", name); }

// Environment and name together identify a driver, so one name may exist for both x64 and x86. The
// version takes no part in the match.
json* FindDriver(json& doc, const std::u16string& environment, const std::u16string& name) {
    for (auto& entry : doc["drivers"]) {
        if (EqualNoCase(Text(entry, "pEnvironment"), environment) && EqualNoCase(Text(entry, "pName"), name))
            return &entry;
    }
    return nullptr;
}

json* FindPort(json& doc, const std::u16string& name) { return FindByName(doc["ports"], "pPortName", name); }

json* FindMonitor(json& doc, const std::u16string& name) { return FindByName(doc["monitors"], "pName", name); }

// Replacing swaps the whole entry and keeps its place in the list. Nothing is merged: an optional
// field that is null in the new record disappears from the stored one.
void AddOrReplaceDriver(json& doc, const DriverRecord& driver) {
    if (json* existing = FindDriver(doc, driver.environment, driver.name)) {
        *existing = ToJson(driver);
    } else {
        doc["drivers"].push_back(ToJson(driver));
    }
}

// A port that exists under this name stays as it is, even if its monitor or type differs from the
// one passed.
void AddPortIfMissing(json& doc, const PortRecord& port) {
    if (!FindPort(doc, port.name)) doc["ports"].push_back(ToJson(port));
}

// Matches by address, not by content, so the entry must come from a lookup in this same list with
// no change to the list in between. A null or foreign pointer erases nothing.
void EraseEntry(json& list, const json* entry) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (&*it == entry) {
            list.erase(it);
            // Erasing invalidates the iterator, so the loop must not go on.
            return;
        }
    }
}

// Adds a backslash only where none is there: "C:\a" and "C:\a\" both give "C:\a\b" for the name
// "b". An empty folder gives the bare name, without a leading separator.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    if (folder.back() == u'\\' || folder.back() == u'/') return folder + name;
    return folder + u"\\" + name;
}

std::u16string FileName(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The separator is dropped too, so "C:\b.dll" gives "C:", and a bare file name gives an empty
// folder.
std::u16string FolderOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

bool IsFile(const std::u16string& windowsPath) {
    auto host = files::Resolve(windowsPath);
    std::error_code error;
    // A path that does not resolve, a folder and a failed query all give false; the error_code
    // overload keeps the last from throwing.
    return host && std::filesystem::is_regular_file(*host, error);
}

bool CopyMachineFile(const std::u16string& from, const std::u16string& to) {
    auto bytes = control::ReadFileBytes(from);
    // The source is read in full before the target is touched, so an unreadable source returns
    // false and leaves the target as it was.
    if (!bytes) return false;
    auto times = control::GetTimes(from);
    control::WriteFileBytes(to, *bytes);
    // The spooler and the class installer copy as CopyFileW does, keeping
    // the file's time, by which later copies tell newer files.
    if (times) control::SetWriteTime(to, times->write);
    return true;
}

void RemoveMachinePath(const std::u16string& windowsPath) {
    auto host = files::Resolve(windowsPath);
    std::error_code error;
    // Takes a whole folder tree as well as a single file. A missing path or a failed removal is
    // ignored.
    if (host) std::filesystem::remove_all(*host, error);
}

LPWSTR Packer::Put(const std::u16string& text) {
    DWORD bytes = DWORD(text.size() * sizeof(WCHAR));
    // Counting comes before the test of end_, so a Packer without a buffer still adds up the size
    // and merely returns null. "RAW" with its terminator adds 8 bytes.
    bytes_ += bytes;
    if (!end_) return nullptr;
    // Strings are stacked downwards, each one just below the one before. Room is not checked here;
    // Enumerate compares the total with the buffer before it writes.
    end_ -= bytes;
    std::memcpy(end_, text.data(), bytes);
    return reinterpret_cast<LPWSTR>(end_);
}

LPWSTR Packer::String(const std::optional<std::u16string>& text) {
    if (!text) return nullptr;
    // Put copies exactly the length it is given, so the terminator has to be part of the text. An
    // empty string therefore takes one character and gets a real pointer, unlike nullopt.
    return Put(*text + u'\0');
}

LPWSTR Packer::List(const std::optional<std::vector<std::u16string>>& list) {
    if (!list) return nullptr;
    std::u16string packed;
    for (const auto& item : *list) packed += item + u'\0';
    packed += u'\0';
    // The items "a" and "b" become a, NUL, b, NUL, NUL. An empty list has no item to supply the
    // first NUL, so a second one is added here to keep the double terminator.
    if (list->empty()) packed += u'\0';
    return Put(packed);
}

BOOL Enumerate(size_t count, size_t recordSize, const std::function<void(Packer&, size_t, LPBYTE)>& fill, LPBYTE buffer,
               DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) {
        SetLastError(RPC_X_NULL_REF_POINTER);
        return FALSE;
    }
    // A null buffer is accepted only with size 0, which is how a caller asks for the size needed.
    if (!buffer && cbBuf) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    Packer counter;
    std::vector<BYTE> scratch(recordSize);
    // The counting pass writes its records to scratch memory, where each overwrites the last. The
    // fill function must put the same strings in both passes, or the size computed here will not
    // fit the second.
    for (size_t i = 0; i < count; ++i) fill(counter, i, scratch.data());
    DWORD needed = DWORD(count * recordSize) + counter.Bytes();
    *pcbNeeded = needed;
    *pcReturned = 0;
    // Strings are 16-bit, so an odd last byte cannot be used: with 40 bytes needed, a buffer of 41
    // passes and one of 39 counts as 38 and fails. The size needed is already stored by then, so
    // the caller can retry.
    if ((cbBuf & ~DWORD(1)) < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Packer writer(buffer, cbBuf);
    // Records grow up from the start while strings come down from the end; the size check above
    // keeps the two from meeting.
    for (size_t i = 0; i < count; ++i) fill(writer, i, buffer + i * recordSize);
    *pcReturned = DWORD(count);
    return TRUE;
}

}  // namespace sim::spooler
