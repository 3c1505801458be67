// Printers: adding, opening, controlling, deleting and enumerating.
#include "platform/host/services/services.h"
#include "platform/host/spooler/state.h"

using namespace sim;
using namespace sim::spooler;

namespace {

// A printer handle belongs to the spooler session it was opened in: after a
// restart of the spooler the client's context handles are stale.
struct PrinterHandle : Object {
    std::u16string printer;  // empty for the print server
    ACCESS_MASK access;
    // The spooler's start count when the handle was made. A handle from count 4 is refused once
    // the count is 5.
    int session;
};

// Rights that need an elevated caller. OpenPrinterW asks for elevation if the requested access
// holds even one of them; plain use or server enumeration does not.
constexpr ACCESS_MASK kAdministrativeAccess =
    PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

const char16_t* const kWinPrintDatatypes[] = {u"RAW",          u"RAW [FF appended]", u"RAW [FF auto]", u"NT EMF 1.003",
                                              u"NT EMF 1.006", u"NT EMF 1.007",      u"NT EMF 1.008",  u"TEXT",
                                              u"XPS2GDI"};

bool IsWinPrintDatatype(const std::u16string& datatype) {
    for (const char16_t* known : kWinPrintDatatypes) {
        if (EqualNoCase(known, datatype)) return true;
    }
    return false;
}

// Keeps a null pointer apart from an empty string: the first becomes nullopt, the second an empty
// text.
std::optional<std::u16string> Text(LPCWSTR text) {
    if (!text) return std::nullopt;
    return std::u16string(text);
}

// A pooled printer names several ports separated by commas, each of them
// one of the spooler's ports, as EnumPortsW lists them.
bool PortsKnown(json& doc, const std::u16string& ports) {
    // For "LPT1:,COM1:" the comma is at 5, so "LPT1:" is looked up, start moves to 6 and "COM1:"
    // is taken up to the end. Empty parts are skipped, so a trailing comma does no harm. Spaces
    // are not trimmed and count as part of the name.
    size_t start = 0;
    bool any = false;
    while (start <= ports.size()) {
        size_t comma = ports.find(u',', start);
        std::u16string port = ports.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        if (!port.empty()) {
            // One unknown port refuses the whole list, even when the others exist.
            if (!FindPort(doc, port)) return false;
            any = true;
        }
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    // False for a text without a single port, such as "" or ",", which AddPrinterW then reports as
    // ERROR_UNKNOWN_PORT.
    return any;
}

HANDLE NewPrinterHandle(const std::u16string& printer, ACCESS_MASK access) {
    auto handle = std::make_shared<PrinterHandle>();
    handle->printer = printer;
    handle->access = access;
    // Stamps the handle with the current start count, which PrinterOf and ClosePrinter compare
    // later.
    handle->session = services::StartCount(u"Spooler");
    return NewHandle(handle);
}

// Gives Enter a name to work with before the handle has been checked. An unusable handle yields an
// empty string, the same as a print server handle, so the result must not be taken as proof of
// validity.
std::u16string HandleSubject(HANDLE hPrinter) {
    auto handle = HandleAs<PrinterHandle>(hPrinter);
    return handle ? handle->printer : std::u16string();
}

// The printer of a handle that is still valid; nullptr with
// ERROR_INVALID_HANDLE otherwise.
json* PrinterOf(json& doc, HANDLE hPrinter, std::shared_ptr<PrinterHandle>* out) {
    // Three cases end in ERROR_INVALID_HANDLE besides a handle of the wrong kind: one from an
    // earlier spooler session, one for the print server, and one whose printer has since been
    // deleted. The printer is looked up by name on each call, so a handle holds no pointer into
    // the state.
    auto handle = HandleAs<PrinterHandle>(hPrinter);
    json* printer = handle && handle->session == services::StartCount(u"Spooler") && !handle->printer.empty()
                        ? FindPrinter(doc, handle->printer)
                        : nullptr;
    if (!printer) SetLastError(ERROR_INVALID_HANDLE);
    // Set even on failure, when it may be null. Callers look at it only after a printer came back,
    // which implies a handle.
    if (out) *out = handle;
    return printer;
}

}  // namespace

HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
    StateLock lock;
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    // The name is read only at level 2, as the pointer cannot be taken for a PRINTER_INFO_2W at
    // another level.
    if (!Enter("AddPrinterW", Level == 2 && info ? Str(info->pPrinterName) : u"")) return NULL;
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return NULL;
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (!CheckElevated()) return NULL;
    json& doc = State(lock);
    DWORD error = ERROR_SUCCESS;
    // A null datatype means RAW. An empty string is not replaced and fails the datatype check
    // below, as the list has no empty entry.
    std::u16string datatype = info->pDatatype ? info->pDatatype : u"RAW";
    // The chain reports the first check that fails, so its order decides which error a caller with
    // several mistakes sees. A name already taken, for instance, is reported before an unknown
    // driver.
    if (!info->pPrinterName || !*info->pPrinterName) error = ERROR_INVALID_PRINTER_NAME;
    else if (FindPrinter(doc, info->pPrinterName)) error = ERROR_PRINTER_ALREADY_EXISTS;
    else if (!info->pDriverName || !FindDriver(doc, NativeEnvironment().name, info->pDriverName))
        error = ERROR_UNKNOWN_PRINTER_DRIVER;
    else if (!PortsKnown(doc, Str(info->pPortName))) error = ERROR_UNKNOWN_PORT;
    else if (!EqualNoCase(Str(info->pPrintProcessor), u"WinPrint")) error = ERROR_UNKNOWN_PRINTPROCESSOR;
    else if (!IsWinPrintDatatype(datatype)) error = ERROR_INVALID_DATATYPE;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return NULL;
    }
    // The plain assignments of name and driver need non-null pointers, which the chain above has
    // ensured. Texts that may be missing go through Text instead.
    PrinterRecord printer;
    printer.name = info->pPrinterName;
    printer.port = info->pPortName;
    printer.driver = info->pDriverName;
    printer.printProcessor = info->pPrintProcessor;
    printer.datatype = datatype;
    printer.shareName = Text(info->pShareName);
    printer.comment = Text(info->pComment);
    printer.location = Text(info->pLocation);
    printer.sepFile = Text(info->pSepFile);
    printer.parameters = Text(info->pParameters);
    printer.attributes = info->Attributes;
    // Priority 0 is stored as 1. The default priority is kept as given.
    printer.priority = info->Priority ? info->Priority : 1;
    printer.defaultPriority = info->DefaultPriority;
    printer.startTime = info->StartTime;
    printer.untilTime = info->UntilTime;
    doc["printers"].push_back(ToJson(printer));
    // The caller gets a handle with full access, so it can control or delete the new printer
    // without opening it again. It must still be closed with ClosePrinter.
    return NewPrinterHandle(printer.name, PRINTER_ALL_ACCESS);
}

BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    StateLock lock;
    if (!Enter("OpenPrinterW", Str(pPrinterName))) return FALSE;
    if (!phPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = Str(pPrinterName);
    // Without defaults the access is the least useful one: enumeration for the print server, use
    // for a printer. With defaults DesiredAccess is taken as it is, even if 0.
    ACCESS_MASK access =
        pDefault ? pDefault->DesiredAccess : (name.empty() ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE);
    // An empty name stands for the print server and leaves printer null on purpose, so the test
    // below has to look at the name too. For a printer, the handle gets the name as stored, not as
    // the caller spelled it.
    json* printer = name.empty() ? nullptr : FindPrinter(State(lock), name);
    if (!name.empty() && !printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // Elevation is settled here, when the handle is made. SetPrinterW and DeletePrinter later look
    // just at the access it was granted.
    if ((access & kAdministrativeAccess) && !CheckElevated()) return FALSE;
    if (pDefault && pDefault->pDatatype && !IsWinPrintDatatype(pDefault->pDatatype)) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return FALSE;
    }
    *phPrinter = NewPrinterHandle(printer ? PrinterFrom(*printer).name : u"", access);
    return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    StateLock lock;
    // This shared pointer keeps the object alive past DropHandle, so its session can still be read
    // afterwards.
    auto handle = HandleAs<PrinterHandle>(hPrinter);
    if (!Enter("ClosePrinter", handle ? handle->printer : u"")) return FALSE;
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Dropped before the session is compared, so a stale handle is released even though the call
    // then fails with ERROR_INVALID_HANDLE.
    DropHandle(hPrinter);
    if (handle->session != services::StartCount(u"Spooler")) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
    StateLock lock;
    if (!Enter("SetPrinterW", HandleSubject(hPrinter))) return FALSE;
    std::shared_ptr<PrinterHandle> handle;
    json& doc = State(lock);
    json* printer = PrinterOf(doc, hPrinter, &handle);
    if (!printer) return FALSE;
    // Level 0 means Command alone says what to do, and pPrinter is not read.
    if (Level != 0) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // A printer opened for plain use cannot be controlled, whoever the caller is; it has to be
    // opened again with administer access.
    if (!(handle->access & (PRINTER_ACCESS_ADMINISTER | GENERIC_ALL))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Read before the switch, because a purge may erase the entry it comes from.
    DWORD status = (*printer)["Status"].get<DWORD>();
    switch (Command) {
        // Sets the job count to 0 and so completes a deletion that DeletePrinter had put off. Once
        // erased, the printer pointer is no longer valid, hence the return straight after.
        case PRINTER_CONTROL_PURGE:
            (*printer)["cJobs"] = 0;
            // A printer deleted while it had jobs goes with its last job.
            if (status & PRINTER_STATUS_PENDING_DELETION) EraseEntry(doc["printers"], printer);
            return TRUE;
        // Only the paused bit is set, so a pending deletion survives a pause.
        case PRINTER_CONTROL_PAUSE:
            (*printer)["Status"] = status | PRINTER_STATUS_PAUSED;
            return TRUE;
        // Clears the paused bit and keeps the rest: a status of 5, paused and pending deletion,
        // becomes 4.
        case PRINTER_CONTROL_RESUME:
            (*printer)["Status"] = status & ~DWORD(PRINTER_STATUS_PAUSED);
            return TRUE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
    StateLock lock;
    if (!Enter("DeletePrinter", HandleSubject(hPrinter))) return FALSE;
    std::shared_ptr<PrinterHandle> handle;
    json& doc = State(lock);
    json* printer = PrinterOf(doc, hPrinter, &handle);
    if (!printer) return FALSE;
    // Needs the DELETE right or GENERIC_ALL in the access granted at opening; the administer right
    // by itself is not enough.
    if (!(handle->access & (DELETE | GENERIC_ALL))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // With jobs queued the printer stays, pending deletion, until they are gone.
    if ((*printer)["cJobs"].get<int>() > 0) {
        (*printer)["Status"] = (*printer)["Status"].get<DWORD>() | PRINTER_STATUS_PENDING_DELETION;
    } else {
        // The handle itself is not dropped. Later calls that need the printer find none and fail
        // with ERROR_INVALID_HANDLE, while ClosePrinter still works on it.
        EraseEntry(doc["printers"], printer);
    }
    return TRUE;
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    StateLock lock;
    if (!Enter("EnumPrintersW", Str(Name))) return FALSE;
    // 0 stands for a level that is not supported. The same value later tells Enumerate how far
    // apart the records lie, so it must agree with the structure fill stores.
    size_t recordSize = Level == 1   ? sizeof(PRINTER_INFO_1W)
                        : Level == 2 ? sizeof(PRINTER_INFO_2W)
                        : Level == 4 ? sizeof(PRINTER_INFO_4W)
                                     : 0;
    if (!recordSize) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<PrinterRecord> printers;
    // With neither flag set the list stays empty, and the call goes on to Enumerate with no
    // printers rather than failing.
    if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) {
        for (const auto& entry : State(lock)["printers"]) printers.push_back(PrinterFrom(entry));
    }
    auto fill = [&](Packer& packer, size_t i, LPBYTE target) {
        const PrinterRecord& p = printers[i];
        if (Level == 1) {
            PRINTER_INFO_1W info = {};
            info.Flags = PRINTER_ENUM_ICON8;
            // Name, driver and location joined by commas. The commas stay when there is no
            // location: "Office" with driver "Generic" gives "Office,Generic,".
            info.pDescription = packer.String(p.name + u"," + p.driver + u"," + p.location.value_or(u""));
            info.pName = packer.String(p.name);
            info.pComment = packer.String(p.comment);
            Store(target, info);
        } else if (Level == 4) {
            PRINTER_INFO_4W info = {};
            info.pPrinterName = packer.String(p.name);
            info.Attributes = p.attributes;
            Store(target, info);
        } else {
            // This is level 2, the one level left after the size check above. Optional texts are
            // handed to the packer as optionals, so a missing one is not turned into an empty
            // string here.
            PRINTER_INFO_2W info = {};
            info.pPrinterName = packer.String(p.name);
            info.pShareName = packer.String(p.shareName);
            info.pPortName = packer.String(p.port);
            info.pDriverName = packer.String(p.driver);
            info.pComment = packer.String(p.comment);
            info.pLocation = packer.String(p.location);
            info.pSepFile = packer.String(p.sepFile);
            info.pPrintProcessor = packer.String(p.printProcessor);
            info.pDatatype = packer.String(p.datatype);
            info.pParameters = packer.String(p.parameters);
            info.Attributes = p.attributes;
            info.Priority = p.priority;
            info.DefaultPriority = p.defaultPriority;
            info.StartTime = p.startTime;
            info.UntilTime = p.untilTime;
            info.Status = p.status;
            info.cJobs = DWORD(p.jobs);
            Store(target, info);
        }
    };
    return Enumerate(printers.size(), recordSize, fill, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}
