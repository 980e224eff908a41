#include "VeskDBAccess/VeskDBACommand.h"

#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBASharedEncodings.h"
#include "VeskDBAccess/VeskDBAWrapping.h"

namespace {
constexpr char kSourceFile[] = "VeskDBACommand";
}  // namespace

CVeskDBACommand1::CVeskDBACommand1()
    : m_pTarnDBACommand(nullptr), m_sharedEncodings(std::make_shared<CVeskDBASharedEncodings>()) {}

// A copy opens rowsets on the same connection: what one learns holds for both.
CVeskDBACommand1::CVeskDBACommand1(const CVeskDBACommand1& other)
    : CVeskDBABaseClass(other),
      m_pTarnDBACommand(other.m_pTarnDBACommand),
      m_EncryptionKey(other.m_EncryptionKey),
      m_sharedEncodings(other.m_sharedEncodings) {
    if (m_pTarnDBACommand != nullptr) m_pTarnDBACommand->AddRef();
}

CVeskDBACommand1& CVeskDBACommand1::operator=(const CVeskDBACommand1& other) {
    CVeskDBABaseClass::operator=(other);
    veskdba::ShareWrapped(m_pTarnDBACommand, other.m_pTarnDBACommand);
    m_EncryptionKey = other.m_EncryptionKey;
    m_sharedEncodings = other.m_sharedEncodings;
    return *this;
}

CVeskDBACommand1::~CVeskDBACommand1() {
    if (m_pTarnDBACommand != nullptr) m_pTarnDBACommand->Release();
}

void CVeskDBACommand1::Initialize(CTarnDBACommand* wrapped, const CVeskDBAEncryptionKey& key) {
    // A refused binding leaves the key pair alone, so a second Initialize cannot change the keys
    // of a command in use.
    if (BindWrapped(wrapped)) m_EncryptionKey = key;
}

void CVeskDBACommand1::Initialize(CTarnDBACommand* wrapped) { BindWrapped(wrapped); }

bool CVeskDBACommand1::BindWrapped(CTarnDBACommand* wrapped) {
    if (m_pTarnDBACommand != nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgAlreadyInitialized, nullptr);
        return false;
    }
    // A null command is refused without a report, unlike a second binding, and the object can
    // still be bound later.
    if (wrapped == nullptr) return false;
    m_pTarnDBACommand = wrapped;
    m_pTarnDBACommand->AddRef();
    return true;
}

int CVeskDBACommand1::Execute(const char* sql, unsigned long timeoutSeconds) {
    if (ConnectCheck() == 0) return 0;
    return m_pTarnDBACommand->Execute(sql, timeoutSeconds);
}

int CVeskDBACommand1::OpenRowset(CVeskDBARowset1** out, const char* source, int mode,
                                 unsigned long maxRows) {
    if (ConnectCheck() == 0) return 0;
    CTarnDBARowset* created = nullptr;
    if (m_pTarnDBACommand->OpenRowset(&created, source, mode, maxRows) == 0 || created == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__,
                         veskdba::kMsgRowsetCreateFailed, nullptr);
        return 0;
    }
    veskdba::HandOutWrapper(CIDVDA_ROWSET1, created, m_EncryptionKey, out);
    (*out)->m_sharedEncodings = m_sharedEncodings;
    return 1;
}

CTarnDBACommand* CVeskDBACommand1::GetTarnDBACommand() { return m_pTarnDBACommand; }

int CVeskDBACommand1::BindNull(unsigned long index) {
    return ConnectCheck() && m_pTarnDBACommand->BindNull(index);
}

int CVeskDBACommand1::BindLong(unsigned long index, long value) {
    return ConnectCheck() && m_pTarnDBACommand->BindLong(index, value);
}

int CVeskDBACommand1::BindDouble(unsigned long index, double value) {
    return ConnectCheck() && m_pTarnDBACommand->BindDouble(index, value);
}

int CVeskDBACommand1::BindDecimal(unsigned long index, __int64 value, unsigned char scale) {
    return ConnectCheck() && m_pTarnDBACommand->BindDecimal(index, value, scale);
}

int CVeskDBACommand1::BindString(unsigned long index, const char* value) {
    return ConnectCheck() && m_pTarnDBACommand->BindString(index, value);
}

int CVeskDBACommand1::BindBytes(unsigned long index, const unsigned char* bytes,
                                unsigned int length) {
    return ConnectCheck() && m_pTarnDBACommand->BindBytes(index, bytes, length);
}

int CVeskDBACommand1::ClearBindings() {
    return ConnectCheck() && m_pTarnDBACommand->ClearBindings();
}

int CVeskDBACommand1::ConnectCheck() {
    if (m_pTarnDBACommand != nullptr) return 1;
    SetTarnErrorInfo(veskdba::kModuleName, kSourceFile, __LINE__, veskdba::kMsgNotInitialized,
                     nullptr);
    return 0;
}
