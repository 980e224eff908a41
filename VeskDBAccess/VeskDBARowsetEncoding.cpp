// Encoded columns: classification by name prefix and column type, the
// conversions to and from the stored text, and stored names from plain names.
#include <climits>
#include <cstring>
#include <initializer_list>
#include <typeinfo>
#include <utility>

#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"
#include "VeskDBAccess/VeskDBASharedEncodings.h"
#include "VeskDBAccess/VeskDBAValueText.h"
#include "tarn/base/TarnBpString.h"

CVeskDBARowset1::DecodeErrorBehavior CVeskDBARowset1::GetDecodeErrorBehavior() {
    return m_DecodeErrorBehavior;
}

void CVeskDBARowset1::SetDecodeErrorBehavior(DecodeErrorBehavior behavior) {
    m_DecodeErrorBehavior = behavior;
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
// write pass it), since every conversion reads its input whole before it
// writes its result.
const CString& ConversionInput(const char* text, const CString& out, CString& copy) {
    if (text == out.GetString() && std::strlen(text) == static_cast<std::size_t>(out.GetLength())) {
        return out;
    }
    copy = text;
    return copy;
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
    unsigned short typeCode = 0;
    if ((named == EncodeEA && IsBLOB(name, isBLOB) == 0) || GetColumnType(name, typeCode) == 0) {
        m_classificationFailed = true;
        return 0;
    }
    if (typeCode != kCharacterColumnType && isBLOB == 0) return 0;
    type = named;
    return 1;
}

int CVeskDBARowset1::IsEncodeColumn(unsigned int column, ColumnType& type) {
    type = EncodeNone;
    CString columnName;
    if (GetColumnName(column, columnName) == 0) {
        m_classificationFailed = true;
        return 0;
    }
    return IsEncodeColumn(columnName.GetString(), type);
}

// Only the classification of this class notes its failed queries: a derived
// class's own answers as it says.
// The queries behind a classification are answered from the rowset's caches
// for good, so an object of this class classifies each column once; reading
// loops then skip the chain of virtual calls.
unsigned long long CVeskDBARowset1::SharingSerial() const {
    if (!m_sharedEncodings || m_pTarnDBARowset == nullptr ||
        typeid(*this) != typeid(CVeskDBARowset1) ||
        typeid(*m_pTarnDBARowset) != typeid(CTarnDBARowset)) {
        return 0;
    }
    return m_pTarnDBARowset->GetDescriptionSerial();
}

int CVeskDBARowset1::ColumnEncoding(unsigned long column, ColumnType& type) {
    const bool keeps = typeid(*this) == typeid(CVeskDBARowset1);
    const unsigned long long serial = keeps ? SharingSerial() : 0;
    if (keeps) {
        if (const ColumnType* known = m_mapEncoding.Find(column)) {
            type = *known;
            return type == EncodeNone ? 0 : 1;
        }
        if (const int* shared = serial != 0 ? m_sharedEncodings->Find(serial, column) : nullptr) {
            type = static_cast<ColumnType>(*shared);
            m_mapEncoding.Add(column, type);
            return type == EncodeNone ? 0 : 1;
        }
    }
    type = EncodeNone;
    m_classificationFailed = false;
    // The classification counts columns in 32 bits: a larger number names no
    // column, and is never narrowed to one that does.
    if (column > UINT_MAX) return 0;
    if (IsEncodeColumn(static_cast<unsigned int>(column), type) == 0) type = EncodeNone;
    if (m_classificationFailed) return -1;
    if (keeps) m_mapEncoding.Add(column, type);
    if (serial != 0) m_sharedEncodings->Add(serial, column, type);
    return type == EncodeNone ? 0 : 1;
}

bool CVeskDBARowset1::RefuseEncodedColumn(unsigned long column, bool writesNull) {
    ColumnType type = EncodeNone;
    const int encoding = ColumnEncoding(column, type);
    if (encoding == 0) return false;
    if (encoding < 0) return !writesNull;
    SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                     veskdba::kMsgEncodedColumnNotSupported, nullptr);
    return true;
}

// `text` may point into `out`. A type outside the enumeration, and a failed
// encryption, leave `out` as it was. The plain text is wiped once encoded:
// the copy made of it, or `out` itself when the text is its content.
int CVeskDBARowset1::Encode(const char* text, ColumnType type, CString& out) {
    CString copy;
    const CString& plain = ConversionInput(text, out, copy);
    CString encoded;
    int result = 1;
    switch (type) {
        case EncodeNone:
            encoded = plain;
            break;
        case Encode16:
            encoded = TarnBpStringEncode16(plain);
            break;
        case Encode64:
            encoded = TarnBpStringEncode64(plain);
            break;
        case EncodeEA:
            result = TarnBpStringEncodeEA(plain, m_EncryptionKey.m_EncodeKey, encoded) != 0 ? 1 : 0;
            break;
        default:
            result = -1;
            break;
    }
    if (result > 0) {
        if (&plain == &out) veskdba::WipeText(out);
        out = std::move(encoded);
    }
    veskdba::WipeText(copy);
    return result != 0 ? 1 : 0;
}

// `text` may point into `out`. A stored text is decoded whole or not at all: a
// hex or base64 text that is not well formed throughout fails as a failed
// decryption does, so that a damaged value never reads as a shorter one.
int CVeskDBARowset1::Decode(const char* text, ColumnType type, CString& out) {
    CString copy;
    const CString& stored = ConversionInput(text, out, copy);
    int decoded = 0;
    switch (type) {
        case EncodeNone:
            out = stored;
            return 1;
        case Encode16:
            decoded = TarnBpStringTryDecode16(stored, out);
            break;
        case Encode64:
            decoded = TarnBpStringTryDecode64(stored, out);
            break;
        case EncodeEA:
            decoded = TarnBpStringDecodeEA(stored, m_EncryptionKey.m_DecodeKey, out);
            break;
        default:
            return 1;
    }
    return decoded != 0 ? 1 : DecodeFailed(out);
}

int CVeskDBARowset1::DecodeFailed(CString& out) {
    if (m_DecodeErrorBehavior == DecodeErrorEmpty) {
        out.Empty();
        return 1;
    }
    SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                     veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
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
