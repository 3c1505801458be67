// The simulated registry as the other components of the machine see it.
//
// Keys are named by their full path, root first: "HKLM\\SYSTEM\\...",
// "HKCU\\...", "HKCR\\..." or "HKU\\..." (the long root names
// HKEY_LOCAL_MACHINE and so on work too), in any letter case. Writers create
// missing keys, keeping the spelling they are given; existing keys keep the
// spelling they were created with. Every function takes the machine lock
// itself and may be called inside a StateLock. No access check applies here:
// these are the machine's own writes and reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim::registry {

// A value as stored: its type (REG_*) and its exact bytes.
struct Value {
    DWORD type;
    std::vector<uint8_t> bytes;
};

// The variables Windows gives every process, from the machine's folders;
// a name it does not know stays as written, percent signs included.
std::u16string ExpandEnvironment(const std::u16string& text);

// REG_SZ or REG_EXPAND_SZ, written with its terminator.
void SetString(const std::u16string& key, const std::u16string& name, const std::u16string& value, DWORD type = REG_SZ);
// REG_MULTI_SZ: each string with its terminator, then the list's terminator.
void SetMultiString(const std::u16string& key, const std::u16string& name, const std::vector<std::u16string>& values);
void SetDword(const std::u16string& key, const std::u16string& name, DWORD value);
// Any type with exactly these bytes.
void SetBinary(const std::u16string& key, const std::u16string& name, DWORD type, const std::vector<uint8_t>& bytes);

// A REG_SZ or REG_EXPAND_SZ value up to its first terminator (not expanded);
// nothing when the value is missing or of another type.
std::optional<std::u16string> GetString(const std::u16string& key, const std::u16string& name);
// A REG_DWORD value of four bytes.
std::optional<DWORD> GetDword(const std::u16string& key, const std::u16string& name);
// The strings of a REG_MULTI_SZ value, up to the first empty one.
std::optional<std::vector<std::u16string>> GetMultiString(const std::u16string& key, const std::u16string& name);
std::optional<Value> GetValue(const std::u16string& key, const std::u16string& name);

// Names of the subkeys in the order RegEnumKeyExW gives them, and of the
// values in the order RegEnumValueW would give them (creation order).
std::vector<std::u16string> SubKeys(const std::u16string& key);
std::vector<std::u16string> ValueNames(const std::u16string& key);
bool KeyExists(const std::u16string& key);
// Deletes the key with all its subkeys; nothing happens when it is missing.
void DeleteKey(const std::u16string& key);
void DeleteValue(const std::u16string& key, const std::u16string& name);

}  // namespace sim::registry
