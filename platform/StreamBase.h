// What the platform's streams share: IUnknown with an atomic reference count
// (a stream may be handed between threads) and the IStream operations that no
// caller of this project needs, which answer E_NOTIMPL.
#ifndef PLATFORM_STREAMBASE_H_
#define PLATFORM_STREAMBASE_H_

#include <atomic>

#include "platform/ComInterfaces.h"

class CStreamBase : public IStream {
  public:
    CStreamBase(const CStreamBase&) = delete;
    CStreamBase& operator=(const CStreamBase&) = delete;

    // Offers IUnknown, ISequentialStream and IStream.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;  // destroys the stream at 0

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT Clone(IStream** clone) override;

  protected:
    CStreamBase() = default;
    virtual ~CStreamBase();

  private:
    std::atomic<ULONG> m_refCount{1};
};

#endif  // PLATFORM_STREAMBASE_H_
