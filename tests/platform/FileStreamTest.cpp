/*
 * Checks the file-backed IStream that SHCreateStreamOnFileA opens, and DeleteFileA, on files in
 * the fixture's temporary directory. The STGM flags of an open decide what the stream may do and
 * how it shares the file; the tests compare the HRESULTs, the counts and the bytes left on disk. A
 * successful open gives the caller one reference, and Release returns how many remain.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "StreamReading.h"
#include "TempDir.h"
#include "platform/ShellApi.h"

namespace {

class FileStreamTest : public TempDirTest {
  protected:
    // The unnamed ofstream is destroyed at the end of its statement, so the content is flushed and
    // the file closed before a test opens the path. A file of that name is replaced.
    std::string WriteFile(const std::string& name, const std::string& content) {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(FileStreamTest, ReadsAFileInPiecesAndReportsItsSize) {
    std::string content(5000, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats; index 37 gives
    // 259, stored as 3. Zero bytes and bytes above 127 are thus covered.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    const std::string path = WriteFile("data.bin", content);

    IStream* stream = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &stream),
              S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, content.size());
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.type, STGTY_STREAM);

    // 5000 is no multiple of 1023, so the end is reached with a short piece: 4 * 1023 + 908.
    EXPECT_EQ(ReadToEnd(stream, 1023), content);
    ULONG count = 0;
    EXPECT_EQ(stream->Write("x", 1, &count), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(FileStreamTest, StatGivesTheTrue64BitSize) {
    // Sparse files: sizes around 4 GiB without the disk space.
    const unsigned long long kSizes[] = {0ULL, 4294967295ULL, 4294967296ULL, 4294967301ULL,
                                         (8ULL << 30) + 3};
    // The sizes lie on both sides of 2^32. Cut to 32 bits, 4294967296 would come out as 0,
    // 4294967301 as 5 and the last one as 3.
    for (const unsigned long long size : kSizes) {
        const std::string path = PathOf("sparse.bin");
        // The same path serves each size. O_TRUNC empties it first, so that ftruncate then makes
        // the whole length a hole.
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << size;
        ::close(fd);

        IStream* stream = nullptr;
        ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &stream), S_OK);
        STATSTG stat;
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, size);
        stream->Release();
    }
}

TEST_F(FileStreamTest, MissingFileOrDirectoryFails) {
    // This starts as a non-null pointer that must not be followed, so the null check below shows
    // that a failed open clears the result.
    IStream* stream = reinterpret_cast<IStream*>(this);
    EXPECT_EQ(SHCreateStreamOnFileA(PathOf("missing").c_str(), STGM_READ, &stream),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(SHCreateStreamOnFileA(PathOf("no/such/dir").c_str(), STGM_READ, &stream),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(SHCreateStreamOnFileA(PathOf("").c_str(), STGM_READ, &stream), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(FAILED(SHCreateStreamOnFileA(nullptr, STGM_READ, &stream)));
    EXPECT_TRUE(FAILED(SHCreateStreamOnFileA(PathOf("x").c_str(), STGM_READ, nullptr)));
}

TEST_F(FileStreamTest, CreateTruncatesAndWritesThrough) {
    const std::string path = WriteFile("out.bin", "old content that is longer");
    IStream* stream = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_WRITE | STGM_CREATE, &stream), S_OK);
    ULONG written = 0;
    // The count of 5 takes in the zero byte and the character after it, which a write that stopped
    // at the terminator would lose.
    ASSERT_EQ(stream->Write("new\0!", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    char buffer[4];
    // 99 is more than the buffer could yield, so the 0 afterwards shows that a refused Read still
    // sets the count.
    ULONG read = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &read), STG_E_ACCESSDENIED);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->Commit(0), S_OK);
    stream->Release();
    EXPECT_EQ(ReadFile(path), std::string("new\0!", 5));
}

TEST_F(FileStreamTest, DenyWriteSharesWithReadersButNotWithAnExclusiveOpen) {
    const std::string path = WriteFile("shared.bin", "keep me");
    IStream* first = nullptr;
    IStream* second = nullptr;
    IStream* exclusive = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &first), S_OK);
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &second),
              S_OK);
    EXPECT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                                    &exclusive),
              STG_E_SHAREVIOLATION);
    EXPECT_EQ(exclusive, nullptr);
    EXPECT_EQ(ReadFile(path), "keep me") << "a refused open must not truncate";
    // Both readers let go before the exclusive open is tried again; the same flags that were
    // refused above then succeed.
    first->Release();
    second->Release();
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                                    &exclusive),
              S_OK);
    exclusive->Release();
}

TEST_F(FileStreamTest, SeekAndQueryInterface) {
    const std::string path = WriteFile("seek.bin", "0123456789");
    IStream* stream = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &stream), S_OK);
    ULARGE_INTEGER at;
    // Three back from the end of ten bytes is position 7.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{-3}, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 7u);
    char buffer[8];
    ULONG count = 0;
    // Only three bytes are left for a buffer of eight. A short read still returns S_OK, so the
    // caller has to go by the count.
    ASSERT_EQ(stream->Read(buffer, sizeof(buffer), &count), S_OK);
    EXPECT_EQ(std::string(buffer, count), "789");
    EXPECT_NE(stream->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, &at), S_OK);

    void* other = nullptr;
    // Success adds a reference, which makes two. The failed query further down adds none and
    // clears its result, so the two calls to Release return 1 and 0.
    ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, &other), S_OK);
    EXPECT_EQ(other, static_cast<void*>(stream));
    const GUID unknownGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(stream->QueryInterface(unknownGuid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

// Opening a FIFO without a writer for reading would wait for one: the open
// runs in a child process, where an alarm turns such a wait into a failure.
TEST_F(FileStreamTest, FilesWithoutASizeOpenWithoutWaitingButRefuseStat) {
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // The child answers through its exit code, 0 only when the open succeeded and Stat then
        // refused. The && keeps Stat from being called on a null stream after a failed open. Death
        // by the alarm is a signal and not an exit, so it fails the check too. _Exit leaves
        // without running the exit handlers inherited from the parent.
        EXPECT_EXIT(
            {
                ::alarm(10);
                IStream* stream = nullptr;
                STATSTG stat;
                const bool refused =
                    SHCreateStreamOnFileA(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                          &stream) == S_OK &&
                    stream->Stat(&stat, STATFLAG_NONAME) == STG_E_INVALIDFUNCTION;
                std::_Exit(refused ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST_F(FileStreamTest, DeleteFileRemovesOnlyExistingFiles) {
    const std::string path = WriteFile("gone.bin", "x");
    EXPECT_EQ(DeleteFileA(path.c_str()), 1);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    // The file is gone by now, so the same path serves as the missing one; 0 means failure here.
    EXPECT_EQ(DeleteFileA(path.c_str()), 0);
    EXPECT_EQ(DeleteFileA(nullptr), 0);
}

}  // namespace
