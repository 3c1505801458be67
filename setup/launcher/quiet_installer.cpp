// The quiet run's installer: instead of the interactive qelwizard.exe, the
// one-click installer of the architecture folder, placed in the install
// folder as qelclick.exe as the package's wizard places it, runs without a
// window and setup waits for its exit code.
#include "common/bounded_format.h"
#include "common/install_log.h"
#include "common/program_start.h"
#include "common/undo_mark.h"
#include "setup/launcher/setup_steps.h"

namespace {

// Reads and removes the one-click installer's mark of an incomplete undo;
// a mark that cannot be looked for counts as there.
BOOL TakeUndoIncompleteMark(LPCWSTR mark) {
    if (GetFileAttributesW(mark) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    DeleteFileW(mark);
    return TRUE;
}

}  // namespace

DWORD RunQuietInstaller(LPCWSTR architecture, DWORD waitSeconds, InstanceLock& lock, BOOL& leftInstalled) {
    leftInstalled = FALSE;
    WCHAR mark[kSetupPathCapacity] = {};
    WCHAR source[kSetupPathCapacity] = {};
    WCHAR installer[kSetupPathCapacity] = {};
    WCHAR commandLine[kSetupCommandCapacity] = {};
    // Without a log of its own the run hands none on.
    LPCWSTR format =
        InstallLogPath()[0] ? TEXT("\"%ws\" /quiet /wait:%u /log:\"%ws\"") : TEXT("\"%ws\" /quiet /wait:%u");
    if (FAILED(FormatToBuffer(source, kSetupPathCapacity, TEXT("%ws\\%ws\\qelremove.exe"), SetupInstallFolder,
                              architecture)) ||
        FAILED(FormatToBuffer(installer, kSetupPathCapacity, TEXT("%ws\\qelclick.exe"), SetupInstallFolder)) ||
        FAILED(FormatToBuffer(mark, kSetupPathCapacity, TEXT("%ws\\%ws"), SetupInstallFolder, kUndoIncompleteMark)) ||
        FAILED(FormatToBuffer(commandLine, kSetupCommandCapacity, format, installer, waitSeconds, InstallLogPath()))) {
        LogStep(TEXT("Place the one-click installer"), TEXT("failed"), ERROR_FILENAME_EXCED_RANGE);
        return ERROR_INSTALL_FAILURE;
    }
    NotePathMade(installer);
    if (!CopyFileW(source, installer, FALSE)) {
        LogStep(TEXT("Place the one-click installer"), TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    LogStep(TEXT("Place the one-click installer"), TEXT("done"), ERROR_SUCCESS);

    PROCESS_INFORMATION process = {};
    ReleaseInstanceMutex(lock);
    if (!StartProgramFile(installer, commandLine, SetupInstallFolder, &process)) {
        LogStep(TEXT("Start the one-click installer"), TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    DWORD exitCode = ERROR_INSTALL_FAILURE;
    WaitForSingleObject(process.hProcess, INFINITE);
    // An installer whose outcome is unknown may have installed anything: the
    // run fails, and what it made stays with its uninstaller.
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
        LogStep(TEXT("Read the one-click installer's outcome"), TEXT("failed"), GetLastError());
        exitCode = ERROR_INSTALL_FAILURE;
        leftInstalled = TRUE;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (TakeUndoIncompleteMark(mark)) leftInstalled = TRUE;
    LogStep(TEXT("Run the one-click installer"), TEXT("ended"), exitCode);
    return exitCode;
}
