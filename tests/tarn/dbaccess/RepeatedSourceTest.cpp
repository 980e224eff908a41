// Rowsets opened again and again from one source: each reads its own rows,
// also beside another of the same text, each reads only rows that fit the
// columns it shows, whoever changed the schema since the last one, and each
// takes SQLite's read lock where a rowset prepared anew takes it.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "DbaTestSupport.h"

namespace dbatest {
namespace {

// Names, types and BLOB marks of the columns, then the first row's values.
std::string Described(CTarnDBARowset& rowset) {
    std::string described;
    unsigned long count = 0;
    EXPECT_TRUE(rowset.GetColumnCount(count)) << Report(rowset);
    const bool onRow = rowset.MoveNext() && !rowset.IsEOF();
    for (unsigned long col = 1; col <= count; ++col) {
        CString name;
        unsigned short type = 0;
        int isBLOB = 0;
        EXPECT_TRUE(rowset.GetColumnName(col, name) && rowset.GetColumnType(col, type) &&
                    rowset.IsBLOB(col, isBLOB))
            << Report(rowset);
        described += std::string(name.GetString()) + ":" + std::to_string(type) +
                     (isBLOB ? " BLOB" : "") + " = ";
        int isNull = 0;
        if (!onRow) {
            described += "no row";
        } else if (isBLOB) {
            CArray<unsigned char, const unsigned char&> bytes;
            EXPECT_TRUE(rowset.GetColumnAsBytes(col, bytes, isNull)) << Report(rowset);
            for (INT_PTR i = 0; i < bytes.GetSize(); ++i)
                described += std::to_string(bytes[i]) + " ";
        } else {
            CString value;
            EXPECT_TRUE(rowset.GetColumn(col, value, isNull)) << Report(rowset);
            described += isNull ? "NULL" : value.GetString();
        }
        described += "; ";
    }
    return described;
}

class RepeatedSourceTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec("CREATE TABLE s(id INTEGER PRIMARY KEY, v INTEGER)");
        Exec("INSERT INTO s VALUES (1, 10), (2, 20), (3, 30)");
    }

    // The next value of `rowset`, "EOF" after the last row.
    static std::string Next(CTarnDBARowset& rowset) {
        EXPECT_TRUE(rowset.MoveNext()) << Report(rowset);
        if (rowset.IsEOF()) return "EOF";
        CString value;
        int isNull = 0;
        EXPECT_TRUE(rowset.GetColumn(1, value, isNull)) << Report(rowset);
        return value.GetString();
    }
};

TEST_F(RepeatedSourceTest, RowsetsOfOneTextOpenAtOnceEachReadTheirOwnRows) {
    const std::string select = "SELECT v FROM s ORDER BY v";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Ref<CTarnDBARowset> first = Open(select);
        Ref<CTarnDBARowset> second = Open(select);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(Next(*first), "10");
        EXPECT_EQ(Next(*second), "10");
        EXPECT_EQ(Next(*second), "20");
        EXPECT_EQ(Next(*first), "20");
        EXPECT_EQ(Next(*first), "30");
        EXPECT_EQ(Next(*first), "EOF");
        EXPECT_EQ(Next(*second), "30");
        // Closed halfway: the next rowset of the text starts at the first row.
        if (round == 1) second.reset();
    }
}

// A column without a declared type takes the type of its first value in
// each rowset, a kept source's as one prepared anew (a text of its own each
// round): integer, then text, then no row at all.
TEST_F(RepeatedSourceTest, SQLiteOnlyAColumnTypedByItsFirstValueIsTypedAnewForEachRowset) {
    const std::string select = "SELECT max(v) AS m FROM s";
    const char* const changes[] = {"", "UPDATE s SET v = 'text' WHERE id = 3", "DELETE FROM s"};
    std::vector<std::string> rounds;
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        if (*change) Exec(change);
        Ref<CTarnDBARowset> kept = Open(select);
        Ref<CTarnDBARowset> anew = Open(select + std::string(rounds.size() + 1, ' '));
        ASSERT_TRUE(kept && anew);
        rounds.push_back(Described(*kept));
        EXPECT_EQ(rounds.back(), Described(*anew));
    }
    EXPECT_NE(rounds[0], rounds[1]);
    EXPECT_NE(rounds[0], rounds[2]);
}

// After a change of the schema by this session, a rowset of a source that
// was described before shows what a rowset of a connection new to the source
// shows. After another connection's change, SQLite compiles the statements
// of rowsets opened before this connection read the schema again at their
// first step: a rowset whose columns that changed, kept or prepared anew,
// fails there; the rowsets opened after it show the new columns.
TEST_F(RepeatedSourceTest,
       SQLiteOnlyARowsetReadsOnlyRowsOfItsColumnsAfterAnyConnectionChangedThem) {
    struct Change {
        const char* name;
        bool byAnotherConnection;
        std::vector<const char*> statements;
    };
    const std::vector<Change> changes = {
        {"none", false, {}},
        {"a column added elsewhere", true, {"ALTER TABLE s ADD COLUMN w TEXT DEFAULT 'w'"}},
        {"made anew elsewhere with a BLOB column",
         true,
         {"DROP TABLE s", "CREATE TABLE s(id INTEGER PRIMARY KEY, v BLOB, x REAL)",
          "INSERT INTO s VALUES (1, X'0102', 2.5)"}},
        {"made anew elsewhere without it",
         true,
         {"DROP TABLE s", "CREATE TABLE s(id INTEGER PRIMARY KEY, v TEXT)",
          "INSERT INTO s VALUES (1, 'text')"}},
        {"a BLOB column added here",
         false,
         {"ALTER TABLE s ADD COLUMN b BLOB", "UPDATE s SET b = X'03'"}},
        {"a column dropped here", false, {"ALTER TABLE s DROP COLUMN v"}},
    };
    const std::vector<std::string> sources = {"s", "SELECT * FROM s WHERE id = 1",
                                              "SELECT * FROM s"};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        for (const char* sql : change.statements) {
            if (change.byAnotherConnection) {
                m_database.Exec(sql);
            } else {
                Exec(sql);
            }
        }
        if (change.byAnotherConnection) {
            // Both opened before the first step of either.
            Ref<CTarnDBARowset> kept = Open("s");
            Ref<CTarnDBARowset> anew = Open("SELECT * FROM s WHERE 2 > 1");
            for (CTarnDBARowset* rowset : {kept.get(), anew.get()}) {
                ASSERT_TRUE(rowset);
                EXPECT_FALSE(rowset->MoveNext());
                EXPECT_STREQ(rowset->GetTarnErrorCode(), "SQLITE_SCHEMA");
                EXPECT_STREQ(rowset->GetTarnErrorMessage(), "database schema has changed");
                EXPECT_TRUE(rowset->IsEOF());
            }
        }
        Ref<CTarnDBADataSource> freshSource =
            OpenDataSource(m_database.Provider(), m_database.DataSource());
        Ref<CTarnDBASession> fresh = CreateSession(*freshSource);
        for (const std::string& source : sources) {
            SCOPED_TRACE(source);
            const std::string expected =
                Described(*OpenRowset(*fresh, source, TARNDBA_READONLY, 0));
            // Twice: after the change, and from the statement kept since.
            for (int open = 0; open < 2; ++open) {
                for (const int mode : {TARNDBA_READONLY, TARNDBA_UPDATABLE}) {
                    Ref<CTarnDBARowset> rowset = Open(source, mode);
                    ASSERT_TRUE(rowset);
                    EXPECT_EQ(Described(*rowset), expected);
                }
            }
        }
    }
}

// A table dropped by another connection after its rowset was described:
// the next rowset of the text fails at its first step, as a new text
// prepared before this connection saw the change would; then the text
// fails to open until the table is back.
TEST_F(RepeatedSourceTest, SQLiteOnlyARowsetOfATableDroppedElsewhereFails) {
    const std::string select = "SELECT v FROM s";
    ASSERT_TRUE(Open(select));
    m_database.Exec("DROP TABLE s");
    {
        Ref<CTarnDBARowset> kept = Open(select);
        ASSERT_TRUE(kept);
        EXPECT_FALSE(kept->MoveNext());
        EXPECT_STREQ(kept->GetTarnErrorMessage(), "no such table: s");
    }
    CTarnDBARowset* rowset = nullptr;
    EXPECT_FALSE(m_session->OpenRowset(&rowset, select.c_str(), TARNDBA_READONLY, 0));
    EXPECT_EQ(rowset, nullptr);
    EXPECT_STREQ(m_session->GetTarnErrorMessage(), "no such table: s");
    m_database.Exec("CREATE TABLE s(v TEXT)");
    m_database.Exec("INSERT INTO s VALUES ('back')");
    Ref<CTarnDBARowset> again = Open(select);
    ASSERT_TRUE(again);
    EXPECT_EQ(Next(*again), "back");
}

// Whether a connection of its own can take the database for itself at once,
// which it cannot while a rowset holds SQLite's read lock.
bool AnotherConnectionTakesTheDatabase(const std::string& path) {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const bool took =
        sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (took) {
        EXPECT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(other);
    return took;
}

// Kept or prepared anew, a rowset takes SQLite's read lock at its first
// MoveNext, not at OpenRowset, and gives it up at its end.
TEST_F(RepeatedSourceTest, SQLiteOnlyARowsetTakesTheReadLockAtItsFirstMoveNextKeptOrNot) {
    for (const char* source : {"SELECT v FROM s ORDER BY v", "SELECT v, id FROM s"}) {
        for (const int mode : {TARNDBA_READONLY, TARNDBA_UPDATABLE}) {
            for (int open = 0; open < 3; ++open) {
                SCOPED_TRACE(std::string(source) + ", open " + std::to_string(open));
                Ref<CTarnDBARowset> rowset = Open(source, mode);
                ASSERT_TRUE(rowset);
                EXPECT_TRUE(AnotherConnectionTakesTheDatabase(m_database.DataSource()));
                EXPECT_EQ(Next(*rowset), "10");
                EXPECT_FALSE(AnotherConnectionTakesTheDatabase(m_database.DataSource()));
                EXPECT_EQ(Next(*rowset), "20");
                EXPECT_EQ(Next(*rowset), "30");
                EXPECT_EQ(Next(*rowset), "EOF");
                EXPECT_TRUE(AnotherConnectionTakesTheDatabase(m_database.DataSource()));
            }
        }
    }
}

}  // namespace
}  // namespace dbatest
