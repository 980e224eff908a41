// A pull stream over a file that reads it ahead in large chunks, so that a
// reader asking for a little at a time (the encoding stream takes 1023 bytes)
// costs one source read per chunk instead of one per request, and that checks
// the file holds exactly the length its size told: a file of /proc reports a
// size of 0 and reads non-empty, a file written meanwhile grows or shrinks.
#ifndef VESKDBACCESS_VESKDBAREADAHEADSTREAM_H_
#define VESKDBACCESS_VESKDBAREADAHEADSTREAM_H_

#include <memory>

#include "platform/SequentialStreamBase.h"

class CVeskDBAReadAheadStream final : public CSequentialStreamBase {
  public:
    static constexpr ULONG kChunkLength = 64 * 1024;
    // The answer to a source that holds more or fewer bytes than `length`.
    static constexpr HRESULT kLengthMismatch = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

    // Takes a reference of its own on `source`, which must hold exactly
    // `length` bytes; the creator holds the one reference on the new stream.
    CVeskDBAReadAheadStream(ISequentialStream* source, ULONG length);

    // Reads the first chunk now, so that a source of at most one chunk is
    // checked whole before anything is pulled from it. S_OK, or the failure
    // that every read then gives.
    HRESULT ReadFirstChunk();
    // S_OK whenever a byte is delivered, and at the end. The chunk that
    // reaches the source's length is read with one byte more, so that a
    // source that holds more is found before the last bytes are delivered:
    // a read that meets a source of another length, or a failing source
    // read, delivers nothing and fails (kLengthMismatch or the source's
    // result), and so does every later read.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // E_NOTIMPL

  private:
    ~CVeskDBAReadAheadStream() override;

    // Refills the chunk from the source; the chunk stays empty at the end.
    HRESULT Refill();

    ISequentialStream* m_pSource;
    const ULONG m_length;
    ULONG m_sourceRead = 0;  // bytes taken from the source so far
    bool m_endChecked = false;
    HRESULT m_failure = S_OK;  // once negative, the answer to every read
    // One byte beyond a chunk, for the look past the end.
    std::unique_ptr<unsigned char[]> m_pChunk;
    ULONG m_chunkLength = 0;    // valid bytes in the chunk
    ULONG m_chunkPosition = 0;  // bytes of the chunk already delivered
};

#endif  // VESKDBACCESS_VESKDBAREADAHEADSTREAM_H_
