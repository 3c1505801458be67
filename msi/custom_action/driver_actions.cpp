// The MSI's custom actions: the driver work is done by the package's own
// programs, as setup has them do it, so that a till installed by the MSI
// looks as one installed by setup. Only the entry among installed apps is
// the MSI's own: the programs write none when "/msi" tells them who runs
// them.
#include "msi/custom_action/driver_actions.h"

#include "common/bounded_format.h"
#include "common/folder_security.h"
#include "common/install_log.h"
#include "common/program_start.h"
#include "setup/launcher/setup_steps.h"

namespace {

const SIZE_T kPathCapacity = 260;
const SIZE_T kCommandCapacity = 1024;
const DWORD kLineCapacity = 1024;
const DWORD kChunkBytes = 4096;

// One action's run: the install folder and where its lines begin in the log.
struct ActionRun {
    WCHAR Folder[kPathCapacity];
    ULONGLONG LogStart;
};

ULONGLONG LogSize() {
    HANDLE file = CreateFileW(InstallLogPath(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) size.QuadPart = 0;
    CloseHandle(file);
    return (ULONGLONG)size.QuadPart;
}

// One line into the installation's log. The line is a field of the record,
// not its template, so that brackets in it stay as they are.
void SendLine(MSIHANDLE install, LPCWSTR line) {
    MSIHANDLE record = MsiCreateRecord(1);
    if (!record) return;
    if (MsiRecordSetStringW(record, 0, TEXT("[1]")) == ERROR_SUCCESS &&
        MsiRecordSetStringW(record, 1, line) == ERROR_SUCCESS)
        MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

void SendUtf8Line(MSIHANDLE install, const char* bytes, int length) {
    // The byte order mark at the file's start, and the line's CR.
    if (length >= 3 && (BYTE)bytes[0] == 0xEF && (BYTE)bytes[1] == 0xBB && (BYTE)bytes[2] == 0xBF) {
        bytes += 3;
        length -= 3;
    }
    if (length > 0 && bytes[length - 1] == '\r') --length;
    if (length <= 0) return;
    WCHAR line[kLineCapacity];
    int converted = MultiByteToWideChar(CP_UTF8, 0, bytes, length, line, (int)kLineCapacity - 1);
    // A line too long for the buffer is cut where it fits.
    if (converted == 0)
        converted = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)kLineCapacity / 4, line, (int)kLineCapacity - 1);
    line[converted] = 0;
    SendLine(install, line);
}

// The lines the log gained since the action began, each as one message.
void SendLogLines(MSIHANDLE install, const ActionRun& run) {
    HANDLE file = CreateFileW(InstallLogPath(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[kLineCapacity * 3];
    int length = 0;
    char chunk[kChunkBytes];
    ULONGLONG offset = 0;
    DWORD read = 0;
    while (ReadFile(file, chunk, kChunkBytes, &read, NULL) && read > 0) {
        for (DWORD i = 0; i < read; ++i, ++offset) {
            if (offset < run.LogStart) continue;
            if (chunk[i] == '\n') {
                SendUtf8Line(install, line, length);
                length = 0;
            } else if (length < (int)sizeof(line)) {
                line[length++] = chunk[i];
            }
        }
    }
    if (length > 0) SendUtf8Line(install, line, length);
    CloseHandle(file);
}

// Reads the install folder from CustomActionData and starts the deployment
// log with the action's header.
BOOL BeginAction(MSIHANDLE install, LPCWSTR name, ActionRun& run) {
    DWORD length = kPathCapacity;
    UINT status = MsiGetPropertyW(install, TEXT("CustomActionData"), run.Folder, &length);
    // A log where a quiet run keeps it, so that an MSI run and setup's runs
    // read alike there.
    if (StartInstallLog(NULL)) {
        run.LogStart = LogSize();
        LogRunHeader(name);
    } else {
        run.LogStart = 0;
    }
    if (status != ERROR_SUCCESS || length == 0) {
        LogStep(TEXT("Read the install folder"), TEXT("failed"), status == ERROR_SUCCESS ? ERROR_INVALID_DATA : status);
        return FALSE;
    }
    // Windows Installer's folders end with a backslash; the programs' do not.
    while (length > 0 && run.Folder[length - 1] == TEXT('\\')) run.Folder[--length] = 0;
    return TRUE;
}

// Runs a program of the install folder's root with "/quiet /msi" and this
// run's log, and waits for it; its exit code, or ERROR_INSTALL_FAILURE when
// it could not be started or its outcome read.
DWORD RunProgram(const ActionRun& run, LPCWSTR name, LPCWSTR startStep) {
    WCHAR program[kPathCapacity];
    WCHAR commandLine[kCommandCapacity];
    LPCWSTR format = InstallLogPath()[0] ? TEXT("\"%ws\" /quiet /msi /log:\"%ws\"") : TEXT("\"%ws\" /quiet /msi");
    if (FAILED(FormatToBuffer(program, kPathCapacity, TEXT("%ws\\%ws"), run.Folder, name)) ||
        FAILED(FormatToBuffer(commandLine, kCommandCapacity, format, program, InstallLogPath()))) {
        LogStep(startStep, TEXT("failed"), ERROR_FILENAME_EXCED_RANGE);
        return ERROR_INSTALL_FAILURE;
    }
    PROCESS_INFORMATION process = {};
    if (!StartProgramFile(program, commandLine, run.Folder, &process)) {
        LogStep(startStep, TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = ERROR_INSTALL_FAILURE;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = ERROR_INSTALL_FAILURE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// The program's exit code as the action's answer to Windows Installer.
UINT Answer(MSIHANDLE install, const ActionRun& run, DWORD exitCode) {
    SendLogLines(install, run);
    switch (exitCode) {
        case ERROR_SUCCESS:
            return ERROR_SUCCESS;
        case ERROR_SUCCESS_REBOOT_REQUIRED:
            // msiexec then ends with 3010 and restarts as its switches say.
            if (MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE) != ERROR_SUCCESS)
                SendLine(install, TEXT("The driver needs a restart, which Windows Installer could not be asked for."));
            return ERROR_SUCCESS;
        case ERROR_DEVICE_NOT_CONNECTED:
            SendLine(install, TEXT("No supported printer is plugged in: the driver package is in the driver store, ")
                                  TEXT("and Windows installs a printer plugged in later."));
            return ERROR_SUCCESS;
        default:
            return ERROR_INSTALL_FAILURE;
    }
}

BOOL CopyInto(const ActionRun& run, LPCWSTR architecture, LPCWSTR name, LPCWSTR step) {
    WCHAR source[kPathCapacity];
    WCHAR destination[kPathCapacity];
    if (FAILED(FormatToBuffer(source, kPathCapacity, TEXT("%ws\\%ws\\qelremove.exe"), run.Folder, architecture)) ||
        FAILED(FormatToBuffer(destination, kPathCapacity, TEXT("%ws\\%ws"), run.Folder, name))) {
        LogStep(step, TEXT("failed"), ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    if (!CopyFileW(source, destination, FALSE)) {
        LogStep(step, TEXT("failed"), GetLastError());
        return FALSE;
    }
    LogStep(step, TEXT("done"), ERROR_SUCCESS);
    return TRUE;
}

// What InstallDriver placed goes with the rollback, whatever order Windows
// Installer takes back its own files in: once they are gone, the removal
// finds no package and leaves the folder's other files where they are.
void TakeBackPlacedFiles(const ActionRun& run) {
    const LPCWSTR names[] = {TEXT("qelclick.exe"), TEXT("qelremove.exe")};
    for (LPCWSTR name : names) {
        WCHAR path[kPathCapacity];
        if (FAILED(FormatToBuffer(path, kPathCapacity, TEXT("%ws\\%ws"), run.Folder, name))) continue;
        if (DeleteFileW(path)) LogStepData(TEXT("Undo: delete a placed copy"), path, TEXT("done"), ERROR_SUCCESS);
        else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
            LogStepData(TEXT("Undo: delete a placed copy"), path, TEXT("failed"), GetLastError());
    }
}

// The quiet removal by the uninstaller in the install folder; an
// uninstaller that is not there has nothing to remove. A rollback then
// takes back the copies InstallDriver placed.
UINT RunRemoval(MSIHANDLE install, LPCWSTR name, BOOL rollback) {
    ActionRun run = {};
    if (!BeginAction(install, name, run)) return Answer(install, run, ERROR_INSTALL_FAILURE);
    WCHAR uninstaller[kPathCapacity];
    FormatToBuffer(uninstaller, kPathCapacity, TEXT("%ws\\qelremove.exe"), run.Folder);
    DWORD exitCode = ERROR_SUCCESS;
    if (GetFileAttributesW(uninstaller) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        LogStep(TEXT("Start the removal"), TEXT("kept"), ERROR_FILE_NOT_FOUND);
    else exitCode = RunProgram(run, TEXT("qelremove.exe"), TEXT("Start the removal"));
    if (rollback) TakeBackPlacedFiles(run);
    return Answer(install, run, exitCode);
}

}  // namespace

UINT WINAPI InstallDriver(MSIHANDLE install) {
    ActionRun run = {};
    if (!BeginAction(install, TEXT("qelmsica InstallDriver"), run)) return Answer(install, run, ERROR_INSTALL_FAILURE);
    WCHAR architecture[kArchitectureFolderCapacity] = {};
    DetectArchitectureFolder(architecture);
    if (architecture[0] == 0) {
        LogStep(TEXT("Find the processor's folder"), TEXT("failed"), ERROR_INSTALL_PLATFORM_UNSUPPORTED);
        return Answer(install, run, ERROR_INSTALL_PLATFORM_UNSUPPORTED);
    }
    // The programs run elevated from the folder, so only administrators may
    // change it, as in the folder setup makes.
    if (!ProtectAdministratorsFolder(run.Folder, TRUE)) {
        LogStep(TEXT("Secure the install folder"), TEXT("failed"), GetLastError());
        return Answer(install, run, ERROR_INSTALL_FAILURE);
    }
    // The uninstaller first: the rollback of a failed run needs it.
    if (!CopyInto(run, architecture, TEXT("qelremove.exe"), TEXT("Place the uninstaller")) ||
        !CopyInto(run, architecture, TEXT("qelclick.exe"), TEXT("Place the one-click installer")))
        return Answer(install, run, ERROR_INSTALL_FAILURE);
    DWORD exitCode = RunProgram(run, TEXT("qelclick.exe"), TEXT("Start the one-click installer"));
    LogStep(TEXT("Run the one-click installer"), TEXT("ended"), exitCode);
    return Answer(install, run, exitCode);
}

UINT WINAPI RollbackDriver(MSIHANDLE install) { return RunRemoval(install, TEXT("qelmsica RollbackDriver"), TRUE); }

UINT WINAPI RemoveDriver(MSIHANDLE install) { return RunRemoval(install, TEXT("qelmsica RemoveDriver"), FALSE); }
