// The new-device installer's driver update for present devices.
#include "platform/host/devices/state.h"
#include "platform/host/devices/inf.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/spooler.h"

using namespace sim;

// Checks the request, finds the present devices with this hardware ID and a model for them in the
// INF, then stages the package, installs the driver and schedules printers. The checks run from
// the arguments to the spooler service, and the first failure decides the error. The state lock is
// held until return, so the devices found are those updated.
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                               DWORD InstallFlags, PBOOL bRebootRequired) {
    StateLock lock;
    if (Fault("UpdateDriverForPlugAndPlayDevicesW", Str(HardwareId))) return FALSE;
    DWORD error = ERROR_SUCCESS;
    // The pointers are tested before their first characters are read. Arguments are judged before
    // flags, and flags before elevation, so a caller without rights who passes an empty ID gets
    // ERROR_INVALID_PARAMETER.
    if (!HardwareId || !*HardwareId || !FullInfPath || !*FullInfPath) error = ERROR_INVALID_PARAMETER;
    else if (InstallFlags & ~DWORD(INSTALLFLAG_BITS)) error = ERROR_INVALID_FLAGS;
    else if (!System().elevated) error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    auto file = inf::InfFile::Load(FullInfPath);
    if (!file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Holds copies, so the later loops work from the devices as they were before their driver was
    // recorded.
    std::vector<UsbDevice> matching;
    for (const auto& device : devices::Devices()) {
        if (device.present && EqualNoCase(device.record.hardwareId, HardwareId)) matching.push_back(device);
    }
    if (matching.empty()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    const Environment& environment = spooler::NativeEnvironment();
    auto model = inf::FindModel(*file, environment.decoration, HardwareId);
    // Without a driver for the devices in the INF nothing is installed; the
    // new-device installer reports it as it reports a driver that is no
    // better than the installed one.
    if (!model) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // The printer class installer needs the spooler.
    if (!services::IsRunning(u"Spooler")) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    DriverPackage package;
    error = spooler::StagePackage(FullInfPath, environment, &package);
    // Stays true only if every matching device already uses the staged package. With two devices
    // and one on another INF it becomes false, and both are updated. If all are current, only
    // INSTALLFLAG_FORCE goes on to install. The comparison needs the staged path, so staging comes
    // first.
    bool current = true;
    for (const auto& device : matching) current = current && EqualNoCase(device.driverInfPath, package.infPath);
    if (error == ERROR_SUCCESS && current && !(InstallFlags & INSTALLFLAG_FORCE)) error = ERROR_NO_MORE_ITEMS;
    if (error == ERROR_SUCCESS) error = spooler::InstallModelDriver(package, *model);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    for (const auto& device : matching) {
        devices::SetInstalledDriver(device.id, package.infPath);
        int64_t delay = devices::PrinterDelayMs(device);
        // A device without a port, or with a negative delay, gets its driver but no printer. A
        // delay of 0 makes the printer due at once.
        if (device.portName.empty() || delay < 0) continue;
        PrinterRecord printer;
        printer.name = model->displayName;
        printer.driver = model->displayName;
        printer.port = device.portName;
        spooler::SchedulePrinter(printer, NowMs() + uint64_t(delay));
    }
    // Called once, after all printers have been scheduled, so that one pass can take in the whole
    // batch.
    spooler::SyncWithService();
    if (bRebootRequired) *bRebootRequired = FALSE;
    return TRUE;
}
