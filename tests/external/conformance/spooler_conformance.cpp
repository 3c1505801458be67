// The print spooler as the programs use it: opening a printer that is not
// there, enumerations in two steps, a level-8 driver record written and read
// back, the errors of driver deletion, and a monitor that a driver names.
#include <string>
#include <vector>

#include "conformance.h"

using conformance::LastError;
using conformance::Text;

namespace {

// Registers a made-up printer driver with the spooler, reads its record back and removes it, and
// checks the sizes and errors of the calls around that. ConformanceDriver stages three files in
// the driver directory and returns the record that names them; a test may change the record or a
// file before it calls AddPrinterDriverW. Drivers and FindDriver then look the driver up in a
// fresh enumeration. The tests share one driver name and one set of file names, so each has to
// delete the driver and its files before the next begins.
typedef std::basic_string<WCHAR> WString;

const WCHAR kDriver[] = TEXT("QEL Conformance Driver");

// Both steps of an enumeration: the size, then the records.
template <typename Call>
std::vector<BYTE> Enumerate(Call call, DWORD* count) {
    // The first call has no room and is made for needed alone, so its result is ignored. If the
    // second fails, for instance because the list grew in between, count becomes 0 and callers see
    // an empty list.
    DWORD needed = 0;
    *count = 0;
    call(NULL, 0, &needed, count);
    // With nothing to list, one byte is still allocated so that data() is a real pointer. The call
    // is still told that the size is 0.
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (!call(buffer.data(), needed, &needed, count)) *count = 0;
    // The records point to strings stored further on in this same buffer. Returning the vector
    // keeps its storage in place, so those pointers stay good; a copy would still point into the
    // original.
    return buffer;
}

// Level 8 has to agree with the DRIVER_INFO_8W that FindDriver reads the bytes as. Naming no
// environment picks the one AddPrinterDriverW uses by default in these tests.
std::vector<BYTE> Drivers(DWORD* count) {
    return Enumerate([](BYTE* buffer, DWORD size, DWORD* needed,
                        DWORD* returned) { return EnumPrinterDriversW(NULL, NULL, 8, buffer, size, needed, returned); },
                     count);
}

// The result points into buffer, so the caller must keep the vector for as long as it uses the
// record. Names are compared with case, and NULL means that no record matched.
const DRIVER_INFO_8W* FindDriver(const std::vector<BYTE>& buffer, DWORD count, const WCHAR* name) {
    const DRIVER_INFO_8W* drivers = reinterpret_cast<const DRIVER_INFO_8W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (drivers[i].pName && lstrcmpW(drivers[i].pName, name) == 0) return &drivers[i];
    }
    return NULL;
}

// Ignores case, as Windows does for file names. The length test comes first so that the start of
// the comparison cannot fall before the text: with "C:\3\qelconf.dll", 16 characters, and a tail
// of 14, it starts at index 2. A NULL text counts as empty and does not match a tail that has
// characters.
bool EndsWith(const WCHAR* text, const WCHAR* tail) {
    int length = text ? lstrlenW(text) : 0, tailLength = lstrlenW(tail);
    return length >= tailLength && lstrcmpiW(text + length - tailLength, tail) == 0;
}

WString DriverDirectory() {
    // Zeroed, so that the function returns an empty string if the call fails without writing. The
    // size passed is in bytes, not characters.
    WCHAR directory[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(NULL, NULL, 1, reinterpret_cast<BYTE*>(directory), sizeof directory, &needed);
    return directory;
}

// The order counts: ConformanceDriver fills 0 and 1 with modules and 2 with data, and the foreign
// module test overwrites 0. The record repeats these names as literals, so a change here has to be
// made there too.
const WCHAR* const kDriverFiles[] = {TEXT("qelconf.dll"), TEXT("qelconfui.dll"), TEXT("qelconf.dat")};

// The driver record the one-click installer registers, for files of this
// test staged in the driver directory the way it stages its own. Its
// modules are copies of this program: built for the caller's processor,
// they suit the environment the calls name by default.
DRIVER_INFO_8W ConformanceDriver() {
    WString folder = DriverDirectory();
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(NULL, self, MAX_PATH);
    // FALSE lets the copy replace a file left by an earlier run. The chain stops at the first step
    // that fails, so the error in the message belongs to that step.
    ok(CopyFileW(self, (folder + TEXT("\\") + kDriverFiles[0]).c_str(), FALSE) &&
           CopyFileW(self, (folder + TEXT("\\") + kDriverFiles[1]).c_str(), FALSE) &&
           conformance::WriteBytes((folder + TEXT("\\") + kDriverFiles[2]).c_str(), "conformance data"),
       "cannot stage the driver files, error %u\n", LastError());
    // The third field is the day of the week, which the conversion ignores; the day of the month
    // is the fourth.
    static SYSTEMTIME date = {2024, 8, 0, 29, 0, 0, 0, 0};
    // Fields not set below stay NULL or 0. Among them is pMonitorName, which two of the tests fill
    // in themselves.
    DRIVER_INFO_8W info = {};
    // Also decides the subfolder that the spooler keeps the files in, which is why the paths read
    // back are expected to contain "\3\".
    info.cVersion = 3;
    // The structure takes writable pointers though these calls only read the strings. They all
    // point to constants that last as long as the program, so the record can be returned by value.
    info.pName = const_cast<LPWSTR>(kDriver);
    info.pDriverPath = const_cast<LPWSTR>(TEXT("qelconf.dll"));
    info.pDataFile = const_cast<LPWSTR>(TEXT("qelconf.dat"));
    info.pConfigFile = const_cast<LPWSTR>(TEXT("qelconfui.dll"));
    info.pDefaultDataType = const_cast<LPWSTR>(TEXT("RAW"));
    SystemTimeToFileTime(&date, &info.ftDriverDate);
    // Four 16-bit parts, highest first: 0x07E8, 0x0008, 0x001D and 0x0001, or 2024.8.29.1.
    info.dwlDriverVersion = 0x07E80008001D0001ULL;
    info.pszMfgName = const_cast<LPWSTR>(TEXT("QEL"));
    info.pszHardwareID = const_cast<LPWSTR>(TEXT("usbprint\\posconformance1234"));
    info.pszProvider = const_cast<LPWSTR>(TEXT("QEL_LANG"));
    return info;
}

// Deletes the staged names in the driver directory itself and does not look into its version
// subfolder. Results are ignored, so a file that is already gone does no harm.
void RemoveDriverFiles() {
    WString folder = DriverDirectory();
    for (const WCHAR* name : kDriverFiles) DeleteFileW((folder + TEXT("\\") + name).c_str());
}

}  // namespace

CONFORMANCE_TEST(open_printer_missing) {
    HANDLE printer = reinterpret_cast<HANDLE>(0xdeadbeef);
    SetLastError(0xdeadbeef);
    BOOL ret = OpenPrinterW(const_cast<LPWSTR>(TEXT("QEL no such printer")), &printer, NULL);
    ok(!ret && GetLastError() == ERROR_INVALID_PRINTER_NAME, "%d, error %u\n", ret, LastError());

    // Asking for full access must not change the answer: the name is still what is reported as
    // wrong, not the access.
    PRINTER_DEFAULTSW all = {NULL, NULL, PRINTER_ALL_ACCESS};
    SetLastError(0xdeadbeef);
    ret = OpenPrinterW(const_cast<LPWSTR>(TEXT("QEL no such printer")), &printer, &all);
    ok(!ret && GetLastError() == ERROR_INVALID_PRINTER_NAME, "full access: %d, error %u\n", ret, LastError());
}

CONFORMANCE_TEST(enum_ports_and_drivers_sizes) {
    // returned starts at a value no call would give, so the later check for 0 shows that the call
    // wrote it.
    DWORD needed = 0, returned = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    BOOL ret = EnumPortsW(NULL, 2, NULL, 0, &needed, &returned);
    ok(!ret && GetLastError() == ERROR_INSUFFICIENT_BUFFER, "ports, no buffer: %d, error %u\n", ret, LastError());
    ok(needed > 0 && returned == 0, "ports: needed %u, returned %u\n", unsigned(needed), unsigned(returned));

    std::vector<BYTE> buffer(needed);
    DWORD again = 0;
    SetLastError(0xdeadbeef);
    // The size goes to another variable so that needed keeps the first answer, for the comparison
    // here and as the exact size of the next call.
    ret = EnumPortsW(NULL, 2, buffer.data(), needed - 1, &again, &returned);
    ok(!ret && GetLastError() == ERROR_INSUFFICIENT_BUFFER && again == needed, "one byte short: %d, error %u, %u\n",
       ret, LastError(), unsigned(again));
    ret = EnumPortsW(NULL, 2, buffer.data(), needed, &again, &returned);
    ok(ret && returned > 0 && again == needed, "ports: %d, returned %u, needed %u\n", ret, unsigned(returned),
       unsigned(again));
    const PORT_INFO_2W* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
    // ret is part of the condition because the buffer holds no records to read when the call
    // failed.
    for (DWORD i = 0; ret && i < returned; ++i)
        ok(ports[i].pPortName && ports[i].pPortName[0], "port %u has no name\n", unsigned(i));

    // The drivers of this environment: the size first.
    needed = 0;
    returned = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    ret = EnumPrinterDriversW(NULL, NULL, 8, NULL, 0, &needed, &returned);
    // A system without drivers is a valid one. Nothing needs no room, so the call then succeeds
    // even without a buffer; otherwise it must fail and report the size.
    if (needed == 0)
        ok(ret && returned == 0, "no drivers: %d, returned %u, error %u\n", ret, unsigned(returned), LastError());
    else
        ok(!ret && GetLastError() == ERROR_INSUFFICIENT_BUFFER && returned == 0, "drivers, no buffer: %d, error %u\n",
           ret, LastError());
    SetLastError(0xdeadbeef);
    // The level must be rejected before the size is looked at, or the missing buffer would give
    // ERROR_INSUFFICIENT_BUFFER instead.
    ret = EnumPrinterDriversW(NULL, NULL, 42, NULL, 0, &needed, &returned);
    ok(!ret && GetLastError() == ERROR_INVALID_LEVEL, "level 42: %d, error %u\n", ret, LastError());

    needed = 0;
    SetLastError(0xdeadbeef);
    ret = EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &returned);
    // Both outcomes are allowed again: success needs a size of 0, and failure needs the buffer
    // error together with a size above 0.
    ok(ret ? needed == 0 : GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0,
       "printers, no buffer: %d, needed %u, error %u\n", ret, unsigned(needed), LastError());
}

// No environment named is the environment of the calling process: for an
// x86 build on 64-bit Windows "Windows NT x86" and its folder W32X86.
CONFORMANCE_TEST(default_environment_is_the_callers) {
    SYSTEM_INFO own;
    // For an x86 process on 64-bit Windows this reports the x86 processor it runs as, which is the
    // one wanted here. GetNativeSystemInfo would name the machine's own.
    GetSystemInfo(&own);
    const WCHAR* environment = own.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL   ? TEXT("Windows NT x86")
                               : own.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? TEXT("Windows ARM64")
                                                                                            : TEXT("Windows x64");
    WCHAR named[MAX_PATH] = {};
    DWORD needed = 0;
    BOOL ret = GetPrinterDriverDirectoryW(NULL, const_cast<LPWSTR>(environment), 1, reinterpret_cast<BYTE*>(named),
                                          sizeof named, &needed);
    ok(ret, "%s: error %u\n", Text(environment), LastError());
    // Asks for the same directory without naming an environment. The two paths must agree but for
    // case.
    WString byDefault = DriverDirectory();
    ok(lstrcmpiW(byDefault.c_str(), named) == 0, "default %s, %s %s\n", Text(byDefault.c_str()), Text(environment),
       Text(named));
    if (own.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
        ok(EndsWith(byDefault.c_str(), TEXT("\\W32X86")), "x86 build: %s\n", Text(byDefault.c_str()));
}

CONFORMANCE_TEST(add_printer_driver_level8) {
    WCHAR directory[MAX_PATH] = {};
    DWORD needed = 0;
    SetLastError(0xdeadbeef);
    BOOL ret = GetPrinterDriverDirectoryW(NULL, NULL, 1, reinterpret_cast<BYTE*>(directory), sizeof directory, &needed);
    // needed counts bytes and includes the terminator: a path of 40 characters gives (40 + 1) * 2
    // = 82.
    ok(ret && needed == DWORD(lstrlenW(directory) + 1) * sizeof(WCHAR), "driver directory %s, needed %u\n",
       Text(directory), unsigned(needed));
    SetLastError(0xdeadbeef);
    // Four bytes hold one character and its terminator, too little for any full path.
    ret = GetPrinterDriverDirectoryW(NULL, NULL, 1, reinterpret_cast<BYTE*>(directory), 4, &needed);
    ok(!ret && GetLastError() == ERROR_INSUFFICIENT_BUFFER, "small buffer: %d, error %u\n", ret, LastError());

    // The files have to be in the driver directory before the add, since the record gives bare
    // names without a path.
    DRIVER_INFO_8W info = ConformanceDriver();
    SetLastError(0xdeadbeef);
    ret = AddPrinterDriverW(NULL, 8, reinterpret_cast<BYTE*>(&info));
    ok(ret, "AddPrinterDriverW failed, error %u\n", LastError());

    DWORD count = 0;
    std::vector<BYTE> buffer = Drivers(&count);
    const DRIVER_INFO_8W* found = FindDriver(buffer, count, kDriver);
    ok(found != NULL, "the driver is not listed\n");
    if (found == NULL) return;
    ok(found->cVersion == 3, "cVersion %u\n", unsigned(found->cVersion));
    ok(EndsWith(found->pDriverPath, TEXT("\\3\\qelconf.dll")), "driver path %s\n", Text(found->pDriverPath));
    ok(EndsWith(found->pConfigFile, TEXT("\\3\\qelconfui.dll")), "config file %s\n", Text(found->pConfigFile));
    ok(EndsWith(found->pDataFile, TEXT("\\3\\qelconf.dat")), "data file %s\n", Text(found->pDataFile));
    ok(found->pDefaultDataType && lstrcmpW(found->pDefaultDataType, TEXT("RAW")) == 0, "data type %s\n",
       Text(found->pDefaultDataType));
    // No monitor was named, and the spooler may report that as NULL or as an empty string.
    ok(!found->pMonitorName || !found->pMonitorName[0], "monitor %s\n", Text(found->pMonitorName));
    // Wine 8 keeps none of the fields that level 8 adds to level 6: it
    // reports them as NULL and 0 (winspool: "DriverDate + DriverVersion not
    // supported", level 8 "incomplete").
    todo_wine {
        ok(found->dwlDriverVersion == info.dwlDriverVersion, "driver version %llx\n",
           static_cast<unsigned long long>(found->dwlDriverVersion));
        ok(found->ftDriverDate.dwHighDateTime == info.ftDriverDate.dwHighDateTime &&
               found->ftDriverDate.dwLowDateTime == info.ftDriverDate.dwLowDateTime,
           "driver date %x:%x\n", unsigned(found->ftDriverDate.dwHighDateTime),
           unsigned(found->ftDriverDate.dwLowDateTime));
        ok(found->pszMfgName && lstrcmpW(found->pszMfgName, TEXT("QEL")) == 0, "manufacturer %s\n",
           Text(found->pszMfgName));
        ok(found->pszHardwareID && lstrcmpW(found->pszHardwareID, info.pszHardwareID) == 0, "hardware ID %s\n",
           Text(found->pszHardwareID));
        ok(found->pszProvider && lstrcmpW(found->pszProvider, TEXT("QEL_LANG")) == 0, "provider %s\n",
           Text(found->pszProvider));
    }
    // Flag 0 takes away the driver's record without asking for its files to be deleted. The staged
    // files are removed separately after it.
    DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), 0, 0);
    RemoveDriverFiles();
}

// A driver whose modules are built for another processor than its
// environment's is refused.
CONFORMANCE_TEST(add_printer_driver_foreign_modules) {
    DRIVER_INFO_8W info = ConformanceDriver();
    SYSTEM_INFO own;
    GetSystemInfo(&own);
    // A PE header for ARM64, or for x64 where this build is for ARM64.
    WORD foreign = own.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? 0x8664 : 0xAA64;
    // Just enough of a PE file to show its processor. The rest is zero, which also supplies the
    // two null bytes that end the "PE" signature.
    BYTE header[0x60] = {'M', 'Z'};
    // The field at 0x3C gives the offset of the PE signature. The processor follows the four
    // signature bytes, so it lies at 0x40 + 4 = 0x44.
    header[0x3C] = 0x40;
    header[0x40] = 'P';
    header[0x41] = 'E';
    // Low byte first: 0xAA64 is stored as 0x64, then 0xAA.
    header[0x44] = BYTE(foreign);
    header[0x45] = BYTE(foreign >> 8);
    WString module = DriverDirectory() + TEXT("\\") + kDriverFiles[0];
    // CREATE_ALWAYS empties the good module that ConformanceDriver put there, so only the 96 bytes
    // of the header remain. The other module stays a good one.
    HANDLE file = CreateFileW(module.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    ok(file != INVALID_HANDLE_VALUE && WriteFile(file, header, sizeof header, &written, NULL), "cannot write %s\n",
       Text(module.c_str()));
    // Opened without sharing, the file could not be read by the spooler while this handle is open,
    // so it is closed before the add.
    CloseHandle(file);
    SetLastError(0xdeadbeef);
    BOOL ret = AddPrinterDriverW(NULL, 8, reinterpret_cast<BYTE*>(&info));
    // Wine 8 takes any file as a driver module.
    todo_wine ok(!ret && GetLastError() == 216, "foreign module: %d, error %u\n", ret,
                 LastError());  // ERROR_EXE_MACHINE_TYPE_MISMATCH
    // Called whatever the add returned: where the driver was accepted after all, it would
    // otherwise stay for the tests that follow.
    DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), 0, 0);
    RemoveDriverFiles();
}

// A driver that names a language monitor needs the monitor installed.
CONFORMANCE_TEST(add_printer_driver_unknown_monitor) {
    DRIVER_INFO_8W info = ConformanceDriver();
    // The single difference from the record that the level 8 test expects to be accepted, so a
    // refusal can be put down to the monitor.
    info.pMonitorName = const_cast<LPWSTR>(TEXT("QEL No Such Monitor"));
    SetLastError(0xdeadbeef);
    BOOL ret = AddPrinterDriverW(NULL, 8, reinterpret_cast<BYTE*>(&info));
    DWORD count = 0;
    std::vector<BYTE> buffer = Drivers(&count);
    // Wine 8 does not look for the monitor: it adds the driver.
    todo_wine {
        ok(!ret && GetLastError() == ERROR_UNKNOWN_PRINT_MONITOR, "unknown monitor: %d, error %u\n", ret, LastError());
        ok(FindDriver(buffer, count, kDriver) == NULL, "the driver was added\n");
    }
    DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), 0, 0);
    RemoveDriverFiles();
}

// Goes from a driver that does not exist, with and without a flag, to one that is added, deleted
// and then deleted again. The last call must fail like the first, which shows that nothing of the
// record was left.
CONFORMANCE_TEST(delete_printer_driver_errors) {
    // Wine 8 fails for an unknown driver without setting the last error.
    SetLastError(0xdeadbeef);
    BOOL ret = DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(TEXT("QEL no such driver")), 0, 0);
    ok(!ret, "unknown driver: %d\n", ret);
    todo_wine ok(GetLastError() == ERROR_UNKNOWN_PRINTER_DRIVER, "unknown driver: error %u\n", LastError());
    // Wine 8 refuses every deletion flag with ERROR_INVALID_PARAMETER
    // ("dwDeleteFlag = 1 - unsupported"), before it looks for the driver.
    SetLastError(0xdeadbeef);
    ret =
        DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(TEXT("QEL no such driver")), DPD_DELETE_UNUSED_FILES, 0);
    todo_wine ok(!ret && GetLastError() == ERROR_UNKNOWN_PRINTER_DRIVER, "unknown driver, unused files: %d, error %u\n",
                 ret, LastError());

    DRIVER_INFO_8W info = ConformanceDriver();
    ret = AddPrinterDriverW(NULL, 8, reinterpret_cast<BYTE*>(&info));
    ok(ret, "AddPrinterDriverW failed, error %u\n", LastError());
    DWORD count = 0;
    std::vector<BYTE> buffer;
    SetLastError(0xdeadbeef);
    ret = DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), DPD_DELETE_UNUSED_FILES, 0);
    todo_wine ok(ret, "delete with its unused files: %d, error %u\n", ret, LastError());
    // Where deletion with the flag is refused, the driver is still registered. It is deleted
    // without the flag so that the checks below hold on either path.
    if (!ret) {
        SetLastError(0xdeadbeef);
        ret = DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), 0, 0);
        ok(ret, "delete the record only: %d, error %u\n", ret, LastError());
    }
    buffer = Drivers(&count);
    ok(FindDriver(buffer, count, kDriver) == NULL, "the driver is still listed\n");
    SetLastError(0xdeadbeef);
    ret = DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), 0, 0);
    ok(!ret, "deleted twice: %d\n", ret);
    todo_wine ok(GetLastError() == ERROR_UNKNOWN_PRINTER_DRIVER, "deleted twice: error %u\n", LastError());
    RemoveDriverFiles();
}

// A monitor that a driver names is in use: Windows keeps it until the
// driver is gone. The monitor of this test is served by the local port
// monitor's DLL, which every system has.
CONFORMANCE_TEST(delete_monitor_named_by_a_driver) {
    const WCHAR kMonitor[] = TEXT("QEL Conformance Monitor");
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    WString dll = WString(system) + TEXT("\\localspl.dll");
    // True only if the DLL was absent and this test wrote it. The cleanup relies on that to leave
    // a DLL of the system alone.
    bool placed = GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES &&
                  conformance::WriteBytes(dll.c_str(), "MZ conformance stand-in");
    // The fields are the monitor's name, its environment and its DLL. A NULL environment means the
    // caller's, the same one the driver is added to.
    MONITOR_INFO_2W monitor = {const_cast<LPWSTR>(kMonitor), NULL, const_cast<LPWSTR>(TEXT("localspl.dll"))};
    SetLastError(0xdeadbeef);
    BOOL ret = AddMonitorW(NULL, 2, reinterpret_cast<BYTE*>(&monitor));
    ok(ret, "AddMonitorW failed, error %u\n", LastError());
    DRIVER_INFO_8W info = ConformanceDriver();
    // Ties the driver to the monitor, so the monitor must already be installed when the driver is
    // added.
    info.pMonitorName = const_cast<LPWSTR>(kMonitor);
    ret = AddPrinterDriverW(NULL, 8, reinterpret_cast<BYTE*>(&info));
    ok(ret, "AddPrinterDriverW failed, error %u\n", LastError());

    // Wine 8 deletes a monitor whatever names it.
    SetLastError(0xdeadbeef);
    ret = DeleteMonitorW(NULL, NULL, const_cast<LPWSTR>(kMonitor));
    todo_wine ok(!ret && GetLastError() == ERROR_PRINT_MONITOR_IN_USE, "named by a driver: %d, error %u\n", ret,
                 LastError());
    // The driver has to go first: it is what keeps the monitor in use, and the second
    // DeleteMonitorW is expected to succeed once it is gone.
    DeletePrinterDriverExW(NULL, NULL, const_cast<LPWSTR>(kDriver), 0, 0);
    SetLastError(0xdeadbeef);
    ret = DeleteMonitorW(NULL, NULL, const_cast<LPWSTR>(kMonitor));
    todo_wine ok(ret, "after its driver: %d, error %u\n", ret, LastError());
    RemoveDriverFiles();
    // Comes last, when the monitor served by this DLL should no longer be registered.
    if (placed) DeleteFileW(dll.c_str());
}
