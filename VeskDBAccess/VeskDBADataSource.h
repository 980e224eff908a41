// A connection: creates and opens a data source of TarnDBAccess, carries the
// key pair that everything created from it uses, and hands out sessions.
#ifndef VESKDBACCESS_VESKDBADATASOURCE_H_
#define VESKDBACCESS_VESKDBADATASOURCE_H_

#include "VeskDBAccess/VeskDBABaseClass.h"
#include "VeskDBAccess/VeskDBAEncryptionKey.h"
#include "platform/CString.h"
#include "tarn/dbaccess/TarnDBADataSource.h"

class CVeskDBASession1;

// The order of the virtual operations is part of the interface.
class CVeskDBADataSource1 : public CVeskDBABaseClass {
  public:
    CVeskDBADataSource1();
    // A copy shares the wrapped data source, holding a reference of its own.
    CVeskDBADataSource1(const CVeskDBADataSource1& other);
    CVeskDBADataSource1& operator=(const CVeskDBADataSource1& other);
    ~CVeskDBADataSource1() override;

    // Creates the wrapped data source and opens it: `provider` "SQLite" (a file
    // name as `dataSource`) or "PostgreSQL" (a libpq connection string); the
    // data source stays bound to it whatever the result. The key pair, kept
    // only when the opening succeeds, goes to every session made from it; the
    // form without one opens with no key, CVeskDBAEncryptionKey().
    virtual int Open(const char* provider, const char* dataSource, const char* user,
                     const char* password, const CVeskDBAEncryptionKey& key);
    virtual int Open(const char* provider, const char* dataSource, const char* user,
                     const char* password);
    // Binds a data source the caller holds; once only, as Open.
    virtual void Initialize(CTarnDBADataSource* wrapped, const CVeskDBAEncryptionKey& key);
    virtual void Initialize(CTarnDBADataSource* wrapped);
    virtual int Close();  // stays bound: a closed data source cannot be reopened
    // A new session bound with this data source's key pair, owned by the caller.
    // Sessions are handed out from one thread at a time, as every operation of
    // the data source is (a failure writes the one error record); each session
    // may then serve a thread of its own.
    virtual int CreateSession(CVeskDBASession1** out);
    // `connected` 1 while the data source is open, as
    // CTarnDBADataSource::IsConnect tells.
    virtual int IsConnect(int& connected);
    // The provider as given and the data source without any password.
    virtual int GetConnect(CString& provider, CString& dataSource);
    // The wrapped data source, null while unbound; no reference is taken.
    virtual CTarnDBADataSource* GetTarnDBADataSource();

  protected:
    // 1 when bound; otherwise reports that the data source is not initialized.
    virtual int ConnectCheck();

    CTarnDBADataSource* m_pTarnDBADataSource;
    CVeskDBAEncryptionKey m_EncryptionKey;

  private:
    // Takes `wrapped` with a reference of its own unless already bound (a
    // refusal is reported) or `wrapped` is null; true when it bound.
    bool BindWrapped(CTarnDBADataSource* wrapped);
    // Creates the wrapped data source, binds it and opens it.
    int CreateAndOpen(const char* provider, const char* dataSource, const char* user,
                      const char* password);
};

#endif  // VESKDBACCESS_VESKDBADATASOURCE_H_
