#include "platform/host/devices/inf.h"
#include "tests/support/spooler_machine.h"

namespace {

using Inf = SpoolerMachine;
using sim::inf::InfFile;

TEST_F(Inf, ReaderHandlesQuotesCommentsStringsAndContinuations) {
    InfFile file = InfFile::Parse(
        "; leading comment\r\n"
        "[Version]\r\n"
        "Signature = \"$Windows NT$\"   ; trailing comment\r\n"
        "Provider = %PRV%\r\n"
        "[models]\r\n"
        "\"  Padded; name \" = Install , id\\one, \\\r\n"
        "    id-two\r\n"
        "Plain line, second\r\n"
        "[MODELS]\r\n"
        "Percent = 100%%, %missing%\r\n"
        "[Strings]\r\n"
        "PRV = \"POS \"\"Ltd\"\"\"\r\n");
    EXPECT_EQ(file.Value(u"version", u"SIGNATURE"), std::u16string(u"$Windows NT$"));
    EXPECT_EQ(file.Value(u"Version", u"Provider"), std::u16string(u"POS \"Ltd\""));
    const auto* models = file.Section(u"Models");
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(models->size(), 3u);
    EXPECT_EQ((*models)[0].key, u"  Padded; name ");
    EXPECT_EQ((*models)[0].fields, (std::vector<std::u16string>{u"Install", u"id\\one", u"id-two"}));
    EXPECT_EQ((*models)[1].key, u"");
    EXPECT_EQ((*models)[1].fields, (std::vector<std::u16string>{u"Plain line", u"second"}));
    EXPECT_EQ((*models)[2].fields, (std::vector<std::u16string>{u"100%", u"%missing%"}));
    EXPECT_EQ(file.Text(u"models", u"percent"), std::u16string(u"100%,%missing%"));
    EXPECT_EQ(file.Section(u"Absent"), nullptr);
    EXPECT_FALSE(file.Value(u"Version", u"DriverVer"));
}

TEST_F(Inf, Utf16FilesAreRead) {
    std::u16string text = u"[Version]\r\nDriverVer=01/02/2023,1.2.3.4\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
    EXPECT_EQ(InfFile::Parse(bytes).Text(u"Version", u"DriverVer"), std::u16string(u"01/02/2023,1.2.3.4"));
}

TEST_F(Inf, ModelsOfTheProductPackagePerPlatform) {
    UnpackDriverPackage();
    auto file = InfFile::Load(kPackageInf);
    ASSERT_TRUE(file);
    struct Case {
        const char16_t* platform;
        bool found;
    } cases[] = {{u"NTamd64", true}, {u"NTx86", true}, {u"NTarm64", true}, {u"NTarm", false}};
    for (const auto& c : cases) {
        auto model = sim::inf::FindModel(*file, c.platform, u"usbprint\\printerpos8060eb");
        ASSERT_EQ(bool(model), c.found) << sim::Utf8(c.platform);
        if (!model) continue;
        EXPECT_EQ(model->manufacturer, u"POS");
        EXPECT_EQ(model->displayName, u"POS TR-A1T");
        EXPECT_EQ(model->installSection, u"PRNTDRV");
        EXPECT_EQ(model->hardwareId, u"USBPRINT\\PrinterPOS8060EB");
    }
    EXPECT_FALSE(sim::inf::FindModel(*file, u"NTamd64", u"USBPRINT\\PrinterPOS80"));

    auto files = sim::inf::SourceFiles(*file, u"amd64");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, u"qelrend6.dll");
    EXPECT_EQ(files[0].subfolder, u"amd64");
    EXPECT_EQ(files[2].name, u"qelrend6.dat");
    EXPECT_EQ(files[2].subfolder, u"dat");
}

TEST_F(Inf, VersionInformationOfAnInf) {
    UnpackDriverPackage();
    DWORD size = 0;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(SetupGetInfInformationW(kPackageInf, INFINFO_INF_NAME_IS_ABSOLUTE, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    ASSERT_GT(size, 8u);

    std::vector<BYTE> small(size - 2);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupGetInfInformationW(kPackageInf, INFINFO_INF_NAME_IS_ABSOLUTE, (PSP_INF_INFORMATION)small.data(),
                                         DWORD(small.size()), &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    std::vector<BYTE> buffer(size);
    auto* info = (PSP_INF_INFORMATION)buffer.data();
    ASSERT_TRUE(SetupGetInfInformationW(kPackageInf, INFINFO_INF_NAME_IS_ABSOLUTE, info, size, nullptr));
    EXPECT_EQ(info->InfCount, 1u);

    WCHAR version[50];
    DWORD needed = 0;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(SetupQueryInfVersionInformationW(info, 0, u"DriverVer", version, 50, &needed));
    EXPECT_EQ(std::u16string(version), u"08/29/2024,2024.08.29.1");
    EXPECT_EQ(needed, 24u);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupQueryInfVersionInformationW(info, 0, u"DriverVer", version, 23, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupQueryInfVersionInformationW(info, 0, u"provider", version, 50, nullptr));
    EXPECT_EQ(std::u16string(version), u"POS");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupQueryInfVersionInformationW(info, 0, u"LayoutFile", version, 50, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupQueryInfVersionInformationW(info, 1, u"DriverVer", version, 50, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Inf, MissingInf) {
    DWORD size = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupGetInfInformationW(kPackageInf, INFINFO_INF_NAME_IS_ABSOLUTE, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
