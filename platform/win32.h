// The one header that program code includes. On Windows it is the SDK; on
// Linux it is the simulated machine's declarations of the subset in use.
#pragma once

#if defined(_WIN32)
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winspool.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <newdev.h>
#include <objidl.h>
#include <initguid.h>
#include <usbprint.h>
#include <sddl.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <msi.h>
#include <msiquery.h>
// Flags of UploadPrinterDriverPackageW that mingw-w64's winspool.h lacks.
#ifndef UPDP_SILENT_UPLOAD
#define UPDP_SILENT_UPLOAD 0x00000001
#endif
#ifndef UPDP_UI_UPLOAD
#define UPDP_UI_UPLOAD 0x00000002
#endif
// An error of DeletePrinterDriverPackageW that mingw-w64's winerror.h lacks.
#ifndef ERROR_PRINTER_DRIVER_PACKAGE_IN_USE
#define ERROR_PRINTER_DRIVER_PACKAGE_IN_USE 3015L
#endif
#else
#include "host/include/win_base.h"
#include "host/include/win_process.h"
#include "host/include/win_security.h"
#include "host/include/win_files.h"
#include "host/include/win_resources.h"
#include "host/include/win_registry.h"
#include "host/include/win_service.h"
#include "host/include/win_devices.h"
#include "host/include/win_spool.h"
#include "host/include/win_user.h"
#include "host/include/win_shell.h"
#include "host/include/win_stream.h"
#include "host/include/win_msi.h"
#endif
