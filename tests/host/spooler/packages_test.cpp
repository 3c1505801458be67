/*
 * Uploads a driver package through the spooler API, deletes it again, and checks the result
 * through the simulated machine's files and registry. The path of the stored INF that an upload
 * hands back ties the steps together: its folder holds the copied files, the last part of that
 * folder names the package's registry key, and the full path is what a deletion takes. A package
 * can go only after the driver installed from it has gone, so the deletion test works in that
 * order.
 */
#include <regex>

#include "tests/support/spooler_machine.h"

namespace {

class Packages : public SpoolerMachine {
protected:
    void SetUp() override {
        // An override replaces the base set-up, so the base version has to be called by hand, and
        // before the package is unpacked.
        SpoolerMachine::SetUp();
        UnpackDriverPackage();
    }

    // The stored path is written back on failure too, so callers check the result first; the
    // zeroed buffer turns a call that wrote nothing into an empty string. Pass null for stored
    // when only the result matters.
    static HRESULT Upload(std::u16string* stored, LPCWSTR inf = kPackageInf, LPCWSTR environment = nullptr) {
        WCHAR path[260] = {};
        ULONG size = 260;
        HRESULT result = UploadPrinterDriverPackageW(nullptr, inf, environment, UPDP_UI_UPLOAD, nullptr, path, &size);
        if (stored) *stored = path;
        return result;
    }

    static std::u16string PackagesKey(const std::u16string& environment) {
        return u"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\PackageInstallation\\" + environment +
               u"\\DriverPackages";
    }
};

TEST_F(Packages, UploadStoresAndRegistersThePackage) {
    std::u16string stored;
    ASSERT_EQ(Upload(&stored), S_OK);
    // regex_match has to cover the whole path, so extra text at either end fails. The 16 hex
    // digits are left open because only their form is promised here.
    EXPECT_TRUE(std::regex_match(
        sim::Utf8(stored),
        std::regex(
            R"(C:\\Windows\\System32\\DriverStore\\FileRepository\\qelpack\.inf_amd64_[0-9a-f]{16}\\qelpack\.inf)")));
    // Cutting at the last backslash leaves the folder without a trailing separator, which is why
    // the names appended below start with one.
    std::u16string folder = stored.substr(0, stored.rfind(u'\\'));
    for (const char16_t* file : {u"\\qelpack.inf", u"\\qelrend6.cat", u"\\dat\\qelrend6.dat", u"\\amd64\\qelrend6.dll",
                                 u"\\amd64\\qelrend6ui.dll"})
        EXPECT_TRUE(Exists(folder + file)) << sim::Utf8(file);
    // Only the files of the uploaded architecture are stored, so the x86 build stays out of an
    // amd64 package.
    EXPECT_FALSE(Exists(folder + u"\\i386\\qelrend6.dll"));
    EXPECT_EQ(sim::control::ReadFileBytes(folder + u"\\amd64\\qelrend6.dll"), std::string("render amd64"));

    // The registry key carries the same name as the store folder; the + 1 skips the backslash.
    std::u16string name = folder.substr(folder.rfind(u'\\') + 1);
    EXPECT_EQ(sim::registry::SubKeys(PackagesKey(u"Windows x64")), std::vector<std::u16string>{name});
    EXPECT_EQ(sim::registry::GetMultiString(PackagesKey(u"Windows x64") + u"\\" + name, u"DriverStorePath"),
              std::vector<std::u16string>{stored});

    // Uploading the same package twice is harmless: it yields the same path and no second package.
    std::u16string again;
    ASSERT_EQ(Upload(&again), S_OK);
    EXPECT_EQ(again, stored);
    EXPECT_EQ(sim::control::DriverPackages().size(), 1u);
}

TEST_F(Packages, UploadForAnotherEnvironment) {
    std::u16string stored;
    ASSERT_EQ(Upload(&stored, kPackageInf, u"Windows NT x86"), S_OK);
    EXPECT_NE(stored.find(u"\\qelpack.inf_x86_"), std::u16string::npos);
    EXPECT_TRUE(Exists(stored.substr(0, stored.rfind(u'\\')) + u"\\i386\\qelrend6.dll"));
    EXPECT_EQ(sim::registry::SubKeys(PackagesKey(u"Windows NT x86")).size(), 1u);
    EXPECT_EQ(Upload(nullptr, kPackageInf, u"Windows 95"), HRESULT_FROM_WIN32(ERROR_INVALID_ENVIRONMENT));
}

TEST_F(Packages, DestinationSizeAndMissingFiles) {
    // Ten characters cannot hold the store path. The failing call writes the length it needs into
    // size, which is compared below once a real upload has shown the true path; the extra one is
    // the terminator.
    WCHAR path[10];
    ULONG size = 10;
    EXPECT_EQ(UploadPrinterDriverPackageW(nullptr, kPackageInf, nullptr, UPDP_UI_UPLOAD, nullptr, path, &size),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    std::u16string stored;
    ASSERT_EQ(Upload(&stored), S_OK);
    EXPECT_EQ(size, stored.size() + 1);

    EXPECT_EQ(Upload(nullptr, u"C:\\nowhere\\qelpack.inf"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The INF is still there, so this failure comes from a file the ARM64 part of the package
    // needs. A failed upload must leave no registry entry behind.
    std::filesystem::remove(*sim::files::Resolve(std::u16string(kPackageFolder) + u"\\arm64\\qelrend6.dll"));
    EXPECT_EQ(Upload(nullptr, kPackageInf, u"Windows ARM64"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(sim::registry::SubKeys(PackagesKey(u"Windows ARM64")).empty());
}

TEST_F(Packages, DeletionRefusesAPackageInUse) {
    std::u16string stored;
    ASSERT_EQ(Upload(&stored), S_OK);
    // Pointing the driver's infPath at the stored INF is what puts the package in use.
    sim::DriverRecord driver;
    driver.name = u"POS TR-A1T";
    driver.infPath = stored;
    sim::control::AddPrinterDriver(driver);

    EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, stored.c_str(), nullptr),
              HRESULT_FROM_WIN32(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE));
    EXPECT_TRUE(Exists(stored));

    // With the driver gone the same deletion succeeds and takes the folder and registry key along;
    // a repeat then finds nothing to delete.
    ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, (LPWSTR)u"POS TR-A1T", 0, 0));
    EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, stored.c_str(), nullptr), S_OK);
    EXPECT_FALSE(Exists(stored.substr(0, stored.rfind(u'\\'))));
    EXPECT_TRUE(sim::registry::SubKeys(PackagesKey(u"Windows x64")).empty());
    EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, stored.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
