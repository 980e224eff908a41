// Column metadata from declared types and, for expressions, from values.
#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// Creates tables with chosen column declarations, opens them as rowsets and compares the type
// code, size and BLOB flag reported for the columns with expected values. Metadata is read
// straight after opening, before any MoveNext, so it has to be available without a current row;
// values are read only once MoveNext has made one current. The cases go from declared types
// through computed columns to columns with no type at all, and end with lookup by name. Rowset
// columns count from 1 and the arrays of expectations from 0, hence the col - 1 in the
// comparisons.
struct TypeCase {
    const char* declared;
    unsigned short type;
    unsigned long size;
    int isBlob;
};

class MetadataTest : public DbaTest {};

// Declared types by SQLite's affinity rules; the PostgreSQL backend maps the
// server's own types, which its own cases check.
TEST_F(MetadataTest, SQLiteOnlyDeclaredTypesGiveOleDbCodesAndSizes) {
    // The position in this array is also the column's position in the table, so a new case can go
    // anywhere without renumbering.
    const TypeCase cases[] = {
        {"VARCHAR(100)", 129, 100, 0},
        {"character varying ( 20 )", 129, 20, 0},
        {"NCHAR(3)", 129, 3, 0},
        {"TEXT", 129, 2147483647, 0},
        {"CLOB", 129, 2147483647, 0},
        {"BLOB", 128, 2147483647, 1},
        {"VARBINARY(16)", 128, 16, 1},
        {"SMALLINT", 2, 2, 0},
        {"TINYINT", 17, 1, 0},
        {"INTEGER", 3, 4, 0},
        {"BIGINT", 20, 8, 0},
        {"UNSIGNED BIG INT", 20, 8, 0},
        {"REAL", 5, 8, 0},
        {"DOUBLE PRECISION", 5, 8, 0},
        {"FLOAT", 5, 8, 0},
        {"NUMERIC(10,2)", 131, 19, 0},
        {"DECIMAL", 131, 19, 0},
        {"DATE", 135, 16, 0},
        {"TIMESTAMP", 135, 16, 0},
        {"DATETIME", 135, 16, 0},
        {"BOOLEAN", 11, 2, 0},
        {"MEDIUMTEXT", 129, 2147483647, 0},  // by SQLite's affinity rules
        {"SPECIAL INT", 3, 4, 0},
        {"STRING", 131, 19, 0},  // numeric affinity: SQLite turns '012' into 12
        {"BYTEA", 128, 2147483647, 1},
    };
    std::string ddl = "CREATE TABLE m(";
    // Gives "c0 VARCHAR(100), c1 character varying ( 20 ), ...": the comma comes before each
    // column but the first, and the index keeps the names distinct.
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ddl += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].declared;
    }
    Exec(ddl + ")");
    Ref<CTarnDBARowset> rowset = Open("m");
    unsigned long count = 0;
    ASSERT_TRUE(rowset->GetColumnCount(count));
    // An ASSERT because count bounds the loop below, where a larger count would index past the end
    // of cases.
    ASSERT_EQ(count, sizeof cases / sizeof cases[0]);
    for (unsigned long col = 1; col <= count; ++col) {
        const TypeCase& c = cases[col - 1];
        SCOPED_TRACE(c.declared);
        unsigned short type = 0;
        unsigned long size = 0;
        // Starts at -1, neither of the valid answers, so a call that succeeds without setting it
        // is noticed.
        int isBlob = -1;
        ASSERT_TRUE(rowset->GetColumnType(col, type));
        ASSERT_TRUE(rowset->GetColumnSize(col, size));
        ASSERT_TRUE(rowset->IsBLOB(col, isBlob));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(isBlob, c.isBlob);
    }
}

// SQLite gives expressions no type and they take their first value's;
// PostgreSQL's server types every column of the statement.
TEST_F(MetadataTest, ExpressionColumnsTakeDeclaredTypesOrTheirFirstValue) {
    const bool server = testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL;
    Exec(std::string("CREATE TABLE t(name VARCHAR(10), n INTEGER, data ") +
         ForBackend("BLOB", "bytea") + ")");
    Exec(std::string("INSERT INTO t VALUES ('a', 1, ") + ForBackend("x'00'", "'\\x00'") + ")");
    Ref<CTarnDBARowset> rowset =
        Open(std::string("SELECT name, n * 2 AS twice, n / 3.0 AS third, ") +
             "'x' || name AS label, data, NULL AS nada, " +
             ForBackend("zeroblob(2)", "'\\x0000'::bytea") + " AS zeros FROM t");
    // The backends differ at two columns. For n * 2 SQLite reports a 64-bit integer (20) and
    // PostgreSQL keeps the column's integer (3); for n / 3.0 SQLite computes a double (5) and
    // PostgreSQL a numeric (131). A bare NULL counts as character (129) on both.
    const unsigned short sqlite[] = {129, 20, 5, 129, 128, 129, 128};
    const unsigned short postgresql[] = {129, 3, 131, 129, 128, 129, 128};
    for (unsigned long col = 1; col <= 7; ++col) {
        unsigned short type = 0;
        ASSERT_TRUE(rowset->GetColumnType(col, type)) << Report(*rowset);
        EXPECT_EQ(type, (server ? postgresql : sqlite)[col - 1]) << "column " << col;
    }
    unsigned long size = 0;
    ASSERT_TRUE(rowset->GetColumnSize(1, size));
    EXPECT_EQ(size, 10u);
    // Typing by the first row does not take that row away from the cursor.
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_FALSE(rowset->IsEOF());
    // The only row has n = 1, so 2 here proves that the cursor still delivers it.
    long twice = 0;
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumn(2, twice, isNull));
    EXPECT_EQ(twice, 2);
}

// Such a column keeps every value as given, text as text; what its first
// row happens to hold changes nothing. PostgreSQL has no untyped columns.
TEST_F(MetadataTest, SQLiteOnlyTableColumnsWithoutADeclaredTypeAreCharacterWhateverTheyHold) {
    Exec("CREATE TABLE u(a, b, c, TnENEA_d)");
    // The two rows hold different kinds of value in the same column, for instance 1 and 'x' in a,
    // so a type taken from values would depend on which row comes first.
    Exec("INSERT INTO u VALUES (1, 2.5, x'00', 7), ('x', NULL, 'y', 'z')");
    // The descending order puts the second row first and WHERE 0 gives no row at all; the reported
    // types must be the same in each case.
    const char* const sources[] = {"u", "SELECT a, b, c, TnENEA_d FROM u",
                                   "SELECT * FROM u ORDER BY rowid DESC",
                                   "SELECT * FROM u WHERE 0"};
    for (const char* source : sources) {
        for (const int mode : {TARNDBA_READONLY, TARNDBA_UPDATABLE}) {
            SCOPED_TRACE(std::string(source) + " mode " + std::to_string(mode));
            Ref<CTarnDBARowset> rowset = Open(source, mode);
            ASSERT_TRUE(rowset);
            for (unsigned long col = 1; col <= 4; ++col) {
                unsigned short type = 0;
                unsigned long size = 0;
                int isBlob = -1;
                ASSERT_TRUE(rowset->GetColumnType(col, type)) << Report(*rowset);
                ASSERT_TRUE(rowset->GetColumnSize(col, size));
                ASSERT_TRUE(rowset->IsBLOB(col, isBlob));
                EXPECT_EQ(type, 129) << "column " << col;
                EXPECT_EQ(size, 2147483647u) << "column " << col;
                EXPECT_EQ(isBlob, 0) << "column " << col;
            }
        }
    }
    Ref<CTarnDBARowset> rowset = Open("u");
    ASSERT_TRUE(rowset->MoveNext());
    // The character type describes the column only: the stored 1 still reads as a number, and the
    // blob in c as its single zero byte.
    long number = 0;
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumn(1, number, isNull)) << Report(*rowset);
    EXPECT_EQ(number, 1);
    CArray<unsigned char, const unsigned char&> bytes;
    ASSERT_TRUE(rowset->GetColumnAsBytes(3, bytes, isNull)) << Report(*rowset);
    ASSERT_EQ(bytes.GetSize(), 1);
    EXPECT_EQ(bytes[0], 0);
}

TEST_F(MetadataTest, ColumnsAreFoundByNameExactlyThenInEitherCase) {
    Exec("CREATE TABLE t(Id INTEGER, id2 INTEGER, \"" + Cp932("名前") + "\" TEXT)");
    Ref<CTarnDBARowset> rowset = Open("t");
    unsigned long col = 0;
    ASSERT_TRUE(rowset->GetColumnNo("Id", col));
    EXPECT_EQ(col, 1u);
    // No column is spelled "ID", so the lookup falls back to ignoring case and finds "Id", not
    // "id2".
    ASSERT_TRUE(rowset->GetColumnNo("ID", col));
    EXPECT_EQ(col, 1u);
    ASSERT_TRUE(rowset->GetColumnNo(Cp932("名前").c_str(), col));
    EXPECT_EQ(col, 3u);
    CString name;
    ASSERT_TRUE(rowset->GetColumnName(3, name));
    EXPECT_EQ(std::string(name.GetString()), Cp932("名前"));

    EXPECT_FALSE(rowset->GetColumnNo("missing", col));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNoSuchColumn);
    // Asking whether a column exists is no error when it doesn't: the call succeeds and answers 0,
    // where GetColumnNo fails for the same name.
    int exists = -1;
    ASSERT_TRUE(rowset->IsColumnExist("missing", exists));
    EXPECT_EQ(exists, 0);
    ASSERT_TRUE(rowset->IsColumnExist("id2", exists));
    EXPECT_EQ(exists, 1);
    unsigned short type = 0;
    // The table has three columns, so 0 and 4 are the nearest numbers outside the valid range 1 to
    // 3.
    EXPECT_FALSE(rowset->GetColumnType(0, type));
    EXPECT_FALSE(rowset->GetColumnType(4, type));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNoSuchColumn);
}

// "ア" is 0x83 0x41 and "ヂ" 0x83 0x61 in code page 932: their trail bytes
// are 'A' and 'a', which must not make the names equal.
TEST_F(MetadataTest, TrailBytesAreNotFoldedLikeLetters) {
    Exec("CREATE TABLE k(\"" + Cp932("ア") + "\" INTEGER)");
    Ref<CTarnDBARowset> rowset = Open("k");
    unsigned long col = 0;
    EXPECT_FALSE(rowset->GetColumnNo(Cp932("ヂ").c_str(), col));
}

}  // namespace
}  // namespace dbatest
