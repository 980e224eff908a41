/*
 * Converts a value while it is being read: a pull-only COM stream wraps a source stream and hands
 * its bytes out unchanged, encoded or decoded. AttachSource must come first; it fixes the mode and
 * works out the size that GetSize reports, reading the stored header when decoding. Read then
 * follows the path of that mode, and encoding and decoding share one routine for the byte codec
 * and one for the block cipher. Members record how much of the header, initial vector, block and
 * source is used up, so a caller may read in pieces of any size.
 */
#include "VeskDBAccess/VeskDBASequentialStream.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tarn/base/TarnBpCommonKey.h"
#include "tarn/codec/TarnCodec.h"

namespace {

const ULONG kIVLength = CTarnBpInitialVector::IVLength;
static_assert(CTarnBpInitialVector::IVLength == 16, "the stored format fixes 16 bytes");

// Most significant byte first, whatever the platform's own order: 300 is written as 0, 0, 1, 44.
void PutPlainLength(unsigned char* out, ULONG length) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
}

// Each byte is widened before its shift, since a first byte of 128 or more would not fit a signed
// int once shifted by 24. The bytes 0, 0, 1, 44 give 256 + 44 = 300.
ULONG GetPlainLength(const unsigned char* in) {
    return (ULONG{in[0]} << 24) | (ULONG{in[1]} << 16) | (ULONG{in[2]} << 8) | ULONG{in[3]};
}

}  // namespace

CVeskDBASequentialStream::CVeskDBASequentialStream(const CTarnBpEncryptionKey& key) : m_key(key) {}

// The block held plain bytes in either direction.
CVeskDBASequentialStream::~CVeskDBASequentialStream() {
    OPENSSL_cleanse(m_block, sizeof m_block);
    if (m_pSource != nullptr) m_pSource->Release();
}

HRESULT CVeskDBASequentialStream::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ISequentialStream)) {
        return E_NOINTERFACE;
    }
    *ppv = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
}

ULONG CVeskDBASequentialStream::AddRef() { return ++m_refCount; }

ULONG CVeskDBASequentialStream::Release() {
    // Kept in a local because no member may be read after `delete this`.
    const ULONG count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

HRESULT CVeskDBASequentialStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

// Once a source is accepted, its reference is held until the destructor, even if preparation
// fails, so a further call is refused. The converting modes read exactly `sourceLength` bytes and
// take a shorter source for an error.
HRESULT CVeskDBASequentialStream::AttachSource(ISequentialStream* source, ULONG sourceLength,
                                               StreamMode mode) {
    if (m_pSource != nullptr || source == nullptr) return E_FAIL;
    if (mode != ModePassThrough && mode != ModeEncode && mode != ModeDecode) return E_FAIL;
    m_pSource = source;
    m_pSource->AddRef();
    m_sourceLength = sourceLength;
    m_mode = mode;
    if (m_mode == ModeDecode) return PrepareDecode();
    if (m_mode == ModeEncode) return PrepareEncode();
    m_announcedSize = m_sourceLength;
    return S_OK;
}

// The count of bytes that reading will give: the stored size when encoding, the plain size when
// decoding, the source's length when passing through.
HRESULT CVeskDBASequentialStream::GetSize(ULONG* size) {
    if (size == nullptr) return E_POINTER;
    *size = m_announcedSize;
    return S_OK;
}

HRESULT CVeskDBASequentialStream::PrepareDecode() {
    if (m_sourceLength == 0) {
        // An empty value has no header to check, so it is passed through instead of being refused
        // as damaged.
        m_mode = ModePassThrough;
        m_announcedSize = 0;
        return S_OK;
    }
    const HRESULT hr = ReadFrame();
    // Reads fail too, so that no caller takes the failed value for an empty one.
    if (FAILED(hr)) m_spent = true;
    return hr;
}

// The frame is judged by the source length alone, so that a damaged value
// fails here, before a caller sizes anything by its announced length.
HRESULT CVeskDBASequentialStream::ReadFrame() {
    if (m_sourceLength < kHeaderLength) return kDamagedFrame;
    unsigned char header[kHeaderLength];
    HRESULT hr = ReadSourceExactly(header, kHeaderLength);
    if (FAILED(hr)) return hr;
    const ULONG plainLength = GetPlainLength(header + 1);
    // Compared in 64 bits, so that a huge announced length cannot wrap round and match: 4294967295
    // under the byte codec needs 4294967300 bytes, not 4. An unknown type gives 0, which no source
    // that passed the length check can have.
    if (StoredSize(header[0], plainLength) != m_sourceLength) return kDamagedFrame;
    m_formatType = header[0];
    m_announcedSize = plainLength;
    if (m_formatType != KeyCipher) return S_OK;

    unsigned char iv[kIVLength];
    hr = ReadSourceExactly(iv, kIVLength);
    if (FAILED(hr)) return hr;
    m_initialVector.Copy(iv);
    return S_OK;
}

std::uint64_t CVeskDBASequentialStream::StoredSize(unsigned char format, ULONG plainLength) const {
    if (format == ByteCodec) return std::uint64_t{plainLength} + kHeaderLength;
    if (format != KeyCipher) return 0;
    // A whole chunk takes kBlockLength bytes, a shorter tail what the cipher makes of it. An empty
    // plain value has neither and takes 1 + 4 + 16 = 21 bytes.
    std::uint64_t size =
        std::uint64_t{plainLength / kPlainChunkLength} * kBlockLength + kHeaderLength + kIVLength;
    const ULONG tail = plainLength % kPlainChunkLength;
    if (tail != 0) {
        // Asked before the initial vector exists, and perhaps without a key:
        // the size depends on the count alone.
        unsigned long tailSize = 0;
        TarnBpCommonKeyEncode(nullptr, tail, m_key, m_initialVector, nullptr, tailSize);
        size += tailSize;
    }
    return size;
}

HRESULT CVeskDBASequentialStream::PrepareEncode() {
    // The key alone chooses the format; the type byte tells the decoder which one it was.
    m_formatType = m_key.IsEmpty() ? ByteCodec : KeyCipher;
    const std::uint64_t storedSize = StoredSize(m_formatType, m_sourceLength);
    // The stored format counts in 32 bits; a plain length within a few
    // megabytes of 4 GiB has no stored form.
    if (storedSize > UINT32_MAX) return Fail();
    m_announcedSize = static_cast<ULONG>(storedSize);
    if (m_initialVector.Generate() == 0) return Fail();
    return S_OK;
}

HRESULT CVeskDBASequentialStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (m_pSource == nullptr) return E_FAIL;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    if (m_mode == ModePassThrough) return ReadPassThrough(pv, cb, pcbRead);
    // A failed read may already have taken bytes from the source, so a later one could not resume
    // at the right place.
    if (m_spent) return E_FAIL;

    ULONG count = 0;
    unsigned char* out = static_cast<unsigned char*>(pv);
    const HRESULT hr =
        m_mode == ModeEncode ? ReadEncoded(out, cb, count) : ReadDecoded(out, cb, count);
    if (pcbRead != nullptr) *pcbRead = count;
    return hr;
}

HRESULT CVeskDBASequentialStream::ReadPassThrough(void* pv, ULONG cb, ULONG* pcbRead) {
    // A count of our own, so that the result can be chosen without the caller's.
    ULONG count = 0;
    const HRESULT hr = m_pSource->Read(pv, cb, &count);
    if (pcbRead != nullptr) *pcbRead = count;
    // Bytes that arrived count as success even if the source reported an error with them; its own
    // result shows only when it gave nothing.
    return count > 0 ? S_OK : hr;
}

HRESULT CVeskDBASequentialStream::ReadEncoded(unsigned char* out, ULONG cb, ULONG& count) {
    ULONG p = 0;
    // Needs no check against `cb`, because Read has already returned for a count of 0.
    if (m_typeBytePending) {
        out[p++] = m_formatType;
        m_typeBytePending = false;
    }
    unsigned char lengthField[4];
    PutPlainLength(lengthField, m_sourceLength);
    while (m_lengthBytesDelivered < 4 && p < cb) out[p++] = lengthField[m_lengthBytesDelivered++];

    if (m_formatType == ByteCodec) {
        ULONG coded = 0;
        const HRESULT hr = ReadThroughCodec(out + p, cb - p, coded);
        count = p + coded;
        return hr;
    }

    // With a first read of 10 bytes, the header takes 5 and the vector's first 5 follow; the next
    // read goes on at its sixth byte.
    const ULONG ivPart = std::min(kIVLength - m_ivDelivered, cb - p);
    if (ivPart > 0) {
        std::memcpy(out + p, m_initialVector.GetHandle() + m_ivDelivered, ivPart);
        m_ivDelivered += ivPart;
        p += ivPart;
    }
    return ReadBlocks(out, cb, p, count);
}

// A prepared stream holds one of the two formats.
HRESULT CVeskDBASequentialStream::ReadDecoded(unsigned char* out, ULONG cb, ULONG& count) {
    if (m_formatType == ByteCodec) return ReadThroughCodec(out, cb, count);
    // Only the reading needs the key: the frame was checked and its plain size announced without
    // it.
    if (m_key.IsEmpty()) return STG_E_ACCESSDENIED;
    return ReadBlocks(out, cb, 0, count);
}

HRESULT CVeskDBASequentialStream::ReadThroughCodec(unsigned char* out, ULONG cb, ULONG& count) {
    const bool encoding = m_mode == ModeEncode;
    const ULONG want = SourceRemaining(cb);
    // The codec maps byte for byte, so the source is read straight into the caller's buffer and
    // converted there, without m_block.
    const ULONG n = ReadSourceFully(out, want);
    if (n < want) return Fail();
    const CTarnCodec codec;
    for (ULONG i = 0; i < n; ++i) out[i] = encoding ? codec.EnCode(out[i]) : codec.DeCode(out[i]);
    count = n;
    return S_OK;
}

HRESULT CVeskDBASequentialStream::ReadBlocks(unsigned char* out, ULONG cb, ULONG p, ULONG& count) {
    while (p < cb) {
        if (!BlockPending()) {
            ULONG sourceCount = 0;
            if (!RefillBlock(sourceCount)) return Fail();
            if (sourceCount == 0) break;
        }
        DeliverBlock(out, cb, p);
        // The last block is out: stop without asking the source again.
        if (m_sourceConsumed == m_sourceLength && !BlockPending()) break;
    }
    // Also reached at the end of the source, with S_OK and a count of 0. A failed refill leaves
    // `count` unset, though earlier blocks may already be in `out`.
    count = p;
    return S_OK;
}

// Converts the next unit in place in m_block. True with a `sourceCount` of 0 means the end of the
// source, not an error.
bool CVeskDBASequentialStream::RefillBlock(ULONG& sourceCount) {
    const bool encoding = m_mode == ModeEncode;
    const ULONG want = SourceRemaining(encoding ? kPlainChunkLength : kBlockLength);
    sourceCount = ReadSourceFully(m_block, want);
    if (sourceCount < want) return false;
    if (sourceCount == 0) return true;
    // Set up once, at the first unit that holds bytes; later units go on with the same cipher
    // object.
    if (!m_cipherReady && m_cipher.Init(m_key, m_initialVector, encoding) == 0) return false;
    m_cipherReady = true;
    unsigned long length = 0;
    const int ok = encoding ? m_cipher.Encode(m_block, sourceCount, m_block, length)
                            : m_cipher.Decode(m_block, sourceCount, m_block, length);
    if (ok == 0) return false;
    m_blockLength = static_cast<ULONG>(length);
    m_blockPosition = 0;
    if (encoding) return true;
    // Every unit but the last holds a full chunk; the last holds what the plain length leaves.
    const bool whole =
        m_blockLength == std::min(kPlainChunkLength, m_announcedSize - m_plainDecoded);
    // For a plain length of two chunks and 10 bytes, the units must give a chunk, a chunk and 10.
    // A mismatch ends the stream, so the sum never passes the announced size while decoding goes
    // on.
    m_plainDecoded += m_blockLength;
    return whole;
}

void CVeskDBASequentialStream::DeliverBlock(unsigned char* out, ULONG cb, ULONG& p) {
    const ULONG part = std::min(cb - p, m_blockLength - m_blockPosition);
    std::memcpy(out + p, m_block + m_blockPosition, part);
    p += part;
    m_blockPosition += part;
}

// Gathers short reads until `want` is met or the source gives nothing. The source's result is
// ignored; callers detect failure by the smaller count.
ULONG CVeskDBASequentialStream::ReadSourceFully(unsigned char* buffer, ULONG want) {
    ULONG got = 0;
    while (got < want) {
        ULONG n = 0;
        m_pSource->Read(buffer + got, want - got, &n);
        if (n == 0) break;
        got += std::min(n, want - got);  // a source that claims more is not believed
    }
    m_sourceConsumed += got;
    return got;
}

// Used for the header and initial vector, where the source's own error is passed on and an early
// end means a damaged frame.
HRESULT CVeskDBASequentialStream::ReadSourceExactly(unsigned char* buffer, ULONG want) {
    ULONG got = 0;
    while (got < want) {
        ULONG n = 0;
        const HRESULT hr = m_pSource->Read(buffer + got, want - got, &n);
        if (FAILED(hr)) return hr;
        if (n == 0) return kDamagedFrame;
        got += std::min(n, want - got);
    }
    m_sourceConsumed += got;
    return S_OK;
}

ULONG CVeskDBASequentialStream::SourceRemaining(ULONG limit) const {
    if (m_sourceConsumed >= m_sourceLength) return 0;
    return std::min(limit, m_sourceLength - m_sourceConsumed);
}

// Clearing the length and position leaves nothing of a half-delivered or wrongly decoded block to
// hand out.
HRESULT CVeskDBASequentialStream::Fail() {
    m_spent = true;
    m_blockLength = 0;
    m_blockPosition = 0;
    return E_FAIL;
}
