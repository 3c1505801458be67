/*
 * Turns llvm-readobj's printed report on a PE file into a PeFacts, and reads raw bytes from such a
 * file. ReadPe runs the tool and walks its output line by line, remembering the block it is in,
 * because a key like "Name: " recurs in several blocks. The resources it collects carry an RVA and
 * a size but no bytes; ResourceBytes finds those through the sections of the same PeFacts. So
 * ReadPe has to run first, and the path and facts given to ResourceBytes must belong to the same
 * file.
 */
#include "pe_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace petest {
namespace {

// "Key: text (0x1C4)" -> 0x1C4; "Key: 5" -> 5.
unsigned NumberAfterKey(const std::string& line) {
    // A parenthesis wins over the colon, so "Machine: TEXT (0x8664)" is read from its number and
    // not from its text. Base 0 makes stoul take 0x as hexadecimal, and it stops by itself at the
    // closing parenthesis. It throws when no number stands there.
    size_t open = line.rfind('(');
    std::string number = open != std::string::npos ? line.substr(open + 1) : line.substr(line.find(':') + 1);
    return static_cast<unsigned>(std::stoul(number, nullptr, 0));
}

// The label of a resource directory level: "ICON (ID 3) [" -> "#3",
// "(ID 101) [" -> "#101", "DRIVER [" -> "DRIVER".
std::string ResourceLabel(std::string text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, " [") == 0) text.erase(text.size() - 2);
    size_t id = text.find("(ID ");
    if (id != std::string::npos) return "#" + std::to_string(std::stoul(text.substr(id + 4)));
    return text;
}

std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty text, from which ReadPe makes facts with their
    // default values.
    if (pipe == nullptr) return output;
    char buffer[65536];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
    return output;
}

}  // namespace

std::string Lower(std::string text) {
    // The unsigned char matters: std::tolower is undefined for a negative value other than EOF,
    // which a signed char above 0x7F would become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

PeFacts ReadPe(const std::string& path) {
    PeFacts facts;
    // Because of 2>&1 the tool's error messages land in facts.dump too, where a failing check
    // prints them.
    std::string output =
        Run(std::string(QEL_LLVM_READOBJ) +
            " --file-headers --coff-imports --coff-exports --sections --coff-load-config --coff-resources '" + path +
            "' 2>&1");

    enum { kNone, kImport, kExport, kSection, kLoadConfig } block = kNone;
    int hexDump = 0;  // inside a resource's "Data (" ... ")"
    std::string resourceType, resourceName;
    ExportedFunction exported{};
    std::istringstream lines(output);
    std::string raw;
    while (std::getline(lines, raw)) {
        // On a blank line find_first_not_of gives npos; min turns that into the line's length, so
        // substr returns an empty text instead of throwing.
        std::string line = raw.substr(std::min(raw.size(), raw.find_first_not_of(' ')));
        // This test comes before all others, so that dump lines stay out of facts.dump and none of
        // them is taken for a key.
        if (hexDump) {
            if (line == ")") hexDump = 0;
            continue;
        }
        facts.dump += raw + "\n";
        if (line == "Import {" || line == "DelayImport {") {
            block = kImport;
            facts.imports.push_back({});
        } else if (line == "Export {") {
            block = kExport;
            exported = {};
        } else if (line == "Section {") {
            block = kSection;
            facts.sections.push_back({});
        } else if (line == "}") {
            // Ordinal and name arrive on separate lines, so the export is stored only when its
            // block closes.
            if (block == kExport) facts.exportTable.push_back(exported);
            block = kNone;
        } else if (line == "LoadConfig [") {
            block = kLoadConfig;
            facts.hasLoadConfig = true;
        } else if (line == "]" && block == kLoadConfig) {
            block = kNone;
        } else if (block == kLoadConfig && StartsWith(line, "Size: ")) {
            facts.loadConfigSize = NumberAfterKey(line);
        } else if (block == kLoadConfig && StartsWith(line, "DependentLoadFlags: ")) {
            facts.dependentLoadFlags = NumberAfterKey(line);
        } else if (line == "Data (") {
            hexDump = 1;
        } else if (StartsWith(line, "Type: ") && line.back() == '[') {
            resourceType = ResourceLabel(line.substr(6));
        } else if (StartsWith(line, "Name: ") && line.back() == '[' && block == kNone) {
            // Inside an import, export or section block "Name: " means something else, hence the
            // test for kNone. Type and name stay set until the next such line, since one type can
            // hold several names and one name several languages.
            resourceName = ResourceLabel(line.substr(6));
        } else if (StartsWith(line, "Language: ") && line.back() == '[') {
            unsigned language = static_cast<unsigned>(std::stoul(ResourceLabel(line.substr(10)).substr(1)));
            // Each language line makes one resource; its RVA and size stay 0 until the DataRVA and
            // DataSize lines below it fill them in.
            facts.resources.push_back({resourceType, resourceName, language, 0, 0});
        } else if (StartsWith(line, "DataRVA: ") && !facts.resources.empty()) {
            facts.resources.back().dataRva = NumberAfterKey(line);
        } else if (StartsWith(line, "DataSize: ") && !facts.resources.empty()) {
            facts.resources.back().dataSize = NumberAfterKey(line);
        } else if (StartsWith(line, "Machine: ")) {
            facts.machine = NumberAfterKey(line);
        } else if (StartsWith(line, "Subsystem: ")) {
            facts.subsystem = NumberAfterKey(line);
        } else if (StartsWith(line, "IMAGE_FILE_DLL ")) {
            facts.dll = true;
        } else if (StartsWith(line, "MajorOperatingSystemVersion: ")) {
            facts.osMajor = NumberAfterKey(line);
        } else if (StartsWith(line, "MinorOperatingSystemVersion: ")) {
            facts.osMinor = NumberAfterKey(line);
        } else if (StartsWith(line, "MajorSubsystemVersion: ")) {
            facts.subsystemMajor = NumberAfterKey(line);
        } else if (StartsWith(line, "MinorSubsystemVersion: ")) {
            facts.subsystemMinor = NumberAfterKey(line);
        } else if (block == kImport && StartsWith(line, "Name: ")) {
            facts.imports.back().name = line.substr(6);
        } else if (block == kImport && StartsWith(line, "Symbol: ")) {
            // "Symbol: Name (hint)" or, by ordinal, "Symbol:  (ordinal)".
            std::string name = line.substr(8, line.rfind(" (") - 8);
            // For "Symbol:  (12)" the last " (" is at index 8, so the name has length 0 and 12 is
            // kept as an ordinal.
            if (name.empty()) facts.imports.back().ordinals.push_back(NumberAfterKey(line));
            else facts.imports.back().functions.push_back(name);
        } else if (block == kExport && StartsWith(line, "Ordinal: ")) {
            exported.ordinal = NumberAfterKey(line);
        } else if (block == kExport && StartsWith(line, "Name: ")) {
            exported.name = line.substr(6);
            if (!exported.name.empty()) facts.exports.push_back(exported.name);
        } else if (block == kSection && StartsWith(line, "Name: ")) {
            // Cuts what follows the name in parentheses: ".text (2E 74 ...)" becomes ".text".
            facts.sections.back().name = line.substr(6, line.find(" (") - 6);
        } else if (block == kSection && StartsWith(line, "VirtualSize: ")) {
            facts.sections.back().virtualSize = NumberAfterKey(line);
        } else if (block == kSection && StartsWith(line, "VirtualAddress: ")) {
            facts.sections.back().virtualAddress = NumberAfterKey(line);
        } else if (block == kSection && StartsWith(line, "RawDataSize: ")) {
            facts.sections.back().rawSize = NumberAfterKey(line);
        } else if (block == kSection && StartsWith(line, "PointerToRawData: ")) {
            facts.sections.back().rawPointer = NumberAfterKey(line);
        }
    }
    return facts;
}

const Resource* FindPeResource(const PeFacts& facts, const std::string& type, const std::string& name,
                               unsigned language) {
    for (const Resource& resource : facts.resources) {
        // The pointer leads into facts.resources, so it lasts only as long as that vector lives
        // unchanged.
        if (resource.type == type && resource.name == name && resource.language == language) return &resource;
    }
    return nullptr;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> WideTexts(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> texts;
    std::string text;
    // Units are read low byte first at even offsets, so a text starting at an odd offset is not
    // found.
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        unsigned unit = bytes[at] | bytes[at + 1] << 8;
        if (unit >= 0x20 && unit < 0x7F) {
            text += char(unit);
            continue;
        }
        // A run ended by anything but zero is dropped, as is one still open at the end of the
        // bytes.
        if (unit == 0 && text.size() >= 4) texts.push_back(text);
        text.clear();
    }
    return texts;
}

std::vector<uint8_t> ResourceBytes(const std::string& path, const PeFacts& facts, const Resource& resource) {
    for (const Section& section : facts.sections) {
        // The whole resource must lie in the section's raw data; the sums are 64-bit so that they
        // cannot wrap.
        if (resource.dataRva < section.virtualAddress ||
            uint64_t(resource.dataRva) + resource.dataSize > uint64_t(section.virtualAddress) + section.rawSize)
            continue;
        std::vector<uint8_t> file = ReadFileBytes(path);
        // With a section at RVA 0x5000 and file offset 0x3400, a resource at RVA 0x5120 lies at
        // 0x3520.
        uint64_t offset = uint64_t(section.rawPointer) + (resource.dataRva - section.virtualAddress);
        if (offset + resource.dataSize > file.size()) return {};
        return std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + resource.dataSize);
    }
    return {};
}

}  // namespace petest
