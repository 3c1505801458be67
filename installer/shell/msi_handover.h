// An installation by the driver's MSI belongs to Windows Installer: its
// entry among installed apps is the MSI's, and the uninstaller in the
// install folder hands the removal over to msiexec, which runs the quiet
// removal ("/quiet /msi") as the MSI's custom action and then removes the
// MSI's files and registration. The MSI tells that it installed the driver
// in the value ProductCode of HKLM\SOFTWARE\POS Printer Driver for Windows
// (an x86 package: the 32-bit registry view), which goes with the product.
#pragma once

#include "common/deployment_switches.h"
#include "common/instance_lock.h"

const int kProductCodeCapacity = 39;

// The product code of the MSI that installed the driver, "{XXXXXXXX-...}"
// in upper case; FALSE when no MSI did, or the value is no product code.
BOOL FindMsiProductCode(LPWSTR productCode);

// Starts "msiexec.exe /x {product code}" from the system folder ("/qn"
// behind it for a quiet run), gives the lock up just before, so that the
// removal msiexec runs can take it, and waits for msiexec; msiexec's exit
// code, or ERROR_INSTALL_FAILURE when it could not be started.
DWORD HandOverToWindowsInstaller(LPCWSTR productCode, InstanceLock& lock, const DeploymentSwitches& switches);
