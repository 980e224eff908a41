// The rowset core: binding, navigation, editing and the metadata caches.
#include "VeskDBAccess/VeskDBARowset.h"

#include <string_view>

#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"

namespace {

// The key that a cache keeps an answer under: a name as its bytes (a null name
// as the empty one), a number as it is.
std::string_view CacheKey(const char* name) {
    // A string_view built from a pointer measures the text up to its terminator, so a null pointer
    // must not reach that constructor.
    return name != nullptr ? std::string_view(name) : std::string_view();
}
unsigned long CacheKey(unsigned long column) { return column; }

}  // namespace

CVeskDBARowset1::CVeskDBARowset1()
    : m_pTarnDBARowset(nullptr), m_DecodeErrorBehavior(DecodeErrorFail) {}

CVeskDBARowset1::~CVeskDBARowset1() {
    if (m_pTarnDBARowset != nullptr) m_pTarnDBARowset->Release();
}

void CVeskDBARowset1::Initialize(CTarnDBARowset* wrapped, const CVeskDBAEncryptionKey& key) {
    // The pair is stored only when this call did the binding; a rowset already bound keeps the
    // keys it has.
    if (BindWrapped(wrapped)) m_EncryptionKey = key;
}

void CVeskDBARowset1::Initialize(CTarnDBARowset* wrapped) { BindWrapped(wrapped); }

bool CVeskDBARowset1::BindWrapped(CTarnDBARowset* wrapped) {
    // Refusing a second binding also protects the caches: their answers come from the wrapped
    // rowset, and would be wrong for another one.
    if (m_pTarnDBARowset != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgAlreadyInitialized, nullptr);
        return false;
    }
    if (wrapped == nullptr) return false;
    m_pTarnDBARowset = wrapped;
    m_pTarnDBARowset->AddRef();
    return true;
}

// Shared body of the operations without parameters. The wrapped method is a template argument, so
// one definition serves them all, and its result is returned unchanged.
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
    // The check comes before the lookup, so an unbound rowset reports its error here.
    if (ConnectCheck() == 0) return 0;
    const auto cacheKey = CacheKey(key);
    // For example, the first GetColumnSize for column 3 finds nothing, asks the wrapped rowset and
    // stores the size under 3; the second is answered here without a call to it.
    if (const Value* kept = cache.Find(cacheKey)) {
        out = *kept;
        return 1;
    }
    if ((m_pTarnDBARowset->*query)(key, out) == 0) return 0;
    // Reached only after a successful query, so a failed one is put to the wrapped rowset again
    // next time.
    cache.Add(cacheKey, out);
    return 1;
}

// Moving, editing and the end test depend on the current position, so these calls go to the
// wrapped rowset every time and use no cache.
int CVeskDBARowset1::MoveNext() { return Forward<&CTarnDBARowset::MoveNext>(); }

int CVeskDBARowset1::IsEOF() { return Forward<&CTarnDBARowset::IsEOF>(); }

int CVeskDBARowset1::AddNew() { return Forward<&CTarnDBARowset::AddNew>(); }

int CVeskDBARowset1::Delete() { return Forward<&CTarnDBARowset::Delete>(); }

int CVeskDBARowset1::Update() { return Forward<&CTarnDBARowset::Update>(); }

int CVeskDBARowset1::GetColumnCount(unsigned long& count) {
    if (ConnectCheck() == 0) return 0;
    // The count is not cached; each call asks the wrapped rowset.
    return m_pTarnDBARowset->GetColumnCount(count);
}

int CVeskDBARowset1::GetColumnNo(const char* name, unsigned long& column) {
    // Key and Value are taken from the argument types, so these must match the parameters of the
    // wrapped method exactly.
    return AnswerCached(m_mapColumnNo, name, column, &CTarnDBARowset::GetColumnNo);
}

int CVeskDBARowset1::GetColumnName(unsigned long column, CString& name) {
    return AnswerCached(m_mapColumnName, column, name, &CTarnDBARowset::GetColumnName);
}

int CVeskDBARowset1::GetColumnSize(unsigned long column, unsigned long& size) {
    return AnswerCached(m_mapColumnSize, column, size, &CTarnDBARowset::GetColumnSize);
}

int CVeskDBARowset1::GetColumnSize(const char* name, unsigned long& size) {
    // The lambda gets the column's number and calls the overload above, so lookups by name and by
    // number share the one size cache.
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumnSize(column, size); });
}

int CVeskDBARowset1::GetColumnType(unsigned long column, unsigned short& type) {
    return AnswerCached(m_mapColumnType, column, type, &CTarnDBARowset::GetColumnType);
}

int CVeskDBARowset1::GetColumnType(const char* name, unsigned short& type) {
    // Works as the size lookup by name does, filling the type cache by column number.
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetColumnType(column, type); });
}

int CVeskDBARowset1::IsColumnExist(const char* name, int& exists) {
    // The return value, not `exists`, decides what is kept, so the answer that a column does not
    // exist is cached as well.
    return AnswerCached(m_mapColumnExist, name, exists, &CTarnDBARowset::IsColumnExist);
}

int CVeskDBARowset1::IsBLOB(unsigned long column, int& isBLOB) {
    return AnswerCached(m_mapBLOB, column, isBLOB, &CTarnDBARowset::IsBLOB);
}

int CVeskDBARowset1::IsBLOB(const char* name, int& isBLOB) {
    // Goes through the numbered overload, so m_mapBLOB needs no entries by name.
    return veskdba::OnColumnNamed(*this, name,
                                  [&](unsigned long column) { return IsBLOB(column, isBLOB); });
}

CTarnDBARowset* CVeskDBARowset1::GetTarnDBARowset() { return m_pTarnDBARowset; }

int CVeskDBARowset1::ConnectCheck() {
    // The methods above that use the wrapped rowset call this first and stop on 0, which is why
    // they follow the pointer without a test of their own.
    if (m_pTarnDBARowset != nullptr) return 1;
    SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                     veskdba::kMsgNotInitialized, nullptr);
    return 0;
}
