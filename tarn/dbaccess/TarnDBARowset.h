// A result set with a forward cursor, typed column access, editing and BLOB
// streams. Columns are numbered from 1.
#ifndef TARN_DBACCESS_TARNDBAROWSET_H_
#define TARN_DBACCESS_TARNDBAROWSET_H_

#include <cstddef>
#include <memory>

#include "platform/CArray.h"
#include "platform/COleDateTime.h"
#include "platform/CString.h"
#include "platform/ComInterfaces.h"
#include "tarn/base/TarnBaseClass.h"

namespace tarn::dbaccess {
class BoundParameters;
class Connection;
class Cp932Converter;
class Cursor;
class Status;
struct CellValue;
}  // namespace tarn::dbaccess

class CTarnDBARowset : public CTarnBaseClass {
  public:
    CTarnDBARowset();
    ~CTarnDBARowset() override;

    // Opens before the first row; returns non-zero also when it moves past the
    // last row (then IsEOF is non-zero), 0 only on an error.
    virtual int MoveNext();
    virtual int IsEOF();

    virtual int GetColumn(unsigned long col, COleDateTime& value, int& isNull);
    virtual int GetColumn(unsigned long col, CString& value, int& isNull);
    virtual int GetColumn(unsigned long col, __int64& value, unsigned char& scale, int& isNull);
    virtual int GetColumn(unsigned long col, double& value, int& isNull);
    virtual int GetColumn(unsigned long col, long& value, int& isNull);
    virtual int GetColumn(unsigned long col, short& value, int& isNull);
    virtual int GetColumn(unsigned long col, unsigned char& value, int& isNull);
    // A stream over the stored bytes (one reference for the caller) and their length.
    // On PostgreSQL it reads the row as it was when opened, whatever the session
    // runs meanwhile, by the key of the row's own table (over a self-join, of
    // the instance that names it); a bytea comes from memory where the SELECT
    // does not name it as a column of a table of its FROM clause (by the
    // qualifier over a join) or that table has no key.
    // On SQLite a BLOB column of a table, by the table's name or named in a
    // SELECT, is read in chunks from its row as the row is now (one deleted
    // since the fetch fails); an expression, a view's or a subquery's column, a
    // table WITHOUT ROWID, a star or bare name over a join, a table of a join
    // in parentheses, WITH, DISTINCT, GROUP BY, a compound SELECT, an ORDER BY
    // of the column or its alias named elsewhere in the statement loads the
    // whole value at MoveNext.
    virtual int GetBLOBStream(unsigned long col, ISequentialStream** stream, int& isNull,
                              unsigned long& length);
    virtual int GetColumnAsBytes(unsigned long col,
                                 CArray<unsigned char, const unsigned char&>& bytes, int& isNull);

    // A value is stored as given or refused with "値を変換できません。"; the
    // column's SQLite affinity never changes it. A double for a text column
    // is stored as text that reads back as the same double. A numeric column
    // (INTEGER, NUMERIC or REAL affinity: also STRING, DATE, BINARY) refuses a
    // text whose number would read back otherwise ("012", " 12", "1e3",
    // "12.0"); a REAL one also an integer that no double holds. A BLOB is
    // never changed.
    virtual int SetColumn(unsigned long col, COleDateTime value, int isNull);
    virtual int SetColumn(unsigned long col, const char* value, int isNull);
    virtual int SetColumn(unsigned long col, __int64 value, unsigned char scale, int isNull);
    virtual int SetColumn(unsigned long col, double value, int isNull);
    virtual int SetColumn(unsigned long col, long value, int isNull);
    virtual int SetColumn(unsigned long col, short value, int isNull);
    virtual int SetColumn(unsigned long col, unsigned char value, int isNull);
    // Keeps `stream` (a reference of its own) and pulls exactly `length` bytes
    // from it when Update writes the row; a stream that ends early writes nothing.
    // PostgreSQL refuses more than 1,073,741,819 bytes here, before reading any.
    virtual int SetBLOBStream(unsigned long col, ISequentialStream* stream, unsigned long length,
                              int isNull);
    virtual int SetColumnAsBytes(unsigned long col, const unsigned char* bytes, unsigned int length,
                                 int isNull);

    virtual int AddNew();
    virtual int Delete();
    // Fails with a report that gives the limit (code "SQLITE_TOOBIG") when a
    // value, or the row's values together, exceed what the database takes
    // (SQLite: 1,000,000,000 bytes, text counted in UTF-8); a stream's
    // announced length is checked before a byte of it is read. Opened
    // TARNDBA_APPENDONLY, success on PostgreSQL may mean the row was checked
    // and queued: the server's refusal fails a later call of the session and
    // its transaction (see TARNDBA_APPENDONLY).
    virtual int Update();

    virtual int GetColumnCount(unsigned long& count);
    virtual int GetColumnNo(const char* name, unsigned long& col);
    virtual int GetColumnName(unsigned long col, CString& name);
    virtual int GetColumnSize(unsigned long col, unsigned long& size);
    // By the declared type: a table column without one is character (129),
    // whatever its rows hold; an expression without one takes the type of
    // its first row's value. A name that is no usual SQL type is typed by
    // SQLite's affinity rules (STRING is numeric, 131).
    virtual int GetColumnType(unsigned long col, unsigned short& type);
    virtual int IsColumnExist(const char* name, int& exists);
    virtual int IsBLOB(unsigned long col, int& isBLOB);

    // A number that rowsets of the process share only when their columns are
    // named and typed alike, and stay so for their lives, so that what is
    // learnt of one rowset's columns holds for the other's; 0 when the
    // rowset cannot tell.
    unsigned long long GetDescriptionSerial() const;

  private:
    // Stores the report in this object's error record; returns 0.
    int Fail(const tarn::dbaccess::Status& status);
    // 1 when the rowset is open and `col` one of its columns, else a report.
    int CheckColumn(unsigned long col);
    int FailColumn();
    // An operation of the cursor without arguments, or a report when the rowset is not open.
    int Run(tarn::dbaccess::Status (tarn::dbaccess::Cursor::*operation)());
    int ReadCell(unsigned long col, tarn::dbaccess::CellValue& cell);
    int ReadInteger(unsigned long col, long long lowest, long long highest, long long& value,
                    int& isNull);
    int WriteCell(unsigned long col, const tarn::dbaccess::CellValue& cell);
    int WriteText(unsigned long col, const char* cp932, std::size_t length);

    // OpenRowset of sessions and commands: a new rowset in *rowset on success.
    static tarn::dbaccess::Status Open(tarn::dbaccess::Connection* connection, const char* source,
                                       int mode, unsigned long maxRows,
                                       const tarn::dbaccess::BoundParameters& parameters,
                                       CTarnDBARowset** rowset);

    friend class CTarnDBASession;
    friend class CTarnDBACommand;
    std::unique_ptr<tarn::dbaccess::Cursor> m_cursor;
    // The cursor's, looked up once; no columns while the rowset is not open.
    tarn::dbaccess::Cp932Converter* m_text = nullptr;
    std::size_t m_columnCount = 0;
    bool m_appendOnly = false;  // opened TARNDBA_APPENDONLY
    bool m_adding = false;      // AddNew's row not yet written
};

#endif  // TARN_DBACCESS_TARNDBAROWSET_H_
