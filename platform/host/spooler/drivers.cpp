// Printer drivers: the driver directory, adding, enumerating and deleting.
#include <algorithm>
#include <set>

#include "platform/host/files/files.h"
#include "platform/host/processes/processes.h"
#include "platform/host/spooler/state.h"

using namespace sim;
using namespace sim::spooler;

namespace {

// A null pointer becomes nullopt and an empty string stays an empty string, so a record keeps "not
// given" apart from "given as empty".
std::optional<std::u16string> Text(LPCWSTR text) {
    if (!text) return std::nullopt;
    return std::u16string(text);
}

std::optional<std::vector<std::u16string>> List(LPCWSTR list) {
    if (!list) return std::nullopt;
    std::vector<std::u16string> items;
    // The list is a run of terminated strings closed by an empty one. For "ab\0c\0\0" the item
    // pointer stands at 0, then 3, then 5, where it meets the closing terminator, giving "ab" and
    // "c". A list without that second terminator would be read past its end.
    for (LPCWSTR item = list; *item; item += std::char_traits<char16_t>::length(item) + 1) items.push_back(item);
    return items;
}

// The high half must be widened before the shift, as shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 0x100000005, and FileTimeOf splits that back into the same halves.
uint64_t FileTimeValue(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

FILETIME FileTimeOf(uint64_t value) { return FILETIME{DWORD(value), DWORD(value >> 32)}; }

// Zero marks a level that has no record here, such as 5 or 7. Callers test for it before they size
// a buffer or copy a record, so a new level needs its case here as well as its fields in Fill.
size_t DriverInfoSize(DWORD level) {
    switch (level) {
        case 1:
            return sizeof(DRIVER_INFO_1W);
        case 2:
            return sizeof(DRIVER_INFO_2W);
        case 3:
            return sizeof(DRIVER_INFO_3W);
        case 4:
            return sizeof(DRIVER_INFO_4W);
        case 6:
            return sizeof(DRIVER_INFO_6W);
        case 8:
            return sizeof(DRIVER_INFO_8W);
        default:
            return 0;
    }
}

// Levels 2 to 8 share their leading fields, so every level reads as the
// leading part of a DRIVER_INFO_8W.
DriverRecord RecordOf(DWORD level, LPBYTE info) {
    // The zeroed record is what makes short levels work: fields beyond the caller's level stay
    // null or 0 and end up as nullopt or 0 in the DriverRecord. Level 1 must not get here, because
    // its first field is the name where the other levels have cVersion; AddDriver refuses it
    // beforehand.
    DRIVER_INFO_8W full = {};
    std::memcpy(&full, info, DriverInfoSize(level));
    DriverRecord driver;
    driver.version = full.cVersion;
    driver.name = sim::Str(full.pName);
    driver.environment = sim::Str(full.pEnvironment);
    driver.driverPath = Text(full.pDriverPath);
    driver.dataFile = Text(full.pDataFile);
    driver.configFile = Text(full.pConfigFile);
    driver.helpFile = Text(full.pHelpFile);
    driver.dependentFiles = List(full.pDependentFiles);
    driver.monitorName = Text(full.pMonitorName);
    driver.defaultDataType = Text(full.pDefaultDataType);
    driver.previousNames = List(full.pszzPreviousNames);
    driver.driverDate = FileTimeValue(full.ftDriverDate);
    driver.driverVersion = full.dwlDriverVersion;
    driver.mfgName = Text(full.pszMfgName);
    driver.oemUrl = Text(full.pszOEMUrl);
    driver.hardwareId = Text(full.pszHardwareID);
    driver.provider = Text(full.pszProvider);
    driver.printProcessor = Text(full.pszPrintProcessor);
    driver.vendorSetup = Text(full.pszVendorSetup);
    driver.colorProfiles = List(full.pszzColorProfiles);
    driver.infPath = Text(full.pszInfPath);
    driver.attributes = full.dwPrinterDriverAttributes;
    driver.coreDriverDependencies = List(full.pszzCoreDriverDependencies);
    driver.minInboxDriverDate = FileTimeValue(full.ftMinInboxDriverVerDate);
    driver.minInboxDriverVersion = full.dwlMinInboxDriverVerVersion;
    return driver;
}

// Writes one record of the given level at target, with its strings going through the packer. It is
// the reverse of RecordOf, and a field added to one usually belongs in the other too.
void Fill(Packer& packer, DWORD level, const DriverRecord& driver, LPBYTE target) {
    // Level 1 needs its own branch since it is not a leading part of DRIVER_INFO_8W: it holds just
    // the name, with no version before it.
    if (level == 1) {
        DRIVER_INFO_1W info = {packer.String(driver.name)};
        Store(target, info);
        return;
    }
    DRIVER_INFO_8W info = {};
    info.cVersion = driver.version;
    info.pName = packer.String(driver.name);
    info.pEnvironment = packer.String(driver.environment);
    info.pDriverPath = packer.String(driver.driverPath);
    info.pDataFile = packer.String(driver.dataFile);
    info.pConfigFile = packer.String(driver.configFile);
    // Strings are packed just for the levels that have a field for them, so a level 2 call does
    // not ask for buffer space for texts its record cannot point to.
    if (level >= 3) {
        info.pHelpFile = packer.String(driver.helpFile);
        info.pDependentFiles = packer.List(driver.dependentFiles);
        info.pMonitorName = packer.String(driver.monitorName);
        info.pDefaultDataType = packer.String(driver.defaultDataType);
    }
    if (level >= 4) info.pszzPreviousNames = packer.List(driver.previousNames);
    if (level >= 6) {
        info.ftDriverDate = FileTimeOf(driver.driverDate);
        info.dwlDriverVersion = driver.driverVersion;
        info.pszMfgName = packer.String(driver.mfgName);
        info.pszOEMUrl = packer.String(driver.oemUrl);
        info.pszHardwareID = packer.String(driver.hardwareId);
        info.pszProvider = packer.String(driver.provider);
    }
    if (level >= 8) {
        info.pszPrintProcessor = packer.String(driver.printProcessor);
        info.pszVendorSetup = packer.String(driver.vendorSetup);
        info.pszzColorProfiles = packer.List(driver.colorProfiles);
        info.pszInfPath = packer.String(driver.infPath);
        info.dwPrinterDriverAttributes = driver.attributes;
        info.pszzCoreDriverDependencies = packer.List(driver.coreDriverDependencies);
        info.ftMinInboxDriverVerDate = FileTimeOf(driver.minInboxDriverDate);
        info.dwlMinInboxDriverVerVersion = driver.minInboxDriverVersion;
    }
    // Copying only the size of the level cuts the full record down to what the caller asked for.
    // Storing all of info would run over the next record in the array.
    std::memcpy(target, &info, DriverInfoSize(level));
}

// A driver file named to AddPrinterDriverW: a bare name in the driver
// directory, or a full path into the directory or its version folder.
std::optional<std::u16string> LocateDriverFile(const std::u16string& directory, const std::u16string& named) {
    // With directory D, "a.dll" becomes D\a.dll, while D\a.dll and D\3\a.dll are taken as they
    // stand. D\Old\a.dll gives nullopt, as does a path whose file does not exist. A bare name is
    // looked up in the directory itself, not in its version folder.
    std::u16string folder = FolderOf(named);
    std::u16string path = folder.empty() ? JoinPath(directory, named) : named;
    if (!folder.empty() && !EqualNoCase(folder, directory) && !EqualNoCase(folder, JoinPath(directory, u"3")))
        return std::nullopt;
    if (!IsFile(path)) return std::nullopt;
    return path;
}

std::vector<std::u16string> FilesOf(const DriverRecord& driver) {
    std::vector<std::u16string> paths;
    // The loop goes over pointers to the optional fields to avoid copying them, hence the double
    // dereference: one for the pointer, one for the optional. Fields that were not given are left
    // out. Once InstallDriver has run, these are full paths in the version folder, which is what
    // makes them comparable between drivers.
    for (const auto* path : {&driver.driverPath, &driver.dataFile, &driver.configFile, &driver.helpFile}) {
        if (*path) paths.push_back(**path);
    }
    if (driver.dependentFiles) paths.insert(paths.end(), driver.dependentFiles->begin(), driver.dependentFiles->end());
    return paths;
}

bool UsedByAnother(json& doc, const DriverRecord& driver, const std::u16string& path) {
    for (const auto& entry : doc["drivers"]) {
        DriverRecord other = DriverFrom(entry);
        // A driver is identified by its name, ignoring case, together with its environment. The
        // same name in another environment therefore counts as another driver, and its files count
        // as used.
        if (EqualNoCase(other.name, driver.name) && other.environment == driver.environment) continue;
        for (const auto& used : FilesOf(other)) {
            if (EqualNoCase(used, path)) return true;
        }
    }
    return false;
}

}  // namespace

namespace sim::spooler {

// Works in three stages: check the modules' architecture, place the files in the version folder,
// then record the driver. The result is an error code, not the thread's last error; AddDriver
// passes it on. The driver is taken by value because its file names are rewritten to their final
// paths on the way.
DWORD InstallDriver(DriverRecord driver, const Environment& environment, DWORD copyFlags) {
    std::u16string directory = DriverDirectory(environment);
    std::u16string version = JoinPath(directory, u"3");
    // The driver's modules must be built for the environment's processor.
    constexpr DWORD kMachineTypeMismatch = 216;  // ERROR_EXE_MACHINE_TYPE_MISMATCH
    // This check comes before the first copy, so a mismatch leaves the version folder as it was. A
    // module that cannot be located is passed over here and reported by place below as
    // ERROR_FILE_NOT_FOUND.
    for (const auto* module : {&driver.driverPath, &driver.configFile}) {
        auto source = *module ? LocateDriverFile(directory, **module) : std::nullopt;
        if (source && ImageArchitecture(*source) != environment.processorArchitecture) return kMachineTypeMismatch;
    }
    // Puts one file into the version folder and rewrites the name to its full path there. A field
    // that was not given counts as placed, which is how a driver without a help file gets through.
    auto place = [&](std::optional<std::u16string>& file) -> bool {
        if (!file) return true;
        auto source = LocateDriverFile(directory, *file);
        if (!source) return false;
        std::u16string target = JoinPath(version, FileName(*source));
        // A file named by its path in the version folder is its own target and must not be copied
        // onto itself.
        bool copy = !EqualNoCase(*source, target);
        // APD_COPY_ALL_FILES wins when both flags are set, and with neither flag the file is
        // copied as well. Times are compared only when the target already exists.
        if (copy && (copyFlags & APD_COPY_NEW_FILES) && !(copyFlags & APD_COPY_ALL_FILES) && IsFile(target)) {
            auto from = control::GetTimes(*source);
            auto to = control::GetTimes(target);
            // The source must be strictly newer. Written at 20 against a target at 10 it is
            // copied; at 10 against 10 the target stays. If either file's times cannot be read,
            // the target stays too.
            copy = from && to && from->write > to->write;
        }
        // A file in use stays loaded where it is used: the spooler moves it
        // aside into the first free folder Old\<n> of the version folder
        // and puts the new one in its place, for the jobs that follow.
        if (copy && IsFile(target) && !control::HoldersOf(target).empty()) {
            // "Free" is judged for this file name, not for the folder: if Old\1 already holds
            // a.dll, a.dll goes to Old\2, while b.dll can still go to Old\1. The old file has to
            // be copied aside before the copy below overwrites it.
            for (int n = 1;; ++n) {
                std::u16string aside =
                    JoinPath(JoinPath(JoinPath(version, u"Old"), Utf16(std::to_string(n))), FileName(target));
                if (IsFile(aside)) continue;
                CopyMachineFile(target, aside);
                break;
            }
        }
        if (copy) CopyMachineFile(*source, target);
        // The record points at the version folder even when no copy was needed, so later checks
        // for shared files compare like with like.
        file = target;
        return true;
    };
    // The chain stops at the first file that cannot be found, and the driver is then not recorded.
    bool placed =
        place(driver.driverPath) && place(driver.dataFile) && place(driver.configFile) && place(driver.helpFile);
    if (placed && driver.dependentFiles) {
        for (auto& dependent : *driver.dependentFiles) {
            // place works on an optional, while dependent files are plain strings, so each one
            // goes through a temporary and back. After a failure the remaining names are left
            // unchanged.
            std::optional<std::u16string> file = dependent;
            placed = placed && place(file);
            dependent = file.value_or(dependent);
        }
    }
    if (!placed) return ERROR_FILE_NOT_FOUND;
    // The environment's own name replaces the caller's spelling, because EnumPrinterDriversW
    // compares it exactly. The version is set to 3 whatever cVersion the caller passed, matching
    // the folder the files went to.
    driver.environment = environment.name;
    driver.version = 3;
    // AddDriver calls this function while holding its own StateLock, so the lock has to allow
    // nesting on one thread.
    StateLock lock;
    AddOrReplaceDriver(State(lock), driver);
    return ERROR_SUCCESS;
}

}  // namespace sim::spooler

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
    StateLock lock;
    if (!Enter("GetPrinterDriverDirectoryW", Str(pEnvironment))) return FALSE;
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const Environment* environment = FindEnvironment(pEnvironment);
    if (!environment) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(RPC_X_NULL_REF_POINTER);
        return FALSE;
    }
    std::u16string directory = DriverDirectory(*environment);
    // This comes before the buffer check, so a call that merely asks for the size requests the
    // version folder too.
    control::MakeFolder(JoinPath(directory, u"3"));
    // The size is in bytes and includes the terminator: a path of 10 characters needs 22.
    DWORD needed = DWORD((directory.size() + 1) * sizeof(WCHAR));
    *pcbNeeded = needed;
    if (cbBuf < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // A null buffer gets this error only when cbBuf claims enough room. The usual sizing call with
    // a null buffer and cbBuf 0 has already ended with ERROR_INSUFFICIENT_BUFFER, as at least the
    // terminator is needed.
    if (!pDriverDirectory) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::memcpy(pDriverDirectory, directory.c_str(), needed);
    return TRUE;
}

namespace {

// The flags the simulated spooler models; the strict upgrade and downgrade
// checks and copies from other folders are refused as not modelled.
const DWORD kModelledCopyFlags = APD_COPY_ALL_FILES | APD_COPY_NEW_FILES;

BOOL AddDriver(const char* function, LPBYTE pDriverInfo, DWORD Level, DWORD copyFlags) {
    StateLock lock;
    // The name may be read only from a record that exists and has a known level of 2 or more,
    // where pName sits in the same place as in DRIVER_INFO_2W. The checks proper follow after
    // Enter, so this guard has to stand on its own.
    bool named = pDriverInfo && Level >= 2 && DriverInfoSize(Level);
    if (!Enter(function, named ? Str(((DRIVER_INFO_2W*)pDriverInfo)->pName) : u"")) return FALSE;
    if ((copyFlags & ~kModelledCopyFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Level 1 has a size, since it can be enumerated, but it carries no files to install and is
    // refused here by name.
    if (Level == 1 || !DriverInfoSize(Level)) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pDriverInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!CheckElevated()) return FALSE;
    DriverRecord driver = RecordOf(Level, pDriverInfo);
    // The caller's pointer is passed on rather than the record's string, so that a null
    // environment reaches FindEnvironment as null. The cast holds for each level accepted above.
    const Environment* environment = FindEnvironment(((DRIVER_INFO_2W*)pDriverInfo)->pEnvironment);
    if (!environment) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // A missing field and an empty one are treated alike: name, driver, data and configuration
    // file must all be given. The help file and dependent files may be absent.
    if (driver.name.empty() || driver.driverPath.value_or(u"").empty() || driver.dataFile.value_or(u"").empty() ||
        driver.configFile.value_or(u"").empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The language monitor a driver names must be installed first.
    if (driver.monitorName && !driver.monitorName->empty() && !FindMonitor(State(lock), *driver.monitorName)) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
    }
    DWORD error = InstallDriver(driver, *environment, copyFlags);
    // Runs whether or not the installation succeeded, and before SetLastError, so the error set
    // below is the one the caller sees.
    SyncWithService();
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// AddPrinterDriverW copies as AddPrinterDriverExW with APD_COPY_NEW_FILES.
BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    return AddDriver("AddPrinterDriverW", pDriverInfo, Level, APD_COPY_NEW_FILES);
}

BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
    return AddDriver("AddPrinterDriverExW", pDriverInfo, Level, dwFileCopyFlags);
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
    StateLock lock;
    if (!Enter("EnumPrinterDriversW", Str(pEnvironment))) return FALSE;
    if (!DriverInfoSize(Level)) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // "all" is a keyword rather than an environment, so it must be recognised before
    // FindEnvironment is asked. It leaves environment null, and the filter below tests all first
    // for that reason.
    bool all = EqualNoCase(Str(pEnvironment), u"all");
    const Environment* environment = all ? nullptr : FindEnvironment(pEnvironment);
    if (!all && !environment) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    std::vector<DriverRecord> drivers;
    for (const auto& entry : State(lock)["drivers"]) {
        DriverRecord driver = DriverFrom(entry);
        if (all || driver.environment == environment->name) drivers.push_back(driver);
    }
    // Enumerate is given the count, the record size and a callback that writes record i. The size
    // and Fill must work from the same level, or the records would overlap.
    return Enumerate(
        drivers.size(), DriverInfoSize(Level),
        [&](Packer& packer, size_t i, LPBYTE target) { Fill(packer, Level, drivers[i], target); }, pDriverInfo, cbBuf,
        pcbNeeded, pcReturned);
}

BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag) {
    StateLock lock;
    if (!Enter("DeletePrinterDriverExW", Str(pDriverName))) return FALSE;
    if (!CheckElevated()) return FALSE;
    const Environment* environment = FindEnvironment(pEnvironment);
    if (!environment) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // Flag bits other than the three listed are refused, as is a null or empty driver name.
    if (!pDriverName || !*pDriverName ||
        (dwDeleteFlag & ~DWORD(DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    json& doc = State(lock);
    json* entry = FindDriver(doc, environment->name, pDriverName);
    // InstallDriver records version 3 alone, so a request for a specific other version is answered
    // as if the driver did not exist.
    if (!entry || ((dwDeleteFlag & DPD_DELETE_SPECIFIC_VERSION) && dwVersionFlag != 3)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    // Copied out because entry is erased further down, while the name and file paths are still
    // needed for the checks.
    DriverRecord driver = DriverFrom(*entry);
    // Printers store a driver name without an environment, and AddPrinterW accepts native drivers
    // only. A driver of another environment with the same name is therefore not held by a printer.
    // The comparison is by address, so FindEnvironment must return the very object
    // NativeEnvironment refers to.
    if (environment == &NativeEnvironment()) {
        for (const auto& printer : doc["printers"]) {
            if (EqualNoCase(PrinterFrom(printer).driver, driver.name)) {
                SetLastError(ERROR_PRINTER_DRIVER_IN_USE);
                return FALSE;
            }
        }
    }
    // Sorted out before anything is changed. With DPD_DELETE_ALL_FILES one shared file refuses the
    // whole call and the driver stays installed; otherwise shared files are just left off the
    // list.
    std::vector<std::u16string> files;
    for (const auto& path : FilesOf(driver)) {
        if (!UsedByAnother(doc, driver, path)) {
            files.push_back(path);
        } else if (dwDeleteFlag & DPD_DELETE_ALL_FILES) {
            SetLastError(ERROR_PRINTER_DRIVER_IN_USE);
            return FALSE;
        }
    }
    // From here on entry must not be used. The file list was built from the copied record and
    // stays valid.
    EraseEntry(doc["drivers"], entry);
    SyncWithService();
    // With neither flag set the driver's record goes but its files remain in the version folder.
    if (dwDeleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
        for (const auto& path : files) RemoveMachinePath(path);
    }
    return TRUE;
}
