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

#include <memory>

#include "platform/ComInterfaces.h"
#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpInitialVector.h"

class CVeskDBASequentialStream : public ISequentialStream {
  public:
    enum StreamMode { ModePassThrough = 0, ModeEncode = 1, ModeDecode = 2 };
    enum BLOBFormat { KeyCipher = 1, ByteCodec = 2 };

    static const ULONG kHeaderLength = 5;         // format type and plain length
    static const ULONG kPlainChunkLength = 1023;  // plain bytes per encrypted block
    static const ULONG kBlockLength = 1024;       // the largest encrypted block

    // Copies `key`; an empty key encodes as ByteCodec and cannot decode
    // KeyCipher. The creator holds the one reference.
    explicit CVeskDBASequentialStream(const CTarnBpEncryptionKey& key);
    CVeskDBASequentialStream(const CVeskDBASequentialStream&) = delete;
    CVeskDBASequentialStream& operator=(const CVeskDBASequentialStream&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Encoding and decoding never return S_FALSE: a count below `cb` with S_OK
    // means the data has ended.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // E_NOTIMPL
    virtual ~CVeskDBASequentialStream();

    // Takes a reference on `source`, which holds `sourceLength` bytes (plain
    // bytes when encoding, stored bytes when decoding), and prepares `mode`:
    // decoding reads the header and initial vector, encoding generates the
    // initial vector. Only one source is ever attached.
    HRESULT AttachSource(ISequentialStream* source, ULONG sourceLength, StreamMode mode);
    // The number of bytes this stream delivers: the stored size when encoding,
    // the stored plain length when decoding.
    HRESULT GetSize(ULONG* size);

  private:
    HRESULT PrepareDecode();
    HRESULT PrepareEncode();
    HRESULT ReadPassThrough(void* pv, ULONG cb, ULONG* pcbRead);
    HRESULT ReadEncoded(unsigned char* out, ULONG cb, ULONG& count);
    HRESULT ReadDecoded(unsigned char* out, ULONG cb, ULONG& count);
    // Reads up to `cb` bytes of the source into `out`, each put through the codec.
    ULONG ReadThroughCodec(unsigned char* out, ULONG cb);
    // Serves out[p..cb) from blocks, refilled from the source as needed.
    HRESULT ReadBlocks(unsigned char* out, ULONG cb, ULONG p, ULONG& count);
    // Fills the block buffer with the next chunk of the source, encrypted or
    // decrypted; false when the cipher fails.
    bool RefillBlock(ULONG& sourceCount);
    // Copies what fits of the current block to out[p..cb) and drops the block
    // once it is delivered.
    void DeliverBlock(unsigned char* out, ULONG cb, ULONG& p);
    // Reads the source again until `want` bytes arrived or it delivers nothing;
    // returns the count, which it adds to the bytes consumed.
    ULONG ReadSourceFully(unsigned char* buffer, ULONG want);
    // Like ReadSourceFully, for the header and the initial vector: the first
    // result other than S_OK is returned; E_FAIL when fewer bytes arrived.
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
    std::unique_ptr<unsigned char[]> m_pBlock;  // null while no block is pending
    ULONG m_blockLength = 0;
    ULONG m_blockPosition = 0;
    bool m_typeBytePending = true;
    ULONG m_ivDelivered = 0;
    ULONG m_lengthBytesDelivered = 0;
    ULONG m_sourceConsumed = 0;  // stored bytes when decoding, plain bytes when encoding
    unsigned char m_formatType = 0;
    bool m_spent = false;  // a block failed: nothing more is delivered
};

#endif  // VESKDBACCESS_VESKDBASEQUENTIALSTREAM_H_
