// The program machine with setup.exe in the user's downloads, run for real
// by the host build of setup, and the payload that setup carries, read
// independently of setup's own archive reader.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_machine.h"

namespace setuptest {

using qeltest::kDownloads;
using qeltest::kAppsEntry;
using qeltest::kInstallFolder;
inline const std::u16string kSetupImage = kDownloads + u"\\setup.exe";
inline const std::u16string kCompanionService = u"QelHub";

// One entry of the payload archive: its name ("amd64/qelwizard.exe",
// "dat/"), its bytes and its DOS date and time.
struct PayloadEntry {
    std::string name;
    bool folder;
    std::string bytes;
    uint16_t dosDate;
    uint16_t dosTime;
};
// Empty when the build packed no payload (Windows builds turned off).
const std::vector<PayloadEntry>& Payload();
const PayloadEntry& PayloadFile(const std::string& name);
// The time (UTC) extraction gives the file of an entry on this machine:
// the entry's local time as the machine converts it.
uint64_t ExtractedTime(const PayloadEntry& entry);

// A folder tree below a folder of the machine: relative names with "/",
// folders ending in "/".
std::set<std::string> TreeOf(const std::u16string& folder);
// The tree the payload leaves in an empty folder.
std::set<std::string> PayloadTree();

class SetupMachine : public qeltest::ProgramMachine {
protected:
    void SetUp() override;
    void Furnish() override;

    // Starts over on a new machine of that processor, English, elevated.
    void MakeMachine(WORD processorArchitecture, bool hasIsWow64Process2 = true);

    // Runs "<setup.exe>" with the tail (after one blank) from the downloads
    // folder, to the end of every program it started.
    static std::optional<DWORD> RunSetup(const std::u16string& tail = u"");
    // The image and the command line setup.exe runs with.
    static std::u16string SetupCommandLine(const std::u16string& tail = u"");

    // The host builds of qelwizard.exe and qelclick run the payload's
    // images of them; otherwise those are only recorded and end at once.
    static void RunPackageProgramsForReal();
    // Places the companion service program in the install folder with its
    // service kCompanionService registered (to start with the system) and
    // running; its host stand-in drives that service by its commands and
    // reports each on the debugger output.
    static void PlaceCompanion();

    static std::vector<std::u16string> CommandLines(const std::vector<sim::ProcessRecord>& processes);

    // Each file of the payload (but the one excepted) is in the folder with
    // its bytes, time and the archive attribute; each folder of it exists.
    static void ExpectPayloadIn(const std::u16string& folder, const std::string& except = "");
    // The folder holds the copies of the installer and the uninstaller of
    // that architecture folder.
    static void ExpectCopiesOf(const std::u16string& folder, const std::string& architecture);
};

}  // namespace setuptest
