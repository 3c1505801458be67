// The setup program: unpacks the driver package into the install folder,
// starts the package's installer for the native processor, drives the
// companion service around the unpacking and leaves the uninstaller.
#include "platform/bounded_format.h"
#include "platform/dll_search.h"
#include "platform/text_search.h"
#include "setup/launcher/setup_steps.h"

HINSTANCE SetupInstance;
WCHAR SetupInstallFolder[kSetupPathCapacity];

namespace {

const WCHAR kInstallFolderName[] = TEXT("POS Printer Driver for Windows");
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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    RestrictDllSearchToSystem32();
    SetupInstance = instance;

    WCHAR baseFolder[kSetupPathCapacity] = {};
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILESX86, NULL, SHGFP_TYPE_CURRENT, baseFolder)))
        GetTempPathW(kSetupPathCapacity, baseFolder);
    FormatToBuffer(SetupInstallFolder, kSetupPathCapacity, TEXT("%ws\\%s"), baseFolder, kInstallFolderName);

    if (!IsFolder(SetupInstallFolder) && !CreateDirectoryW(SetupInstallFolder, NULL)) {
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
    ShellExecuteW(NULL, TEXT("open"), destination, upgrade ? commandLine : NULL, SetupInstallFolder, SW_SHOW);

    if (HasCompanionFolder(commandBuffer)) {
        RunCompanionCommand(kCompanionRegister);
        RunCompanionCommand(kCompanionStart);
    }

    FormatToBuffer(source, kSetupPathCapacity, TEXT("%ws\\%ws\\qelremove.exe"), SetupInstallFolder, architecture);
    FormatToBuffer(destination, kSetupPathCapacity, TEXT("%ws\\qelremove.exe"), SetupInstallFolder);
    CopyFileW(source, destination, FALSE);
    return 0;
}
