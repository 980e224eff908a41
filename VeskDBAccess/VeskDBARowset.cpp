#include "VeskDBAccess/VeskDBARowset.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "VeskDBAccess/VeskDBABLOBData.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "VeskDBAccess/VeskDBAValueText.h"
#include "platform/CFile.h"
#include "platform/ShellApi.h"
#include "tarn/base/TarnBpString.h"

namespace {

constexpr char kSourceFile[] = "VeskDBARowset";

// Answers from `cache` when it holds `key`; otherwise runs `query`, which
// writes into `out`, and keeps a successful answer for good. A failed query
// leaves `out` as the query left it and caches nothing.
template <class Key, class Value, class Query>
int AnswerCached(std::unordered_map<Key, Value>& cache, const Key& key, Value& out, Query query) {
    const auto found = cache.find(key);
    if (found != cache.end()) {
        out = found->second;
        return 1;
    }
    if (query() == 0) return 0;
    cache.emplace(key, out);
    return 1;
}

}  // namespace

CVeskDBARowset1::CVeskDBARowset1()
    : m_pTarnDBARowset(nullptr), m_DecodeErrorBehavior(DecodeErrorFail) {}

CVeskDBARowset1::~CVeskDBARowset1() {
    if (m_pTarnDBARowset != nullptr) m_pTarnDBARowset->Release();
}

void CVeskDBARowset1::Initialize(CTarnDBARowset* wrapped, const CVeskDBAEncryptionKey& key) {
    if (m_pTarnDBARowset != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgAlreadyInitialized, nullptr);
        return;
    }
    if (wrapped == nullptr) return;
    m_pTarnDBARowset = wrapped;
    m_pTarnDBARowset->AddRef();
    m_EncryptionKey = key;
}

void CVeskDBARowset1::Initialize(CTarnDBARowset* wrapped) {
    if (m_pTarnDBARowset != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgAlreadyInitialized, nullptr);
        return;
    }
    if (wrapped == nullptr) return;
    m_pTarnDBARowset = wrapped;
    m_pTarnDBARowset->AddRef();
}

int CVeskDBARowset1::MoveNext() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->MoveNext();
}

int CVeskDBARowset1::IsEOF() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->IsEOF();
}

int CVeskDBARowset1::AddNew() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->AddNew();
}

int CVeskDBARowset1::Delete() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->Delete();
}

int CVeskDBARowset1::Update() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->Update();
}

int CVeskDBARowset1::GetColumnCount(unsigned long& count) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBARowset->GetColumnCount(count);
}

int CVeskDBARowset1::GetColumnNo(const char* name, unsigned long& column) {
    if (ConnectCheck() == 0) return 0;
    return AnswerCached(m_mapColumnNo, CString(name), column,
                        [&] { return m_pTarnDBARowset->GetColumnNo(name, column); });
}

int CVeskDBARowset1::GetColumnName(unsigned long column, CString& name) {
    if (ConnectCheck() == 0) return 0;
    return AnswerCached(m_mapColumnName, column, name,
                        [&] { return m_pTarnDBARowset->GetColumnName(column, name); });
}

int CVeskDBARowset1::GetColumnSize(unsigned long column, unsigned long& size) {
    if (ConnectCheck() == 0) return 0;
    return AnswerCached(m_mapColumnSize, column, size,
                        [&] { return m_pTarnDBARowset->GetColumnSize(column, size); });
}

int CVeskDBARowset1::GetColumnSize(const char* name, unsigned long& size) {
    unsigned long column = 0;
    if (GetColumnNo(name, column) == 0) return 0;
    return GetColumnSize(column, size);
}

int CVeskDBARowset1::GetColumnType(unsigned long column, unsigned short& type) {
    if (ConnectCheck() == 0) return 0;
    return AnswerCached(m_mapColumnType, column, type,
                        [&] { return m_pTarnDBARowset->GetColumnType(column, type); });
}

int CVeskDBARowset1::GetColumnType(const char* name, unsigned short& type) {
    unsigned long column = 0;
    if (GetColumnNo(name, column) == 0) return 0;
    return GetColumnType(column, type);
}

int CVeskDBARowset1::IsColumnExist(const char* name, int& exists) {
    if (ConnectCheck() == 0) return 0;
    return AnswerCached(m_mapColumnExist, CString(name), exists,
                        [&] { return m_pTarnDBARowset->IsColumnExist(name, exists); });
}

int CVeskDBARowset1::IsBLOB(unsigned long column, int& isBLOB) {
    if (ConnectCheck() == 0) return 0;
    return AnswerCached(m_mapBLOB, column, isBLOB,
                        [&] { return m_pTarnDBARowset->IsBLOB(column, isBLOB); });
}

int CVeskDBARowset1::IsBLOB(const char* name, int& isBLOB) {
    unsigned long column = 0;
    if (GetColumnNo(name, column) == 0) return 0;
    return IsBLOB(column, isBLOB);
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
// Encoded columns, typed reads and writes, and BLOB column access. These land
// in their own steps; until then each fails with 0 and touches nothing.
// ---------------------------------------------------------------------------

namespace {

// Runs `operation` on the number of the column called `name`, exactly as
// spelled; 0 when the rowset cannot name the column (GetColumnNo reports).
template <class Operation>
int OnColumnNamed(CVeskDBARowset1& rowset, const char* name, Operation operation) {
    unsigned long column = 0;
    if (rowset.GetColumnNo(name, column) == 0) return 0;
    return operation(column);
}

}  // namespace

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

int CVeskDBARowset1::GetBLOBColumn(unsigned long, CVeskDBABLOBData1**) { return 0; }
int CVeskDBARowset1::GetBLOBColumn(unsigned long, ISequentialStream*&, int&, unsigned long&) {
    return 0;
}
int CVeskDBARowset1::GetBLOBColumn(unsigned long, ISequentialStream*&, int&) { return 0; }
int CVeskDBARowset1::GetBLOBColumn(unsigned long, const char*, int&) { return 0; }
int CVeskDBARowset1::GetBLOBColumn(const char*, CVeskDBABLOBData1**) { return 0; }
int CVeskDBARowset1::GetBLOBColumn(const char*, ISequentialStream*&, int&, unsigned long&) {
    return 0;
}
int CVeskDBARowset1::GetBLOBColumn(const char*, ISequentialStream*&, int&) { return 0; }
int CVeskDBARowset1::GetBLOBColumn(const char*, const char*, int&) { return 0; }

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

// The encoded path of a typed write: `text` goes encoded into the wrapped
// string write with a NULL flag of 0. A failed encryption writes nothing and
// reports nothing.
int WriteEncodedText(CVeskDBARowset1& rowset, CTarnDBARowset& wrapped, unsigned long column,
                     const CString& text, CVeskDBARowset1::ColumnType type) {
    CString encoded;
    if (rowset.Encode(text, type, encoded) == 0) return 0;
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
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0 || isNull != 0) {
        return m_pTarnDBARowset->SetColumn(column, value, scale, isNull);
    }
    return WriteEncodedText(*this, *m_pTarnDBARowset, column, veskdba::DecimalText(value, scale),
                            type);
}

int CVeskDBARowset1::SetColumn(unsigned long column, double value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0 || isNull != 0) {
        return m_pTarnDBARowset->SetColumn(column, value, isNull);
    }
    return WriteEncodedText(*this, *m_pTarnDBARowset, column, veskdba::FixedText(value), type);
}

int CVeskDBARowset1::SetColumn(unsigned long column, long value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0 || isNull != 0) {
        return m_pTarnDBARowset->SetColumn(column, value, isNull);
    }
    return WriteEncodedText(*this, *m_pTarnDBARowset, column, veskdba::IntegerText(value), type);
}

int CVeskDBARowset1::SetColumn(unsigned long column, short value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0 || isNull != 0) {
        return m_pTarnDBARowset->SetColumn(column, value, isNull);
    }
    return WriteEncodedText(*this, *m_pTarnDBARowset, column,
                            veskdba::IntegerText(static_cast<long>(value)), type);
}

int CVeskDBARowset1::SetColumn(unsigned long column, unsigned char value, int isNull) {
    if (ConnectCheck() == 0) return 0;
    ColumnType type = EncodeNone;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0 || isNull != 0) {
        return m_pTarnDBARowset->SetColumn(column, value, isNull);
    }
    return WriteEncodedText(*this, *m_pTarnDBARowset, column,
                            veskdba::IntegerText(static_cast<long>(value)), type);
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

int CVeskDBARowset1::SetBLOBColumn(unsigned long, CVeskDBABLOBData1*) { return 0; }
int CVeskDBARowset1::SetBLOBColumn(unsigned long, ISequentialStream*, unsigned long, int) {
    return 0;
}
int CVeskDBARowset1::SetBLOBColumn(unsigned long, const char*, int) { return 0; }
int CVeskDBARowset1::SetBLOBColumn(const char*, CVeskDBABLOBData1*) { return 0; }
int CVeskDBARowset1::SetBLOBColumn(const char*, ISequentialStream*, unsigned long, int) {
    return 0;
}
int CVeskDBARowset1::SetBLOBColumn(const char*, const char*, int) { return 0; }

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
// letter case included.
constexpr std::size_t kPrefixLength = 7;
constexpr char kPrefix16[] = "TnEN16_";
constexpr char kPrefix64[] = "TnEN64_";
constexpr char kPrefixEA[] = "TnENEA_";

// GetColumnType's code of a character column.
constexpr unsigned short kCharacterColumnType = 129;

bool HasPrefix(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, kPrefixLength) == 0;
}

// The encoding that the name's prefix asks for, before the column's type is
// considered.
CVeskDBARowset1::ColumnType EncodingNamedBy(const char* name) {
    if (name == nullptr) return CVeskDBARowset1::EncodeNone;
    if (HasPrefix(name, kPrefix64)) return CVeskDBARowset1::Encode64;
    if (HasPrefix(name, kPrefix16)) return CVeskDBARowset1::Encode16;
    if (HasPrefix(name, kPrefixEA)) return CVeskDBARowset1::EncodeEA;
    return CVeskDBARowset1::EncodeNone;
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

// `text` may point into `out`: it is copied before `out` is written.
int CVeskDBARowset1::Encode(const char* text, ColumnType type, CString& out) {
    const CString plain(text);
    switch (type) {
        case EncodeNone:
            out = plain;
            return 1;
        case Encode16:
            out = TarnBpStringEncode16(plain);
            return 1;
        case Encode64:
            out = TarnBpStringEncode64(plain);
            return 1;
        case EncodeEA:
            return TarnBpStringEncodeEA(plain, m_EncryptionKey.m_EncodeKey, out) != 0 ? 1 : 0;
    }
    return 1;
}

// `text` may point into `out`: it is copied before `out` is written. Only a
// decryption can fail; the base-16 and base64 decoders always give a text.
int CVeskDBARowset1::Decode(const char* text, ColumnType type, CString& out) {
    const CString stored(text);
    switch (type) {
        case EncodeNone:
            out = stored;
            return 1;
        case Encode16:
            out = TarnBpStringDecode16(stored);
            return 1;
        case Encode64:
            out = TarnBpStringDecode64(stored);
            return 1;
        case EncodeEA:
            if (TarnBpStringDecodeEA(stored, m_EncryptionKey.m_DecodeKey, out) != 0) return 1;
            if (m_DecodeErrorBehavior == DecodeErrorEmpty) {
                out.Empty();
                return 1;
            }
            SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgDecodeFailed,
                             veskdba::kCodeDecodeFailed);
            return 0;
    }
    return 1;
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

int CVeskDBARowset1::GetBLOBStream(unsigned long, ISequentialStream**, int&, unsigned long&) {
    return 0;
}
int CVeskDBARowset1::SetBLOBStream(unsigned long, ISequentialStream*, unsigned long, int) {
    return 0;
}
int CVeskDBARowset1::ReadSequentialStream(ISequentialStream*, unsigned char*&, unsigned long&) {
    return 0;
}
int CVeskDBARowset1::SequentialStreamToFile(ISequentialStream*, const char*, int&) { return 0; }
