/*
 * Parses the bytes of an INF file into sections of keyed lines, then finds a model by hardware ID
 * and lists source files with their folders. Parse decodes the text, joins continued lines, splits
 * them into raw tokens and replaces %key% tokens last, once the strings table is complete. The
 * lookups therefore work on final text. They build on Section, which hands out pointers into the
 * InfFile, so that object must outlive them.
 */
#include "platform/host/devices/inf.h"

#include <map>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"

namespace sim::inf {
namespace {

// The carriage return counts as blank, which is how CRLF files lose it after the split at line
// feeds.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

// Text made up of blanks alone gives an empty string, because begin stops at end.
std::u16string Trim(const std::u16string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// A byte order mark selects little-endian UTF-16 or UTF-8; without one the bytes are read in the
// ANSI code page.
std::u16string Decode(const std::string& bytes) {
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::u16string text;
        // The bound drops an odd last byte: FF FE 41 00 42 decodes to "A".
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf16(bytes.substr(3));
    // MultiByteToWideChar fails on a zero length, so empty input returns first. Below, one call
    // measures the text and a second fills it.
    if (bytes.empty()) return std::u16string();
    int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string text(size_t(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), text.data(), length);
    return text;
}

// The text of a line before its comment, for the continuation test.
std::u16string WithoutComment(const std::u16string& line) {
    // A doubled quote inside a quoted part toggles twice and leaves the state unchanged. Quoting
    // starts afresh on the next physical line.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        if (line[i] == u';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Comments go before the backslash test, so a line still continues when a comment follows its
// backslash. "F=a,\" followed by "b" becomes "F=a,b".
std::vector<std::u16string> LogicalLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::u16string pending;
    size_t start = 0;
    // The equality lets the last pass take the text after the final line feed. That may be an
    // empty line, which Parse skips.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = WithoutComment(text.substr(start, end - start));
        std::u16string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.back() == u'\\') {
            pending += trimmed.substr(0, trimmed.size() - 1);
        } else {
            lines.push_back(pending + line);
            pending.clear();
        }
        start = end + 1;
    }
    // Keeps the text of a last line that ends in a backslash with nothing after it.
    if (!pending.empty()) lines.push_back(pending);
    return lines;
}

// A line split into key and fields, before %key% substitution. Blanks at
// the ends of a key or field go unless quotes enclose them.
struct RawLine {
    // Tells "=x", which has an empty key, from "x", which has none.
    bool hasKey = false;
    std::u16string key;
    std::vector<std::u16string> fields;
};

// Splits at the first equals sign and at commas outside quotes: "A, B" in quotes, then = Sec , NT,
// gives the key "A, B" and the fields "Sec" and "NT".
RawLine Tokenize(const std::u16string& line) {
    RawLine raw;
    std::u16string current;
    size_t keep = 0;  // length of current up to its last quoted or non-blank character
    bool quoted = false, started = false;
    // Cuts the trailing blanks beyond keep and resets the state for the next key or field.
    auto finish = [&]() {
        std::u16string value = current.substr(0, keep);
        current.clear();
        keep = 0;
        started = false;
        return value;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char16_t c = line[i];
        if (quoted) {
            if (c == u'"') {
                // Two quotes inside a quoted part stand for one quote character, and the extra
                // step skips the second.
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
            keep = current.size();
            continue;
        }
        if (c == u'"') {
            quoted = true;
            started = true;
            // Blanks between earlier text and an opening quote become part of the value, even if
            // the quotes are empty.
            keep = current.size();
        } else if (c == u'=' && !raw.hasKey && raw.fields.empty()) {
            raw.hasKey = true;
            raw.key = finish();
        } else if (c == u',') {
            raw.fields.push_back(finish());
        } else if (IsBlank(c)) {
            // Leading blanks are dropped here. Later ones are added but count only if more text or
            // a quote follows, because keep does not move.
            if (started) current += c;
        } else {
            current += c;
            started = true;
            keep = current.size();
        }
    }
    raw.fields.push_back(finish());
    // A line without content gets no fields, while "key=" keeps one empty field.
    if (raw.fields.size() == 1 && raw.fields[0].empty() && !raw.hasKey) raw.fields.clear();
    return raw;
}

// Makes a single pass, so percent signs inside an inserted string are not expanded again. With
// "mfg" set to "Maker", "%Mfg% 100%%" becomes "Maker 100%". An unknown name stays with its percent
// signs, and an unpaired percent sign copies the rest unchanged.
std::u16string Substitute(const std::u16string& text, const std::map<std::u16string, std::u16string>& strings) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
            continue;
        }
        size_t close = text.find(u'%', i + 1);
        if (close == std::u16string::npos) {
            out += text.substr(i);
            break;
        }
        std::u16string name = text.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out += u'%';
        } else {
            auto found = strings.find(Lower(name));
            out += found != strings.end() ? found->second : text.substr(i, close - i + 1);
        }
        i = close;
    }
    return out;
}

}  // namespace

// Gives nullopt when the path does not resolve to a regular file or cannot be read. Parse itself
// does not reject content, so a file without sections loads as an empty InfFile.
std::optional<InfFile> InfFile::Load(const std::u16string& windowsPath) {
    auto host = files::Resolve(windowsPath);
    if (!host || !std::filesystem::is_regular_file(*host)) return std::nullopt;
    auto bytes = control::ReadFileBytes(windowsPath);
    if (!bytes) return std::nullopt;
    return Parse(*bytes);
}

InfFile InfFile::Parse(const std::string& bytes) {
    // Holds the sections in file order, unsubstituted, because the strings section may come after
    // the lines that use it. The index maps lower-case names to positions.
    std::vector<std::pair<std::u16string, std::vector<RawLine>>> raw;
    std::map<std::u16string, size_t> index;
    std::vector<RawLine>* section = nullptr;
    for (const auto& line : LogicalLines(Decode(bytes))) {
        std::u16string trimmed = Trim(line);
        if (trimmed.empty()) continue;
        if (trimmed[0] == u'[') {
            // A header without a closing bracket takes the rest of the line as its name.
            size_t close = trimmed.find(u']');
            std::u16string name =
                Trim(trimmed.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
            auto found = index.find(Lower(name));
            // A repeated section adds its lines to the first one, whose spelling is kept.
            if (found == index.end()) {
                found = index.emplace(Lower(name), raw.size()).first;
                raw.emplace_back(name, std::vector<RawLine>());
            }
            // Set again at each header, since adding a section can move the vector's elements and
            // leave an older pointer dangling.
            section = &raw[found->second].second;
            continue;
        }
        // Lines ahead of the first header are dropped.
        if (section) section->push_back(Tokenize(line));
    }

    std::map<std::u16string, std::u16string> strings;
    if (auto found = index.find(u"strings"); found != index.end()) {
        for (const auto& line : raw[found->second].second) {
            // Only the first field is the string's value, and a later duplicate replaces an
            // earlier one.
            if (line.hasKey && !line.fields.empty()) strings[Lower(line.key)] = line.fields[0];
        }
    }

    InfFile file;
    for (auto& [name, lines] : raw) {
        // The strings section keeps its percent signs as written; in the other sections keys and
        // fields are expanded, but section names are not.
        bool literal = Lower(name) == u"strings";
        std::vector<Line> out;
        for (auto& line : lines) {
            Line parsed;
            parsed.key = literal ? line.key : Substitute(line.key, strings);
            for (auto& field : line.fields) parsed.fields.push_back(literal ? field : Substitute(field, strings));
            out.push_back(std::move(parsed));
        }
        file.sections_.emplace_back(name, std::move(out));
    }
    return file;
}

// Returns nullptr for a missing section and an empty list for one without lines.
const std::vector<Line>* InfFile::Section(const std::u16string& name) const {
    for (const auto& [sectionName, lines] : sections_) {
        if (EqualNoCase(sectionName, name)) return &lines;
    }
    return nullptr;
}

// The first matching line decides. An empty string means that the key exists without a value,
// nullopt that the key or section is missing.
std::optional<std::u16string> InfFile::Value(const std::u16string& section, const std::u16string& key) const {
    const auto* lines = Section(section);
    if (!lines) return std::nullopt;
    for (const auto& line : *lines) {
        if (!line.key.empty() && EqualNoCase(line.key, key)) return line.fields.empty() ? u"" : line.fields[0];
    }
    return std::nullopt;
}

std::optional<std::u16string> InfFile::Text(const std::u16string& section, const std::u16string& key) const {
    const auto* lines = Section(section);
    if (!lines) return std::nullopt;
    for (const auto& line : *lines) {
        if (line.key.empty() || !EqualNoCase(line.key, key)) continue;
        std::u16string text;
        // Rejoins the fields with bare commas, so "a = x, y" reads as "x,y"; the quotes and outer
        // blanks are already gone.
        for (size_t i = 0; i < line.fields.size(); ++i) text += (i ? u"," : u"") + line.fields[i];
        return text;
    }
    return std::nullopt;
}

namespace {

bool IsDecorationOf(const std::u16string& decoration, const std::u16string& platform) {
    std::u16string d = Lower(Trim(decoration)), p = Lower(platform);
    // The dot keeps longer names apart: "NTamd64.10.0" matches "NTamd64", but "NTx86" does not
    // match "NT".
    return d == p || d.compare(0, p.size() + 1, p + u".") == 0;
}

// Looks for the platform's own decoration, then for plain NT, and falls back to the undecorated
// name for NTx86 alone. The first match in line order wins without comparing versions. The line
// must have a field, which FindModel checks.
std::optional<std::u16string> ModelsSection(const Line& line, const std::u16string& platform) {
    const std::u16string& models = line.fields[0];
    for (size_t i = 1; i < line.fields.size(); ++i) {
        if (IsDecorationOf(line.fields[i], platform)) return models + u"." + Trim(line.fields[i]);
    }
    for (size_t i = 1; i < line.fields.size(); ++i) {
        if (IsDecorationOf(line.fields[i], u"NT")) return models + u"." + Trim(line.fields[i]);
    }
    if (EqualNoCase(platform, u"NTx86")) return models;
    return std::nullopt;
}

}  // namespace

// Takes the first match in file order, without ranking. In a model line field 0 is returned as the
// section and the later fields are compared as IDs. The result carries the ID as the file spells
// it.
std::optional<Model> FindModel(const InfFile& file, const std::u16string& platform, const std::u16string& hardwareId) {
    const auto* manufacturers = file.Section(u"Manufacturer");
    if (!manufacturers) return std::nullopt;
    for (const auto& maker : *manufacturers) {
        if (maker.fields.empty() || maker.fields[0].empty()) continue;
        auto section = ModelsSection(maker, platform);
        const auto* models = section ? file.Section(*section) : nullptr;
        if (!models) continue;
        for (const auto& model : *models) {
            for (size_t i = 1; i < model.fields.size(); ++i) {
                if (!EqualNoCase(model.fields[i], hardwareId)) continue;
                return Model{maker.key.empty() ? maker.fields[0] : maker.key, model.key,
                             model.fields.empty() ? u"" : model.fields[0], model.fields[i]};
            }
        }
    }
    return std::nullopt;
}

std::vector<SourceFile> SourceFiles(const InfFile& file, const std::u16string& suffix) {
    // Field 3 of the disk's line is its folder. The first line for the disk settles it, so a
    // decorated line without a folder yields an empty one and the plain section is not tried.
    auto diskPath = [&](const std::u16string& disk) -> std::u16string {
        for (const std::u16string& section : {u"SourceDisksNames." + suffix, std::u16string(u"SourceDisksNames")}) {
            const auto* lines = file.Section(section);
            if (!lines) continue;
            for (const auto& line : *lines) {
                if (EqualNoCase(line.key, disk)) return line.fields.size() > 3 ? line.fields[3] : u"";
            }
        }
        return u"";
    };
    std::vector<SourceFile> found;
    // The decorated section goes first, so its entry for a file name wins over one in the plain
    // section.
    for (const std::u16string& section : {u"SourceDisksFiles." + suffix, std::u16string(u"SourceDisksFiles")}) {
        const auto* lines = file.Section(section);
        if (!lines) continue;
        for (const auto& line : *lines) {
            // A line without a key supplies just a name, taken from its first field; its folder
            // stays empty.
            std::u16string name = line.key.empty() ? (line.fields.empty() ? u"" : line.fields[0]) : line.key;
            if (name.empty()) continue;
            bool known = false;
            for (const auto& f : found) known = known || EqualNoCase(f.name, name);
            if (known) continue;
            std::u16string folder = line.key.empty() || line.fields.empty() ? u"" : diskPath(line.fields[0]);
            std::u16string sub = !line.key.empty() && line.fields.size() > 1 ? line.fields[1] : u"";
            std::u16string joined = folder;
            // Folder "\x64" and subfolder "drv" join to "\x64\drv", and removing the leading
            // slashes leaves the relative path "x64\drv".
            if (!sub.empty()) joined += (joined.empty() ? u"" : u"\\") + sub;
            while (!joined.empty() && (joined[0] == u'\\' || joined[0] == u'/')) joined.erase(0, 1);
            found.push_back({name, joined});
        }
    }
    return found;
}

}  // namespace sim::inf
