// Adding, updating and deleting rows through updatable rowsets, and how the
// cursor sees the rows that its own rowset changes.
#include <set>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// Reads a numeric column as one value the tests can compare: NULL comes back as -999, so test data
// must not hold that number. A failed read is recorded and the test runs on, since the ASSERT
// macros need a function that returns void.
long ReadLong(CTarnDBARowset& rowset, unsigned long col) {
    long value = -1;
    int isNull = 0;
    EXPECT_TRUE(rowset.GetColumn(col, value, isNull)) << Report(rowset);
    return isNull ? -999 : value;
}

// Text counterpart of ReadLong. The length is passed along, so a zero byte inside the value would
// not cut it short; NULL becomes the word NULL, which a stored text of that spelling would equal.
std::string ReadString(CTarnDBARowset& rowset, unsigned long col) {
    CString value;
    int isNull = 0;
    EXPECT_TRUE(rowset.GetColumn(col, value, isNull)) << Report(rowset);
    return isNull ? "NULL" : std::string(value.GetString(), value.GetLength());
}

class EditingTest : public DbaTest {
  protected:
    // The base fixture has to open the database and session first, because Exec runs on that
    // session. The column order id, v, s gives the positions 1, 2 and 3 used by the tests that
    // open the table by its name.
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("CREATE TABLE t(id ") + GeneratedKeyType() +
             ", v INTEGER, s TEXT DEFAULT 'dflt')");
        // The ids are left to the database, which numbers the rows 1, 2 and 3 in this order; the
        // expected values below count on that.
        Exec("INSERT INTO t(v, s) VALUES (10, 'a'), (20, 'b'), (30, 'c')");
    }
};

TEST_F(EditingTest, AddNewInsertsAndTheNewRowStaysCurrentWithItsStoredValues) {
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    // Puts the scan on id 1 before the insert, so that the end of the test can tell whether adding
    // a row moved it.
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->AddNew()) << Report(*rowset);
    // Sets v alone. The id and s checked after Update can therefore come only from what the
    // database stored, not from values kept from the caller.
    ASSERT_TRUE(rowset->SetColumn(2, 40L, 0)) << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(ReadLong(*rowset, 1), 4);  // the key the database chose
    EXPECT_EQ(ReadLong(*rowset, 2), 40);
    EXPECT_EQ(ReadString(*rowset, 3), "dflt");  // the column's default
    // The scan goes on after the first row and does not meet the new one.
    std::vector<long> seen;
    while (rowset->MoveNext() && !rowset->IsEOF()) seen.push_back(ReadLong(*rowset, 1));
    EXPECT_EQ(seen, (std::vector<long>{2, 3}));
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "4");
}

// Columns count in the order of the SELECT, not of the table: 1 is s, 2 is v, 3 is id. The WHERE
// makes id 2 the first row.
TEST_F(EditingTest, UpdateWritesTheCurrentRowWhichStaysCurrent) {
    Ref<CTarnDBARowset> rowset = Open("SELECT s, v, id FROM t WHERE id >= 2", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->SetColumn(1, "changed", 0)) << Report(*rowset);
    // A last argument of 1 means NULL and the 0 beside it does not count, which is why ReadLong
    // gives -999 after the write.
    ASSERT_TRUE(rowset->SetColumn(2, 0L, 1)) << Report(*rowset);
    // SetColumn gathers changes for Update, while GetColumn goes on giving the stored value.
    EXPECT_EQ(ReadString(*rowset, 1), "b");  // not written yet
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(ReadString(*rowset, 1), "changed");
    EXPECT_EQ(ReadLong(*rowset, 2), -999);
    // A NULL operand would turn the whole concatenation into NULL, so coalesce puts a dash for v:
    // "changed" and "-" give "changed-".
    EXPECT_EQ(QueryText("SELECT s || coalesce(CAST(v AS TEXT), '-') FROM t WHERE id = 2"),
              "changed-");
    ASSERT_TRUE(rowset->MoveNext());
    EXPECT_EQ(ReadString(*rowset, 1), "c");
}

TEST_F(EditingTest, AfterDeleteTheCursorStaysWhereTheRowWasUntilMoveNext) {
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->MoveNext());
    // Deletes id 2, the middle row, so that there is a row on either side to show that the cursor
    // neither falls back nor skips one.
    ASSERT_TRUE(rowset->Delete()) << Report(*rowset);
    EXPECT_FALSE(rowset->IsEOF());
    long value = 0;
    int isNull = 0;
    // The deleted row has its own message, distinct from the one for having no current row, and a
    // second Delete at this place fails as well.
    EXPECT_FALSE(rowset->GetColumn(1, value, isNull));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kRowDeleted);
    EXPECT_FALSE(rowset->Delete());
    // The next step leads to id 3, the row right after the deleted one; a cursor that had already
    // moved on at the delete would be at the end here.
    ASSERT_TRUE(rowset->MoveNext());
    EXPECT_EQ(ReadLong(*rowset, 1), 3);
    EXPECT_EQ(QueryText(JoinedQuery("id", "t", "id")), "1,3");
}

TEST_F(EditingTest, EveryRowIsVisitedOnceWhileTheScanRewritesItsOrder) {
    // With this index the database may walk the rows in the order of v while the loop changes v,
    // the case in which a scan can meet a moved row again.
    Exec("CREATE INDEX t_v ON t(v)");
    Ref<CTarnDBARowset> rowset = Open("SELECT id, v FROM t ORDER BY v", TARNDBA_UPDATABLE);
    std::vector<long> seen;
    // Both conditions are needed: MoveNext also succeeds on reaching the end, and false is left
    // for a failure. The checks on the collected rows then catch a scan that stopped early.
    while (rowset->MoveNext() && !rowset->IsEOF()) {
        seen.push_back(ReadLong(*rowset, 1));
        // Adding 100 moves the row behind all those not yet visited: 10 becomes 110, past 20 and
        // 30. A scan that followed the live order would come to it again as a fourth row.
        ASSERT_TRUE(rowset->SetColumn(2, ReadLong(*rowset, 2) + 100, 0));
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    }
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "id")), "110,120,130");
}

// Each pass adds a row to the table being scanned. If the scan saw them, every copy would yield
// another copy, so the limit of 10 turns an endless loop into a failed count.
TEST_F(EditingTest, CopyingEveryRowWhileScanningEnds) {
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    int rows = 0;
    while (rowset->MoveNext() && !rowset->IsEOF() && rows < 10) {
        // The value must be read before AddNew, because from there until Update the rowset has no
        // current row to read.
        const long v = ReadLong(*rowset, 2);
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(rowset->SetColumn(2, v + 1, 0));
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        ++rows;
    }
    // Three original rows are visited and each is copied once, which makes six in the table.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "6");
}

TEST_F(EditingTest, ChangingTheIntegerPrimaryKeyKeepsTheRowCurrent) {
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    // Changes the very value that identifies the row. The rowset has to go over to key 100 after
    // the write, or its next read or Update would look for id 1 and find nothing.
    ASSERT_TRUE(rowset->SetColumn(1, 100L, 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(ReadLong(*rowset, 1), 100);
    ASSERT_TRUE(rowset->SetColumn(3, "again", 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(QueryText("SELECT s FROM t WHERE id = 100"), "again");
    // The scan continues from its old place: ids 2 and 3 follow, and the row now at 100 does not
    // turn up a second time.
    std::vector<long> rest;
    while (rowset->MoveNext() && !rowset->IsEOF()) rest.push_back(ReadLong(*rowset, 1));
    EXPECT_EQ(rest, (std::vector<long>{2, 3}));
}

// Column 1 of each source is set to 100 (as text where SQLite must convert
// it), then column 2 by a second Update of the same current row. The sources
// are SQLite's rowid in its several names.
TEST_F(EditingTest, SQLiteOnlyTheRowStaysCurrentWhereverSettingItsKeyPutIt) {
    Exec("CREATE TABLE n(s TEXT)");
    Exec("INSERT INTO n VALUES ('x')");
    Exec("CREATE TABLE o(s TEXT)");
    Exec("INSERT INTO o VALUES ('x')");
    // SQLite makes an INTEGER PRIMARY KEY an alias of the rowid, but not when DESC follows it in
    // the column definition. So this row has id 7 and, as the first one inserted, rowid 1.
    Exec("CREATE TABLE d(id INTEGER PRIMARY KEY DESC, s TEXT)");  // a key, not the rowid
    Exec("INSERT INTO d VALUES (7, 'x')");
    // Here the name rowid means an ordinary column holding 7, while the row's real rowid is 1 and
    // stays reachable as _rowid_. The differing numbers show which of the two an edit used.
    Exec("CREATE TABLE r(\"rowid\" INTEGER, s TEXT)");  // hides the rowid's name
    Exec("INSERT INTO r VALUES (7, 'x')");
    struct Case {
        const char* source;
        bool asText;
        const char* stored;  // rowid, column 1 and s of the row afterwards
        const char* query;
    };
    // In the first three cases column 1 is the rowid itself, so both numbers end as 100. In the
    // last two it is an ordinary column, so the rowid stays 1 and the rowset must not look for the
    // row at 100.
    const Case cases[] = {
        {"SELECT id, s FROM t WHERE id = 2", true, "100|100|again",
         "SELECT rowid || '|' || id || '|' || s FROM t WHERE s = 'again'"},
        {"SELECT rowid, s FROM n", false, "100|100|again",
         "SELECT rowid || '|' || rowid || '|' || s FROM n"},
        {"SELECT _rowid_, s FROM o", true, "100|100|again",
         "SELECT rowid || '|' || rowid || '|' || s FROM o"},
        {"d", false, "1|100|again", "SELECT rowid || '|' || id || '|' || s FROM d"},
        {"r", true, "1|100|again", "SELECT _rowid_ || '|' || \"rowid\" || '|' || s FROM r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Ref<CTarnDBARowset> rowset = Open(c.source, TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF());
        // The text "100" is stored as the number 100 in an integer column, so the row's new key is
        // the converted value and not the text that was passed.
        ASSERT_TRUE(c.asText ? rowset->SetColumn(1, "100", 0) : rowset->SetColumn(1, 100L, 0));
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        EXPECT_EQ(ReadLong(*rowset, 1), 100);
        // This second Update has no MoveNext before it, so it succeeds only if the rowset knows
        // where the first one left the row.
        ASSERT_TRUE(rowset->SetColumn(2, "again", 0));
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        EXPECT_EQ(ReadString(*rowset, 2), "again");
        EXPECT_EQ(QueryText(c.query), c.stored);
        EXPECT_TRUE(rowset->MoveNext());
    }
}

// A row whose every column was set is known once written inside a
// transaction, without reading it again: it reads as written, and so it goes on reading through
// edits not yet written. An empty stream needs no pulling, so its row is known too; the write lets
// the stream go.
TEST_F(EditingTest, SQLiteOnlyARowWrittenWholeReadsAsWrittenUntilItsNextUpdate) {
    Exec("CREATE TABLE w(id INTEGER PRIMARY KEY, v INTEGER, s TEXT, b BLOB)");
    ASSERT_TRUE(m_session->StartTransaction());
    Ref<CTarnDBARowset> rowset = Open("w", TARNDBA_UPDATABLE);
    bool streamAlive = false;
    // Length 0 makes a stream that ends at once, and the stop position does not matter with
    // kNever. The object starts with one reference, which belongs to the test.
    auto* stream = new GeneratedStream(0, GeneratedStream::Stop::kNever, 0, &streamAlive);
    ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, 7L, 0) && rowset->SetColumn(2, 5L, 0) &&
                rowset->SetColumn(3, "first", 0) && rowset->SetBLOBStream(4, stream, 0, 0))
        << Report(*rowset);
    // Gives up the test's own reference. The rowset must hold one of its own from SetBLOBStream
    // on, since Update has yet to use the stream.
    stream->Release();
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_FALSE(streamAlive);
    // Leaves two changes waiting, one of them a NULL, to show that the reads below give the
    // written row and not the pending values.
    ASSERT_TRUE(rowset->SetColumn(3, "second", 0) && rowset->SetColumn(2, 0L, 1));
    EXPECT_EQ(ReadLong(*rowset, 1), 7);
    EXPECT_EQ(ReadLong(*rowset, 2), 5);  // not written yet
    EXPECT_EQ(ReadString(*rowset, 3), "first");
    CArray<unsigned char, const unsigned char&> bytes;
    // Starts at 1 so that the check for 0 proves the call set it: an empty value is not the same
    // as NULL.
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumnAsBytes(4, bytes, isNull)) << Report(*rowset);
    EXPECT_EQ(isNull, 0);
    EXPECT_EQ(bytes.GetSize(), 0);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(ReadString(*rowset, 3), "second");
    EXPECT_EQ(ReadLong(*rowset, 2), -999);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);  // nothing set: nothing written
    ASSERT_TRUE(rowset->SetColumn(3, "third", 0));     // dropped by AddNew
    // All four columns are set again, the last to NULL, so this row too counts as written whole.
    // The pending "third" must not reach either row.
    ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, 8L, 0) && rowset->SetColumn(2, 6L, 0) &&
                rowset->SetColumn(3, "next", 0) && rowset->SetColumn(4, "", 1) && rowset->Update())
        << Report(*rowset);
    // No Update follows this change, so the row keeps v 6 even after the commit.
    ASSERT_TRUE(rowset->SetColumn(2, 9L, 0));
    EXPECT_EQ(ReadLong(*rowset, 1), 8);
    EXPECT_EQ(ReadLong(*rowset, 2), 6);
    EXPECT_EQ(ReadString(*rowset, 4), "NULL");
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    // Each row is id, v, s and the length of b, with a dash for NULL: 7, dash, second, 0 for the
    // empty value, then 8, 6, next, dash for the NULL one.
    EXPECT_EQ(QueryText("SELECT group_concat(id || coalesce(v, '-') || s || coalesce(length(b), "
                        "'-'), ' ') FROM w"),
              "7-second0 86next-");
}

// PostgreSQL refuses such a source already at the open of an updatable
// rowset; SQLite opens it for reading and refuses each edit.
TEST_F(EditingTest, ReadOnlyRowsetsAndRowsOfNoSingleTableCannotBeEdited) {
    const bool refusedAtOpen = testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL;
    Exec("CREATE TABLE u(id INTEGER PRIMARY KEY, w TEXT)");
    // One row with id 1 is enough for each join with t to give a row, so the SQLite branch below
    // has a current row to try its edits on.
    Exec("INSERT INTO u VALUES (1, 'x')");
    Exec("CREATE VIEW tv AS SELECT id, v FROM t");
    struct Case {
        const char* source;
        int mode;
        const char* openRefusal;  // PostgreSQL's, for a source without the table's key
    };
    // The sources hide the missing link to one table row in different ways: joins, grouping,
    // unions, subqueries, a view. One subquery even names a column rowid, which must not pass for
    // the rowid of t.
    const Case cases[] = {
        {"t", TARNDBA_READONLY, nullptr},
        {"SELECT t.v, u.w FROM t JOIN u ON u.id = t.id", TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT t.v FROM t JOIN u ON u.id = t.id", TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT t.id, t.v FROM t JOIN u ON u.id = t.id", TARNDBA_UPDATABLE,
         message::kNotUpdatable},
        {"SELECT t.id, t.v FROM t, u WHERE u.id = t.id", TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT a.id, c.v FROM t a JOIN (t b JOIN t c ON c.id = b.id) ON b.id = a.id",
         TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT DISTINCT v FROM t", TARNDBA_UPDATABLE, message::kNoRowKey},
        {"SELECT v FROM t GROUP BY v", TARNDBA_UPDATABLE, message::kNoRowKey},
        {"SELECT s FROM t GROUP BY 1 HAVING count(*) = 1", TARNDBA_UPDATABLE, message::kNoRowKey},
        {"SELECT max(v) FROM t", TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT v FROM t UNION ALL SELECT id FROM u", TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT v FROM (SELECT v FROM t) AS inner_t", TARNDBA_UPDATABLE, message::kNoRowKey},
        {"SELECT id, v FROM (SELECT a.id, b.v FROM t a JOIN t b ON b.id = a.id + 1) AS s",
         TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"WITH s AS (SELECT a.id, b.v FROM t a JOIN t b ON b.id = a.id + 1) SELECT id, v FROM s",
         TARNDBA_UPDATABLE, message::kNotUpdatable},
        {"SELECT v FROM (SELECT b.v, a.id AS rowid FROM t a JOIN t b ON b.id = a.id + 1) AS s",
         TARNDBA_UPDATABLE, message::kNoRowKey},
        {"tv", TARNDBA_UPDATABLE, message::kNoRowKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The read-only case goes past this on both backends, since a read-only rowset opens
        // normally and refuses the edits themselves.
        if (c.mode == TARNDBA_UPDATABLE && refusedAtOpen) {
            // Calls the session directly because the fixture's Open counts a failure as a failed
            // test, while here the refusal is expected. The Ref releases the rowset should one
            // come back after all.
            CTarnDBARowset* opened = nullptr;
            EXPECT_FALSE(m_session->OpenRowset(&opened, c.source, c.mode, 0));
            Ref<CTarnDBARowset> owned(opened);
            EXPECT_STREQ(m_session->GetTarnErrorMessage(), c.openRefusal);
            continue;
        }
        Ref<CTarnDBARowset> rowset = Open(c.source, c.mode);
        ASSERT_TRUE(rowset && rowset->MoveNext() && !rowset->IsEOF());
        EXPECT_FALSE(rowset->SetColumn(1, 5L, 0));
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotUpdatable);
        EXPECT_FALSE(rowset->AddNew());
        // Update fails although nothing is pending; on an updatable rowset an Update with nothing
        // set succeeds.
        EXPECT_FALSE(rowset->Update());
        EXPECT_FALSE(rowset->Delete());
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotUpdatable);
    }
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "id")), "10,20,30");
}

// PostgreSQL refuses a table without a key at the open instead, as its own
// cases check.
TEST_F(EditingTest, SQLiteOnlyRowsOfAWithoutRowidTableCannotBeEdited) {
    // Such a table has no rowid at all, and its text primary key does not serve as a substitute:
    // the rows can be read but not edited.
    Exec("CREATE TABLE k(a TEXT PRIMARY KEY, b TEXT) WITHOUT ROWID");
    Exec("INSERT INTO k VALUES ('a', 'b')");
    Ref<CTarnDBARowset> rowset = Open("k", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset && rowset->MoveNext() && !rowset->IsEOF());
    EXPECT_FALSE(rowset->SetColumn(1, 5L, 0));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotUpdatable);
    EXPECT_FALSE(rowset->AddNew());
    EXPECT_FALSE(rowset->Delete());
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotUpdatable);
}

// What the library needs beside the caller's columns (SQLite's rowid, a
// streamed bytea's length on PostgreSQL) does not change what the caller's
// SELECT gives: positional references still mean its own columns.
TEST_F(EditingTest, TheRowsetGivesTheRowsOfTheCallersSelect) {
    const bool keyedOnly = testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL;
    Exec(std::string("CREATE TABLE w(s TEXT, data ") + ForBackend("BLOB", "bytea") + ", id " +
         GeneratedKeyType() + ")");
    // The ids run 1 to 4 for c, a, b, a, and the bytes in data rise with the letters, so sorting
    // by data gives the same letters as sorting by s.
    Exec(std::string("INSERT INTO w(s, data) VALUES ") +
         ForBackend("('c', x'03'), ('a', x'01'), ('b', x'02'), ('a', x'01')",
                    "('c', '\\x03'), ('a', '\\x01'), ('b', '\\x02'), ('a', '\\x01')"));
    struct Case {
        const char* source;
        const char* expected;
        bool keyed;  // selects the table's key, so it opens updatable on either backend
    };
    // A helper column put in front would shift what ORDER BY 1 refers to. The window case sorts by
    // falling id, 4 to 1, which gives a b a c; LIMIT 2 OFFSET 2 leaves b c of a a b c.
    const Case cases[] = {
        {"SELECT s, id FROM w ORDER BY 1", "a a b c", true},
        {"SELECT * FROM w ORDER BY 1 DESC", "c b a a", true},
        {"SELECT data, s, id FROM w ORDER BY 1", "a a b c", true},
        {"SELECT data, s, id FROM w ORDER BY 1 DESC, 3", "c b a a", true},
        {"SELECT s, id FROM w ORDER BY 1 LIMIT 2 OFFSET 2", "b c", true},
        {"SELECT s, id FROM w ORDER BY row_number() OVER (ORDER BY id DESC)", "a b a c", true},
        {"SELECT s FROM w GROUP BY 1 ORDER BY 1", "a b c", false},
    };
    for (const Case& c : cases) {
        for (const int mode : {TARNDBA_READONLY, TARNDBA_UPDATABLE}) {
            // Without the key in its select the source cannot be opened for updating on
            // PostgreSQL, so there it is tested for reading alone.
            if (mode == TARNDBA_UPDATABLE && keyedOnly && !c.keyed) continue;
            SCOPED_TRACE(std::string(c.source) + " mode " + std::to_string(mode));
            Ref<CTarnDBARowset> rowset = Open(c.source, mode);
            ASSERT_TRUE(rowset);
            unsigned long col = 0;
            // Looked up by name because s is the first column in some sources and the second in
            // others.
            ASSERT_TRUE(rowset->GetColumnNo("s", col));
            std::string rows;
            while (rowset->MoveNext() && !rowset->IsEOF()) {
                rows += (rows.empty() ? "" : " ") + ReadString(*rowset, col);
            }
            EXPECT_EQ(rows, c.expected);
        }
    }
    // The rows written are the rows read, whatever names, comments and
    // subqueries the statement holds.
    Ref<CTarnDBARowset> rowset = Open(
        "SELECT s AS \"FROM\", id /* FROM */ FROM w -- FROM\n"
        "WHERE s IN (SELECT s FROM w WHERE s <> 'x') ORDER BY 1 DESC LIMIT 1",
        TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    // The current row is the single c with id 1. The column's alias is the word FROM, so the write
    // has to go to the table's own column s and not to the name shown in the rowset.
    ASSERT_TRUE(rowset->SetColumn(1, "C", 0)) << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    rowset = Open("SELECT s, id FROM w ORDER BY row_number() OVER (ORDER BY id DESC)",
                  TARNDBA_UPDATABLE);
    // The highest id comes first, so the row deleted is id 4, the second a. Left in id order are
    // C, a and b.
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->Delete()) << Report(*rowset);
    EXPECT_EQ(QueryText(JoinedQuery("s", "w", "id")), "C,a,b");
}

// SQLite refuses every edit of a rowset with an expression column; PostgreSQL
// edits the table's columns beside it.
TEST_F(EditingTest, ExpressionAndGeneratedColumnsCannotBeSet) {
    // b is computed by the database as twice a, so it can be read but not assigned; column c of
    // the SELECT below is an expression that belongs to no table column.
    Exec(std::string("CREATE TABLE g(a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) ") +
         ForBackend("", "STORED") + ", id " + GeneratedKeyType() + ")");
    Exec("INSERT INTO g(a) VALUES (1)");
    Ref<CTarnDBARowset> rowset = Open("SELECT a, b, a + 1 AS c, id FROM g", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    // Column 2 is the generated one and column 3 the expression.
    for (const unsigned long col : {2UL, 3UL}) {
        EXPECT_FALSE(rowset->SetColumn(col, 5L, 0)) << "column " << col;
        EXPECT_STREQ(rowset->GetTarnErrorMessage(),
                     ForBackend(message::kNotUpdatable, message::kColumnNotUpdatable));
    }

    // Opened by table name there is no expression column, so both backends accept edits and refuse
    // just the generated column, with the same message.
    rowset = Open("g", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    EXPECT_FALSE(rowset->SetColumn(2, 5L, 0));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kColumnNotUpdatable);
    ASSERT_TRUE(rowset->SetColumn(1, 21L, 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    // The caller set a to 21 and nothing else; 42 shows that the row was read again after the
    // write. The new row below does the same with 4 and 8.
    EXPECT_EQ(ReadLong(*rowset, 2), 42);
    ASSERT_TRUE(rowset->AddNew());
    EXPECT_FALSE(rowset->SetColumn(2, 5L, 0));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kColumnNotUpdatable);
    ASSERT_TRUE(rowset->SetColumn(1, 4L, 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(ReadLong(*rowset, 2), 8);
}

// On SQLite a column named "rowid" beside its own rowid, which edits the row;
// on PostgreSQL a key whose name holds a quote too.
TEST_F(EditingTest, NamesHoldingQuotesAndValuesHoldingSqlStayWhatTheyAre) {
    // The bare name, without SQL quoting: the library has to quote it when it builds statements.
    // In the SQL written here each inner double quote is doubled instead.
    const std::string table = "we\"ird 't";
    Exec(std::string(
             "CREATE TABLE \"we\"\"ird 't\"(\"co\"\"l\" TEXT, \"rowid\" INTEGER, \"x'y\" TEXT") +
         ForBackend("", ", \"i\"\"d\" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY") + ")");
    Ref<CTarnDBARowset> rowset = Open(table, TARNDBA_UPDATABLE);
    // Pasted into a statement between single quotes, this text would end the literal and drop t.
    // It must come back unchanged, and t must still have its three rows.
    const char* hostile = "x'); DROP TABLE t; --\"";
    ASSERT_TRUE(rowset->AddNew()) << Report(*rowset);
    ASSERT_TRUE(rowset->SetColumn(1, hostile, 0)) << Report(*rowset);
    ASSERT_TRUE(rowset->SetColumn(2, 77L, 0)) << Report(*rowset);  // a column, not the rowid
    ASSERT_TRUE(rowset->SetColumn(3, "ok", 0)) << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(ReadString(*rowset, 1), hostile);
    ASSERT_TRUE(rowset->SetColumn(3, "again", 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(QueryText("SELECT \"co\"\"l\" || \"rowid\" || \"x'y\" FROM \"we\"\"ird 't\""),
              std::string(hostile) + "77again");
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "3");

    // The SELECT leaves out the column named rowid, which holds 77. On SQLite a condition written
    // with that name would compare the column and not the row's real rowid, and the delete could
    // miss its row.
    rowset = Open(
        std::string("SELECT \"x'y\"") + ForBackend("", ", \"i\"\"d\"") + " FROM \"we\"\"ird 't\"",
        TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->Delete()) << Report(*rowset);
    EXPECT_EQ(QueryText("SELECT count(*) FROM \"we\"\"ird 't\""), "0");
}

TEST_F(EditingTest, FailedUpdateReportsTheDatabaseAndChangesNothing) {
    Exec("CREATE UNIQUE INDEX t_s ON t(s)");
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    // This change would be valid by itself. It is paired with a forbidden one to show that neither
    // is stored.
    ASSERT_TRUE(rowset->SetColumn(2, 11L, 0));
    // Row 2 already has the s value b, so the unique index rejects the statement.
    ASSERT_TRUE(rowset->SetColumn(3, "b", 0));
    EXPECT_FALSE(rowset->Update());
    // The code is the database's own: SQLite's constraint error by name, and PostgreSQL's SQLSTATE
    // for a unique violation.
    EXPECT_STREQ(rowset->GetTarnErrorCode(), ForBackend("SQLITE_CONSTRAINT", "23505"));
    EXPECT_STREQ(rowset->GetTarnErrorModule(), "TarnDBAccess");
    EXPECT_STREQ(rowset->GetTarnErrorFile(), ForBackend("SqliteRowWriter", "PgConnection"));
    EXPECT_EQ(QueryText("SELECT v || s FROM t WHERE id = 1"), "10a");
    EXPECT_EQ(ReadLong(*rowset, 2), 10);
}

TEST_F(EditingTest, UpdateOfARowThatIsGoneFails) {
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    // Deletes the current row by a separate statement, without the rowset's knowledge. Its Update
    // then matches no row, which SQL does not treat as an error, so the rowset has to notice that
    // nothing was written.
    Exec("DELETE FROM t WHERE id = 1");
    ASSERT_TRUE(rowset->SetColumn(2, 1L, 0));
    EXPECT_FALSE(rowset->Update());
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kRowNotFound);
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "2");
}

// By SQLite's RAISE(IGNORE), or a PostgreSQL trigger that returns NULL: the
// write must fail rather than take another row for the one it wrote.
TEST_F(EditingTest, RowsThatATriggerDropsAreNotWritten) {
    // Both kinds of trigger skip the row without raising an error, so the statement succeeds with
    // no row changed. They are created after the fixture's inserts, which they would otherwise
    // have dropped.
    if (testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL) {
        Exec(
            "CREATE FUNCTION drop_row() RETURNS trigger LANGUAGE plpgsql AS "
            "'BEGIN RETURN NULL; END'");
        Exec("CREATE TRIGGER t_keep BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION drop_row()");
        Exec("CREATE TRIGGER t_fixed BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION drop_row()");
    } else {
        Exec("CREATE TRIGGER t_keep BEFORE INSERT ON t BEGIN SELECT RAISE(IGNORE); END");
        Exec("CREATE TRIGGER t_fixed BEFORE UPDATE ON t BEGIN SELECT RAISE(IGNORE); END");
    }
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->SetColumn(2, 11L, 0));
    EXPECT_FALSE(rowset->Update());
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kRowNotFound);
    EXPECT_EQ(ReadLong(*rowset, 2), 10);
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(rowset->SetColumn(2, 40L, 0));
    // After a skipped insert SQLite's last inserted rowid still belongs to an earlier row. Relying
    // on it alone would make that older row current as if it were the new one.
    EXPECT_FALSE(rowset->Update());
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kRowNotFound);
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "id")), "10,20,30");
}

TEST_F(EditingTest, MaxRowsEndsTheRowsetEarly) {
    // The limit of 2 cuts off the third row, and the rowset then behaves as at a natural end:
    // MoveNext still succeeds, IsEOF is set and reads find no current row.
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_READONLY, 2);
    int rows = 0;
    while (rowset->MoveNext() && !rowset->IsEOF()) ++rows;
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(rowset->MoveNext());  // past the end it stays there
    EXPECT_NE(rowset->IsEOF(), 0);
    long value = 0;
    int isNull = 0;
    EXPECT_FALSE(rowset->GetColumn(1, value, isNull));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNoCurrentRow);
}

TEST_F(EditingTest, ReadsBeforeTheFirstRowAndDuringAddNewFindNoCurrentRow) {
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    long value = 0;
    int isNull = 0;
    // Before the first MoveNext the rowset is not at its end, yet it has no row either, so IsEOF
    // being 0 does not by itself allow a read or SetColumn.
    EXPECT_EQ(rowset->IsEOF(), 0);
    EXPECT_FALSE(rowset->GetColumn(1, value, isNull));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNoCurrentRow);
    EXPECT_FALSE(rowset->SetColumn(2, 1L, 0));
    ASSERT_TRUE(rowset->AddNew());
    EXPECT_FALSE(rowset->GetColumn(1, value, isNull));
    // MoveNext drops the new row that was never written.
    ASSERT_TRUE(rowset->SetColumn(2, 1L, 0));
    // Goes to id 1, the first row: the abandoned AddNew did not use up a step of the scan, and the
    // count below shows that it stored nothing.
    ASSERT_TRUE(rowset->MoveNext());
    EXPECT_EQ(ReadLong(*rowset, 1), 1);
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "3");
}

}  // namespace
}  // namespace dbatest
