// What the PE checks read out of a Windows build: llvm-readobj's view of its
// headers, import and export tables, sections, load configuration and
// resource tree, the bytes of a resource taken from the file through its
// section table, and the wide texts in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petest {

struct ImportedDll {
    std::string name;
    std::vector<std::string> functions;  // imported by name
    std::vector<unsigned> ordinals;  // imported by ordinal
};

struct ExportedFunction {
    unsigned ordinal;
    std::string name;  // empty for an export by ordinal only
};

struct Section {
    std::string name;
    uint32_t virtualAddress, virtualSize, rawPointer, rawSize;
};

// A resource type or name is written "#<number>" for an ordinal, else as the
// text it is named by (in capitals, as the resource compiler stores it).
struct Resource {
    std::string type;
    std::string name;
    unsigned language;
    uint32_t dataRva, dataSize;
};

struct PeFacts {
    std::string dump;  // llvm-readobj's output without the resource hex dumps
    unsigned machine = 0;
    unsigned subsystem = 0;
    bool dll = false;
    unsigned osMajor = 0, osMinor = 0, subsystemMajor = 0, subsystemMinor = 0;
    bool hasLoadConfig = false;
    unsigned loadConfigSize = 0;  // the Size field of the load configuration
    unsigned dependentLoadFlags = 0;
    std::vector<ImportedDll> imports;
    std::vector<std::string> exports;  // names, in table order
    std::vector<ExportedFunction> exportTable;
    std::vector<Section> sections;
    std::vector<Resource> resources;
};

// Reads a module with llvm-readobj; a file it cannot read gives empty facts.
PeFacts ReadPe(const std::string& path);

// The resource of that type, name and language, or NULL.
const Resource* FindPeResource(const PeFacts& facts, const std::string& type, const std::string& name,
                               unsigned language);

// A resource's bytes, read from the file at the offset its RVA maps to; empty
// when the RVA lies in no section's raw data.
std::vector<uint8_t> ResourceBytes(const std::string& path, const PeFacts& facts, const Resource& resource);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
// The UTF-16 texts of printable ASCII characters, at least four long and
// ended by a zero character, that the bytes hold (the program's wide string
// literals among them).
std::vector<std::string> WideTexts(const std::vector<uint8_t>& bytes);
std::string Lower(std::string text);
bool StartsWith(const std::string& text, const std::string& prefix);

}  // namespace petest
