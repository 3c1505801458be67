// The MSI tells that it installed the driver in the value ProductCode of
// HKLM\SOFTWARE\POS Printer Driver for Windows (an x86 package: the 32-bit
// registry view), which goes with the product. The uninstaller hands its
// removal over to msiexec when it finds it; setup leaves such an
// installation to Windows Installer.
#pragma once

#include "platform/win32.h"

const int kProductCodeCapacity = 39;

// The product code of the MSI that installed the driver, "{XXXXXXXX-...}"
// in upper case; FALSE when no MSI did, or the value is no product code.
BOOL FindMsiProductCode(LPWSTR productCode);
