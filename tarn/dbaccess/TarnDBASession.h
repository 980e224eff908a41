// A transaction scope on a database: its own connection.
#ifndef TARN_DBACCESS_TARNDBASESSION_H_
#define TARN_DBACCESS_TARNDBASESSION_H_

#include <memory>

#include "tarn/base/TarnBaseClass.h"

class CTarnDBACommand;
class CTarnDBARowset;
namespace tarn::dbaccess {
class Connection;
class Status;
}  // namespace tarn::dbaccess

constexpr int TARNDBA_READONLY = 0;
constexpr int TARNDBA_UPDATABLE = 1;
// For bulk loads: a rowset that only adds rows (AddNew, SetColumn, Update);
// it reads none, so MoveNext and Delete fail. Each value is checked and
// converted at SetColumn as in TARNDBA_UPDATABLE. On PostgreSQL, inside a
// transaction of the caller's, Update of a row that COPY can write (a plain
// table without rules, triggers or row security; no stream, no value the
// server alone may give) only queues it: the queue goes to the server in one
// COPY before the session's next statement, before Commit, and when it holds
// a few MiB. A row the server refuses then (a duplicate key, a constraint)
// fails the call that sent the queue with "追加した N 行目..." (N counting
// the rowset's Updates from 1) and the server's message and code, and
// rolls the whole transaction back: later calls fail until Rollback. Other
// rows, and every row outside a transaction, are written at Update. On
// SQLite the rowset writes each row at Update.
constexpr int TARNDBA_APPENDONLY = 2;

class CTarnDBASession : public CTarnBaseClass {
  public:
    CTarnDBASession();
    ~CTarnDBASession() override;

    // On SQLite, StartTransaction takes the database's write lock at once, so
    // that what the transaction reads it can also write; even a transaction
    // that only reads therefore keeps other sessions from writing until it
    // ends (on a read-only database it takes no write lock). A statement waits
    // up to 10 seconds for another connection's lock (no longer than Execute's
    // time limit) and then fails with SQLITE_BUSY. A write outside a
    // transaction while a rowset of the same session is still being read
    // cannot wait for another writer: it fails at once with SQLITE_BUSY and a
    // report that says to close the rowset first or to put the read and the
    // write in one transaction.
    //
    // When the database itself rolls the transaction back on an error (a full
    // disk, an I/O error, lack of memory, a write stopped by Execute's time
    // limit, an ON CONFLICT ROLLBACK constraint), every later statement of the
    // session, its commands and rowsets fails with a report saying so (code:
    // that error's) until Rollback, which then succeeds. A transaction begun by
    // the caller's own BEGIN through Execute is treated alike. On PostgreSQL a
    // failed statement inside a transaction is undone alone and the
    // transaction goes on, as on SQLite; a lost connection ends it as above,
    // but a Commit whose connection breaks before the server's answer fails
    // with 08007: the server may or may not have committed. So does a write
    // outside a transaction (Execute, a rowset's Update or Delete) and a
    // COMMIT through Execute.
    virtual int StartTransaction();
    virtual int Commit();
    virtual int Rollback();
    // source: a table name or a SELECT (or WITH, VALUES); a source that
    // begins otherwise, names no table and holds white space is read as a
    // statement, so that a misspelt query reports its syntax error. mode
    // TARNDBA_READONLY, TARNDBA_UPDATABLE or TARNDBA_APPENDONLY; maxRows 0 for all rows. A SELECT
    // gives its rows and columns as written (ORDER BY 1 sorts by its first column). It can be
    // edited only when each of its rows is one row of a single table with a
    // rowid: after a join, DISTINCT, GROUP BY, HAVING, an aggregate or UNION,
    // editing reports "この行セットは更新できません。". On PostgreSQL an
    // updatable rowset needs the columns of the table's primary key, or of a
    // unique key on NOT NULL columns, and fails to open without them.
    virtual int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                           unsigned long maxRows);
    virtual int CreateCommand(CTarnDBACommand** command);

  private:
    // Stores the report in this object's error record; returns 0.
    int Fail(const tarn::dbaccess::Status& status);
    // An operation of the connection without arguments, or a report when
    // the session has none.
    int Run(tarn::dbaccess::Status (tarn::dbaccess::Connection::*operation)());

    friend class CTarnDBADataSource;
    std::shared_ptr<tarn::dbaccess::Connection> m_connection;
};

#endif  // TARN_DBACCESS_TARNDBASESSION_H_
