/*
 * Puts the read-ahead stream over a scripted source and checks which bytes come out, how often the
 * source is read and which result ends the reading. The source lives on the test's stack, while
 * the stream is created with new and goes away through its own Release. The stream is told the
 * source's length up front, so the tests vary the real and the announced length separately. Sizes
 * are expressed in the stream's chunk length, because a chunk is checked as a whole before it is
 * delivered.
 */
#include "VeskDBAccess/VeskDBAReadAheadStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ScriptedSourceStream.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Stream = CVeskDBAReadAheadStream;
constexpr ULONG kChunk = Stream::kChunkLength;

Bytes Pattern(size_t length) {
    Bytes bytes(length);
    // The i / 509 term shifts the 256-byte cycle of i * 7, so blocks do not simply repeat: byte
    // 512 is 1, where i * 7 alone would give 0 as at byte 0.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 509);
    return bytes;
}

TEST(ReadAheadStream, SmallRequestsYieldTheSourceWithOneSourceReadPerChunk) {
    const Bytes plain = Pattern(2 * kChunk + 100);
    ScriptedSourceStream source(plain);
    Stream* stream = new Stream(&source, static_cast<ULONG>(plain.size()));
    // One reference is the test's own and one is the stream's, which it must hold for as long as
    // it reads.
    EXPECT_EQ(source.RefCount(), 2u);
    Bytes read;
    unsigned char part[1023];
    for (;;) {
        ULONG count = 0;
        ASSERT_EQ(stream->Read(part, sizeof part, &count), S_OK);
        read.insert(read.end(), part, part + count);
        // The end shows as a count below the request, since the result is S_OK there too.
        if (count < sizeof part) break;
    }
    EXPECT_EQ(read, plain);
    EXPECT_EQ(source.Reads(), 4);  // three chunks and the empty read that tells the end
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(source.RefCount(), 1u);
}

TEST(ReadAheadStream, ALargeRequestSpansChunksAndShortSourceReads) {
    const Bytes plain = Pattern(3 * kChunk);
    ScriptedSourceStream source(plain, 5000);  // never more than 5000 bytes a read
    Stream* stream = new Stream(&source, static_cast<ULONG>(plain.size()));
    // Ten bytes more than the source holds, so that one call meets the end and must report the
    // true count.
    Bytes read(plain.size() + 10);
    ULONG count = 0;
    EXPECT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &count), S_OK);
    EXPECT_EQ(count, plain.size());
    read.resize(count);
    EXPECT_EQ(read, plain);
    stream->Release();
}

// A source of another length than announced, or one that fails, fails the
// read that meets it without delivering anything of that chunk, and every
// read after it; the end of a source of the announced length is S_OK, also
// after a source that ends with S_FALSE.
TEST(ReadAheadStream, ASourceOfAnotherLengthFailsBeforeItsLastChunkIsDelivered) {
    // The bytes of the first chunk that whole reads of 1023 take.
    constexpr ULONG kWholeParts = kChunk / 1023 * 1023;
    // The read that crosses into a bad chunk fails as a whole. With one byte too many after two
    // chunks, the first chunk is good and the second is withheld, so reads of 1023 deliver just
    // the whole parts of the first.
    const struct {
        const char* name;
        size_t holds;
        ULONG announced;
        HRESULT sourceResult;  // of every source read
        HRESULT result;
        ULONG delivered;  // before the failing read, in reads of 1023 bytes
    } cases[] = {
        {"exact", 3 * kChunk, 3 * kChunk, S_OK, S_OK, 3 * kChunk},
        {"exact, ends with S_FALSE", 100, 100, S_FALSE, S_OK, 100},
        {"empty", 0, 0, S_OK, S_OK, 0},
        {"size 0, reads non-empty", 100, 0, S_OK, Stream::kLengthMismatch, 0},
        {"one byte more", 100, 99, S_OK, Stream::kLengthMismatch, 0},
        {"one byte more after whole chunks", 2 * kChunk + 1, 2 * kChunk, S_OK,
         Stream::kLengthMismatch, kWholeParts},
        {"one byte less", 2 * kChunk - 1, 2 * kChunk, S_OK, Stream::kLengthMismatch, kWholeParts},
        {"ends in an earlier chunk", kChunk + 5, 3 * kChunk, S_OK, Stream::kLengthMismatch,
         kWholeParts},
        {"source fails", 100, 100, E_FAIL, E_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes plain = Pattern(c.holds);
        ScriptedSourceStream source(plain);
        if (c.sourceResult == S_FALSE) source.SetShortReadResult(S_FALSE);
        if (FAILED(c.sourceResult)) source.SetResult(c.sourceResult);
        Stream* stream = new Stream(&source, c.announced);
        Bytes read;
        HRESULT hr = S_OK;
        unsigned char part[1023];
        for (;;) {
            // 77 is a marker: a count of 0 afterwards proves that Read wrote it, on failure as
            // well.
            ULONG count = 77;
            hr = stream->Read(part, sizeof part, &count);
            if (FAILED(hr)) {
                EXPECT_EQ(count, 0u);
                break;
            }
            read.insert(read.end(), part, part + count);
            if (count < sizeof part) break;
        }
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(read.size(), c.delivered);
        // Whatever was delivered must be a prefix of the source. std::equal needs plain to be at
        // least as long as read, which the expected counts ensure.
        EXPECT_TRUE(std::equal(read.begin(), read.end(), plain.begin()));
        ULONG count = 77;
        // One read more shows that the state lasts: a failure repeats its own code, and a proper
        // end stays S_OK with nothing delivered.
        EXPECT_EQ(stream->Read(part, sizeof part, &count), SUCCEEDED(c.result) ? S_OK : c.result);
        EXPECT_EQ(count, 0u);
        stream->Release();
    }
}

// The first chunk can be read, and so checked, before anything is pulled.
TEST(ReadAheadStream, TheFirstChunkIsReadOnRequest) {
    const Bytes plain = Pattern(kChunk + 10);
    ScriptedSourceStream whole(plain);
    Stream* stream = new Stream(&whole, static_cast<ULONG>(plain.size()));
    EXPECT_EQ(stream->ReadFirstChunk(), S_OK);
    EXPECT_EQ(whole.Position(), kChunk);
    // A second call must not pull the next chunk, so the position stays where it was although 10
    // bytes remain.
    EXPECT_EQ(stream->ReadFirstChunk(), S_OK);
    EXPECT_EQ(whole.Position(), kChunk);
    Bytes read(plain.size() + 1);
    ULONG count = 0;
    EXPECT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &count), S_OK);
    read.resize(count);
    EXPECT_EQ(read, plain);
    stream->Release();

    ScriptedSourceStream longer(Pattern(10));
    stream = new Stream(&longer, 9);
    EXPECT_EQ(stream->ReadFirstChunk(), Stream::kLengthMismatch);
    unsigned char byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &count), Stream::kLengthMismatch);
    // The null pointer is reported even though the stream has already failed, so this check comes
    // before the remembered result.
    EXPECT_EQ(stream->Read(nullptr, 1, &count), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Write(&byte, 1, &count), E_NOTIMPL);
    stream->Release();
}

TEST(ReadAheadStream, OffersOnlyTheSequentialStreamInterfaces) {
    ScriptedSourceStream source(Bytes{});
    Stream* stream = new Stream(&source, 0);
    void* out = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISequentialStream*>(stream));
    // The refused query must clear the pointer left by the first one and add no reference, hence
    // the counts of 1 and 0 below.
    EXPECT_EQ(stream->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

}  // namespace
