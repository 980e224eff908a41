// A transaction scope: wraps a session of TarnDBAccess and hands out commands
// and rowsets that carry its key pair.
#ifndef VESKDBACCESS_VESKDBASESSION_H_
#define VESKDBACCESS_VESKDBASESSION_H_

#include "VeskDBAccess/VeskDBABaseClass.h"
#include "VeskDBAccess/VeskDBAEncryptionKey.h"
#include "tarn/dbaccess/TarnDBASession.h"

class CVeskDBACommand1;
class CVeskDBARowset1;

// The order of the virtual operations is part of the interface.
class CVeskDBASession1 : public CVeskDBABaseClass {
  public:
    CVeskDBASession1();
    // A copy shares the wrapped session, holding a reference of its own.
    CVeskDBASession1(const CVeskDBASession1& other);
    CVeskDBASession1& operator=(const CVeskDBASession1& other);
    ~CVeskDBASession1() override;

    // Binding: once only; the session takes a reference of its own on `wrapped`.
    virtual void Initialize(CTarnDBASession* wrapped, const CVeskDBAEncryptionKey& key);
    virtual void Initialize(CTarnDBASession* wrapped);
    // Forwarded: the transaction state is the wrapped session's alone, and
    // CTarnDBASession tells what each call does on each backend.
    virtual int StartTransaction();
    virtual int Commit();    // ends the transaction, keeping its changes
    virtual int Rollback();  // ends the transaction, undoing its changes
    // A new rowset bound with this session's key pair, owned by the caller;
    // `source`, `mode` and `maxRows` as for CTarnDBASession::OpenRowset.
    virtual int OpenRowset(CVeskDBARowset1** out, const char* source, int mode,
                           unsigned long maxRows);
    // A new command bound with this session's key pair, owned by the caller.
    virtual int CreateCommand(CVeskDBACommand1** out);
    // The wrapped session, null while unbound; no reference is taken.
    virtual CTarnDBASession* GetTarnDBASession();

  protected:
    // 1 when bound; otherwise reports that the session is not initialized.
    virtual int ConnectCheck();

    CTarnDBASession* m_pTarnDBASession;
    CVeskDBAEncryptionKey m_EncryptionKey;

  private:
    // Takes `wrapped` with a reference of its own unless already bound (a
    // refusal is reported) or `wrapped` is null; true when it bound.
    bool BindWrapped(CTarnDBASession* wrapped);
};

#endif  // VESKDBACCESS_VESKDBASESSION_H_
