// The rowset's BLOB operations over a fake wrapped rowset: the failures the
// database cannot produce, the streams' references, the file edge cases and
// the 4 GiB limit.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FakeTarnDBA.h"
#include "FileContents.h"
#include "MemoryLimit.h"
#include "ScriptedSourceStream.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "platform/CFile.h"
#include "tests/platform/FileSizeLimit.h"
#include "tests/platform/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Stream = CVeskDBASequentialStream;

// Column numbers start at 1 and follow the order in which BLOBFakeRowset names its columns. A test
// picks the encoded or the untouched path through the rowset by its choice of number.
constexpr unsigned long kEncrypted = 1;  // "TnENEA_Data"
constexpr unsigned long kPlain = 2;      // "Data"
// One more than the largest length that fits 32 bits.
constexpr unsigned long long kFourGiB = 1ull << 32;

// Bytes that give a lost, repeated or swapped chunk away. `i * 131` alone repeats every 256 bytes,
// so blocks of 1024 would all look alike; `i / 251` shifts them, so byte 0 is 0, byte 1024 is 4
// and byte 2048 is 8. The value of a byte depends only on its index, so a shorter pattern is a
// prefix of a longer one, which the tests of partial reads rely on.
Bytes Pattern(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + i / 251);
    return bytes;
}

// Key generation signals success with a nonzero result. The check is an EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
CTarnBpEncryptionKey NewKey() {
    CTarnBpEncryptionKey key;
    EXPECT_NE(TarnBpGenerateEncryptionKey(key), 0);
    return key;
}

// Everything `stream` delivers until it ends or fails.
Bytes ReadAll(ISequentialStream* stream) {
    Bytes all;
    unsigned char chunk[4096];
    for (;;) {
        // Reset for each round, so that a failing read that leaves the count alone adds nothing to
        // the result.
        ULONG count = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &count);
        // The bytes are taken before the result is looked at, because a read may deliver its last
        // bytes together with a failure code. The caller cannot tell a failure from a normal end
        // and has to compare the bytes. The stream's reference stays with the caller.
        all.insert(all.end(), chunk, chunk + count);
        if (FAILED(hr) || count == 0) return all;
    }
}

// The stored BLOB format of `plain` under `key` (ByteCodec for an empty key).
Bytes StoredForm(const Bytes& plain, const CTarnBpEncryptionKey& key) {
    ScriptedSourceStream source(plain);
    // Reference counted, so it is created with `new` and given up with Release, never deleted or
    // placed on the stack. The source is a local, so the encoder has to let go of it before this
    // function returns.
    Stream* encoder = new Stream(key);
    EXPECT_EQ(encoder->AttachSource(&source, static_cast<ULONG>(plain.size()), Stream::ModeEncode),
              S_OK);
    Bytes stored = ReadAll(encoder);
    encoder->Release();
    return stored;
}

// A column stream that looks at a file before every read it serves: what
// bears the file's name while the value is being copied into it.
class WatchingStream : public ScriptedSourceStream {
  public:
    // `watched` is the path of the file to look at, normally the target of the copy in progress.
    WatchingStream(Bytes bytes, std::string watched)
        : ScriptedSourceStream(std::move(bytes)), m_watched(std::move(watched)) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        // Taken before any byte is served, so entry n shows the file as it was after n chunks had
        // been handed over. There is one entry per read, including an empty read at the end.
        seen.push_back(FileBytes(m_watched));
        return ScriptedSourceStream::Read(pv, cb, pcbRead);
    }

    std::vector<Bytes> seen;

  private:
    std::string m_watched;
};

// A wrapped rowset with an encrypted and a plain BLOB column. GetBLOBStream
// hands out `columnStream` (a new reference) with `storedLength`;
// SetBLOBStream records what it is given and, with `pull`, reads the stored
// bytes during the call.
class BLOBFakeRowset : public fake::FakeTarnDBARowset {
  public:
    // The order matters: the first column becomes number 1 (kEncrypted), the second number 2
    // (kPlain).
    BLOBFakeRowset() : FakeTarnDBARowset({{"TnENEA_Data", 128, 0, 1}, {"Data", 128, 0, 1}}) {}

    // Each successful GetBLOBStream adds a reference for the receiver. A test that finds the count
    // back at 1 afterwards knows that the rowset released what it was given.
    ISequentialStream* columnStream = nullptr;  // not owned
    int storedIsNull = 0;
    unsigned long storedLength = 0;

    // Switched off where the stream must outlive the call or where reading it would take too long,
    // as with the file of nearly 4 GiB.
    bool pull = true;
    bool setStreamGiven = false;
    unsigned long setLength = 0;
    // Starts as neither 0 nor 1, so a call that never arrived cannot pass for one that did.
    int setIsNull = -1;
    Bytes pulled;

    // Ignores the column number: both columns hand out the same stream, so any difference between
    // them comes from the rowset under test.
    int GetBLOBStream(unsigned long, ISequentialStream** stream, int& isNull,
                      unsigned long& length) override {
        const int result = Answer("GetBLOBStream");
        // A failing call returns before it touches an out parameter. Whatever the caller's
        // variables hold afterwards is then the doing of the rowset under test.
        if (result == 0) return 0;
        isNull = storedIsNull;
        length = storedLength;
        *stream = nullptr;
        // A NULL value has no stream, even when a test has set one.
        if (storedIsNull == 0 && columnStream != nullptr) {
            columnStream->AddRef();
            *stream = columnStream;
        }
        return result;
    }
    // The arguments are recorded even when the scripted answer is a failure, but the stream is
    // read only on success.
    int SetBLOBStream(unsigned long, ISequentialStream* stream, unsigned long length,
                      int isNull) override {
        const int result = Answer("SetBLOBStream");
        setStreamGiven = stream != nullptr;
        setLength = length;
        setIsNull = isNull;
        if (result != 0 && pull && stream != nullptr) pulled = ReadAll(stream);
        return result;
    }
};

// A rowset whose protected helpers the tests call directly.
class ExposedRowset : public fake::Recording<CVeskDBARowset1> {
  public:
    using CVeskDBARowset1::ReadSequentialStream;
};

// Puts an ExposedRowset over a BLOBFakeRowset, so that a test can script the column on one side
// and check results, reports and references on the other. Store sets up what a read will find; the
// set* fields and `pulled` of the fake show what a write passed down.
class RowsetBLOB : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A key object built from a single key serves both directions, so what the tests encode
        // with m_key can be read back through this rowset.
        m_rowset.Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
    }
    void TearDown() override {
        // Drops the reference that came with `new`. The rowset member is destroyed later, together
        // with the fixture.
        m_wrapped->Release();
        TempDirTest::TearDown();
    }

    // The column hands out a stream over `stored`, announcing `length` bytes.
    void Store(ScriptedSourceStream& stored, unsigned long length) {
        // The pointer is only borrowed: `stored` is usually a local of the test, so the column
        // must not be read once that local is gone. `length` may differ from what the stream
        // really delivers, which is how the tests build truncated values.
        m_wrapped->columnStream = &stored;
        m_wrapped->storedLength = length;
    }
    void ExpectOneDecodeFailure() {
        // An ASSERT, because the lines below index the first report. It leaves only this helper;
        // the test itself runs on.
        ASSERT_EQ(m_rowset.reports.size(), 1u);
        EXPECT_EQ(m_rowset.reports[0].message, veskdba::kMsgDecodeFailed);
        EXPECT_EQ(m_rowset.reports[0].code, veskdba::kCodeDecodeFailed);
        // A decode failure carries a code and a source name besides its message. The plain reports
        // checked by ExpectOneReport have no code.
        EXPECT_EQ(m_rowset.reports[0].file, "VeskDBARowset");
    }
    void ExpectOneReport(const char* message) {
        ASSERT_EQ(m_rowset.reports.size(), 1u);
        EXPECT_EQ(m_rowset.reports[0].message, message);
        EXPECT_FALSE(m_rowset.reports[0].hasCode);
    }

    CTarnBpEncryptionKey m_key = NewKey();
    BLOBFakeRowset* m_wrapped = new BLOBFakeRowset();
    ExposedRowset m_rowset;
};

// --- Binding and forwarding --------------------------------------------------

TEST(RowsetBLOBUnbound, EveryOperationFailsWithOneReportAndWritesNothing) {
    // Fourteen calls on a rowset that was never initialized: the get overloads by number and by
    // name, then the set overloads by number and by name. Each returns its result so that one loop
    // can check them all alike.
    const std::vector<std::function<int(CVeskDBARowset1&)>> operations = {
        [](CVeskDBARowset1& r) {
            CVeskDBABLOBData1* data = nullptr;
            const int result = r.GetBLOBColumn(kPlain, &data);
            EXPECT_EQ(data, nullptr);
            return result;
        },
        [](CVeskDBARowset1& r) {
            ISequentialStream* stream = nullptr;
            // 5 and 7 are values no real answer here would give, so finding them unchanged proves
            // that the out parameters were not written.
            int isNull = 5;
            unsigned long length = 7;
            const int result = r.GetBLOBColumn(kPlain, stream, isNull, length);
            EXPECT_EQ(stream, nullptr);
            EXPECT_EQ(isNull, 5);
            EXPECT_EQ(length, 7ul);
            return result;
        },
        [](CVeskDBARowset1& r) {
            ISequentialStream* stream = nullptr;
            int isNull = 5;
            return r.GetBLOBColumn(kPlain, stream, isNull);
        },
        [](CVeskDBARowset1& r) {
            int isNull = 5;
            // Neither the folder nor the file exists. Had the rowset tried the file first, the
            // report would speak of the open and not of the missing initialization.
            return r.GetBLOBColumn(kPlain, "/nonexistent/out.bin", isNull);
        },
        [](CVeskDBARowset1& r) {
            CVeskDBABLOBData1* data = nullptr;
            return r.GetBLOBColumn("Data", &data);
        },
        [](CVeskDBARowset1& r) {
            ISequentialStream* stream = nullptr;
            int isNull = 0;
            unsigned long length = 0;
            return r.GetBLOBColumn("Data", stream, isNull, length);
        },
        [](CVeskDBARowset1& r) {
            ISequentialStream* stream = nullptr;
            int isNull = 0;
            return r.GetBLOBColumn("Data", stream, isNull);
        },
        [](CVeskDBARowset1& r) {
            int isNull = 0;
            return r.GetBLOBColumn("Data", "/nonexistent/out.bin", isNull);
        },
        [](CVeskDBARowset1& r) {
            CVeskDBABLOBData1 data;
            return r.SetBLOBColumn(kPlain, &data);
        },
        [](CVeskDBARowset1& r) { return r.SetBLOBColumn(kPlain, nullptr, 0, 1); },
        [](CVeskDBARowset1& r) { return r.SetBLOBColumn(kPlain, "/nonexistent/in.bin", 0); },
        [](CVeskDBARowset1& r) {
            CVeskDBABLOBData1 data;
            return r.SetBLOBColumn("Data", &data);
        },
        [](CVeskDBARowset1& r) { return r.SetBLOBColumn("Data", nullptr, 0, 1); },
        [](CVeskDBARowset1& r) { return r.SetBLOBColumn("Data", "/nonexistent/in.bin", 0); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE("operation " + std::to_string(i));
        // A fresh rowset for every operation, so that the single report counted below belongs to
        // that operation alone.
        fake::Recording<CVeskDBARowset1> rowset;
        EXPECT_EQ(operations[i](rowset), 0);
        ASSERT_EQ(rowset.reports.size(), 1u);
        EXPECT_EQ(rowset.reports[0].message, veskdba::kMsgNotInitialized);
    }
}

TEST_F(RowsetBLOB, NullBufferPointersAreRefusedBeforeTheColumnIsTouched) {
    const std::vector<std::function<int(CVeskDBARowset1&)>> operations = {
        [](CVeskDBARowset1& r) { return r.GetBLOBColumn(kPlain, nullptr); },
        [](CVeskDBARowset1& r) { return r.GetBLOBColumn("TnENEA_Data", nullptr); },
        [](CVeskDBARowset1& r) { return r.SetBLOBColumn(kEncrypted, nullptr); },
        [](CVeskDBARowset1& r) { return r.SetBLOBColumn("Data", nullptr); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE("operation " + std::to_string(i));
        // The fixture's rowset is shared by the loop, so the reports of the previous operation
        // have to go before the next count.
        m_rowset.reports.clear();
        EXPECT_EQ(operations[i](m_rowset), 0);
        ExpectOneReport(veskdba::kMsgNullArgument);
    }
    // The refusal comes before the wrapped rowset is asked for anything, in either direction.
    EXPECT_EQ(m_wrapped->Calls("GetBLOBStream") + m_wrapped->Calls("SetBLOBStream"), 0);
}

TEST_F(RowsetBLOB, UnknownNamesAndWrappedFailuresGiveZeroWithoutAReport) {
    ScriptedSourceStream stored(Pattern(10));
    Store(stored, 10);
    CVeskDBABLOBData1* data = nullptr;
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    // An unknown name is settled in the lookup, so the wrapped rowset sees no BLOB call. The
    // second half of the test lets the calls through and makes the wrapped rowset answer 0.
    EXPECT_EQ(m_rowset.GetBLOBColumn("NoSuchColumn", &data), 0);
    EXPECT_EQ(m_rowset.SetBLOBColumn("NoSuchColumn", &stored, 10, 0), 0);
    EXPECT_EQ(m_wrapped->Calls("GetBLOBStream") + m_wrapped->Calls("SetBLOBStream"), 0);

    m_wrapped->SetResult("GetBLOBStream", 0);
    m_wrapped->SetResult("SetBLOBStream", 0);
    EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, &data), 0);
    EXPECT_EQ(m_rowset.GetBLOBColumn("Data", stream, isNull, length), 0);
    EXPECT_EQ(m_rowset.GetBLOBColumn(kEncrypted, PathOf("out.bin").c_str(), isNull), 0);
    EXPECT_EQ(m_rowset.SetBLOBColumn(kPlain, &stored, 10, 0), 0);
    EXPECT_EQ(m_rowset.SetBLOBColumn(kEncrypted, &stored, 10, 0), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(stream, nullptr);
    // The target file is not created before the wrapped rowset has answered.
    EXPECT_FALSE(Exists(PathOf("out.bin")));
    EXPECT_TRUE(m_rowset.reports.empty());
    // The encrypted write puts an encoding stream over `stored`; its reference has to be gone as
    // well, although the wrapped call failed.
    EXPECT_EQ(stored.RefCount(), 1u);
}

// --- Reading into a stream -------------------------------------------------------

TEST_F(RowsetBLOB, StreamReadGivesThePlainLengthAndHoldsTheOnlyReference) {
    const Bytes plain = Pattern(3000);
    const Bytes storedForm = StoredForm(plain, m_key);
    ScriptedSourceStream stored(storedForm);
    Store(stored, static_cast<unsigned long>(storedForm.size()));
    ISequentialStream* stream = nullptr;
    // Starts at 1, so the 0 expected below must have been written by the call.
    int isNull = 1;
    unsigned long length = 0;
    ASSERT_EQ(m_rowset.GetBLOBColumn("TnENEA_Data", stream, isNull, length), 1);
    EXPECT_EQ(isNull, 0);
    // The caller gets the decoded length, not the larger size of the stored form that the wrapped
    // rowset announced.
    EXPECT_EQ(length, 3000ul);
    EXPECT_EQ(stored.RefCount(), 2u);  // the decoding stream's own
    EXPECT_EQ(ReadAll(stream), plain);
    stream->Release();
    EXPECT_EQ(stored.RefCount(), 1u);
}

TEST_F(RowsetBLOB, StreamReadOfNullGivesNoStream) {
    m_wrapped->storedIsNull = 1;
    // The caller's pointer starts out non-null, so the test can see that a NULL value clears it
    // instead of leaving it alone.
    ScriptedSourceStream before(Bytes{});
    ISequentialStream* stream = &before;
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kEncrypted, stream, isNull), 1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(isNull, 1);
}

TEST_F(RowsetBLOB, StreamReadOfADamagedFrameFailsAsItOpens) {
    // One codec byte, four length bytes with the highest first, then the data. The frame promises
    // 9 bytes, which would make 5 + 9 = 14 in all, but only 7 are stored.
    ScriptedSourceStream stored({CVeskDBASequentialStream::ByteCodec, 0, 0, 0, 9, 1, 2});
    Store(stored, 7);
    ScriptedSourceStream before(Bytes{});
    ISequentialStream* stream = &before;
    int isNull = 0;
    unsigned long length = 0;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kEncrypted, stream, isNull, length), 0);
    // On failure the caller's stream pointer is left as it was, while the length already holds the
    // stored size. Only a successful open replaces it with the decoded length.
    EXPECT_EQ(stream, &before);
    EXPECT_EQ(length, 7ul);
    ExpectOneDecodeFailure();
    EXPECT_EQ(stored.RefCount(), 1u);
}

// The column stream has no error record: the rowset reports its failure.
TEST_F(RowsetBLOB, FailedPreparationLeavesTheStreamAndKeepsTheStoredLength) {
    ScriptedSourceStream stored(Bytes{});
    stored.SetResult(E_FAIL);
    Store(stored, 40);
    ScriptedSourceStream before(Bytes{});
    ISequentialStream* stream = &before;
    int isNull = 0;
    unsigned long length = 0;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kEncrypted, stream, isNull, length), 0);
    EXPECT_EQ(stream, &before);
    EXPECT_EQ(length, 40ul);
    // A stream that cannot be read is told apart from a damaged value: the message names the read,
    // and there is no decode code.
    ExpectOneReport(veskdba::kMsgStreamReadFailed);
    EXPECT_EQ(stored.RefCount(), 1u);
}

// --- Reading into a BLOB buffer --------------------------------------------------

TEST_F(RowsetBLOB, BlockReadNeverWritesPastTheBlock) {
    const size_t capacity = 2500;
    // 64 guard bytes follow the block. Anything written beyond the capacity would change their
    // 0xAA.
    Bytes block(capacity + 64, 0xAA);
    unsigned char* data = block.data();
    ScriptedSourceStream source(Pattern(3000));
    unsigned long length = capacity;
    EXPECT_EQ(m_rowset.ReadSequentialStream(&source, data, length), 1);
    // The read still returns 1, so the changed length is the only sign that the value did not fit.
    // With chunks of 1024, two fit (2048 bytes) and a third would reach 3072, past the 2500
    // available. Callers must compare the length with what they expected.
    EXPECT_NE(length, capacity);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 2048, Pattern(2048).begin()));
    EXPECT_EQ(Bytes(block.begin() + capacity, block.end()), Bytes(64, 0xAA));
}

TEST_F(RowsetBLOB, BlockReadStopsAtTheFirstShortChunk) {
    Bytes block(2048);
    unsigned char* data = block.data();
    ScriptedSourceStream source(Pattern(2048));
    unsigned long length = 2048;
    EXPECT_EQ(m_rowset.ReadSequentialStream(&source, data, length), 1);
    EXPECT_EQ(length, 2048ul);
    EXPECT_EQ(block, Pattern(2048));
    // The value fills the block exactly, so only a further read can show that nothing follows.
    EXPECT_EQ(source.Reads(), 3);  // 1024, 1024 and the empty one that ends it
}

TEST_F(RowsetBLOB, BufferReadFailsWhenTheCountDiffersFromTheLength) {
    // One value ends a byte early, the other runs far past the 100 bytes announced. Both must
    // fail, and the caller must not be given a partly filled buffer.
    for (const size_t delivered : {size_t{99}, size_t{3000}}) {
        SCOPED_TRACE(delivered);
        m_rowset.reports.clear();
        ScriptedSourceStream stored(Pattern(delivered));
        Store(stored, 100);
        CVeskDBABLOBData1* data = nullptr;
        EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, &data), 0);
        EXPECT_EQ(data, nullptr);
        ExpectOneDecodeFailure();
        EXPECT_EQ(stored.RefCount(), 1u);
    }
}

// A frame of a length that fits 32 bits, over a column stream that holds only
// its header: the whole-value buffer cannot be had under the cap.
TEST_F(RowsetBLOB, BufferReadThatRunsOutOfMemoryFailsWithAReport) {
    const MemoryLimit limit(256ul << 20);
    if (!limit.Active()) GTEST_SKIP() << "no address space cap under AddressSanitizer";
    // The header announces 0xFFFFFFF0 bytes, and with its own 5 bytes that makes the stored length
    // of 0xFFFFFFF5. The frame is therefore consistent, and the read gets as far as asking for
    // nearly 4 GiB under a cap of 256 MiB.
    ScriptedSourceStream stored({CVeskDBASequentialStream::ByteCodec, 0xFF, 0xFF, 0xFF, 0xF0});
    Store(stored, 0xFFFFFFF5ul);
    CVeskDBABLOBData1* data = nullptr;
    // Neither success nor failure, so an exception that skips the assignment cannot look like a
    // proper result of 0.
    int result = -1;
    EXPECT_NO_THROW(result = m_rowset.GetBLOBColumn(kEncrypted, &data));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data, nullptr);
    ExpectOneDecodeFailure();
    EXPECT_EQ(stored.RefCount(), 1u);
}

TEST_F(RowsetBLOB, FailedBlockIsReportedByTheReadAndByTheCaller) {
    ScriptedSourceStream stored(Bytes{});
    stored.SetResult(E_FAIL);
    Store(stored, 100);
    CVeskDBABLOBData1* data = nullptr;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, &data), 0);
    // ReadSequentialStream reports the failed block, and GetBLOBColumn reports again when it sees
    // that the read failed. Both reports are expected to be the same.
    ASSERT_EQ(m_rowset.reports.size(), 2u);
    for (const fake::Report& report : m_rowset.reports) {
        EXPECT_EQ(report.message, veskdba::kMsgDecodeFailed);
        EXPECT_EQ(report.code, veskdba::kCodeDecodeFailed);
    }
}

// --- Reading into a file -----------------------------------------------------------

// A column stream may end with S_OK or S_FALSE; a failure at the end loses the file.
struct FileReadCase {
    size_t length;
    HRESULT endResult;  // what the source returns for its short read
    // Counts the short read that ends the copy. 5000 bytes take three reads (2048, 2048, 904);
    // 4096 bytes also take three, the last one empty.
    int reads;
    int result;
};

class RowsetBLOBFileRead : public RowsetBLOB, public testing::WithParamInterface<FileReadCase> {};

TEST_P(RowsetBLOBFileRead, CopiesInChunksOf2048AndEndsOnTheFirstShortOne) {
    const FileReadCase c = GetParam();
    ScriptedSourceStream stored(Pattern(c.length));
    stored.SetShortReadResult(c.endResult);
    Store(stored, static_cast<unsigned long>(c.length));
    const std::string path = PathOf("out.bin");
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, path.c_str(), isNull), c.result);
    // The exact count shows that the copy stops at the first short chunk and does not ask again.
    EXPECT_EQ(stored.Reads(), c.reads);
    EXPECT_EQ(isNull, 0);
    if (c.result == 1) {
        EXPECT_EQ(FileBytes(path), Pattern(c.length));
        EXPECT_TRUE(m_rowset.reports.empty());
    } else {
        EXPECT_FALSE(Exists(path));
        ExpectOneDecodeFailure();
    }
}

// A failing end result matters only when the short read brings no bytes. With 5000 bytes the third
// read delivers 904 along with E_FAIL and the file is kept; with 2048 or 4096 bytes the last read
// is empty, so E_FAIL loses the file. S_FALSE counts as a success code.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RowsetBLOBFileRead,
    testing::Values(FileReadCase{0, S_OK, 1, 1}, FileReadCase{2047, S_OK, 1, 1},
                    FileReadCase{2048, S_OK, 2, 1}, FileReadCase{2048, S_FALSE, 2, 1},
                    FileReadCase{2048, E_FAIL, 2, 0}, FileReadCase{5000, S_OK, 3, 1},
                    FileReadCase{5000, E_FAIL, 3, 1}, FileReadCase{4096, E_FAIL, 3, 0}));

TEST_F(RowsetBLOB, FileReadOfAValueShorterThanAnnouncedLeavesNoFile) {
    const Bytes plain = Pattern(5000);
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        m_rowset.reports.clear();
        // Encrypted: the stored value lost its last blocks. Plain: the column
        // announces more than it delivers.
        Bytes bytes = encrypted ? StoredForm(plain, m_key) : plain;
        // 21 + 3 * 1024 = 3093 ends exactly on a block boundary, and the shortened size is also
        // the one announced. Neither a broken block nor the column length shows the loss, so it
        // has to be noticed from the number of decoded bytes. The plain value ends on a chunk
        // boundary, 904 bytes short of the 5000 announced.
        bytes.resize(encrypted ? 21 + 3 * 1024 : 4096);
        ScriptedSourceStream stored(bytes);
        Store(stored, encrypted ? static_cast<unsigned long>(bytes.size()) : 5000);
        const std::string path = PathOf("short.bin");
        int isNull = 0;
        EXPECT_EQ(m_rowset.GetBLOBColumn(encrypted ? kEncrypted : kPlain, path.c_str(), isNull), 0);
        EXPECT_FALSE(Exists(path));
        ExpectOneDecodeFailure();
    }
}

TEST_F(RowsetBLOB, FileReadWithoutAFileNameReadsNothing) {
    ScriptedSourceStream stored(Pattern(100));
    Store(stored, 100);
    int isNull = 0;
    // No file name is not an error: the call succeeds without reading, and still releases the
    // column stream it was handed.
    EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, static_cast<const char*>(nullptr), isNull), 1);
    EXPECT_EQ(stored.Reads(), 0);
    EXPECT_EQ(stored.RefCount(), 1u);
}

TEST_F(RowsetBLOB, FileReadOfNullTouchesNoFile) {
    m_wrapped->storedIsNull = 1;
    const std::string path = PathOf("kept.bin");
    std::ofstream(path) << "kept";
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, path.c_str(), isNull), 1);
    EXPECT_EQ(isNull, 1);
    // A NULL value neither empties nor removes the file that is already there; the caller has to
    // look at isNull.
    EXPECT_EQ(FileBytes(path), Bytes({'k', 'e', 'p', 't'}));
}

// The value goes to a new file beside the target, readable by its owner only,
// which takes the target's name once complete: a reader, or a process killed
// midway, never finds part of the value under that name.
TEST_F(RowsetBLOB, FileReadReplacesTheTargetOnlyWhenTheValueIsComplete) {
    const std::string path = PathOf("out.bin");
    std::ofstream(path) << "kept";
    // Set explicitly, as the mode of a newly created file depends on the umask. The 0600 found at
    // the end can then only come from the replacement file.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    WatchingStream stored(Pattern(5000), path);
    Store(stored, 5000);
    int isNull = 0;
    ASSERT_EQ(m_rowset.GetBLOBColumn(kPlain, path.c_str(), isNull), 1);
    // 5000 bytes take three reads of up to 2048, and before each of them the old content must
    // still be under the name.
    ASSERT_EQ(stored.seen.size(), 3u);
    for (const Bytes& seen : stored.seen) EXPECT_EQ(seen, Bytes({'k', 'e', 'p', 't'}));
    EXPECT_EQ(FileBytes(path), Pattern(5000));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The temporary file was renamed and not copied, so nothing else remains in the folder.
    EXPECT_EQ(Entries(Dir()), std::set<std::string>({"out.bin"}));
}

TEST_F(RowsetBLOB, FileReadReplacesALinkAndNeverWritesThroughIt) {
    const std::string other = PathOf("other.bin");
    std::ofstream(other) << "other";
    const std::string link = PathOf("link.bin");
    ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
    ScriptedSourceStream stored(Pattern(100));
    Store(stored, 100);
    int isNull = 0;
    ASSERT_EQ(m_rowset.GetBLOBColumn(kPlain, link.c_str(), isNull), 1);
    EXPECT_EQ(FileBytes(other), Bytes({'o', 't', 'h', 'e', 'r'}));
    struct stat info;
    // lstat looks at the link's own name without following it, and finds a regular file: the
    // rename replaced the link, while its former target kept its bytes.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(FileBytes(link), Pattern(100));
}

// Whatever goes wrong, the caller's file keeps its bytes and no other file is
// left beside it.
TEST_F(RowsetBLOB, FailedFileReadLeavesAnExistingFileAsItWas) {
    // Stored once under m_key and shared by two cases. Cut to 2000 bytes, it has 1979 left after
    // the first 21, which is one whole block of 1024 and 955 bytes of the next.
    const Bytes keyCipher = StoredForm(Pattern(3000), m_key);
    const struct {
        const char* name;
        unsigned long column;
        Bytes bytes;
        unsigned long storedLength;
        HRESULT endResult;
        // False stands for a rowset that can encode but not decode. It reads an encrypted value as
        // NULL: result 1, isNull 1, no report, and the file stays untouched.
        bool withDecodeKey;
        int result;
        int isNull;
        int reports;
    } cases[] = {
        {"value shorter than announced", kPlain, Pattern(4096), 5000, S_OK, true, 0, 0, 1},
        {"column stream fails at its end", kPlain, Pattern(2048), 2048, E_FAIL, true, 0, 0, 1},
        {"damaged frame", kEncrypted, {2, 0, 0, 0, 1}, 5, S_OK, true, 0, 0, 1},
        {"value cut inside a block", kEncrypted, Bytes(keyCipher.begin(), keyCipher.begin() + 2000),
         static_cast<unsigned long>(keyCipher.size()), S_OK, true, 0, 0, 1},
        {"no decode key", kEncrypted, keyCipher, static_cast<unsigned long>(keyCipher.size()), S_OK,
         false, 1, 1, 0},
    };
    const std::string path = PathOf("kept.bin");
    std::ofstream(path) << "kept";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own keys and an empty list of reports, so it wraps the fixture's
        // fake in a rowset of its own.
        ExposedRowset rowset;
        // With two keys given, the first is for decoding and the second for encoding.
        rowset.Initialize(m_wrapped, c.withDecodeKey
                                         ? CVeskDBAEncryptionKey(m_key)
                                         : CVeskDBAEncryptionKey(CTarnBpEncryptionKey(), m_key));
        ScriptedSourceStream stored(c.bytes);
        stored.SetShortReadResult(c.endResult);
        Store(stored, c.storedLength);
        int isNull = 0;
        EXPECT_EQ(rowset.GetBLOBColumn(c.column, path.c_str(), isNull), c.result);
        EXPECT_EQ(isNull, c.isNull);
        EXPECT_EQ(rowset.reports.size(), static_cast<size_t>(c.reports));
        EXPECT_EQ(FileBytes(path), Bytes({'k', 'e', 'p', 't'}));
        // Checks for a leftover temporary file after every case, since the next one would
        // otherwise hide which case left it.
        EXPECT_EQ(Entries(Dir()), std::set<std::string>({"kept.bin"}));
    }
}

// The new file cannot be made, or cannot be written: the report says so, with
// the system's reason, and never blames the value.
TEST_F(RowsetBLOB, FileReadIntoALockedFileFailsAndLeavesItAlone) {
    const std::string path = PathOf("locked.bin");
    std::ofstream(path) << "kept";
    // Stays open across the call and so keeps the lock. A rename takes no notice of a lock on the
    // file it replaces, so the refusal has to come from an attempt on the target itself.
    CFile holder;
    ASSERT_TRUE(holder.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive));
    ScriptedSourceStream stored(Pattern(100));
    Store(stored, 100);
    int isNull = 0;
    EXPECT_EQ(m_rowset.GetBLOBColumn(kPlain, path.c_str(), isNull), 0);
    ExpectOneReport(
        (std::string(veskdba::kMsgFileOpenFailed) + "(" + std::strerror(EWOULDBLOCK) + ")")
            .c_str());
    EXPECT_EQ(FileBytes(path), Bytes({'k', 'e', 'p', 't'}));
}

// /proc/self/comm is a file its owner may write, in a folder where no file
// can be created, not even by root.
TEST_F(RowsetBLOB, FileReadBesideWhichNoFileCanBeMadeSaysWhy) {
    const std::string comm = "/proc/self/comm";
    const Bytes before = FileBytes(comm);
    // Establishes that the target alone would not stop the write, so the failure below must come
    // from creating the new file beside it.
    ASSERT_EQ(::access(comm.c_str(), W_OK), 0);
    // Both columns are tried, because the encrypted value goes through the decoding stream on its
    // way to the file and must end in the same report.
    for (const unsigned long column : {kPlain, kEncrypted}) {
        SCOPED_TRACE(column);
        m_rowset.reports.clear();
        const Bytes value = column == kPlain ? Pattern(100) : StoredForm(Pattern(100), m_key);
        ScriptedSourceStream stored(value);
        Store(stored, static_cast<unsigned long>(value.size()));
        int isNull = 0;
        EXPECT_EQ(m_rowset.GetBLOBColumn(column, comm.c_str(), isNull), 0);
        ExpectOneReport(
            (std::string(veskdba::kMsgFileOpenFailed) + "(" + std::strerror(ENOENT) + ")").c_str());
        EXPECT_EQ(FileBytes(comm), before);
    }
}

// A small tmpfs stands in for a full disk; mounting it takes privileges.
TEST_F(RowsetBLOB, FileReadOntoAFullDiskLeavesNoPartialFile) {
    const std::string mountPoint = PathOf("small");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    // Skipped and not failed where the process may not mount, as in an ordinary user's run.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    }
    // Unmounts however the test body is left, early returns included. Locals are destroyed before
    // TearDown, so the mount is gone by the time the temporary folder is dealt with.
    struct Unmount {
        std::string path;
        ~Unmount() { EXPECT_EQ(::umount(path.c_str()), 0); }
    } unmount{mountPoint};
    const std::string path = mountPoint + "/out.bin";
    for (const unsigned long column : {kEncrypted, kPlain}) {
        SCOPED_TRACE(column);
        m_rowset.reports.clear();
        const Bytes plain = Pattern(300 * 1024);
        const Bytes value = column == kPlain ? plain : StoredForm(plain, m_key);
        ScriptedSourceStream source(value);
        Store(source, static_cast<unsigned long>(value.size()));
        int isNull = 0;
        EXPECT_EQ(m_rowset.GetBLOBColumn(column, path.c_str(), isNull), 0);
        EXPECT_FALSE(Exists(path));
        // The partial file has been removed, not just left without its final name. This also gives
        // the second column an empty disk to start from.
        EXPECT_EQ(Entries(mountPoint), std::set<std::string>());
        ExpectOneReport(
            (std::string(veskdba::kMsgFileWriteFailed) + "(" + std::strerror(ENOSPC) + ")")
                .c_str());
    }
}

// The file size limit (`ulimit -f`) fails the write as a full disk does; it
// needs no privileges.
TEST_F(RowsetBLOB, FileReadBeyondTheFileSizeLimitSaysSo) {
    const Bytes value = Pattern(300 * 1024);
    ScriptedSourceStream source(value);
    Store(source, static_cast<unsigned long>(value.size()));
    const std::string path = PathOf("out.bin");
    int isNull = 0;
    int result = 0;
    {
        // The limit applies to the whole process, so it covers only the call under test and is
        // gone before gtest writes any failure message.
        FileSizeLimit limit(64 * 1024);
        result = m_rowset.GetBLOBColumn(kPlain, path.c_str(), isNull);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Entries(Dir()), std::set<std::string>());
    ExpectOneReport(
        (std::string(veskdba::kMsgFileWriteFailed) + "(" + std::strerror(EFBIG) + ")").c_str());
}

// --- Writing ----------------------------------------------------------------------

TEST_F(RowsetBLOB, StreamWriteEncryptsAndGivesTheCallersStreamBack) {
    const Bytes plain = Pattern(2046);
    ScriptedSourceStream source(plain);
    ASSERT_EQ(m_rowset.SetBLOBColumn("TnENEA_Data", &source, 2046, 0), 1);
    EXPECT_EQ(m_wrapped->setIsNull, 0);
    // 2046 plain bytes become 21 + 2 * 1024 = 2069 stored ones. The length passed down has to be
    // the stored size, known before the stream is read, and the next check holds the bytes really
    // delivered against it.
    EXPECT_EQ(m_wrapped->setLength, 21ul + 2 * 1024);
    ASSERT_EQ(m_wrapped->pulled.size(), m_wrapped->setLength);
    ScriptedSourceStream stored(m_wrapped->pulled);
    // Decodes with a separate stream, so the check does not depend on the rowset's own read path.
    Stream* decoder = new Stream(m_key);
    ASSERT_EQ(decoder->AttachSource(&stored, m_wrapped->setLength, Stream::ModeDecode), S_OK);
    EXPECT_EQ(ReadAll(decoder), plain);
    decoder->Release();
    EXPECT_EQ(source.RefCount(), 1u);
}

// Column 1 is the encrypted one; a number beyond 32 bits is never narrowed to it.
TEST_F(RowsetBLOB, ColumnNumbersBeyond32BitsAreNotTakenForAnEncryptedColumn) {
    const Bytes plain = Pattern(10);
    ScriptedSourceStream source(plain);
    // Cut to 32 bits this number would be 1. The unchanged length of 10 and the unchanged bytes
    // show that no encoder was put in between.
    ASSERT_EQ(m_rowset.SetBLOBColumn((1ul << 32) + 1, &source, 10, 0), 1);
    EXPECT_EQ(m_wrapped->setLength, 10ul);
    EXPECT_EQ(m_wrapped->pulled, plain);
}

TEST_F(RowsetBLOB, WrappedRowsetMayKeepTheStreamAndReadItLater) {
    const Bytes plain = Pattern(500);
    CVeskDBABLOBData1 buffer;
    buffer.Copy(plain.data(), 500);
    // Keeps the stream the wrapped rowset is given, as a database that writes
    // the row later would.
    struct Keeping : BLOBFakeRowset {
        ISequentialStream* kept = nullptr;
        int SetBLOBStream(unsigned long col, ISequentialStream* stream, unsigned long length,
                          int isNull) override {
            // The reference is what entitles the fake to use the stream after the call; the rowset
            // drops its own when it returns.
            stream->AddRef();
            kept = stream;
            return BLOBFakeRowset::SetBLOBStream(col, stream, length, isNull);
        }
    };
    Keeping* wrapped = new Keeping();
    // Otherwise the base class would drain the stream during the call and leave nothing to read
    // later.
    wrapped->pull = false;
    ExposedRowset rowset;
    rowset.Initialize(wrapped, CVeskDBAEncryptionKey(m_key));
    ASSERT_EQ(rowset.SetBLOBColumn(kPlain, &buffer), 1);
    // Cleared before the stream is read: the stream must keep the bytes alive by itself and not
    // point into the caller's buffer.
    buffer.Clear();
    EXPECT_EQ(ReadAll(wrapped->kept), plain);
    wrapped->kept->Release();
    wrapped->Release();
}

TEST_F(RowsetBLOB, BufferWriteOfNullOrEmptyValues) {
    CVeskDBABLOBData1 buffer;
    // A buffer that was never filled stands for NULL and is passed down without a stream.
    ASSERT_EQ(m_rowset.SetBLOBColumn("TnENEA_Data", &buffer), 1);
    EXPECT_FALSE(m_wrapped->setStreamGiven);
    EXPECT_EQ(m_wrapped->setIsNull, 1);

    // Attaching no bytes makes the value empty but no longer NULL. The wrapped rowset then gets a
    // stream that ends at once, with length 0.
    buffer.Attach(nullptr, 0);
    ASSERT_EQ(m_rowset.SetBLOBColumn(kPlain, &buffer), 1);
    EXPECT_TRUE(m_wrapped->setStreamGiven);
    EXPECT_EQ(m_wrapped->setIsNull, 0);
    EXPECT_EQ(m_wrapped->setLength, 0ul);
    EXPECT_TRUE(m_wrapped->pulled.empty());
}

TEST_F(RowsetBLOB, NullWriteFromAFileNeverOpensIt) {
    // The file does not exist, so the result of 1 shows that the null flag is looked at before the
    // file.
    ASSERT_EQ(m_rowset.SetBLOBColumn(kEncrypted, PathOf("missing.bin").c_str(), 1), 1);
    EXPECT_FALSE(m_wrapped->setStreamGiven);
    EXPECT_EQ(m_wrapped->setLength, 0ul);
    EXPECT_EQ(m_wrapped->setIsNull, 1);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(RowsetBLOB, WriteFromAMissingFileReportsTheOpen) {
    EXPECT_EQ(m_rowset.SetBLOBColumn(kPlain, PathOf("missing.bin").c_str(), 0), 0);
    ExpectOneReport(veskdba::kMsgFileOpenFailed);
    // The file is opened before the wrapped rowset is called, so the column stays as it was.
    EXPECT_EQ(m_wrapped->Calls("SetBLOBStream"), 0);
}

// A FIFO has no size to store. The test holds it open for writing, so that no
// open of it waits for a writer.
TEST_F(RowsetBLOB, WriteFromAFileWithoutASizeIsRefused) {
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening with O_RDWR returns at once on Linux, where O_WRONLY would wait for a reader.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(m_rowset.SetBLOBColumn(kEncrypted, fifo.c_str(), 0), 0);
    ExpectOneReport(veskdba::kMsgFileSizeFailed);
    EXPECT_EQ(m_wrapped->Calls("SetBLOBStream"), 0);
    ::close(writer);
}

TEST_F(RowsetBLOB, FilesOf4GiBAreRefusedAndOneByteLessIsAccepted) {
    m_wrapped->pull = false;  // the sparse file is never read
    const std::string path = PathOf("sparse.bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size without writing data, so the file takes up next to no disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFourGiB)), 0);
    EXPECT_EQ(m_rowset.SetBLOBColumn(kPlain, path.c_str(), 0), 0);
    ExpectOneReport(veskdba::kMsgFileTooLarge);
    EXPECT_EQ(m_wrapped->Calls("SetBLOBStream"), 0);

    m_rowset.reports.clear();
    // 4 GiB less one is 0xFFFFFFFF, the largest length that 32 bits can hold.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFourGiB - 1)), 0);
    ::close(fd);
    EXPECT_EQ(m_rowset.SetBLOBColumn("Data", path.c_str(), 0), 1);
    EXPECT_EQ(m_wrapped->setLength, 0xFFFFFFFFul);
    EXPECT_EQ(m_wrapped->setIsNull, 0);
    EXPECT_TRUE(m_rowset.reports.empty());
    // Encrypted, the same file has no stored form within 32 bits.
    EXPECT_EQ(m_rowset.SetBLOBColumn("TnENEA_Data", path.c_str(), 0), 0);
    // The one call is the plain write above. The encrypted write is refused before it gets that
    // far, and without a report, unlike the plain file that was too large.
    EXPECT_EQ(m_wrapped->Calls("SetBLOBStream"), 1);
    EXPECT_TRUE(m_rowset.reports.empty());
}

TEST_F(RowsetBLOB, StreamLengthsBeyond32BitsAreRefused) {
    ScriptedSourceStream source(Pattern(10));
    // Cut to 32 bits this length would be 0, and the value would be stored as empty. It is refused
    // before the wrapped rowset is called, and no reference to the source is kept.
    EXPECT_EQ(m_rowset.SetBLOBColumn(kPlain, &source, 0x100000000ul, 0), 0);
    EXPECT_EQ(m_wrapped->Calls("SetBLOBStream"), 0);
    EXPECT_EQ(source.RefCount(), 1u);
}

}  // namespace
