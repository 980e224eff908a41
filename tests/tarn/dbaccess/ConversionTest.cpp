// Reading and writing every value type: exact conversions, NULL flags and the
// code page 932 boundary, checked against what the database file holds.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"
#include "tests/platform/TurkishLocale.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// Picks which GetColumn overload ReadAs calls. A decimal goes through the overload that hands back
// digits and a scale, the others through the overload of their C++ type.
enum class As { kLong, kShort, kByte, kDouble, kDecimal, kString, kDate };

// One row of a read table: a value stored by plain SQL, the type to read it as, and the outcome.
// In these tables a case sets either expected or failure and leaves the other null; ExpectReads
// looks only at expected to choose which outcome it checks.
struct ReadCase {
    const char* declared;  // the column's type
    // Pasted into the INSERT as it stands, so a text value must bring its own quotes: 12 stores a
    // number, '12' in quotes a text.
    const char* stored;    // an SQL literal
    As as;
    const char* expected;  // the value read, as text; null when the read must fail
    const char* failure;   // the report's message when it fails
};

// The value read, as text; "" with the report when the read fails.
std::string ReadAs(CTarnDBARowset& rowset, As as, int& isNull, bool& ok) {
    // Only numbers are formatted here, and 64 characters are ample for a 64-bit integer with a
    // scale or for the shortest text of a double. Strings and dates have no such limit and return
    // from their own cases.
    char text[64] = "";
    switch (as) {
        case As::kLong: {
            // The starting values here and in the other numeric cases are ones that no case
            // expects, so a read that reports success without storing anything shows up as a
            // mismatch.
            long value = -1;
            ok = rowset.GetColumn(1, value, isNull);
            std::snprintf(text, sizeof text, "%ld", value);
            break;
        }
        case As::kShort: {
            short value = -1;
            ok = rowset.GetColumn(1, value, isNull);
            std::snprintf(text, sizeof text, "%d", value);
            break;
        }
        case As::kByte: {
            unsigned char value = 1;
            ok = rowset.GetColumn(1, value, isNull);
            std::snprintf(text, sizeof text, "%u", value);
            break;
        }
        // to_chars writes the shortest digits that read back as the same double, always with a
        // point, so 42.0 gives "42" and negative infinity "-inf". A printf format would follow the
        // locale and write 0,25 in the comma-decimal test below. One byte is held back for the
        // terminator, which to_chars does not write.
        case As::kDouble: {
            double value = -1;
            ok = rowset.GetColumn(1, value, isNull);
            *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
            break;
        }
        case As::kDecimal: {
            __int64 value = -1;
            // A scale that no case expects, so a scale left unset is noticed.
            unsigned char scale = 99;
            ok = rowset.GetColumn(1, value, scale, isNull);
            // Digits, a slash, then the scale: 12.34 read from a NUMERIC(10,2) column becomes
            // "1234/2".
            std::snprintf(text, sizeof text, "%lld/%u", value, scale);
            break;
        }
        case As::kString: {
            CString value("unchanged");
            ok = rowset.GetColumn(1, value, isNull);
            // Built from pointer and length, so the comparison covers the whole string even if it
            // holds a zero byte.
            return std::string(value.GetString(), value.GetLength());
        }
        case As::kDate: {
            COleDateTime value;
            ok = rowset.GetColumn(1, value, isNull);
            // The expected texts rely on Format giving date and time down to the second. A date
            // alone shows midnight, and a time alone falls on 1899-12-30, the day an OLE date
            // counts from.
            return std::string(value.Format().GetString());
        }
    }
    // After a failed read this is whatever the variable was left with. It serves only as a hint in
    // the test's output, so callers must look at ok before they trust the text.
    return text;
}

// One row of a write table: the call that sets column 1 and what the table must hold afterwards.
// Where the backends differ, storedAs is chosen with ForBackend and may be null for just one of
// them, which makes the same case a success on one and a refusal on the other.
struct WriteCase {
    const char* declared;
    // Returns SetColumn's own result, nonzero for success. A std::function is used because some
    // cases are lambdas that capture the text to write.
    std::function<int(CTarnDBARowset&)> write;
    const char* storedAs;  // what the table holds; null when the write must fail
    // Read only when storedAs is null, so a case that fails on one backend alone can name its
    // message without harm to the other.
    const char* failure;
};

// Holds the two loops that run the tables of cases. Both name their tables by prefix and number,
// such as r1 and r2, so a test that calls both must give them different prefixes or the second
// CREATE TABLE would meet a name already taken.
class ConversionTest : public DbaTest {
  protected:
    // Runs each case on a table of its own, named `prefix` and the case's number.
    void ExpectReads(const std::vector<ReadCase>& cases, const std::string& prefix);
    // `stored` is the SQL of what the table holds, compared with the case's storedAs.
    void ExpectWrites(const std::vector<WriteCase>& cases, const std::string& prefix,
                      const std::string& stored = "typeof(v) || '|' || quote(v)");
};

// Stores each value by plain SQL and reads it back through a rowset, so a mistake in the library's
// writing cannot hide one in its reading.
void ConversionTest::ExpectReads(const std::vector<ReadCase>& cases, const std::string& prefix) {
    int row = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + " " + c.stored);
        const std::string table = prefix + std::to_string(++row);
        Exec("CREATE TABLE " + table + "(v " + c.declared + ")");
        Exec("INSERT INTO " + table + " VALUES (" + c.stored + ")");
        Ref<CTarnDBARowset> rowset = Open(table);
        // A failed ASSERT leaves this function only: the remaining cases are skipped, but the
        // calling test goes on after the call.
        ASSERT_TRUE(rowset && rowset->MoveNext());
        // Neither 0 nor 1, so the check for 0 below proves that the read itself set the flag.
        int isNull = 7;
        bool ok = false;
        const std::string read = ReadAs(*rowset, c.as, isNull, ok);
        if (c.expected) {
            EXPECT_TRUE(ok) << Report(*rowset);
            EXPECT_EQ(read, c.expected);
            EXPECT_EQ(isNull, 0);
        } else {
            EXPECT_FALSE(ok) << "read " << read;
            EXPECT_STREQ(rowset->GetTarnErrorMessage(), c.failure);
            EXPECT_STREQ(rowset->GetTarnErrorFile(), "TarnDBARowset");
            // The refusal comes from the rowset's conversion and not from the database, so the
            // report has no database code.
            EXPECT_EQ(rowset->GetTarnErrorCode(), nullptr);
        }
    }
}

// Each case goes through AddNew, the write and Update in that order, and the result is then
// fetched with a separate query, so the check does not rest on the rowset's own view of the row.
void ConversionTest::ExpectWrites(const std::vector<WriteCase>& cases, const std::string& prefix,
                                  const std::string& stored) {
    int row = 0;
    for (const WriteCase& c : cases) {
        // Uses row + 1 because row is incremented only on the next line; that way the trace and
        // the table's name show the same number.
        SCOPED_TRACE(std::string(c.declared) + " case " + std::to_string(row + 1));
        const std::string table = prefix + std::to_string(++row);
        // The id column is never set by a case. It gives the row a key that the database fills in,
        // while v stays column 1 for the write under test.
        Exec("CREATE TABLE " + table + "(v " + c.declared + ", id " + GeneratedKeyType() + ")");
        Ref<CTarnDBARowset> rowset = Open(table, TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew());
        // A refusal must come from the write call itself, not later from Update. The new row is
        // then abandoned with its rowset, and the loop goes on to the next table.
        if (!c.storedAs) {
            EXPECT_FALSE(c.write(*rowset));
            EXPECT_STREQ(rowset->GetTarnErrorMessage(), c.failure);
            continue;
        }
        ASSERT_TRUE(c.write(*rowset)) << Report(*rowset);
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        // The table holds just the one row added above, so the query needs no WHERE.
        EXPECT_EQ(QueryText("SELECT " + stored + " FROM " + table), c.storedAs);
    }
}

// Each backend's own types for the same values: SQLite's declared types,
// PostgreSQL's columns of the nearest kind.
TEST_F(ConversionTest, ReadsConvertOnlyWhenExact) {
    const char* const text = "TEXT";
    const char* const bigint = ForBackend("INTEGER", "bigint");
    const char* const real = ForBackend("REAL", "double precision");
    const char* const blob = ForBackend("BLOB", "bytea");
    // PostgreSQL has no one-byte integer, and smallint lets 256 and -1 be stored there, so the
    // range is checked by the read and not by the INSERT.
    const char* const byte = ForBackend("TINYINT", "smallint");
    const char* const datetime = ForBackend("DATETIME", "timestamp");
    // Two messages tell failures apart. A number that is whole but too large for a short or a byte
    // is out of range, as 70000 is; anything that has no exact counterpart is not convertible,
    // such as 1.5 as a long or 9007199254740993, which is 2^53 + 1, as a double. Decimals take
    // their scale from a NUMERIC column, so 12 in NUMERIC(10,2) reads as 1200/2, whereas text
    // supplies its own with trailing zeros dropped, so -3.50 reads as -35/1.
    const std::vector<ReadCase> cases = {
        {text, "'12'", As::kLong, "12", nullptr},
        {text, "'-12.000'", As::kLong, "-12", nullptr},
        {text, "'abc'", As::kLong, nullptr, message::kNotConvertible},
        {text, "'1e3'", As::kLong, nullptr, message::kNotConvertible},
        {text, "' 12'", As::kLong, nullptr, message::kNotConvertible},
        {text, "'.'", As::kLong, nullptr, message::kNotConvertible},
        // Either side of the length that text parses without overflow checks.
        {text, "'-999999999999999999'", As::kLong, "-999999999999999999", nullptr},
        {text, "'-9223372036854775808'", As::kLong, "-9223372036854775808", nullptr},
        {text, "'9223372036854775808'", As::kLong, nullptr, message::kNotConvertible},
        {bigint, "9223372036854775807", As::kLong, "9223372036854775807", nullptr},
        {real, "3.0", As::kLong, "3", nullptr},
        {real, "1.5", As::kLong, nullptr, message::kNotConvertible},
        {real, "1e19", As::kLong, nullptr, message::kNotConvertible},
        {blob, ForBackend("x'01'", "'\\x01'"), As::kLong, nullptr, message::kNotConvertible},
        {"INTEGER", "-32768", As::kShort, "-32768", nullptr},
        {"INTEGER", "70000", As::kShort, nullptr, message::kOutOfRange},
        {text, "'abc'", As::kShort, nullptr, message::kNotConvertible},
        {byte, "255", As::kByte, "255", nullptr},
        {byte, "256", As::kByte, nullptr, message::kOutOfRange},
        {byte, "-1", As::kByte, nullptr, message::kOutOfRange},
        {"INTEGER", "42", As::kDouble, "42", nullptr},
        {bigint, "9007199254740993", As::kDouble, nullptr, message::kNotConvertible},
        {text, "'0.25'", As::kDouble, "0.25", nullptr},
        {text, "'nan'", As::kDouble, nullptr, message::kNotConvertible},
        {real, "'NaN'", As::kDouble, nullptr, message::kNotConvertible},
        {"NUMERIC(10,2)", "12.34", As::kDecimal, "1234/2", nullptr},
        {"NUMERIC(10,2)", "12", As::kDecimal, "1200/2", nullptr},
        {"NUMERIC(10,2)", "-0.05", As::kDecimal, "-5/2", nullptr},
        {"NUMERIC(18,0)", "123456789012345678", As::kDecimal, "123456789012345678/0", nullptr},
        {"NUMERIC(30,4)", "1234567890123456.7890", As::kDecimal, nullptr,
         message::kNotConvertible},  // more digits than an __int64 holds
        {text, "'-3.50'", As::kDecimal, "-35/1", nullptr},
        {text, "'-.500'", As::kDecimal, "-5/1", nullptr},
        {text, "'0.000'", As::kDecimal, "0/0", nullptr},
        {text, "'1.2.3'", As::kDecimal, nullptr, message::kNotConvertible},
        {text, "'12345678901234.5678'", As::kDecimal, "123456789012345678/4", nullptr},
        {text, "'1.5x'", As::kDecimal, nullptr, message::kNotConvertible},
        {real, "0.1", As::kDecimal, "1/1", nullptr},
        {"INTEGER", "5", As::kString, "5", nullptr},
        {real, "2.5", As::kString, "2.5", nullptr},
        {ForBackend("REAL", "real"), "'Infinity'", As::kString, "Infinity", nullptr},
        {real, "'-Infinity'", As::kString, "-Infinity", nullptr},
        {real, "'-Infinity'", As::kDouble, "-inf", nullptr},
        {text, "'plain'", As::kString, "plain", nullptr},
        {blob, ForBackend("x'41'", "'A'"), As::kString, nullptr, message::kNotConvertible},
        {datetime, "'2024-02-29 13:45:10'", As::kDate, "2024-02-29 13:45:10", nullptr},
        {datetime, "'2024-01-02T03:04:05'", As::kDate, "2024-01-02 03:04:05", nullptr},
        {datetime, "'2024-01-02 03:04:05.000'", As::kDate, "2024-01-02 03:04:05", nullptr},
        {"DATE", "'1999-12-31'", As::kDate, "1999-12-31 00:00:00", nullptr},
        {"TIME", "'12:30'", As::kDate, "1899-12-30 12:30:00", nullptr},
        {datetime, "'2024-01-02 03:04:05.5'", As::kDate, nullptr, message::kNotConvertible},
        {text, "'2024-02-30 00:00:00'", As::kDate, nullptr, message::kNotConvertible},
        {text, "'2024-01-02Z'", As::kDate, nullptr, message::kNotConvertible},
    };
    ExpectReads(cases, "r");
}

// What only SQLite's storage classes can hold: a value that its column's
// type would not have kept, which PostgreSQL refuses at the INSERT.
TEST_F(ConversionTest, SQLiteOnlyReadsOfValuesOutsideTheirDeclaredTypeConvertOnlyWhenExact) {
    // SQLite does not enforce a declared type: 12.345 stays as it is in NUMERIC(10,2), and the
    // read must refuse it because two decimals cannot hold it. In the same way a DATETIME column
    // can hold the number 45000 and an INTEGER column a blob.
    const std::vector<ReadCase> cases = {
        {"NUMERIC(10,2)", "12.345", As::kDecimal, nullptr, message::kNotConvertible},
        {"DATETIME", "'2024-02-30 00:00:00'", As::kDate, nullptr, message::kNotConvertible},
        {"DATETIME", "'2024-01-02Z'", As::kDate, nullptr, message::kNotConvertible},
        {"DATETIME", "45000", As::kDate, nullptr, message::kNotConvertible},
        {"INTEGER", "x'01'", As::kLong, nullptr, message::kNotConvertible},
    };
    ExpectReads(cases, "r");
}

// NULL is a successful read with the flag set, not a failure, whichever type is asked for. The
// value that comes with it is not checked, except for the decimal's scale.
TEST_F(ConversionTest, NullReadsAsNullInEveryType) {
    Exec("CREATE TABLE n(v NUMERIC(8,3))");
    Exec("INSERT INTO n VALUES (NULL)");
    Ref<CTarnDBARowset> rowset = Open("n");
    ASSERT_TRUE(rowset->MoveNext());
    for (const As as :
         {As::kLong, As::kShort, As::kByte, As::kDouble, As::kDecimal, As::kString, As::kDate}) {
        // Starts at 0, the opposite of what the read must set.
        int isNull = 0;
        bool ok = false;
        const std::string read = ReadAs(*rowset, as, isNull, ok);
        EXPECT_TRUE(ok) << Report(*rowset);
        EXPECT_EQ(isNull, 1) << read;
    }
    // The decimal overload is called again directly because ReadAs hides the scale inside its
    // text.
    __int64 digits = 1;
    unsigned char scale = 0;
    int isNull = 0;
    ASSERT_TRUE(rowset->GetColumn(1, digits, scale, isNull));
    EXPECT_EQ(scale, 3);  // the column's own scale, also for NULL
}

// Checks the stored bytes between the write and the read. Two conversions that were wrong in
// matching ways would still give the same text back, and only the bytes in the database would show
// it.
TEST_F(ConversionTest, JapaneseTextCrossesTheBoundaryInBothDirections) {
    Exec(std::string("CREATE TABLE j(v VARCHAR(20), id ") + GeneratedKeyType() + ")");
    Ref<CTarnDBARowset> rowset = Open("j", TARNDBA_UPDATABLE);
    // Mixes kinds of characters that converters tend to disagree on: two-byte kanji, half-width
    // katakana of a single byte, and the circled digit and variant kanji that code page 932 adds
    // to plain Shift_JIS. The final wave must become U+FF5E, stored as EFBD9E, where other
    // Shift_JIS tables give U+301C.
    const std::string text = Cp932("日本語ｶﾅ①髙～");
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(rowset->SetColumn(1, text.c_str(), 0)) << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    // Asks for the UTF-8 bytes in hexadecimal, so that the answer is plain ASCII and passes
    // through no Japanese conversion on its way back. The first character, for example, must be
    // E697A5.
    EXPECT_EQ(QueryText(ForBackend("SELECT hex(v) FROM j",
                                   "SELECT upper(encode(convert_to(v, 'UTF8'), 'hex')) FROM j")),
              "E697A5E69CACE8AA9EEFBDB6EFBE85E291A0E9AB99EFBD9E");
    // Reads from the same rowset, which after Update still stands on the row it added.
    CString read;
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumn(1, read, isNull)) << Report(*rowset);
    EXPECT_EQ(std::string(read.GetString()), text);
}

// ASCII text passes as it is, so one converted byte must be found wherever it
// stands among ASCII ones, in short texts and long.
TEST_F(ConversionTest, OneNonAsciiCharacterAmongAsciiIsConvertedWhereverItStands) {
    // Seventeen characters, so the loop below, which includes the position after the last one,
    // makes 18 texts of 18 bytes each.
    const std::string ascii = "0123456789abcdefg";
    std::vector<std::string> texts;
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        texts.push_back(ascii.substr(0, at) + "\xB6" + ascii.substr(at));  // half-width ka
    }
    // Adds eight short texts of one to eight bytes with the converted byte at the end; the first
    // of them is that byte alone.
    for (std::size_t length = 0; length < 8; ++length)
        texts.push_back(ascii.substr(0, length) + "\xB6");
    Exec(std::string("CREATE TABLE a(v VARCHAR(20), id ") + GeneratedKeyType() + ")");
    Ref<CTarnDBARowset> rowset = Open("a", TARNDBA_UPDATABLE);
    for (const std::string& text : texts) {
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(rowset->SetColumn(1, text.c_str(), 0)) << Report(*rowset);
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    }
    // length(v) counts characters, this expression counts bytes. The half-width ka is one
    // character of three bytes, so each text must differ by exactly 2: the long ones have 18
    // characters in 20 bytes. A byte passed through unconverted or replaced by a question mark
    // would break that difference.
    const std::string bytes = ForBackend("length(CAST(v AS BLOB))", "octet_length(v)");
    EXPECT_EQ(QueryText("SELECT count(*) FROM a WHERE length(v) = " + bytes + " - 2"),
              std::to_string(texts.size()))
        << "stored with the character in its three UTF-8 bytes each time";
    // Ordered by the generated key, so that rows come back in the order of the texts they are
    // compared with.
    Ref<CTarnDBARowset> read = Open("SELECT v FROM a ORDER BY id");
    for (const std::string& text : texts) {
        // A row must really be there, so IsEOF is checked along with the result of MoveNext.
        ASSERT_TRUE(read->MoveNext() && !read->IsEOF()) << Report(*read);
        CString value;
        int isNull = 1;
        ASSERT_TRUE(read->GetColumn(1, value, isNull)) << Report(*read);
        EXPECT_EQ(std::string(value.GetString()), text);
    }
}

TEST_F(ConversionTest, CharacterWithoutCounterpartFailsInsteadOfBecomingAQuestionMark) {
    // The character is made inside the database from its code point, U+1F600, because code page
    // 932 has no such character and the SQL text could not carry it.
    const std::string smile = std::string("'smile ' || ") + ForBackend("char", "chr") + "(128512)";
    Exec("CREATE TABLE e(id INTEGER PRIMARY KEY, v TEXT)");
    Exec("INSERT INTO e VALUES (1, " + smile + ")");
    // v comes first so that it is column 1 for the calls below; id is selected with it so that the
    // row to be updated has its primary key in the rowset.
    Ref<CTarnDBARowset> rowset = Open("SELECT v, id FROM e", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    CString read("unchanged");
    int isNull = 0;
    EXPECT_FALSE(rowset->GetColumn(1, read, isNull));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kTextNotConvertible);
    // Bytes of a text column are its code page 932 text, so this way of reading needs the same
    // conversion and must fail like the one above.
    CArray<unsigned char, const unsigned char&> bytes;
    EXPECT_FALSE(rowset->GetColumnAsBytes(1, bytes, isNull));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kTextNotConvertible);

    // 0xA0 and a lead byte without its trail byte are no code page 932 text.
    EXPECT_FALSE(rowset->SetColumn(1, "\xA0", 0));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kTextNotConvertible);
    // 0x82 begins a two-byte character, and the string ends before the second byte.
    EXPECT_FALSE(rowset->SetColumn(1, "ab\x82", 0));
    // The refused calls must leave nothing pending: Update succeeds, and the query after it finds
    // the old value still in place.
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    // The comparison is made in the database and only 1 or 0 comes back, because the text itself
    // could not be read through code page 932.
    EXPECT_EQ(QueryText("SELECT CASE WHEN v = " + smile + " THEN 1 ELSE 0 END FROM e"), "1");
}

// The value written, as the database's own text of it.
TEST_F(ConversionTest, WritesStoreExactValuesOrFail) {
    const char* const real = ForBackend("REAL", "double precision");
    // For decimals the value counts, not the scale it is passed with. 12340 with scale 3 is 12.340
    // and fits NUMERIC(10,2) as 12.34, while 12345 with scale 3 is 12.345 and is refused. A null
    // flag of 1 stores NULL whatever the value is, even a null pointer; with a flag of 0 a null
    // pointer is an error.
    const std::vector<WriteCase> cases = {
        {"BIGINT", [](CTarnDBARowset& r) { return r.SetColumn(1, 123456789012L, 0); },
         "123456789012", nullptr},
        {"SMALLINT", [](CTarnDBARowset& r) { return r.SetColumn(1, short(-7), 0); }, "-7", nullptr},
        {ForBackend("TINYINT", "smallint"),
         [](CTarnDBARowset& r) { return r.SetColumn(1, (unsigned char)200, 0); }, "200", nullptr},
        {real, [](CTarnDBARowset& r) { return r.SetColumn(1, 0.5, 0); }, "0.5", nullptr},
        {real,
         [](CTarnDBARowset& r) {
             // SQLite stores a bound NaN as NULL, so letting it through would lose the value
             // without a word. The refusal is expected on both backends.
             return r.SetColumn(1, std::numeric_limits<double>::quiet_NaN(), 0);
         },
         nullptr, message::kNotConvertible},
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(1234), 2, 0); },
         "12.34", nullptr},
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(12345), 3, 0); },
         nullptr, message::kNotConvertible},
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(12340), 3, 0); },
         "12.34", nullptr},  // the scale is too large but the value is exact
        {"VARCHAR(30)",
         [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(123456789012345678), 4, 0); },
         "12345678901234.5678", nullptr},
        {ForBackend("DATETIME", "timestamp"),
         [](CTarnDBARowset& r) { return r.SetColumn(1, COleDateTime(2024, 2, 29, 13, 45, 10), 0); },
         "2024-02-29 13:45:10", nullptr},
        {ForBackend("DATETIME", "timestamp"),
         [](CTarnDBARowset& r) { return r.SetColumn(1, COleDateTime(2024, 2, 30, 0, 0, 0), 0); },
         nullptr, message::kInvalidDate},
        {"INTEGER", [](CTarnDBARowset& r) { return r.SetColumn(1, 5L, 1); }, "NULL", nullptr},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, (const char*)nullptr, 1); }, "NULL",
         nullptr},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, (const char*)nullptr, 0); }, nullptr,
         message::kNullArgument},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.1 + 0.2, 0); },
         "0.30000000000000004", nullptr},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 1.0 / 3, 0); }, "0.3333333333333333",
         nullptr},
        {ForBackend("DOUBLE", "double precision"),
         [](CTarnDBARowset& r) { return r.SetColumn(1, 9007199254740993L, 0); }, nullptr,
         message::kNotConvertible},
        {ForBackend("DOUBLE", "double precision"),
         [](CTarnDBARowset& r) { return r.SetColumn(1, 12L, 0); }, ForBackend("12.0", "12"),
         nullptr},
        {real, [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(123456789012345678), 0, 0); },
         nullptr, message::kNotConvertible},
        {ForBackend("VARBINARY(8)", "bytea"),
         [](CTarnDBARowset& r) {
             // The length is passed separately, and the terminator is not part of the value.
             // PostgreSQL shows the two bytes as \x4142, while SQLite's cast gives the letters.
             return r.SetColumnAsBytes(1, reinterpret_cast<const unsigned char*>("AB"), 2, 0);
         },
         ForBackend("AB", "\\x4142"), nullptr},
    };
    // A cast to TEXT works on both backends; the default expression uses SQLite's typeof and
    // quote.
    ExpectWrites(cases, "w", "CAST(v AS TEXT)");
}

// Text that a numeric column would store as another number, or as the same
// number in other digits, is refused on both backends; PostgreSQL's numeric
// keeps every digit it is given, up to its scale, which it never rounds to.
TEST_F(ConversionTest, WritesThatTheColumnWouldChangeAreRefused) {
    const char* const real = ForBackend("REAL", "double precision");
    // Makes a write function for a given text. It captures the pointer and not a copy, so it must
    // be given strings that outlive the case, as the literals below do.
    const auto text = [](const char* value) {
        return [value](CTarnDBARowset& r) { return r.SetColumn(1, value, 0); };
    };
    const char* const refused = message::kNotConvertible;
    // The rule is that the text must survive the column. 0312345678 in an INTEGER column would
    // come back as 312345678, and 0.10 in a real column as 0.1. PostgreSQL padding 1.5 to 1.50 is
    // accepted because no digit is lost, but 1.999 would have to be rounded to two decimals.
    // SQLite does not apply the declared scale to it and keeps 1.999. With 20 decimals the roles
    // change: PostgreSQL's plain NUMERIC keeps them all, SQLite's real cannot.
    const std::vector<WriteCase> cases = {
        {"INTEGER", text("0312345678"), nullptr, refused},
        {"INTEGER", text(" 12"), nullptr, refused},
        {"INTEGER", text("12 "), nullptr, refused},
        {"INTEGER", text("+5"), nullptr, refused},
        {"INTEGER", text("12.0"), nullptr, refused},
        {"INTEGER", text("1e3"), nullptr, refused},
        {"INTEGER", text("-12"), "-12", nullptr},
        {real, text("0.10"), nullptr, refused},
        {real, text("0.1"), "0.1", nullptr},
        {ForBackend("REAL", "real"), text("Infinity"), "Infinity", nullptr},
        {"NUMERIC(10,2)", text("007.5"), nullptr, refused},
        {"NUMERIC(10,2)", text("1.5"), ForBackend("1.5", "1.50"), nullptr},
        {"NUMERIC(10,2)", text("1.999"), ForBackend("1.999", nullptr), refused},
        {"NUMERIC", text("0.12345678901234567890"), ForBackend(nullptr, "0.12345678901234567890"),
         refused},
        {"NUMERIC(40,20)", text("0.123456789012345678901"), nullptr, refused},
        {"INTEGER", text("-0"), nullptr, refused},
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.1 + 0.2, 0); },
         ForBackend("0.3", nullptr), refused},  // SQLite's CAST shows 15 digits
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.25, 0); }, "0.25",
         nullptr},
        {"NUMERIC(20,10)", [](CTarnDBARowset& r) { return r.SetColumn(1, 1e-7, 0); },
         ForBackend("1.0e-07", "0.0000001000"), nullptr},
    };
    ExpectWrites(cases, "x", "CAST(v AS TEXT)");
}

// Checked by SQLite's typeof and quote, against its affinity rules.
TEST_F(ConversionTest, SQLiteOnlyWritesKeepTheirValuesStorageClass) {
    // What happens depends on the affinity SQLite derives from the declared name. STRING and
    // VARBINARY match none of its patterns and count as NUMERIC, so the text 0312 would turn into
    // 312 there and is refused. DOUBLE has REAL affinity, which makes 12 into 12.0. NUMERIC turns
    // a real with a whole value into an integer, so 1200 with scale 2 is stored as integer 12. A
    // column with no type converts nothing.
    const std::vector<WriteCase> cases = {
        {"INTEGER", [](CTarnDBARowset& r) { return r.SetColumn(1, 123456789012L, 0); },
         "integer|123456789012", nullptr},
        {"SMALLINT", [](CTarnDBARowset& r) { return r.SetColumn(1, short(-7), 0); }, "integer|-7",
         nullptr},
        {"TINYINT", [](CTarnDBARowset& r) { return r.SetColumn(1, (unsigned char)200, 0); },
         "integer|200", nullptr},
        {"REAL", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.5, 0); }, "real|0.5", nullptr},
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(1234), 2, 0); },
         "real|12.34", nullptr},
        {"NUMERIC(10,2)", [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(1200), 2, 0); },
         "integer|12", nullptr},
        {"NUMERIC(20,4)",
         [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(123456789012345678), 4, 0); },
         nullptr, message::kNotConvertible},
        {"VARCHAR(30)",
         [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(123456789012345678), 4, 0); },
         "text|'12345678901234.5678'", nullptr},
        {"DATETIME",
         [](CTarnDBARowset& r) { return r.SetColumn(1, COleDateTime(2024, 2, 29, 13, 45, 10), 0); },
         "text|'2024-02-29 13:45:10'", nullptr},
        {"INTEGER", [](CTarnDBARowset& r) { return r.SetColumn(1, 5L, 1); }, "null|NULL", nullptr},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, (const char*)nullptr, 1); },
         "null|NULL", nullptr},
        {"TEXT",
         [](CTarnDBARowset& r) {
             // The two bytes are one character in code page 932. In a TEXT column they are taken
             // as text, so the stored type must be text and not blob.
             return r.SetColumnAsBytes(1, reinterpret_cast<const unsigned char*>("\x93\xfa"), 2, 0);
         },
         "text|'\x93\xFA'", nullptr},  // 日
        {"BLOB",
         [](CTarnDBARowset& r) {
             // Starts with a zero byte, which must not end the value: the explicit length of 2
             // decides, and both bytes are stored.
             return r.SetColumnAsBytes(1, reinterpret_cast<const unsigned char*>("\0\xff"), 2, 0);
         },
         "blob|X'00FF'", nullptr},
        // What the column's affinity would change is written so that it does
        // not, or refused.
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.1 + 0.2, 0); },
         "text|'0.30000000000000004'", nullptr},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 1.0 / 3, 0); },
         "text|'0.3333333333333333'", nullptr},
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 3.0, 0); }, "text|'3.0'",
         nullptr},  // SQLite's own text where it is exact
        {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 1e20, 0); }, "text|'1.0e+20'",
         nullptr},
        {"DOUBLE", [](CTarnDBARowset& r) { return r.SetColumn(1, 9007199254740993L, 0); }, nullptr,
         message::kNotConvertible},
        {"DOUBLE", [](CTarnDBARowset& r) { return r.SetColumn(1, 12L, 0); }, "real|12.0", nullptr},
        {"NUMERIC", [](CTarnDBARowset& r) { return r.SetColumn(1, "0.12345678901234567890", 0); },
         nullptr, message::kNotConvertible},
        {"STRING", [](CTarnDBARowset& r) { return r.SetColumn(1, "0312345678", 0); }, nullptr,
         message::kNotConvertible},
        {"STRING", [](CTarnDBARowset& r) { return r.SetColumn(1, "312345678", 0); },
         "integer|312345678", nullptr},
        {"VARBINARY(8)", [](CTarnDBARowset& r) { return r.SetColumn(1, "0312", 0); }, nullptr,
         message::kNotConvertible},
        {"VARBINARY(8)",
         [](CTarnDBARowset& r) {
             // The same characters were refused as text for this type in the case before. Affinity
             // does not touch a blob, so here the leading zero survives.
             return r.SetColumnAsBytes(1, reinterpret_cast<const unsigned char*>("0312"), 4, 0);
         },
         "blob|X'30333132'", nullptr},  // a BLOB is never converted
        {"", [](CTarnDBARowset& r) { return r.SetColumn(1, "0312", 0); }, "text|'0312'", nullptr},
        {"", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.1 + 0.2, 0); },
         "real|3.00000000000000044408e-01", nullptr},
    };
    // Uses the default expression, which shows the storage class before the value, for example
    // "real|12.0".
    ExpectWrites(cases, "w");
}

// A caller in a comma-decimal locale reads and writes the same text as any other.
TEST_F(ConversionTest, SQLiteOnlyNumbersCrossTextWithAPointInAnyLocale) {
    // Kept in a named variable until the test ends, so both runs below take place while it exists.
    const TurkishLocale locale;
    if (!locale.Unavailable().empty()) GTEST_SKIP() << locale.Unavailable();
    // The texts with a comma must fail even here. Accepting 0,25 would mean that the conversion
    // followed the caller's locale and that the same data read differently from one machine to
    // another.
    ExpectReads(
        {
            {"TEXT", "'0.25'", As::kDouble, "0.25", nullptr},
            {"TEXT", "'-1234.5'", As::kDouble, "-1234.5", nullptr},
            {"TEXT", "'0,25'", As::kDouble, nullptr, message::kNotConvertible},
            {"TEXT", "'-3.50'", As::kDecimal, "-35/1", nullptr},
            {"TEXT", "'-.500'", As::kDecimal, "-5/1", nullptr},
            {"TEXT", "'0.000'", As::kDecimal, "0/0", nullptr},
            {"TEXT", "'1.2.3'", As::kDecimal, nullptr, message::kNotConvertible},
            {"TEXT", "'3,50'", As::kDecimal, nullptr, message::kNotConvertible},
            {"REAL", "2.5", As::kString, "2.5", nullptr},
            {"NUMERIC(10,2)", "-0.05", As::kString, "-0.05", nullptr},
        },
        "r");
    // Formatting has the same duty as parsing: -1234 with scale 3 must be stored as -1.234, with a
    // point.
    ExpectWrites(
        {
            {"TEXT", [](CTarnDBARowset& r) { return r.SetColumn(1, 0.5, 0); }, "text|'0.5'",
             nullptr},
            {"VARCHAR(30)", [](CTarnDBARowset& r) { return r.SetColumn(1, __int64(-1234), 3, 0); },
             "text|'-1.234'", nullptr},
            {"REAL", [](CTarnDBARowset& r) { return r.SetColumn(1, "2.5", 0); }, "real|2.5",
             nullptr},
        },
        "w");
}

// Each text goes into columns of every affinity twice: by plain SQL, where
// SQLite converts it as it will, and through the rowset, which must write
// exactly those texts that read back unchanged from what SQLite made of them,
// and store them as SQLite does.
TEST_F(ConversionTest, SQLiteOnlyTextIsWrittenExactlyWhereSqliteKeepsItOrRefused) {
    // One text in two spellings. The SQL literal goes into the raw table and the C++ string
    // through the rowset, so both must stand for the same characters or the comparison means
    // nothing.
    struct Input {
        const char* literal;  // SQL for the text
        const char* text;
        // States by hand what SQLite does in the NUMERIC column. For the other columns the
        // expectation is taken from SQLite at run time, so this one fixed answer guards the
        // yardstick itself.
        bool numericKeepsIt;  // in a NUMERIC column
    };
    // Text that is not a complete number stays text in a numeric column and is kept, as 1e, 0x10
    // and 12abc are. Text that is a number is converted and kept only if its digits come back the
    // same: 12.5 does, while 1e3, .5 and 012 do not.
    const Input inputs[] = {
        {"'12'", "12", true},
        {"'-12'", "-12", true},
        {"'012'", "012", false},
        {"' 12'", " 12", false},
        {"'12 '", "12 ", false},
        {"char(9) || '12'", "\t12", false},
        {"'+12'", "+12", false},
        {"'12.0'", "12.0", false},
        {"'12.5'", "12.5", true},
        {"'.5'", ".5", false},
        {"'5.'", "5.", false},
        {"'1e3'", "1e3", false},
        {"'1e+16'", "1e+16", false},
        {"'1e'", "1e", true},
        {"'1.5e'", "1.5e", true},
        {"'1e999'", "1e999", false},
        {"'0x10'", "0x10", true},
        {"'12abc'", "12abc", true},
        {"'-0'", "-0", false},
        {"'9223372036854775807'", "9223372036854775807", true},
        {"'9223372036854775808'", "9223372036854775808", true},  // a real, read back alike
        {"'9007199254740993'", "9007199254740993", true},
        {"'0.1'", "0.1", true},
        {"'0.12345678901234567890'", "0.12345678901234567890", false},
        {"''", "", true},
        {"'abc'", "abc", true},
    };
    // STRING stands for a name that ends up with NUMERIC affinity, and the empty entry for a
    // column without a type. The count of 6 is repeated in the loops below and must change along
    // with this list.
    const char* const declared[] = {"INTEGER", "NUMERIC", "REAL", "STRING", "TEXT", ""};
    // Position of NUMERIC in the list above, counted from 1 as rowset columns are.
    constexpr unsigned long kNumeric = 2;
    std::string columns;
    for (unsigned long i = 0; i < 6; ++i) {
        // Builds "c1 INTEGER, c2 NUMERIC" and so on, with the comma before each column but the
        // first.
        columns += (i ? ", c" : "c") + std::to_string(i + 1) + " " + declared[i];
    }
    // Two tables with the same columns: raw is filled by SQL and shows what SQLite does, lib is
    // filled by the rowset under test.
    Exec("CREATE TABLE raw(" + columns + ")");
    Exec("CREATE TABLE lib(" + columns + ")");
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.literal);
        std::string values = input.literal;
        for (int i = 1; i < 6; ++i) values += std::string(", ") + input.literal;
        Exec("INSERT INTO raw VALUES (" + values + ")");
        // The newest row's number is used for lib as well. This works because each pass adds
        // exactly one row to both tables; the TEXT column and the one without a type take any of
        // these texts, so the rowset has something to insert even when the numeric columns refuse.
        const std::string row = QueryText("SELECT max(rowid) FROM raw");
        Ref<CTarnDBARowset> stored = Open("SELECT * FROM raw WHERE rowid = " + row);
        ASSERT_TRUE(stored && stored->MoveNext());
        Ref<CTarnDBARowset> rowset = Open("lib", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew());
        for (unsigned long col = 1; col <= 6; ++col) {
            SCOPED_TRACE(std::string("column ") + declared[col - 1]);
            CString readBack;
            int isNull = 1;
            ASSERT_TRUE(stored->GetColumn(col, readBack, isNull)) << Report(*stored);
            // The measure for the whole test: SQLite keeps a text if reading its stored form as a
            // string gives the same characters. For 12.0 in the NUMERIC column it does not,
            // because SQLite stores the integer 12.
            const bool keeps = readBack == input.text;
            if (col == kNumeric) {
                EXPECT_EQ(keeps, input.numericKeepsIt) << readBack.GetString();
            }
            const int written = rowset->SetColumn(col, input.text, 0);
            // Checked in both directions: a write that succeeds where the text would change is as
            // wrong as a refusal where it would be kept.
            EXPECT_EQ(written != 0, keeps);
            if (!written) {
                EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotConvertible);
            }
        }
        ASSERT_TRUE(rowset->Update()) << Report(*rowset);
        for (int col = 1; col <= 6; ++col) {
            const std::string c = "c" + std::to_string(col);
            const std::string storedAs = "typeof(" + c + ") || quote(" + c + ")";
            const std::string written =
                QueryText("SELECT " + storedAs + " FROM lib WHERE rowid = " + row);
            // A column whose write was refused was never set and holds NULL, which the expression
            // shows as "nullNULL". There is nothing to compare for it, since raw holds the
            // converted value.
            if (written != "nullNULL") {
                // The storage class is compared as well as the value, so a number stored as text
                // in lib would be noticed although it reads the same.
                EXPECT_EQ(written,
                          QueryText("SELECT " + storedAs + " FROM raw WHERE rowid = " + row))
                    << c;
            }
        }
    }
}

TEST_F(ConversionTest, BytesOfTextAreCodePage932AndOfBlobsRaw) {
    Exec("CREATE TABLE b(t TEXT, b " + std::string(ForBackend("BLOB", "bytea")) + ")");
    // The SQL is itself code page 932 text, so the Japanese goes in converted, while the blob is
    // written in each backend's own hexadecimal form. Its first byte is zero and its last is no
    // ASCII, to show that neither ends or changes the value.
    Exec("INSERT INTO b VALUES ('" + Cp932("日本") + "', " +
         ForBackend("x'0001FF'", "'\\x0001FF'::bytea") + ")");
    Ref<CTarnDBARowset> rowset = Open("SELECT t, b FROM b");
    ASSERT_TRUE(rowset->MoveNext());
    CArray<unsigned char, const unsigned char&> bytes;
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumnAsBytes(1, bytes, isNull)) << Report(*rowset);
    // The array has no terminator, so the string is built from its size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()),
              Cp932("日本"));
    // Uses the same array again, which still holds the four bytes of the two kanji. The size of 3
    // checked next shows that the read replaced them and did not append.
    ASSERT_TRUE(rowset->GetColumnAsBytes(2, bytes, isNull)) << Report(*rowset);
    // Stops the test on a wrong size, because the next check reads the third element.
    ASSERT_EQ(bytes.GetSize(), 3);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(isNull, 0);
}

}  // namespace
}  // namespace dbatest
