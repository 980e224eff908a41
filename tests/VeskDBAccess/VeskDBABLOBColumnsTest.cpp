// BLOB columns end to end on the backend under test: files, buffers and
// streams into an encrypted ("TnENEA_") and a plain BLOB column, the stored
// bytes checked directly in the database, and every value read back three ways.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FileContents.h"
#include "KeyedConnection.h"
#include "MemoryLimit.h"
#include "ScriptedSourceStream.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "tarn/base/TarnBpCommonKey.h"
#include "tarn/codec/TarnCodec.h"
#include "tests/support/TestDatabase.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Tests pass these constants themselves, not copies of their text, because Quoted() and the loops
// over both columns compare column pointers with kEncrypted.
constexpr char kEncrypted[] = "TnENEA_doc";
// The name as SQL needs it: PostgreSQL folds an unquoted identifier to lower case and would then
// not find the mixed-case column.
constexpr char kEncryptedQuoted[] = "\"TnENEA_doc\"";
constexpr char kPlain[] = "doc";

// Since 167 is odd, the bytes run through all 256 values before they repeat; offset 1 gives 1,
// 168, 79 and so on. The period does not divide 1023, so neighbouring cipher units hold different
// plain bytes, and two offsets give different contents for any length above 0.
Bytes Pattern(size_t length, unsigned offset) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 167 + offset);
    return bytes;
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are in the file before the caller goes on to open it.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// `bytes` as an SQL literal of the backend's BLOB type.
std::string BlobLiteral(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    // No bytes give X'' or '\x'::bytea, which is an empty value and not SQL NULL;
    // EmptyStoredValueReadsAsAnEmptyValue depends on that.
    return testsupport::CurrentBackend() == testsupport::Backend::kSQLite
               ? "X'" + hex + "'"
               : "'\\x" + hex + "'::bytea";
}

// Takes two digits at a time, so "0BB8" gives 11 and 184. The test on at + 1 comes out false for
// an empty string, where a size() - 1 would wrap around.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// Reads until a call fails or delivers nothing, and leaves that call's result in `last`. A success
// code such as S_FALSE does not end the loop while bytes still arrive, and bytes delivered
// together with a failure are kept, so a caller can check that a refused read gave none.
Bytes ReadAll(ISequentialStream* stream, HRESULT& last) {
    Bytes all;
    unsigned char chunk[3000];  // not a multiple of any block
    for (;;) {
        // Set to 0 for each call, so that a Read that fails without touching the count adds no
        // bytes.
        ULONG count = 0;
        last = stream->Read(chunk, sizeof chunk, &count);
        all.insert(all.end(), chunk, chunk + count);
        if (FAILED(last) || count == 0) return all;
    }
}

// Needs at least 5 stored bytes, as byte 0 is the format type. The bytes are widened to ULONG
// before the shift because a byte of 0x80 or more shifted by 24 would not fit an int. The bytes 0,
// 0, 0x0B, 0xB8 give 3000.
ULONG LengthField(const Bytes& stored) {
    return (ULONG{stored[1]} << 24) | (ULONG{stored[2]} << 16) | (ULONG{stored[3]} << 8) |
           ULONG{stored[4]};
}

// The stored value of one cell, read outside the library as upper-case hex;
// `isNull` for SQL NULL. SQLite's hex() makes an empty text of NULL.
Bytes StoredBytes(testsupport::TestDatabase& database, const char* column, long id, bool& isNull) {
    // The CASE has no ELSE, so a NULL cell stays NULL on SQLite too; PostgreSQL's encode() and
    // upper() pass NULL through by themselves.
    const std::string hex =
        database.GetBackend() == testsupport::Backend::kSQLite
            ? std::string("CASE WHEN ") + column + " IS NOT NULL THEN hex(" + column + ") END"
            : std::string("upper(encode(") + column + ", 'hex'))";
    const std::string text =
        database.QueryText("SELECT " + hex + " FROM b WHERE id = " + std::to_string(id));
    // The text for SQL NULL cannot be mistaken for a value, since N, U and L are not hex digits.
    // An empty value comes back as empty text and so stays distinct from NULL.
    isNull = text == "NULL";
    return isNull ? Bytes() : FromHex(text);
}

// The KeyCipher form: type 1, the plain length most significant byte first, a
// 16-byte initial vector, then units of 1024 that each decrypt on their own
// under the key to 1023 plain bytes, the last to the rest. Gives the vector.
Bytes ExpectKeyCipherForm(const Bytes& stored, const Bytes& plain,
                          const CTarnBpEncryptionKey& key) {
    // The frame before the first unit is 1 + 4 + 16 = 21 bytes. EXPECT_GE does not stop the
    // function, so the return after it keeps the reads of the header and vector inside the buffer.
    EXPECT_GE(stored.size(), 21u);
    if (stored.size() < 21) return {};
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(LengthField(stored), plain.size());
    CTarnBpInitialVector iv;
    iv.Copy(stored.data() + 5);
    // Each full 1023 plain bytes take one unit of 1024. For 5000 bytes that is 4 units, 21 + 4096,
    // and a tail that holds the remaining 908; for 2046 it is 2 units and no tail; for 0 the frame
    // stands alone.
    size_t expectedSize = 21 + 1024 * (plain.size() / 1023);
    if (plain.size() % 1023 != 0) {
        unsigned long tail = 0;
        // Called without input or output, just for the length that the rest of the plain bytes
        // takes once encoded. The test thus does not repeat the cipher's padding rule.
        TarnBpCommonKeyEncode(nullptr, plain.size() % 1023, key, iv, nullptr, tail);
        expectedSize += tail;
    }
    EXPECT_EQ(stored.size(), expectedSize);
    Bytes decrypted;
    for (size_t at = 21; at < stored.size(); at += 1024) {
        const unsigned long unit =
            static_cast<unsigned long>(std::min<size_t>(1024, stored.size() - at));
        unsigned char out[1024];
        unsigned long length = 0;
        // Every unit is decoded with the same vector from the frame, not one carried on from the
        // unit before; this is what shows that units can be decrypted independently.
        EXPECT_EQ(TarnBpCommonKeyDecode(stored.data() + at, unit, key, iv, out, length), 1);
        // What is still missing decides the length: 1023 for each full unit, and for the last one
        // the rest, such as 2047 - 2046 = 1.
        EXPECT_EQ(length, std::min<size_t>(1023, plain.size() - decrypted.size()));
        decrypted.insert(decrypted.end(), out, out + length);
    }
    EXPECT_EQ(decrypted, plain);
    return Bytes(stored.begin() + 5, stored.begin() + 21);
}

// A connection to the database with the rows of table b at hand.
class Connection : public KeyedConnection {
  public:
    using KeyedConnection::KeyedConnection;

    // Adds row `id` and lets `write` set its BLOB; false when a step fails.
    template <class Write>
    bool AddRow(long id, Write write) {
        // Opens a rowset of its own for each row and releases it on both outcomes. `write` runs
        // between AddNew and Update, so whatever it hands to the rowset by reference must live
        // until Update has returned, not just until `write` ends.
        CVeskDBARowset1* rowset = nullptr;
        if (Session() == nullptr ||
            Session()->OpenRowset(&rowset, "b", TARNDBA_UPDATABLE, 0) == 0) {
            return false;
        }
        // The chain stops at the first step that fails, so Update never runs on a row whose BLOB
        // was refused. `write` may return an int or a bool, as the result is only compared with 0.
        const bool ok = rowset->AddNew() != 0 && rowset->SetColumn("id", id, 0) != 0 &&
                        write(*rowset) != 0 && rowset->Update() != 0;
        // A step can fail in the library or in the rowset beneath it, and each keeps its own
        // message, so both are printed. They are read before Release.
        EXPECT_TRUE(ok) << rowset->GetTarnErrorMessage() << " / "
                        << rowset->GetTarnDBARowset()->GetTarnErrorMessage();
        rowset->Release();
        return ok;
    }

    // Row `id`, positioned on, read-only; the caller releases it.
    CVeskDBARowset1* Row(long id) {
        CVeskDBARowset1* rowset = nullptr;
        const std::string sql = "SELECT * FROM b WHERE id = " + std::to_string(id);
        EXPECT_EQ(Session()->OpenRowset(&rowset, sql.c_str(), TARNDBA_READONLY, 0), 1);
        // A rowset just opened stands before its first row; the move and the IsEOF check together
        // show that the row was found.
        EXPECT_NE(rowset->MoveNext(), 0);
        EXPECT_EQ(rowset->IsEOF(), 0);
        return rowset;
    }
};

// GoogleTest builds a new fixture for each test, so every test starts with its own database
// object, an empty table b and a fresh key, and can choose row ids freely.
class BLOBColumns : public testing::Test {
  protected:
    void SetUp() override {
        const std::string blob = testsupport::ForBackend("BLOB", "bytea");
        m_database.Exec("CREATE TABLE b (id INTEGER PRIMARY KEY, \"TnENEA_doc\" " + blob +
                        ", doc " + blob + ")");
        // An ASSERT that fails in SetUp keeps the test body from running, so no test goes on with
        // a key that was not generated.
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1);
    }

    // Test files go into the database's own folder, which is why a listing of it also shows files
    // a read left behind.
    const std::filesystem::path& Dir() const { return m_database.Folder(); }
    std::string PathOf(const std::string& name) const { return (Dir() / name).string(); }

    // Row `id` with `cell` as its encrypted column, as damage or another
    // writer would leave it.
    void StoreRaw(long id, const Bytes& cell) {
        // Goes past the library, so the cell gets neither frame nor encryption beyond what `cell`
        // holds. The doc column is left NULL.
        m_database.Exec("INSERT INTO b (id, \"TnENEA_doc\") VALUES (" + std::to_string(id) + ", " +
                        BlobLiteral(cell) + ")");
    }

    // Reads `column` of a value that must not read back: into a buffer, into
    // an existing file and into a stream, each on a rowset of its own, so that
    // each must make its own report.
    void ExpectEveryReadFails(Connection& connection, const std::string& rowSql,
                              const char* column) {
        // The target exists beforehand so that a failed read can be caught truncating or replacing
        // it. The listing is taken after it is written, so any further name at the end was left by
        // a read.
        const std::string kept = PathOf("kept.bin");
        WriteFile(kept, {'k', 'e', 'p', 't'});
        const std::set<std::string> before = Entries(Dir());
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(path == 0 ? "buffer" : path == 1 ? "file" : "stream");
            CVeskDBARowset1* row = nullptr;
            ASSERT_EQ(connection.Session()->OpenRowset(&row, rowSql.c_str(), TARNDBA_READONLY, 0),
                      1);
            ASSERT_NE(row->MoveNext(), 0);
            // Starts at a value that is neither success nor failure, so a call that throws does
            // not pass the check for 0 below.
            int result = -1;
            if (path == 0) {
                CVeskDBABLOBData1* data = nullptr;
                EXPECT_NO_THROW(result = row->GetBLOBColumn(column, &data));
                EXPECT_EQ(data, nullptr);
            } else if (path == 1) {
                int isNull = 0;
                EXPECT_NO_THROW(result = row->GetBLOBColumn(column, kept.c_str(), isNull));
                // A value that fails to decode must not be reported as NULL, which would hide the
                // damage from the caller.
                EXPECT_EQ(isNull, 0);
            } else {
                ISequentialStream* stream = nullptr;
                int isNull = 0;
                EXPECT_NO_THROW(result = row->GetBLOBColumn(column, stream, isNull));
                // The failure must show when the stream is asked for, not at its first Read.
                // Nothing was handed out, so there is nothing to release.
                EXPECT_EQ(stream, nullptr);
            }
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(row->GetTarnErrorMessage(), veskdba::kMsgDecodeFailed);
            EXPECT_STREQ(row->GetTarnErrorCode(), veskdba::kCodeDecodeFailed);
            row->Release();
        }
        EXPECT_EQ(FileBytes(kept), Bytes({'k', 'e', 'p', 't'}));
        EXPECT_EQ(Entries(Dir()), before);
    }

    Bytes Stored(const char* column, long id) {
        bool isNull = false;
        Bytes stored = StoredBytes(m_database, Quoted(column), id, isNull);
        EXPECT_FALSE(isNull);
        return stored;
    }

    // Reads `column` of row `id` into a file, a buffer and a stream, and
    // expects `plain` from each.
    void ExpectReadsBack(Connection& connection, long id, const char* column, const Bytes& plain) {
        SCOPED_TRACE(std::string(column) + " row " + std::to_string(id));
        CVeskDBARowset1* row = connection.Row(id);
        const std::string out = PathOf("out.bin");
        // Starts at 1 so that the call has to clear it; a flag left untouched would fail the next
        // check.
        int isNull = 1;
        EXPECT_EQ(row->GetBLOBColumn(column, out.c_str(), isNull), 1);
        EXPECT_EQ(isNull, 0);
        EXPECT_EQ(FileBytes(out), plain);

        CVeskDBABLOBData1* data = nullptr;
        ASSERT_EQ(row->GetBLOBColumn(column, &data), 1);
        EXPECT_EQ(data->IsNull(), 0);
        // Copies the bytes out before data is released, since GetData() points into that object.
        EXPECT_EQ(Bytes(data->GetData(), data->GetData() + data->GetLength()), plain);
        data->Release();

        ISequentialStream* stream = nullptr;
        unsigned long length = 0;
        ASSERT_EQ(row->GetBLOBColumn(column, stream, isNull, length), 1);
        // The length given with the stream is that of the plain value, not of the stored cell,
        // which is longer by frame and padding.
        EXPECT_EQ(length, plain.size());
        HRESULT last = E_FAIL;
        EXPECT_EQ(ReadAll(stream, last), plain);
        EXPECT_TRUE(SUCCEEDED(last));
        stream->Release();
        row->Release();
    }

    // The SQL name of one of the columns of b.
    static const char* Quoted(const char* column) {
        // Compares addresses, not text: only kEncrypted itself gets the quoted form, and any other
        // pointer is returned unchanged.
        return column == kEncrypted ? kEncryptedQuoted : column;
    }

    testsupport::TestDatabase m_database;
    CTarnBpEncryptionKey m_key;
};

// The parameter is the plain length in bytes; every size runs against a fixture of its own.
class BLOBRoundTrip : public BLOBColumns, public testing::WithParamInterface<size_t> {};

TEST_P(BLOBRoundTrip, FilesBuffersAndStreamsInAndOut) {
    const size_t size = GetParam();
    Connection connection(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
    // Three patterns of equal length, so that a value stored in or read from the wrong row shows
    // up for any size above 0.
    const Bytes fromFile = Pattern(size, 1), fromBuffer = Pattern(size, 2),
                fromStream = Pattern(size, 3);
    const std::string in = PathOf("in.bin");
    WriteFile(in, fromFile);
    for (const char* column : {kEncrypted, kPlain}) {
        // Keeps the ids apart: rows 1 to 3 hold the encrypted values and 11 to 13 the plain ones,
        // in the order file, buffer, stream.
        const long base = column == kEncrypted ? 0 : 10;
        ASSERT_TRUE(connection.AddRow(
            base + 1, [&](CVeskDBARowset1& r) { return r.SetBLOBColumn(column, in.c_str(), 0); }));
        ASSERT_TRUE(connection.AddRow(base + 2, [&](CVeskDBARowset1& r) {
            // The buffer is destroyed when the lambda returns, before AddRow calls Update, so the
            // row must come out right without it.
            CVeskDBABLOBData1 buffer;
            buffer.Copy(fromBuffer.data(), static_cast<unsigned long>(size));
            return r.SetBLOBColumn(column, &buffer);
        }));
        ScriptedSourceStream source(fromStream);
        ASSERT_TRUE(connection.AddRow(base + 3, [&](CVeskDBARowset1& r) {
            return r.SetBLOBColumn(column, &source, static_cast<unsigned long>(size), 0);
        }));
        // The count starts at 1, so 1 here means that every reference taken was given back. The
        // source lives on the stack, and a reference kept longer would point at a dead object.
        EXPECT_EQ(source.RefCount(), 1u);
    }

    std::set<Bytes> initialVectors;
    initialVectors.insert(ExpectKeyCipherForm(Stored(kEncrypted, 1), fromFile, m_key));
    initialVectors.insert(ExpectKeyCipherForm(Stored(kEncrypted, 2), fromBuffer, m_key));
    initialVectors.insert(ExpectKeyCipherForm(Stored(kEncrypted, 3), fromStream, m_key));
    EXPECT_EQ(initialVectors.size(), 3u);  // a new one for every value
    EXPECT_EQ(Stored(kPlain, 11), fromFile);
    EXPECT_EQ(Stored(kPlain, 12), fromBuffer);
    EXPECT_EQ(Stored(kPlain, 13), fromStream);

    for (const char* column : {kEncrypted, kPlain}) {
        const long base = column == kEncrypted ? 0 : 10;
        ExpectReadsBack(connection, base + 1, column, fromFile);
        ExpectReadsBack(connection, base + 2, column, fromBuffer);
        ExpectReadsBack(connection, base + 3, column, fromStream);
    }
}

// The sizes sit around the 1023-byte unit: no unit at all, the smallest tail, exactly one and two
// full units, then tails of 1 and 2 bytes. 70001 makes 68 full units and a tail of 437, more than
// one 3000-byte read of ReadAll can take.
INSTANTIATE_TEST_SUITE_P(Sizes, BLOBRoundTrip,
                         testing::Values(0, 1, 1023, 2046, 2047, 2048, 5000, 70001),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name, and it must be unique within the suite.
                             return "Bytes" + std::to_string(info.param);
                         });

TEST_F(BLOBColumns, WithoutAKeyEncryptedColumnsHoldTheByteCodecForm) {
    Connection connection(m_database.Provider(), m_database.DataSource(), CVeskDBAEncryptionKey());
    const Bytes plain = Pattern(3000, 4);
    CVeskDBABLOBData1 buffer;
    buffer.Copy(plain.data(), 3000);
    ASSERT_TRUE(connection.AddRow(
        1, [&](CVeskDBARowset1& r) { return r.SetBLOBColumn(kEncrypted, &buffer); }));

    const Bytes stored = Stored(kEncrypted, 1);
    // This form has the type and length but no initial vector, so the data begins at byte 5 and is
    // as long as the plain value.
    ASSERT_EQ(stored.size(), 5u + 3000);
    EXPECT_EQ(stored[0], 2);
    EXPECT_EQ(LengthField(stored), 3000u);
    const CTarnCodec codec;
    // Each byte is encoded by itself, whatever its position. ASSERT stops at the first mismatch
    // instead of printing up to 3000 of them.
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(stored[5 + i], codec.EnCode(plain[i])) << i;
    ExpectReadsBack(connection, 1, kEncrypted, plain);
}

TEST_F(BLOBColumns, NullAndEmptyValues) {
    Connection connection(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
    // The file does not exist, yet the write succeeds: with the last argument at 1 the column is
    // set to NULL. doc is not set at all and is NULL too, which lets the loop below check both
    // columns of row 1.
    ASSERT_TRUE(connection.AddRow(1, [&](CVeskDBARowset1& r) {
        return r.SetBLOBColumn(kEncrypted, PathOf("missing.bin").c_str(), 1);
    }));
    CVeskDBABLOBData1 empty;
    // Attaching no bytes makes a value that is empty but not NULL, unlike row 1.
    empty.Attach(nullptr, 0);
    ASSERT_TRUE(connection.AddRow(2, [&](CVeskDBARowset1& r) {
        return r.SetBLOBColumn(kEncrypted, &empty) != 0 && r.SetBLOBColumn(kPlain, &empty) != 0;
    }));

    bool isNull = false;
    StoredBytes(m_database, kEncryptedQuoted, 1, isNull);
    EXPECT_TRUE(isNull);
    // An empty value still gets its type, length and vector, 1 + 4 + 16 bytes with no unit after
    // them, so encrypted empty and NULL stay apart in the database.
    EXPECT_EQ(Stored(kEncrypted, 2).size(), 21u);
    EXPECT_TRUE(Stored(kPlain, 2).empty());

    CVeskDBARowset1* row = connection.Row(1);
    for (const char* column : {kEncrypted, kPlain}) {
        SCOPED_TRACE(column);
        CVeskDBABLOBData1* data = nullptr;
        ASSERT_EQ(row->GetBLOBColumn(column, &data), 1);
        EXPECT_NE(data->IsNull(), 0);
        data->Release();
        int flag = 0;
        // Reading NULL into a file is a success that sets the flag and creates no file, so callers
        // must look at the flag before they open the path.
        EXPECT_EQ(row->GetBLOBColumn(column, PathOf("null.bin").c_str(), flag), 1);
        EXPECT_NE(flag, 0);
        EXPECT_FALSE(Exists(PathOf("null.bin")));
    }
    row->Release();
    for (const char* column : {kEncrypted, kPlain}) {
        SCOPED_TRACE(column);
        row = connection.Row(2);
        CVeskDBABLOBData1* data = nullptr;
        ASSERT_EQ(row->GetBLOBColumn(column, &data), 1);
        EXPECT_EQ(data->IsNull(), 0);
        EXPECT_EQ(data->GetLength(), 0ul);
        data->Release();
        row->Release();
        ExpectReadsBack(connection, 2, column, Bytes{});
    }
}

// A FIFO, like a pipe or a device, has no size to store. The test holds the
// FIFO open for writing, so that no open of it waits for a writer.
TEST_F(BLOBColumns, WriteFromAFIFOIsRefusedAndKeepsTheStoredValue) {
    Connection connection(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
    const std::string in = PathOf("in.bin");
    WriteFile(in, Pattern(500, 8));
    ASSERT_TRUE(connection.AddRow(
        1, [&](CVeskDBARowset1& r) { return r.SetBLOBColumn(kEncrypted, in.c_str(), 0); }));
    const Bytes before = Stored(kEncrypted, 1);
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening a FIFO with O_RDWR does not wait for another end, whereas O_WRONLY would
    // block here until a reader came.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    CVeskDBARowset1* rowset = nullptr;
    ASSERT_EQ(connection.Session()->OpenRowset(&rowset, "b", TARNDBA_UPDATABLE, 0), 1);
    ASSERT_NE(rowset->MoveNext(), 0);
    EXPECT_EQ(rowset->SetBLOBColumn(kEncrypted, fifo.c_str(), 0), 0);
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), veskdba::kMsgFileSizeFailed);
    EXPECT_EQ(rowset->GetTarnErrorCode(), nullptr);
    EXPECT_NE(rowset->Update(), 0);  // nothing was set, so nothing changes
    rowset->Release();
    ::close(writer);
    // Compares the encrypted bytes, vector included. Every write draws a new vector, so even
    // storing the same plain value again would show.
    EXPECT_EQ(Stored(kEncrypted, 1), before);
}

// A file must hold the bytes its size told when it was opened. A file of
// /proc reports a size of 0 and reads non-empty: refused at once. A larger
// file that grows or shrinks after the write was set fails the update, which
// the database library pulls the file into. Either way the value stays.
TEST_F(BLOBColumns, WriteFromAFileOfAnotherLengthThanItsSizeFailsAndKeepsTheStoredValue) {
    Connection connection(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
    const std::string in = PathOf("in.bin");
    WriteFile(in, Pattern(500, 8));
    ASSERT_TRUE(connection.AddRow(1, [&](CVeskDBARowset1& r) {
        return r.SetBLOBColumn(kEncrypted, in.c_str(), 0) && r.SetBLOBColumn(kPlain, in.c_str(), 0);
    }));
    const Bytes encryptedBefore = Stored(kEncrypted, 1);
    const Bytes plainBefore = Stored(kPlain, 1);
    // 307200 bytes, so that the change below happens while most of the file is still unread.
    const Bytes large = Pattern(300 * 1024, 3);
    for (const char* column : {kEncrypted, kPlain}) {
        SCOPED_TRACE(column);
        CVeskDBARowset1* rowset = nullptr;
        ASSERT_EQ(connection.Session()->OpenRowset(&rowset, "b", TARNDBA_UPDATABLE, 0), 1);
        ASSERT_NE(rowset->MoveNext(), 0);
        EXPECT_EQ(rowset->SetBLOBColumn(column, "/proc/self/status", 0), 0);
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), veskdba::kMsgFileSizeFailed);
        EXPECT_EQ(rowset->GetTarnErrorCode(), nullptr);
        for (const bool grows : {true, false}) {
            SCOPED_TRACE(grows ? "grows" : "shrinks");
            // Brings the file back to its full length for each round, as the round before left it
            // longer.
            WriteFile(in, large);
            // Succeeds because size and contents still agree at this point; the file is changed
            // only afterwards, and the mismatch must surface in Update.
            ASSERT_EQ(rowset->SetBLOBColumn(column, in.c_str(), 0), 1);
            if (grows) {
                std::ofstream(in, std::ios::binary | std::ios::app) << "more";
            } else {
                ASSERT_EQ(::truncate(in.c_str(), 200 * 1024), 0);
            }
            EXPECT_EQ(rowset->Update(), 0);
            // The message is looked up on the rowset beneath, since Update fails there while it
            // pulls the data in. The same rowset then serves the next round, so a failed update
            // must leave it usable.
            EXPECT_STRNE(rowset->GetTarnDBARowset()->GetTarnErrorMessage(), "");
        }
        rowset->Release();
    }
    EXPECT_EQ(Stored(kEncrypted, 1), encryptedBefore);
    EXPECT_EQ(Stored(kPlain, 1), plainBefore);
}

TEST_F(BLOBColumns, WithoutADecodeKeyEncryptedValuesCannotBeRead) {
    const Bytes plain = Pattern(5000, 5);
    {
        Connection writer(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
        CVeskDBABLOBData1 buffer;
        buffer.Copy(plain.data(), 5000);
        ASSERT_TRUE(writer.AddRow(1, [&](CVeskDBARowset1& r) {
            return r.SetBLOBColumn(kEncrypted, &buffer) != 0 &&
                   r.SetBLOBColumn(kPlain, &buffer) != 0;
        }));
    }
    // The first key is the one for reading and is empty here; m_key is given only as the second.
    // The three ways of reading then each answer differently.
    Connection reader(m_database.Provider(), m_database.DataSource(),
                      CVeskDBAEncryptionKey(CTarnBpEncryptionKey(), m_key));
    CVeskDBARowset1* row = reader.Row(1);
    const std::string out = PathOf("out.bin");
    int isNull = 0;
    // Into a file, the call succeeds and reports the value as NULL although the cell is not, and
    // it writes no file.
    EXPECT_EQ(row->GetBLOBColumn(kEncrypted, out.c_str(), isNull), 1);
    EXPECT_EQ(isNull, 1);
    EXPECT_FALSE(Exists(out));

    ISequentialStream* stream = nullptr;
    unsigned long length = 0;
    // The stream is handed out with the right length, because the length stands unencrypted in the
    // frame. Only reading from it is refused, with no byte delivered.
    ASSERT_EQ(row->GetBLOBColumn(kEncrypted, stream, isNull, length), 1);
    EXPECT_EQ(isNull, 0);
    EXPECT_EQ(length, 5000ul);
    HRESULT last = S_OK;
    EXPECT_TRUE(ReadAll(stream, last).empty());
    EXPECT_EQ(last, STG_E_ACCESSDENIED);
    stream->Release();
    // Checked before the buffer read, which does set an error; up to here neither the file nor the
    // stream read may have left one.
    EXPECT_EQ(row->HasTarnErrorInfo(), 0);

    CVeskDBABLOBData1* data = nullptr;
    // A buffer has to be filled at once, so here the missing key is an error on the row, not a
    // NULL.
    EXPECT_EQ(row->GetBLOBColumn(kEncrypted, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_STREQ(row->GetTarnErrorMessage(), veskdba::kMsgDecodeFailed);
    EXPECT_STREQ(row->GetTarnErrorCode(), veskdba::kCodeDecodeFailed);
    row->Release();
    ExpectReadsBack(reader, 1, kPlain, plain);
}

TEST_F(BLOBColumns, UnderAnotherKeyReadsFailAndLeaveNoFile) {
    const Bytes plain = Pattern(5000, 6);
    const std::string in = PathOf("in.bin");
    WriteFile(in, plain);
    {
        Connection writer(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
        ASSERT_TRUE(writer.AddRow(
            1, [&](CVeskDBARowset1& r) { return r.SetBLOBColumn(kEncrypted, in.c_str(), 0); }));
    }
    CTarnBpEncryptionKey other;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(other), 1);
    Connection reader(m_database.Provider(), m_database.DataSource(), CVeskDBAEncryptionKey(other));
    CVeskDBARowset1* row = reader.Row(1);
    const std::string out = PathOf("out.bin");
    int isNull = 0;
    // With a wrong key the file read fails outright, unlike with an empty one, where it reports
    // NULL.
    EXPECT_EQ(row->GetBLOBColumn(kEncrypted, out.c_str(), isNull), 0);
    EXPECT_FALSE(Exists(out));
    EXPECT_STREQ(row->GetTarnErrorCode(), veskdba::kCodeDecodeFailed);
    CVeskDBABLOBData1* data = nullptr;
    EXPECT_EQ(row->GetBLOBColumn(kEncrypted, &data), 0);
    EXPECT_EQ(data, nullptr);
    row->Release();
}

// Stored bytes that cannot be what their frame announces fail before
// anything is sized by the announced length: under a cap on the address space
// an allocation of gigabytes would fail and throw. The frame check needs no
// key, so a reader without one fails the same way.
TEST_F(BLOBColumns, DamagedStoredValuesFailEveryRead) {
    Connection writer(m_database.Provider(), m_database.DataSource(), CVeskDBAEncryptionKey(m_key));
    const Bytes plain = Pattern(3000, 7);
    ASSERT_TRUE(writer.AddRow(100, [&](CVeskDBARowset1& r) {
        CVeskDBABLOBData1 buffer;
        buffer.Copy(plain.data(), 3000);
        return r.SetBLOBColumn(kEncrypted, &buffer);
    }));
    // A valid cell to derive the damaged ones from: 3000 bytes make 21 of frame, two units of 1024
    // and a tail for the last 954.
    const Bytes keyCipher = Stored(kEncrypted, 100);
    auto cut = [](const Bytes& bytes, size_t length) {
        return Bytes(bytes.begin(), bytes.begin() + length);
    };
    Bytes longer = keyCipher;
    longer.push_back(0);
    Bytes retyped = keyCipher;
    retyped[0] = 7;
    // Each case breaks one rule of the frame. {2, 0, 0, 0, 4, 1, 2, 3} announces 4 bytes and holds
    // 3; the cut at 13 keeps 8 of the 16 vector bytes; the cut at 21 + 2 * 1024 ends on a unit
    // boundary, so only the announced length tells that the tail is gone.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"8 bytes announcing 4 GiB", {2, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
        {"a header of 1 byte", {2}},
        {"a header of 4 bytes", {1, 0, 0, 0x0B}},
        {"cut inside the initial vector", cut(keyCipher, 13)},
        {"an unknown format type", retyped},
        {"ByteCodec ending before its length", {2, 0, 0, 0, 4, 1, 2, 3}},
        {"ByteCodec running past its length", {2, 0, 0, 0, 2, 1, 2, 3}},
        {"KeyCipher without its tail", cut(keyCipher, 21 + 2 * 1024)},
        {"KeyCipher running past its length", longer},
    };
    // The cases take ids from 1 up; the intact row stays out of their way at 100.
    for (size_t i = 0; i < cases.size(); ++i) StoreRaw(static_cast<long>(i + 1), cases[i].second);

    // 512 MiB of headroom is enough for the readers but not for a buffer of the announced 4 GiB.
    // It is set up after the rows are written and lasts until the test ends.
    const MemoryLimit limit(512ul << 20);
    for (const bool withKey : {true, false}) {
        Connection reader(m_database.Provider(), m_database.DataSource(),
                          withKey ? CVeskDBAEncryptionKey(m_key)
                                  : CVeskDBAEncryptionKey(CTarnBpEncryptionKey(), m_key));
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << cases[i].first << " key " << withKey);
            ExpectEveryReadFails(reader, "SELECT * FROM b WHERE id = " + std::to_string(i + 1),
                                 kEncrypted);
        }
    }
}

// Encrypted text is base64, whose first bytes read as a huge plain length.
TEST_F(BLOBColumns, EncryptedTextReadAsABLOBFails) {
    m_database.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, \"TnENEA_note\" TEXT)");
    Connection connection(m_database.Provider(), m_database.DataSource(),
                          CVeskDBAEncryptionKey(m_key));
    CVeskDBARowset1* rowset = nullptr;
    ASSERT_EQ(connection.Session()->OpenRowset(&rowset, "t", TARNDBA_UPDATABLE, 0), 1);
    EXPECT_TRUE(rowset->AddNew() != 0 && rowset->SetColumn("id", 1L, 0) != 0 &&
                rowset->SetColumn("TnENEA_note", "a note kept encrypted", 0) != 0 &&
                rowset->Update() != 0);
    rowset->Release();

    const MemoryLimit limit(512ul << 20);
    // Base64 characters are 0x2B or higher, so the type byte is neither 1 nor 2 and the length
    // field is at least 0x2B2B2B2B, some 724 million, which is more than the headroom.
    ExpectEveryReadFails(connection, "SELECT * FROM t", "TnENEA_note");
}

TEST_F(BLOBColumns, EmptyStoredValueReadsAsAnEmptyValue) {
    // A cell of no bytes lacks even the type byte, yet it counts as an empty value, while a cell
    // of 1 byte is damage. No key is needed, so the reader without one must get the same answer
    // and no NULL.
    StoreRaw(1, {});
    ASSERT_TRUE(Stored(kEncrypted, 1).empty());
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey);
        Connection reader(m_database.Provider(), m_database.DataSource(),
                          withKey ? CVeskDBAEncryptionKey(m_key)
                                  : CVeskDBAEncryptionKey(CTarnBpEncryptionKey(), m_key));
        ExpectReadsBack(reader, 1, kEncrypted, Bytes{});
    }
}

}  // namespace
