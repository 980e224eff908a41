// A pull stream that reads its source ahead in large chunks, so that a reader
// asking for a little at a time (the encoding stream takes 1023 bytes) costs
// one source read per chunk instead of one per request.
#ifndef VESKDBACCESS_VESKDBAREADAHEADSTREAM_H_
#define VESKDBACCESS_VESKDBAREADAHEADSTREAM_H_

#include <memory>

#include "platform/SequentialStreamBase.h"

class CVeskDBAReadAheadStream final : public CSequentialStreamBase {
  public:
    static constexpr ULONG kChunkLength = 64 * 1024;

    // Takes a reference of its own on `source`; the creator holds the one
    // reference on the new stream.
    explicit CVeskDBAReadAheadStream(ISequentialStream* source);

    // S_OK whenever a byte is delivered; when none is, the source's result.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // E_NOTIMPL

  private:
    ~CVeskDBAReadAheadStream() override;

    ISequentialStream* m_pSource;
    std::unique_ptr<unsigned char[]> m_pChunk;
    ULONG m_chunkLength = 0;    // valid bytes in the chunk
    ULONG m_chunkPosition = 0;  // bytes of the chunk already delivered
};

#endif  // VESKDBACCESS_VESKDBAREADAHEADSTREAM_H_
