#include "installer/shell/msi_handover.h"

#include "common/bounded_format.h"
#include "common/install_log.h"
#include "common/program_start.h"

namespace {

const SIZE_T kPathCapacity = 260;
const SIZE_T kCommandCapacity = 1024;

}  // namespace

DWORD HandOverToWindowsInstaller(LPCWSTR productCode, InstanceLock& lock, const DeploymentSwitches& switches) {
    WCHAR system[kPathCapacity] = {};
    WCHAR msiexec[kPathCapacity] = {};
    WCHAR commandLine[kCommandCapacity] = {};
    UINT length = GetSystemDirectoryW(system, kPathCapacity);
    if (length == 0 || length >= kPathCapacity ||
        FAILED(FormatToBuffer(msiexec, kPathCapacity, TEXT("%ws\\msiexec.exe"), system)) ||
        FAILED(FormatToBuffer(commandLine, kCommandCapacity, TEXT("\"%ws\" /x %ws%ws"), msiexec, productCode,
                              switches.Quiet ? TEXT(" /qn") : TEXT("")))) {
        LogStepData(TEXT("Hand the removal over to Windows Installer"), productCode, TEXT("failed"),
                    length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return ERROR_INSTALL_FAILURE;
    }
    ReleaseInstanceLock(lock);
    PROCESS_INFORMATION process = {};
    if (!StartProgramFile(msiexec, commandLine, system, &process)) {
        LogStepData(TEXT("Hand the removal over to Windows Installer"), productCode, TEXT("failed"), GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = ERROR_INSTALL_FAILURE;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = ERROR_INSTALL_FAILURE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    LogStepData(TEXT("Hand the removal over to Windows Installer"), productCode, TEXT("ended"), exitCode);
    return exitCode;
}
