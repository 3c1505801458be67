// Windows Installer's calls that a custom action DLL makes on its session
// (msi.dll): its properties, its run modes, messages into the installation's
// log, and records.
#pragma once

#include "win_base.h"

typedef unsigned long MSIHANDLE;

typedef enum tagINSTALLMESSAGE {
    INSTALLMESSAGE_FATALEXIT = 0x00000000L,
    INSTALLMESSAGE_ERROR = 0x01000000L,
    INSTALLMESSAGE_WARNING = 0x02000000L,
    INSTALLMESSAGE_USER = 0x03000000L,
    INSTALLMESSAGE_INFO = 0x04000000L,
} INSTALLMESSAGE;

typedef enum tagMSIRUNMODE {
    MSIRUNMODE_ADMIN = 0,
    MSIRUNMODE_ADVERTISE = 1,
    MSIRUNMODE_MAINTENANCE = 2,
    MSIRUNMODE_ROLLBACKENABLED = 3,
    MSIRUNMODE_LOGENABLED = 4,
    MSIRUNMODE_OPERATIONS = 5,
    MSIRUNMODE_REBOOTATEND = 6,
    MSIRUNMODE_REBOOTNOW = 7,
    MSIRUNMODE_CABINET = 8,
    MSIRUNMODE_SOURCESHORTNAMES = 9,
    MSIRUNMODE_TARGETSHORTNAMES = 10,
    MSIRUNMODE_RESERVED11 = 11,
    MSIRUNMODE_WINDOWS9X = 12,
    MSIRUNMODE_ZAWENABLED = 13,
    MSIRUNMODE_RESERVED14 = 14,
    MSIRUNMODE_RESERVED15 = 15,
    MSIRUNMODE_SCHEDULED = 16,
    MSIRUNMODE_ROLLBACK = 17,
    MSIRUNMODE_COMMIT = 18,
} MSIRUNMODE;

// The property's value into the buffer; its length in characters (without
// the terminator) into *valueLength. ERROR_MORE_DATA when the buffer holds
// fewer than length + 1 characters (then as much as fits, terminated);
// ERROR_INVALID_HANDLE for a handle that is no session. A property that is
// not set is empty. A deferred action sees only CustomActionData.
UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, DWORD* valueLength);
// Sets a run mode; a deferred action may set only MSIRUNMODE_REBOOTATEND
// and MSIRUNMODE_REBOOTNOW (others: ERROR_ACCESS_DENIED).
UINT WINAPI MsiSetMode(MSIHANDLE install, MSIRUNMODE runMode, BOOL state);
BOOL WINAPI MsiGetMode(MSIHANDLE install, MSIRUNMODE runMode);
// Hands a message to the installation: INSTALLMESSAGE_INFO goes to its log
// only. Field 0 of the record is the template, in which "[n]" stands for
// field n. Returns IDOK for a message taken, -1 for a bad handle.
int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE messageType, MSIHANDLE record);
// A record of fields 0 to count; 0 when it cannot be made.
MSIHANDLE WINAPI MsiCreateRecord(UINT count);
UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
UINT WINAPI MsiCloseHandle(MSIHANDLE handle);
