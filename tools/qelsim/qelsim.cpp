// qelsim: a simulated Windows machine driven from the shell, so that a
// support engineer can rebuild a customer's situation and watch the
// programs in it. Each command acts on the machine folder named by
// --machine DIR or by QEL_MACHINE; see the README for a worked example.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"
#include "platform/host/services/services.h"
#include "platform/host/windows/user_script.h"
#include "tools/demo/machine_report.h"
#include "tools/qelsim/user_steps.h"

namespace {

// Usage prints this after the problem. A new command or option needs changes here, in the chain in
// main and, if the option takes no value, in kFlags.
const char kUsage[] =
    "usage: qelsim [--machine DIR] COMMAND ...   (or the machine folder in QEL_MACHINE)\n"
    "  new DIR [--language en|zh] [--arch x64|x86|arm64|arm] [--replace]\n"
    "                                   a fresh machine, with this build's programs and\n"
    "                                   C:\\Users\\User\\Downloads\\setup.exe\n"
    "  plug [--model TEXT] [--port N] [--vendor HEX] [--product HEX] [--serial TEXT]\n"
    "                                   connects a USB printer (default: a POS TR-A1T)\n"
    "  unplug DEVICE                    disconnects the printer of that device number\n"
    "  service NAME stop|start          puts a service into that state at once\n"
    "  service NAME latency STOP_MS START_MS   how long its stop and start take (or never)\n"
    "  put WINDOWS_PATH [HOST_FILE]     writes a file onto drive C: (standard input without HOST_FILE)\n"
    "  lock WINDOWS_PATH [--holder NAME] [--image]   a component holds the file in use\n"
    "  unlock WINDOWS_PATH [--holder NAME]\n"
    "  fault FUNCTION ERROR [--count N] [--skip N] [--match TEXT]   fails the Win32 calls\n"
    "  fault --clear\n"
    "  user STEPS_FILE [--patience SECONDS]   adds steps for the scripted user\n"
    "  run \"COMMAND LINE\" [--in FOLDER]   runs a program as the user, drawing its dialogs\n"
    "  report [--json]                  the state of the machine\n";

// Returns 2 for a command line that cannot be used, while Fail returns 1 for a well-formed command
// that could not be carried out. Both return the status so that a handler can print and leave in
// one statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "qelsim: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

int Fail(const std::string& problem) {
    std::fprintf(stderr, "qelsim: %s\n", problem.c_str());
    return 1;
}

// The words of a command: positional arguments and --options with values.
struct Arguments {
    std::vector<std::string> positional;
    // Keys keep their leading dashes, and a repeated option keeps its last value. Flags are stored
    // with an empty value, so test them with Has, not by their text.
    std::map<std::string, std::string> options;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The fallback applies only when the option is absent; one given as an empty word yields the
    // empty text.
    std::string Option(const std::string& name, const std::string& otherwise = "") const {
        auto found = options.find(name);
        return found == options.end() ? otherwise : found->second;
    }
};

// Options that stand alone; every other option takes the next word.
const char* const kFlags[] = {"--replace", "--image", "--clear", "--json"};

// Sorts the words from index from onwards, the first one after the command. It does not know which
// command takes which option; each handler reads the ones it uses. On failure it fills problem and
// returns nothing.
std::optional<Arguments> Split(int argc, char** argv, int from, std::string* problem) {
    Arguments arguments;
    for (int i = from; i < argc; ++i) {
        std::string word = argv[i];
        // Matches the two dashes only at the start of the word, so "-5" or "a--b" is positional.
        if (word.rfind("--", 0) != 0) {
            arguments.positional.push_back(word);
            continue;
        }
        bool flag = false;
        for (const char* known : kFlags) flag = flag || word == known;
        if (flag) {
            arguments.options[word] = "";
        } else if (i + 1 < argc) {
            // The next word is taken as the value whatever it looks like, which lets "--count -1"
            // work and also means that "--holder --image" names a holder "--image".
            arguments.options[word] = argv[++i];
        } else {
            *problem = word + " needs a value";
            return std::nullopt;
        }
    }
    return arguments;
}

// Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. The whole text must be a
// number, so "12ms" gives nothing, as do empty text and values too large for a long.
std::optional<long> Number(const std::string& text) {
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size()) return std::nullopt;
    return value;
}

// Both subfolders must exist. New relies on this before it deletes a folder, and main before it
// uses one.
bool IsMachine(const std::filesystem::path& folder) {
    return std::filesystem::is_directory(folder / "state") && std::filesystem::is_directory(folder / "drive_c");
}

int New(const Arguments& arguments) {
    if (arguments.positional.size() != 1) return Usage("new needs the folder of the machine");
    std::filesystem::path folder = std::filesystem::absolute(arguments.positional[0]);
    std::error_code ec;
    // A missing or empty folder goes straight on. If is_empty fails it returns false, so a folder
    // that cannot be read counts as occupied.
    if (std::filesystem::exists(folder) && !std::filesystem::is_empty(folder, ec)) {
        if (!arguments.Has("--replace"))
            return Fail(folder.string() + " is not empty (--replace makes the machine again)");
        // Even with --replace only a folder that looks like a machine is deleted, so a mistyped
        // path does not wipe other files.
        if (!IsMachine(folder)) return Fail(folder.string() + " holds no machine; it is left as it is");
        std::filesystem::remove_all(folder);
    }
    auto settings = sim::control::DefaultSettings();
    std::string language = arguments.Option("--language", "en");
    if (language == "zh") {
        // The language identifier for Simplified Chinese and its ANSI code page 936 belong
        // together; change them as a pair.
        settings.uiLanguage = 0x0804;
        settings.ansiCodePage = 936;
    } else if (language != "en") {
        return Usage("the language is en or zh");
    }
    // The numbers are the Windows PROCESSOR_ARCHITECTURE codes, so x86 really is 0 and not an
    // unset value.
    const std::map<std::string, WORD> kArchitectures = {{"x64", 9}, {"x86", 0}, {"arm64", 12}, {"arm", 5}};
    auto architecture = kArchitectures.find(arguments.Option("--arch", "x64"));
    if (architecture == kArchitectures.end()) return Usage("the architecture is x64, x86, arm64 or arm");
    settings.processorArchitecture = architecture->second;
    // Has to come before the next two calls: main has not selected a machine for this command, and
    // neither call is told the folder.
    sim::control::CreateMachine(folder, settings);
    RegisterDemoPrograms();
    sim::control::WriteFileBytes(u"C:\\Users\\User\\Downloads\\setup.exe", SetupImageBytes());
    std::printf("an %s machine with an %s user interface in %s\n", architecture->first.c_str(),
                language == "zh" ? "Chinese" : "English", folder.c_str());
    return 0;
}

int Plug(const Arguments& arguments) {
    sim::UsbPrinterRecord printer;
    // Both identifiers are lowercased, so "0E15" and "0e15" describe the same product.
    printer.vendorId = sim::Lower(sim::Utf16(arguments.Option("--vendor", sim::Utf8(SupportedVendor()))));
    printer.productId = sim::Lower(sim::Utf16(arguments.Option("--product", "0e15")));
    printer.portDescription = sim::Utf16(arguments.Option("--model", "POS TR-A1T"));
    printer.serial = sim::Utf16(arguments.Option("--serial"));
    // Without --port the record keeps its own initial port number.
    if (arguments.Has("--port")) {
        auto port = Number(arguments.Option("--port"));
        if (!port || *port < 1 || *port > 999) return Usage("the port is a number from 1 to 999");
        printer.portNumber = DWORD(*port);
    }
    int id = sim::control::PlugUsbPrinter(printer);
    std::printf("device %d: %s connected\n", id, sim::Utf8(*printer.portDescription).c_str());
    return 0;
}

// A wrong number of words and a word that is no number both leave id empty and get the same
// message.
int Unplug(const Arguments& arguments) {
    auto id = arguments.positional.size() == 1 ? Number(arguments.positional[0]) : std::nullopt;
    if (!id) return Usage("unplug needs the device number that plug printed");
    for (const auto& device : sim::control::UsbDevices()) {
        // The list can hold devices that are no longer present, so a matching number alone is not
        // enough; unplugging the same device twice ends in the failure below.
        if (device.id != *id || !device.present) continue;
        sim::control::UnplugUsbPrinter(int(*id));
        std::printf("device %ld disconnected\n", *id);
        return 0;
    }
    return Fail("no printer is connected as device " + std::to_string(*id));
}

// The state words act at once and allow nothing after them; latency needs exactly two more words,
// the stop time and then the start time.
int Service(const Arguments& arguments) {
    const auto& words = arguments.positional;
    if (words.size() < 2) return Usage("service needs a name and stop, start or latency");
    std::u16string name = sim::Utf16(words[0]);
    if (words[1] == "stop" || words[1] == "start") {
        if (words.size() != 2) return Usage("service NAME " + words[1] + " takes nothing more");
        sim::control::SetServiceState(name, words[1] == "stop" ? SERVICE_STOPPED : SERVICE_RUNNING);
        std::printf("service %s %s\n", words[0].c_str(), words[1] == "stop" ? "stopped" : "running");
        return 0;
    }
    if (words[1] != "latency" || words.size() != 4) return Usage("service NAME latency STOP_MS START_MS");
    // Index 0 is the stop time and index 1 the start time. "latency 3000 never" gives 3000 and
    // kNeverMs. Both are checked before either is applied, so a bad second value changes nothing.
    uint64_t latency[2];
    for (int i = 0; i < 2; ++i) {
        auto value = Number(words[2 + i]);
        if (words[2 + i] == "never") {
            latency[i] = sim::control::kNeverMs;
        } else if (value && *value >= 0) {
            latency[i] = uint64_t(*value);
        } else {
            return Usage("a latency is milliseconds or never");
        }
    }
    sim::control::SetServiceLatency(name, latency[0], latency[1]);
    return 0;
}

// Reads all the bytes into memory before writing, in binary, so line ends and zero bytes arrive
// unchanged.
int Put(const Arguments& arguments) {
    const auto& words = arguments.positional;
    if (words.empty() || words.size() > 2) return Usage("put needs a Windows path and a host file");
    std::string bytes;
    if (words.size() == 2) {
        std::ifstream in(words[1], std::ios::binary);
        if (!in) return Fail("cannot read " + words[1]);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // Without a host file this waits for the end of standard input, so typed text has to be
        // closed with end-of-file.
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    try {
        // An invalid_argument here is taken to mean that the Windows path is unusable and becomes
        // an ordinary failure message.
        sim::control::WriteFileBytes(sim::Utf16(words[0]), bytes);
    } catch (const std::invalid_argument&) {
        return Fail(words[0] + " is no path on drive C:");
    }
    std::printf("%s: %zu bytes\n", words[0].c_str(), bytes.size());
    return 0;
}

// Serves both commands, which share the path check, the default holder and the closing list;
// --image matters only when locking.
int Lock(const Arguments& arguments, bool lock) {
    if (arguments.positional.size() != 1) return Usage("lock and unlock need a Windows path");
    std::u16string path = sim::Utf16(arguments.positional[0]);
    if (!sim::control::FileExists(path)) return Fail(arguments.positional[0] + " does not exist");
    // The same default on both sides lets a plain unlock undo a plain lock. A lock made with
    // --holder needs the same name to release it.
    std::string holder = arguments.Option("--holder", "qelsim");
    if (lock) {
        auto kind = arguments.Has("--image") ? sim::files::HoldKind::MappedImage : sim::files::HoldKind::InUse;
        sim::files::Hold(path, holder, kind);
    } else {
        sim::files::Release(path, holder);
    }
    std::string holders;
    // The holders are read back after the change, so the line shows who still holds the file. Each
    // name brings its own leading space, which is why " nobody" has one too.
    for (const auto& name : sim::control::HoldersOf(path)) holders += ' ' + name;
    std::printf("%s held by:%s\n", arguments.positional[0].c_str(), holders.empty() ? " nobody" : holders.c_str());
    return 0;
}

int Fault(const Arguments& arguments) {
    // Clearing comes first and ignores any other words on the line.
    if (arguments.Has("--clear")) {
        sim::control::ClearFaults();
        return 0;
    }
    const auto& words = arguments.positional;
    // Number accepts hexadecimal, so error 5 can also be written 0x5.
    auto error = words.size() == 2 ? Number(words[1]) : std::nullopt;
    if (!error || *error < 0) return Usage("fault needs a Win32 function name and an error code");
    // The default of -1 stands for no --count given. A negative count is passed on, while a
    // negative skip is refused.
    auto count = Number(arguments.Option("--count", "-1"));
    auto skip = Number(arguments.Option("--skip", "0"));
    if (!count || !skip || *skip < 0) return Usage("--count and --skip take numbers");
    sim::control::InjectFault(words[0], DWORD(*error), int(*count), arguments.Option("--match"), int(*skip));
    return 0;
}

int User(const Arguments& arguments) {
    if (arguments.positional.size() != 1) return Usage("user needs a file of steps");
    std::ifstream in(arguments.positional[0]);
    if (!in) return Fail("cannot read " + arguments.positional[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto steps = ParseUserSteps(text, &error);
    // The error text, not the number of steps, tells whether parsing failed. Nothing has been
    // changed on the machine at this point.
    if (!error.empty()) return Fail(arguments.positional[0] + ", " + error);
    if (arguments.Has("--patience")) {
        auto seconds = Number(arguments.Option("--patience"));
        if (!seconds || *seconds <= 0) return Usage("--patience takes seconds");
        // Converts to milliseconds: 90 becomes 90000. Without the option the patience is left
        // alone.
        sim::control::SetUserPatience(uint64_t(*seconds) * 1000);
    }
    sim::control::ScriptUser(steps);
    std::printf("%zu steps for the user\n", steps.size());
    return 0;
}

// The folder of the program that a command line starts: its first word,
// quoted or not, up to the last separator.
std::u16string ProgramFolder(const std::u16string& commandLine) {
    std::u16string program;
    if (!commandLine.empty() && commandLine[0] == u'"') {
        // For "C:\A\b.exe" in quotes the closing quote is at index 11, so 10 characters are taken.
        // With no closing quote the length is huge and substr stops at the end of the text.
        program = commandLine.substr(1, commandLine.find(u'"', 1) - 1);
    } else {
        // Ends at the first space, so an unquoted path with spaces is cut short and should be
        // quoted or run with --in. Without a space the whole line is the program.
        program = commandLine.substr(0, commandLine.find(u' '));
    }
    size_t separator = program.find_last_of(u"\\/");
    // A bare program name says nothing about a folder, so the system folder is used.
    if (separator == std::u16string::npos) return sim::SystemFolder();
    // A separator at index 2 means a file in the drive's root: "C:\setup.exe" gives "C:\" with its
    // backslash, because "C:" alone would mean the current folder of that drive. "C:\A\b.exe"
    // gives "C:\A".
    return separator == 2 ? program.substr(0, 3) : program.substr(0, separator);
}

// The status tells whether the simulation went through, not whether the program succeeded: a
// nonzero exit code is only printed. It is 1 when the program did not run to its end or the
// scripted user gave up.
int Run(const Arguments& arguments) {
    if (arguments.positional.size() != 1) return Usage("run needs the command line as one argument, in quotes");
    std::u16string commandLine = sim::Utf16(arguments.positional[0]);
    std::u16string folder = arguments.Has("--in") ? sim::Utf16(arguments.Option("--in")) : ProgramFolder(commandLine);
    // The programs draw into the same terminal; keep the order of the lines.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Set before the program starts, so that it is already in the environment when dialogs are
    // drawn.
    setenv("QEL_RENDER", "1", 1);
    RegisterDemoPrograms();
    // The count of steps done carries over between runs, so it is noted first and subtracted
    // below. With 5 steps in all, 2 done earlier and 2 done now, the line reads 2 of 3.
    size_t doneBefore = sim::control::UserScript().done;
    auto exitCode = sim::control::RunProgram(commandLine, folder);
    auto script = sim::control::UserScript();
    int status = 0;
    if (exitCode) {
        std::printf("exit code %lu\n", static_cast<unsigned long>(*exitCode));
    } else {
        std::printf("the program did not run to its end (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        status = 1;
    }
    std::printf("the user took %zu of the %zu steps given\n", script.done - doneBefore, script.total - doneBefore);
    if (script.failed) {
        std::printf("the scripted user gave up: %s\n", script.failure.c_str());
        status = 1;
    }
    return status;
}

// Both forms go to standard output, and --json prints the state indented by two spaces for other
// tools to read.
int Report(const Arguments& arguments) {
    if (arguments.Has("--json")) {
        std::printf("%s\n", MachineState().dump(2).c_str());
    } else {
        std::printf("%s", MachineReport().c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    std::string machine;
    // Recognised only before the command. After it, Split would store --machine as an ordinary
    // option and it would not choose the machine.
    if (at + 1 < argc && std::string(argv[at]) == "--machine") {
        machine = argv[at + 1];
        at += 2;
    }
    if (at >= argc) return Usage("no command");
    std::string command = argv[at];
    std::string problem;
    auto arguments = Split(argc, argv, at + 1, &problem);
    if (!arguments) return Usage(problem);
    // Handled before the machine is looked up, because new names its own folder, which need not
    // exist yet.
    if (command == "new") return New(*arguments);

    // The environment is only a fallback; --machine wins when both are given.
    if (machine.empty() && std::getenv("QEL_MACHINE")) machine = std::getenv("QEL_MACHINE");
    if (machine.empty()) return Usage("no machine: give --machine DIR or set QEL_MACHINE");
    // Checked before UseMachine, so a wrong folder ends in a message that shows how to make a
    // machine there.
    if (!IsMachine(machine)) return Fail("no machine in " + machine + " (qelsim new " + machine + " makes one)");
    sim::UseMachine(machine);
    // Passes the choice on, also when it came from --machine, to any process started from here.
    // The absolute path still names the same folder if that process works in another one.
    setenv("QEL_MACHINE", std::filesystem::absolute(machine).c_str(), 1);

    if (command == "plug") return Plug(*arguments);
    if (command == "unplug") return Unplug(*arguments);
    if (command == "service") return Service(*arguments);
    if (command == "put") return Put(*arguments);
    if (command == "lock") return Lock(*arguments, true);
    if (command == "unlock") return Lock(*arguments, false);
    if (command == "fault") return Fault(*arguments);
    if (command == "user") return User(*arguments);
    if (command == "run") return Run(*arguments);
    if (command == "report") return Report(*arguments);
    // Reached only after the machine checks, so a misspelt command without a machine gets the
    // message about the machine first.
    return Usage("unknown command " + command);
}
