// The in-memory IStream shared by the simulated machine and the native layer.
#include "platform/native/memory_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
const IID IID_IStream = {0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

bool SameIid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// The stream's size is a UINT, as SHCreateMemStream's byte count.
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;

// The bytes that a stream and its clones share: the caller's, until the
// first change makes them a copy of the stream's own.
struct StreamBytes {
    const BYTE* data = nullptr;
    uint64_t size = 0;
    std::vector<BYTE> own;
    bool owned = false;

    void MakeOwn() {
        if (owned) return;
        own.assign(data, data + size);
        owned = true;
        Refresh();
    }
    void Resize(uint64_t newSize) {
        MakeOwn();
        own.resize(size_t(newSize), 0);
        Refresh();
    }
    void Refresh() {
        data = own.data();
        size = own.size();
    }
};

class MemoryStream final : public IStream {
public:
    explicit MemoryStream(std::shared_ptr<StreamBytes> bytes, uint64_t position = 0)
        : bytes_(std::move(bytes)), position_(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        if (SameIid(riid, IID_IUnknown) || SameIid(riid, IID_ISequentialStream) || SameIid(riid, IID_IStream)) {
            *ppvObject = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // A read that runs into the end delivers the bytes that are there and
    // succeeds; only a read that starts at or beyond the end, and so can
    // deliver nothing, reports S_FALSE, as Windows' memory stream does.
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if (cb == 0) return S_OK;
        if (position_ >= bytes_->size) return S_FALSE;
        ULONG count = ULONG(std::min<uint64_t>(cb, bytes_->size - position_));
        std::memcpy(pv, bytes_->data + position_, count);
        position_ += count;
        if (pcbRead) *pcbRead = count;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if (cb == 0) return S_OK;
        if (position_ + cb > kMaxSize) return STG_E_MEDIUMFULL;
        if (position_ + cb > bytes_->size) {
            bytes_->Resize(position_ + cb);
        } else {
            bytes_->MakeOwn();
        }
        std::memcpy(bytes_->own.data() + position_, pv, cb);
        position_ += cb;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }

    // Seeking beyond the end is allowed (a later write fills the gap with
    // zeros); a position before the start or an unknown origin is refused
    // and leaves the position as it was.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        int64_t base;
        switch (dwOrigin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = int64_t(position_);
                break;
            case STREAM_SEEK_END:
                base = int64_t(bytes_->size);
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        int64_t target;
        if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
        position_ = uint64_t(target);
        if (plibNewPosition) plibNewPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
        if (libNewSize.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
        bytes_->Resize(libNewSize.QuadPart);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!pstm) return STG_E_INVALIDPOINTER;
        uint64_t available = position_ < bytes_->size ? bytes_->size - position_ : 0;
        uint64_t count = std::min<uint64_t>(cb.QuadPart, available);
        // Copied first, so that a copy into this same stream reads the bytes as they were.
        std::vector<BYTE> chunk(bytes_->data + position_, bytes_->data + position_ + count);
        position_ += count;
        if (pcbRead) pcbRead->QuadPart = count;
        ULONG written = 0;
        HRESULT hr = count ? pstm->Write(chunk.data(), ULONG(count), &written) : S_OK;
        if (pcbWritten) pcbWritten->QuadPart = written;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
        if (!pstatstg) return STG_E_INVALIDPOINTER;
        std::memset(pstatstg, 0, sizeof(*pstatstg));
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = bytes_->size;
        return S_OK;
    }

    // A clone has its own position over the same bytes.
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = new MemoryStream(bytes_, position_);
        return S_OK;
    }

private:
    std::shared_ptr<StreamBytes> bytes_;
    uint64_t position_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

IStream* CreateMemoryStream(const BYTE* bytes, ULONGLONG size, bool copy) {
    if (size > kMaxSize) return nullptr;
    auto shared = std::make_shared<StreamBytes>();
    if (copy) {
        if (bytes) shared->own.assign(bytes, bytes + size);
        shared->owned = true;
        shared->Refresh();
    } else {
        shared->data = bytes;
        shared->size = bytes ? size : 0;
    }
    return new MemoryStream(std::move(shared));
}
