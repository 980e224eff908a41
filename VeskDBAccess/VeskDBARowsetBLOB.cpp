// BLOB columns: read into streams, BLOB buffers and files, written from them,
// always through a sequential stream that encrypts or decrypts where the
// column is encrypted.
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "VeskDBAccess/VeskDBABLOBData.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAReadAheadStream.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "platform/ReplacementFile.h"
#include "platform/ShellApi.h"

namespace {

// Gives up one COM reference when it goes out of scope.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using ComHolder = std::unique_ptr<Interface, ComRelease>;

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
    const ComHolder<ISequentialStream> holder(stream);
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

// A NULL value leaves the file system alone.
int CVeskDBARowset1::GetBLOBColumn(unsigned long column, const char* fileName, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    ISequentialStream* stream = nullptr;
    unsigned long length = 0;
    if (GetBLOBStream(column, &stream, isNull, length) == 0) return 0;
    const ComHolder<ISequentialStream> holder(stream);
    if (isNull != 0) return 1;
    return SequentialStreamToFile(stream, fileName, isNull);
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

int CVeskDBARowset1::GetBLOBColumn(const char* name, const char* fileName, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetBLOBColumn(column, fileName, isNull); });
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
    const ComHolder<IStream> memory(
        isNull != 0 ? nullptr : SHCreateMemStream(data->GetData(), static_cast<UINT>(length)));
    return SetBLOBStream(column, memory.get(), length, isNull);
}

int CVeskDBARowset1::SetBLOBColumn(unsigned long column, ISequentialStream* stream,
                                   unsigned long length, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return SetBLOBStream(column, stream, length, isNull);
}

// Others may read the file but not write it while it is open. A NULL value
// never opens it. Only a regular file has a size to store (the file stream's
// Stat fails for any other). The file is read ahead, as the encoding stream
// asks for 1023 bytes at a time, and must hold exactly the bytes its size
// tells: a file of at most one chunk that does not (a file of /proc) is
// refused here, a larger one fails the stream, and so the write, once it
// turns out longer or shorter.
int CVeskDBARowset1::SetBLOBColumn(unsigned long column, const char* fileName, int isNull) {
    if (ConnectCheck() == 0) return 0;
    if (isNull != 0) return SetBLOBStream(column, nullptr, 0, isNull);
    IStream* opened = nullptr;
    if (FAILED(SHCreateStreamOnFileA(fileName, STGM_READ | STGM_SHARE_DENY_WRITE, &opened)) ||
        opened == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgFileOpenFailed, nullptr);
        return 0;
    }
    const ComHolder<IStream> file(opened);
    STATSTG stat = {};
    if (FAILED(file->Stat(&stat, STATFLAG_NONAME))) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgFileSizeFailed, nullptr);
        return 0;
    }
    if ((stat.cbSize.QuadPart >> 32) != 0) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgFileTooLarge, nullptr);
        return 0;
    }
    const auto size = static_cast<ULONG>(stat.cbSize.QuadPart);
    const ComHolder<CVeskDBAReadAheadStream> readAhead(
        new CVeskDBAReadAheadStream(file.get(), size));
    const HRESULT first = readAhead->ReadFirstChunk();
    if (FAILED(first)) {
        const bool mismatch = first == CVeskDBAReadAheadStream::kLengthMismatch;
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         mismatch ? veskdba::kMsgFileSizeFailed : veskdba::kMsgStreamReadFailed,
                         nullptr);
        return 0;
    }
    return SetBLOBStream(column, readAhead.get(), size, 0);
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

int CVeskDBARowset1::SetBLOBColumn(const char* name, const char* fileName, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetBLOBColumn(column, fileName, isNull); });
}

namespace {

// The stored format counts lengths in 32 bits.
constexpr unsigned long kMaxBLOBLength = 0xFFFFFFFFul;
// Reads into a BLOB buffer move this much at a time, reads into a file twice as much.
constexpr ULONG kBufferChunkLength = 1024;
constexpr ULONG kFileChunkLength = 2048;

// Only a column that classifies as encrypted holds the stored BLOB format; a
// plain one, and one of another encoding, passes the bytes through.
CVeskDBASequentialStream::StreamMode BLOBStreamMode(CVeskDBARowset1::ColumnType type,
                                                    CVeskDBASequentialStream::StreamMode coded) {
    return type == CVeskDBARowset1::EncodeEA ? coded : CVeskDBASequentialStream::ModePassThrough;
}

// NotCreated: the new file cannot be made or cannot take the name;
// WriteFailed: its bytes cannot be written or synced; Failed: the stream.
enum class FileCopy { Done, NotCreated, AccessDenied, WriteFailed, Failed };

// Wipes a buffer of plain bytes as it goes.
template <std::size_t N>
struct WipedBuffer {
    WipedBuffer() = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { OPENSSL_cleanse(bytes, N); }
    unsigned char bytes[N] = {};
};

// Copies `stream` into a new file that replaces `fileName` once the whole
// value is written, checked and on the disk; until then, and on any failure,
// what bears the name stays as it was. The file is created after the first
// successful read. S_FALSE is success too: column streams end with it. A
// failed write (a full disk) is a failure of its own, with the system's
// reason in `error`, and so is a file that cannot be created or take the
// name; a count other than what a stream of this library announced fails
// the copy as the stream does.
FileCopy CopyStreamToFile(ISequentialStream* stream, const char* fileName, int& error) {
    ULONG expected = 0;
    auto* decoder = dynamic_cast<CVeskDBASequentialStream*>(stream);
    const bool announced = decoder != nullptr && SUCCEEDED(decoder->GetSize(&expected));
    WipedBuffer<kFileChunkLength> buffer;
    unsigned long long total = 0;
    platform::ReplacementFile file;
    const auto failed = [&error](FileCopy outcome) {
        error = errno;
        return outcome;
    };
    for (;;) {
        ULONG count = 0;
        const HRESULT hr = stream->Read(buffer.bytes, kFileChunkLength, &count);
        if (hr == STG_E_ACCESSDENIED) return FileCopy::AccessDenied;
        if ((hr != S_OK && hr != S_FALSE) || count > kFileChunkLength) return FileCopy::Failed;
        if (!file.IsOpen() && !file.Create(fileName)) return failed(FileCopy::NotCreated);
        if (count > 0 && !file.Write(buffer.bytes, count)) return failed(FileCopy::WriteFailed);
        total += count;
        if (announced && total > expected) return FileCopy::Failed;
        if (count < kFileChunkLength) break;
    }
    if (announced && total != expected) return FileCopy::Failed;
    if (!file.Sync()) return failed(FileCopy::WriteFailed);
    if (file.Replace()) return FileCopy::Done;
    return failed(file.InPlace() ? FileCopy::WriteFailed : FileCopy::NotCreated);
}

// `message` and the system's words for `error`, which are English whatever
// the process's locale, and so code page 932 text too.
std::string WithReason(const char* message, int error) {
    const char* reason = strerrordesc_np(error);
    return std::string(message) + "(" + (reason != nullptr ? reason : "unknown error") + ")";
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
    const ComHolder<ISequentialStream> columnHolder(columnStream);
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
    ComHolder<CVeskDBASequentialStream> decoder(created);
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
    const ComHolder<CVeskDBASequentialStream> encoder(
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
    WipedBuffer<kBufferChunkLength> wiped;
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

// Without a decode key an encrypted BLOB reads as NULL and makes no file. Any
// other failure, a full disk or a short value included, leaves the file system
// as it was. A file that cannot be made beside the target (a folder the caller
// cannot write), or written (a full disk), is reported with the system's
// reason, apart from a value that cannot be read.
int CVeskDBARowset1::SequentialStreamToFile(ISequentialStream* stream, const char* fileName,
                                            int& isNull) {
    if (fileName == nullptr) return 1;
    int error = 0;
    switch (CopyStreamToFile(stream, fileName, error)) {
        case FileCopy::Done:
            return 1;
        case FileCopy::AccessDenied:
            isNull = 1;
            return 1;
        case FileCopy::NotCreated:
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             WithReason(veskdba::kMsgFileOpenFailed, error).c_str(), nullptr);
            return 0;
        case FileCopy::WriteFailed:
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             WithReason(veskdba::kMsgFileWriteFailed, error).c_str(), nullptr);
            return 0;
        case FileCopy::Failed:
            break;
    }
    SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                     veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
    return 0;
}
