// Modules: the running program's image, and kernel32 for the functions that
// programs look up at run time (IsWow64Process2 where the machine has it,
// SetDefaultDllDirectories, the private namespace functions).
#include <cstring>

#include "platform/host/processes/loader.h"
#include "platform/host/processes/processes.h"
#include "platform/host/resources/resources.h"
#include "platform/host/security/security.h"

namespace {

// Stands in for kernel32's image base.
const char kernel32Image = 0;

// The handle is just the address of a static, which makes it distinct within the process. It is
// compared here and never read through as an image.
HMODULE Kernel32() { return reinterpret_cast<HMODULE>(const_cast<char*>(&kernel32Image)); }

// Takes a bare name or a full path, ignoring case. With a path, the folder must be the system
// folder, so a kernel32.dll elsewhere does not match.
bool IsKernel32(std::u16string name) {
    auto separator = name.find_last_of(u"\\/");
    if (separator != std::u16string::npos) {
        if (!sim::EqualNoCase(name.substr(0, separator), sim::SystemFolder())) return false;
        name = name.substr(separator + 1);
    }
    // A name without extension means a DLL.
    return sim::EqualNoCase(name, u"kernel32.dll") || sim::EqualNoCase(name, u"kernel32");
}

// A missing key counts as present. The state is read at each lookup, so SetIsWow64Process2Present
// affects the next GetProcAddress call.
bool HasIsWow64Process2() {
    return sim::WithState("system", [](sim::json& doc) { return doc.value("hasIsWow64Process2", true); });
}

}  // namespace

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (sim::Fault("GetModuleFileNameW")) return 0;
    std::u16string path;
    if (!module || module == sim::resources::ProgramModule()) path = sim::ProcessImage();
    else if (module == Kernel32()) path = sim::SystemFolder() + u"\\KERNEL32.DLL";
    else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // The strict comparison keeps room for the terminator: a path of 10 characters needs a size of
    // 11. With a size of 10 it is cut to 9 characters and the result is 10.
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
        return DWORD(path.size());
    }
    // Cut to the buffer, terminator included; the result is the buffer size.
    if (size > 0) {
        std::memcpy(fileName, path.c_str(), (size - 1) * sizeof(WCHAR));
        fileName[size - 1] = 0;
    }
    // A size of 0 also ends here: nothing is written and the result is 0.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    if (sim::Fault("GetModuleHandleW", sim::Str(moduleName))) return NULL;
    // A null name means the running program's own image.
    if (!moduleName) return sim::resources::ProgramModule();
    if (IsKernel32(moduleName)) return Kernel32();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NULL;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    // An ordinal is carried in the pointer value itself, so it must be recognised before procName
    // is read as a string.
    std::u16string subject = IS_INTRESOURCE(procName) ? std::u16string() : sim::Utf16(procName);
    if (sim::Fault("GetProcAddress", subject)) return NULL;
    // The program's own module is a valid handle but offers no functions here, so a lookup in it
    // ends with ERROR_PROC_NOT_FOUND, not ERROR_MOD_NOT_FOUND.
    if (module != Kernel32() && module != sim::resources::ProgramModule()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    // Names are compared with case, as exports are. When the machine lacks the function, the
    // lookup falls through to ERROR_PROC_NOT_FOUND.
    if (module == Kernel32() && subject == u"IsWow64Process2" && HasIsWow64Process2())
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&sim::IsWow64Process2));
    if (module == Kernel32() && subject == u"GetFinalPathNameByHandleW")
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&::GetFinalPathNameByHandleW));
    if (module == Kernel32() && subject == u"SetDefaultDllDirectories")
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&sim::SetDefaultDllDirectories));
    // NamespaceFunction gives null for an unknown name and also when private namespaces are
    // switched off; both then fail below.
    if (module == Kernel32())
        if (FARPROC function = sim::NamespaceFunction(subject)) return function;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
}

namespace sim::control {

void SetIsWow64Process2Present(bool present) {
    WithState("system", [&](json& doc) { doc["hasIsWow64Process2"] = present; });
}

}  // namespace sim::control
