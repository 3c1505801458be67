// Resources of a module (kernel32) and the resource loaders of user32 for
// strings and icons, declared for the simulated machine.
#pragma once

#include "win_base.h"

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

// The language is chosen as Windows chooses it for the user interface
// language of the machine; FindResourceExW asks for one language
// (MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) chooses as FindResourceW does).
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
BOOL WINAPI FreeResource(HGLOBAL hResData);

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// The user interface language that the lookups above prefer.
LANGID WINAPI GetUserDefaultUILanguage(void);
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
