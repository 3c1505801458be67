// The names of the package's files that qelclick works with: the INF at the
// top of the install folder, the printer driver's modules in the
// architecture folders, its model data file in the data folder, and the
// language monitor's DLL, which goes into the system folder; and the name the
// language monitor is registered under.
#pragma once

#include "platform/win32.h"

const WCHAR kPackageInfName[] = TEXT("qelpack.inf");
const WCHAR kRenderingDll[] = TEXT("qelrend6.dll");
const WCHAR kConfigurationDll[] = TEXT("qelrend6ui.dll");
const WCHAR kModelDataFile[] = TEXT("qelrend6.dat");
const WCHAR kLanguageMonitorDll[] = TEXT("qellang.dll");
const WCHAR kLanguageMonitorName[] = TEXT("Language Monitor");
