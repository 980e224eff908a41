// BLOB columns: read into streams and BLOB buffers, written from them, always
// through a sequential stream that encrypts or decrypts where the column is
// encrypted. Files are in VeskDBARowsetBLOBFiles.cpp.
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <new>

#include "VeskDBAccess/VeskDBABLOBData.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "platform/ShellApi.h"

namespace {

// A new, NULL BLOB buffer from the factory, with one reference for the
// caller; null when memory runs out.
CVeskDBABLOBData1* NewBLOBData() {
    CTarnBaseClass* object = nullptr;
    try {
        VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return static_cast<CVeskDBABLOBData1*>(object);
}

}  // namespace

// The block is sized by the announced length, which the stream has checked
// against the stored length, and must be filled exactly. Running out of
// memory fails the read like a damaged value.
int CVeskDBARowset1::GetBLOBColumn(unsigned long column, CVeskDBABLOBData1** data) {
    if (ConnectCheck() == 0) return 0;
    if (data == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgNullArgument, nullptr);
        return 0;
    }
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    if (GetBLOBStream(column, &stream, isNull, length) == 0) return 0;
    const veskdba::ComHolder<ISequentialStream> holder(stream);
    std::unique_ptr<unsigned char[]> block;
    if (isNull == 0) {
        block.reset(new (std::nothrow) unsigned char[length]);
        unsigned char* blockData = block.get();
        unsigned long count = length;
        if (!block || ReadSequentialStream(stream, blockData, count) == 0 || count != length) {
            if (block) OPENSSL_cleanse(block.get(), length);
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
            return 0;
        }
    }
    CVeskDBABLOBData1* buffer = NewBLOBData();
    if (buffer == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
        return 0;
    }
    if (block) buffer->Attach(block.release(), length);
    *data = buffer;
    return 1;
}

int CVeskDBARowset1::GetBLOBColumn(unsigned long column, ISequentialStream*& stream, int& isNull,
                                   unsigned long& length) {
    if (ConnectCheck() == 0) return 0;
    return GetBLOBStream(column, &stream, isNull, length);
}

int CVeskDBARowset1::GetBLOBColumn(unsigned long column, ISequentialStream*& stream, int& isNull) {
    unsigned long length = 0;
    return GetBLOBColumn(column, stream, isNull, length);
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, CVeskDBABLOBData1** data) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetBLOBColumn(column, data); });
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, ISequentialStream*& stream, int& isNull,
                                   unsigned long& length) {
    return veskdba::OnColumnNamed(*this, name, [&](unsigned long column) {
        return GetBLOBColumn(column, stream, isNull, length);
    });
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, ISequentialStream*& stream, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetBLOBColumn(column, stream, isNull); });
}

// The buffer's bytes go through a memory stream over a copy of them, so the
// buffer may change before the wrapped rowset reads them.
int CVeskDBARowset1::SetBLOBColumn(unsigned long column, CVeskDBABLOBData1* data) {
    if (ConnectCheck() == 0) return 0;
    if (data == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgNullArgument, nullptr);
        return 0;
    }
    const unsigned long length = data->GetLength();
    const int isNull = data->IsNull();
    const veskdba::ComHolder<IStream> memory(
        isNull != 0 ? nullptr : SHCreateMemStream(data->GetData(), static_cast<UINT>(length)));
    return SetBLOBStream(column, memory.get(), length, isNull);
}

int CVeskDBARowset1::SetBLOBColumn(unsigned long column, ISequentialStream* stream,
                                   unsigned long length, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return SetBLOBStream(column, stream, length, isNull);
}

int CVeskDBARowset1::SetBLOBColumn(const char* name, CVeskDBABLOBData1* data) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetBLOBColumn(column, data); });
}

int CVeskDBARowset1::SetBLOBColumn(const char* name, ISequentialStream* stream,
                                   unsigned long length, int isNull) {
    return veskdba::OnColumnNamed(*this, name, [&](unsigned long column) {
        return SetBLOBColumn(column, stream, length, isNull);
    });
}

namespace {

// The stored format counts lengths in 32 bits.
constexpr unsigned long kMaxBLOBLength = 0xFFFFFFFFul;
// Reads into a BLOB buffer move this much at a time.
constexpr ULONG kBufferChunkLength = 1024;

// Only a column that classifies as encrypted holds the stored BLOB format; a
// plain one, and one of another encoding, passes the bytes through.
CVeskDBASequentialStream::StreamMode BLOBStreamMode(CVeskDBARowset1::ColumnType type,
                                                    CVeskDBASequentialStream::StreamMode coded) {
    return type == CVeskDBARowset1::EncodeEA ? coded : CVeskDBASequentialStream::ModePassThrough;
}

}  // namespace

// The caller receives the plain bytes: `length` becomes what the new stream
// announces. A stored value that cannot be what its frame announces fails
// here with a report, before any reader sizes a buffer by it, and so does a
// column stream that fails meanwhile; a column that the classification
// cannot tell fails without one of this library's.
int CVeskDBARowset1::GetBLOBStream(unsigned long column, ISequentialStream** stream, int& isNull,
                                   unsigned long& length) {
    ISequentialStream* columnStream = nullptr;
    const int read = m_pTarnDBARowset->GetBLOBStream(column, &columnStream, isNull, length);
    const veskdba::ComHolder<ISequentialStream> columnHolder(columnStream);
    if (read == 0) return 0;
    if (isNull != 0) {
        *stream = nullptr;
        return 1;
    }
    if (length > kMaxBLOBLength) return 0;
    ColumnType type = EncodeNone;
    if (ColumnEncoding(column, type) < 0) return 0;
    auto* created = new (std::nothrow) CVeskDBASequentialStream(m_EncryptionKey.m_DecodeKey);
    if (created == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
        return 0;
    }
    veskdba::ComHolder<CVeskDBASequentialStream> decoder(created);
    const auto mode = BLOBStreamMode(type, CVeskDBASequentialStream::ModeDecode);
    const HRESULT attached = decoder->AttachSource(columnStream, static_cast<ULONG>(length), mode);
    if (attached == CVeskDBASequentialStream::kDamagedFrame) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
    } else if (FAILED(attached)) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgStreamReadFailed, nullptr);
    }
    if (FAILED(attached)) return 0;
    ULONG size = 0;
    if (FAILED(decoder->GetSize(&size))) return 0;
    length = size;
    *stream = decoder.release();
    return 1;
}

// The wrapped rowset pulls the stored bytes from a stream of this library,
// during the call or later with a reference of its own. A column that the
// classification cannot tell takes nothing but a NULL.
int CVeskDBARowset1::SetBLOBStream(unsigned long column, ISequentialStream* stream,
                                   unsigned long length, int isNull) {
    if (isNull != 0) return m_pTarnDBARowset->SetBLOBStream(column, stream, length, isNull);
    if (length > kMaxBLOBLength) return 0;
    ColumnType type = EncodeNone;
    if (ColumnEncoding(column, type) < 0) return 0;
    const veskdba::ComHolder<CVeskDBASequentialStream> encoder(
        new CVeskDBASequentialStream(m_EncryptionKey.m_EncodeKey));
    const auto mode = BLOBStreamMode(type, CVeskDBASequentialStream::ModeEncode);
    ULONG announced = 0;
    if (FAILED(encoder->AttachSource(stream, static_cast<ULONG>(length), mode)) ||
        FAILED(encoder->GetSize(&announced))) {
        return 0;
    }
    return m_pTarnDBARowset->SetBLOBStream(column, encoder.get(), announced, 0);
}

// Never writes past the `length` bytes of `data`: a stream that delivers more
// gives a count beyond them, which no caller takes for the block's length.
int CVeskDBARowset1::ReadSequentialStream(ISequentialStream* stream, unsigned char*& data,
                                          unsigned long& length) {
    const unsigned long capacity = length;
    if (capacity > 0) std::memset(data, 0, capacity);
    veskdba::WipedBuffer<kBufferChunkLength> wiped;
    unsigned char* const chunk = wiped.bytes;
    unsigned long appended = 0;
    ULONG count = kBufferChunkLength;
    int result = 1;
    while (count == kBufferChunkLength) {
        count = 0;
        const HRESULT hr = stream->Read(chunk, kBufferChunkLength, &count);
        if (hr == STG_E_ACCESSDENIED) break;
        if (hr == E_FAIL && count == 0) {
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
            result = 0;
            break;
        }
        if (count > kBufferChunkLength || count > capacity - appended) {
            appended = capacity + 1;
            break;
        }
        std::memcpy(data + appended, chunk, count);
        appended += count;
    }
    length = appended;
    return result;
}
