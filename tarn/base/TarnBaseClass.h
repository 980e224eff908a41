// Reference-counted base of every object of the Tarn libraries and of
// VeskDBAccess, with the error record of the object's last failure. A failure
// replaces the record of the object that reports it: the object called, or for
// a failure of the database the wrapped TarnDBAccess object that its
// GetTarnDBA... call hands out. A success leaves the record as it was, so a
// call is judged by its result.
#ifndef TARN_BASE_TARNBASECLASS_H_
#define TARN_BASE_TARNBASECLASS_H_

#include <string>

class CTarnBaseClass {
  public:
    CTarnBaseClass() = default;
    // A copy is a new object with one reference and the source's error record.
    CTarnBaseClass(const CTarnBaseClass& other);
    CTarnBaseClass& operator=(const CTarnBaseClass& other);  // keeps the count

    virtual ~CTarnBaseClass();
    virtual unsigned long AddRef();   // adds a reference; returns the new count
    virtual unsigned long Release();  // deletes the object at 0

    // The error record: 1 once the object holds a report; until then the
    // readers below give "" (the code: null).
    int HasTarnErrorInfo() const { return m_hasError ? 1 : 0; }
    // The library that reported: "VeskDBAccess" or "TarnDBAccess".
    const char* GetTarnErrorModule() const { return m_errorModule.c_str(); }
    // The part of the library that reported, such as "VeskDBARowset".
    const char* GetTarnErrorFile() const { return m_errorFile.c_str(); }
    long GetTarnErrorLine() const { return m_errorLine; }  // where in that part
    // What failed, in code page 932.
    const char* GetTarnErrorMessage() const { return m_errorMessage.c_str(); }
    // The database's code (an SQLite result name such as "SQLITE_CONSTRAINT",
    // a PostgreSQL SQLSTATE) or the library's own ("EVA010"); null when the
    // report has none.
    const char* GetTarnErrorCode() const { return m_hasCode ? m_errorCode.c_str() : nullptr; }

  protected:
    // Replaces the record; null strings are stored as "" (a null code stays null).
    virtual void SetTarnErrorInfo(const char* module, const char* file, long line,
                                  const char* message, const char* code);
    virtual void ClearTarnErrorInfo();

  private:
    unsigned long m_refCount = 1;
    bool m_hasError = false;
    bool m_hasCode = false;
    long m_errorLine = 0;
    std::string m_errorModule;
    std::string m_errorFile;
    std::string m_errorMessage;
    std::string m_errorCode;
};

#endif  // TARN_BASE_TARNBASECLASS_H_
