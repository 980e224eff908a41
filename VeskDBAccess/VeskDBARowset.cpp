#include "VeskDBAccess/VeskDBARowset.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "VeskDBAccess/VeskDBABLOBData.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAReadAheadStream.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "VeskDBAccess/VeskDBAValueText.h"
#include "platform/CFile.h"
#include "platform/ShellApi.h"
#include "tarn/base/TarnBpString.h"

namespace {

constexpr char kSourceFile[] = "VeskDBARowset";

// The key that a cache keeps an answer under: a name as its bytes (a null name
// as the empty one), a number as it is.
std::string_view CacheKey(const char* name) {
    return name != nullptr ? std::string_view(name) : std::string_view();
}
unsigned long CacheKey(unsigned long column) { return column; }

// Runs `operation` on the number of the column called `name`, exactly as
// spelled; 0 when the rowset cannot name the column (GetColumnNo reports).
template <class Operation>
int OnColumnNamed(CVeskDBARowset1& rowset, const char* name, Operation operation) {
    unsigned long column = 0;
    if (rowset.GetColumnNo(name, column) == 0) return 0;
    return operation(column);
}

}  // namespace

CVeskDBARowset1::CVeskDBARowset1()
    : m_pTarnDBARowset(nullptr), m_DecodeErrorBehavior(DecodeErrorFail) {}

CVeskDBARowset1::~CVeskDBARowset1() {
    if (m_pTarnDBARowset != nullptr) m_pTarnDBARowset->Release();
}

void CVeskDBARowset1::Initialize(CTarnDBARowset* wrapped, const CVeskDBAEncryptionKey& key) {
    if (BindWrapped(wrapped)) m_EncryptionKey = key;
}

void CVeskDBARowset1::Initialize(CTarnDBARowset* wrapped) { BindWrapped(wrapped); }

bool CVeskDBARowset1::BindWrapped(CTarnDBARowset* wrapped) {
    if (m_pTarnDBARowset != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgAlreadyInitialized, nullptr);
        return false;
    }
    if (wrapped == nullptr) return false;
    m_pTarnDBARowset = wrapped;
    m_pTarnDBARowset->AddRef();
    return true;
}

template <int (CTarnDBARowset::*operation)()>
int CVeskDBARowset1::Forward() {
    if (ConnectCheck() == 0) return 0;
    return (m_pTarnDBARowset->*operation)();
}

// A failed query leaves `out` as the query left it and keeps nothing; a kept
// answer is given as 1, whatever non-zero value the query returned.
template <class Cache, class Key, class Value>
int CVeskDBARowset1::AnswerCached(Cache& cache, Key key, Value& out,
                                  int (CTarnDBARowset::*query)(Key, Value&)) {
    if (ConnectCheck() == 0) return 0;
    const auto cacheKey = CacheKey(key);
    if (const Value* kept = cache.Find(cacheKey)) {
        out = *kept;
        return 1;
    }
    if ((m_pTarnDBARowset->*query)(key, out) == 0) return 0;
    cache.Add(cacheKey, out);
    return 1;
}

int CVeskDBARowset1::MoveNext() { return Forward<&CTarnDBARowset::MoveNext>(); }

int CVeskDBARowset1::IsEOF() { return Forward<&CTarnDBARowset::IsEOF>(); }

int CVeskDBARowset1::AddNew() { return Forward<&CTarnDBARowset::AddNew>(); }

int CVeskDBARowset1::Delete() { return Forward<&CTarnDBARowset::Delete>(); }

int CVeskDBARowset1::Update() { return Forward<&CTarnDBARowset::Update>(); }

int CVeskDBARowset1::GetColumnCount(unsigned long& count) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumnCount(count);
}

int CVeskDBARowset1::GetColumnNo(const char* name, unsigned long& column) {
    return AnswerCached(m_mapColumnNo, name, column, &CTarnDBARowset::GetColumnNo);
}

int CVeskDBARowset1::GetColumnName(unsigned long column, CString& name) {
    return AnswerCached(m_mapColumnName, column, name, &CTarnDBARowset::GetColumnName);
}

int CVeskDBARowset1::GetColumnSize(unsigned long column, unsigned long& size) {
    return AnswerCached(m_mapColumnSize, column, size, &CTarnDBARowset::GetColumnSize);
}

int CVeskDBARowset1::GetColumnSize(const char* name, unsigned long& size) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumnSize(column, size); });
}

int CVeskDBARowset1::GetColumnType(unsigned long column, unsigned short& type) {
    return AnswerCached(m_mapColumnType, column, type, &CTarnDBARowset::GetColumnType);
}

int CVeskDBARowset1::GetColumnType(const char* name, unsigned short& type) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumnType(column, type); });
}

int CVeskDBARowset1::IsColumnExist(const char* name, int& exists) {
    return AnswerCached(m_mapColumnExist, name, exists, &CTarnDBARowset::IsColumnExist);
}

int CVeskDBARowset1::IsBLOB(unsigned long column, int& isBLOB) {
    return AnswerCached(m_mapBLOB, column, isBLOB, &CTarnDBARowset::IsBLOB);
}

int CVeskDBARowset1::IsBLOB(const char* name, int& isBLOB) {
    return OnColumnNamed(*this, name, [&](unsigned long column) { return IsBLOB(column, isBLOB); });
}

CTarnDBARowset* CVeskDBARowset1::GetTarnDBARowset() { return m_pTarnDBARowset; }

CVeskDBARowset1::DecodeErrorBehavior CVeskDBARowset1::GetDecodeErrorBehavior() {
    return m_DecodeErrorBehavior;
}

void CVeskDBARowset1::SetDecodeErrorBehavior(DecodeErrorBehavior behavior) {
    m_DecodeErrorBehavior = behavior;
}

int CVeskDBARowset1::ConnectCheck() {
    if (m_pTarnDBARowset != nullptr) return 1;
    SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgNotInitialized,
                     nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Encoded columns, typed reads and writes, and BLOB column access.
// ---------------------------------------------------------------------------

int CVeskDBARowset1::GetColumn(unsigned long column, COleDateTime& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

// Decodes an encoded column's text; an encoded value that decodes to nothing
// reads as NULL, while a plain empty string stays a string.
int CVeskDBARowset1::GetColumn(unsigned long column, CString& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    const int read = m_pTarnDBARowset->GetColumn(column, value, isNull);
    if (read == 0 || isNull != 0) return read;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0) return read;
    const int decoded = Decode(value, type, value);
    if (decoded != 0 && value.IsEmpty()) isNull = 1;
    return decoded;
}

int CVeskDBARowset1::GetColumn(unsigned long column, __int64& value, unsigned char& scale,
                               int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, scale, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, double& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, long& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, short& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(unsigned long column, unsigned char& value, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumn(column, value, isNull);
}

int CVeskDBARowset1::GetColumn(const char* name, COleDateTime& value, int& isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, CString& value, int& isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, __int64& value, unsigned char& scale,
                               int& isNull) {
    return OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumn(column, value, scale, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, double& value, int& isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, long& value, int& isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, short& value, int& isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

int CVeskDBARowset1::GetColumn(const char* name, unsigned char& value, int& isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetColumn(column, value, isNull); });
}

namespace {

// Gives up one COM reference when it goes out of scope.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using ComHolder = std::unique_ptr<Interface, ComRelease>;

// A new, NULL BLOB buffer from the factory, with one reference for the caller.
CVeskDBABLOBData1* NewBLOBData() {
    CTarnBaseClass* object = nullptr;
    VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object);
    return static_cast<CVeskDBABLOBData1*>(object);
}

}  // namespace

// The block is sized by the announced length and must be filled exactly.
int CVeskDBARowset1::GetBLOBColumn(unsigned long column, CVeskDBABLOBData1** data) {
    if (ConnectCheck() == 0) return 0;
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    if (GetBLOBStream(column, &stream, isNull, length) == 0) return 0;
    const ComHolder<ISequentialStream> holder(stream);
    if (isNull != 0) {
        *data = NewBLOBData();
        return 1;
    }
    std::unique_ptr<unsigned char[]> block(new unsigned char[length]);
    unsigned char* blockData = block.get();
    unsigned long count = length;
    if (ReadSequentialStream(stream, blockData, count) == 0 || count != length) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgDecodeFailed,
                         veskdba::kCodeDecodeFailed);
        return 0;
    }
    CVeskDBABLOBData1* buffer = NewBLOBData();
    buffer->Attach(block.release(), length);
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
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return GetBLOBColumn(column, data); });
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, ISequentialStream*& stream, int& isNull,
                                   unsigned long& length) {
    return OnColumnNamed(*this, name, [&](unsigned long column) {
        return GetBLOBColumn(column, stream, isNull, length);
    });
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, ISequentialStream*& stream, int& isNull) {
    return OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetBLOBColumn(column, stream, isNull); });
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, const char* fileName, int& isNull) {
    return OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetBLOBColumn(column, fileName, isNull); });
}

// Raw bytes would bypass the encoding, so encoded columns refuse them.
int CVeskDBARowset1::GetColumnAsBytes(unsigned long column,
                                      CArray<unsigned char, const unsigned char&>& bytes,
                                      int& isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) != 0) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgEncodedColumnNotSupported, nullptr);
        return 0;
    }
    return m_pTarnDBARowset->GetColumnAsBytes(column, bytes, isNull);
}

int CVeskDBARowset1::GetColumnAsBytes(const char* name,
                                      CArray<unsigned char, const unsigned char&>& bytes,
                                      int& isNull) {
    return OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumnAsBytes(column, bytes, isNull); });
}

namespace {

// The frame of the numeric writes, after ConnectCheck: a NULL, and any value
// for a plain column, goes to `writePlain` unchanged; otherwise the value's
// text, made by `text` only then, goes encoded into the wrapped string write
// with a NULL flag of 0. A failed encryption writes nothing and reports
// nothing.
template <class WritePlain, class Text>
int WriteTypedValue(CVeskDBARowset1& rowset, CTarnDBARowset& wrapped, unsigned long column,
                    int isNull, WritePlain writePlain, Text text) {
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    if (rowset.IsEncodeColumn(static_cast<unsigned int>(column), type) == 0 || isNull != 0) {
        return writePlain();
    }
    CString encoded;
    if (rowset.Encode(text(), type, encoded) == 0) return 0;
    return wrapped.SetColumn(column, encoded.GetString(), 0);
}

}  // namespace

// A date-time is never encoded, not even into an encoded column.
int CVeskDBARowset1::SetColumn(unsigned long column, COleDateTime value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->SetColumn(column, value, isNull);
}

// The wrapped rowset always gets the rowset's own copy. A string for an
// encrypted column is first cut, at a character boundary, to what the
// column's size leaves room for once encrypted.
int CVeskDBARowset1::SetColumn(unsigned long column, const char* value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    CString copy(value);
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) != 0 && isNull == 0) {
        if (type == EncodeEA) {
            unsigned long size = 0;
            if (GetColumnSize(column, size) == 0) return 0;
            const int limit = veskdba::EncryptedStringLimit(size);
            if (copy.GetLength() > limit) copy = TarnBpDBCSLeft(copy, limit);
        }
        if (Encode(copy, type, copy) == 0) return 0;
    }
    return m_pTarnDBARowset->SetColumn(column, copy.GetString(), isNull);
}

int CVeskDBARowset1::SetColumn(unsigned long column, __int64 value, unsigned char scale,
                               int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteTypedValue(
        *this, *m_pTarnDBARowset, column, isNull,
        [&] { return m_pTarnDBARowset->SetColumn(column, value, scale, isNull); },
        [&] { return veskdba::DecimalText(value, scale); });
}

int CVeskDBARowset1::SetColumn(unsigned long column, double value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteTypedValue(
        *this, *m_pTarnDBARowset, column, isNull,
        [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::FixedText(value); });
}

int CVeskDBARowset1::SetColumn(unsigned long column, long value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteTypedValue(
        *this, *m_pTarnDBARowset, column, isNull,
        [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::IntegerText(value); });
}

// Widened with its sign.
int CVeskDBARowset1::SetColumn(unsigned long column, short value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteTypedValue(
        *this, *m_pTarnDBARowset, column, isNull,
        [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::IntegerText(static_cast<long>(value)); });
}

// Widened without sign.
int CVeskDBARowset1::SetColumn(unsigned long column, unsigned char value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    return WriteTypedValue(
        *this, *m_pTarnDBARowset, column, isNull,
        [&] { return m_pTarnDBARowset->SetColumn(column, value, isNull); },
        [&] { return veskdba::IntegerText(static_cast<long>(value)); });
}

int CVeskDBARowset1::SetColumn(const char* name, COleDateTime value, int isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, const char* value, int isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, __int64 value, unsigned char scale, int isNull) {
    return OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetColumn(column, value, scale, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, double value, int isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, long value, int isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, short value, int isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

int CVeskDBARowset1::SetColumn(const char* name, unsigned char value, int isNull) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetColumn(column, value, isNull); });
}

// The buffer's bytes go through a memory stream over a copy of them, so the
// buffer may change before the wrapped rowset reads them.
int CVeskDBARowset1::SetBLOBColumn(unsigned long column, CVeskDBABLOBData1* data) {
    if (ConnectCheck() == 0) return 0;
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
// never opens it. The file is read ahead, as the encoding stream asks for 1023
// bytes at a time.
int CVeskDBARowset1::SetBLOBColumn(unsigned long column, const char* fileName, int isNull) {
    if (ConnectCheck() == 0) return 0;
    if (isNull != 0) return SetBLOBStream(column, nullptr, 0, isNull);
    IStream* opened = nullptr;
    if (FAILED(SHCreateStreamOnFileA(fileName, STGM_READ | STGM_SHARE_DENY_WRITE, &opened)) ||
        opened == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgFileOpenFailed,
                         nullptr);
        return 0;
    }
    const ComHolder<IStream> file(opened);
    STATSTG stat = {};
    if (FAILED(file->Stat(&stat, STATFLAG_NONAME))) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgFileSizeFailed,
                         nullptr);
        return 0;
    }
    if ((stat.cbSize.QuadPart >> 32) != 0) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgFileTooLarge,
                         nullptr);
        return 0;
    }
    const ComHolder<ISequentialStream> readAhead(new CVeskDBAReadAheadStream(file.get()));
    return SetBLOBStream(column, readAhead.get(), static_cast<unsigned long>(stat.cbSize.QuadPart),
                         0);
}

int CVeskDBARowset1::SetBLOBColumn(const char* name, CVeskDBABLOBData1* data) {
    return OnColumnNamed(*this, name,
                         [&](unsigned long column) { return SetBLOBColumn(column, data); });
}

int CVeskDBARowset1::SetBLOBColumn(const char* name, ISequentialStream* stream,
                                   unsigned long length, int isNull) {
    return OnColumnNamed(*this, name, [&](unsigned long column) {
        return SetBLOBColumn(column, stream, length, isNull);
    });
}

int CVeskDBARowset1::SetBLOBColumn(const char* name, const char* fileName, int isNull) {
    return OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetBLOBColumn(column, fileName, isNull); });
}

// Raw bytes would bypass the encoding, so encoded columns refuse them, a NULL
// included.
int CVeskDBARowset1::SetColumnAsBytes(unsigned long column, const unsigned char* bytes,
                                      unsigned int length, int isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) != 0) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgEncodedColumnNotSupported, nullptr);
        return 0;
    }
    return m_pTarnDBARowset->SetColumnAsBytes(column, bytes, length, isNull);
}

int CVeskDBARowset1::SetColumnAsBytes(const char* name, const unsigned char* bytes,
                                      unsigned int length, int isNull) {
    return OnColumnNamed(*this, name, [&](unsigned long column) {
        return SetColumnAsBytes(column, bytes, length, isNull);
    });
}

namespace {

// The stored name of an encoded column begins with one of these seven bytes,
// letter case included; all three begin with the same four.
constexpr char kPrefix16[] = "TnEN16_";
constexpr char kPrefix64[] = "TnEN64_";
constexpr char kPrefixEA[] = "TnENEA_";
constexpr std::size_t kSharedPrefixLength = 4;

// GetColumnType's code of a character column.
constexpr unsigned short kCharacterColumnType = 129;

// The encoding that the name's prefix asks for, before the column's type is
// considered. Asked on every string read and most writes: a plain name is
// turned away by its first byte. A byte is read only when all before it
// matched, so that a shorter name stops at its terminator.
CVeskDBARowset1::ColumnType EncodingNamedBy(const char* name) {
    if (name == nullptr) return CVeskDBARowset1::EncodeNone;
    for (std::size_t i = 0; i < kSharedPrefixLength; ++i) {
        if (name[i] != kPrefix64[i]) return CVeskDBARowset1::EncodeNone;
    }
    // The three bytes after the shared four, compared straight.
    const auto endsAs = [name](const char* prefix) {
        return name[4] == prefix[4] && name[5] == prefix[5] && name[6] == prefix[6];
    };
    if (endsAs(kPrefix64)) return CVeskDBARowset1::Encode64;
    if (endsAs(kPrefix16)) return CVeskDBARowset1::Encode16;
    if (endsAs(kPrefixEA)) return CVeskDBARowset1::EncodeEA;
    return CVeskDBARowset1::EncodeNone;
}

// The input of a conversion, intact while `out` is written: a copy of `text`;
// or `out` itself when `text` is its whole content (as the string read and
// write pass it) and the conversion builds its result apart before assigning
// it, which all do but encryption and decryption.
const CString& ConversionInput(const char* text, CVeskDBARowset1::ColumnType type,
                               const CString& out, CString& copy) {
    if (type != CVeskDBARowset1::EncodeEA && text == out.GetString() &&
        std::strlen(text) == static_cast<std::size_t>(out.GetLength())) {
        return out;
    }
    copy = text;
    return copy;
}

// The keyless half of both directions: EncodeNone copies `input`, Encode16 and
// Encode64 convert it with `base16` or `base64`, and a type outside the
// enumeration leaves `out` as it was. EncodeEA is each direction's own.
void ConvertKeyless(const CString& input, CVeskDBARowset1::ColumnType type,
                    CString (*base16)(const CString&), CString (*base64)(const CString&),
                    CString& out) {
    switch (type) {
        case CVeskDBARowset1::EncodeNone:
            out = input;
            return;
        case CVeskDBARowset1::Encode16:
            out = base16(input);
            return;
        case CVeskDBARowset1::Encode64:
            out = base64(input);
            return;
        case CVeskDBARowset1::EncodeEA:
            return;
    }
}

}  // namespace

// A prefix counts only on a column of the type it asks for: base-16 and base64
// on character columns, encryption on character and BLOB columns. A name
// without a prefix is settled without any query.
int CVeskDBARowset1::IsEncodeColumn(const char* name, ColumnType& type) {
    type = EncodeNone;
    const ColumnType named = EncodingNamedBy(name);
    if (named == EncodeNone) return 0;
    int isBLOB = 0;
    if (named == EncodeEA && IsBLOB(name, isBLOB) == 0) return 0;
    unsigned short typeCode = 0;
    if (GetColumnType(name, typeCode) == 0) return 0;
    if (typeCode != kCharacterColumnType && isBLOB == 0) return 0;
    type = named;
    return 1;
}

int CVeskDBARowset1::IsEncodeColumn(unsigned int column, ColumnType& type) {
    type = EncodeNone;
    CString columnName;
    if (GetColumnName(column, columnName) == 0) return 0;
    return IsEncodeColumn(columnName.GetString(), type);
}

// `text` may point into `out`.
int CVeskDBARowset1::Encode(const char* text, ColumnType type, CString& out) {
    CString copy;
    const CString& plain = ConversionInput(text, type, out, copy);
    if (type == EncodeEA) {
        return TarnBpStringEncodeEA(plain, m_EncryptionKey.m_EncodeKey, out) != 0 ? 1 : 0;
    }
    ConvertKeyless(plain, type, TarnBpStringEncode16, TarnBpStringEncode64, out);
    return 1;
}

// `text` may point into `out`. Only a decryption can fail; the base-16 and
// base64 decoders always give a text.
int CVeskDBARowset1::Decode(const char* text, ColumnType type, CString& out) {
    CString copy;
    const CString& stored = ConversionInput(text, type, out, copy);
    if (type != EncodeEA) {
        ConvertKeyless(stored, type, TarnBpStringDecode16, TarnBpStringDecode64, out);
        return 1;
    }
    if (TarnBpStringDecodeEA(stored, m_EncryptionKey.m_DecodeKey, out) != 0) return 1;
    if (m_DecodeErrorBehavior == DecodeErrorEmpty) {
        out.Empty();
        return 1;
    }
    SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgDecodeFailed,
                     veskdba::kCodeDecodeFailed);
    return 0;
}

// The first existing candidate wins: the name itself, then the name under the
// prefixes "TnEN64_", "TnEN16_" and "TnENEA_". Only existence is tested.
int CVeskDBARowset1::ResolveColumnName(const char* name, CString& storedName) {
    if (ConnectCheck() == 0) return 0;
    const CString plainName(name);
    for (const char* prefix : {"", kPrefix64, kPrefix16, kPrefixEA}) {
        const CString candidate = prefix + plainName;
        int exists = 0;
        if (IsColumnExist(candidate, exists) != 0 && exists != 0) {
            storedName = candidate;
            return 1;
        }
    }
    return 0;
}

namespace {

// The stored format counts lengths in 32 bits.
constexpr unsigned long kMaxBLOBLength = 0xFFFFFFFFul;
// Reads into a BLOB buffer move this much at a time, reads into a file twice as much.
constexpr ULONG kBufferChunkLength = 1024;
constexpr ULONG kFileChunkLength = 2048;

// Only a column that classifies as encrypted holds the stored BLOB format; any
// other outcome, a failed classification included, passes the bytes through.
CVeskDBASequentialStream::StreamMode BLOBStreamMode(CVeskDBARowset1& rowset, unsigned long column,
                                                    CVeskDBASequentialStream::StreamMode coded) {
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    if (rowset.IsEncodeColumn(static_cast<unsigned int>(column), type) != 0 &&
        type == CVeskDBARowset1::EncodeEA) {
        return coded;
    }
    return CVeskDBASequentialStream::ModePassThrough;
}

enum class FileCopy { Done, NotCreated, AccessDenied, Failed };

// Copies `stream` into the file `fileName`, created after the first successful
// read. S_FALSE is success too: column streams may end with it. A failed write
// (a full disk) is a failure, and so is a count other than what a stream of
// this library announced; `created` tells whether the file now exists.
FileCopy CopyStreamToFile(ISequentialStream* stream, const char* fileName, bool& created) {
    ULONG expected = 0;
    auto* decoder = dynamic_cast<CVeskDBASequentialStream*>(stream);
    const bool announced = decoder != nullptr && SUCCEEDED(decoder->GetSize(&expected));
    unsigned char buffer[kFileChunkLength] = {};
    unsigned long long total = 0;
    CFile file;
    try {
        for (;;) {
            ULONG count = 0;
            const HRESULT hr = stream->Read(buffer, kFileChunkLength, &count);
            if (hr == STG_E_ACCESSDENIED) return FileCopy::AccessDenied;
            if ((hr != S_OK && hr != S_FALSE) || count > kFileChunkLength) return FileCopy::Failed;
            if (!created) {
                if (!file.Open(fileName,
                               CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
                    return FileCopy::NotCreated;
                }
                created = true;
            }
            if (count > 0) file.Write(buffer, count);
            total += count;
            if (announced && total > expected) return FileCopy::Failed;
            if (count < kFileChunkLength) break;
        }
        file.Flush();
        file.Close();
    } catch (const CFileException&) {
        return FileCopy::Failed;
    }
    return announced && total != expected ? FileCopy::Failed : FileCopy::Done;
}

}  // namespace

// The caller receives the plain bytes: `length` becomes what the new stream
// announces.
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
    ComHolder<CVeskDBASequentialStream> decoder(
        new CVeskDBASequentialStream(m_EncryptionKey.m_DecodeKey));
    const auto mode = BLOBStreamMode(*this, column, CVeskDBASequentialStream::ModeDecode);
    if (FAILED(decoder->AttachSource(columnStream, static_cast<ULONG>(length), mode))) return 0;
    ULONG size = 0;
    if (FAILED(decoder->GetSize(&size))) return 0;
    length = size;
    *stream = decoder.release();
    return 1;
}

// The wrapped rowset pulls the stored bytes from a stream of this library,
// during the call or later with a reference of its own.
int CVeskDBARowset1::SetBLOBStream(unsigned long column, ISequentialStream* stream,
                                   unsigned long length, int isNull) {
    if (isNull != 0) return m_pTarnDBARowset->SetBLOBStream(column, stream, length, isNull);
    if (length > kMaxBLOBLength) return 0;
    const ComHolder<CVeskDBASequentialStream> encoder(
        new CVeskDBASequentialStream(m_EncryptionKey.m_EncodeKey));
    const auto mode = BLOBStreamMode(*this, column, CVeskDBASequentialStream::ModeEncode);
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
    unsigned char chunk[kBufferChunkLength];
    unsigned long appended = 0;
    ULONG count = kBufferChunkLength;
    int result = 1;
    while (count == kBufferChunkLength) {
        count = 0;
        const HRESULT hr = stream->Read(chunk, kBufferChunkLength, &count);
        if (hr == STG_E_ACCESSDENIED) break;
        if (hr == E_FAIL && count == 0) {
            SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgDecodeFailed,
                             veskdba::kCodeDecodeFailed);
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
// other failure, a full disk or a short value included, leaves no file behind.
int CVeskDBARowset1::SequentialStreamToFile(ISequentialStream* stream, const char* fileName,
                                            int& isNull) {
    if (fileName == nullptr) return 1;
    bool created = false;
    const FileCopy outcome = CopyStreamToFile(stream, fileName, created);
    if (outcome == FileCopy::Done) return 1;
    if (outcome == FileCopy::NotCreated) return 0;
    if (created) DeleteFileA(fileName);
    if (outcome == FileCopy::AccessDenied) {
        isNull = 1;
        return 1;
    }
    SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgDecodeFailed,
                     veskdba::kCodeDecodeFailed);
    return 0;
}
