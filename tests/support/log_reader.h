// The deployment log read back as a deployment tool reads it: the byte
// order mark, then one line per step; each line without its time, which
// is checked against the format.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"

namespace deployment_test {

// Where a run keeps its log when not told otherwise.
inline const std::u16string kDefaultLog =
    u"C:\\ProgramData\\POS Printer Driver for Windows\\Logs\\POS Printer Driver for Windows.log";

inline std::vector<std::string> LogLines(const std::u16string& path) {
    auto bytes = sim::control::ReadFileBytes(path);
    if (!bytes) {
        ADD_FAILURE() << "no log at " << sim::Utf8(path);
        return {};
    }
    EXPECT_EQ(bytes->substr(0, 3), "\xEF\xBB\xBF");
    // Local time with its distance from UTC.
    static const std::regex time("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}[+-]\\d{2}:\\d{2}\t");
    std::vector<std::string> lines;
    size_t start = 3;
    while (start < bytes->size()) {
        size_t end = bytes->find("\r\n", start);
        std::string line = bytes->substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::smatch match;
        lines.push_back(std::regex_search(line, match, time) ? std::string(match.suffix()) : "(no time) " + line);
        if (end == std::string::npos) {
            lines.back() += "(no line end)";
            break;
        }
        start = end + 2;
    }
    return lines;
}

// The lines of the steps, without the header each program's run begins
// with (its program, command line, Windows, processor and language).
inline std::vector<std::string> StepLines(const std::u16string& path) {
    std::vector<std::string> steps;
    for (const auto& line : LogLines(path)) {
        bool header = false;
        for (const char* key : {"Program\t", "Command line\t", "Windows\t", "Processor\t", "Language\t", "User\t"})
            header = header || line.rfind(key, 0) == 0;
        if (!header) steps.push_back(line);
    }
    return steps;
}

// The first line whose step begins with the text, or "" when none does.
inline std::string LogLineOf(const std::vector<std::string>& lines, const std::string& step) {
    for (const auto& line : lines) {
        if (line.compare(0, step.size(), step) == 0) return line;
    }
    return "";
}

// A line's fields: step, result, error code, error text and, where the step
// has one, its data (empty otherwise).
inline std::string StepOf(const std::string& line) { return line.substr(0, line.find('\t')); }
inline std::string DataOf(const std::string& line) {
    size_t field = 0;
    for (int tabs = 0; tabs < 4; ++tabs) {
        field = line.find('\t', field);
        if (field == std::string::npos) return "";
        ++field;
    }
    return line.substr(field);
}

// The first line of the step, the whole field, with the data, or "".
inline std::string LogLineOf(const std::vector<std::string>& lines, const std::string& step, const std::string& data) {
    for (const auto& line : lines) {
        if (StepOf(line) == step && DataOf(line) == data) return line;
    }
    return "";
}

}  // namespace deployment_test
