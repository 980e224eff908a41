// A bytea too large to come whole with its row comes with its length and
// first bytes: a reader of the headers of many values sends nothing per row,
// and a reader of a whole value gets it exactly, one version of it, or a
// failed read.
#include <algorithm>
#include <string>
#include <vector>

#include "DbaTestSupport.h"

namespace dbatest {
namespace {

constexpr unsigned long kInlineBytes = 2048;  // the largest value that comes whole
constexpr unsigned long kHeadBytes = 64;      // of a larger one, what comes with its row
constexpr unsigned long kMiB = 1UL << 20;
constexpr ULONG kPiece = 65521;

std::vector<unsigned char> Pattern(unsigned long length) {
    std::vector<unsigned char> bytes(length);
    for (unsigned long i = 0; i < length; ++i) bytes[i] = PatternByte(i);
    return bytes;
}

class PostgreSQLByteaHeadTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec("CREATE TABLE b (id int PRIMARY KEY, data bytea)");
    }

    // Row `id` of b, its value `length` pattern bytes.
    void Insert(long id, unsigned long length) {
        const std::vector<unsigned char> bytes = Pattern(length);
        Ref<CTarnDBARowset> writer = Open("b", TARNDBA_UPDATABLE);
        ASSERT_TRUE(
            writer && writer->AddNew() && writer->SetColumn(1, id, 0) &&
            writer->SetColumnAsBytes(2, bytes.data(), static_cast<unsigned int>(length), 0) &&
            writer->Update())
            << Report(*writer);
    }

    // The scans of table b that the server counted so far: each statement
    // that reads a value by its row's key makes one. The session hands its
    // figures to the statistics before its next idle when told to.
    long long ScansOfB() {
        Exec("SELECT pg_stat_force_next_flush()");
        m_database.Exec("SELECT pg_stat_clear_snapshot()");
        return std::stoll(
            m_database.QueryText("SELECT seq_scan + coalesce(idx_scan, 0) FROM pg_stat_user_tables "
                                 "WHERE relid = 'b'::regclass"));
    }

    // Every row of b, reading from each value its length and `header` bytes,
    // and all of it in the first `whole` rows.
    void ReadRows(unsigned long length, ULONG header, int whole) {
        Ref<CTarnDBARowset> rowset = Open("SELECT id, data FROM b");
        ASSERT_TRUE(rowset);
        const std::vector<unsigned char> expected = Pattern(length);
        for (int row = 0; rowset->MoveNext() && !rowset->IsEOF(); ++row) {
            if (header == 0 && row >= whole) continue;
            const unsigned long most = row < whole ? length + 1 : header;
            std::vector<unsigned char> read;
            ASSERT_TRUE(ReadValue(*rowset, length, header, most, read)) << row;
            EXPECT_EQ(read.size(), std::min(most, length)) << row;
            EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin())) << row;
        }
        EXPECT_TRUE(rowset->IsEOF()) << Report(*rowset);
    }

    // Column 2 of the current row, announced as `length` bytes: `first`
    // bytes in one read, then pieces until `most` bytes in all or the end,
    // into `read`. Fails at a failed read.
    static testing::AssertionResult ReadValue(CTarnDBARowset& rowset, unsigned long length,
                                              ULONG first, unsigned long most,
                                              std::vector<unsigned char>& read) {
        ISequentialStream* stream = nullptr;
        int isNull = 1;
        unsigned long announced = 0;
        if (!rowset.GetBLOBStream(2, &stream, isNull, announced) || isNull) {
            return testing::AssertionFailure() << "no stream: " << Report(rowset);
        }
        Ref<ISequentialStream> owned(stream);
        if (announced != length) return testing::AssertionFailure() << "announced " << announced;
        read.assign(most, 0);
        unsigned long total = 0;
        ULONG wanted = static_cast<ULONG>(std::min<unsigned long>(first, most));
        while (wanted > 0) {
            ULONG got = 0;
            const HRESULT hr = stream->Read(read.data() + total, wanted, &got);
            if (FAILED(hr)) return testing::AssertionFailure() << "read failed at " << total;
            total += got;
            if (got < wanted) break;
            wanted = static_cast<ULONG>(std::min<unsigned long>(kPiece, most - total));
        }
        read.resize(total);
        return testing::AssertionSuccess();
    }
};

TEST_F(PostgreSQLByteaHeadTest, ReadingTheHeadersOfLargeValuesSendsNoStatementPerRow) {
    constexpr unsigned long kLength = 4096;
    constexpr int kRows = 300;  // more than the first fetch brings
    constexpr ULONG kHeader = 21;
    Insert(1, kLength);
    Exec("INSERT INTO b SELECT g, (SELECT data FROM b WHERE id = 1) FROM generate_series(2, " +
         std::to_string(kRows) + ") g");
    long long before = ScansOfB();
    ReadRows(kLength, 0, 0);
    const long long walk = ScansOfB() - before;
    before = ScansOfB();
    ReadRows(kLength, kHeader, 0);
    EXPECT_EQ(ScansOfB() - before, walk);
    // Each value read whole is read by its key: the count shows it.
    before = ScansOfB();
    ReadRows(kLength, kHeader, 3);
    EXPECT_EQ(ScansOfB() - before, walk + 3);
}

// However the reads fall about the bytes that came with the row, in either
// text form of the server, the value reads back exactly.
TEST_F(PostgreSQLByteaHeadTest, AValueReadWholeComesBackExactAcrossItsFirstBytes) {
    const unsigned long lengths[] = {kInlineBytes + 1, kInlineBytes + 2, 4096, kMiB + 1};
    const ULONG firstReads[] = {1, kHeadBytes - 1, kHeadBytes, kHeadBytes + 1, kPiece};
    for (unsigned long i = 0; i < std::size(lengths); ++i) {
        Insert(static_cast<long>(i), lengths[i]);
    }
    for (const char* form : {"hex", "escape"}) {
        Exec(std::string("SET bytea_output = ") + form);
        for (const ULONG first : firstReads) {
            Ref<CTarnDBARowset> rowset = Open("SELECT id, data FROM b ORDER BY id");
            ASSERT_TRUE(rowset);
            for (const unsigned long length : lengths) {
                ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF()) << Report(*rowset);
                std::vector<unsigned char> read;
                ASSERT_TRUE(ReadValue(*rowset, length, first, length + 1, read))
                    << form << " " << length << " " << first;
                EXPECT_EQ(read, Pattern(length)) << form << " " << length << " " << first;
            }
        }
    }
}

// The row changes after its fetch, before its value is read past the bytes
// that came with it: the stream gives the value as it is then, where that is
// as long and begins with what was already read; else the read fails.
TEST_F(PostgreSQLByteaHeadTest, AValueChangedSinceItsFetchReadsAsOneVersionOrFails) {
    constexpr unsigned long kLength = 4096;
    struct Case {
        const char* change;
        ULONG first;
        long changedByte;  // of the value read, where it became 0xFF; -1 for none
        bool fails;
    };
    const Case cases[] = {
        {"UPDATE b SET data = overlay(data PLACING '\\xff' FROM 3001)", 21, 3000, false},
        {"UPDATE b SET data = overlay(data PLACING '\\xff' FROM 1)", kHeadBytes + 1, 0, false},
        {"UPDATE b SET data = overlay(data PLACING '\\xff' FROM 1)", 10, -1, true},
        {"UPDATE b SET data = data || '\\x00'::bytea", 21, -1, true},
        {"DELETE FROM b", 21, -1, true},
    };
    for (const Case& c : cases) {
        Exec("DELETE FROM b");
        Insert(1, kLength);
        Ref<CTarnDBARowset> rowset = Open("SELECT id, data FROM b");
        ASSERT_TRUE(rowset && rowset->MoveNext() && !rowset->IsEOF());
        Exec(c.change);
        ISequentialStream* stream = nullptr;
        int isNull = 1;
        unsigned long announced = 0;
        ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, announced)) << Report(*rowset);
        Ref<ISequentialStream> owned(stream);
        ASSERT_EQ(announced, kLength) << c.change;
        std::vector<unsigned char> read(kLength + 1);
        ULONG got = 0;
        ASSERT_EQ(stream->Read(read.data(), c.first, &got), S_OK) << c.change;
        ULONG rest = 0;
        const HRESULT hr = stream->Read(read.data() + got, kLength + 1 - got, &rest);
        if (c.fails) {
            EXPECT_EQ(hr, STG_E_READFAULT) << c.change;
            EXPECT_EQ(stream->Read(read.data(), 1, &rest), STG_E_READFAULT) << c.change;
            continue;
        }
        EXPECT_EQ(hr, S_FALSE) << c.change;
        ASSERT_EQ(got + rest, kLength) << c.change;
        read.resize(kLength);
        std::vector<unsigned char> expected = Pattern(kLength);
        expected[static_cast<std::size_t>(c.changedByte)] = 0xFF;
        EXPECT_EQ(read, expected) << c.change;
    }
}

}  // namespace
}  // namespace dbatest
