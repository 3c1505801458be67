// qelpacker: packs the payload tree into the ZIP archive that setup carries.
//
//   qelpacker OUTPUT [--made-at SECONDS] [--made] ENTRY...
//
// Each ENTRY is either "name/" (a folder entry) or "name=SOURCE" (a file
// entry with the bytes of the file SOURCE). Entries are written in the order
// given. A file entry takes its source's modification time; a folder entry
// the newest time of the files under it (of all files when it has none).
// "--made" before a file entry marks it as a file of this build (a program
// built here, a file of the source tree), whose own time says only when it
// was built or checked out: with "--made-at SECONDS" (seconds since 1970,
// such as SOURCE_DATE_EPOCH) such entries take that time instead, so that two
// builds of one commit pack the same archive.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/packer/zip_writer.h"

namespace {

constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

struct Moment {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    bool operator<(const Moment& other) const {
        return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
    }
};

// The DOS date and time of the moment in the build machine's local time,
// held within the range that DOS stamps can express.
void ToDos(const Moment& moment, uint16_t& dosDate, uint16_t& dosTime) {
    time_t seconds = time_t(moment.seconds);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) throw std::runtime_error("time out of range");
    int year = local.tm_year + 1900;
    if (year < 1980) {
        dosDate = (1 << 5) | 1;
        dosTime = 0;
        return;
    }
    if (year > 2107) {
        dosDate = uint16_t((127 << 9) | (12 << 5) | 31);
        dosTime = uint16_t((23 << 11) | (59 << 5) | 29);
        return;
    }
    dosDate = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    dosTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

uint64_t ToFileTime(const Moment& moment) {
    return uint64_t(moment.seconds * 10000000 + moment.nanoseconds / 100 + int64_t(kUnixEpochFileTime));
}

Moment ModificationTime(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot read the time of " + path);
    return Moment{int64_t(info.st_mtim.tv_sec), uint32_t(info.st_mtim.tv_nsec)};
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes.str();
}

// Names are relative ASCII paths with "/" separators and without empty,
// "." or ".." components, so that any reader places them inside its folder.
void CheckName(const std::string& name, bool folder) {
    std::string path = folder ? name.substr(0, name.size() - 1) : name;
    if (path.empty()) throw std::runtime_error("empty entry name");
    for (unsigned char c : path) {
        if (c < 0x20 || c > 0x7E || c == '\\' || c == ':') throw std::runtime_error("bad entry name: " + name);
    }
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == "..") throw std::runtime_error("bad entry name: " + name);
    }
    if (path.back() == '/') throw std::runtime_error("bad entry name: " + name);
}

struct PlannedEntry {
    packer::ArchiveEntry entry;
    Moment time;
};

Moment ParseSeconds(const std::string& text) {
    size_t used = 0;
    long long seconds = -1;
    try {
        seconds = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || seconds < 0) throw std::runtime_error("bad --made-at time: " + text);
    return Moment{int64_t(seconds), 0};
}

std::vector<packer::ArchiveEntry> PlanEntries(const std::vector<std::string>& allArguments) {
    std::vector<PlannedEntry> planned;
    std::set<std::string> names;
    bool haveMadeAt = false;
    Moment madeAt;
    std::vector<std::string> arguments(allArguments);
    if (arguments.size() >= 2 && arguments[0] == "--made-at") {
        madeAt = ParseSeconds(arguments[1]);
        haveMadeAt = true;
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    bool made = false;
    for (const std::string& argument : arguments) {
        if (argument == "--made") {
            if (made) throw std::runtime_error("--made twice before one entry");
            made = true;
            continue;
        }
        PlannedEntry item;
        size_t equals = argument.find('=');
        bool folder = equals == std::string::npos;
        item.entry.name = folder ? argument : argument.substr(0, equals);
        if (folder != item.entry.IsFolder())
            throw std::runtime_error("folder entries end in '/' and have no source: " + argument);
        CheckName(item.entry.name, folder);
        if (!names.insert(item.entry.name).second) throw std::runtime_error("duplicate entry: " + item.entry.name);
        if (!folder) {
            std::string source = argument.substr(equals + 1);
            item.entry.data = ReadWholeFile(source);
            item.time = made && haveMadeAt ? madeAt : ModificationTime(source);
        } else if (made) {
            throw std::runtime_error("--made names a file entry, not the folder " + argument);
        }
        made = false;
        planned.push_back(std::move(item));
    }
    if (made) throw std::runtime_error("--made without an entry");

    Moment newestOfAll;
    for (const PlannedEntry& item : planned) {
        if (!item.entry.IsFolder() && newestOfAll < item.time) newestOfAll = item.time;
    }
    for (PlannedEntry& item : planned) {
        if (!item.entry.IsFolder()) continue;
        bool found = false;
        Moment newest;
        for (const PlannedEntry& other : planned) {
            if (other.entry.IsFolder() || other.entry.name.compare(0, item.entry.name.size(), item.entry.name) != 0)
                continue;
            if (!found || newest < other.time) newest = other.time;
            found = true;
        }
        item.time = found ? newest : newestOfAll;
    }

    std::vector<packer::ArchiveEntry> entries;
    for (PlannedEntry& item : planned) {
        ToDos(item.time, item.entry.dosDate, item.entry.dosTime);
        item.entry.modificationFileTime = ToFileTime(item.time);
        entries.push_back(std::move(item.entry));
    }
    return entries;
}

void WriteOutput(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: qelpacker OUTPUT [--made-at SECONDS] [--made] ENTRY...\n"
                     "  ENTRY  name/         a folder entry\n"
                     "         name=SOURCE   a file entry with the bytes of SOURCE\n"
                     "  --made               the next entry is a file of this build: with\n"
                     "                       --made-at it takes SECONDS as its time\n";
        return 2;
    }
    try {
        std::vector<std::string> arguments(argv + 2, argv + argc);
        WriteOutput(argv[1], packer::WriteArchive(PlanEntries(arguments)));
    } catch (const std::exception& error) {
        std::cerr << "qelpacker: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
