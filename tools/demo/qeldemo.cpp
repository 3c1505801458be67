// The main job: a user downloads setup.exe onto a fresh machine with a
// supported USB receipt printer attached, runs it, and the package's
// installer leads into the one-click installation; later the user runs the
// uninstaller. All on the simulated Windows machine, drawn in the terminal.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/resources/resource.h"
#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"
#include "platform/host/windows/user_script.h"
#include "tools/demo/machine_report.h"

namespace {

using sim::control::UserStep;

const char16_t kDownloadedSetup[] = u"C:\\Users\\User\\Downloads\\setup.exe";

void Heading(const std::string& text) { std::printf("\n=== %s ===\n", text.c_str()); }

bool RunAsUser(const std::u16string& commandLine, const std::u16string& folder) {
    auto exitCode = sim::control::RunProgram(commandLine, folder);
    auto script = sim::control::UserScript();
    if (script.failed) {
        std::printf("the scripted user gave up: %s\n", script.failure.c_str());
        return false;
    }
    return exitCode.has_value();
}

// One machine, one language: setup and installation, then the removal.
bool Demonstrate(const std::filesystem::path& folder, LANGID language) {
    std::filesystem::remove_all(folder);
    auto settings = sim::control::DefaultSettings();
    settings.uiLanguage = language;
    settings.ansiCodePage = language == 0x0804 ? 936 : 1252;
    sim::control::CreateMachine(folder, settings);
    RegisterDemoPrograms();
    sim::control::WriteFileBytes(kDownloadedSetup, SetupImageBytes());

    sim::UsbPrinterRecord printer;
    printer.vendorId = SupportedVendor();
    printer.productId = u"0e15";
    printer.portDescription = u"POS TR-A1T";
    printer.portNumber = 1;
    sim::control::PlugUsbPrinter(printer);

    Heading("The machine before the installation");
    std::printf("%s", MachineReport().c_str());

    Heading("The user runs setup.exe; a POS TR-A1T is connected on USB");
    const std::u16string done = language == 0x0804 ? u"完成" : u"Done";
    sim::control::ScriptUser(
        {UserStep::OnDialog(std::to_string(IDD_INSTALL)).TextEquals(IDCANCEL, done).Click(IDCANCEL)});
    if (!RunAsUser(u"\"" + std::u16string(kDownloadedSetup) + u"\"", u"C:\\Users\\User\\Downloads")) return false;

    Heading("The machine after the installation");
    std::printf("%s", MachineReport().c_str());

    Heading("The user runs the uninstaller");
    const std::u16string folderText = sim::ProgramFilesX86Folder() + u"\\POS Printer Driver for Windows";
    sim::control::ScriptUser({
        UserStep::OnDialog(std::to_string(IDD_UNINSTALL))
            .TextContains(IDC_COMPONENTS, u"POS TR-A1T")
            .Enabled(IDOK)
            .Click(IDOK),
        UserStep::OnMessageBox().Answer(IDYES),
        UserStep::OnMessageBox().Answer(IDOK),
    });
    if (!RunAsUser(u"\"" + folderText + u"\\qelremove.exe\"", folderText)) return false;

    Heading("The machine after the removal");
    std::printf("%s", MachineReport().c_str());
    return true;
}

}  // namespace

int main() {
    // The programs draw into the same terminal; keep the order of the lines.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    setenv("QEL_RENDER", "1", 1);
    auto base = std::filesystem::absolute("build/demo");
    Heading("English user interface");
    bool english = Demonstrate(base / "english", 0x0409);
    Heading("Chinese user interface");
    bool chinese = Demonstrate(base / "chinese", 0x0804);
    std::printf("\nThe machines stay in %s for a closer look.\n", base.c_str());
    return english && chinese ? 0 : 1;
}
