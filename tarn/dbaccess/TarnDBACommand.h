// Runs statements on a session's connection.
#ifndef TARN_DBACCESS_TARNDBACOMMAND_H_
#define TARN_DBACCESS_TARNDBACOMMAND_H_

#include <memory>

#include "tarn/base/TarnBaseClass.h"

class CTarnDBARowset;
namespace tarn::dbaccess {
class Connection;
class Status;
}  // namespace tarn::dbaccess

class CTarnDBACommand : public CTarnBaseClass {
  public:
    CTarnDBACommand();
    ~CTarnDBACommand() override;

    // One statement; timeoutSeconds 0 for no time limit. A write stopped by the
    // time limit inside a transaction ends the transaction on SQLite (see
    // CTarnDBASession); on PostgreSQL the transaction goes on without it.
    // Too long a statement or value fails with a report that gives the
    // database's limit, as Update does.
    virtual int Execute(const char* sql, unsigned long timeoutSeconds);
    // source: a table name or a SELECT (or WITH, VALUES); a source that
    // begins otherwise, names no table and holds white space is read as a
    // statement, so that a misspelt query reports its syntax error. mode
    // TARNDBA_READONLY or TARNDBA_UPDATABLE; maxRows 0 for all rows. A SELECT gives its rows and
    // columns as written (ORDER BY 1 sorts by its first column). It can be
    // edited only when each of its rows is one row of a single table with a
    // rowid: after a join, DISTINCT, GROUP BY, HAVING, an aggregate or UNION,
    // editing reports "この行セットは更新できません。". On PostgreSQL an
    // updatable rowset needs the columns of the table's primary key, or of a
    // unique key on NOT NULL columns, and fails to open without them.
    virtual int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                           unsigned long maxRows);

  private:
    // Stores the report in this object's error record; returns 0.
    int Fail(const tarn::dbaccess::Status& status);

    friend class CTarnDBASession;
    std::shared_ptr<tarn::dbaccess::Connection> m_connection;
};

#endif  // TARN_DBACCESS_TARNDBACOMMAND_H_
