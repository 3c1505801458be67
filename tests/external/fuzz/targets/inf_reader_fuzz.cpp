// Fuzz target: the simulated machine's INF reader. Every input is parsed
// as an INF file and asked what SetupAPI and the driver store ask of one.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/devices/inf.h"
#include "platform/host/core/machine.h"

static std::filesystem::path machine;

static void RemoveMachine() { std::filesystem::remove_all(machine); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "qel-inffuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) abort();
    machine = folder;
    atexit(RemoveMachine);
    sim::control::CreateMachine(machine, sim::control::DefaultSettings());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::inf::InfFile file = sim::inf::InfFile::Parse(std::string(reinterpret_cast<const char*>(data), size));
    file.Section(u"Manufacturer");
    file.Value(u"Version", u"Signature");
    file.Text(u"Version", u"DriverVer");
    sim::inf::FindModel(file, u"NTamd64", u"USBPRINT\\POSTR-A1T0F3C");
    sim::inf::FindModel(file, u"NTx86", u"usbprint\\postr-a1t0f3c");
    sim::inf::SourceFiles(file, u"amd64");
    return 0;
}
