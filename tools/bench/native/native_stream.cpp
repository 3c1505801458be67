// A read-only IStream over bytes in memory that are not copied.
#include <cstring>

#include "tools/bench/native/native_files.h"

namespace {

// The position is the only state that reading changes. It may lie past the end, so Read checks it
// before taking any difference.
class ByteStream final : public IStream {
public:
    ByteStream(const BYTE* bytes, ULONGLONG size) : bytes_(bytes), size_(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        // Every interface is refused, IUnknown included; the out pointer is cleared so that the
        // caller holds no stale value.
        if (ppvObject) *ppvObject = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone when it is returned.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // As the memory stream of Windows: a read into the end delivers what is
    // there, one at or past the end delivers nothing and reports S_FALSE.
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        // Tested before the end of the data, so a read of zero bytes succeeds there too.
        if (cb == 0) return S_OK;
        if (position_ >= size_) return S_FALSE;
        // The comparison is made in 64 bits, and the smaller value fits a ULONG. With size 10 and
        // position 8, a request for 4 bytes gets 2.
        ULONG count = (ULONG)(size_ - position_ < cb ? size_ - position_ : cb);
        memcpy(pv, bytes_ + position_, count);
        position_ += count;
        if (pcbRead) *pcbRead = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        LONGLONG base;
        switch (dwOrigin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = (LONGLONG)position_; break;
            case STREAM_SEEK_END: base = (LONGLONG)size_; break;
            default: return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        // Overflow and targets before the start are refused with the position unchanged. A target
        // past the end is accepted, and the next read of data then reports S_FALSE.
        if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
        position_ = (ULONGLONG)target;
        if (plibNewPosition) plibNewPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return STG_E_INVALIDFUNCTION;
    }
    // Nothing is ever written, so there is nothing to flush or undo, and both calls can succeed.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return STG_E_INVALIDFUNCTION; }

private:
    const BYTE* bytes_;
    ULONGLONG size_;
    ULONGLONG position_ = 0;
    // The creator holds the first reference and gives it up with Release.
    ULONG references_ = 1;
};

}  // namespace

IStream* NativeCreateByteStream(const BYTE* bytes, ULONGLONG size) { return new ByteStream(bytes, size); }
