// Debugger output: every OutputDebugStringW call of every process on the
// machine is one JSON line {"pid", "text"} in <machine>/debug.jsonl, written
// with one append so that the writes of several processes never mix.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/host/processes/processes.h"

namespace {

std::filesystem::path DebugFile() { return sim::MachineFolder() / "debug.jsonl"; }

}  // namespace

void WINAPI OutputDebugStringW(LPCWSTR outputString) {
    DWORD lastError = GetLastError();
    bool lost = sim::Fault("OutputDebugStringW", sim::Str(outputString));
    SetLastError(lastError);
    if (lost || !outputString) return;
    sim::json entry = {{"pid", getpid()}, {"text", sim::Utf8(outputString)}};
    std::string line = entry.dump(-1, ' ', false, sim::json::error_handler_t::replace) + "\n";
    int fd = open(DebugFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

namespace sim::control {

std::vector<DebugWrite> DebugWrites() {
    std::vector<DebugWrite> writes;
    std::ifstream in(DebugFile());
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        json entry = json::parse(line);
        writes.push_back(DebugWrite{entry.value("pid", 0), Utf16(entry.value("text", ""))});
    }
    return writes;
}

std::vector<std::u16string> DebugLines(int pid) {
    std::u16string text;
    for (const auto& write : DebugWrites())
        if (pid == 0 || write.pid == pid) text += write.text;
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace sim::control
