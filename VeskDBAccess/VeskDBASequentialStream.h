// A pull stream over one source stream that delivers the source's bytes
// unchanged, turned into the stored BLOB format, or turned back from it.
//
// Stored BLOB format: a format type byte, the plain length L as 4 bytes most
// significant first, then for KeyCipher a 16-byte initial vector and the plain
// bytes in chunks of 1023, each encrypted on its own to at most 1024 bytes (a
// full chunk to exactly 1024), or for ByteCodec the L plain bytes each put
// through the byte codec.
#ifndef VESKDBACCESS_VESKDBASEQUENTIALSTREAM_H_
#define VESKDBACCESS_VESKDBASEQUENTIALSTREAM_H_

#include <cstdint>

#include "platform/ComInterfaces.h"
#include "tarn/base/TarnBpCommonKeyCipher.h"
#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpInitialVector.h"

class CVeskDBASequentialStream : public ISequentialStream {
  public:
    enum StreamMode { ModePassThrough = 0, ModeEncode = 1, ModeDecode = 2 };
    enum BLOBFormat { KeyCipher = 1, ByteCodec = 2 };

    static constexpr ULONG kHeaderLength = 5;         // format type and plain length
    static constexpr ULONG kPlainChunkLength = 1023;  // plain bytes per encrypted block
    static constexpr ULONG kBlockLength = 1024;       // the largest encrypted block
    // AttachSource's answer to stored bytes that cannot be a BLOB of the
    // stored format: a header cut short, an unknown format type, or a plain
    // length that disagrees with the number of stored bytes.
    static constexpr HRESULT kDamagedFrame = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

    // Copies `key`; an empty key encodes as ByteCodec and cannot decode
    // KeyCipher. The creator holds the one reference.
    explicit CVeskDBASequentialStream(const CTarnBpEncryptionKey& key);
    CVeskDBASequentialStream(const CVeskDBASequentialStream&) = delete;
    CVeskDBASequentialStream& operator=(const CVeskDBASequentialStream&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Encoding and decoding never return S_FALSE: a count below `cb` with S_OK
    // means the data has ended. Decoding delivers exactly the stored plain
    // length or fails with E_FAIL where the value turns out damaged (a source
    // that ends early, a block of another length), and so does every later
    // read, as after a failed preparation. Encoding fails the same way when
    // the source ends before its length, as the frame already announced it:
    // a last block of fewer bytes may encrypt to the announced size.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // E_NOTIMPL
    virtual ~CVeskDBASequentialStream();

    // Takes a reference on `source`, which holds `sourceLength` bytes (plain
    // bytes when encoding, stored bytes when decoding), and prepares `mode`:
    // decoding reads the header and initial vector and checks that the frame
    // can be what it announces (kDamagedFrame, or the source's failure),
    // encoding generates the initial vector. Only one source is ever attached.
    HRESULT AttachSource(ISequentialStream* source, ULONG sourceLength, StreamMode mode);
    // The number of bytes this stream delivers: the stored size when encoding,
    // the stored plain length when decoding.
    HRESULT GetSize(ULONG* size);

  private:
    HRESULT PrepareDecode();
    // Reads the header and the initial vector, checking the frame against
    // the source length before anything else is taken from it.
    HRESULT ReadFrame();
    HRESULT PrepareEncode();
    // The stored size of `plainLength` plain bytes in `format`, which may
    // exceed 32 bits; 0 for a format that does not exist. The size of an
    // encrypted tail needs neither key nor initial vector.
    std::uint64_t StoredSize(unsigned char format, ULONG plainLength) const;
    HRESULT ReadPassThrough(void* pv, ULONG cb, ULONG* pcbRead);
    HRESULT ReadEncoded(unsigned char* out, ULONG cb, ULONG& count);
    HRESULT ReadDecoded(unsigned char* out, ULONG cb, ULONG& count);
    // Reads up to `cb` bytes of the source into `out`, each put through the
    // codec; fails when the source ends before its length.
    HRESULT ReadThroughCodec(unsigned char* out, ULONG cb, ULONG& count);
    // Serves out[p..cb) from blocks, refilled from the source as needed.
    HRESULT ReadBlocks(unsigned char* out, ULONG cb, ULONG p, ULONG& count);
    // Fills the block buffer with the next chunk of the source, encrypted or
    // decrypted; false when the cipher or memory fails, when the source ends
    // before its length or, decoding, when a unit decrypts to another length
    // than the plain length leaves for it.
    bool RefillBlock(ULONG& sourceCount);
    bool BlockPending() const { return m_blockPosition < m_blockLength; }
    // Copies what fits of the current block to out[p..cb); the block is done
    // once its position reaches its length.
    void DeliverBlock(unsigned char* out, ULONG cb, ULONG& p);
    // Reads the source again until `want` bytes arrived or it delivers nothing;
    // returns the count, which it adds to the bytes consumed.
    ULONG ReadSourceFully(unsigned char* buffer, ULONG want);
    // Like ReadSourceFully, for the header and the initial vector: a failing
    // source read is returned as it is; kDamagedFrame when the source ends
    // first.
    HRESULT ReadSourceExactly(unsigned char* buffer, ULONG want);
    // The bytes of the source not yet consumed, at most `limit`.
    ULONG SourceRemaining(ULONG limit) const;
    HRESULT Fail();  // spends the stream

    ULONG m_refCount = 1;
    ISequentialStream* m_pSource = nullptr;
    ULONG m_sourceLength = 0;
    ULONG m_announcedSize = 0;
    StreamMode m_mode = ModePassThrough;
    CTarnBpEncryptionKey m_key;
    CTarnBpInitialVector m_initialVector;
    // Keyed at the first block, once key and initial vector are known.
    CTarnBpCommonKeyCipher m_cipher;
    bool m_cipherReady = false;
    unsigned char m_block[kBlockLength];  // a chunk is encrypted or decrypted in place
    ULONG m_blockLength = 0;
    ULONG m_blockPosition = 0;
    bool m_typeBytePending = true;
    ULONG m_ivDelivered = 0;
    ULONG m_lengthBytesDelivered = 0;
    ULONG m_sourceConsumed = 0;  // stored bytes when decoding, plain bytes when encoding
    ULONG m_plainDecoded = 0;    // decoding KeyCipher: plain bytes of the blocks so far
    unsigned char m_formatType = 0;
    bool m_spent = false;  // a block or the preparation failed: nothing more is delivered
};

#endif  // VESKDBACCESS_VESKDBASEQUENTIALSTREAM_H_
