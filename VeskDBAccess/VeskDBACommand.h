// Runs statements: wraps a command of TarnDBAccess and opens rowsets that carry
// its key pair.
#ifndef VESKDBACCESS_VESKDBACOMMAND_H_
#define VESKDBACCESS_VESKDBACOMMAND_H_

#include <memory>

#include "VeskDBAccess/VeskDBABaseClass.h"
#include "VeskDBAccess/VeskDBAEncryptionKey.h"
#include "tarn/dbaccess/TarnDBACommand.h"

class CVeskDBASharedEncodings;

class CVeskDBARowset1;

// The order of the virtual operations is part of the interface.
class CVeskDBACommand1 : public CVeskDBABaseClass {
  public:
    CVeskDBACommand1();
    // A copy shares the wrapped command, holding a reference of its own.
    CVeskDBACommand1(const CVeskDBACommand1& other);
    CVeskDBACommand1& operator=(const CVeskDBACommand1& other);
    ~CVeskDBACommand1() override;

    // Binding: once only; the command takes a reference of its own on `wrapped`.
    virtual void Initialize(CTarnDBACommand* wrapped, const CVeskDBAEncryptionKey& key);
    virtual void Initialize(CTarnDBACommand* wrapped);
    // Runs one SQL statement, as CTarnDBACommand::Execute does; timeoutSeconds
    // 0 for no time limit. The database's report is in the wrapped command.
    virtual int Execute(const char* sql, unsigned long timeoutSeconds);
    // A new rowset bound with this command's key pair, owned by the caller;
    // `source`, `mode` and `maxRows` as for CTarnDBACommand::OpenRowset.
    virtual int OpenRowset(CVeskDBARowset1** out, const char* source, int mode,
                           unsigned long maxRows);
    // The wrapped command, null while unbound; no reference is taken.
    virtual CTarnDBACommand* GetTarnDBACommand();

    // Values for the placeholders ("?", numbered from 1) of the SELECT that
    // OpenRowset opens next, bound by the wrapped command: the database
    // compares them, they never become SQL text, and a lookup loop that binds
    // new values and opens the same text again prepares it once. Strings are
    // code page 932. A value is bound as given, never encoded: compare it
    // with plain columns (an encoded column holds the encoded text, and an
    // encrypted value differs with each write). Results and reports are the
    // wrapped command's, as for Execute; unbound: 0 with
    // "Initializeされていません。".
    int BindNull(unsigned long index);
    // A whole number.
    int BindLong(unsigned long index, long value);
    // A floating-point number; NaN is refused.
    int BindDouble(unsigned long index, double value);
    // The exact number `value` / 10^`scale`.
    int BindDecimal(unsigned long index, __int64 value, unsigned char scale);
    // Code page 932 text; null binds NULL.
    int BindString(unsigned long index, const char* value);
    // `length` bytes, compared as a BLOB.
    int BindBytes(unsigned long index, const unsigned char* bytes, unsigned int length);
    // Forgets every bound value, so that OpenRowset opens a text without
    // placeholders again.
    int ClearBindings();

  protected:
    // 1 when bound; otherwise reports that the command is not initialized.
    virtual int ConnectCheck();

    CTarnDBACommand* m_pTarnDBACommand;
    CVeskDBAEncryptionKey m_EncryptionKey;

  private:
    // What its rowsets learnt of their columns' encodings, for the next ones.
    std::shared_ptr<CVeskDBASharedEncodings> m_sharedEncodings;

    // Takes `wrapped` with a reference of its own unless already bound (a
    // refusal is reported) or `wrapped` is null; true when it bound.
    bool BindWrapped(CTarnDBACommand* wrapped);
};

#endif  // VESKDBACCESS_VESKDBACOMMAND_H_
