// The setup program: unpacks the driver package into the install folder,
// starts the package's installer for the native processor, drives the
// companion service around the unpacking and leaves the uninstaller.
#include "platform/bounded_format.h"
#include "platform/dll_search.h"
#include "platform/folder_security.h"
#include "platform/install_location.h"
#include "platform/program_start.h"
#include "platform/text_search.h"
#include "setup/launcher/setup_steps.h"

HINSTANCE SetupInstance;
WCHAR SetupInstallFolder[kSetupPathCapacity];

namespace {

const WCHAR kErrorCaption[] = TEXT("Error happened!");
const WCHAR kCompanionStop[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service stop");
const WCHAR kCompanionUnregister[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service uninstall");
const WCHAR kCompanionRegister[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service install");
const WCHAR kCompanionStart[] = TEXT("\"%ws\\qelhub\\qelhubsrv.exe\" --service start");

bool IsFolder(LPCWSTR path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasCompanionFolder(LPWSTR buffer)
{
    FormatToBuffer(buffer, kSetupCommandCapacity, TEXT("%ws\\qelhub"), SetupInstallFolder);
    return IsFolder(buffer);
}

void ShowError(LPCWSTR text)
{
    MessageBoxW(NULL, text, kErrorCaption, MB_OK);
}

// The programs setup starts run elevated from the install folder, so it
// must be a folder that only administrators can change: setup makes it so,
// and uses one that is already there only when it is so.
BOOL PrepareInstallFolder()
{
    if (!GetInstallLocation(SetupInstallFolder, kSetupPathCapacity))
        return FALSE;
    if (IsFolder(SetupInstallFolder))
        return IsAdministratorsFolder(SetupInstallFolder);
    return CreateAdministratorsFolder(SetupInstallFolder, TRUE);
}

// Started by its full path, with no search and no file association.
void StartInstaller(LPCWSTR installer, LPCWSTR commandTail, bool upgrade, LPWSTR commandBuffer)
{
    if (upgrade)
        FormatToBuffer(commandBuffer, kSetupCommandCapacity, TEXT("\"%ws\" %ws"), installer, commandTail);
    else
        FormatToBuffer(commandBuffer, kSetupCommandCapacity, TEXT("\"%ws\""), installer);
    StartDetachedProgramFile(installer, commandBuffer, SetupInstallFolder);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    RestrictDllSearchToSystem32();
    SetupInstance = instance;

    if (!PrepareInstallFolder()) {
        ShowError(TEXT("Create temp folder failed!"));
        return 0;
    }

    WCHAR commandBuffer[kSetupCommandCapacity] = {};
    if (HasCompanionFolder(commandBuffer)) {
        RunCompanionCommand(kCompanionStop);
        RunCompanionCommand(kCompanionUnregister);
    }

    if (!ExtractPayload()) {
        ShowError(TEXT("Treat driver files failed!"));
        return 0;
    }

    WCHAR architecture[kArchitectureFolderCapacity] = {};
    DetectArchitectureFolder(architecture);
    if (architecture[0] == 0)
        return 0;

    WCHAR source[kSetupPathCapacity] = {};
    WCHAR destination[kSetupPathCapacity] = {};
    FormatToBuffer(source, kSetupPathCapacity, TEXT("%ws\\%ws\\qelwizard.exe"), SetupInstallFolder, architecture);
    FormatToBuffer(destination, kSetupPathCapacity, TEXT("%ws\\qelwizard.exe"), SetupInstallFolder);
    bool upgrade = FindText(commandLine, TEXT("/Upgrade")) != NULL;
    if (!CopyFileW(source, destination, FALSE))
        return 0;
    StartInstaller(destination, commandLine, upgrade, commandBuffer);

    if (HasCompanionFolder(commandBuffer)) {
        RunCompanionCommand(kCompanionRegister);
        RunCompanionCommand(kCompanionStart);
    }

    FormatToBuffer(source, kSetupPathCapacity, TEXT("%ws\\%ws\\qelremove.exe"), SetupInstallFolder, architecture);
    FormatToBuffer(destination, kSetupPathCapacity, TEXT("%ws\\qelremove.exe"), SetupInstallFolder);
    // Without its uninstaller the package could not be removed again.
    if (!CopyFileW(source, destination, FALSE))
        ShowError(TEXT("Treat driver files failed!"));
    return 0;
}
