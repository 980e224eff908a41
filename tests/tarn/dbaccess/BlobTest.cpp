// BLOBs moving through streams in chunks, in both directions.
#include <algorithm>
#include <string>
#include <vector>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"
#include "tests/support/TestBackend.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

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
// holds bytes alone.
TEST_F(BlobTest, TextAndNumbersInABlobColumnAreReadFromTheTableWhenAskedSQLiteOnly) {
    Exec("INSERT INTO b VALUES (1, '" + Cp932("文字") + "'), (2, 42)");
    Ref<CTarnDBARowset> rowset = Open("b");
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

}  // namespace
}  // namespace dbatest
