// COM byte streams: IUnknown, ISequentialStream and IStream with their
// documented vtable order, and shlwapi's SHCreateMemStream.
#pragma once

#include "win_base.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;

// Both codes have the top bit set, which makes them negative as an HRESULT and so caught by
// FAILED.
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)

// Declarations only: one source file of the program has to define each identifier, or linking
// fails.
extern const IID IID_IUnknown;
extern const IID IID_ISequentialStream;
extern const IID IID_IStream;

// The order of declaration fixes the vtable slots 0 to 2 that COM callers rely on. A virtual
// destructor would add slots and shift the ones after it, so objects are ended through Release and
// not by deleting an interface pointer.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// Adds slots 3 and 4 after IUnknown's three.
struct ISequentialStream : public IUnknown {
    // Fewer than cb bytes may arrive at the end of the data, so go by pcbRead and not by the
    // HRESULT alone.
    virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

typedef struct tagSTATSTG {
    // By COM's rule the caller frees this name with CoTaskMemFree; asking Stat for STATFLAG_NONAME
    // avoids the allocation.
    LPOLESTR pwcsName;
    DWORD type;
    // The length of the stream in bytes, not the size of this structure as in many Windows
    // records.
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

typedef enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 } STGTY;
typedef enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 } STREAM_SEEK;
typedef enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 } STATFLAG;

// Slots 5 to 13, from Seek to Clone; inserting or reordering a method breaks callers built against
// the documented layout.
struct IStream : public ISequentialStream {
    // dlibMove is signed when counted from the current position or the end: -4 with
    // STREAM_SEEK_END leaves the last four bytes to read.
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                             ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;
};
typedef IStream* LPSTREAM;

// A read-write stream over a copy of cbInit bytes at pInit (none when pInit
// is NULL), with one reference; NULL when no stream can be made.
IStream* WINAPI SHCreateMemStream(const BYTE* pInit, UINT cbInit);
