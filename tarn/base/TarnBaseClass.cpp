/*
 * Keeps a plain reference count together with a record of the last error. Derived classes fill or
 * clear the record through the protected methods, and callers read it through the inline getters.
 * The count is not atomic, so threads that share an object must serialize AddRef and Release
 * themselves.
 */
#include "tarn/base/TarnBaseClass.h"

CTarnBaseClass::CTarnBaseClass(const CTarnBaseClass& other)
    : m_refCount(1),
      m_hasError(other.m_hasError),
      m_hasCode(other.m_hasCode),
      m_errorLine(other.m_errorLine),
      m_errorModule(other.m_errorModule),
      m_errorFile(other.m_errorFile),
      m_errorMessage(other.m_errorMessage),
      m_errorCode(other.m_errorCode) {}

CTarnBaseClass& CTarnBaseClass::operator=(const CTarnBaseClass& other) {
    if (this != &other) {
        m_hasError = other.m_hasError;
        m_hasCode = other.m_hasCode;
        m_errorLine = other.m_errorLine;
        m_errorModule = other.m_errorModule;
        m_errorFile = other.m_errorFile;
        m_errorMessage = other.m_errorMessage;
        m_errorCode = other.m_errorCode;
    }
    return *this;
}

CTarnBaseClass::~CTarnBaseClass() = default;

unsigned long CTarnBaseClass::AddRef() { return ++m_refCount; }

unsigned long CTarnBaseClass::Release() {
    // Held in a local because the member is gone once the object has deleted itself.
    const unsigned long remaining = --m_refCount;
    if (remaining == 0) delete this;
    return remaining;
}

void CTarnBaseClass::SetTarnErrorInfo(const char* module, const char* file, long line,
                                      const char* message, const char* code) {
    m_hasError = true;
    // A std::string must not be assigned a null pointer, so null is turned into "" first.
    m_errorModule = module ? module : "";
    m_errorFile = file ? file : "";
    m_errorLine = line;
    m_errorMessage = message ? message : "";
    // m_errorCode is "" for both a null and an empty code; only this flag lets GetTarnErrorCode
    // return null for the first and "" for the second.
    m_hasCode = code != nullptr;
    m_errorCode = code ? code : "";
}

void CTarnBaseClass::ClearTarnErrorInfo() {
    m_hasError = false;
    m_hasCode = false;
    m_errorLine = 0;
    m_errorModule.clear();
    m_errorFile.clear();
    m_errorMessage.clear();
    m_errorCode.clear();
}
