// Finding resources: language choice, names and types, the program's own
// module, modules loaded from files and the failures Windows reports.
#include <gtest/gtest.h>

#include <fstream>

#include "interface_tables.h"
#include "platform/host/core/machine.h"
#include "resource_support.h"
#include "tests/support/resource_names.h"

namespace restest {
namespace {

// Exercises resource lookup from both sides: which copy is found for a language, name or type, and
// which error is left when nothing is found. Most lookups run against the modules that
// QelclickModule and SetupModule load from compiled files, and some against the program's own
// module, which must carry the same resources. The user interface language belongs to the
// simulated machine, so a test calls Use before a lookup that depends on it. Failure checks put a
// marker into the last error first, so a value left over from earlier cannot pass.
class ResourceLoader : public MachineTest {};

// Goes through Find, which takes no language, so the title shows which copy was chosen. A missing
// dialog gives "(none)", which turns up as a readable mismatch in the caller's comparison.
std::u16string DialogTitle(HINSTANCE module, WORD id) {
    const std::vector<uint8_t>* bytes = sim::resources::Find(module, RT_DIALOG, MAKEINTRESOURCEW(id));
    return bytes ? ReadDialog(*bytes).title : u"(none)";
}

TEST_F(ResourceLoader, DialogCopyFollowsTheUserInterfaceLanguage) {
    struct Case {
        LANGID uiLanguage;
        const char16_t* uninstallTitle;
        const char16_t* installTitle;
    };
    // The low ten bits of a LANGID are the primary language: 0x0804 and 0x0C04 both give 0x04,
    // Chinese, so both get the Chinese copy. 0x0411 gives 0x11, for which there is no copy.
    const Case cases[] = {
        {0x0409, u"Uninstall printer driver", u"OneClick installer"},
        {0x0411, u"Uninstall printer driver", u"OneClick installer"},  // Japanese: English
        {0x0804, u"卸载打印机驱动", u"一键安装驱动"},
        {0x0C04, u"卸载打印机驱动", u"一键安装驱动"},  // Chinese (Hong Kong)
    };
    for (const auto& c : cases) {
        // Replaces the machine before the lookups. The module handles are loaded once per process
        // and are used across all these machines.
        Use(c.uiLanguage);
        SCOPED_TRACE(c.uiLanguage);
        EXPECT_EQ(DialogTitle(QelclickModule(), IDD_UNINSTALL), c.uninstallTitle);
        EXPECT_EQ(DialogTitle(QelclickModule(), IDD_INSTALL), c.installTitle);
        EXPECT_EQ(DialogTitle(nullptr, IDD_INSTALL), c.installTitle) << "NULL is the program's module";
    }
}

TEST_F(ResourceLoader, ProgramModuleCarriesTheEmbeddedResources) {
    HINSTANCE program = sim::resources::ProgramModule();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(sim::resources::ProgramModule(), program);
    // Two separate modules with equal content: the handles differ, but the number of entries and
    // the size of the dialog agree.
    EXPECT_NE(program, QelclickModule());
    EXPECT_EQ(sim::resources::Entries(program)->size(), sim::resources::Entries(QelclickModule())->size());
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_INSTALL), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found),
              sim::resources::Find(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(IDD_INSTALL))->size());
}

TEST_F(ResourceLoader, NamesAndTypesAsOrdinalsOrText) {
    HINSTANCE setup = SetupModule();
    // Type names given as text match without regard to case.
    for (LPCWSTR type : {TEXT("driver"), TEXT("DRIVER"), TEXT("Driver")}) {
        EXPECT_NE(FindResourceW(setup, MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), type), nullptr);
        EXPECT_NE(FindResourceW(setup, TEXT("#101"), type), nullptr) << "#101 is the ordinal 101";
    }
    EXPECT_NE(FindResourceW(QelclickModule(), MAKEINTRESOURCEW(IDD_UNINSTALL), TEXT("afx_dialog_layout")), nullptr);
    // 24 is the ordinal of RT_MANIFEST, so the "#" form works for types as it does for names.
    EXPECT_NE(FindResourceW(QelclickModule(), MAKEINTRESOURCEW(1), TEXT("#24")), nullptr);
    // Without the "#" the digits are an ordinary text name, and no resource has that name.
    EXPECT_EQ(FindResourceW(setup, TEXT("101"), TEXT("DRIVER")), nullptr) << "a name, not a number";
}

TEST_F(ResourceLoader, FailuresReportWhatIsMissing) {
    struct Case {
        const char* what;
        HMODULE module;
        LPCWSTR type;
        LPCWSTR name;
        DWORD error;
    };
    // Its address serves as a handle that is not null and belongs to no loaded module; null would
    // mean the program's own module.
    static int notAModule;
    // The error names the first thing that is missing: an unknown type is reported as such even
    // though the name exists under another type, and a missing name only once the type is known.
    const Case cases[] = {
        {"type", SetupModule(), TEXT("PAYLOAD"), MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"name", SetupModule(), TEXT("DRIVER"), MAKEINTRESOURCEW(102), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"dialog", QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(107), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"no module", reinterpret_cast<HMODULE>(&notAModule), RT_DIALOG, MAKEINTRESOURCEW(IDD_UNINSTALL),
         ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        HRSRC found = FindResourceW(c.module, c.name, c.type);
        // Read straight after the call, before the EXPECT macros run code that could change the
        // last error.
        DWORD error = GetLastError();
        EXPECT_EQ(found, nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(ResourceLoader, FindResourceExWTakesOneLanguage) {
    SetLastError(0xdeadbeef);
    // The English copy is stored as neutral English, 0x0009, while kEnglishUs is 0x0409. The Ex
    // function does not fall back from one to the other, so the type and name are found but the
    // language is not.
    EXPECT_EQ(FindResourceExW(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(IDD_UNINSTALL), kEnglishUs), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
    EXPECT_NE(FindResourceExW(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(IDD_UNINSTALL), kChinese), nullptr);
    // Neutral chooses as FindResourceW does.
    Use(0x0804);
    HRSRC neutral = FindResourceExW(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(IDD_UNINSTALL), 0);
    // Equal HRSRC values mean the very same entry, which is stricter than comparing the bytes.
    EXPECT_EQ(neutral, FindResourceExW(QelclickModule(), RT_DIALOG, MAKEINTRESOURCEW(IDD_UNINSTALL), kChinese));
    EXPECT_EQ(neutral, FindResourceW(QelclickModule(), MAKEINTRESOURCEW(IDD_UNINSTALL), RT_DIALOG));
}

TEST_F(ResourceLoader, InjectedFaults) {
    // The third argument limits the fault to one call, and the last one picks the resource it
    // applies to. The first FindResourceW below therefore fails and the second succeeds.
    sim::control::InjectFault("FindResourceW", ERROR_NOT_ENOUGH_MEMORY, 1, "#" RESOURCE_NAME(IDR_DRIVER_PACKAGE));
    // Here the key has the type in front of the name. This fault stays pending through both
    // FindResourceW calls and is used up by the first LoadResource.
    sim::control::InjectFault("LoadResource", ERROR_INVALID_HANDLE, 1, "driver\\#" RESOURCE_NAME(IDR_DRIVER_PACKAGE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindResourceW(SetupModule(), MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), TEXT("driver")), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    HRSRC found = FindResourceW(SetupModule(), MAKEINTRESOURCEW(IDR_DRIVER_PACKAGE), TEXT("driver"));
    ASSERT_NE(found, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadResource(SetupModule(), found), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_NE(LoadResource(SetupModule(), found), nullptr);
}

TEST_F(ResourceLoader, ModulesFromFilesThatAreNoResourceFiles) {
    auto folder = sim::MachineFolder();
    std::vector<uint8_t> res = ReadFileBytes(QEL_TEST_QELCLICK_RES);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is returned and loaded.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return folder / name;
    };
    std::vector<uint8_t> cut(res.begin(), res.begin() + res.size() / 2);
    // A .res file opens with an empty 32 byte record that marks the format. Dropping it leaves the
    // real records intact, so only the missing marker can be the reason for the refusal.
    std::vector<uint8_t> noLeadingRecord(res.begin() + 32, res.end());
    struct Case {
        const char* what;
        std::filesystem::path path;
        DWORD error;
    };
    // The files are written while this array is being initialised, so they exist before the loop
    // starts; "missing" is the one path that is never written.
    const Case cases[] = {
        {"missing", folder / "missing.res", ERROR_FILE_NOT_FOUND},
        {"cut off", write("cut.res", cut), ERROR_INVALID_DATA},
        {"no empty first record", write("first.res", noLeadingRecord), ERROR_INVALID_DATA},
        {"text", write("text.res", std::vector<uint8_t>(100, 'x')), ERROR_INVALID_DATA},
        {"empty", write("empty.res", {}), ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(sim::resources::LoadModuleFromFile(c.path), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The counter-check: the unchanged bytes, written by the same lambda, do load, so the failures
    // above come from the damage and not from the way the files are written.
    HINSTANCE whole = sim::resources::LoadModuleFromFile(write("whole.res", res));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(sim::resources::Entries(whole)->size(), sim::resources::Entries(QelclickModule())->size());
}

}  // namespace
}  // namespace restest
