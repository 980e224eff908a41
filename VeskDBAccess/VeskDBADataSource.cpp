/*
 * Wraps one CTarnDBADataSource, either created by Open or supplied through Initialize. Both ways
 * fill the same pointer and are refused once it is set, so an object serves one wrapped data
 * source unless assignment replaces it. Later operations pass ConnectCheck and are forwarded.
 * CreateSession also hands the stored key pair to the new session, which is how keys reach the
 * objects below the connection.
 */
#include "VeskDBAccess/VeskDBADataSource.h"

#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBASession.h"
#include "VeskDBAccess/VeskDBAWrapping.h"
#include "tarn/dbaccess/TarnDBAccess.h"

namespace {
constexpr char kSourceFile[] = "VeskDBADataSource";
}  // namespace

CVeskDBADataSource1::CVeskDBADataSource1() : m_pTarnDBADataSource(nullptr) {}

CVeskDBADataSource1::CVeskDBADataSource1(const CVeskDBADataSource1& other)
    : CVeskDBABaseClass(other),
      m_pTarnDBADataSource(other.m_pTarnDBADataSource),
      m_EncryptionKey(other.m_EncryptionKey) {
    // Original and copy each release once on destruction, so the shared data source must be
    // counted twice.
    if (m_pTarnDBADataSource != nullptr) m_pTarnDBADataSource->AddRef();
}

CVeskDBADataSource1& CVeskDBADataSource1::operator=(const CVeskDBADataSource1& other) {
    CVeskDBABaseClass::operator=(other);
    veskdba::ShareWrapped(m_pTarnDBADataSource, other.m_pTarnDBADataSource);
    // Sessions created after the assignment get this pair; the keys and the wrapped data source
    // have to come from the same object.
    m_EncryptionKey = other.m_EncryptionKey;
    return *this;
}

CVeskDBADataSource1::~CVeskDBADataSource1() {
    if (m_pTarnDBADataSource != nullptr) m_pTarnDBADataSource->Release();
}

int CVeskDBADataSource1::Open(const char* provider, const char* dataSource, const char* user,
                              const char* password, const CVeskDBAEncryptionKey& key) {
    // This test has to come before CreateAndOpen, which overwrites the pointer without looking and
    // would lose the reference held on an earlier data source.
    if (m_pTarnDBADataSource != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgAlreadyConnected,
                         nullptr);
        return 0;
    }
    const int result = CreateAndOpen(provider, dataSource, user, password);
    if (result != 0) m_EncryptionKey = key;  // a failed opening keeps no key
    return result;
}

int CVeskDBADataSource1::Open(const char* provider, const char* dataSource, const char* user,
                              const char* password) {
    if (m_pTarnDBADataSource != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgAlreadyConnected,
                         nullptr);
        return 0;
    }
    // The key pair stays as it was, which is the default pair unless an assignment or copy set
    // another.
    return CreateAndOpen(provider, dataSource, user, password);
}

int CVeskDBADataSource1::CreateAndOpen(const char* provider, const char* dataSource,
                                       const char* user, const char* password) {
    CTarnBaseClass* created = nullptr;
    // The returned status is not used: the pointer, null beforehand, tells whether an object was
    // made.
    TarnDBACreateInstance(CIDDBA_DATASOURCE, &created);
    if (created == nullptr) return 0;  // nothing to bind: the data source stays unbound
    // Bound from here on, whatever the opening gives.
    m_pTarnDBADataSource = static_cast<CTarnDBADataSource*>(created);
    // After a failed opening the pointer is still set, so another Open on this object is refused
    // as already connected. No AddRef is made on this path: the reference that came with the
    // creation is the one the destructor releases.
    return m_pTarnDBADataSource->Open(provider, dataSource, user, password);
}

void CVeskDBADataSource1::Initialize(CTarnDBADataSource* wrapped,
                                     const CVeskDBAEncryptionKey& key) {
    // Keys are stored only with a new binding, so a refused call leaves the pair in use untouched.
    if (BindWrapped(wrapped)) m_EncryptionKey = key;
}

void CVeskDBADataSource1::Initialize(CTarnDBADataSource* wrapped) { BindWrapped(wrapped); }

bool CVeskDBADataSource1::BindWrapped(CTarnDBADataSource* wrapped) {
    if (m_pTarnDBADataSource != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgAlreadyConnected,
                         nullptr);
        return false;
    }
    if (wrapped == nullptr) return false;
    m_pTarnDBADataSource = wrapped;
    // The caller keeps its own reference here, so this one is added for the destructor to release.
    m_pTarnDBADataSource->AddRef();
    return true;
}

int CVeskDBADataSource1::Close() {
    if (ConnectCheck() == 0) return 0;
    // The pointer is not cleared, so ConnectCheck still passes afterwards and later calls reach
    // the closed data source.
    return m_pTarnDBADataSource->Close();
}

int CVeskDBADataSource1::CreateSession(CVeskDBASession1** out) {
    if (ConnectCheck() == 0) return 0;
    CTarnDBASession* created = nullptr;
    if (m_pTarnDBADataSource->CreateSession(&created) == 0 || created == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgSessionCreateFailed, nullptr);
        return 0;
    }
    veskdba::HandOutWrapper(CIDVDA_SESSION1, created, m_EncryptionKey, out);
    return 1;
}

int CVeskDBADataSource1::IsConnect(int& connected) {
    if (ConnectCheck() == 0) {
        // Written even on failure, so a caller that looks only at `connected` reads 0 and not an
        // unset value.
        connected = 0;
        return 0;
    }
    return m_pTarnDBADataSource->IsConnect(connected);
}

int CVeskDBADataSource1::GetConnect(CString& provider, CString& dataSource) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBADataSource->GetConnect(provider, dataSource);
}

CTarnDBADataSource* CVeskDBADataSource1::GetTarnDBADataSource() { return m_pTarnDBADataSource; }

int CVeskDBADataSource1::ConnectCheck() {
    // Tests the binding, not the state of the connection; IsConnect asks the wrapped data source
    // for that.
    if (m_pTarnDBADataSource != nullptr) return 1;
    SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgNotInitialized,
                     nullptr);
    return 0;
}
