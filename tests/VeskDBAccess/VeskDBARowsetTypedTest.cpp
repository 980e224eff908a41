// Typed column reads and writes against a fake rowset of TarnDBAccess: what
// reaches the database library, what is encoded, cut or refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

using fake::FakeTarnDBARowset;
using ColumnType = CVeskDBARowset1::ColumnType;
using Bytes = CArray<unsigned char, const unsigned char&>;

// Counts the rowset's calls of its own encoding operations, which it must
// make through the virtual table.
class Probe : public fake::Recording<CVeskDBARowset1> {
  public:
    // The three counters start at zero for each Probe and are never reset, so a test compares them
    // with the total of its own calls, including those made by the fixture's helpers.
    int encodeCalls = 0;
    int decodeCalls = 0;
    int isEncodeCalls = 0;

    // Counts, then calls the base class by its qualified name. An unqualified call would dispatch
    // back to this override and recurse without end.
    int Encode(const char* text, ColumnType type, CString& out) override {
        ++encodeCalls;
        return CVeskDBARowset1::Encode(text, type, out);
    }
    int Decode(const char* text, ColumnType type, CString& out) override {
        ++decodeCalls;
        return CVeskDBARowset1::Decode(text, type, out);
    }
    // Overriding one IsEncodeColumn hides the other overloads of that name in the base class, so
    // the using-declaration below brings them back for callers of Probe.
    int IsEncodeColumn(unsigned int column, ColumnType& type) override {
        ++isEncodeCalls;
        return CVeskDBARowset1::IsEncodeColumn(column, type);
    }
    using CVeskDBARowset1::IsEncodeColumn;
};

// Values are 1-based column numbers and follow the order of the columns listed in SetUp; a column
// added in one place must be added at the same position in the other. The fixed underlying type
// matches the unsigned long column parameter, so an enumerator selects the by-number overloads.
enum : unsigned long {
    kPlain = 1,
    kHex,
    kBase64,
    kEncrypted,        // size 100: limit 47
    kSmallEncrypted,   // size 43: negative limit
    kPrefixedInteger,  // "TnEN64_" on an integer column: plain
    kEncryptedBLOB,
    kPrefixedBLOB,  // "TnEN16_" on a BLOB column: plain
};

// Sums the six calls that ask the wrapped rowset about its columns rather than their data. Tests
// compare it before and after an operation to show that metadata is remembered, or subtract it
// from the total to count data calls alone.
int MetadataCalls(const FakeTarnDBARowset& wrapped) {
    return wrapped.Calls("GetColumnNo") + wrapped.Calls("GetColumnName") +
           wrapped.Calls("GetColumnType") + wrapped.Calls("IsBLOB") +
           wrapped.Calls("IsColumnExist") + wrapped.Calls("GetColumnSize");
}

// Each test gets a fresh key, fake rowset and Probe, so counts, forced results and cells do not
// carry over from one test to the next. Tests act on m_rowset and look at the effect in m_wrapped,
// or prepare m_wrapped and look at what m_rowset returns.
class TypedColumns : public testing::Test {
  protected:
    // The columns are described before Initialize is called, so the rowset can find them from its
    // first question on. A failed key generation ends the setup, since the encrypted columns could
    // not be tested without a key.
    void SetUp() override {
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1);
        // Each entry starts with name, type and size. The position gives the column number:
        // "TnENEA_small" is the fifth entry and so kSmallEncrypted, which is 5.
        m_wrapped->columns = {
            {"plain", 129, 10},         {"TnEN16_hex", 129, 10},    {"TnEN64_b64", 129, 10},
            {"TnENEA_enc", 129, 100},   {"TnENEA_small", 129, 43},  {"TnEN64_int", 3, 8},
            {"TnENEA_blob", 128, 0, 1}, {"TnEN16_blob", 128, 0, 1},
        };
        // One cell per column, so that Cell can index any number from 1 to 8 without growing the
        // vector.
        m_wrapped->cells.resize(m_wrapped->columns.size());
        m_rowset.Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
    }
    // Runs before the fixture's members are destroyed, so m_rowset still exists when the fixture
    // gives up its hold on the fake.
    void TearDown() override { m_wrapped->Release(); }

    // Turns the 1-based column number into a vector index: kHex, which is 2, gives cells[1]. The
    // number must lie between 1 and the number of columns, as the index is not checked.
    fake::Cell& Cell(unsigned long column) { return m_wrapped->cells[column - 1]; }
    // Puts text straight into the fake, past the rowset, so it has to be in its encoded form
    // already if the column is an encoded one.
    void Store(unsigned long column, const char* text) {
        Cell(column).isNull = 0;
        Cell(column).text = text;
    }
    // The plain text of what the rowset stored into an encoded column.
    std::string Plain(unsigned long column, ColumnType type) {
        // Decoding goes through the Probe's override and so adds to decodeCalls; a test that
        // counts decodes must not mix the two.
        CString plain;
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns a string.
        EXPECT_EQ(m_rowset.Decode(Cell(column).text, type, plain), 1);
        return plain.str();
    }
    // Expects exactly one report, so a test that provokes several refusals has to clear the list
    // between them. Without a code argument, null is handed on as the expected code.
    void ExpectOneReport(const char* message, const char* code = nullptr) {
        fake::ExpectOneReport(m_rowset.reports, "VeskDBARowset", message, code);
    }

    // The key is kept by the fixture so that tests can encrypt and decrypt with the library
    // directly and compare the outcome with what the rowset does.
    CTarnBpEncryptionKey m_key;
    FakeTarnDBARowset* m_wrapped = new FakeTarnDBARowset();
    Probe m_rowset;
};

// ---- reads ---------------------------------------------------------------

TEST_F(TypedColumns, StringReadDecodesEncodedColumns) {
    // The same word is stored in several forms: 61 62 63 are the hexadecimal codes of "abc", and
    // "YWJj" is its base64 form. The prefixed integer column holds "YWJj" too and must give it
    // back untouched, since its type does not qualify for decoding.
    Store(kPlain, "as stored");
    Store(kHex, "616263");
    Store(kBase64, "YWJj");
    CString encrypted;
    // Encrypted by the library with the fixture's key, so the read is checked against an encoding
    // that the rowset did not make itself.
    ASSERT_EQ(TarnBpStringEncodeEA("secret", m_key, encrypted), 1);
    Store(kEncrypted, encrypted);
    Store(kPrefixedInteger, "YWJj");
    const struct {
        unsigned long column;
        const char* value;
    } cases[] = {{kPlain, "as stored"},
                 {kHex, "abc"},
                 {kBase64, "abc"},
                 {kEncrypted, "secret"},
                 {kPrefixedInteger, "YWJj"}};
    for (const auto& c : cases) {
        CString value;
        // Preset to the opposite of the expected flag, so the check below fails if the read does
        // not set it.
        int isNull = 1;
        EXPECT_EQ(m_rowset.GetColumn(c.column, value, isNull), 1);
        EXPECT_STREQ(value, c.value);
        EXPECT_EQ(isNull, 0);
        CString byName;
        CString name;
        // The by-name read needs the column's full name with its prefix, so it is taken from the
        // metadata rather than from the table of cases.
        ASSERT_EQ(m_rowset.GetColumnName(c.column, name), 1);
        EXPECT_EQ(m_rowset.GetColumn(name.GetString(), byName, isNull), 1);
        EXPECT_STREQ(byName, c.value);
    }
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, StringReadResults) {
    // A plain column passes the wrapped result on unchanged.
    Store(kPlain, "x");
    // A forced result stays in force until it is set again, so 7 is also what the wrapped read
    // returns for the base64 column below.
    m_wrapped->SetResult("GetColumn(string)", 7);
    CString value;
    int isNull = 1;
    EXPECT_EQ(m_rowset.GetColumn(kPlain, value, isNull), 7);
    // A decoded column gives Decode's result.
    Store(kBase64, "YWJj");
    // The wrapped read still returns 7 here, and the caller gets 1: once a value is decoded, the
    // result of the decoding replaces that of the read.
    EXPECT_EQ(m_rowset.GetColumn(kBase64, value, isNull), 1);
    // A failed wrapped read stops before any decoding.
    m_wrapped->SetResult("GetColumn(string)", 0);
    EXPECT_EQ(m_rowset.GetColumn(kBase64, value, isNull), 0);
    // The one decode belongs to the successful base64 read. The plain read and the failed read add
    // none.
    EXPECT_EQ(m_rowset.decodeCalls, 1);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, NullIsNeverDecoded) {
    // The text beside the NULL flag could not be decrypted, so any attempt to decode it would show
    // up as a failure and a report.
    Cell(kEncrypted).isNull = 1;
    Cell(kEncrypted).text = "garbage that would not decrypt";
    CString value;
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetColumn(kEncrypted, value, isNull), 1);
    EXPECT_NE(isNull, 0);
    // NULL is settled before the column is classified, so not even the question whether it is
    // encoded is asked.
    EXPECT_EQ(m_rowset.isEncodeCalls, 0);
    EXPECT_EQ(m_rowset.decodeCalls, 0);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, EmptyStringReadsAsNullOnlyWhenDecoded) {
    // An empty text in a plain column is a real empty string and keeps its flag 0; the same text
    // in an encoded column comes out as NULL.
    Store(kPlain, "");
    Store(kBase64, "");
    CString encryptedEmpty;
    // The encryption of an empty string is made by the library, so this column reaches its empty
    // value by way of a successful decryption.
    ASSERT_EQ(TarnBpStringEncodeEA("", m_key, encryptedEmpty), 1);
    Store(kEncrypted, encryptedEmpty);
    CString value;
    int isNull = 1;
    EXPECT_EQ(m_rowset.GetColumn(kPlain, value, isNull), 1);
    EXPECT_EQ(isNull, 0);
    for (unsigned long column : {kBase64, kEncrypted}) {
        // Reset for each column, because the expected value is 1 and would otherwise be left over
        // from the pass before.
        isNull = 0;
        EXPECT_EQ(m_rowset.GetColumn(column, value, isNull), 1);
        EXPECT_TRUE(value.IsEmpty());
        EXPECT_EQ(isNull, 1);
    }
}

TEST_F(TypedColumns, UndecryptableValueUnderEachBehaviour) {
    CTarnBpEncryptionKey otherKey;
    // A second key gives a text that is well formed but belongs to another key, so reading it with
    // the fixture's key has to fail.
    ASSERT_EQ(TarnBpGenerateEncryptionKey(otherKey), 1);
    CString foreign;
    ASSERT_EQ(TarnBpStringEncodeEA("secret", otherKey, foreign), 1);
    Store(kEncrypted, foreign);

    CString value;
    int isNull = 1;
    // No behaviour has been chosen yet, which shows that failing with a report is the default.
    EXPECT_EQ(m_rowset.GetColumn(kEncrypted, value, isNull), 0);
    // The flag started as 1 and is now 0: the wrapped read had already filled it in before the
    // decoding failed.
    EXPECT_EQ(isNull, 0);
    ExpectOneReport(veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);

    m_rowset.reports.clear();
    // With this behaviour the same text counts as empty, and an empty decoded value reads as NULL,
    // so the call succeeds and stays silent.
    m_rowset.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorEmpty);
    EXPECT_EQ(m_rowset.GetColumn("TnENEA_enc", value, isNull), 1);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(isNull, 1);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, PlainColumnsAndDateTimesReadStraightThrough) {
    for (unsigned long column : {kPlain, kPrefixedInteger, kBase64}) {
        // One cell holds a different value for each kind of read, so a read sent to the wrong
        // wrapped operation would return a recognisably different value.
        fake::Cell& cell = Cell(column);
        cell.isNull = 0;
        cell.integer = -1234;
        cell.scale = 2;
        cell.real = 2.5;
        cell.date = COleDateTime(2024, 2, 29, 12, 30, 15);
    }
    // Forces the result 9, which the rowset would not produce by itself, and expects it back
    // together with exactly one more wrapped call. That proves the read was handed through rather
    // than imitated.
    const auto expectRead = [&](const char* op, unsigned long column,
                                const std::function<int(unsigned long)>& read) {
        const int before = m_wrapped->Calls(op);
        // The forced 9 outlasts this helper, and the by-name reads at the end of the test depend
        // on it.
        m_wrapped->SetResult(op, 9);
        EXPECT_EQ(read(column), 9) << op;
        EXPECT_EQ(m_wrapped->Calls(op), before + 1);
    };
    // A date-time is read as stored, from an encoded column too, and asks nothing.
    int isNull = 1;
    COleDateTime date;
    expectRead("GetColumn(date)", kBase64,
               [&](unsigned long c) { return m_rowset.GetColumn(c, date, isNull); });
    EXPECT_DOUBLE_EQ(date.m_dt, Cell(kBase64).date.m_dt);
    // A date-time read does not classify the column at all, so no metadata is fetched either.
    EXPECT_EQ(m_rowset.isEncodeCalls, 0);
    EXPECT_EQ(MetadataCalls(*m_wrapped), 0);

    for (unsigned long column : {kPlain, kPrefixedInteger}) {
        __int64 decimal = 0;
        unsigned char scale = 0;
        expectRead("GetColumn(decimal)", column,
                   [&](unsigned long c) { return m_rowset.GetColumn(c, decimal, scale, isNull); });
        EXPECT_EQ(decimal, -1234);
        EXPECT_EQ(scale, 2);
        double real = 0;
        expectRead("GetColumn(double)", column,
                   [&](unsigned long c) { return m_rowset.GetColumn(c, real, isNull); });
        EXPECT_EQ(real, 2.5);
        long integer = 0;
        expectRead("GetColumn(long)", column,
                   [&](unsigned long c) { return m_rowset.GetColumn(c, integer, isNull); });
        EXPECT_EQ(integer, -1234);
        short small = 0;
        expectRead("GetColumn(short)", column,
                   [&](unsigned long c) { return m_rowset.GetColumn(c, small, isNull); });
        EXPECT_EQ(small, -1234);
        unsigned char byte = 0;
        // -1234 does not fit into a byte, so only the result and the flag are checked, not the
        // value.
        expectRead("GetColumn(byte)", column,
                   [&](unsigned long c) { return m_rowset.GetColumn(c, byte, isNull); });
        EXPECT_EQ(isNull, 0);
    }
    // Nothing is decoded, and a plain name asks for nothing beyond the
    // column's name, once.
    EXPECT_EQ(m_rowset.decodeCalls, 0);
    EXPECT_EQ(m_wrapped->Calls("GetColumn(string)"), 0);
    // Five reads of each of two columns ask for two names in all: the classification of a column
    // is kept after its first use.
    EXPECT_EQ(m_wrapped->Calls("GetColumnName"), 2);
    EXPECT_EQ(m_wrapped->Calls("GetColumnType"), 1);  // of the prefixed integer column

    // By name: the same reads after one lookup of the number.
    long integer = 0;
    __int64 decimal = 0;
    unsigned char scale = 0;
    // Sets the long read back to 1 while the decimal read keeps its 9, so the two by-name reads
    // below are told apart by their results.
    m_wrapped->SetResult("GetColumn(long)", 1);
    const int lookups = m_wrapped->Calls("GetColumnNo");
    EXPECT_EQ(m_rowset.GetColumn("plain", integer, isNull), 1);
    EXPECT_EQ(m_rowset.GetColumn("plain", decimal, scale, isNull), 9);
    // Two reads by the same name cost one lookup, so the number found for a name is remembered.
    EXPECT_EQ(m_wrapped->Calls("GetColumnNo"), lookups + 1);
    EXPECT_TRUE(m_rowset.reports.empty());
}

// The numeric reads of an encoded column decode its text as the string read
// does and convert the plain text exactly, or refuse with a report.
TEST_F(TypedColumns, NumericReadsOfEncodedColumnsDecodeThenConvert) {
    enum Read { kLong, kShort, kByte, kDouble, kDecimal };
    // All expected values are held as double, which represents every number in the table exactly,
    // so one comparison serves all five kinds of read.
    struct Case {
        Read read;
        const char* plain;  // null: a NULL cell
        int result;
        double value;
        int scale;
        const char* message;
    };
    // A decimal is expected as its digits and a scale: "123.45" gives 12345 with scale 2, and
    // "-0.005" gives -5 with scale 3. Text that is no number of the wanted kind is told apart from
    // a number too large or too small for the target. The row with -9000000000 needs a long of 64
    // bits.
    const Case cases[] = {
        {kLong, "70000", 1, 70000, 0, nullptr},
        {kLong, "-9000000000", 1, -9000000000.0, 0, nullptr},
        {kLong, "abc", 0, 0, 0, veskdba::kMsgNotConvertible},
        {kLong, "1.500000", 0, 0, 0, veskdba::kMsgNotConvertible},
        {kShort, "-12", 1, -12, 0, nullptr},
        {kShort, "70000", 0, 0, 0, veskdba::kMsgOutOfRange},
        {kByte, "200", 1, 200, 0, nullptr},
        {kByte, "-1", 0, 0, 0, veskdba::kMsgOutOfRange},
        {kDouble, "1.500000", 1, 1.5, 0, nullptr},
        {kDouble, "12", 1, 12, 0, nullptr},
        {kDouble, "x1", 0, 0, 0, veskdba::kMsgNotConvertible},
        {kDecimal, "123.45", 1, 12345, 2, nullptr},
        {kDecimal, "-0.005", 1, -5, 3, nullptr},
        {kDecimal, "1e3", 0, 0, 0, veskdba::kMsgNotConvertible},
        {kLong, "", 1, 0, 0, nullptr},  // decodes to nothing: NULL
        {kDecimal, nullptr, 1, 0, 0, nullptr},
    };
    const struct {
        unsigned long column;
        ColumnType type;
    } encoded[] = {{kHex, CVeskDBARowset1::Encode16},
                   {kBase64, CVeskDBARowset1::Encode64},
                   {kEncrypted, CVeskDBARowset1::EncodeEA}};
    // Brings the five overloads to one shape, so that each case can run against each encoded
    // column.
    const auto readInto = [&](Read read, unsigned long column, double& value, int& scale,
                              int& isNull) {
        switch (read) {
            case kLong: {
                // 77 is an expected value in no case, so it shows whether the read wrote to its
                // output.
                long n = 77;
                const int r = m_rowset.GetColumn(column, n, isNull);
                value = static_cast<double>(n);
                return r;
            }
            case kShort: {
                short n = 77;
                const int r = m_rowset.GetColumn(column, n, isNull);
                value = n;
                return r;
            }
            case kByte: {
                unsigned char n = 77;
                const int r = m_rowset.GetColumn(column, n, isNull);
                value = n;
                return r;
            }
            case kDouble:
                // Reads straight into the caller's variable, so a refused read leaves the caller's
                // -1 in it rather than 77.
                return m_rowset.GetColumn(column, value, isNull);
            case kDecimal: {
                __int64 digits = 77;
                unsigned char s = 77;
                const int r = m_rowset.GetColumn(column, digits, s, isNull);
                value = static_cast<double>(digits);
                scale = s;
                return r;
            }
        }
        // Reached by none of the five kinds; -1 matches no expected result, so a kind added
        // without a branch would fail its cases.
        return -1;
    };
    for (const auto& e : encoded) {
        for (const Case& c : cases) {
            if (c.plain == nullptr) {
                Cell(e.column).isNull = 1;
            } else {
                CString stored;
                // The text is encoded by the rowset for the column's own type, so one table of
                // plain texts serves all three encodings.
                ASSERT_EQ(m_rowset.Encode(c.plain, e.type, stored), 1);
                Store(e.column, stored);
            }
            m_rowset.reports.clear();
            double value = -1;
            int scale = 0;
            // Neither 0 nor 1, so an untouched flag can be told from one that was set.
            int isNull = -1;
            EXPECT_EQ(readInto(c.read, e.column, value, scale, isNull), c.result)
                << e.column << " " << (c.plain ? c.plain : "NULL");
            if (c.result == 0) {
                ExpectOneReport(c.message);
                EXPECT_EQ(isNull, -1) << "left alone";
                // Refused cases carry 0 as their value, while an untouched output holds 77, or -1
                // for a double; a read that zeroed its output before refusing would be caught
                // here.
                EXPECT_NE(value, c.value) << "left alone";
                continue;
            }
            EXPECT_TRUE(m_rowset.reports.empty());
            // For the two NULL cases the expected value is 0, so a NULL read overwrites the 77
            // with zero instead of leaving it.
            EXPECT_EQ(value, c.value) << (c.plain ? c.plain : "NULL");
            EXPECT_EQ(scale, c.scale);
            // The condition is grouped as (null or empty) ? 1 : 0, and the null test comes first
            // so that the empty test does not dereference a null pointer.
            EXPECT_EQ(isNull, c.plain == nullptr || *c.plain == '\0' ? 1 : 0);
        }
    }
    // None of the wrapped numeric reads is asked: the stored text is read.
    for (const char* op : {"GetColumn(long)", "GetColumn(short)", "GetColumn(byte)",
                           "GetColumn(double)", "GetColumn(decimal)"}) {
        EXPECT_EQ(m_wrapped->Calls(op), 0) << op;
    }
}

TEST_F(TypedColumns, NumericReadsOfUndecodableTextFailAsTheStringReadDoes) {
    Store(kHex, "37303");  // an odd count of digits
    // Unlike the text encrypted with another key above, this one is no encrypted text at all; both
    // must end in the same report.
    Store(kEncrypted, "not an encrypted text");
    for (unsigned long column : {kHex, kEncrypted}) {
        long value = 5;
        int isNull = 0;
        m_rowset.reports.clear();
        // Set on each pass, because the pass before leaves the rowset with the other behaviour.
        m_rowset.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorFail);
        EXPECT_EQ(m_rowset.GetColumn(column, value, isNull), 0);
        ExpectOneReport(veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
        m_rowset.reports.clear();
        m_rowset.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorEmpty);
        // The failure turns into an empty text before any conversion to a number, so the result is
        // NULL and not a report about an unconvertible value.
        EXPECT_EQ(m_rowset.GetColumn(column, value, isNull), 1);
        EXPECT_EQ(isNull, 1);
        EXPECT_TRUE(m_rowset.reports.empty());
    }
}

TEST_F(TypedColumns, ByteReadRefusesEncodedColumns) {
    for (unsigned long column : {kHex, kBase64, kEncrypted, kEncryptedBLOB}) {
        Cell(column).isNull = 0;
        Cell(column).bytes = {1, 2, 3};
        Bytes bytes;
        // A value already in the array and an odd flag show that a refused read leaves both
        // outputs as they were.
        bytes.Add(42);
        int isNull = 5;
        m_rowset.reports.clear();
        EXPECT_EQ(m_rowset.GetColumnAsBytes(column, bytes, isNull), 0);
        ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
        ASSERT_EQ(bytes.GetSize(), 1);
        EXPECT_EQ(bytes[0], 42);
        EXPECT_EQ(isNull, 5);
    }
    m_rowset.reports.clear();
    Bytes bytes;
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetColumnAsBytes("TnENEA_blob", bytes, isNull), 0);
    ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
    // The refusal comes before the wrapped read, so the encoded bytes are not fetched at all.
    EXPECT_EQ(m_wrapped->Calls("GetColumnAsBytes"), 0);

    // A prefix on a column of the wrong type does not count.
    m_rowset.reports.clear();
    Cell(kPrefixedBLOB).isNull = 0;
    Cell(kPrefixedBLOB).bytes = {7, 8};
    // A result of 3 can come only from the wrapped read, which proves that this column is treated
    // as plain.
    m_wrapped->SetResult("GetColumnAsBytes", 3);
    EXPECT_EQ(m_rowset.GetColumnAsBytes("TnEN16_blob", bytes, isNull), 3);
    ASSERT_EQ(bytes.GetSize(), 2);
    EXPECT_EQ(bytes[1], 8);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, ByNameReadWithUnknownName) {
    Store(kBase64, "YWJj");
    CString value = "kept";
    int isNull = 3;
    long integer = 11;
    Bytes bytes;
    // The prefix is part of the column's name: "TnEN64_b64" would be found, "b64" is not.
    EXPECT_EQ(m_rowset.GetColumn("b64", value, isNull), 0);  // the plain name is not known
    EXPECT_EQ(m_rowset.GetColumn("nope", integer, isNull), 0);
    EXPECT_EQ(m_rowset.GetColumnAsBytes("nope", bytes, isNull), 0);
    EXPECT_STREQ(value, "kept");
    EXPECT_EQ(integer, 11);
    EXPECT_EQ(isNull, 3);
    // An unknown name gives result 0 without a report, unlike a refused column; the result is all
    // the caller has to go by.
    EXPECT_TRUE(m_rowset.reports.empty());
}

// ---- writes --------------------------------------------------------------

// Each typed write into an encoded column reaches the wrapped string write as
// the encoded text form, NULL flag 0; the write of the value's own type is not
// called.
TEST_F(TypedColumns, NumbersAreWrittenAsEncodedText) {
    // Pairs a write with the wrapped operation that a plain column would use and the plain text
    // expected after decoding. The writes take the base class, so the calls inside the rowset
    // reach the Probe's counters through virtual dispatch.
    struct Case {
        const char* wrappedOwn;
        std::function<int(CVeskDBARowset1&, unsigned long)> write;
        const char* text;
    };
    // The text forms are fixed: a double has six decimals, so 2.0 becomes "2.000000"; a decimal
    // has as many decimals as its scale, so 100 with scale 2 becomes "1.00" and -5 with scale 3
    // becomes "-0.005". Changing them would change what is stored.
    const Case cases[] = {
        {"SetColumn(byte)",
         [](auto& r, unsigned long c) {
             return r.SetColumn(c, static_cast<unsigned char>(200), 0);
         },
         "200"},
        {"SetColumn(short)",
         [](auto& r, unsigned long c) { return r.SetColumn(c, static_cast<short>(-1), 0); }, "-1"},
        {"SetColumn(short)",
         [](auto& r, unsigned long c) { return r.SetColumn(c, static_cast<short>(-32768), 0); },
         "-32768"},
        {"SetColumn(long)", [](auto& r, unsigned long c) { return r.SetColumn(c, 70000L, 0); },
         "70000"},
        {"SetColumn(long)",
         [](auto& r, unsigned long c) { return r.SetColumn(c, -9000000000L, 0); }, "-9000000000"},
        {"SetColumn(double)", [](auto& r, unsigned long c) { return r.SetColumn(c, 2.0, 0); },
         "2.000000"},
        {"SetColumn(double)", [](auto& r, unsigned long c) { return r.SetColumn(c, -0.25, 0); },
         "-0.250000"},
        {"SetColumn(decimal)",
         [](auto& r, unsigned long c) { return r.SetColumn(c, __int64{-5}, 3, 0); }, "-0.005"},
        {"SetColumn(decimal)",
         [](auto& r, unsigned long c) { return r.SetColumn(c, __int64{100}, 2, 0); }, "1.00"},
        {"SetColumn(decimal)",
         [](auto& r, unsigned long c) { return r.SetColumn(c, __int64{0}, 0, 0); }, "0"},
        {"SetColumn(string)", [](auto& r, unsigned long c) { return r.SetColumn(c, "text", 0); },
         "text"},
    };
    const struct {
        unsigned long column;
        ColumnType type;
    } columns[] = {{kHex, CVeskDBARowset1::Encode16},
                   {kBase64, CVeskDBARowset1::Encode64},
                   {kEncrypted, CVeskDBARowset1::EncodeEA}};
    for (const auto& column : columns) {
        for (const Case& c : cases) {
            const int own = m_wrapped->Calls(c.wrappedOwn);
            const int strings = m_wrapped->Calls("SetColumn(string)");
            // Marks the cell as NULL first, so the later check shows that the write itself cleared
            // the flag.
            Cell(column.column).isNull = 1;
            EXPECT_EQ(c.write(m_rowset, column.column), 1);
            EXPECT_EQ(m_wrapped->Calls("SetColumn(string)"), strings + 1) << c.text;
            // For the string case the own operation is the string write, whose count has just gone
            // up, so the check would contradict the one above.
            if (std::string(c.wrappedOwn) != "SetColumn(string)") {
                EXPECT_EQ(m_wrapped->Calls(c.wrappedOwn), own) << c.text;
            }
            EXPECT_EQ(Cell(column.column).isNull, 0);
            EXPECT_EQ(Plain(column.column, column.type), c.text) << column.type;
        }
    }
    // Base64 of 70000 exactly, as an example of the stored text.
    EXPECT_EQ(m_rowset.SetColumn(kBase64, 70000L, 0), 1);
    // The five characters of "70000" fill one group of three and a rest of two, which gives eight
    // base64 characters with one "=" as padding.
    EXPECT_STREQ(Cell(kBase64).text, "NzAwMDA=");
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, PlainAndNullWritesGoToTheirOwnType) {
    // The third argument of the write is the NULL flag, and the check looks at the field of the
    // cell that belongs to the written type.
    struct Case {
        const char* wrappedOwn;
        std::function<int(CVeskDBARowset1&, unsigned long, int)> write;
        std::function<void(const fake::Cell&)> check;
    };
    const Case cases[] = {
        {"SetColumn(byte)",
         [](auto& r, unsigned long c, int n) {
             return r.SetColumn(c, static_cast<unsigned char>(200), n);
         },
         [](const fake::Cell& cell) { EXPECT_EQ(cell.integer, 200); }},
        {"SetColumn(short)",
         [](auto& r, unsigned long c, int n) { return r.SetColumn(c, static_cast<short>(-7), n); },
         [](const fake::Cell& cell) { EXPECT_EQ(cell.integer, -7); }},
        {"SetColumn(long)",
         [](auto& r, unsigned long c, int n) { return r.SetColumn(c, 70000L, n); },
         [](const fake::Cell& cell) { EXPECT_EQ(cell.integer, 70000); }},
        {"SetColumn(double)",
         [](auto& r, unsigned long c, int n) { return r.SetColumn(c, 1.5, n); },
         [](const fake::Cell& cell) { EXPECT_EQ(cell.real, 1.5); }},
        {"SetColumn(decimal)",
         [](auto& r, unsigned long c, int n) { return r.SetColumn(c, __int64{12345}, 2, n); },
         [](const fake::Cell& cell) {
             EXPECT_EQ(cell.integer, 12345);
             EXPECT_EQ(cell.scale, 2);
         }},
        {"SetColumn(string)",
         [](auto& r, unsigned long c, int n) {
             return r.SetColumn(c, "a long string that is never cut here", n);
         },
         [](const fake::Cell& cell) {
             EXPECT_STREQ(cell.text, "a long string that is never cut here");
         }},
    };
    // NULLs into encoded columns, anything into plain ones (and into columns
    // whose prefix their type does not qualify for).
    const struct {
        unsigned long column;
        int isNull;
    } targets[] = {{kPlain, 0},  {kPlain, 1},     {kPrefixedInteger, 0}, {kHex, 3},
                   {kBase64, 1}, {kEncrypted, 1}, {kSmallEncrypted, 1}};
    for (const auto& target : targets) {
        for (const Case& c : cases) {
            // Metadata calls are taken out of the total, since their number depends on which
            // columns have been met before.
            const int total = m_wrapped->TotalCalls() - MetadataCalls(*m_wrapped);
            const int own = m_wrapped->Calls(c.wrappedOwn);
            m_wrapped->SetResult(c.wrappedOwn, 6);
            EXPECT_EQ(c.write(m_rowset, target.column, target.isNull), 6) << c.wrappedOwn;
            EXPECT_EQ(m_wrapped->Calls(c.wrappedOwn), own + 1);
            // Exactly one data call in all: the typed write is neither preceded nor followed by a
            // string write.
            EXPECT_EQ(m_wrapped->TotalCalls() - MetadataCalls(*m_wrapped), total + 1);
            EXPECT_EQ(Cell(target.column).isNull, target.isNull);
            // The value reaches the cell for NULL writes as well, so it is handed on beside the
            // flag rather than dropped.
            c.check(Cell(target.column));
        }
    }
    EXPECT_EQ(m_rowset.encodeCalls, 0);
    EXPECT_TRUE(m_rowset.reports.empty());
}

// A date-time is never encoded, so an encoded column refuses it, as it
// refuses raw bytes, rather than hold it in the clear.
TEST_F(TypedColumns, DateTimeWritesGoToPlainColumnsOnly) {
    const COleDateTime date(2001, 2, 3, 4, 5, 6);
    for (unsigned long column : {kPlain, kPrefixedInteger, kPrefixedBLOB}) {
        for (int isNull : {0, 1}) {
            // The result 6 shows that the answer comes from the wrapped write.
            m_wrapped->SetResult("SetColumn(date)", 6);
            EXPECT_EQ(m_rowset.SetColumn(column, date, isNull), 6);
            EXPECT_EQ(Cell(column).isNull, isNull);
            EXPECT_DOUBLE_EQ(Cell(column).date.m_dt, date.m_dt);
        }
    }
    EXPECT_TRUE(m_rowset.reports.empty());
    // Taken after the accepted writes, so that the comparison at the end covers the refused ones
    // alone.
    const int written = m_wrapped->Calls("SetColumn(date)");
    for (unsigned long column : {kHex, kBase64, kEncrypted, kSmallEncrypted, kEncryptedBLOB}) {
        // Even a NULL date-time is refused by an encoded column, whereas NULLs of the numeric and
        // string types are accepted there.
        for (int isNull : {0, 1}) {
            m_rowset.reports.clear();
            EXPECT_EQ(m_rowset.SetColumn(column, date, isNull), 0) << column;
            ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
        }
    }
    EXPECT_EQ(m_rowset.SetColumn("TnENEA_enc", date, 0), 0);
    EXPECT_EQ(m_wrapped->Calls("SetColumn(date)"), written);
    EXPECT_EQ(m_rowset.encodeCalls, 0);
}

TEST_F(TypedColumns, EncryptedStringsAreCutAtCharacterBoundaries) {
    const std::string fifty(50, 'a');
    // One byte less than the limit of 47, so a two-byte character appended to it straddles the
    // limit, while one appended to 45 bytes ends exactly on it.
    const std::string a46(46, 'a');
    // "あ" is 0x82 0xA0; "能" is 0x94 0x5C, "ソ" 0x83 0x5C: trail bytes equal to '\'.
    struct Case {
        unsigned long column;
        std::string text;
        std::string stored;
    };
    // After 46 bytes a double-byte character would need byte 48, so it is dropped whole and 46
    // bytes remain; after 45 bytes it fills bytes 46 and 47 and stays. The "bb" is a separate
    // literal because b is a hexadecimal digit and would otherwise be read as part of the escape
    // before it.
    const Case cases[] = {
        {kEncrypted, fifty, std::string(47, 'a')},
        {kEncrypted, std::string(47, 'a'), std::string(47, 'a')},  // at the limit
        {kEncrypted, std::string(46, 'a'), std::string(46, 'a')},
        {kEncrypted, a46 + "\x82\xA0" + "bb", a46},  // 47th byte is a lead byte
        {kEncrypted, a46.substr(1) + "\x82\xA0" + "bb", a46.substr(1) + "\x82\xA0"},
        {kEncrypted, a46 + "\x94\x5C", a46},
        {kEncrypted, a46.substr(1) + "\x83\x5C\x83\x5C", a46.substr(1) + "\x83\x5C"},
        {kEncrypted, std::string(12, '\x82') + std::string(1, '\xA0'),
         std::string(12, '\x82') + "\xA0"},
        {kSmallEncrypted, "", ""},  // negative limit: only the empty string
    };
    for (const Case& c : cases) {
        // Cutting a text is no failure: the write returns 1, and no report is expected after the
        // loop.
        EXPECT_EQ(m_rowset.SetColumn(c.column, c.text.c_str(), 0), 1);
        CString plain;
        // Decrypted with the library and the fixture's key, so the stored length is checked
        // without relying on the rowset's own Decode.
        ASSERT_EQ(TarnBpStringDecodeEA(Cell(c.column).text, m_key, plain), 1);
        EXPECT_EQ(plain.str(), c.stored) << c.text;
    }
    EXPECT_TRUE(m_rowset.reports.empty());
    // A column with no room for any text refuses every other string instead
    // of storing it as nothing.
    Cell(kSmallEncrypted).text = "before";
    EXPECT_EQ(m_rowset.SetColumn(kSmallEncrypted, "short", 0), 0);
    ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
    m_rowset.reports.clear();
    EXPECT_EQ(m_rowset.SetColumn("TnENEA_small", "x", 0), 0);
    ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
    EXPECT_STREQ(Cell(kSmallEncrypted).text, "before");
    // Base-16 and base64 columns take any length, whatever their size.
    const std::string longText(500, 'q');
    EXPECT_EQ(m_rowset.SetColumn(kHex, longText.c_str(), 0), 1);
    EXPECT_EQ(Plain(kHex, CVeskDBARowset1::Encode16), longText);
    EXPECT_EQ(m_rowset.SetColumn("TnEN64_b64", longText.c_str(), 0), 1);
    EXPECT_EQ(Plain(kBase64, CVeskDBARowset1::Encode64), longText);
}

TEST_F(TypedColumns, NullStringPointerIsTheEmptyString) {
    EXPECT_EQ(m_rowset.SetColumn(kPlain, static_cast<const char*>(nullptr), 0), 1);
    EXPECT_STREQ(Cell(kPlain).text, "");
    EXPECT_EQ(m_rowset.SetColumn(kBase64, static_cast<const char*>(nullptr), 0), 1);
    // The base64 form of no bytes is an empty text, so an encoded column stores the same as a
    // plain one here.
    EXPECT_STREQ(Cell(kBase64).text, "");
}

TEST_F(TypedColumns, EncodedWriteFailuresWriteNothing) {
    // The size of an encrypted column cannot be had.
    m_wrapped->SetResult("GetColumnSize", 0);
    EXPECT_EQ(m_rowset.SetColumn(kEncrypted, "secret", 0), 0);
    // The size sets the length limit and is needed before encryption, so without it Encode is not
    // reached.
    EXPECT_EQ(m_rowset.encodeCalls, 0);
    m_wrapped->SetResult("GetColumnSize", 1);

    // Encryption fails: no key.
    Probe keyless;
    // Shares the fake with m_rowset but is given no key, so the columns are classified as before
    // and only the encryption fails.
    keyless.Initialize(m_wrapped);
    EXPECT_EQ(keyless.SetColumn(kEncrypted, "secret", 0), 0);
    EXPECT_EQ(keyless.SetColumn(kEncrypted, 70000L, 0), 0);
    EXPECT_EQ(keyless.SetColumn(kEncrypted, __int64{5}, 1, 0), 0);
    // One attempt for each of the three writes: the failure arises inside Encode, and the wrapped
    // writes are then skipped.
    EXPECT_EQ(keyless.encodeCalls, 3);
    EXPECT_EQ(m_wrapped->Calls("SetColumn(string)"), 0);
    EXPECT_EQ(m_wrapped->Calls("SetColumn(long)"), 0);
    EXPECT_EQ(m_wrapped->Calls("SetColumn(decimal)"), 0);
    // A failed encoding shows in the result alone, so a caller that ignores the 0 gets no other
    // sign of it.
    EXPECT_TRUE(keyless.reports.empty());
    EXPECT_EQ(keyless.HasTarnErrorInfo(), 0);
    EXPECT_TRUE(m_rowset.reports.empty());

    // The wrapped write fails: its result, no report of the rowset's own.
    m_wrapped->SetResult("SetColumn(string)", 0);
    // The double is encoded successfully and sent as text, so it is the string write's failure
    // that comes back, not that of the double write.
    EXPECT_EQ(m_rowset.SetColumn(kBase64, 1.5, 0), 0);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, ByteWriteRefusesEncodedColumns) {
    const unsigned char bytes[] = {1, 2, 3};
    for (unsigned long column : {kHex, kBase64, kEncrypted, kEncryptedBLOB}) {
        // The NULL flag makes no difference: raw bytes are refused by an encoded column even when
        // nothing would be stored.
        for (int isNull : {0, 1}) {
            m_rowset.reports.clear();
            EXPECT_EQ(m_rowset.SetColumnAsBytes(column, bytes, 3, isNull), 0);
            ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
        }
    }
    m_rowset.reports.clear();
    EXPECT_EQ(m_rowset.SetColumnAsBytes("TnEN64_b64", bytes, 3, 0), 0);
    ExpectOneReport(veskdba::kMsgEncodedColumnNotSupported);
    EXPECT_EQ(m_wrapped->Calls("SetColumnAsBytes"), 0);

    m_rowset.reports.clear();
    m_wrapped->SetResult("SetColumnAsBytes", 4);
    EXPECT_EQ(m_rowset.SetColumnAsBytes("TnEN16_blob", bytes, 3, 0), 4);
    EXPECT_EQ(Cell(kPrefixedBLOB).bytes, (std::vector<unsigned char>{1, 2, 3}));
    // The prefix decides nothing here; a plain column passes the bytes, their count and the NULL
    // flag on, and returns the wrapped result.
    EXPECT_EQ(m_rowset.SetColumnAsBytes(kPlain, bytes, 2, 1), 4);
    EXPECT_EQ(Cell(kPlain).isNull, 1);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(TypedColumns, ByNameWritesWithUnknownName) {
    const unsigned char bytes[] = {1};
    EXPECT_EQ(m_rowset.SetColumn("b64", "abc", 0), 0);
    EXPECT_EQ(m_rowset.SetColumn("nope", 1L, 0), 0);
    EXPECT_EQ(m_rowset.SetColumn("nope", COleDateTime(2001, 1, 1, 0, 0, 0), 0), 0);
    EXPECT_EQ(m_rowset.SetColumnAsBytes("nope", bytes, 1, 0), 0);
    // The name lookups are the only calls the fake has seen, so each write stopped as soon as its
    // name was not found.
    EXPECT_EQ(m_wrapped->TotalCalls(), m_wrapped->Calls("GetColumnNo"));
    EXPECT_TRUE(m_rowset.reports.empty());
}

// Once a column has been met, reading and writing it again costs no metadata
// call into the database library.
TEST_F(TypedColumns, RepeatedAccessAsksNoMetadata) {
    // The results are ignored on purpose: encoded columns refuse the byte calls, and the long read
    // meets the text "4.2" left by the decimal write of 42 with scale 1. Refused calls must not
    // ask for metadata again either.
    const auto round = [&] {
        CString text;
        int isNull = 0;
        long integer = 0;
        Bytes bytes;
        const unsigned char raw[] = {9};
        for (const char* name : {"plain", "TnEN16_hex", "TnEN64_b64", "TnENEA_enc"}) {
            m_rowset.SetColumn(name, "value", 0);
            m_rowset.SetColumn(name, 42L, 0);
            m_rowset.SetColumn(name, __int64{42}, 1, 0);
            m_rowset.GetColumn(name, text, isNull);
            m_rowset.GetColumn(name, integer, isNull);
            m_rowset.GetColumnAsBytes(name, bytes, isNull);
            m_rowset.SetColumnAsBytes(name, raw, 1, 0);
        }
    };
    round();
    // The first round may ask whatever it needs, the lookup of numbers by name included; the two
    // later rounds must add nothing to this count.
    const int first = MetadataCalls(*m_wrapped);
    round();
    round();
    EXPECT_EQ(MetadataCalls(*m_wrapped), first);
}

// Runs without the fixture, on rowsets for which Initialize was not called. Each operation must
// check for that first, by number and by name alike, and return 0 with one report.
TEST(TypedColumnsUnbound, EveryOperationReportsOnce) {
    using Call = std::function<int(CVeskDBARowset1&)>;
    CString text;
    int isNull = 0;
    long integer = 0;
    __int64 decimal = 0;
    unsigned char scale = 0;
    Bytes bytes;
    const unsigned char raw[] = {1};
    // The suffix in 1ul selects the by-number overloads. Prefixed and unprefixed names are mixed,
    // since the check has to come before any look at the name.
    const Call calls[] = {
        [&](CVeskDBARowset1& r) { return r.GetColumn(1ul, text, isNull); },
        [&](CVeskDBARowset1& r) { return r.GetColumn("TnEN64_a", text, isNull); },
        [&](CVeskDBARowset1& r) { return r.GetColumn(1ul, integer, isNull); },
        [&](CVeskDBARowset1& r) { return r.GetColumn("a", decimal, scale, isNull); },
        [&](CVeskDBARowset1& r) { return r.GetColumnAsBytes(1ul, bytes, isNull); },
        [&](CVeskDBARowset1& r) { return r.GetColumnAsBytes("a", bytes, isNull); },
        [&](CVeskDBARowset1& r) { return r.SetColumn(1ul, "x", 0); },
        [&](CVeskDBARowset1& r) { return r.SetColumn("TnENEA_a", "x", 0); },
        [&](CVeskDBARowset1& r) { return r.SetColumn(1ul, 2.0, 0); },
        [&](CVeskDBARowset1& r) { return r.SetColumn("a", static_cast<short>(1), 1); },
        [&](CVeskDBARowset1& r) { return r.SetColumn(1ul, COleDateTime(), 0); },
        [&](CVeskDBARowset1& r) { return r.SetColumnAsBytes(1ul, raw, 1, 0); },
        [&](CVeskDBARowset1& r) { return r.SetColumnAsBytes("a", raw, 1, 0); },
    };
    for (const Call& call : calls) {
        // A new rowset for each call, so the count of one report belongs to that call alone.
        Probe rowset;
        EXPECT_EQ(call(rowset), 0);
        // Fatal, because the lines below index the first report, which must exist.
        ASSERT_EQ(rowset.reports.size(), 1u);
        EXPECT_EQ(rowset.reports[0].message, veskdba::kMsgNotInitialized);
        EXPECT_EQ(rowset.reports[0].file, "VeskDBARowset");
    }
    // The output variables are shared by all the calls, so these checks cover every read at once.
    EXPECT_EQ(isNull, 0);
    EXPECT_TRUE(text.IsEmpty());
}

// Column numbers beyond 32 bits name no column: the classification never
// narrows one to the number of an encoded column.
TEST_F(TypedColumns, ColumnNumbersBeyond32BitsAreNeverNarrowed) {
    // 4294967296 + 2: cut to its lower 32 bits it would become 2, the number of the hexadecimal
    // column. This needs an unsigned long of 64 bits.
    const unsigned long wide = (1ul << 32) + kHex;
    EXPECT_EQ(m_rowset.SetColumn(wide, "abc", 0), 0);
    EXPECT_EQ(m_wrapped->Calls("SetColumn(string)"), 1) << "the plain path, refused below";
    CString text;
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetColumn(wide, text, isNull), 0);
    Bytes bytes;
    EXPECT_EQ(m_rowset.GetColumnAsBytes(wide, bytes, isNull), 0);
    EXPECT_EQ(m_wrapped->Calls("GetColumnAsBytes"), 1);
    // The virtual IsEncodeColumn takes an unsigned int, so such a number must be ruled out before
    // the call; after it, the upper bits would be lost.
    EXPECT_EQ(m_rowset.isEncodeCalls, 0);
    EXPECT_EQ(m_rowset.encodeCalls, 0);
    EXPECT_TRUE(m_rowset.reports.empty());
}

// A derived rowset that calls every column encoded changes what the reads and
// writes do: they ask through the virtual table.
TEST_F(TypedColumns, ReadsAndWritesClassifyThroughTheVirtualTable) {
    // Answers without looking at the column and without counting, so isEncodeCalls stays 0 for
    // this type while Encode and Decode are still counted by Probe.
    struct AllBase64 : Probe {
        int IsEncodeColumn(unsigned int, ColumnType& type) override {
            type = Encode64;
            return 1;
        }
        using Probe::IsEncodeColumn;
    };
    AllBase64 rowset;
    // No key is given, as base64 needs none.
    rowset.Initialize(m_wrapped);
    EXPECT_EQ(rowset.SetColumn("plain", "abc", 0), 1);
    // The column named "plain" has no prefix, so the base64 text can only come from the overridden
    // answer.
    EXPECT_STREQ(Cell(kPlain).text, "YWJj");
    CString text;
    int isNull = 0;
    EXPECT_EQ(rowset.GetColumn(kPlain, text, isNull), 1);
    EXPECT_STREQ(text, "abc");
    // One write and one read give one call each, which shows that both directions follow the
    // override.
    EXPECT_EQ(rowset.encodeCalls, 1);
    EXPECT_EQ(rowset.decodeCalls, 1);
}

}  // namespace
