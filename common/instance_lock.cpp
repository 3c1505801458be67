#include "common/instance_lock.h"

namespace {

const WCHAR kInstanceLockName[] = TEXT("ONECLICKINSTALLERFORPRINTERDRIVER");
// The alias prefix of the namespace, then the lock's name in it.
const WCHAR kNamespacedLockName[] = TEXT("ONECLICKINSTALLERFORPRINTERDRIVER\\ONECLICKINSTALLERFORPRINTERDRIVER");
// setup's own lock, in the same namespace.
const WCHAR kSetupLockName[] = TEXT("ONECLICKINSTALLERFORPRINTERDRIVERSETUP");
const WCHAR kNamespacedSetupLockName[] =
    TEXT("ONECLICKINSTALLERFORPRINTERDRIVER\\ONECLICKINSTALLERFORPRINTERDRIVERSETUP");

typedef HANDLE(WINAPI* CreateBoundaryDescriptorFunction)(LPCWSTR name, ULONG flags);
typedef BOOL(WINAPI* AddSidFunction)(HANDLE* boundaryDescriptor, PSID requiredSid);
typedef BOOL(WINAPI* AddLabelFunction)(HANDLE* boundaryDescriptor, PSID integrityLabel);
typedef VOID(WINAPI* DeleteBoundaryDescriptorFunction)(HANDLE boundaryDescriptor);
typedef HANDLE(WINAPI* CreatePrivateNamespaceFunction)(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryDescriptor,
                                                       LPCWSTR aliasPrefix);
typedef HANDLE(WINAPI* OpenPrivateNamespaceFunction)(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);
typedef BOOLEAN(WINAPI* ClosePrivateNamespaceFunction)(HANDLE handle, ULONG flags);

// Private namespaces came with Windows 6.0, and Wine 8 has none: the
// functions are looked up, never imported. The label of the boundary came
// with Windows 7.
struct NamespaceFunctions {
    CreateBoundaryDescriptorFunction CreateBoundary;
    AddSidFunction AddSid;
    AddLabelFunction AddLabel;
    DeleteBoundaryDescriptorFunction DeleteBoundary;
    CreatePrivateNamespaceFunction CreateNamespace;
    OpenPrivateNamespaceFunction OpenNamespace;
    ClosePrivateNamespaceFunction CloseNamespace;
};

FARPROC Lookup(HMODULE kernel, LPCSTR name) { return kernel ? GetProcAddress(kernel, name) : NULL; }

BOOL FindNamespaceFunctions(NamespaceFunctions& functions) {
    HMODULE kernel = GetModuleHandleW(TEXT("kernel32.dll"));
    functions.CreateBoundary = (CreateBoundaryDescriptorFunction)(void*)Lookup(kernel, "CreateBoundaryDescriptorW");
    functions.AddSid = (AddSidFunction)(void*)Lookup(kernel, "AddSIDToBoundaryDescriptor");
    functions.AddLabel = (AddLabelFunction)(void*)Lookup(kernel, "AddIntegrityLabelToBoundaryDescriptor");
    functions.DeleteBoundary = (DeleteBoundaryDescriptorFunction)(void*)Lookup(kernel, "DeleteBoundaryDescriptor");
    functions.CreateNamespace = (CreatePrivateNamespaceFunction)(void*)Lookup(kernel, "CreatePrivateNamespaceW");
    functions.OpenNamespace = (OpenPrivateNamespaceFunction)(void*)Lookup(kernel, "OpenPrivateNamespaceW");
    functions.CloseNamespace = (ClosePrivateNamespaceFunction)(void*)Lookup(kernel, "ClosePrivateNamespace");
    return functions.CreateBoundary && functions.AddSid && functions.DeleteBoundary && functions.CreateNamespace &&
           functions.OpenNamespace && functions.CloseNamespace;
}

// Opens the namespace of the boundary of Administrators and the high
// mandatory level, making it when no instance has it open. FALSE when this
// process may not have it. The Administrators SID alone does not keep a
// process of the user out: its token holds the group, for deny only, and
// that passes the boundary's check. The high label is what the system
// checks the caller's integrity against.
BOOL OpenLockNamespace(const NamespaceFunctions& functions, InstanceLock& lock) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    BYTE highLabel[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    DWORD labelSize = sizeof(highLabel);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &size) ||
        !CreateWellKnownSid(WinHighLabelSid, NULL, highLabel, &labelSize))
        return FALSE;
    lock.Boundary = functions.CreateBoundary(kInstanceLockName, 0);
    if (!lock.Boundary || !functions.AddSid(&lock.Boundary, administrators)) return FALSE;
    if (functions.AddLabel && !functions.AddLabel(&lock.Boundary, highLabel)) return FALSE;
    // The namespace lives while any process has it open: the last one may
    // close it between a failed make and the open (setup closes its own
    // just after it starts the installer that takes the lock), and then it
    // is made afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        lock.Namespace = functions.CreateNamespace(NULL, lock.Boundary, kInstanceLockName);
        if (lock.Namespace || GetLastError() != ERROR_ALREADY_EXISTS) break;
        lock.Namespace = functions.OpenNamespace(lock.Boundary, kInstanceLockName);
        DWORD error = GetLastError();
        if (lock.Namespace || (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)) break;
    }
    return lock.Namespace != NULL;
}

}  // namespace

BOOL TakeInstanceLock(InstanceLock& lock) {
    lock.Boundary = lock.Namespace = lock.Mutex = NULL;
    NamespaceFunctions functions;
    LPCWSTR name;
    if (FindNamespaceFunctions(functions)) {
        // A namespace that is there but cannot be opened, or cannot be made,
        // may be someone else's: the program does not run unlocked, it
        // ends as when another instance runs.
        if (!OpenLockNamespace(functions, lock)) return FALSE;
        name = kNamespacedLockName;
    } else {
        // Where the system has no private namespaces, only the plain name
        // can keep two instances apart.
        name = kInstanceLockName;
    }
    lock.Mutex = CreateMutexW(NULL, FALSE, name);
    return GetLastError() != ERROR_ALREADY_EXISTS;
}

BOOL TakeSetupLock(const InstanceLock& lock, HANDLE* setupMutex) {
    *setupMutex = NULL;
    // A process opens the namespace once: setup's lock goes into the one
    // the instance lock opened. Without an instance lock there is none.
    if (!lock.Mutex) return TRUE;
    *setupMutex = CreateMutexW(NULL, FALSE, lock.Namespace ? kNamespacedSetupLockName : kSetupLockName);
    return GetLastError() != ERROR_ALREADY_EXISTS;
}

void ReleaseInstanceMutex(InstanceLock& lock) {
    if (lock.Mutex) CloseHandle(lock.Mutex);
    lock.Mutex = NULL;
}

void ReleaseInstanceLock(InstanceLock& lock) {
    ReleaseInstanceMutex(lock);
    NamespaceFunctions functions;
    if ((lock.Namespace || lock.Boundary) && FindNamespaceFunctions(functions)) {
        if (lock.Namespace) functions.CloseNamespace(lock.Namespace, 0);
        if (lock.Boundary) functions.DeleteBoundary(lock.Boundary);
    }
    lock.Boundary = lock.Namespace = lock.Mutex = NULL;
}
