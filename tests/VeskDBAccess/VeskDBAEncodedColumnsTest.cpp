// Encoded columns end to end: from a keyed data source through a session to
// rowsets, with the stored text read back directly, as another program would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KeyedConnection.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "tests/platform/TurkishLocale.h"
#include "tests/support/TestDatabase.h"

namespace {

// "日本語の名前" in code page 932.
constexpr char kJapanese[] = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x96\xBC\x91\x4F";

// The encoded columns are quoted so that PostgreSQL keeps the letter case of
// their prefixes. PostgreSQL has no one-byte integer, and spells the double
// type in full.
std::string CreateTable() {
    // The widths matter to the tests: "TnENEA_secret" has room for the encrypted sample texts,
    // while "TnENEA_tiny" is too narrow for even one encrypted character, which
    // EncryptedColumnWithoutRoomRefusesText relies on.
    return std::string(
               "CREATE TABLE t ("
               " id INTEGER PRIMARY KEY,"
               " plain_text VARCHAR(100), plain_long BIGINT, plain_short SMALLINT, plain_byte ") +
           testsupport::ForBackend("TINYINT", "SMALLINT") + ", plain_real " +
           testsupport::ForBackend("DOUBLE", "DOUBLE PRECISION") +
           ", plain_decimal NUMERIC(12,2),"
           " plain_date TIMESTAMP,"
           " \"TnEN16_code\" VARCHAR(40), \"TnEN16_note\" TEXT,"
           " \"TnEN64_name\" VARCHAR(60), \"TnEN64_note\" TEXT,"
           " \"TnENEA_secret\" VARCHAR(200), \"TnENEA_small\" VARCHAR(100),"
           " \"TnENEA_tiny\" VARCHAR(40), \"TnENEA_note\" TEXT)";
}

// A data source, its session and a rowset opened through them.
class Opened {
  public:
    // On failure rowset stays null, so a test must check it before use. The check here is an
    // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    Opened(const testsupport::TestDatabase& database, const CVeskDBAEncryptionKey& key,
           const char* source, int mode)
        : m_connection(database.Provider(), database.DataSource(), key) {
        CVeskDBASession1* session = m_connection.Session();
        if (session == nullptr) return;
        EXPECT_EQ(session->OpenRowset(&rowset, source, mode, 0), 1)
            << session->GetTarnErrorMessage();
    }
    // The body of a destructor runs before the members are destroyed, so the rowset is released
    // while m_connection still exists.
    ~Opened() {
        if (rowset != nullptr) rowset->Release();
    }
    // A copy would hold the same rowset pointer and release it a second time.
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    CVeskDBARowset1* rowset = nullptr;

  private:
    KeyedConnection m_connection;
};

// Gives each test a database with an empty table t and three unrelated keys. m_keyA is the usual
// key, m_keyB the one that KeyRotation moves to, and m_keyC the wrong one for text written under
// m_keyA.
class EncodedColumnsInDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        m_database.Exec(CreateTable());
        // The loop runs over pointers so that the members themselves are filled; a braced list of
        // the keys would hold const copies. If an ASSERT fails in SetUp, gtest skips the test
        // body.
        for (CTarnBpEncryptionKey* key : {&m_keyA, &m_keyB, &m_keyC}) {
            ASSERT_EQ(TarnBpGenerateEncryptionKey(*key), 1);
        }
    }
    // Adds row `id` with `write` run on the new row, under `key`.
    void AddRow(const CVeskDBAEncryptionKey& key, long id,
                const std::function<void(CVeskDBARowset1&)>& write) {
        // The row gets a connection of its own that ends with this function, so the reading that
        // follows goes through a different one. A failed ASSERT leaves this helper and not the
        // calling test, which then fails at its own reads.
        Opened opened(m_database, key, "t", TARNDBA_UPDATABLE);
        ASSERT_NE(opened.rowset, nullptr);
        ASSERT_NE(opened.rowset->AddNew(), 0);
        ASSERT_NE(opened.rowset->SetColumn("id", id, 0), 0);
        // Runs between AddNew and Update, so `write` just sets columns. A failed EXPECT inside it
        // does not keep the row from being stored, and columns it leaves out stay NULL.
        write(*opened.rowset);
        ASSERT_NE(opened.rowset->Update(), 0)
            << opened.rowset->GetTarnDBARowset()->GetTarnErrorMessage();
    }

    // The text the database holds in `column` of row `id`, or "NULL".
    std::string Stored(const char* column, long id) {
        // Goes past the rowset classes, so an encoded column comes back undecoded. The quotes keep
        // the case of the prefixes in PostgreSQL and also fit the lower-case plain names, because
        // unquoted names are folded to lower case there.
        return m_database.QueryText(std::string("SELECT \"") + column +
                                    "\" FROM t WHERE id = " + std::to_string(id));
    }

    testsupport::TestDatabase m_database;
    CTarnBpEncryptionKey m_keyA;
    CTarnBpEncryptionKey m_keyB;
    CTarnBpEncryptionKey m_keyC;
};

// Reads the string value of `column` in the rowset's next row.
struct StringRead {
    int result = 0;
    int isNull = 0;
    std::string value;
};
// Reads from the row the rowset stands on and does not move it, so the caller has to call MoveNext
// first. Result and null flag are returned unchecked because several tests expect a failure here.
StringRead ReadString(CVeskDBARowset1& rowset, const char* column) {
    StringRead read;
    CString value;
    read.result = rowset.GetColumn(column, value, read.isNull);
    read.value = value.str();
    return read;
}

TEST_F(EncodedColumnsInDatabase, EveryValueTypeReadsBackAsWritten) {
    const CVeskDBAEncryptionKey key(m_keyA);
    const COleDateTime date(2024, 2, 29, 13, 45, 30);
    AddRow(key, 1, [&](CVeskDBARowset1& r) {
        EXPECT_NE(r.SetColumn("plain_text", kJapanese, 0), 0);
        // Outside the 32-bit range, so a step that narrows the value on its way would show.
        EXPECT_NE(r.SetColumn("plain_long", -9000000000L, 0), 0);
        EXPECT_NE(r.SetColumn("plain_short", static_cast<short>(-12), 0), 0);
        EXPECT_NE(r.SetColumn("plain_byte", static_cast<unsigned char>(200), 0), 0);
        EXPECT_NE(r.SetColumn("plain_real", 1.25, 0), 0);
        // A decimal is passed as an integer and a scale: -12345 with scale 2 stands for -123.45,
        // which fits NUMERIC(12,2).
        EXPECT_NE(r.SetColumn("plain_decimal", __int64{-12345}, 2, 0), 0);
        EXPECT_NE(r.SetColumn("plain_date", date, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN16_code", 70000L, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN16_note", 2.0, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN64_name", kJapanese, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN64_note", static_cast<short>(-1), 0), 0);
        EXPECT_NE(r.SetColumn("TnENEA_secret", kJapanese, 0), 0);
        // Encoded columns hold text, so the decimal is first written out as text: -5 with scale 3
        // becomes "-0.005", the value expected in the table below.
        EXPECT_NE(r.SetColumn("TnENEA_small", __int64{-5}, 3, 0), 0);
        EXPECT_NE(r.SetColumn("TnENEA_note", static_cast<unsigned char>(200), 0), 0);
    });
    AddRow(key, 2, [&](CVeskDBARowset1& r) {
        for (const char* column : {"TnEN16_code", "TnEN64_name", "TnENEA_secret"}) {
            EXPECT_NE(r.SetColumn(column, "", 1), 0);  // NULLs are never encoded
        }
    });

    Opened opened(m_database, key, "SELECT * FROM t ORDER BY id", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    // A newly opened rowset stands before its first row. ORDER BY in the query makes row 1 come
    // first and the row of NULLs second.
    ASSERT_NE(r.MoveNext(), 0);
    ASSERT_EQ(r.IsEOF(), 0);
    const struct {
        const char* column;
        const char* value;
    } strings[] = {
        {"plain_text", kJapanese},  {"TnEN16_code", "70000"}, {"TnEN16_note", "2.000000"},
        {"TnEN64_name", kJapanese}, {"TnEN64_note", "-1"},    {"TnENEA_secret", kJapanese},
        {"TnENEA_small", "-0.005"}, {"TnENEA_note", "200"},
    };
    for (const auto& s : strings) {
        const StringRead read = ReadString(r, s.column);
        EXPECT_EQ(read.result, 1) << s.column;
        EXPECT_EQ(read.isNull, 0) << s.column;
        EXPECT_EQ(read.value, s.value) << s.column;
    }

    // Starts as 1, so the check after the last read can pass only if a read has cleared it.
    int isNull = 1;
    long integer = 0;
    EXPECT_NE(r.GetColumn("plain_long", integer, isNull), 0);
    EXPECT_EQ(integer, -9000000000L);
    short small = 0;
    EXPECT_NE(r.GetColumn("plain_short", small, isNull), 0);
    EXPECT_EQ(small, -12);
    unsigned char byte = 0;
    EXPECT_NE(r.GetColumn("plain_byte", byte, isNull), 0);
    EXPECT_EQ(byte, 200);
    double real = 0;
    EXPECT_NE(r.GetColumn("plain_real", real, isNull), 0);
    EXPECT_EQ(real, 1.25);
    __int64 decimal = 0;
    unsigned char scale = 0;
    EXPECT_NE(r.GetColumn("plain_decimal", decimal, scale, isNull), 0);
    EXPECT_EQ(decimal, -12345);
    EXPECT_EQ(scale, 2);
    COleDateTime readDate;
    EXPECT_NE(r.GetColumn("plain_date", readDate, isNull), 0);
    // m_dt counts days, so 1e-6 is about 0.09 seconds: enough for rounding in the stored form, too
    // little to hide a wrong second.
    EXPECT_NEAR(readDate.m_dt, date.m_dt, 1e-6);
    EXPECT_EQ(isNull, 0);

    ASSERT_NE(r.MoveNext(), 0);
    ASSERT_EQ(r.IsEOF(), 0);
    for (const char* column : {"TnEN16_code", "TnEN64_name", "TnENEA_secret"}) {
        const StringRead read = ReadString(r, column);
        EXPECT_NE(read.result, 0);
        EXPECT_NE(read.isNull, 0) << column;
    }
    EXPECT_EQ(Stored("TnENEA_secret", 2), "NULL");
    EXPECT_EQ(r.HasTarnErrorInfo(), 0);
}

// A caller in a comma-decimal locale stores and reads the same text as any other.
// Rowsets of one text that a command opens again and again learn their
// columns' encodings once, and anew once the command's session renames a
// column into an encoded one and back.
TEST_F(EncodedColumnsInDatabase, RowsetsOfOneTextClassifyAColumnAnewOnceItIsRenamed) {
    // The text is the base64 of "hello" and stays the same throughout. Only the column's name
    // changes, so the name alone decides whether a read gives "aGVsbG8=" or "hello".
    m_database.Exec("INSERT INTO t (id, plain_text) VALUES (1, 'aGVsbG8=')");
    KeyedConnection connection(m_database.Provider(), m_database.DataSource(), m_keyA);
    ASSERT_NE(connection.Session(), nullptr);
    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(connection.Session()->CreateCommand(&command), 1);
    const auto secondColumn = [command]() {
        CVeskDBARowset1* rowset = nullptr;
        if (command->OpenRowset(&rowset, "SELECT * FROM t WHERE id = 1", TARNDBA_READONLY, 0) ==
            0) {
            return std::string("fails: ") + command->GetTarnErrorMessage();
        }
        CString value;
        int isNull = 0;
        // Read by number, because the name differs between rounds while the query text must not.
        // Numbers start at 1: id is column 1 and the renamed column 2.
        const bool read = rowset->MoveNext() != 0 && rowset->GetColumn(2ul, value, isNull) != 0;
        rowset->Release();
        return read ? value.str() : std::string("fails");
    };
    const struct {
        const char* rename;
        const char* value;
    } rounds[] = {
        {nullptr, "aGVsbG8="},
        {"ALTER TABLE t RENAME COLUMN plain_text TO \"TnEN64_text\"", "hello"},
        {"ALTER TABLE t RENAME COLUMN \"TnEN64_text\" TO plain_text", "aGVsbG8="},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.value);
        if (round.rename != nullptr) {
            // The rename goes through the same command that opens the rowsets, so the command's
            // session sees the change of the table.
            ASSERT_NE(command->Execute(round.rename, 0), 0) << command->GetTarnErrorMessage();
        }
        EXPECT_EQ(secondColumn(), round.value);
        // The second opening follows no rename, so it covers the case where what was learned about
        // the column can be used again.
        EXPECT_EQ(secondColumn(), round.value);
    }
    command->Release();
}

TEST_F(EncodedColumnsInDatabase, RealsAreStoredWithAPointInAnyLocale) {
    const TurkishLocale locale;
    if (!locale.Unavailable().empty()) GTEST_SKIP() << locale.Unavailable();
    const CVeskDBAEncryptionKey key(m_keyA);
    AddRow(key, 1, [](CVeskDBARowset1& r) {
        EXPECT_NE(r.SetColumn("TnEN16_note", 1.5, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN64_note", -0.25, 0), 0);
        EXPECT_NE(r.SetColumn("TnENEA_note", 1234.5, 0), 0);
        EXPECT_NE(r.SetColumn("plain_real", 2.5, 0), 0);
        EXPECT_NE(r.SetColumn("plain_text", 0.125, 0), 0);
    });
    // The fourth and fifth hex digits show the point: 2E is '.', whereas a number formatted with a
    // decimal comma would have 2C there.
    EXPECT_EQ(Stored("TnEN16_note", 1), "312E353030303030");  // "1.500000"
    EXPECT_EQ(Stored("TnEN64_note", 1), "LTAuMjUwMDAw");      // "-0.250000"
    // A plain text column gets the short form "0.125", not the six decimals that the encoded
    // columns above receive.
    EXPECT_EQ(Stored("plain_text", 1), "0.125");

    Opened opened(m_database, key, "t", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.MoveNext(), 0);
    const struct {
        const char* column;
        const char* value;
    } strings[] = {
        {"TnEN16_note", "1.500000"}, {"TnEN64_note", "-0.250000"}, {"TnENEA_note", "1234.500000"},
        {"plain_real", "2.5"},       {"plain_text", "0.125"},
    };
    for (const auto& s : strings) EXPECT_EQ(ReadString(r, s.column).value, s.value) << s.column;
    int isNull = 1;
    double real = 0;
    // The way back must not depend on the locale either: a parser that expects a comma would stop
    // at the point and return 0.
    EXPECT_NE(r.GetColumn("plain_text", real, isNull), 0);
    EXPECT_EQ(real, 0.125);
}

TEST_F(EncodedColumnsInDatabase, StoredTextIsHexBase64AndCiphertext) {
    const CVeskDBAEncryptionKey key(m_keyA);
    // Two rows with the same values, so that any difference between their stored texts comes from
    // the encoding and not from the input.
    for (long id : {1L, 2L}) {
        AddRow(key, id, [&](CVeskDBARowset1& r) {
            EXPECT_NE(r.SetColumn("TnEN16_code", "abc", 0), 0);
            EXPECT_NE(r.SetColumn("TnEN64_name", "abc", 0), 0);
            EXPECT_NE(r.SetColumn("TnENEA_secret", "the same secret", 0), 0);
            EXPECT_NE(r.SetColumn("plain_text", "abc", 0), 0);
        });
    }
    // Hex gives two digits a byte: 'a', 'b', 'c' are 61, 62, 63. Base64 turns the same three bytes
    // into four characters, without padding.
    EXPECT_EQ(Stored("TnEN16_code", 1), "616263");
    EXPECT_EQ(Stored("TnEN64_name", 1), "YWJj");
    EXPECT_EQ(Stored("plain_text", 1), "abc");
    const std::string first = Stored("TnENEA_secret", 1);
    const std::string second = Stored("TnENEA_secret", 2);
    EXPECT_EQ(first.find("the same secret"), std::string::npos);
    EXPECT_NE(first, second);  // a fresh nonce for every write
    // 200 is the declared width of "TnENEA_secret". SQLite does not enforce such a width, so the
    // test checks it itself.
    EXPECT_LE(first.size(), 200u);
    for (const std::string& stored : {first, second}) {
        CString plain;
        EXPECT_EQ(TarnBpStringDecodeEA(stored.c_str(), m_keyA, plain), 1);
        EXPECT_STREQ(plain, "the same secret");
    }
}

// A value written under one key is read through a pair that decodes with that
// key and encodes with another; written back, it is stored under the new key.
TEST_F(EncodedColumnsInDatabase, KeyRotation) {
    AddRow(CVeskDBAEncryptionKey(m_keyA), 1,
           [](CVeskDBARowset1& r) { EXPECT_NE(r.SetColumn("TnENEA_secret", kJapanese, 0), 0); });
    {
        Opened rotating(m_database, CVeskDBAEncryptionKey(m_keyA, m_keyB), "t", TARNDBA_UPDATABLE);
        ASSERT_NE(rotating.rowset, nullptr);
        CVeskDBARowset1& r = *rotating.rowset;
        ASSERT_NE(r.MoveNext(), 0);
        ASSERT_EQ(r.IsEOF(), 0);
        CString storedName;
        // The caller gives the name without its prefix and gets back the name the table uses,
        // which the reads and writes below need.
        ASSERT_EQ(r.ResolveColumnName("secret", storedName), 1);
        EXPECT_STREQ(storedName, "TnENEA_secret");
        const StringRead read = ReadString(r, storedName);
        ASSERT_EQ(read.result, 1);
        EXPECT_EQ(read.value, kJapanese);
        EXPECT_NE(r.SetColumn(storedName, read.value.c_str(), 0), 0);
        // Without an AddNew before it, Update changes the row that was just read. The block then
        // ends, which closes this rowset and connection before the stored text is checked.
        EXPECT_NE(r.Update(), 0);
    }
    CString plain;
    EXPECT_EQ(TarnBpStringDecodeEA(Stored("TnENEA_secret", 1).c_str(), m_keyB, plain), 1);
    EXPECT_STREQ(plain, kJapanese);
    // The old key must fail now. Without this check, a write that still used m_keyA for encoding
    // would be noticed only through the line for m_keyB.
    EXPECT_EQ(TarnBpStringDecodeEA(Stored("TnENEA_secret", 1).c_str(), m_keyA, plain), 0);

    // A pair made from one key uses it in both directions, so this reader decodes with m_keyB and
    // has no knowledge of m_keyA.
    Opened reading(m_database, CVeskDBAEncryptionKey(m_keyB), "t", TARNDBA_READONLY);
    ASSERT_NE(reading.rowset, nullptr);
    ASSERT_NE(reading.rowset->MoveNext(), 0);
    EXPECT_EQ(ReadString(*reading.rowset, "TnENEA_secret").value, kJapanese);
}

TEST_F(EncodedColumnsInDatabase, WrongKeyFailsToDecrypt) {
    AddRow(CVeskDBAEncryptionKey(m_keyA), 1, [](CVeskDBARowset1& r) {
        EXPECT_NE(r.SetColumn("TnENEA_secret", "secret", 0), 0);
        EXPECT_NE(r.SetColumn("TnEN64_name", "abc", 0), 0);
    });
    Opened opened(m_database, CVeskDBAEncryptionKey(m_keyC), "t", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.MoveNext(), 0);
    // Keyless encodings do not depend on the key.
    EXPECT_EQ(ReadString(r, "TnEN64_name").value, "abc");

    const StringRead failed = ReadString(r, "TnENEA_secret");
    // A failed decryption returns 0 with the null flag clear, so a caller can tell it from a
    // stored NULL, which returns success with the flag set.
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(failed.isNull, 0);
    EXPECT_STREQ(r.GetTarnErrorModule(), "VeskDBAccess");
    EXPECT_STREQ(r.GetTarnErrorFile(), "VeskDBARowset");
    EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgDecodeFailed);
    ASSERT_NE(r.GetTarnErrorCode(), nullptr);
    EXPECT_STREQ(r.GetTarnErrorCode(), "EVA010");

    // The setting acts on later reads of the same open rowset. The text that just failed now
    // counts as a successful read of NULL with an empty value, so the caller no longer sees that
    // decoding failed.
    r.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorEmpty);
    const StringRead emptied = ReadString(r, "TnENEA_secret");
    EXPECT_EQ(emptied.result, 1);
    EXPECT_EQ(emptied.isNull, 1);
    EXPECT_TRUE(emptied.value.empty());
}

TEST_F(EncodedColumnsInDatabase, KeylessDataSourceCannotWriteEncryptedColumns) {
    Opened opened(m_database, CVeskDBAEncryptionKey(), "t", TARNDBA_UPDATABLE);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.AddNew(), 0);
    // The refusal shows in the return value alone: the rowset carries no error information after
    // it. The base64 column needs no key and still accepts its value.
    EXPECT_EQ(r.SetColumn("TnENEA_secret", "secret", 0), 0);
    EXPECT_EQ(r.HasTarnErrorInfo(), 0);
    EXPECT_NE(r.SetColumn("TnEN64_name", "abc", 0), 0);
}

TEST_F(EncodedColumnsInDatabase, ByteAccessRefusesEncodedColumns) {
    Opened opened(m_database, CVeskDBAEncryptionKey(m_keyA), "t", TARNDBA_UPDATABLE);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.AddNew(), 0);
    const unsigned char bytes[] = {1, 2};
    // The hex column needs no key, so the refusal comes from the column being encoded and not from
    // a missing key.
    EXPECT_EQ(r.SetColumnAsBytes("TnEN16_code", bytes, 2, 0), 0);
    EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgEncodedColumnNotSupported);
    // This refusal has a message but no code; a failed decoding, in contrast, sets "EVA010".
    EXPECT_EQ(r.GetTarnErrorCode(), nullptr);
}

TEST_F(EncodedColumnsInDatabase, NumericReadsDecodeTheStoredTextThenConvertIt) {
    const CVeskDBAEncryptionKey key(m_keyA);
    AddRow(key, 1, [](CVeskDBARowset1& r) {
        EXPECT_NE(r.SetColumn("TnEN16_code", 70000L, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN64_note", 1.5, 0), 0);
        // Stored as the encrypted text "123.45"; the read below takes value and scale from that
        // text and must arrive at 12345 and 2 again.
        EXPECT_NE(r.SetColumn("TnENEA_secret", __int64{12345}, 2, 0), 0);
        EXPECT_NE(r.SetColumn("TnEN16_note", "abc", 0), 0);
        EXPECT_NE(r.SetColumn("TnENEA_note", static_cast<short>(-12), 0), 0);
    });
    // A date-time that another program stored in the clear stays readable.
    m_database.Exec("UPDATE t SET \"TnEN64_name\" = '2024-02-29 13:45:30' WHERE id = 1");
    Opened opened(m_database, key, "t", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.MoveNext(), 0);

    int isNull = 1;
    long integer = 0;
    EXPECT_EQ(r.GetColumn("TnEN16_code", integer, isNull), 1);
    EXPECT_EQ(integer, 70000);
    EXPECT_EQ(isNull, 0);
    double real = 0;
    EXPECT_EQ(r.GetColumn("TnEN64_note", real, isNull), 1);
    EXPECT_EQ(real, 1.5);
    __int64 decimal = 0;
    unsigned char scale = 0;
    EXPECT_EQ(r.GetColumn("TnENEA_secret", decimal, scale, isNull), 1);
    EXPECT_EQ(decimal, 12345);
    EXPECT_EQ(scale, 2);
    short small = 0;
    EXPECT_EQ(r.GetColumn("TnENEA_note", small, isNull), 1);
    EXPECT_EQ(small, -12);
    COleDateTime date;
    // The column is named as base64, but the stored date contains '-', ':' and a blank, which are
    // not base64 characters. The read succeeds all the same.
    EXPECT_EQ(r.GetColumn("TnEN64_name", date, isNull), 1);
    EXPECT_NEAR(date.m_dt, COleDateTime(2024, 2, 29, 13, 45, 30).m_dt, 1e-6);
    // Has to come before the reads below, which fail on purpose and leave error information
    // behind.
    EXPECT_EQ(r.HasTarnErrorInfo(), 0);

    // 70000 decodes well but is above 32767, the largest short, so the read fails instead of
    // cutting the value down.
    EXPECT_EQ(r.GetColumn("TnEN16_code", small, isNull), 0);
    EXPECT_STREQ(r.GetTarnErrorModule(), "VeskDBAccess");
    EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgOutOfRange);
    EXPECT_EQ(r.GetColumn("TnEN16_note", integer, isNull), 0);
    EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgNotConvertible);
    EXPECT_EQ(r.GetTarnErrorCode(), nullptr);
    // Still the value from the first read of "TnEN16_code": a failed conversion does not write to
    // the caller's variable.
    EXPECT_EQ(integer, 70000) << "left alone";
}

TEST_F(EncodedColumnsInDatabase, DateTimeIntoAnEncodedColumnIsRefused) {
    AddRow(CVeskDBAEncryptionKey(m_keyA), 1, [](CVeskDBARowset1& r) {
        const COleDateTime date(2024, 2, 29, 13, 45, 30);
        for (const char* column : {"TnENEA_secret", "TnEN16_code", "TnEN64_name"}) {
            EXPECT_EQ(r.SetColumn(column, date, 0), 0) << column;
            EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgEncodedColumnNotSupported);
        }
        // The three refusals do not spoil the new row: this column is still accepted and Update
        // stores the row, with the refused columns left NULL.
        EXPECT_NE(r.SetColumn("plain_date", date, 0), 0);
    });
    EXPECT_EQ(Stored("TnENEA_secret", 1), "NULL");
    EXPECT_EQ(Stored("plain_date", 1), "2024-02-29 13:45:30");
}

TEST_F(EncodedColumnsInDatabase, MalformedKeylessTextFailsAsAFailedDecryption) {
    // Written directly, since the encoders would not produce such text. 'z' is no hex digit, and
    // 'YWJj!!!!' begins with a valid "abc", so it also shows that a good beginning is not returned
    // as a partial result.
    m_database.Exec(
        "INSERT INTO t (id, \"TnEN16_code\", \"TnEN64_name\", \"TnEN16_note\", "
        "\"TnEN64_note\") "
        "VALUES (1, '61zz62', 'YWJj!!!!', '6a6B', 'Zm8=')");
    Opened opened(m_database, CVeskDBAEncryptionKey(m_keyA), "t", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.MoveNext(), 0);
    // Either case of hex digits, and padded base64, are well formed.
    EXPECT_EQ(ReadString(r, "TnEN16_note").value, "jk");
    EXPECT_EQ(ReadString(r, "TnEN64_note").value, "fo");
    // Bad hex or base64 is reported with the same message and code as a wrong key, so a caller
    // needs one check for all encodings.
    for (const char* column : {"TnEN16_code", "TnEN64_name"}) {
        const StringRead failed = ReadString(r, column);
        EXPECT_EQ(failed.result, 0) << column;
        EXPECT_EQ(failed.isNull, 0);
        EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgDecodeFailed);
        EXPECT_STREQ(r.GetTarnErrorCode(), "EVA010");
    }
    r.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorEmpty);
    const StringRead emptied = ReadString(r, "TnEN16_code");
    EXPECT_EQ(emptied.result, 1);
    EXPECT_EQ(emptied.isNull, 1);
}

// No encoder writes a NUL: a stored text with one inside is damaged, whatever
// precedes it. PostgreSQL text cannot hold a NUL.
TEST_F(EncodedColumnsInDatabase, StoredTextWithANulInsideFailsAsAFailedDecryption) {
    if (testsupport::CurrentBackend() != testsupport::Backend::kSQLite) {
        GTEST_SKIP() << "PostgreSQL text cannot hold a NUL byte";
    }
    CString twelve;
    // The part before the NUL must be complete and valid by itself: '3132' and 'MTI=' are "12" in
    // hex and base64, and this is "12" encrypted under the reading key. A decoder that stopped at
    // the NUL would return "12" and hide the damage.
    ASSERT_EQ(TarnBpStringEncodeEA(CString("12"), m_keyA, twelve), 1);
    m_database.Exec(std::string("INSERT INTO t (id, \"TnEN16_code\", \"TnEN64_name\", "
                                "\"TnENEA_note\") VALUES (1, '3132' || char(0) || 'xyz', "
                                "'MTI=' || char(0) || 'xyz', '") +
                    twelve.GetString() + "' || char(0) || 'xyz')");
    Opened opened(m_database, CVeskDBAEncryptionKey(m_keyA), "t", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.MoveNext(), 0);
    for (const char* column : {"TnEN16_code", "TnEN64_name", "TnENEA_note"}) {
        SCOPED_TRACE(column);
        const StringRead failed = ReadString(r, column);
        EXPECT_EQ(failed.result, 0);
        EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgDecodeFailed);
        EXPECT_STREQ(r.GetTarnErrorCode(), "EVA010");
        long number = 0;
        int isNull = 0;
        // Numeric reads decode first, so they fail as well. The 12 in front of the NUL must not
        // reach `number`, which keeps its 0.
        EXPECT_EQ(r.GetColumn(column, number, isNull), 0);
        EXPECT_EQ(number, 0);
    }
    r.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorEmpty);
    const StringRead emptied = ReadString(r, "TnENEA_note");
    EXPECT_EQ(emptied.result, 1);
    EXPECT_EQ(emptied.isNull, 1);
    EXPECT_EQ(emptied.value, "");
}

// A double is stored as its "%f" text where that reads back as the same
// double, else as the shortest text that does.
TEST_F(EncodedColumnsInDatabase, DoublesReadBackAsTheSameDouble) {
    // "%f" gives six decimals. 0.1 + 0.2 would become "0.300000", which reads back as a different
    // double, and 1e-7 would become "0.000000"; both need the shortest exact text. 1.5 survives as
    // "1.500000" and keeps that form.
    const struct {
        const char* column;
        double value;
        const char* text;
    } cases[] = {
        {"TnEN16_note", 0.1 + 0.2, "0.30000000000000004"},
        {"TnEN64_note", 1e-7, "1e-07"},
        {"TnENEA_note", 1.5, "1.500000"},
    };
    const CVeskDBAEncryptionKey key(m_keyA);
    AddRow(key, 1, [&](CVeskDBARowset1& r) {
        for (const auto& c : cases) EXPECT_NE(r.SetColumn(c.column, c.value, 0), 0) << c.column;
    });
    Opened opened(m_database, key, "t", TARNDBA_READONLY);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.MoveNext(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(ReadString(r, c.column).value, c.text);
        double real = 0;
        int isNull = 1;
        EXPECT_NE(r.GetColumn(c.column, real, isNull), 0);
        // Compared exactly, not with a tolerance, because the stored text has to give back the
        // same double.
        EXPECT_EQ(real, c.value);
        EXPECT_EQ(isNull, 0);
    }
}

TEST_F(EncodedColumnsInDatabase, EncryptedColumnWithoutRoomRefusesText) {
    Opened opened(m_database, CVeskDBAEncryptionKey(m_keyA), "t", TARNDBA_UPDATABLE);
    ASSERT_NE(opened.rowset, nullptr);
    CVeskDBARowset1& r = *opened.rowset;
    ASSERT_NE(r.AddNew(), 0);
    ASSERT_NE(r.SetColumn("id", 1L, 0), 0);
    // One character is already too much once it is encrypted for 40 places, so the value is
    // refused here and not cut off, which would leave text that cannot be decrypted.
    EXPECT_EQ(r.SetColumn("TnENEA_tiny", "x", 0), 0);
    EXPECT_STREQ(r.GetTarnErrorMessage(), veskdba::kMsgEncodedColumnNotSupported);
    EXPECT_NE(r.SetColumn("TnENEA_note", "", 0), 0) << "the empty string, as anywhere";
    // The empty string is accepted in the same narrow column, and the earlier refusal does not
    // stop Update from storing the row.
    EXPECT_NE(r.SetColumn("TnENEA_tiny", "", 0), 0);
    ASSERT_NE(r.Update(), 0);
    const std::string stored = Stored("TnENEA_tiny", 1);
    // Starts with other text, so that an empty result proves the decoder wrote it.
    CString plain("before");
    EXPECT_EQ(TarnBpStringDecodeEA(stored.c_str(), m_keyA, plain), 1);
    EXPECT_TRUE(plain.IsEmpty());
}

}  // namespace
