// Shared by the resource tests: simulated machines with a chosen user
// interface language, the compiled resource files and a reader for the
// records inside them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/resources/resources.h"
#include "tests/support/fresh_machine.h"

namespace restest {

// A fresh machine for each test; Use() switches to another fresh machine with
// the given user interface language (0x0409 English, 0x0804 Chinese, ...).
class MachineTest : public qeltest::FreshMachine {
protected:
    void Use(LANGID uiLanguage) { MakeMachine(InLanguage(uiLanguage)); }
};

HINSTANCE QelclickModule();  // loaded from the compiled qelclick.res
HINSTANCE SetupModule();  // setup.rc compiled around the stand-in archive
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// The bytes of a resource in exactly one language, through FindResourceExW,
// LoadResource, LockResource and SizeofResource; none when it is missing.
std::optional<std::vector<uint8_t>> Copy(HINSTANCE module, LPCWSTR type, LPCWSTR name, WORD language);

WORD Word(const std::vector<uint8_t>& bytes, size_t at);
DWORD Dword(const std::vector<uint8_t>& bytes, size_t at);
std::u16string Text(const std::vector<uint8_t>& bytes);  // bytes as UTF-8

// The sixteen strings of a string table block, empty where there is none.
std::vector<std::u16string> StringBlock(const std::vector<uint8_t>& bytes);

// An extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX
// records). Ordinals are written "#n"; the predefined control classes by
// their names (0x0080 "BUTTON", 0x0081 "EDIT", 0x0082 "STATIC", ...).
struct DialogItem {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::u16string className, text;
    WORD creationDataSize;
};
struct DialogTemplate {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    std::u16string menu, windowClass, title;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::u16string face;
    std::vector<DialogItem> items;
};
// Fails the calling test when the bytes do not hold one complete template.
DialogTemplate ReadDialog(const std::vector<uint8_t>& bytes);

}  // namespace restest
