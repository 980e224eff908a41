// What the project's pull streams share: IUnknown for ISequentialStream with
// an atomic reference count (a stream may be handed between threads). A
// stream derives from it and supplies Read and Write.
#ifndef PLATFORM_SEQUENTIALSTREAMBASE_H_
#define PLATFORM_SEQUENTIALSTREAMBASE_H_

#include <atomic>

#include "platform/ComInterfaces.h"

class CSequentialStreamBase : public ISequentialStream {
  public:
    CSequentialStreamBase(const CSequentialStreamBase&) = delete;
    CSequentialStreamBase& operator=(const CSequentialStreamBase&) = delete;

    // Offers IUnknown and ISequentialStream.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;  // destroys the stream at 0

  protected:
    CSequentialStreamBase() = default;
    virtual ~CSequentialStreamBase();

  private:
    std::atomic<ULONG> m_refCount{1};
};

#endif  // PLATFORM_SEQUENTIALSTREAMBASE_H_
