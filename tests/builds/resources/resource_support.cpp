/*
 * Loads the compiled resource files and decodes the records inside them for the tests. Copy takes
 * a resource out of a module as plain bytes, and StringBlock and ReadDialog walk through such
 * bytes with an offset that moves forward field by field. Their multi-byte reads go through Word,
 * which reports a read past the end as a test failure and returns 0, so damaged input fails the
 * test without reading outside the vector.
 */
#include "resource_support.h"

#include <fstream>
#include <iterator>

#include "platform/host/core/machine.h"

namespace restest {

HINSTANCE QelclickModule() {
    // Loaded on the first call and kept for the whole process, so every test gets the same handle.
    // A failed load is kept too: the null is not retried.
    static HINSTANCE module = sim::resources::LoadModuleFromFile(QEL_TEST_QELCLICK_RES);
    return module;
}

HINSTANCE SetupModule() {
    static HINSTANCE module = sim::resources::LoadModuleFromFile(QEL_TEST_SETUP_RES);
    return module;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::vector<uint8_t>> Copy(HINSTANCE module, LPCWSTR type, LPCWSTR name, WORD language) {
    HRSRC found = FindResourceExW(module, type, name, language);
    if (!found) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    // The bytes are copied out, so the result does not depend on the module's memory.
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, found));
}

WORD Word(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 2 > bytes.size()) {
        ADD_FAILURE() << "read past the end at " << at;
        return 0;
    }
    // Low byte first: the bytes 34 12 give 0x1234.
    return WORD(bytes[at] | (bytes[at + 1] << 8));
}

DWORD Dword(const std::vector<uint8_t>& bytes, size_t at) {
    // The upper half is widened before the shift; as a WORD it would be promoted to a signed int,
    // and a set top bit would be shifted into the sign.
    return Word(bytes, at) | (DWORD(Word(bytes, at + 2)) << 16);
}

std::u16string Text(const std::vector<uint8_t>& bytes) { return sim::Utf16(std::string(bytes.begin(), bytes.end())); }

std::vector<std::u16string> StringBlock(const std::vector<uint8_t>& bytes) {
    std::vector<std::u16string> strings;
    size_t at = 0;
    // A block always has sixteen entries, each a length word and that many UTF-16 units with no
    // terminator. An unused entry is a lone zero word, so a block of empty strings takes 32 bytes.
    for (int i = 0; i < 16; ++i) {
        WORD length = Word(bytes, at);
        at += 2;
        std::u16string text;
        for (WORD k = 0; k < length; ++k, at += 2) text += char16_t(Word(bytes, at));
        strings.push_back(text);
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the sixteenth string";
    return strings;
}

namespace {

std::u16string ClassName(WORD ordinal) {
    switch (ordinal) {
        case 0x0080:
            return u"BUTTON";
        case 0x0081:
            return u"EDIT";
        case 0x0082:
            return u"STATIC";
        case 0x0083:
            return u"LISTBOX";
        case 0x0084:
            return u"SCROLLBAR";
        case 0x0085:
            return u"COMBOBOX";
    }
    return sim::Utf16("#" + std::to_string(ordinal));
}

// sz_Or_Ord: 0x0000 none, 0xFFFF and an ordinal, or a terminated string.
std::u16string SzOrOrd(const std::vector<uint8_t>& bytes, size_t* at, bool controlClass) {
    WORD first = Word(bytes, *at);
    if (first == 0xFFFF) {
        // The offset passes both words here; in the text case below it passes the terminator as
        // well. Either way it ends on the next field.
        WORD ordinal = Word(bytes, *at + 2);
        *at += 4;
        return controlClass ? ClassName(ordinal) : sim::Utf16("#" + std::to_string(ordinal));
    }
    std::u16string text;
    // The zero that Word returns past the end also stops this loop, so a missing terminator cannot
    // make it run on.
    for (WORD c; (c = Word(bytes, *at)) != 0 && *at < bytes.size(); *at += 2) text += char16_t(c);
    *at += 2;
    return text;
}

}  // namespace

DialogTemplate ReadDialog(const std::vector<uint8_t>& bytes) {
    DialogTemplate d{};
    d.version = Word(bytes, 0);
    d.signature = Word(bytes, 2);
    d.helpId = Dword(bytes, 4);
    d.exStyle = Dword(bytes, 8);
    d.style = Dword(bytes, 12);
    WORD count = Word(bytes, 16);
    // Positions are signed; the cast keeps a negative coordinate from turning into a large
    // positive one.
    d.x = short(Word(bytes, 18));
    d.y = short(Word(bytes, 20));
    d.cx = short(Word(bytes, 22));
    d.cy = short(Word(bytes, 24));
    size_t at = 26;
    d.menu = SzOrOrd(bytes, &at, false);
    d.windowClass = SzOrOrd(bytes, &at, false);
    d.title = SzOrOrd(bytes, &at, false);
    // The font fields are read in every case, so the template must have been compiled with a font.
    d.pointSize = Word(bytes, at);
    d.weight = Word(bytes, at + 2);
    d.italic = bytes.at(at + 4);
    d.charset = bytes.at(at + 5);
    at += 6;
    d.face = SzOrOrd(bytes, &at, false);
    for (WORD i = 0; i < count; ++i) {
        // Each control record starts on a multiple of four: an offset of 45 becomes 48, and 48
        // stays 48.
        at = (at + 3) & ~size_t(3);
        DialogItem item{};
        item.helpId = Dword(bytes, at);
        item.exStyle = Dword(bytes, at + 4);
        item.style = Dword(bytes, at + 8);
        item.x = short(Word(bytes, at + 12));
        item.y = short(Word(bytes, at + 14));
        item.cx = short(Word(bytes, at + 16));
        item.cy = short(Word(bytes, at + 18));
        item.id = Dword(bytes, at + 20);
        at += 24;
        item.className = SzOrOrd(bytes, &at, true);
        item.text = SzOrOrd(bytes, &at, false);
        item.creationDataSize = Word(bytes, at);
        // Creation data is skipped, not kept; only its size goes into the item.
        at += 2 + item.creationDataSize;
        d.items.push_back(item);
    }
    EXPECT_LE(at, bytes.size()) << "the template is cut short";
    // Up to three bytes of padding may follow the last control: ending at 118 is accepted for 120
    // bytes but not for 122.
    EXPECT_GE(at + 3, bytes.size()) << "bytes after the last control";
    return d;
}

}  // namespace restest
