// Classification of encoded columns, encoding and decoding, the decode-error
// behaviour and name resolution, against a fake rowset of TarnDBAccess.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

using fake::Column;
using fake::FakeTarnDBARowset;
using Rowset = fake::Recording<CVeskDBARowset1>;
using ColumnType = CVeskDBARowset1::ColumnType;

// The type that makes a TnEN64_ or TnEN16_ column count as encoded; the integer and binary types
// below serve for columns that must not pass on type alone.
constexpr unsigned short kCharacter = 129;
constexpr unsigned short kInteger = 3;
constexpr unsigned short kBinary = 128;

// Calls of the metadata queries that the classification and resolution make.
int MetadataCalls(const FakeTarnDBARowset& wrapped) {
    // Sums what reached the wrapped rowset, so a test can compare the total before and after a
    // step without caring which of the six queries was used.
    return wrapped.Calls("GetColumnNo") + wrapped.Calls("GetColumnName") +
           wrapped.Calls("GetColumnType") + wrapped.Calls("IsBLOB") +
           wrapped.Calls("IsColumnExist") + wrapped.Calls("GetColumnSize");
}

// A null code means the report must carry none, and the code text is compared only when one is
// expected.
void ExpectReport(const fake::Report& report, const char* message, const char* code) {
    EXPECT_EQ(report.module, "VeskDBAccess");
    EXPECT_EQ(report.file, "VeskDBARowset");
    EXPECT_EQ(report.message, message);
    EXPECT_EQ(report.hasCode, code != nullptr);
    if (code != nullptr) {
        EXPECT_EQ(report.code, code);
    }
}

// Gives each test a fresh key, a fake rowset and an unbound rowset. Tests that need columns or the
// key call Bind; the others show what works without it.
class EncodedColumns : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an unset
    // key.
    void SetUp() override { ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1); }
    // Gives up only the fixture's own reference. A bound m_rowset keeps its own and is destroyed
    // after TearDown, so the fake must not be deleted directly here.
    void TearDown() override {
        m_wrapped->Release();
        m_wrapped = nullptr;
    }
    // The columns are in place before Initialize, and the fixture's key goes with them, so
    // EncodeEA works after Bind even with an empty column list.
    void Bind(std::vector<Column> columns) {
        m_wrapped->columns = std::move(columns);
        m_rowset.Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
    }

    CTarnBpEncryptionKey m_key;
    FakeTarnDBARowset* m_wrapped = new FakeTarnDBARowset();
    Rowset m_rowset;
};

// Classifies every row twice, by name and by number, and expects the same answer both ways. The
// prefix must match by letter case, and the column type must then suit it: a character column for
// all three prefixes, or a BLOB for TnENEA_ alone.
TEST_F(EncodedColumns, ClassifiedByPrefixAndType) {
    struct Case {
        Column column;
        int result;
        ColumnType type;
    };
    const std::vector<Case> cases = {
        {{"TnEN64_name", kCharacter}, 1, CVeskDBARowset1::Encode64},
        {{"TnEN16_name", kCharacter}, 1, CVeskDBARowset1::Encode16},
        {{"TnENEA_name", kCharacter}, 1, CVeskDBARowset1::EncodeEA},
        {{"TnEN64_", kCharacter}, 1, CVeskDBARowset1::Encode64},  // empty plain name
        {{"TnEN16_", kInteger}, 0, CVeskDBARowset1::EncodeNone},
        {{"TnENEA_blob", kBinary, 100, 1}, 1, CVeskDBARowset1::EncodeEA},
        {{"TnENEA_odd", kInteger, 100, 1}, 1, CVeskDBARowset1::EncodeEA},  // BLOB, any type
        {{"TnENEA_int", kInteger}, 0, CVeskDBARowset1::EncodeNone},
        {{"TnEN64_blob", kBinary, 100, 1}, 0, CVeskDBARowset1::EncodeNone},
        {{"TnEN16_int", kInteger}, 0, CVeskDBARowset1::EncodeNone},
        {{"tnen64_name", kCharacter}, 0, CVeskDBARowset1::EncodeNone},
        {{"TNEN16_name", kCharacter}, 0, CVeskDBARowset1::EncodeNone},
        {{"TnENea_name", kCharacter}, 0, CVeskDBARowset1::EncodeNone},
        {{"TnEN64", kCharacter}, 0, CVeskDBARowset1::EncodeNone},  // six bytes
        {{"Tn", kCharacter}, 0, CVeskDBARowset1::EncodeNone},
        {{"", kCharacter}, 0, CVeskDBARowset1::EncodeNone},
        {{"name_TnEN64_", kCharacter}, 0, CVeskDBARowset1::EncodeNone},
    };
    // The columns keep the order of the table, which is what lets the loop address the column of
    // cases[i] by number.
    std::vector<Column> columns;
    for (const Case& c : cases) columns.push_back(c.column);
    Bind(columns);
    m_wrapped->trueFlag = 5;  // any non-zero BLOB flag counts
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const char* name = c.column.name;
        // Preset to a real encoding, so a row that expects EncodeNone proves that the output is
        // written even when the result is 0.
        ColumnType type = CVeskDBARowset1::Encode16;
        EXPECT_EQ(m_rowset.IsEncodeColumn(name, type), c.result) << name;
        EXPECT_EQ(type, c.type) << name;
        type = CVeskDBARowset1::Encode16;
        // Column numbers start at 1, so cases[0] is column 1.
        EXPECT_EQ(m_rowset.IsEncodeColumn(static_cast<unsigned int>(i + 1), type), c.result)
            << name;
        EXPECT_EQ(type, c.type) << name;
    }
    EXPECT_TRUE(m_rowset.reports.empty());
}

// A name that lacks a whole prefix is settled from its text alone. "TnEN64" is even a column of
// this rowset and still causes no query.
TEST_F(EncodedColumns, NameWithoutPrefixAsksNothing) {
    Bind({{"TnEN64", kCharacter}});
    ColumnType type = CVeskDBARowset1::Encode64;
    for (const char* name : {"plain", "TnEN64", "", "tnenea_x"}) {
        EXPECT_EQ(m_rowset.IsEncodeColumn(name, type), 0);
        EXPECT_EQ(type, CVeskDBARowset1::EncodeNone);
    }
    // Counts every call since the fake was made, so binding must not query the library either.
    EXPECT_EQ(m_wrapped->TotalCalls(), 0);

    // With no query needed, being unbound makes no difference: the answer is plain and no report
    // about a missing Initialize appears.
    Rowset unbound;
    EXPECT_EQ(unbound.IsEncodeColumn("plain", type), 0);
    EXPECT_TRUE(unbound.reports.empty());
}

// A prefixed name does need the library, so an unbound rowset reports. Classification takes
// several queries, and it must stop at the first failure, or one call would leave more than one
// report.
TEST(EncodedColumnsUnbound, OneReportFromTheFirstQuery) {
    for (const char* name : {"TnEN64_a", "TnEN16_a", "TnENEA_a"}) {
        Rowset rowset;
        ColumnType type = CVeskDBARowset1::Encode64;
        EXPECT_EQ(rowset.IsEncodeColumn(name, type), 0);
        EXPECT_EQ(type, CVeskDBARowset1::EncodeNone);
        ASSERT_EQ(rowset.reports.size(), 1u) << name;
        ExpectReport(rowset.reports[0], veskdba::kMsgNotInitialized, nullptr);
    }
    Rowset rowset;
    ColumnType type = CVeskDBARowset1::Encode64;
    // By number even the name has to be asked for first, so the failure comes from a different
    // query but looks the same to the caller.
    EXPECT_EQ(rowset.IsEncodeColumn(1u, type), 0);
    EXPECT_EQ(type, CVeskDBARowset1::EncodeNone);
    ASSERT_EQ(rowset.reports.size(), 1u);
    ExpectReport(rowset.reports[0], veskdba::kMsgNotInitialized, nullptr);
}

// Makes one query at a time fail and expects the column to be taken for plain, quietly. The second
// half proves that this answer was not remembered.
TEST(EncodedColumnsFailingQuery, MeansPlainWithoutReport) {
    for (const char* op : {"GetColumnName", "GetColumnNo", "IsBLOB", "GetColumnType"}) {
        auto* wrapped = new FakeTarnDBARowset({{"TnEN64_a"}, {"TnENEA_b"}});
        Rowset rowset;
        rowset.Initialize(wrapped);
        // The rowset holds its own reference from Initialize, so the raw pointer stays usable
        // below after this one is given up.
        wrapped->Release();
        wrapped->SetResult(op, 0);
        ColumnType type = CVeskDBARowset1::Encode16;
        EXPECT_EQ(rowset.IsEncodeColumn(2u, type), 0) << op;  // asks all four
        EXPECT_EQ(type, CVeskDBARowset1::EncodeNone) << op;
        EXPECT_TRUE(rowset.reports.empty());
        // Nothing failed was cached: the columns classify once the query works.
        wrapped->SetResult(op, 1);
        // The same rowset and column as before: had the failed answer been cached, this would
        // still give 0.
        EXPECT_EQ(rowset.IsEncodeColumn(2u, type), 1) << op;
        EXPECT_EQ(type, CVeskDBARowset1::EncodeEA);
    }
}

// The reads and writes that act on the classification fail instead: taking
// the column for plain would store an encrypted value in the clear, or hand
// out the stored form as the value. A NULL is written all the same.
TEST(EncodedColumnsFailingQuery, FailsTheReadsAndWritesThatDependOnIt) {
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
    for (const char* op : {"GetColumnName", "GetColumnNo", "IsBLOB", "GetColumnType"}) {
        auto* wrapped = new FakeTarnDBARowset({{"TnENEA_b"}});
        // The cell holds a real value, so a read that wrongly went through would hand out "stored"
        // instead of leaving the text empty.
        wrapped->cells[0].isNull = 0;
        wrapped->cells[0].text = "stored";
        Rowset rowset;
        rowset.Initialize(wrapped, CVeskDBAEncryptionKey(key));
        wrapped->Release();
        wrapped->SetResult(op, 0);
        EXPECT_EQ(rowset.SetColumn(1UL, "secret", 0), 0) << op;
        EXPECT_EQ(rowset.SetColumn(1UL, 7L, 0), 0) << op;
        // A result of 0 alone would not show that nothing was stored; the counts prove that the
        // failed writes never reached the wrapped rowset.
        EXPECT_EQ(wrapped->Calls("SetColumn(string)") + wrapped->Calls("SetColumn(long)"), 0) << op;
        CString text;
        int isNull = 0;
        EXPECT_EQ(rowset.GetColumn(1UL, text, isNull), 0) << op;
        EXPECT_TRUE(text.IsEmpty()) << op << ": " << text.GetString();
        long number = 0;
        EXPECT_EQ(rowset.GetColumn(1UL, number, isNull), 0) << op;
        EXPECT_EQ(wrapped->Calls("GetColumn(long)"), 0) << op;
        EXPECT_EQ(rowset.SetColumn(1UL, COleDateTime(2024, 1, 2, 3, 4, 5), 0), 0) << op;
        EXPECT_EQ(rowset.SetColumnAsBytes(1UL, reinterpret_cast<const unsigned char*>("ab"), 2, 0),
                  0)
            << op;
        EXPECT_EQ(wrapped->Calls("SetColumn(date)") + wrapped->Calls("SetColumnAsBytes"), 0) << op;
        // NULL, through every typed write.
        EXPECT_EQ(rowset.SetColumn(1UL, "", 1), 1) << op;
        EXPECT_EQ(rowset.SetColumn(1UL, 7L, 1), 1) << op;
        EXPECT_EQ(rowset.SetColumn(1UL, 0.5, 1), 1) << op;
        EXPECT_EQ(rowset.SetColumn(1UL, COleDateTime(), 1), 1) << op;
        EXPECT_EQ(rowset.SetColumnAsBytes(1UL, nullptr, 0, 1), 1) << op;
        // The same sum was 0 after the refused writes, so the 2 are exactly the NULL date and the
        // NULL bytes, each passed on through its own typed call.
        EXPECT_EQ(wrapped->Calls("SetColumn(date)") + wrapped->Calls("SetColumnAsBytes"), 2) << op;
        EXPECT_TRUE(rowset.reports.empty()) << op;
    }
}

// The prefix sends this name to the library, which has no such column. That is an ordinary answer
// and not an error, so nothing is reported.
TEST_F(EncodedColumns, UnknownNameIsPlainWithoutReport) {
    Bind({{"TnEN64_a", kCharacter}});
    ColumnType type = CVeskDBARowset1::Encode16;
    EXPECT_EQ(m_rowset.IsEncodeColumn("TnEN64_missing", type), 0);
    EXPECT_EQ(type, CVeskDBARowset1::EncodeNone);
    EXPECT_TRUE(m_rowset.reports.empty());
}

// One pass over a plain, a keyless and a BLOB column fills the cache; nine more classifications
// must then add no query, for the plain column as well.
TEST_F(EncodedColumns, RepeatedClassificationAsksTheLibraryOnce) {
    Bind({{"plain", kCharacter}, {"TnEN64_a", kCharacter}, {"TnENEA_b", kBinary, 100, 1}});
    ColumnType type = CVeskDBARowset1::EncodeNone;
    for (unsigned int column : {1u, 2u, 3u}) m_rowset.IsEncodeColumn(column, type);
    const int first = MetadataCalls(*m_wrapped);
    // Without this the comparison at the end would also hold if the queries were not counted at
    // all.
    EXPECT_GT(first, 0);
    for (int round = 0; round < 3; ++round) {
        for (unsigned int column : {1u, 2u, 3u}) m_rowset.IsEncodeColumn(column, type);
    }
    EXPECT_EQ(MetadataCalls(*m_wrapped), first);
}

// A derived rowset that calls a BLOB column a character column changes the
// classification: the inner queries go through the virtual table.
TEST_F(EncodedColumns, InnerQueriesAreVirtual) {
    // Answers the type of column 1 itself and leaves other columns to the base. The using
    // declaration brings back the base overloads that the override would otherwise hide.
    struct Retyping : Rowset {
        int GetColumnType(unsigned long column, unsigned short& type) override {
            type = kCharacter;
            return column == 1 ? 1 : CVeskDBARowset1::GetColumnType(column, type);
        }
        using CVeskDBARowset1::GetColumnType;
    };
    Retyping rowset;
    m_wrapped->columns = {{"TnEN16_x", kBinary}};
    rowset.Initialize(m_wrapped);
    ColumnType type = CVeskDBARowset1::EncodeNone;
    // The library's own answer, kBinary, would make TnEN16_x plain, so a result of 1 can come only
    // from the override.
    EXPECT_EQ(rowset.IsEncodeColumn(1u, type), 1);
    EXPECT_EQ(type, CVeskDBARowset1::Encode16);
    EXPECT_EQ(m_wrapped->Calls("GetColumnType"), 0);
}

// A derived query that classifies another column on the way leaves the outer
// classification its own stored name, long names included.
TEST_F(EncodedColumns, NestedClassificationKeepsTheOuterName) {
    // Re-enters IsEncodeColumn while column 1 is being classified. The test on column 1 ends the
    // recursion, as classifying column 2 calls IsBLOB with 2.
    struct Nesting : Rowset {
        ColumnType nested = CVeskDBARowset1::Encode16;
        int IsBLOB(unsigned long column, int& isBLOB) override {
            if (column == 1) IsEncodeColumn(2u, nested);
            return CVeskDBARowset1::IsBLOB(column, isBLOB);
        }
        using CVeskDBARowset1::IsBLOB;
    };
    Nesting rowset;
    // The nested name is the longer one and has another prefix. If both levels shared a name
    // buffer, the outer call would go on with TnEN64_ text and not give EncodeEA.
    m_wrapped->columns = {{"TnENEA_the_first_column", kCharacter},
                          {"TnEN64_the_second_column_with_a_longer_name", kInteger}};
    rowset.Initialize(m_wrapped);
    ColumnType type = CVeskDBARowset1::EncodeNone;
    EXPECT_EQ(rowset.IsEncodeColumn(1u, type), 1);
    EXPECT_EQ(type, CVeskDBARowset1::EncodeEA);
    EXPECT_EQ(rowset.nested, CVeskDBARowset1::EncodeNone);
}

// Runs without Bind, as these forms need no key. The bytes of "abc" are 0x61, 0x62 and 0x63, hence
// "616263"; three bytes fill one base64 group exactly, hence "YWJj" with no padding.
TEST_F(EncodedColumns, KeylessFormsOfTheWorkedExample) {
    CString out;
    EXPECT_EQ(m_rowset.Encode("abc", CVeskDBARowset1::Encode16, out), 1);
    EXPECT_STREQ(out, "616263");
    EXPECT_EQ(m_rowset.Encode("abc", CVeskDBARowset1::Encode64, out), 1);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(m_rowset.Decode("616263", CVeskDBARowset1::Encode16, out), 1);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(m_rowset.Decode("YWJj", CVeskDBARowset1::Encode64, out), 1);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(m_rowset.Encode("abc", CVeskDBARowset1::EncodeNone, out), 1);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(m_rowset.Decode("x y", CVeskDBARowset1::EncodeNone, out), 1);
    EXPECT_STREQ(out, "x y");
}

TEST_F(EncodedColumns, EncodeThenDecodeGivesTheTextBack) {
    // Binds no columns; it is here for the key, which EncodeEA needs.
    Bind({});
    // "日本語テキスト" in code page 932, with "能" whose trail byte is '\'.
    const std::string texts[] = {"", "a", "plain text",
                                 "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67\x94\x5C",
                                 std::string(3000, 'z')};
    const ColumnType types[] = {CVeskDBARowset1::EncodeNone, CVeskDBARowset1::Encode16,
                                CVeskDBARowset1::Encode64, CVeskDBARowset1::EncodeEA};
    for (const ColumnType type : types) {
        for (const std::string& text : texts) {
            CString stored;
            CString plain;
            ASSERT_EQ(m_rowset.Encode(text.c_str(), type, stored), 1) << type;
            // An empty text has an empty hex and base64 form, so only non-empty texts can be
            // expected to change.
            if (type != CVeskDBARowset1::EncodeNone && !text.empty()) {
                EXPECT_NE(stored.str(), text) << type;
            }
            ASSERT_EQ(m_rowset.Decode(stored, type, plain), 1) << type;
            EXPECT_EQ(plain.str(), text) << type;
        }
    }
    EXPECT_TRUE(m_rowset.reports.empty());
}

// The input pointer may lead into the output string. Encode and Decode must therefore finish with
// the input before they change the output, or the text is lost halfway.
TEST_F(EncodedColumns, TextMayBeTheOutputItself) {
    Bind({});
    const ColumnType types[] = {CVeskDBARowset1::EncodeNone, CVeskDBARowset1::Encode16,
                                CVeskDBARowset1::Encode64, CVeskDBARowset1::EncodeEA};
    for (const ColumnType type : types) {
        CString value = "same string in and out";
        ASSERT_EQ(m_rowset.Encode(value, type, value), 1);
        if (type == CVeskDBARowset1::Encode64) {
            // 22 bytes make seven groups of three and one byte over, so the form has 32 characters
            // and ends in "==".
            EXPECT_STREQ(value, "c2FtZSBzdHJpbmcgaW4gYW5kIG91dA==");
        }
        ASSERT_EQ(m_rowset.Decode(value, type, value), 1);
        EXPECT_STREQ(value, "same string in and out") << type;
    }
    // Text that is only part of the output: its tail, or the part before a NUL.
    CString value = "xxYWJj";
    // The input starts two characters into the buffer of the output, past "xx", so comparing the
    // two start addresses would not detect the overlap.
    ASSERT_EQ(m_rowset.Decode(value.GetString() + 2, CVeskDBARowset1::Encode64, value), 1);
    EXPECT_STREQ(value, "abc");
    // Seven bytes: "YWJj", a NUL and "zz". The input is read as a C string and ends at the NUL.
    value = CString("YWJj\0zz", 7);
    ASSERT_EQ(m_rowset.Decode(value, CVeskDBARowset1::Encode64, value), 1);
    // Compares the whole string with its length; EXPECT_STREQ would stop at a NUL and miss bytes
    // left behind it.
    EXPECT_EQ(value.str(), "abc");
    value = CString("abc\0zz", 6);
    ASSERT_EQ(m_rowset.Encode(value, CVeskDBARowset1::Encode16, value), 1);
    EXPECT_EQ(value.str(), "616263");
}

// A type outside the four known ones gives 1 but writes nothing, so a caller cannot tell from the
// result that no conversion took place.
TEST_F(EncodedColumns, UnknownTypeLeavesTheOutputAlone) {
    for (const int raw : {4, -1, 100}) {
        const auto type = static_cast<ColumnType>(raw);
        CString out = "untouched";
        EXPECT_EQ(m_rowset.Encode("text", type, out), 1);
        EXPECT_STREQ(out, "untouched");
        EXPECT_EQ(m_rowset.Decode("text", type, out), 1);
        EXPECT_STREQ(out, "untouched");
    }
}

// Encode signals a failed encryption only by its result: neither a report nor error information is
// left, unlike a failed Decode.
TEST_F(EncodedColumns, FailedEncryptionReportsNothing) {
    Rowset keyless;  // an empty key cannot encrypt
    keyless.Initialize(m_wrapped);
    CString out;
    EXPECT_EQ(keyless.Encode("secret", CVeskDBARowset1::EncodeEA, out), 0);
    EXPECT_TRUE(keyless.reports.empty());
    EXPECT_EQ(keyless.HasTarnErrorInfo(), 0);
}

TEST_F(EncodedColumns, WorkWithoutBindingUnderTheKeyHeld) {
    Rowset unbound;
    CString out;
    EXPECT_EQ(unbound.Encode("abc", CVeskDBARowset1::Encode64, out), 1);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(unbound.Decode("YWJj", CVeskDBARowset1::Encode64, out), 1);
    EXPECT_TRUE(unbound.reports.empty());
}

// Runs each undecodable text under each behaviour. Behaviour 1 turns the failure into success with
// an empty text and no report; the other values, unknown ones included, fail with one report.
TEST_F(EncodedColumns, DecodeErrorBehaviours) {
    Bind({});
    CTarnBpEncryptionKey otherKey;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(otherKey), 1);
    // The table below keeps a pointer into this string, so it must stay unchanged until the loops
    // end.
    CString foreign;  // encrypted under a key the rowset does not hold
    ASSERT_EQ(TarnBpStringEncodeEA("secret", otherKey, foreign), 1);

    struct Case {
        int behavior;
        int result;
    };
    // Among the rows, "616" has an odd number of hex digits and "YWJjYQ" lacks the "==" of its
    // last group. An empty text fails only for EncodeEA; for the keyless types it is a valid empty
    // value.
    struct Undecodable {
        ColumnType type;
        const char* stored;
    };
    // Keyless texts fail whole, not decoded up to the first bad group.
    const Undecodable undecodable[] = {
        {CVeskDBARowset1::EncodeEA, foreign.GetString()},
        {CVeskDBARowset1::EncodeEA, "not base64 at all"},
        {CVeskDBARowset1::EncodeEA, ""},
        {CVeskDBARowset1::Encode16, "61zz62"},
        {CVeskDBARowset1::Encode16, "616"},
        {CVeskDBARowset1::Encode64, "YWJj!!!!"},
        {CVeskDBARowset1::Encode64, "YWJjYQ"},
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        for (const Undecodable& u : undecodable) {
            const char* stored = u.stored;
            // Reports pile up in the rowset, so they are dropped before each case to make the
            // count below that of one call.
            m_rowset.reports.clear();
            const auto behavior = static_cast<CVeskDBARowset1::DecodeErrorBehavior>(c.behavior);
            m_rowset.SetDecodeErrorBehavior(behavior);
            EXPECT_EQ(m_rowset.GetDecodeErrorBehavior(), behavior);
            CString out = "before";
            EXPECT_EQ(m_rowset.Decode(stored, u.type, out), c.result)
                << c.behavior << " " << stored;
            if (c.result == 1) {
                EXPECT_TRUE(out.IsEmpty());
                EXPECT_TRUE(m_rowset.reports.empty());
            } else {
                ASSERT_EQ(m_rowset.reports.size(), 1u);
                ExpectReport(m_rowset.reports[0], veskdba::kMsgDecodeFailed,
                             veskdba::kCodeDecodeFailed);
            }
        }
    }
    // The last behaviour tried, -1, fails, so the code of that failure is still there to be read
    // from the rowset.
    EXPECT_STREQ(m_rowset.GetTarnErrorCode(), "EVA010");
}

// The setter takes 5 without complaint and the getter gives it back. The value matters only in
// Decode, which treats what is not 1 as a failure.
TEST(DecodeErrorBehavior, StartsAtFailAndIsKeptUnchecked) {
    Rowset rowset;
    EXPECT_EQ(rowset.GetDecodeErrorBehavior(), CVeskDBARowset1::DecodeErrorFail);
    rowset.SetDecodeErrorBehavior(static_cast<CVeskDBARowset1::DecodeErrorBehavior>(5));
    EXPECT_EQ(static_cast<int>(rowset.GetDecodeErrorBehavior()), 5);
    EXPECT_TRUE(rowset.reports.empty());
}

// Looks for the plain name first and then for each prefix. Several rows list the columns in the
// opposite order, so the result must come from the search order and not from the column order.
TEST_F(EncodedColumns, ResolveTriesPlainThen64Then16ThenEA) {
    struct Case {
        std::vector<const char*> columns;
        const char* name;
        const char* stored;  // null: none found
    };
    const Case cases[] = {
        {{"N", "TnEN64_N", "TnEN16_N", "TnENEA_N"}, "N", "N"},
        {{"TnENEA_N", "TnEN16_N", "TnEN64_N"}, "N", "TnEN64_N"},
        {{"TnENEA_N", "TnEN16_N"}, "N", "TnEN16_N"},
        {{"TnENEA_N"}, "N", "TnENEA_N"},
        {{"TnEN64_N"}, "TnEN64_N", "TnEN64_N"},  // already stored name
        {{"TnEN64_N"}, "n", nullptr},            // letter case counts
        {{"other"}, "N", nullptr},
        {{"TnEN16_"}, "", "TnEN16_"},
    };
    for (const Case& c : cases) {
        auto* wrapped = new FakeTarnDBARowset();
        // Integer columns: TnEN64_N would classify as plain here, yet it is still found, because
        // resolution goes by existence alone.
        for (const char* name : c.columns) wrapped->columns.push_back({name, kInteger});
        Rowset rowset;
        rowset.Initialize(wrapped);
        wrapped->Release();
        // Preset to show that a name that is not found leaves the output as it was.
        CString stored = "kept";
        EXPECT_EQ(rowset.ResolveColumnName(c.name, stored), c.stored != nullptr ? 1 : 0) << c.name;
        EXPECT_STREQ(stored, c.stored != nullptr ? c.stored : "kept");
        // Misses are cached too: resolving again asks nothing.
        const int calls = wrapped->TotalCalls();
        EXPECT_EQ(rowset.ResolveColumnName(c.name, stored), c.stored != nullptr ? 1 : 0);
        EXPECT_EQ(wrapped->TotalCalls(), calls);
        EXPECT_TRUE(rowset.reports.empty());
    }
}

// A failed existence query counts as "not there". Column N exists, but its query fails, so the
// search moves on and ends at TnEN16_N.
TEST_F(EncodedColumns, ResolveGoesOnPastAFailingQuery) {
    struct FailingPlain : Rowset {
        int IsColumnExist(const char* name, int& exists) override {
            if (std::string(name) == "N") return 0;
            return CVeskDBARowset1::IsColumnExist(name, exists);
        }
    };
    FailingPlain rowset;
    m_wrapped->columns = {{"N"}, {"TnEN16_N"}};
    rowset.Initialize(m_wrapped);
    CString stored;
    EXPECT_EQ(rowset.ResolveColumnName("N", stored), 1);
    EXPECT_STREQ(stored, "TnEN16_N");
}

// An unbound rowset could fail once for each of the four names it would try; exactly one report
// must come out.
TEST(ResolveColumnNameUnbound, ReportsAndKeepsTheName) {
    Rowset rowset;
    CString stored = "kept";
    EXPECT_EQ(rowset.ResolveColumnName("N", stored), 0);
    EXPECT_STREQ(stored, "kept");
    ASSERT_EQ(rowset.reports.size(), 1u);
    ExpectReport(rowset.reports[0], veskdba::kMsgNotInitialized, nullptr);
}

}  // namespace
