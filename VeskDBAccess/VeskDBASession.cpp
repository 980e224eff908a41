/*
 * Puts a key pair beside a wrapped TarnDBAccess session and forwards the work to it. A successful
 * BindWrapped must come first: until then ConnectCheck records an error and the forwarding methods
 * return 0 without touching the pointer. Rowsets and commands are created by the wrapped session,
 * then passed through HandOutWrapper with the key. Copies share one wrapped session, and so its
 * transaction state, while each keeps its own copy of the key.
 */
#include "VeskDBAccess/VeskDBASession.h"

#include "VeskDBAccess/VeskDBACommand.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBAWrapping.h"

namespace {
constexpr char kSourceFile[] = "VeskDBASession";
}  // namespace

CVeskDBASession1::CVeskDBASession1() : m_pTarnDBASession(nullptr) {}

CVeskDBASession1::CVeskDBASession1(const CVeskDBASession1& other)
    : CVeskDBABaseClass(other),
      m_pTarnDBASession(other.m_pTarnDBASession),
      m_EncryptionKey(other.m_EncryptionKey) {
    // The destructor releases unconditionally once bound, so each copy needs a reference of its
    // own.
    if (m_pTarnDBASession != nullptr) m_pTarnDBASession->AddRef();
}

CVeskDBASession1& CVeskDBASession1::operator=(const CVeskDBASession1& other) {
    CVeskDBABaseClass::operator=(other);
    veskdba::ShareWrapped(m_pTarnDBASession, other.m_pTarnDBASession);
    m_EncryptionKey = other.m_EncryptionKey;
    return *this;
}

CVeskDBASession1::~CVeskDBASession1() {
    if (m_pTarnDBASession != nullptr) m_pTarnDBASession->Release();
}

void CVeskDBASession1::Initialize(CTarnDBASession* wrapped, const CVeskDBAEncryptionKey& key) {
    // The key is taken only after a successful bind, so a refused second call leaves the first
    // binding's key in place.
    if (BindWrapped(wrapped)) m_EncryptionKey = key;
}

void CVeskDBASession1::Initialize(CTarnDBASession* wrapped) { BindWrapped(wrapped); }

bool CVeskDBASession1::BindWrapped(CTarnDBASession* wrapped) {
    // Tested before the null check, so a bound session reports even a null argument, while an
    // unbound one refuses null without an error record.
    if (m_pTarnDBASession != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgAlreadyInitialized, nullptr);
        return false;
    }
    if (wrapped == nullptr) return false;
    m_pTarnDBASession = wrapped;
    m_pTarnDBASession->AddRef();
    return true;
}

int CVeskDBASession1::StartTransaction() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBASession->StartTransaction();
}

int CVeskDBASession1::Commit() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBASession->Commit();
}

int CVeskDBASession1::Rollback() {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBASession->Rollback();
}

int CVeskDBASession1::OpenRowset(CVeskDBARowset1** out, const char* source, int mode,
                                 unsigned long maxRows) {
    if (ConnectCheck() == 0) return 0;
    CTarnDBARowset* created = nullptr;
    // A zero result and a null rowset count as the same failure; *out is then left unwritten.
    if (m_pTarnDBASession->OpenRowset(&created, source, mode, maxRows) == 0 || created == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgRowsetCreateFailed, nullptr);
        return 0;
    }
    // HandOutWrapper gives up the reference that came with `created`, even when it throws, so
    // releasing it here too would be one release too many.
    veskdba::HandOutWrapper(CIDVDA_ROWSET1, created, m_EncryptionKey, out);
    return 1;
}

int CVeskDBASession1::CreateCommand(CVeskDBACommand1** out) {
    if (ConnectCheck() == 0) return 0;
    CTarnDBACommand* created = nullptr;
    if (m_pTarnDBASession->CreateCommand(&created) == 0 || created == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgCommandCreateFailed, nullptr);
        return 0;
    }
    veskdba::HandOutWrapper(CIDVDA_COMMAND1, created, m_EncryptionKey, out);
    return 1;
}

CTarnDBASession* CVeskDBASession1::GetTarnDBASession() { return m_pTarnDBASession; }

int CVeskDBASession1::ConnectCheck() {
    if (m_pTarnDBASession != nullptr) return 1;
    SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgNotInitialized,
                     nullptr);
    return 0;
}
