/*
 * Implements the reference count, the interface lookup and the refusals that concrete streams
 * inherit. A stream starts with one reference, which belongs to its creator, and is destroyed by
 * the Release that drops the count to zero.
 */
#include "platform/StreamBase.h"

CStreamBase::~CStreamBase() = default;

HRESULT CStreamBase::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream) {
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IStream*>(this);
    // The pointer handed out is a reference of its own, which the caller must Release.
    AddRef();
    return S_OK;
}

ULONG CStreamBase::AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CStreamBase::Release() {
    // fetch_sub returns the count before the subtraction, hence the - 1. Acquire-release order
    // makes the other holders' earlier writes visible to the thread that deletes.
    const ULONG remaining = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT CStreamBase::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}

HRESULT CStreamBase::Revert() { return E_NOTIMPL; }

HRESULT CStreamBase::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CStreamBase::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CStreamBase::Clone(IStream** clone) {
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
}
