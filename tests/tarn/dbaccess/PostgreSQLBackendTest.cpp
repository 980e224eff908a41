// The PostgreSQL backend against the throwaway test server.
// Each test works in a schema of its own, so tests may run in parallel.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"
#include "tests/support/TestBackend.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// The length is passed along, so a zero byte inside the text would not cut it short.
std::string Text(const CString& text) { return std::string(text.GetString(), text.GetLength()); }

// Resident memory of this process.
long ResidentBytes() {
    // The first two fields of statm are the total and the resident size, counted in pages; hence
    // the factor below. 2000 resident pages of 4096 bytes make 8192000 bytes.
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The shared fixture on the test server, with the server's own connection
// string beside the test's schema.
class PostgreSQLTest : public DbaTest {
  protected:
    std::string DataSource() const { return m_database.DataSource(); }

    // The fixture's session, or `session` when one is given.
    std::string QueryText(const std::string& sql, CTarnDBASession* session = nullptr) {
        // The qualified name is needed: inside the class this member hides the free function, and
        // a plain call would look no further than the member itself.
        return dbatest::QueryText(session ? *session : *m_session, sql);
    }

    // Carries no schema of the test. The failing cases append to it, since libpq takes the last of
    // a repeated keyword: " user=no_such_role" wins over a user named earlier in the string.
    const std::string m_server = testsupport::PostgreSQLConninfo();
};

// A failed Open must give the code 08001 whether the connection was refused, the login failed or
// the string could not even be parsed. The message varies, so it is compared exactly only where it
// is the library's own; for the rest it must merely not be empty.
TEST_F(PostgreSQLTest, FailedConnectionsReportLibpqsMessageAndCode) {
    struct Case {
        std::string dataSource;
        const char* expectedMessage;  // null: libpq's own
    };
    const Case cases[] = {
        {"host=127.0.0.1 port=1 connect_timeout=5", nullptr},
        {m_server + " user=no_such_role", nullptr},
        {m_server + " dbname=no_such_database", nullptr},
        {"host='unterminated", message::kBadDataSource},
    };
    for (const Case& c : cases) {
        Ref<CTarnDBADataSource> source = NewDataSource();
        // The password is passed apart from the data source, so that its absence from the message
        // can be checked below.
        EXPECT_FALSE(source->Open("PostgreSQL", c.dataSource.c_str(), "", "hunter2"))
            << c.dataSource;
        EXPECT_STREQ(source->GetTarnErrorCode(), "08001") << c.dataSource;
        const std::string reported = source->GetTarnErrorMessage();
        if (c.expectedMessage) {
            EXPECT_EQ(reported, c.expectedMessage);
        }
        EXPECT_FALSE(reported.empty());
        EXPECT_EQ(reported.find("hunter2"), std::string::npos) << reported;
    }
}

// A password can arrive as the argument of Open, as a keyword of the data source, or in quotes
// beside sslpassword. None of these may show in what GetConnect returns, while the rest of the
// string must stay usable for another Open.
TEST_F(PostgreSQLTest, GetConnectShowsTheDataSourceWithoutPassword) {
    struct Case {
        std::string dataSource;
        std::string password;
    };
    // In the third case the argument differs from the password in the string, and both secrets in
    // the string have the same text, so one search finds either.
    const Case cases[] = {
        {DataSource(), "s3cret"},
        {DataSource() + " password=s3cret", ""},
        {DataSource() + " password='s3cret' sslpassword=s3cret", "other"},
    };
    for (const Case& c : cases) {
        Ref<CTarnDBADataSource> source = NewDataSource();
        ASSERT_TRUE(
            source->Open("PostgreSQL", c.dataSource.c_str(), "postgres", c.password.c_str()))
            << Report(*source);
        CString provider;
        CString shown;
        ASSERT_TRUE(source->GetConnect(provider, shown));
        EXPECT_EQ(Text(provider), "PostgreSQL");
        EXPECT_EQ(Text(shown).find("s3cret"), std::string::npos) << Text(shown);
        // Cutting out the password must not take other options with it: without search_path the
        // shown string would lead to another schema than the test's.
        EXPECT_NE(Text(shown).find("search_path"), std::string::npos) << Text(shown);
        // What is shown opens the same database again.
        Ref<CTarnDBADataSource> again = NewDataSource();
        EXPECT_TRUE(again->Open("PostgreSQL", shown.GetString(), "", "")) << Report(*again);
    }
}

TEST_F(PostgreSQLTest, ColumnTypesSizesAndScales) {
    Exec("CREATE TYPE mood AS ENUM ('calm')");
    Exec(
        "CREATE TABLE t (a smallint, b integer, c bigint, d real, e double precision, "
        "f numeric(12,2), g numeric, h boolean, i char(10), j varchar(100), k text, l bytea, "
        "m timestamp, n timestamptz, o date, p time, q name, r json, s varchar(10)[], t xml, "
        "u \"char\", v mood)");
    struct Case {
        unsigned short type;
        unsigned long size;
        int scale;  // of a NULL decimal read
    };
    // One entry for each column of t, in the order of CREATE TABLE. The real and the double share
    // the code 5 and differ in size, 4 and 8; a numeric without a declared scale reports scale 0,
    // numeric(12,2) reports 2.
    const Case cases[] = {
        {2, 2, 0},
        {3, 4, 0},
        {20, 8, 0},
        {5, 4, 0},
        {5, 8, 0},
        {131, 19, 2},
        {131, 19, 0},
        {11, 2, 0},
        {129, 10, 0},
        {129, 100, 0},
        {129, 2147483647, 0},
        {128, 2147483647, 0},
        {135, 16, 0},
        {135, 16, 0},
        {135, 16, 0},
        {135, 16, 0},
        // name keeps 63 bytes; types of no character text have a code of their own.
        {129, 63, 0},
        {132, 2147483647, 0},
        {132, 2147483647, 0},
        {132, 2147483647, 0},
        {132, 2147483647, 0},
        {132, 2147483647, 0},
    };
    // A row of NULLs is enough, for type and size belong to the column and not to a value.
    Exec("INSERT INTO t DEFAULT VALUES");
    Ref<CTarnDBARowset> rowset = Open("t");
    ASSERT_TRUE(rowset && rowset->MoveNext()) << Report(*rowset);
    unsigned long count = 0;
    ASSERT_TRUE(rowset->GetColumnCount(count));
    // Guards the index below: with more columns than cases, cases[col - 1] would run past the
    // array.
    ASSERT_EQ(count, sizeof cases / sizeof cases[0]);
    for (unsigned long col = 1; col <= count; ++col) {
        const Case& c = cases[col - 1];
        unsigned short type = 0;
        unsigned long size = 0;
        int isBlob = 0;
        ASSERT_TRUE(rowset->GetColumnType(col, type) && rowset->GetColumnSize(col, size) &&
                    rowset->IsBLOB(col, isBlob));
        EXPECT_EQ(type, c.type) << "column " << col;
        EXPECT_EQ(size, c.size) << "column " << col;
        // The size alone does not make a BLOB: text and json report 2147483647 as well, but only
        // type 128 counts.
        EXPECT_EQ(isBlob, c.type == 128 ? 1 : 0) << "column " << col;
        if (c.type == 131) {
            // The values start out wrong on purpose, so that a call that succeeds without filling
            // in the scale or the null flag is noticed. The scale is due even though the value is
            // NULL.
            __int64 value = 1;
            unsigned char scale = 99;
            int isNull = 0;
            ASSERT_TRUE(rowset->GetColumn(col, value, scale, isNull)) << Report(*rowset);
            EXPECT_EQ(isNull, 1);
            EXPECT_EQ(scale, c.scale) << "column " << col;
        }
    }
}

// Every value type written through an updatable rowset reads back exactly.
TEST_F(PostgreSQLTest, ValuesRoundTripExactly) {
    // Column 1 is left to its sequence; columns 2 to 16 are set below by number, in this order.
    Exec(
        "CREATE TABLE v (id serial PRIMARY KEY, s smallint, i integer, b bigint, r real, "
        "d double precision, n numeric(20,2), u numeric, f boolean, c varchar(10), x text, "
        "y bytea, ts timestamp, tz timestamptz, dt date, tm time)");
    // The last three characters are in code page 932 but not in plain Shift_JIS, so a conversion
    // by the narrower table would fail on them.
    const std::string kanji = Cp932("日本語①㈱髙");
    // The length 5 is given because the first byte is zero and would end a C string. The backslash
    // and the single quote are bytes that a textual form of the value would have to escape.
    const std::string bytes("\x00\x5C\xFF\x27x", 5);
    const COleDateTime moment(2024, 2, 29, 13, 45, 7);
    {
        // The writing rowset lives in a block of its own and is gone before the values are read
        // through another one.
        Ref<CTarnDBARowset> rowset = Open("v", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset && rowset->AddNew()) << Report(*rowset);
        EXPECT_TRUE(rowset->SetColumn(2, static_cast<short>(-32768), 0));
        EXPECT_TRUE(rowset->SetColumn(3, 2147483647L, 0));
        // Written as a subtraction because the literal 9223372036854775808 does not fit a long
        // long; the result is the smallest bigint.
        EXPECT_TRUE(rowset->SetColumn(4, static_cast<__int64>(-9223372036854775807LL - 1), 0, 0));
        EXPECT_TRUE(rowset->SetColumn(5, 0.5, 0));
        // The sum is 0.30000000000000004, which needs 17 significant digits: a conversion to text
        // with 15 would come back as 0.3.
        EXPECT_TRUE(rowset->SetColumn(6, 0.1 + 0.2, 0));
        // 18 digits: no double holds them; the numeric column keeps them exactly.
        EXPECT_TRUE(rowset->SetColumn(7, static_cast<__int64>(123456789012345678LL), 2, 0))
            << Report(*rowset);
        // -1234567 with scale 5 is -12.34567. The column declares no scale, so it keeps the five
        // decimals it is given, and the scale must come back as 5.
        EXPECT_TRUE(rowset->SetColumn(8, static_cast<__int64>(-1234567), 5, 0)) << Report(*rowset);
        EXPECT_TRUE(rowset->SetColumn(9, static_cast<unsigned char>(1), 0));
        EXPECT_TRUE(rowset->SetColumn(10, kanji.c_str(), 0)) << Report(*rowset);
        EXPECT_TRUE(rowset->SetColumn(11, "it's \\ \"quoted\"", 0));
        // Pointer and length are passed together; the zero byte at the start must not end the
        // value.
        EXPECT_TRUE(rowset->SetColumnAsBytes(12,
                                             reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()), 0));
        EXPECT_TRUE(rowset->SetColumn(13, moment, 0));
        EXPECT_TRUE(rowset->SetColumn(14, moment, 0));
        EXPECT_TRUE(rowset->SetColumn(15, COleDateTime(2024, 2, 29, 0, 0, 0), 0));
        // December 30, 1899 is day zero of COleDateTime, so this value is the time of day alone,
        // as the time column gives it back.
        EXPECT_TRUE(rowset->SetColumn(16, COleDateTime(1899, 12, 30, 13, 45, 7), 0));
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    }
    // A new rowset fetches the row from the server, so the checks do not rest on values the writer
    // may still hold.
    Ref<CTarnDBARowset> rowset = Open("SELECT * FROM v");
    ASSERT_TRUE(rowset && rowset->MoveNext() && !rowset->IsEOF()) << Report(*rowset);
    int isNull = 0;
    short s = 0;
    long i = 0;
    __int64 decimal = 0;
    unsigned char scale = 0;
    double real = 0;
    EXPECT_TRUE(rowset->GetColumn(2, s, isNull) && s == -32768) << s;
    EXPECT_TRUE(rowset->GetColumn(3, i, isNull) && i == 2147483647L) << i;
    EXPECT_TRUE(rowset->GetColumn(4, decimal, scale, isNull));
    EXPECT_EQ(decimal, -9223372036854775807LL - 1);
    // Doubles are compared with == on purpose: the round trip must keep the last bit, and a
    // tolerance would hide a lost digit.
    EXPECT_TRUE(rowset->GetColumn(5, real, isNull) && real == 0.5) << real;
    EXPECT_TRUE(rowset->GetColumn(6, real, isNull) && real == 0.1 + 0.2) << real;
    EXPECT_TRUE(rowset->GetColumn(7, decimal, scale, isNull)) << Report(*rowset);
    EXPECT_EQ(decimal, 123456789012345678LL);
    EXPECT_EQ(scale, 2);
    EXPECT_TRUE(rowset->GetColumn(8, decimal, scale, isNull)) << Report(*rowset);
    EXPECT_EQ(decimal, -1234567);
    EXPECT_EQ(scale, 5);
    // The boolean was set as an unsigned char and is read as a long; true comes back as 1.
    EXPECT_TRUE(rowset->GetColumn(9, i, isNull) && i == 1) << i;
    CString text;
    EXPECT_TRUE(rowset->GetColumn(10, text, isNull)) << Report(*rowset);
    EXPECT_EQ(Text(text), kanji);
    EXPECT_TRUE(rowset->GetColumn(11, text, isNull));
    EXPECT_EQ(Text(text), "it's \\ \"quoted\"");
    CArray<unsigned char, const unsigned char&> read;
    EXPECT_TRUE(rowset->GetColumnAsBytes(12, read, isNull)) << Report(*rowset);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetData()),
                          static_cast<std::size_t>(read.GetSize())),
              bytes);
    const std::pair<unsigned long, COleDateTime> dates[] = {
        {13, moment},
        {14, moment},
        {15, COleDateTime(2024, 2, 29, 0, 0, 0)},
        {16, COleDateTime(1899, 12, 30, 13, 45, 7)}};
    for (const auto& [col, expected] : dates) {
        COleDateTime value;
        EXPECT_TRUE(rowset->GetColumn(col, value, isNull)) << col << ": " << Report(*rowset);
        // m_dt is a double counting days, compared exactly: rounding within the time of day would
        // show even where the printed second is the same.
        EXPECT_EQ(value.m_dt, expected.m_dt) << "column " << col;
    }
    // Stored as UTC, whatever the server's own zone.
    EXPECT_EQ(QueryText("SELECT to_char(tz AT TIME ZONE 'UTC', 'HH24:MI') FROM v"), "13:45");
}

// Refusals come at two moments. What can be told from the column is refused by SetColumn or
// GetColumn at once; text that only the server can judge is accepted and fails in Update.
TEST_F(PostgreSQLTest, ValuesThatDoNotConvertAreRefused) {
    Exec("CREATE TABLE w (id integer PRIMARY KEY, n numeric(12,2), c text, y bytea)");
    // chr(128512) is an emoji outside the Basic Multilingual Plane, valid text to the server but
    // without a counterpart in code page 932.
    Exec("INSERT INTO w VALUES (1, 1.50, chr(128512), 'ab')");
    Ref<CTarnDBARowset> rowset = Open("w", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset && rowset->MoveNext()) << Report(*rowset);
    CString text;
    int isNull = 0;
    EXPECT_FALSE(rowset->GetColumn(3, text, isNull));  // no code page 932 form
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kTextNotConvertible);
    // More decimals than the column keeps (the server would round).
    EXPECT_FALSE(rowset->SetColumn(2, static_cast<__int64>(12345), 3, 0));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotConvertible);
    // 123450 with scale 3 is 123.450: the third decimal is a zero, so two decimals hold it
    // exactly. 12345 above is 12.345 and would lose its 5.
    EXPECT_TRUE(rowset->SetColumn(2, static_cast<__int64>(123450), 3, 0)) << Report(*rowset);
    EXPECT_FALSE(rowset->SetColumn(4, 12L, 0));  // a number is no bytes
    // The server converts text exactly or not at all.
    EXPECT_TRUE(rowset->SetColumn(1, "x", 0));
    // 22P02 is the server's code for text that is no valid form of the type, here "x" for an
    // integer.
    EXPECT_FALSE(rowset->Update());
    EXPECT_STREQ(rowset->GetTarnErrorCode(), "22P02");
    // A failed Update keeps the pending edits. Only the key is set again, yet the next Update also
    // writes 123.45, set before the failure.
    EXPECT_TRUE(rowset->SetColumn(1, 2L, 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    // The row is looked up by its new key, so this checks both changed columns at once.
    EXPECT_EQ(QueryText("SELECT n FROM w WHERE id = 2"), "123.45");
}

// Trailing blanks of char(n) are no part of its value to the server, which
// compares and casts without them; a name keeps 63 bytes and cuts the rest;
// a type of the database's own is character text when the server says so.
TEST_F(PostgreSQLTest, CharacterTypesReadAndWriteAsTheServerKeepsThem) {
    // Created in the test's own schema, where the connection's search_path finds the type citext
    // by its plain name.
    Exec("CREATE EXTENSION citext SCHEMA " + QueryText("SELECT current_schema()"));
    Exec(
        "CREATE TABLE c (id integer PRIMARY KEY, p char(10), v varchar(10), n name, i citext, "
        "j json)");
    // 'ab' is padded by char(10), while the two blanks given to varchar(10) are part of its value
    // and must survive.
    Exec("INSERT INTO c VALUES (1, 'ab', 'ab  ', 'x', 'Ab')");
    // The second source puts the columns through aggregates, so they are no longer plain columns
    // of c, and orders them differently. Types and trimming must then follow from the result
    // itself.
    const char* const sources[] = {"c",
                                   "SELECT min(p) AS p, max(v) AS v, min(n) AS n, "
                                   "min(i) AS i, 1 AS id FROM c GROUP BY substr(p, 1, 3)"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Ref<CTarnDBARowset> rowset = Open(source);
        // The report is the session's, for a failed Open leaves no rowset to ask.
        ASSERT_TRUE(rowset && rowset->MoveNext()) << Report(*m_session);
        const std::pair<const char*, const char*> expected[] = {
            {"p", "ab"}, {"v", "ab  "}, {"n", "x"}, {"i", "Ab"}};
        for (const auto& [name, value] : expected) {
            unsigned long col = 0;
            CString text;
            int isNull = 1;
            // Looked up by name, because p is column 2 of the table but column 1 of the SELECT.
            ASSERT_TRUE(rowset->GetColumnNo(name, col) && rowset->GetColumn(col, text, isNull))
                << Report(*rowset);
            EXPECT_EQ(Text(text), value) << name;
            unsigned short type = 0;
            ASSERT_TRUE(rowset->GetColumnType(col, type));
            EXPECT_EQ(type, 129) << name;
        }
    }
    Ref<CTarnDBARowset> rowset = Open("c", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset && rowset->MoveNext());
    // The limit counts the server's bytes, not the caller's: the kanji takes 3 bytes in UTF-8 and
    // 2 in code page 932, so this text is 63 bytes there and 62 here.
    const std::string longest = Cp932(std::string(60, 'x') + "日");  // 63 bytes of UTF-8
    ASSERT_TRUE(rowset->SetColumn(4, longest.c_str(), 0) && rowset->Update()) << Report(*rowset);
    // One byte more makes 64. The server would cut a name silently, so the refusal has to come
    // before it is sent.
    EXPECT_FALSE(rowset->SetColumn(4, (longest + "y").c_str(), 0));
    // The message is a format with a place for the limit; 16 bytes beyond its own size leave room
    // for the digits.
    char tooLarge[sizeof message::kValueTooLarge + 16];
    std::snprintf(tooLarge, sizeof tooLarge, message::kValueTooLarge, 63);
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), tooLarge);
    EXPECT_EQ(QueryText("SELECT n FROM c"), longest);
    // A type of no character text of its own takes bytes and decimals as text.
    ASSERT_TRUE(rowset->SetColumnAsBytes(6, reinterpret_cast<const unsigned char*>("[1]"), 3, 0) &&
                rowset->Update())
        << Report(*rowset);
    // Read back through a cast to text, so the comparison is with the characters that json kept.
    EXPECT_EQ(QueryText("SELECT j::text FROM c"), "[1]");
    // 18 digits with scale 2 become 1234567890123456.78. Going through a double would change the
    // last digits.
    ASSERT_TRUE(rowset->SetColumn(6, static_cast<__int64>(123456789012345678LL), 2, 0) &&
                rowset->Update())
        << Report(*rowset);
    EXPECT_EQ(QueryText("SELECT j::text FROM c"), "1234567890123456.78");
}

// A real keeps 4 bytes: a number that would read back as another is refused.
TEST_F(PostgreSQLTest, RealTakesOnlyNumbersItReadsBackExactly) {
    Exec("CREATE TABLE f (id integer PRIMARY KEY, r real)");
    struct Case {
        double real;
        long integer;  // written as an integer where the double is 0
        bool kept;
    };
    // 0.1 has no exact form in 4 bytes but still must read back as the double 0.1, so the real is
    // not simply widened. 0.1 + 0.2 would come back as 0.3. 1e300 is beyond a real's range and
    // 1e-50 too small for it. 16777216 is 2^24; one more needs 25 bits where a real has 24.
    const Case cases[] = {
        {0.5, 0, true},    {0.1, 0, true},    {-1e-30, 0, true},    {0.1 + 0.2, 0, false},
        {1e300, 0, false}, {1e-50, 0, false}, {0, 16777216L, true}, {0, 16777217L, false},
    };
    Ref<CTarnDBARowset> rowset = Open("f", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset);
    long id = 0;
    for (const Case& c : cases) {
        // The number goes up for refused rows too, so keys have gaps but never repeat.
        ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, ++id, 0)) << Report(*rowset);
        // The two calls pick different overloads, double and long, so both ways of writing a
        // number are held to the same rule.
        const bool set =
            c.real != 0 ? rowset->SetColumn(2, c.real, 0) : rowset->SetColumn(2, c.integer, 0);
        EXPECT_EQ(set, c.kept) << c.real << " " << c.integer;
        if (!set) {
            EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotConvertible);
            continue;  // the next AddNew drops the row
        }
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        double read = 0;
        int isNull = 0;
        ASSERT_TRUE(rowset->GetColumn(2, read, isNull)) << Report(*rowset);
        // The value is read from the row just written, without moving the rowset.
        EXPECT_EQ(read, c.real != 0 ? c.real : c.integer);
    }
}

// Two statements in one text are refused as a whole, with the server's code for a syntax error, so
// that neither runs. A closing semicolon, a text with nothing to run and a query whose rows nobody
// wants are all accepted.
TEST_F(PostgreSQLTest, ExecuteRunsOneStatement) {
    EXPECT_FALSE(m_command->Execute("CREATE TABLE a (x int); CREATE TABLE b (x int)", 0));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "42601");
    // Counting tables of the test's schema shows that the first CREATE did not run before the
    // second was refused.
    EXPECT_EQ(QueryText("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"), "0");
    Exec("CREATE TABLE a (x int);");
    Exec("-- nothing but a comment");
    Exec("SELECT * FROM generate_series(1, 100000)");
}

// Execute drops a result's rows one at a time; the next query of the
// session, a rowset's first fetch here, still gets its rows whole.
TEST_F(PostgreSQLTest, RowsThatExecuteDroppedLeaveTheNextFetchWhole) {
    Exec("CREATE TABLE t (id integer PRIMARY KEY)");
    Exec("INSERT INTO t SELECT g FROM generate_series(1, 1500) g");
    // Opened before the other query but not yet moved, so its first fetch comes after the rows
    // that Exec drops.
    Ref<CTarnDBARowset> rowset = Open("SELECT id FROM t");
    ASSERT_TRUE(rowset);
    Exec("SELECT id FROM t");
    long rows = 0;
    while (rowset->MoveNext() && !rowset->IsEOF()) ++rows;
    // The loop stops at an error just as at the end of the rows, and the count tells the two
    // apart: anything but 1500 means rows lost, repeated or not fetched.
    EXPECT_EQ(rows, 1500) << Report(*rowset);
}

// A timeout must end the one statement and leave the session as it was: no limit stays behind for
// later statements, and an open transaction keeps its earlier work.
TEST_F(PostgreSQLTest, TimeoutCancelsTheStatementOnly) {
    // Stopped before its end: the sleep alone would take a minute.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_command->Execute("SELECT pg_sleep(60)", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kTimedOut);
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "57014");
    // 0 means no limit. A value left over from the timed statement would cut off later statements
    // that asked for none.
    EXPECT_EQ(QueryText("SELECT current_setting('statement_timeout')"), "0");
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("CREATE TABLE t (x int)");
    // A cancelled statement would normally abort the whole transaction in PostgreSQL. Here the
    // table made before it must still exist and take a row afterwards.
    EXPECT_FALSE(m_command->Execute("SELECT pg_sleep(60)", 1));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "57014");
    Exec("INSERT INTO t VALUES (1)");
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "1");
    EXPECT_EQ(QueryText("SELECT current_setting('statement_timeout')"), "0");
}

// PostgreSQL aborts a transaction at the first error, after which even correct statements fail.
// The library has to undo the failed statement alone, so that what came before and after it
// commits together.
TEST_F(PostgreSQLTest, FailedStatementLeavesTheTransactionUsable) {
    Exec("CREATE TABLE t (x int PRIMARY KEY)");
    // A second session sees committed rows only, which makes it the witness of when the
    // transaction really ended.
    Ref<CTarnDBASession> other = CreateSession(*m_dataSource);
    // Through the session's transaction and through the caller's own BEGIN.
    for (const bool own : {false, true}) {
        // Runs before the transaction starts and commits by itself, so both rounds begin with an
        // empty table.
        Exec("DELETE FROM t");
        if (own) {
            Exec("BEGIN");
        } else {
            ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        }
        Exec("INSERT INTO t VALUES (1)");
        // The repeated key violates the primary key, code 23505; the first row with that key must
        // stay.
        EXPECT_FALSE(m_command->Execute("INSERT INTO t VALUES (1)", 0));
        EXPECT_STREQ(m_command->GetTarnErrorCode(), "23505");
        CTarnDBARowset* rowset = nullptr;
        // A rowset that fails to open is a second way to fail, reported by the session and not by
        // the command. It must not cost the transaction either.
        EXPECT_FALSE(m_session->OpenRowset(&rowset, "no_such_table", TARNDBA_READONLY, 0));
        EXPECT_STREQ(m_session->GetTarnErrorCode(), "42P01");
        Exec("INSERT INTO t VALUES (2)");
        // Still 0 for the other session: neither failure ended the transaction and committed row 1
        // early.
        EXPECT_EQ(QueryText("SELECT count(*) FROM t", other.get()), "0");
        if (own) {
            Exec("COMMIT");
        } else {
            ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        }
        // Rows 1 and 2 arrive together, the one written before the failures and the one written
        // after.
        EXPECT_EQ(QueryText("SELECT count(*) FROM t", other.get()), "2");
    }
    // Outside a transaction each statement commits on its own.
    Exec("INSERT INTO t VALUES (3)");
    EXPECT_EQ(QueryText("SELECT count(*) FROM t", other.get()), "3");
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO t VALUES (4)");
    ASSERT_TRUE(m_session->Rollback());
    // Row 4 went with the rollback, leaving the rows 1, 2 and 3.
    EXPECT_EQ(QueryText("SELECT count(*) FROM t", other.get()), "3");
}

// A failure that no savepoint undoes: the server aborted the transaction.
TEST_F(PostgreSQLTest, LostTransactionRefusesStatementsUntilRollback) {
    Exec("CREATE TABLE t (x int)");
    // Opened before the transaction starts, yet its next move must be refused as well, since it
    // uses the same session.
    Ref<CTarnDBARowset> rowset = Open("t");
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO t VALUES (1)");
    // Releasing a savepoint that does not exist is an error about the transaction itself. Its code
    // 3B001 is the one that later refusals repeat.
    EXPECT_FALSE(m_command->Execute("RELEASE no_such_savepoint", 0));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "3B001");
    // Each refusal has a message of its own, that the transaction was rolled back, but keeps the
    // code of the failure that caused it, so a caller can still learn the reason.
    const auto expectRefused = [](const CTarnBaseClass& object) {
        EXPECT_STREQ(object.GetTarnErrorMessage(), message::kTransactionRolledBack)
            << Report(object);
        EXPECT_STREQ(object.GetTarnErrorCode(), "3B001");
    };
    EXPECT_FALSE(m_command->Execute("INSERT INTO t VALUES (2)", 0));
    expectRefused(*m_command);
    EXPECT_FALSE(rowset->MoveNext());
    expectRefused(*rowset);
    // To COMMIT in an aborted transaction the server answers with a rollback and no error, so the
    // library must report the failure or the caller would believe row 1 was saved.
    EXPECT_FALSE(m_session->Commit());
    expectRefused(*m_session);
    // Only this call ends the refusals; after it the session works in autocommit again.
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "0");  // nothing ran in autocommit
    Exec("INSERT INTO t VALUES (3)");
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "1");
}

// Three rowsets of one session advance in turn while one of them also writes. Each must keep its
// own place, whatever the others fetch or update in between.
TEST_F(PostgreSQLTest, SeveralRowsetsAtOnceAndEditingBetweenThem) {
    Exec("CREATE TABLE t (id integer PRIMARY KEY, x integer)");
    Exec("INSERT INTO t SELECT g, g FROM generate_series(1, 2500) g");
    Ref<CTarnDBARowset> first = Open("SELECT id FROM t ORDER BY id");
    Ref<CTarnDBARowset> second = Open("SELECT id FROM t ORDER BY id DESC");
    Ref<CTarnDBARowset> edited = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(first && second && edited);
    long a = 0;
    long b = 0;
    int isNull = 0;
    // In step n the first rowset stands at n and the second at 2501 - n: 1 and 2500 at the start,
    // 2500 and 1 at the end. Any mixing of their rows breaks one of the two equations.
    for (long n = 1; n <= 2500; ++n) {
        ASSERT_TRUE(first->MoveNext() && second->MoveNext() && edited->MoveNext());
        ASSERT_TRUE(first->GetColumn(1, a, isNull) && second->GetColumn(1, b, isNull));
        ASSERT_EQ(a, n);
        ASSERT_EQ(b, 2501 - n);
        // True for n of 500, 1000, 1500, 2000 and 2500, which gives the five changed rows counted
        // below. The edited rowset has no order of its own, so the check is on their number and
        // not on their keys.
        if (n % 500 == 0) {
            ASSERT_TRUE(edited->SetColumn(2, -1L, 0) && edited->Update()) << Report(*edited);
        }
    }
    // Moving past the last row succeeds and sets IsEOF; a failed move would mean an error instead.
    EXPECT_TRUE(first->MoveNext() && first->IsEOF());
    EXPECT_EQ(QueryText("SELECT count(*) FROM t WHERE x = -1"), "5");
    // The last argument limits the rows: 1500 of the 2500 are read, and then the rowset reports
    // its end.
    Ref<CTarnDBARowset> limited = Open("t", TARNDBA_READONLY, 1500);
    long rows = 0;
    while (limited->MoveNext() && !limited->IsEOF()) ++rows;
    EXPECT_EQ(rows, 1500);
}

// Reading a large result must not gather it in the process. The test compares memory early in the
// scan with memory after its end, and checks on the way that no row is lost.
TEST_F(PostgreSQLTest, ManyRowsReadInConstantMemory) {
    Exec(
        "CREATE TABLE big AS SELECT g AS id, repeat('x', 100) AS pad FROM generate_series(1, "
        "1000000) g");
    Ref<CTarnDBARowset> rowset = Open("SELECT id, pad FROM big ORDER BY id");
    ASSERT_TRUE(rowset);
    long count = 0;
    long sum = 0;
    long before = 0;
    long id = 0;
    int isNull = 0;
    while (rowset->MoveNext() && !rowset->IsEOF()) {
        ASSERT_TRUE(rowset->GetColumn(1, id, isNull));
        sum += id;
        // The baseline is taken after 2000 rows, so that buffers and caches set up by the first
        // fetches are already part of it.
        if (++count == 2000) before = ResidentBytes();
    }
    EXPECT_EQ(count, 1000000);
    // The sum is 500000500000. Together with the count it shows a row read twice in place of
    // another, which the count alone would miss.
    EXPECT_EQ(sum, 1000000L * 1000001L / 2);
    // before stays 0 if the scan ended short of 2000 rows or the reading of statm failed; the
    // difference below would then mean nothing.
    ASSERT_GT(before, 0);
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps freed batches resident
    // The whole result is over 100 MiB of text.
    EXPECT_LT(ResidentBytes() - before, 4L << 20) << ResidentBytes() - before;
#endif
}

// The key comes second in the SELECT and an expression third. The rowset finds the row by that
// key, writes the plain column and refuses the computed one, and its scan must survive a delete
// and an insert.
TEST_F(PostgreSQLTest, EditingByKey) {
    Exec("CREATE TABLE t (id serial PRIMARY KEY, name varchar(20))");
    Exec("INSERT INTO t (name) VALUES ('one'), ('two'), ('three')");
    Ref<CTarnDBARowset> rowset =
        Open("SELECT name, id, upper(name) AS shout FROM t ORDER BY id", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset && rowset->MoveNext());
    EXPECT_FALSE(rowset->SetColumn(3, "X", 0));  // an expression
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kColumnNotUpdatable);
    ASSERT_TRUE(rowset->SetColumn(1, Cp932("一").c_str(), 0) && rowset->Update())
        << Report(*rowset);
    CString text;
    int isNull = 0;
    // Read right after Update without a move: the current row shows its new value.
    ASSERT_TRUE(rowset->GetColumn(1, text, isNull));
    EXPECT_EQ(Text(text), Cp932("一"));
    // Deletes the row 'two'. It stays the current row until the next move, but its values can no
    // longer be read.
    ASSERT_TRUE(rowset->MoveNext() && rowset->Delete()) << Report(*rowset);
    EXPECT_FALSE(rowset->GetColumn(1, text, isNull));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kRowDeleted);
    // The id is not set, so the sequence gives it: 1 to 3 are used, which makes the new row 4.
    ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, "four", 0) && rowset->Update())
        << Report(*rowset);
    long id = 0;
    ASSERT_TRUE(rowset->GetColumn(2, id, isNull)) << Report(*rowset);  // the new row is current
    EXPECT_EQ(id, 4);
    ASSERT_TRUE(rowset->SetColumn(1, "FOUR", 0) && rowset->Update()) << Report(*rowset);
    // The new row was current, but it does not count as a place in the scan: the move leads from
    // the deleted row 2 to row 3.
    ASSERT_TRUE(rowset->MoveNext() && rowset->GetColumn(2, id, isNull));
    EXPECT_EQ(id, 3);  // the scan goes on where it was
    // Row 2 is missing, row 1 has its new name, and row 4 carries the second of its two values.
    EXPECT_EQ(QueryText("SELECT string_agg(id || name, ',' ORDER BY id) FROM t"),
              Cp932("1一,3three,4FOUR"));
}

// `length` pattern bytes written into column 2 of the current or new row.
void SetPatternBytes(CTarnDBARowset& rowset, unsigned long length) {
    std::vector<unsigned char> bytes(length);
    // The content depends on the position, so bytes that are shifted, swapped or repeated are
    // found and not just a wrong length.
    for (unsigned long i = 0; i < length; ++i) bytes[i] = PatternByte(i);
    ASSERT_TRUE(rowset.SetColumnAsBytes(2, bytes.data(), static_cast<unsigned int>(length), 0))
        << Report(rowset);
}

// Sets column 2 to `length` pattern bytes from a stream that the rowset holds alone.
int SetPatternStream(CTarnDBARowset& rowset, unsigned long length,
                     GeneratedStream::Stop stop = GeneratedStream::Stop::kNever,
                     unsigned long stopAt = 0) {
    static bool alive = false;  // outlives the call: the rowset releases the stream later
    auto* stream = new GeneratedStream(length, stop, stopAt, &alive);
    const int set = rowset.SetBLOBStream(2, stream, length, 0);
    // Gives up the reference that came with new. This happens also when the rowset refused the
    // stream, which would otherwise never be freed.
    stream->Release();
    return set;
}

// Opens a stream over column 2 of the current row; `length` pattern bytes expected.
ISequentialStream* OpenPattern(CTarnDBARowset& rowset, unsigned long length) {
    // The caller has to release the stream. It stays null when the call fails, so callers check it
    // before reading.
    ISequentialStream* stream = nullptr;
    // Starts as 1, so that the check below sees whether the call cleared it for a value that is
    // there.
    int isNull = 1;
    unsigned long announced = 0;
    EXPECT_TRUE(rowset.GetBLOBStream(2, &stream, isNull, announced)) << Report(rowset);
    EXPECT_EQ(isNull, 0);
    EXPECT_EQ(announced, length);
    return stream;
}

// Reads column 2 of the current row to its end and compares length and content. It opens its own
// stream, so it can be used again on the same row.
void ExpectPattern(CTarnDBARowset& rowset, unsigned long length) {
    ISequentialStream* stream = OpenPattern(rowset, length);
    ASSERT_TRUE(stream);
    bool matches = false;
    // 65521 is odd and divides no power of two, so the reads straddle the edges of a MiB instead
    // of ending on them.
    EXPECT_EQ(ReadPattern(*stream, 65521, matches), length);
    EXPECT_TRUE(matches);
    stream->Release();
}

constexpr unsigned long kMiB = 1UL << 20;

// Values just below, at and just above one MiB, and one of several, are written and read as
// streams, since mistakes in splitting a value show at these edges. The empty value has to stay
// apart from NULL.
TEST_F(PostgreSQLTest, ByteaStreamsInChunksAtTheEdgesOfAChunk) {
    Exec("CREATE TABLE t (id integer PRIMARY KEY, b bytea)");
    // The lengths serve as keys too. They ascend, so with -1 in front the order of the keys is
    // also the order of insertion.
    const unsigned long lengths[] = {0, 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 7};
    Exec("INSERT INTO t VALUES (-1, NULL)");  // first in the table's order too
    Ref<CTarnDBARowset> writer = Open("t", TARNDBA_UPDATABLE);
    for (unsigned long length : lengths) {
        ASSERT_TRUE(writer->AddNew() && writer->SetColumn(1, static_cast<long>(length), 0));
        ASSERT_TRUE(SetPatternStream(*writer, length) && writer->Update()) << Report(*writer);
        ExpectPattern(*writer, length);  // the written row
    }
    // By table name, by a SELECT of the table's columns, updatable or not.
    const char* const sources[] = {"t", "SELECT b AS x, b, id FROM t ORDER BY id;"};
    for (const char* source : sources) {
        for (int mode : {TARNDBA_READONLY, TARNDBA_UPDATABLE}) {
            Ref<CTarnDBARowset> rowset = Open(source, mode);
            ASSERT_TRUE(rowset && rowset->MoveNext()) << source;
            // The three results start with values they must not keep: for a NULL the call has to
            // clear the pointer, set the flag and put the length to 0.
            ISequentialStream* stream = reinterpret_cast<ISequentialStream*>(1);
            int isNull = 0;
            unsigned long length = 9;
            // The first letter tells the table name from the SELECT, which starts with a capital
            // S. For the SELECT the renamed column 1 is used, so that it gets its turn as well.
            const unsigned long nullColumn = source[0] == 't' ? 2 : 1;
            ASSERT_TRUE(rowset->GetBLOBStream(nullColumn, &stream, isNull, length))
                << Report(*rowset);
            EXPECT_EQ(isNull, 1);
            EXPECT_EQ(stream, nullptr);
            EXPECT_EQ(length, 0u);
            // Both sources must yield the rows in the order of lengths, after the row with the
            // NULL.
            for (unsigned long expected : lengths) {
                ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF()) << source;
                ExpectPattern(*rowset, expected);
            }
        }
    }
}

// A value that comes with its row reads alike in pieces of any size,
// whichever text form the server writes bytea in; a larger one is read by key.
TEST_F(PostgreSQLTest, ByteaWithItsRowReadsAlikeInEitherTextFormOfTheServer) {
    Exec("CREATE TABLE t (id integer PRIMARY KEY, b bytea)");
    // 2047, 2048 and 2049 lie on both sides of a boundary, and the short ones are read in one
    // piece or a few.
    const unsigned long lengths[] = {0, 1, 7, 2047, 2048, 2049};
    Ref<CTarnDBARowset> writer = Open("t", TARNDBA_UPDATABLE);
    for (unsigned long length : lengths) {
        ASSERT_TRUE(writer->AddNew() && writer->SetColumn(1, static_cast<long>(length), 0));
        // Written as bytes and not as a stream, so that this test rests on the reading side alone.
        SetPatternBytes(*writer, length);
        ASSERT_TRUE(writer->Update()) << Report(*writer);
    }
    // In hex the server writes two digits for a byte; in escape it writes printable bytes as they
    // are and others as a backslash with three octal digits, so the length of the text depends on
    // the content.
    for (const char* form : {"hex", "escape"}) {
        Exec(std::string("SET bytea_output = ") + form);
        // Makes sure that the setting took hold; otherwise both rounds might test the same form.
        ASSERT_EQ(QueryText("SELECT current_setting('bytea_output')"), form);
        Ref<CTarnDBARowset> rowset = Open("SELECT id, b FROM t ORDER BY id");
        for (unsigned long length : lengths) {
            ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF()) << form;
            // Each size opens a new stream over the same row, so the value must be readable more
            // than once. In pieces of 3, the 7 bytes come as 3, 3 and 1; 4096 takes any of the
            // values whole.
            for (const std::size_t piece : {std::size_t{3}, std::size_t{4096}}) {
                ISequentialStream* stream = OpenPattern(*rowset, length);
                ASSERT_TRUE(stream) << form;
                bool matches = false;
                EXPECT_EQ(ReadPattern(*stream, piece, matches), length) << form << " " << length;
                EXPECT_TRUE(matches) << form << " " << length;
                stream->Release();
            }
        }
    }
}

// A new row with a stream is written once, at the first place of its table,
// by the key that the caller sets or a sequence gives, and comes back as the
// server keeps it; a table whose triggers may change the row takes the row
// first and the value after. Either way the row's values are checked as an
// INSERT checks them.
TEST_F(PostgreSQLTest, ANewRowWithAStreamIsWrittenAsTheServerKeepsIt) {
    struct Case {
        const char* table;
        const char* key;
        bool setsKey;
        const char* note;  // as stored
        // Whether the row may be written only once, which is checked by its place in the table.
        // The table with the trigger is exempt.
        bool once;
    };
    // The key is set by the caller, given by an identity, or given by a serial. The fourth table
    // differs from the third by its trigger, which turns the note into capitals.
    const Case cases[] = {
        {"given", "integer PRIMARY KEY", true, "abc", true},
        {"identity", "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY", false, "abc", true},
        {"serial", "serial PRIMARY KEY", false, "abc", true},
        {"triggered", "serial PRIMARY KEY", false, "ABC", false},
    };
    Exec(
        "CREATE FUNCTION upper_note() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN NEW.note := upper(NEW.note); RETURN NEW; END$$");
    for (const Case& c : cases) {
        const std::string table = c.table;
        Exec("CREATE TABLE " + table + " (id " + c.key + ", b bytea, note varchar(8))");
    }
    // Only this table gets the trigger, so the others keep the note as it was set.
    Exec(
        "CREATE TRIGGER upper BEFORE INSERT ON triggered FOR EACH ROW EXECUTE FUNCTION "
        "upper_note()");
    constexpr unsigned long kLength = 3 * kMiB + 7;
    for (const Case& c : cases) {
        Ref<CTarnDBARowset> rowset = Open(c.table, TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(3, "abc", 0));
        if (c.setsKey) {
            ASSERT_TRUE(rowset->SetColumn(1, 7L, 0));
        }
        ASSERT_TRUE(SetPatternStream(*rowset, kLength) && rowset->Update())
            << c.table << ": " << Report(*rowset);
        long id = 0;
        CString note;
        int isNull = 1;
        ASSERT_TRUE(rowset->GetColumn(1, id, isNull) && rowset->GetColumn(3, note, isNull));
        // 7 was set by the caller; otherwise 1 is the first number of a new sequence, read back
        // from the row without the caller having known it.
        EXPECT_EQ(id, c.setsKey ? 7 : 1) << c.table;
        // The capitals show that the rowset gives back what the server stored and not what was
        // set.
        EXPECT_EQ(Text(note), c.note) << c.table;
        ExpectPattern(*rowset, kLength);
        if (c.once) {
            // ctid is the row's place: page 0, item 1. Inserting the row first and updating it
            // with the value would have left the current version at a later item.
            EXPECT_EQ(QueryText("SELECT ctid FROM " + std::string(c.table)), "(0,1)") << c.table;
        }
        // Too long for its column, or the key taken: refused, nothing written.
        for (const char* code : {"22001", "23505"}) {
            const bool tooLong = std::string(code) == "22001";
            // Each round breaks one rule: nine characters for varchar(8) with the free key 8, or a
            // short note with the key of the existing row.
            ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(3, tooLong ? "abcdefghi" : "x", 0) &&
                        rowset->SetColumn(1, tooLong ? 8L : id, 0));
            ASSERT_TRUE(SetPatternStream(*rowset, 10));
            EXPECT_FALSE(rowset->Update()) << c.table;
            EXPECT_STREQ(rowset->GetTarnErrorCode(), code) << c.table << ": " << Report(*rowset);
        }
        // Neither refused row is left behind, not even one without its value.
        EXPECT_EQ(QueryText("SELECT count(*) FROM " + std::string(c.table)), "1") << c.table;
    }
}

// A value the server alone may give is refused, as INSERT refuses it.
TEST_F(PostgreSQLTest, ANewRowWithAStreamKeepsAnIdentityOfTheServersOwn) {
    Exec("CREATE TABLE t (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, b bytea)");
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    // Setting the column is accepted; it is the Update that the server's rule refuses, with the
    // code 428C9.
    ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, 5L, 0));
    ASSERT_TRUE(SetPatternStream(*rowset, 100));
    EXPECT_FALSE(rowset->Update());
    EXPECT_STREQ(rowset->GetTarnErrorCode(), "428C9") << Report(*rowset);
    ASSERT_TRUE(rowset->AddNew() && SetPatternStream(*rowset, 100) && rowset->Update())
        << Report(*rowset);
    // The row has the number 1, so the refused attempt used none from the sequence.
    EXPECT_EQ(QueryText("SELECT string_agg(id || ':' || octet_length(b), ',') FROM t"), "1:100");
}

// A stream that gives out early, or fails, or would be too long, leaves the
// row as it was, in a transaction or not.
TEST_F(PostgreSQLTest, ByteaStreamThatFailsWritesNothing) {
    Exec("CREATE TABLE t (id integer PRIMARY KEY, b bytea NOT NULL)");
    Exec("INSERT INTO t VALUES (1, '\\xcafe')");
    for (const bool inTransaction : {false, true}) {
        if (inTransaction) {
            ASSERT_TRUE(m_session->StartTransaction());
        }
        Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset && rowset->MoveNext());
        // The key is changed together with the stream: if the failed Update had written part of
        // the row, it would show up under 5.
        ASSERT_TRUE(rowset->SetColumn(1, 5L, 0));
        // Announces 2 MiB but ends 9 bytes after the first, so the failure comes when a good part
        // of the value has already been read.
        ASSERT_TRUE(SetPatternStream(*rowset, 2 * kMiB, GeneratedStream::Stop::kEnds, kMiB + 9));
        EXPECT_FALSE(rowset->Update());
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kStreamTooShort);
        // Drops the failed edit of row 1 and tries a new row, whose stream fails after 10 of 100
        // bytes.
        ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, 6L, 0));
        ASSERT_TRUE(SetPatternStream(*rowset, 100, GeneratedStream::Stop::kFails, 10));
        EXPECT_FALSE(rowset->Update());
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kStreamReadFailed);
        // Refused at once, the stream never read: it would fail.
        EXPECT_FALSE(SetPatternStream(*rowset, 1073741820UL, GeneratedStream::Stop::kFails, 0));
        char tooLarge[sizeof message::kValueTooLarge + 16];
        // The announced length is one byte above this limit, so it is refused by the number alone.
        std::snprintf(tooLarge, sizeof tooLarge, message::kValueTooLarge, 1073741819);
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), tooLarge);
        EXPECT_STREQ(rowset->GetTarnErrorCode(), "54000");
        if (inTransaction) {
            // The commit succeeds: the failed writes did not cost the transaction.
            ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        }
        // One row with its old key and its two old bytes: neither the changed key nor the new row
        // 6 was kept.
        EXPECT_EQ(QueryText("SELECT string_agg(id || ':' || b::text, ',') FROM t"), "1:\\xcafe");
    }
}

// A huge value goes into the row and out again, the rowset's fetch included,
// while the process's peak memory grows by far less than the value.
TEST_F(PostgreSQLTest, HugeByteaMovesInConstantMemory) {
    constexpr unsigned long length = 256 * kMiB;
    Exec("CREATE TABLE t (id integer PRIMARY KEY, b bytea)");
    // Keeps the value out of line and uncompressed, so the server can hand out a part of it
    // without unpacking the whole.
    Exec("ALTER TABLE t ALTER COLUMN b SET STORAGE EXTERNAL");
    // Unused when the address sanitizer is on, since the check at the end is then left out.
    [[maybe_unused]] const long before = PeakResidentKiB();
    {
        // The writer is released before the reading starts, so what is measured later includes
        // both directions but not two rowsets at once.
        Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, 1L, 0));
        ASSERT_TRUE(SetPatternStream(*rowset, length) && rowset->Update()) << Report(*rowset);
    }
    Ref<CTarnDBARowset> rowset = Open("t");
    ASSERT_TRUE(rowset && rowset->MoveNext());
    ExpectPattern(*rowset, length);
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps freed pieces resident
    // The peak does not fall again, so a copy of the value held for a moment would show here even
    // if it was freed at once. 8 MiB are allowed for a value of 256.
    const long growthKiB = PeakResidentKiB() - before;
    EXPECT_LT(growthKiB, 8 * 1024) << "peak resident memory grew by " << growthKiB << " KiB";
#endif
}

TEST_F(PostgreSQLTest, ByteaOfAnExpressionStreamsFromTheFetchedValue) {
    Exec("CREATE TABLE t (id integer PRIMARY KEY, b bytea)");
    Exec("INSERT INTO t VALUES (1, '\\x0102')");
    // The second column is computed and belongs to no column of t, so its bytes have to come from
    // the fetched row: the two stored ones and the appended 0xFF.
    Ref<CTarnDBARowset> rowset = Open("SELECT id, b || '\\xff'::bytea FROM t");
    ASSERT_TRUE(rowset && rowset->MoveNext());
    CArray<unsigned char, const unsigned char&> bytes;
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumnAsBytes(2, bytes, isNull)) << Report(*rowset);
    ASSERT_EQ(bytes.GetSize(), 3);
    EXPECT_EQ(bytes[2], 0xFF);
}

// The stream reads the row as it was when opened, while the session runs,
// writes and commits other statements, and another session changes the row.
TEST_F(PostgreSQLTest, ByteaStreamReadsOneVersionWhileTheSessionGoesOn) {
    constexpr unsigned long kLength = 3 * kMiB;
    Exec("CREATE TABLE t (id integer PRIMARY KEY, b bytea)");
    Exec("INSERT INTO t VALUES (1, NULL)");
    Ref<CTarnDBASession> other = CreateSession(*m_dataSource);
    for (const bool inTransaction : {false, true}) {
        // Both rounds start from NULL, since the round before left other bytes in the row.
        Exec("UPDATE t SET b = NULL");
        // Opened and moved before the transaction starts; its current row must stay usable inside
        // it.
        Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset && rowset->MoveNext());
        if (inTransaction) {
            ASSERT_TRUE(m_session->StartTransaction());
        }
        SetPatternBytes(*rowset, kLength);
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        ISequentialStream* stream = OpenPattern(*rowset, kLength);
        ASSERT_TRUE(stream);
        // Three bytes more than a MiB, so the first read ends shortly after an edge and the second
        // starts in the middle of what follows.
        std::vector<unsigned char> part(kMiB + 3);
        ULONG got = 0;
        ASSERT_EQ(stream->Read(part.data(), static_cast<ULONG>(part.size()), &got), S_OK);
        // The session itself replaces the value while its stream is half read. The query after it
        // sees the one new byte, and the stream must go on with the old value.
        Exec("UPDATE t SET b = '\\x00'");
        EXPECT_EQ(QueryText("SELECT octet_length(b) FROM t"), "1");
        if (inTransaction) {
            // Ends the transaction under the open stream, which must not depend on it for the
            // rest.
            ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        }
        // Seen from outside, the short value is committed, so the old one is no longer the row's
        // current version.
        EXPECT_EQ(QueryText("SELECT octet_length(b) FROM t", other.get()), "1");
        Ref<CTarnDBACommand> otherCommand = CreateCommand(*other);
        ASSERT_TRUE(otherCommand->Execute("UPDATE t SET b = '\\x0102'", 0));
        // Room for the whole value, more than is left: Read fills what there is, 3145728 - 1048579
        // = 2097149 bytes, and returns S_FALSE for a short read.
        std::vector<unsigned char> rest(kLength);
        ASSERT_EQ(stream->Read(rest.data(), static_cast<ULONG>(rest.size()), &got), S_FALSE);
        ASSERT_EQ(got, kLength - part.size());
        bool matches = true;
        for (ULONG i = 0; i < got && matches; ++i) {
            // The pattern goes on at the place where the first read ended, not at 0.
            matches = rest[i] == PatternByte(part.size() + i);
        }
        EXPECT_TRUE(matches) << "in transaction: " << inTransaction;
        stream->Release();
    }
}

// An updatable rowset must be able to find its row again, so it needs a key without NULLs whose
// columns are in the result. A missing key and a source that is no single table give different
// messages.
TEST_F(PostgreSQLTest, UpdatableRowsetsNeedARowKey) {
    Exec("CREATE TABLE nokey (a int, b int)");
    // UNIQUE allows several rows with NULL, so this column does not identify a row; with NOT NULL,
    // as in the next table, it does.
    Exec("CREATE TABLE nullable (a int UNIQUE, b int)");
    Exec("CREATE TABLE unique_key (a int NOT NULL UNIQUE, b int)");
    Exec("CREATE TABLE pk (a int PRIMARY KEY, b int)");
    struct Case {
        const char* source;
        const char* refusal;  // null: opens updatable
    };
    // pk has a key, but the fourth source does not select it. The join reads two tables and the
    // last source none, so there is no one table to write to.
    const Case cases[] = {
        {"nokey", message::kNoRowKey},
        {"nullable", message::kNoRowKey},
        {"unique_key", nullptr},
        {"SELECT b FROM pk", message::kNoRowKey},
        {"SELECT p.a, q.b FROM pk p JOIN unique_key q ON q.a = p.a", message::kNotUpdatable},
        {"SELECT 1 AS one", message::kNotUpdatable},
    };
    for (const Case& c : cases) {
        CTarnDBARowset* rowset = nullptr;
        const int opened = m_session->OpenRowset(&rowset, c.source, TARNDBA_UPDATABLE, 0);
        // Takes over the rowset of a successful Open, so that it is released at the end of the
        // round.
        Ref<CTarnDBARowset> owned(rowset);
        EXPECT_EQ(opened != 0, c.refusal == nullptr) << c.source << ": " << Report(*m_session);
        if (c.refusal) {
            EXPECT_STREQ(m_session->GetTarnErrorMessage(), c.refusal) << c.source;
        }
    }
    // Reading needs no key: the table refused above opens read-only.
    Ref<CTarnDBARowset> readOnly = Open("nokey");
    EXPECT_TRUE(readOnly);
}

}  // namespace
}  // namespace dbatest
