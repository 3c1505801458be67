// A small reader of Windows INF files, as SetupAPI reads them: sections
// (names without regard to letter case, sections of the same name merged),
// lines of "key = field, field, ..." or of fields only, quoted values with
// "" for a quote, comments after ';', lines continued with a trailing '\',
// and %key% replaced by the [Strings] entry of that key (%% is a percent
// sign). Files are ANSI (the machine's code page), UTF-8 with byte-order
// mark, or UTF-16LE with byte-order mark.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim::inf {

struct Line {
    std::u16string key;  // empty for a line without '='
    std::vector<std::u16string> fields;
};

class InfFile {
public:
    // The INF at a Windows path of the machine; nullopt when it cannot be read.
    static std::optional<InfFile> Load(const std::u16string& windowsPath);
    static InfFile Parse(const std::string& bytes);

    // The lines of a section, nullptr when the file has no such section.
    const std::vector<Line>* Section(const std::u16string& name) const;
    // The first field of the first line with this key (letter case ignored).
    std::optional<std::u16string> Value(const std::u16string& section, const std::u16string& key) const;
    // All fields of that line joined with ",", as SetupAPI reports a value.
    std::optional<std::u16string> Text(const std::u16string& section, const std::u16string& key) const;

private:
    std::vector<std::pair<std::u16string, std::vector<Line>>> sections_;
};

// A model line of the INF that names a hardware ID.
struct Model {
    std::u16string manufacturer;  // key of the [Manufacturer] line
    std::u16string displayName;  // key of the model line
    std::u16string installSection;  // its first field
    std::u16string hardwareId;  // the ID as the INF spells it
};

// The first model, in [Manufacturer] order, whose hardware or compatible ID
// equals the given one (letter case ignored), looked for in the models
// section of each manufacturer for the platform: the section decorated with
// the manufacturer line's decoration for the platform (such as "NTamd64",
// also "NTamd64.10.0"), else one decorated with plain "NT"; undecorated
// models sections count only on x86 ("NTx86").
std::optional<Model> FindModel(const InfFile& file, const std::u16string& platform, const std::u16string& hardwareId);

// A file that the INF's source sections name: [SourceDisksFiles.<suffix>]
// first, then [SourceDisksFiles]; the subfolder is relative to the INF's
// folder ("" for the folder itself).
struct SourceFile {
    std::u16string name;
    std::u16string subfolder;
};
std::vector<SourceFile> SourceFiles(const InfFile& file, const std::u16string& suffix);

}  // namespace sim::inf
