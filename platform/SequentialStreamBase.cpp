/*
 * Counts references for pull streams: a stream starts with one, a successful QueryInterface adds
 * one, and the Release that reaches zero deletes it.
 */
#include "platform/SequentialStreamBase.h"

CSequentialStreamBase::~CSequentialStreamBase() = default;

HRESULT CSequentialStreamBase::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISequentialStream) return E_NOINTERFACE;
    *ppv = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
}

ULONG CSequentialStreamBase::AddRef() {
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CSequentialStreamBase::Release() {
    // Acquire-release ordering lets the deleting thread see what others wrote before their
    // Release.
    const ULONG remaining = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
}
