// Driver packages: the driver store, package upload and deletion, and the
// printer class installer's part of a Plug and Play install.
#include <cstdio>

#include "platform/host/files/files.h"
#include "platform/host/devices/inf.h"
#include "platform/host/registry/registry.h"
#include "platform/host/spooler/state.h"

using namespace sim;
using namespace sim::spooler;

namespace {

// Each staged package has a subkey here named after its store folder. StagePackage writes it and
// DeletePrinterDriverPackageW deletes it, so both must build the path through this function or a
// deletion would leave the key behind.
std::u16string PackagesKey(const Environment& environment) {
    return std::u16string(u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\") +
           environment.name + u"\\DriverPackages";
}

// Windows names a store folder after a hash of the package; the simulated
// store hashes the INF's bytes, so the same package lands in the same folder.
std::u16string PackageHash(const std::string& bytes) {
    // This is 64-bit FNV-1a: each byte is XORed in before the multiplication, and the product
    // wraps modulo 2^64 by design. Any change to the constants or the order gives known packages
    // new folder names, so packages already staged would no longer be found.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    // Sixteen hex digits and the terminating zero. The zero padding keeps the width fixed, so a
    // hash of 0x1f is written as fourteen zeros followed by 1f.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return Utf16(text);
}

// Works out where a package belongs in the store without copying or recording anything, which lets
// UploadPrinterDriverPackageW report the needed buffer size before it stages. For Foo.inf the
// folder is "foo.inf_", the architecture, "_" and the hash; the folder name is lowercased, while
// the INF inside it keeps the file name as given.
std::optional<DriverPackage> PackageFor(const std::u16string& infPath, const Environment& environment) {
    if (!IsFile(infPath)) return std::nullopt;
    auto bytes = control::ReadFileBytes(infPath);
    if (!bytes) return std::nullopt;
    DriverPackage package;
    package.folder = Lower(FileName(infPath)) + u"_" + environment.storeArch + u"_" + PackageHash(*bytes);
    package.environment = environment.name;
    package.infPath = JoinPath(SystemFolder() + u"\\DriverStore\\FileRepository\\" + package.folder, FileName(infPath));
    package.sourceInfPath = infPath;
    return package;
}

// The result points into the document itself, so it must be used before anything is added to or
// erased from the package list. Environments are compared exactly because both sides come from
// Environment::name, while store paths are compared without regard to case.
json* FindPackage(json& doc, const std::u16string& environment, const std::u16string& storeInf) {
    for (auto& entry : doc["packages"]) {
        DriverPackage package = PackageFrom(entry);
        if (package.environment == environment && EqualNoCase(package.infPath, storeInf)) return &entry;
    }
    return nullptr;
}

// Reads the thread's last error, so it has to be called directly after the check that failed,
// before another call can replace the value.
HRESULT Failure() { return HRESULT_FROM_WIN32(GetLastError()); }

// "mm/dd/yyyy,a.b.c.d": the date as FILETIME of its midnight, the version as
// four 16-bit fields from the most significant down.
void ReadDriverVer(const std::u16string& text, uint64_t* date, uint64_t* version) {
    unsigned month = 0, day = 0, year = 0, a = 0, b = 0, c = 0, d = 0;
    int read = std::sscanf(Utf8(text).c_str(), "%u/%u/%u,%u.%u.%u.%u", &month, &day, &year, &a, &b, &c, &d);
    if (read >= 3) {
        // Days since 1601-01-01 of the civil date.
        int y = int(year) - (month <= 2);
        int era = (y >= 0 ? y : y - 399) / 400;
        unsigned yoe = unsigned(y - era * 400);
        unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        int64_t days = int64_t(era) * 146097 + doe - 719468 + 134774;
        *date = uint64_t(days) * 864000000000ull;
    }
    if (read >= 4)
        *version =
            (uint64_t(a & 0xFFFF) << 48) | (uint64_t(b & 0xFFFF) << 32) | (uint64_t(c & 0xFFFF) << 16) | (d & 0xFFFF);
}

// The files that the install section's CopyFiles directives name.
std::vector<std::u16string> CopiedFiles(const inf::InfFile& file, const std::u16string& section) {
    std::vector<std::u16string> names;
    const auto* lines = file.Section(section);
    // A section that doesn't exist yields an empty list, not an error; InstallModelDriver still
    // adds the files named by DriverFile, DataFile and the like.
    if (!lines) return names;
    for (const auto& line : *lines) {
        if (!EqualNoCase(line.key, u"CopyFiles")) continue;
        for (const auto& field : line.fields) {
            // A field starting with @ names one file directly. Any other field names a section
            // that lists the files, and one without such a section is skipped.
            if (!field.empty() && field[0] == u'@') {
                names.push_back(field.substr(1));
                continue;
            }
            const auto* list = file.Section(field);
            if (!list) continue;
            for (const auto& entry : *list) {
                // A list line may carry the file name as its key or, without a key, as its first
                // field; a line with neither adds nothing. Repeated names are kept here and sorted
                // out by InstallModelDriver.
                std::u16string name = !entry.key.empty() ? entry.key : entry.fields.empty() ? u"" : entry.fields[0];
                if (!name.empty()) names.push_back(name);
            }
        }
    }
    return names;
}

}  // namespace

namespace sim::spooler {

DWORD StagePackage(const std::u16string& infPath, const Environment& environment, DriverPackage* out) {
    auto package = PackageFor(infPath, environment);
    if (!package) return ERROR_FILE_NOT_FOUND;
    StateLock lock;
    json& doc = State(lock);
    if (FindPackage(doc, package->environment, package->infPath) && IsFile(package->infPath)) {
        *out = PackageFrom(*FindPackage(doc, package->environment, package->infPath));
        return ERROR_SUCCESS;
    }
    auto file = inf::InfFile::Load(infPath);
    if (!file) return ERROR_FILE_NOT_FOUND;
    std::u16string source = FolderOf(infPath);
    std::u16string store = FolderOf(package->infPath);
    std::vector<std::u16string> copies;
    auto catalog = file->Value(u"Version", std::u16string(u"CatalogFile.") + environment.decoration);
    if (!catalog) catalog = file->Value(u"Version", u"CatalogFile");
    if (catalog && !catalog->empty()) copies.push_back(*catalog);
    for (const auto& named : inf::SourceFiles(*file, environment.storeArch))
        copies.push_back(named.subfolder.empty() ? named.name : JoinPath(named.subfolder, named.name));
    for (const auto& relative : copies) {
        if (!IsFile(JoinPath(source, relative))) return ERROR_FILE_NOT_FOUND;
    }
    control::MakeFolder(store);
    CopyMachineFile(infPath, package->infPath);
    for (const auto& relative : copies) CopyMachineFile(JoinPath(source, relative), JoinPath(store, relative));
    registry::SetMultiString(PackagesKey(environment) + u"\\" + package->folder, u"DriverStorePath",
                             {package->infPath});
    if (!FindPackage(doc, package->environment, package->infPath)) doc["packages"].push_back(ToJson(*package));
    *out = *package;
    return ERROR_SUCCESS;
}

// Reads the model's install section from the INF in the store, copies the files it names into the
// version folder and passes a complete record to InstallDriver. The package must have been staged,
// since everything is read from the folder of package.infPath.
DWORD InstallModelDriver(const DriverPackage& package, const inf::Model& model) {
    const Environment* environment = FindEnvironment(package.environment.c_str());
    auto file = inf::InfFile::Load(package.infPath);
    if (!environment || !file) return ERROR_FILE_NOT_FOUND;
    std::u16string section = model.installSection;
    // The most specific section wins: the model's section with the environment's decoration, then
    // with .NT, then the undecorated name that section starts out with.
    for (const std::u16string& decorated :
         {model.installSection + u"." + environment->decoration, model.installSection + u".NT"}) {
        if (file->Section(decorated)) {
            section = decorated;
            break;
        }
    }
    auto driverFile = file->Value(section, u"DriverFile");
    auto dataFile = file->Value(section, u"DataFile");
    auto configFile = file->Value(section, u"ConfigFile");
    auto helpFile = file->Value(section, u"HelpFile");
    // Only the help file is optional. The test comes before any copying, so an incomplete section
    // changes nothing on disk.
    if (!driverFile || !dataFile || !configFile) return ERROR_LINE_NOT_FOUND;

    // The class installer copies the files from the store straight into the
    // version folder.
    std::u16string version = JoinPath(DriverDirectory(*environment), u"3");
    std::vector<std::u16string> names = CopiedFiles(*file, section);
    // The main files are added because CopyFiles need not list them. A name found both ways is
    // simply copied twice to the same target.
    for (const auto* named : {&driverFile, &dataFile, &configFile, &helpFile}) {
        if (*named) names.push_back(**named);
    }
    auto sources = inf::SourceFiles(*file, environment->storeArch);
    std::vector<std::u16string> dependents;
    for (const auto& name : names) {
        std::u16string from = JoinPath(FolderOf(package.infPath), name);
        // A file that the INF places in a subfolder is taken from there, but its target is always
        // directly in the version folder.
        for (const auto& source : sources) {
            if (EqualNoCase(source.name, name) && !source.subfolder.empty())
                from = JoinPath(JoinPath(FolderOf(package.infPath), source.subfolder), name);
        }
        if (!CopyMachineFile(from, JoinPath(version, name))) return ERROR_FILE_NOT_FOUND;
        // The record keeps main files in their own fields, so they are left out of the dependents,
        // and a repeated name is listed once. With a.dll as the driver file and the names a.dll,
        // b.dll and B.DLL, only b.dll becomes a dependent.
        bool main = false;
        for (const auto* named : {&driverFile, &dataFile, &configFile, &helpFile})
            main = main || (*named && EqualNoCase(**named, name));
        bool listed = false;
        for (const auto& dependent : dependents) listed = listed || EqualNoCase(FileName(dependent), name);
        if (!main && !listed) dependents.push_back(JoinPath(version, name));
    }

    // The paths already lie in the version folder, so InstallDriver finds source and target equal
    // and doesn't copy again.
    DriverRecord driver;
    driver.name = model.displayName;
    driver.driverPath = JoinPath(version, *driverFile);
    driver.dataFile = JoinPath(version, *dataFile);
    driver.configFile = JoinPath(version, *configFile);
    if (helpFile) driver.helpFile = JoinPath(version, *helpFile);
    if (!dependents.empty()) driver.dependentFiles = dependents;
    driver.monitorName = file->Value(section, u"LanguageMonitor");
    driver.defaultDataType = file->Value(section, u"DefaultDataType");
    ReadDriverVer(file->Text(u"Version", u"DriverVer").value_or(u""), &driver.driverDate, &driver.driverVersion);
    driver.mfgName = model.manufacturer;
    driver.provider = file->Value(u"Version", u"Provider");
    driver.hardwareId = model.hardwareId;
    // This store path ties the driver to its package: DeletePrinterDriverPackageW compares it to
    // decide whether the package is in use.
    driver.infPath = package.infPath;
    return InstallDriver(driver, *environment);
}

}  // namespace sim::spooler

HRESULT WINAPI UploadPrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment, DWORD dwFlags,
                                           HWND hwnd, LPWSTR pszDestInfPath, PULONG pcchDestInfPath) {
    StateLock lock;
    if (!Enter("UploadPrinterDriverPackageW", Str(pszInfPath))) return Failure();
    if (!CheckElevated()) return Failure();
    const Environment* environment = FindEnvironment(pszEnvironment);
    if (!environment) return HRESULT_FROM_WIN32(ERROR_INVALID_ENVIRONMENT);
    if (!pszInfPath || !pcchDestInfPath) return E_INVALIDARG;
    auto package = PackageFor(pszInfPath, *environment);
    if (!package) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    ULONG needed = ULONG(package->infPath.size() + 1);
    if (!pszDestInfPath || *pcchDestInfPath < needed) {
        *pcchDestInfPath = needed;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD error = StagePackage(pszInfPath, *environment, &*package);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    std::copy(package->infPath.begin(), package->infPath.end(), pszDestInfPath);
    pszDestInfPath[package->infPath.size()] = 0;
    *pcchDestInfPath = needed;
    return S_OK;
}

// Expects the INF path inside the store, as UploadPrinterDriverPackageW returns it; the path the
// package was uploaded from doesn't match an entry.
HRESULT WINAPI DeletePrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment) {
    StateLock lock;
    if (!Enter("DeletePrinterDriverPackageW", Str(pszInfPath))) return Failure();
    if (!CheckElevated()) return Failure();
    const Environment* environment = FindEnvironment(pszEnvironment);
    if (!environment) return HRESULT_FROM_WIN32(ERROR_INVALID_ENVIRONMENT);
    if (!pszInfPath) return E_INVALIDARG;
    json& doc = State(lock);
    json* entry = FindPackage(doc, environment->name, pszInfPath);
    if (!entry) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    DriverPackage package = PackageFrom(*entry);
    // A package stays while a driver of its environment was installed from it. Drivers recorded
    // without an INF path compare as empty and don't block the deletion.
    for (const auto& driver : doc["drivers"]) {
        DriverRecord record = DriverFrom(driver);
        if (record.environment == package.environment && EqualNoCase(record.infPath.value_or(u""), package.infPath))
            return HRESULT_FROM_WIN32(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE);
    }
    // Files and registry key go first and the state entry last. The entry pointer stays usable
    // until then because nothing before it changes the package list.
    RemoveMachinePath(FolderOf(package.infPath));
    registry::DeleteKey(PackagesKey(*environment) + u"\\" + package.folder);
    EraseEntry(doc["packages"], entry);
    return S_OK;
}
