// BLOBs moving through streams in chunks, in both directions.
#include <algorithm>
#include <string>
#include <vector>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"
#include "tests/support/PeakResidentGrowth.h"
#include "tests/support/TestBackend.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;
using testsupport::PeakResidentGrowth;

class BlobTest : public DbaTest {
  protected:
    // On PostgreSQL the column is stored uncompressed, as large BLOB columns
    // should be there, so that reading it by chunks takes linear time.
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("CREATE TABLE b(id ") + GeneratedKeyType() + ", data " +
             ForBackend("BLOB", "bytea") + ")");
        if (testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL) {
            Exec("ALTER TABLE b ALTER COLUMN data SET STORAGE EXTERNAL");
        }
    }

    // A row of `b` with the bytes that `hex` spells.
    void InsertBytes(long id, const std::string& hex) {
        const std::string literal = ForBackend("x'", "'\\x") + hex + "'";
        Exec("INSERT INTO b VALUES (" + std::to_string(id) + ", " + literal + ")");
    }

    // Writes `length` pattern bytes into a new row (or row `id`) from a stream
    // that the rowset is left holding alone.
    int WriteFromStream(CTarnDBARowset& rowset, unsigned long length,
                        GeneratedStream::Stop stop = GeneratedStream::Stop::kNever,
                        unsigned long stopAt = 0) {
        auto* stream = new GeneratedStream(length, stop, stopAt, &m_streamAlive);
        const int set = rowset.SetBLOBStream(2, stream, length, 0);
        stream->Release();
        EXPECT_TRUE(set) << Report(rowset);
        EXPECT_TRUE(m_streamAlive);  // the rowset's own reference
        const int updated = rowset.Update();
        return updated;
    }

    bool m_streamAlive = false;
};

TEST_F(BlobTest, StreamWrittenAtUpdateReadsBackWithItsLength) {
    Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(WriteFromStream(*rowset, 100000)) << Report(*rowset);
    EXPECT_FALSE(m_streamAlive);  // released once written
    EXPECT_EQ(QueryText("SELECT length(data) FROM b"), "100000");

    ISequentialStream* stream = nullptr;
    int isNull = 1;
    unsigned long length = 0;
    ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, length)) << Report(*rowset);
    EXPECT_EQ(isNull, 0);
    EXPECT_EQ(length, 100000u);
    bool matches = false;
    EXPECT_EQ(ReadPattern(*stream, 4093, matches), 100000u);
    EXPECT_TRUE(matches);
    stream->Release();

    CArray<unsigned char, const unsigned char&> bytes;
    ASSERT_TRUE(rowset->GetColumnAsBytes(2, bytes, isNull)) << Report(*rowset);
    ASSERT_EQ(bytes.GetSize(), 100000);
    EXPECT_EQ(bytes[99999], PatternByte(99999));
}

TEST_F(BlobTest, NullGoesBothWays) {
    InsertBytes(1, "01");
    Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->SetBLOBStream(2, nullptr, 0, 1)) << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(QueryText("SELECT data FROM b"), "NULL");
    ISequentialStream* stream = reinterpret_cast<ISequentialStream*>(1);
    int isNull = 0;
    unsigned long length = 9;
    ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, length));
    EXPECT_EQ(isNull, 1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(BlobTest, StreamThatFailsHalfwayLeavesTheRowAsItWas) {
    InsertBytes(1, "CAFE");
    Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    ASSERT_TRUE(rowset->SetColumn(1, 5L, 0));
    EXPECT_FALSE(WriteFromStream(*rowset, 200000, GeneratedStream::Stop::kFails, 100000));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kStreamReadFailed);
    EXPECT_EQ(QueryText(ForBackend("SELECT id || hex(data) FROM b",
                                   "SELECT id || upper(encode(data, 'hex')) FROM b")),
              "1CAFE");

    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(rowset->SetColumn(1, 2L, 0));
    EXPECT_FALSE(WriteFromStream(*rowset, 200000, GeneratedStream::Stop::kEnds, 199999));
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kStreamTooShort);
    EXPECT_EQ(QueryText("SELECT count(*) FROM b"), "1");
}

TEST_F(BlobTest, StreamFailureInsideTheCallersTransactionKeepsTheTransaction) {
    ASSERT_TRUE(m_session->StartTransaction());
    InsertBytes(1, "01");
    Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->AddNew());
    EXPECT_FALSE(WriteFromStream(*rowset, 1000, GeneratedStream::Stop::kFails, 10));
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("id", "b", "id")), "1");
}

TEST_F(BlobTest, BlobsOfASelectStreamFromTheRowTheyCameWith) {
    InsertBytes(1, "000102");
    InsertBytes(2, "FF");
    Ref<CTarnDBARowset> rowset = Open("SELECT data, id FROM b WHERE id = 2");
    ASSERT_TRUE(rowset->MoveNext());
    ISequentialStream* stream = nullptr;
    int isNull = 1;
    unsigned long length = 0;
    ASSERT_TRUE(rowset->GetBLOBStream(1, &stream, isNull, length)) << Report(*rowset);
    ASSERT_EQ(length, 1u);
    unsigned char byte = 0;
    ULONG got = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &got), S_OK);
    EXPECT_EQ(byte, 0xFF);
    stream->Release();
    long id = 0;
    ASSERT_TRUE(rowset->GetColumn(2, id, isNull));
    EXPECT_EQ(id, 2);
}

// SQLite keeps text and numbers as given in a BLOB column; PostgreSQL's bytea
// holds bytes alone. Only their storage class is fetched, by table name as
// through a join.
TEST_F(BlobTest, TextAndNumbersInABlobColumnAreReadFromTheTableWhenAskedSQLiteOnly) {
    Exec("INSERT INTO b VALUES (1, '" + Cp932("文字") + "'), (2, 42)");
    for (const char* source :
         {"b", "SELECT x.id, y.data FROM b AS x JOIN b AS y ON y.id = x.id ORDER BY x.id"}) {
        SCOPED_TRACE(source);
        Ref<CTarnDBARowset> rowset = Open(source);
        ASSERT_TRUE(rowset->MoveNext());
        CString text;
        int isNull = 1;
        ASSERT_TRUE(rowset->GetColumn(2, text, isNull)) << Report(*rowset);
        EXPECT_EQ(std::string(text.GetString()), Cp932("文字"));
        ISequentialStream* stream = nullptr;
        unsigned long length = 0;
        ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, length)) << Report(*rowset);
        EXPECT_EQ(length, 4u);  // the code page 932 bytes
        stream->Release();
        ASSERT_TRUE(rowset->MoveNext());
        long number = 0;
        ASSERT_TRUE(rowset->GetColumn(2, number, isNull)) << Report(*rowset);
        EXPECT_EQ(number, 42);
        EXPECT_FALSE(rowset->GetBLOBStream(2, &stream, isNull, length));
    }
}

// Rows stored before ALTER TABLE ... ADD COLUMN hold only the column's
// default, which SQLite's blob handles cannot open: it is read all the same.
TEST_F(BlobTest, ABlobColumnAddedWithADefaultReadsItInOlderRowsSQLiteOnly) {
    Exec("INSERT INTO b VALUES (1, NULL)");
    Exec("ALTER TABLE b ADD COLUMN later BLOB DEFAULT x'0304'");
    Exec("INSERT INTO b (id) VALUES (2)");
    Ref<CTarnDBARowset> rowset = Open("SELECT id, later FROM b ORDER BY id");
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF());
        ISequentialStream* stream = nullptr;
        int isNull = 1;
        unsigned long length = 0;
        ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, length)) << Report(*rowset);
        ASSERT_EQ(length, 2u);
        unsigned char bytes[4] = {};
        ULONG got = 0;
        stream->Read(bytes, sizeof bytes, &got);
        stream->Release();
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(bytes[0], 3);
        EXPECT_EQ(bytes[1], 4);
    }
}

// Whether the peak resident memory tells what the library holds. On
// PostgreSQL every chunk comes in a result of its own, freed at once, which
// AddressSanitizer's quarantine keeps resident all the same.
bool PeakMemoryTellsWhatIsHeld() {
#ifdef __SANITIZE_ADDRESS__
    return testsupport::CurrentBackend() != testsupport::Backend::kPostgreSQL;
#else
    return true;
#endif
}

// Reads column 2 of the current row through a stream, expecting `length`
// pattern bytes.
void ExpectPatternInColumn2(CTarnDBARowset& rowset, unsigned long length) {
    ISequentialStream* stream = nullptr;
    int isNull = 1;
    unsigned long announced = 0;
    ASSERT_TRUE(rowset.GetBLOBStream(2, &stream, isNull, announced)) << Report(rowset);
    EXPECT_EQ(announced, length);
    bool matches = false;
    EXPECT_EQ(ReadPattern(*stream, 65536, matches), length);
    EXPECT_TRUE(matches);
    stream->Release();
}

// 256 MiB go into the table and out again while the process's peak memory
// grows by far less than that (on SQLite the BLOB is the row's last column,
// where SQLite writes it without building the row in memory).
TEST_F(BlobTest, HugeBlobMovesInConstantMemory) {
    constexpr unsigned long kLength = 256UL << 20;
    const long before = PeakResidentKiB();
    {
        Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(WriteFromStream(*rowset, kLength)) << Report(*rowset);
    }
    Ref<CTarnDBARowset> rowset = Open("b");
    ASSERT_TRUE(rowset->MoveNext());
    ExpectPatternInColumn2(*rowset, kLength);
    const long growthKiB = PeakResidentKiB() - before;
    if (PeakMemoryTellsWhatIsHeld()) {
        EXPECT_LT(growthKiB, 32 * 1024) << "peak resident memory grew by " << growthKiB << " KiB";
    }
}

// Updating the current row, which holds 256 MiB already, with another 256 MiB
// takes no more memory: neither the old nor the new value is ever held whole.
TEST_F(BlobTest, HugeBlobReplacesAHugeBlobInConstantMemory) {
    constexpr unsigned long kLength = 256UL << 20;
    Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(WriteFromStream(*rowset, kLength)) << Report(*rowset);
    const long before = PeakResidentKiB();
    ASSERT_TRUE(WriteFromStream(*rowset, kLength)) << Report(*rowset);
    ExpectPatternInColumn2(*rowset, kLength);
    const long growthKiB = PeakResidentKiB() - before;
    if (PeakMemoryTellsWhatIsHeld()) {
        EXPECT_LT(growthKiB, 32 * 1024) << "peak resident memory grew by " << growthKiB << " KiB";
    }
    EXPECT_EQ(QueryText("SELECT count(*) FROM b"), "1");
}

// A SELECT of the table reads its BLOB from the table in chunks too, not
// from a copy of the whole value that the statement's row would hold.
TEST_F(BlobTest, HugeBlobOfASelectMovesInConstantMemory) {
    constexpr unsigned long kLength = 64UL << 20;
    {
        Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(WriteFromStream(*rowset, kLength)) << Report(*rowset);
    }
    const PeakResidentGrowth growth;
    Ref<CTarnDBARowset> rowset = Open("SELECT id, data FROM b WHERE id = 1");
    ASSERT_TRUE(rowset->MoveNext());
    ExpectPatternInColumn2(*rowset, kLength);
    if (PeakMemoryTellsWhatIsHeld()) {
        EXPECT_LT(growth.KiB(), 8 * 1024)
            << "peak resident memory grew by " << growth.KiB() << " KiB";
    }
}

// Over a self-join the BLOB comes in chunks from the row of the instance
// that names it.
TEST_F(BlobTest, HugeBlobOfASelfJoinMovesInConstantMemoryFromItsOwnRow) {
    constexpr unsigned long kLength = 64UL << 20;
    InsertBytes(1, "01");
    {
        Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(rowset->SetColumn(1, 2L, 0)) << Report(*rowset);
        ASSERT_TRUE(WriteFromStream(*rowset, kLength)) << Report(*rowset);
    }
    const PeakResidentGrowth growth;
    Ref<CTarnDBARowset> rowset =
        Open("SELECT x.id, y.data FROM b AS x JOIN b AS y ON y.id = x.id + 1 WHERE x.id = 1");
    ASSERT_TRUE(rowset->MoveNext());
    ExpectPatternInColumn2(*rowset, kLength);
    if (PeakMemoryTellsWhatIsHeld()) {
        EXPECT_LT(growth.KiB(), 8 * 1024)
            << "peak resident memory grew by " << growth.KiB() << " KiB";
    }
}

// The BLOB columns of the current row as hex ("NULL" for NULL), the other
// columns as text, apart by commas.
std::string RowText(CTarnDBARowset& rowset) {
    unsigned long count = 0;
    EXPECT_TRUE(rowset.GetColumnCount(count));
    std::string row;
    for (unsigned long col = 1; col <= count; ++col) {
        int isBLOB = 0;
        EXPECT_TRUE(rowset.IsBLOB(col, isBLOB));
        int isNull = 0;
        std::string text;
        if (isBLOB) {
            CArray<unsigned char, const unsigned char&> bytes;
            EXPECT_TRUE(rowset.GetColumnAsBytes(col, bytes, isNull)) << Report(rowset);
            static const char kDigits[] = "0123456789ABCDEF";
            for (INT_PTR i = 0; i < bytes.GetSize(); ++i) {
                text += kDigits[bytes[i] >> 4];
                text += kDigits[bytes[i] & 0xF];
            }
        } else {
            CString value;
            EXPECT_TRUE(rowset.GetColumn(col, value, isNull)) << Report(rowset);
            text = value.GetString();
        }
        row += (col > 1 ? "," : "") + (isNull ? std::string("NULL") : text);
    }
    return row;
}

std::string RowsText(CTarnDBARowset& rowset) {
    std::string rows;
    while (rowset.MoveNext() && !rowset.IsEOF())
        rows += (rows.empty() ? "" : " ") + RowText(rowset);
    return rows;
}

// SQLite's BLOB columns of SELECT rowsets: each read from its own table's
// row where the statement tells which row that is, else from the value that
// the statement loaded.
class SelectBlobTest : public BlobTest {
  protected:
    void SetUp() override {
        BlobTest::SetUp();
        // Without the index SQLite would join through an automatic index,
        // which holds a copy of every column of c that the statement reads.
        Exec("CREATE TABLE c(k INTEGER PRIMARY KEY, bid INTEGER, pic BLOB)");
        Exec("CREATE INDEX c_bid ON c(bid)");
        InsertBytes(1, "B1");
        InsertBytes(2, "B2B2");
        Exec("INSERT INTO b VALUES (3, NULL)");
        Exec("INSERT INTO c VALUES (10, 2, x'C1'), (11, 1, x'C2'), (12, 9, x'C3')");
    }
};

TEST_F(SelectBlobTest, EachBlobComesFromItsOwnRowSQLiteOnly) {
    Exec("CREATE VIEW v AS SELECT id, data FROM b");
    Exec("CREATE TABLE w(k INTEGER PRIMARY KEY, bytes BLOB) WITHOUT ROWID");
    Exec("INSERT INTO w VALUES (1, x'D1')");
    const struct {
        const char* source;
        const char* rows;
    } cases[] = {
        {"SELECT b.id, b.data, c.pic FROM b JOIN c ON c.bid = b.id ORDER BY c.k",
         "2,B2B2,C1 1,B1,C2"},
        {"SELECT c.pic, b.data FROM c LEFT JOIN b ON b.id = c.bid ORDER BY c.k",
         "C1,B2B2 C2,B1 C3,NULL"},
        {"SELECT x.data, y.data FROM b AS x JOIN b AS y ON y.id = x.id + 1 ORDER BY x.id",
         "B1,B2B2 B2B2,NULL"},
        {"SELECT *, c.* FROM b, c WHERE c.k = 11 AND b.id = 3", "3,NULL,11,1,C2,11,1,C2"},
        {"SELECT data, pic FROM b JOIN c ON c.bid = b.id ORDER BY k", "B2B2,C1 B1,C2"},
        {"SELECT id, (SELECT data FROM b AS o WHERE o.id = b.id + 1) FROM b ORDER BY id",
         "1,B2B2 2,NULL 3,NULL"},
        {"SELECT data FROM v WHERE id = 2", "B2B2"},
        {"SELECT w.bytes, b.data FROM w JOIN b ON b.id = w.k", "D1,B1"},
        {"SELECT DISTINCT data FROM b ORDER BY 1", "NULL B1 B2B2"},
        {"SELECT data AS id, id AS data FROM b ORDER BY id DESC", "B2B2,2 B1,1 NULL,3"},
        {"SELECT data AS d FROM b WHERE d IS NOT NULL", "B1 B2B2"},
        {"SELECT data FROM b WHERE id = 1 UNION ALL SELECT pic FROM c WHERE k = 12", "B1 C3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Ref<CTarnDBARowset> rowset = Open(c.source);
        ASSERT_TRUE(rowset);
        EXPECT_EQ(RowsText(*rowset), c.rows);
    }
}

// A BLOB is read from its row as the row is when read: written since the
// fetch, it gives the new bytes; deleted, it fails with a report.
TEST_F(SelectBlobTest, ABlobIsReadAsItsRowIsAtTheReadSQLiteOnly) {
    Ref<CTarnDBARowset> rowset =
        Open("SELECT c.pic, b.data FROM c JOIN b ON b.id = c.bid ORDER BY c.k");
    ASSERT_TRUE(rowset->MoveNext());
    Exec("UPDATE b SET data = x'EE' WHERE id = 2");
    Exec("DELETE FROM c WHERE k = 10");
    CArray<unsigned char, const unsigned char&> bytes;
    int isNull = 1;
    ASSERT_TRUE(rowset->GetColumnAsBytes(2, bytes, isNull)) << Report(*rowset);
    ASSERT_EQ(bytes.GetSize(), 1);
    EXPECT_EQ(bytes[0], 0xEE);
    ISequentialStream* stream = nullptr;
    unsigned long length = 0;
    EXPECT_FALSE(rowset->GetBLOBStream(1, &stream, isNull, length));
    EXPECT_STREQ(rowset->GetTarnErrorCode(), "SQLITE_ERROR");
    EXPECT_EQ(stream, nullptr);
    ASSERT_TRUE(rowset->MoveNext());
    EXPECT_EQ(RowText(*rowset), "C2,B1");
}

// An editable SELECT reads its BLOB in place too: the stored bytes until
// Update writes the row, the written ones after.
TEST_F(SelectBlobTest, AnEditedRowReadsItsStoredBlobSQLiteOnly) {
    Ref<CTarnDBARowset> rowset = Open("SELECT data, id FROM b ORDER BY id", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->MoveNext());
    const unsigned char written[] = {0x99};
    ASSERT_TRUE(rowset->SetColumnAsBytes(1, written, 1, 0)) << Report(*rowset);
    EXPECT_EQ(RowText(*rowset), "B1,1");
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(RowText(*rowset), "99,1");
    ASSERT_TRUE(rowset->MoveNext());
    EXPECT_EQ(RowText(*rowset), "B2B2,2");
}

// Whatever the SELECT looks like, a BLOB column that it names as a table's
// column is read in chunks: neither the statement's row nor its sorter holds it.
TEST_F(SelectBlobTest, BlobsOfTablesStreamInEveryFormOfSelectSQLiteOnly) {
    constexpr unsigned long kLength = 16UL << 20;
    Exec("DELETE FROM b");
    Exec("DELETE FROM c");
    {
        Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(WriteFromStream(*rowset, kLength)) << Report(*rowset);
    }
    Exec("INSERT INTO c SELECT 10, id, data FROM b");
    const struct {
        const char* source;
        unsigned long columns;
        std::vector<unsigned long> blobs;  // the columns that hold the value
    } cases[] = {
        {"SELECT * FROM \"b\" WHERE rowid = 1", 2, {2}},
        {"SELECT data AS d, id FROM b WHERE id = 1", 2, {1}},
        {"SELECT (b.data), -id FROM b ORDER BY 2", 2, {1}},
        {"SELECT id, length(data), data FROM b LIMIT 1 OFFSET 0", 3, {3}},
        {"SELECT c.pic, b.data FROM b JOIN c ON c.bid = b.id", 2, {1, 2}},
        {"SELECT x.*, c.k FROM b AS x, c WHERE c.bid = x.id", 3, {2}},
        {"SELECT b.data, c.* FROM b LEFT JOIN c ON c.bid = b.id ORDER BY c.k DESC", 4, {1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const PeakResidentGrowth growth;
        Ref<CTarnDBARowset> rowset = Open(c.source);
        ASSERT_TRUE(rowset && rowset->MoveNext() && !rowset->IsEOF());
        unsigned long count = 0;
        ASSERT_TRUE(rowset->GetColumnCount(count));
        EXPECT_EQ(count, c.columns);
        for (const unsigned long col : c.blobs) {
            ISequentialStream* stream = nullptr;
            int isNull = 1;
            unsigned long length = 0;
            ASSERT_TRUE(rowset->GetBLOBStream(col, &stream, isNull, length)) << Report(*rowset);
            EXPECT_EQ(length, kLength);
            bool matches = false;
            EXPECT_EQ(ReadPattern(*stream, 65536, matches), kLength);
            EXPECT_TRUE(matches);
            stream->Release();
        }
        EXPECT_LT(growth.KiB(), 8 * 1024)
            << "peak resident memory grew by " << growth.KiB() << " KiB";
    }
}

}  // namespace
}  // namespace dbatest
