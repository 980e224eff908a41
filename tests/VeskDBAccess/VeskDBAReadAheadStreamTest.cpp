/*
 * Drives the read-ahead stream over scripted sources that count reads, cap their size or return
 * chosen results. The stream holds a reference on its source and reads ahead by chunks, so many
 * small requests cost few source reads and a large request can span several chunks. A Read that
 * delivers bytes gives S_OK even when it is short; one that delivers none passes on the source's
 * own result.
 */
#include "VeskDBAccess/VeskDBAReadAheadStream.h"

#include <gtest/gtest.h>

#include <vector>

#include "ScriptedSourceStream.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Stream = CVeskDBAReadAheadStream;
constexpr ULONG kChunk = Stream::kChunkLength;

Bytes Pattern(size_t length) {
    Bytes bytes(length);
    // i * 7 alone repeats every 256 bytes; the extra step every 509 bytes breaks that, so long
    // runs shifted by 256 no longer match.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 509);
    return bytes;
}

TEST(ReadAheadStream, SmallRequestsYieldTheSourceWithOneSourceReadPerChunk) {
    const Bytes plain = Pattern(2 * kChunk + 100);
    ScriptedSourceStream source(plain);
    Stream* stream = new Stream(&source);
    EXPECT_EQ(source.RefCount(), 2u);
    Bytes read;
    unsigned char part[1023];
    for (;;) {
        ULONG count = 0;
        ASSERT_EQ(stream->Read(part, sizeof part, &count), S_OK);
        read.insert(read.end(), part, part + count);
        // A short count marks the end of the source, since Read fills the whole buffer while bytes
        // remain.
        if (count < sizeof part) break;
    }
    EXPECT_EQ(read, plain);
    EXPECT_EQ(source.Reads(), 4);  // three chunks and the empty read at the end
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(source.RefCount(), 1u);
}

TEST(ReadAheadStream, ALargeRequestSpansChunksAndShortSourceReads) {
    const Bytes plain = Pattern(3 * kChunk);
    ScriptedSourceStream source(plain, 5000);  // never more than 5000 bytes a read
    Stream* stream = new Stream(&source);
    // Ten bytes more than the source has, so the request runs into the end and the count must stop
    // at 3 * kChunk.
    Bytes read(plain.size() + 10);
    ULONG count = 0;
    EXPECT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &count), S_OK);
    EXPECT_EQ(count, plain.size());
    read.resize(count);
    EXPECT_EQ(read, plain);
    stream->Release();
}

TEST(ReadAheadStream, NothingDeliveredGivesTheSourcesResult) {
    ScriptedSourceStream failing(Bytes{});
    failing.SetResult(E_FAIL);
    ScriptedSourceStream ended(Bytes{});
    ended.SetShortReadResult(S_FALSE);
    for (auto [source, result] : {std::pair{&failing, E_FAIL}, std::pair{&ended, S_FALSE}}) {
        Stream* stream = new Stream(source);
        unsigned char byte = 0;
        // The nonzero start proves that Read itself writes the zero.
        ULONG count = 9;
        EXPECT_EQ(stream->Read(&byte, 1, &count), result);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(stream->Read(nullptr, 1, &count), STG_E_INVALIDPOINTER);
        EXPECT_EQ(stream->Write(&byte, 1, &count), E_NOTIMPL);
        stream->Release();
    }
}

TEST(ReadAheadStream, OffersOnlyTheSequentialStreamInterfaces) {
    ScriptedSourceStream source(Bytes{});
    Stream* stream = new Stream(&source);
    void* out = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISequentialStream*>(stream));
    EXPECT_EQ(stream->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
    // out still held the stream from the successful query, so the failed one must have cleared it.
    EXPECT_EQ(out, nullptr);
    // The reference from construction and the one from the successful query make two; the failed
    // query added none.
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

}  // namespace
