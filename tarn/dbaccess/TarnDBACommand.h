// Runs statements on a session's connection.
#ifndef TARN_DBACCESS_TARNDBACOMMAND_H_
#define TARN_DBACCESS_TARNDBACOMMAND_H_

#include <memory>

#include "platform/WinTypes.h"
#include "tarn/base/TarnBaseClass.h"

class CTarnDBARowset;
namespace tarn::dbaccess {
class BoundParameters;
class Connection;
struct BoundValue;
class Status;
}  // namespace tarn::dbaccess

class CTarnDBACommand : public CTarnBaseClass {
  public:
    CTarnDBACommand();
    // A copy runs on the same connection, with values bound of its own.
    CTarnDBACommand(const CTarnDBACommand& other);
    CTarnDBACommand& operator=(const CTarnDBACommand& other);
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
    // TARNDBA_READONLY, TARNDBA_UPDATABLE or TARNDBA_APPENDONLY; maxRows 0 for all rows. A SELECT
    // gives its rows and columns as written (ORDER BY 1 sorts by its first column). It can be
    // edited only when each of its rows is one row of a single table with a
    // rowid: after a join, DISTINCT, GROUP BY, HAVING, an aggregate or UNION,
    // editing reports "この行セットは更新できません。". On PostgreSQL an
    // updatable rowset needs the columns of the table's primary key, or of a
    // unique key on NOT NULL columns, and fails to open without them.
    virtual int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                           unsigned long maxRows);

    // Values for the placeholders of the SELECT that OpenRowset opens: "?"
    // (on SQLite also "?NNN"; on PostgreSQL also "$n"), numbered from 1 in
    // the order they stand. Each value goes to the database as a bound value
    // of its type, never into the SQL text. Once any value is bound, the
    // command's rowsets need a SELECT whose placeholders are exactly 1 up to
    // the highest index bound, each with a value; otherwise OpenRowset fails
    // with "パラメータの数が一致しません。" or "パラメータに値が設定されていません。".
    // Values stay bound for the rowsets opened after, until bound again or
    // cleared, so that a lookup loop binds only what changes; a rowset keeps
    // the values it opened with. With no value bound OpenRowset works as it
    // always has; Execute takes no values. A bind that fails leaves its
    // placeholder without a value. On SQLite a rowset of a text
    // opened before takes the statement kept from it, reset and bound anew:
    // the loop compiles its SELECT once. On PostgreSQL the values travel with
    // the cursor's DECLARE: nothing is prepared beyond the transaction. There
    // a "?" inside the SQL is always a placeholder while values are bound, so
    // a jsonb operator "?" is written as its function (jsonb_exists).
    // A value is compared as it is: bound to an encoded column (TnEN16_,
    // TnEN64_, TnENEA_) it meets the stored, encoded text, which an
    // encrypted value never equals; compare plain columns.
    // `index` from 1 up to 32766, else 0 with "値が範囲外です。".
    int BindNull(unsigned long index);
    int BindLong(unsigned long index, long value);
    int BindDouble(unsigned long index, double value);  // a NaN: "値を変換できません。"
    // The exact number value / 10^scale: an integer for scale 0, else its
    // decimal text, which a numeric column compares as a number.
    int BindDecimal(unsigned long index, __int64 value, unsigned char scale);
    // Code page 932 text; null binds NULL.
    int BindString(unsigned long index, const char* value);
    int BindBytes(unsigned long index, const unsigned char* bytes, unsigned int length);
    int ClearBindings();

  private:
    // Stores the report in this object's error record; returns 0.
    int Fail(const tarn::dbaccess::Status& status);
    // The value of placeholder `index` to fill in; null after a report.
    tarn::dbaccess::BoundValue* Slot(unsigned long index);

    friend class CTarnDBASession;
    std::shared_ptr<tarn::dbaccess::Connection> m_connection;
    std::unique_ptr<tarn::dbaccess::BoundParameters> m_parameters;
};

#endif  // TARN_DBACCESS_TARNDBACOMMAND_H_
