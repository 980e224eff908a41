#include "VeskDBAccess/VeskDBARowset.h"

#include "VeskDBAccess/VeskDBAMessages.h"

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

int CVeskDBARowset1::GetColumn(unsigned long, COleDateTime&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(unsigned long, CString&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(unsigned long, __int64&, unsigned char&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(unsigned long, double&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(unsigned long, long&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(unsigned long, short&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(unsigned long, unsigned char&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, COleDateTime&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, CString&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, __int64&, unsigned char&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, double&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, long&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, short&, int&) { return 0; }
int CVeskDBARowset1::GetColumn(const char*, unsigned char&, int&) { return 0; }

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

int CVeskDBARowset1::GetColumnAsBytes(unsigned long, CArray<unsigned char, const unsigned char&>&,
                                      int&) {
    return 0;
}
int CVeskDBARowset1::GetColumnAsBytes(const char*, CArray<unsigned char, const unsigned char&>&,
                                      int&) {
    return 0;
}

int CVeskDBARowset1::SetColumn(unsigned long, COleDateTime, int) { return 0; }
int CVeskDBARowset1::SetColumn(unsigned long, const char*, int) { return 0; }
int CVeskDBARowset1::SetColumn(unsigned long, __int64, unsigned char, int) { return 0; }
int CVeskDBARowset1::SetColumn(unsigned long, double, int) { return 0; }
int CVeskDBARowset1::SetColumn(unsigned long, long, int) { return 0; }
int CVeskDBARowset1::SetColumn(unsigned long, short, int) { return 0; }
int CVeskDBARowset1::SetColumn(unsigned long, unsigned char, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, COleDateTime, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, const char*, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, __int64, unsigned char, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, double, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, long, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, short, int) { return 0; }
int CVeskDBARowset1::SetColumn(const char*, unsigned char, int) { return 0; }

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

int CVeskDBARowset1::SetColumnAsBytes(unsigned long, const unsigned char*, unsigned int, int) {
    return 0;
}
int CVeskDBARowset1::SetColumnAsBytes(const char*, const unsigned char*, unsigned int, int) {
    return 0;
}

int CVeskDBARowset1::IsEncodeColumn(const char*, ColumnType&) { return 0; }
int CVeskDBARowset1::IsEncodeColumn(unsigned int, ColumnType&) { return 0; }
int CVeskDBARowset1::Encode(const char*, ColumnType, CString&) { return 0; }
int CVeskDBARowset1::Decode(const char*, ColumnType, CString&) { return 0; }
int CVeskDBARowset1::ResolveColumnName(const char*, CString&) { return 0; }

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
