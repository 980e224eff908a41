/*
 * Checks a stream that encodes, decodes or passes through the bytes of a source stream while it is
 * being read. A typical test attaches a scripted source with its length and a mode, asks for the
 * resulting size and then reads to the end; attaching comes first because it fixes the frame that
 * size and reads rely on. Expected stored values are built here with the cipher and the byte codec
 * directly, so encoder and decoder are each held to an independent form. The rest covers damaged
 * frames, failing sources and reference counts, with failures that must persist.
 */
#include "VeskDBAccess/VeskDBASequentialStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ScriptedSourceStream.h"
#include "tarn/base/TarnBpCommonKey.h"
#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpInitialVector.h"
#include "tarn/codec/TarnCodec.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Stream = CVeskDBASequentialStream;

constexpr ULONG kAll = 1u << 20;  // a request larger than any test value

// The stream is reference counted, so the smart pointer gives up its reference through Release and
// does not delete the object.
struct StreamReleaser {
    void operator()(Stream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<Stream, StreamReleaser>;

// A new stream starts with one reference, which the pointer takes over without AddRef.
StreamPtr NewStream(const CTarnBpEncryptionKey& key) { return StreamPtr(new Stream(key)); }

// Builds a fixed 32-byte key, so runs are repeatable: first 1 gives the bytes 1, 8, 15 and so on,
// cut to 8 bits. Another first byte gives another key.
CTarnBpEncryptionKey MakeKey(unsigned char first) {
    unsigned char bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(first + 7 * i);
    CTarnBpEncryptionKey key;
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that returns
    // void.
    EXPECT_NE(TarnBpCreateEncryptionKey(bytes, sizeof bytes, key), 0);
    return key;
}

// i * 131 alone repeats every 256 bytes; the slow i / 251 term shifts it, so a block that is lost,
// doubled or swapped shows up. A shorter pattern is the start of a longer one.
Bytes Pattern(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + i / 251);
    return bytes;
}

// The five bytes that begin a stored value: the format, then the plain length with its highest
// byte first. A length of 2047 is 0x7FF and gives 0, 0, 7, 0xFF.
Bytes Header(unsigned char format, ULONG length) {
    return {format, static_cast<unsigned char>(length >> 24),
            static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length)};
}

// Reads back what Header writes. Each byte is widened to ULONG before the shift, so a high first
// byte does not run into the sign of an int.
ULONG LengthField(const Bytes& stored) {
    return (ULONG{stored[1]} << 24) | (ULONG{stored[2]} << 16) | (ULONG{stored[3]} << 8) |
           ULONG{stored[4]};
}

// The KeyCipher form of `plain` under `ivBytes`, built with the cipher directly.
Bytes EncodeKeyCipher(const Bytes& plain, const CTarnBpEncryptionKey& key,
                      const unsigned char* ivBytes) {
    // The layout is 5 header bytes, 16 bytes of initial vector and then the units, so the first
    // unit starts at offset 21. The length field holds the plain size, not the stored one.
    Bytes stored = Header(Stream::KeyCipher, static_cast<ULONG>(plain.size()));
    // An upper bound that only saves reallocation: the full units plus one more 1024 for a tail.
    stored.reserve(21 + plain.size() / 1023 * 1024 + 1024);
    stored.insert(stored.end(), ivBytes, ivBytes + 16);
    CTarnBpInitialVector iv;
    iv.Copy(ivBytes);
    for (size_t offset = 0; offset < plain.size(); offset += 1023) {
        // Padding adds at least one byte and fills up to a multiple of 16, so 1023 plain bytes
        // become exactly 1024, while a shorter last piece becomes a shorter unit.
        const size_t n = std::min<size_t>(1023, plain.size() - offset);
        unsigned char block[1024];
        unsigned long length = 0;
        EXPECT_NE(TarnBpCommonKeyEncode(plain.data() + offset, n, key, iv, block, length), 0);
        stored.insert(stored.end(), block, block + length);
    }
    return stored;
}

// The plain bytes of a KeyCipher value, taken apart without the stream: every
// 1024-byte unit decrypts on its own, each full one to exactly 1023 bytes.
Bytes DecryptKeyCipher(const Bytes& stored, const CTarnBpEncryptionKey& key) {
    EXPECT_GE(stored.size(), 21u);
    EXPECT_EQ(stored[0], Stream::KeyCipher);
    CTarnBpInitialVector iv;
    iv.Copy(stored.data() + 5);
    Bytes plain;
    for (size_t offset = 21; offset < stored.size(); offset += 1024) {
        const size_t n = std::min<size_t>(1024, stored.size() - offset);
        unsigned char block[1024];
        unsigned long length = 0;
        EXPECT_NE(TarnBpCommonKeyDecode(stored.data() + offset, n, key, iv, block, length), 0);
        // Only a unit that others follow must be full; the last one may hold any length from 1 to
        // 1023.
        if (offset + n < stored.size()) {
            EXPECT_EQ(length, 1023u);
        }
        plain.insert(plain.end(), block, block + length);
    }
    return plain;
}

// The keyless form: the same header with another format byte, no vector, and one stored byte for
// each plain byte.
Bytes EncodeByteCodec(const Bytes& plain) {
    Bytes stored = Header(Stream::ByteCodec, static_cast<ULONG>(plain.size()));
    const CTarnCodec codec;
    for (unsigned char byte : plain) stored.push_back(codec.EnCode(byte));
    return stored;
}

// Reads until a request comes back short, cycling through the request sizes.
Bytes ReadAll(ISequentialStream* stream, const std::vector<ULONG>& requests = {kAll}) {
    Bytes out;
    // A value that ends exactly at a request needs one more read: 2046 bytes in requests of 1023
    // give 1023, 1023 and 0. Requests must not be 0, as a count can never be less than that and
    // the loop would not end.
    for (size_t i = 0;; ++i) {
        const ULONG request = requests[i % requests.size()];
        Bytes buffer(request);
        ULONG count = 12345;
        EXPECT_EQ(stream->Read(buffer.data(), request, &count), S_OK);
        // The count is preset to 12345 and may be wrong if the stream fails to set it; the limit
        // keeps the copy inside the buffer.
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(count, request));
        if (count < request) return out;
    }
}

// Each of `reads` requests returns `result` with a count of 0.
void ExpectNothingDelivered(ISequentialStream* stream, HRESULT result, int reads = 2) {
    // Reads more than once by default, since a failure must stay and not turn into data or an
    // ordinary end at the next read. The preset 9 shows that the count is written.
    for (int i = 0; i < reads; ++i) {
        unsigned char buffer[64];
        ULONG count = 9;
        EXPECT_EQ(stream->Read(buffer, sizeof buffer, &count), result);
        EXPECT_EQ(count, 0u);
    }
}

// The stored size for a plain length: 2047 is two full units and a tail of 1, so 21 + 2048 + 16 =
// 2085.
ULONG KeyCipherSize(ULONG length) {
    const ULONG tail = length % 1023;
    // A tail that is a multiple of 16 still gets a whole block of padding: 16 bytes take 16 * (16
    // / 16 + 1) = 32. Without a tail there is no extra unit.
    return 21 + 1024 * (length / 1023) + (tail == 0 ? 0 : 16 * (tail / 16 + 1));
}

// Lengths on both sides of the 16-byte cipher block and of the 1023-byte unit. 0 gives a frame
// without units, and 1023, 2046 and 3069 give full units without a tail.
const std::vector<ULONG> kLengths = {0, 1, 15, 16, 17, 1022, 1023, 1024, 2046, 2047, 3069, 5000};

// --- Encoding ---------------------------------------------------------------

TEST(SequentialStreamEncode, StoredSizesWithAndWithoutKey) {
    // With a key, 5000 bytes are four full units and a tail of 908, which pads to 912: 21 + 4096 +
    // 912 = 5029. Without a key the size is the length plus 5.
    const struct {
        ULONG length;
        bool withKey;
        ULONG stored;
    } cases[] = {{0, true, 21},      {1, true, 37},       {1022, true, 1045}, {1023, true, 1045},
                 {1024, true, 1061}, {2046, true, 2069},  {3069, true, 3093}, {5000, true, 5029},
                 {0, false, 5},      {1023, false, 1028}, {5000, false, 5005}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " key " << c.withKey);
        ScriptedSourceStream source(Pattern(c.length));
        // An empty key is what makes the encoder choose ByteCodec; the mode is the same in both
        // cases.
        StreamPtr stream = NewStream(c.withKey ? MakeKey(1) : CTarnBpEncryptionKey());
        ASSERT_EQ(stream->AttachSource(&source, c.length, Stream::ModeEncode), S_OK);
        ULONG size = 0;
        ASSERT_EQ(stream->GetSize(&size), S_OK);
        // The size is known before the first read, so a caller can announce it ahead of the data;
        // the next line checks that the reads keep to it.
        EXPECT_EQ(size, c.stored);
        EXPECT_EQ(ReadAll(stream.get()).size(), c.stored);
    }
}

// Checks the encoder both ways: its units decrypt to the plain bytes, and encrypting those again
// gives the same stored bytes.
TEST(SequentialStreamEncode, KeyCipherBlocksDecryptWithTheKey) {
    const CTarnBpEncryptionKey key = MakeKey(1);
    for (ULONG length : kLengths) {
        SCOPED_TRACE(length);
        const Bytes plain = Pattern(length);
        ScriptedSourceStream source(plain);
        StreamPtr stream = NewStream(key);
        ASSERT_EQ(stream->AttachSource(&source, length, Stream::ModeEncode), S_OK);
        const Bytes stored = ReadAll(stream.get());
        // Fatal, because the lines below read the header and the vector at fixed offsets and need
        // at least 21 bytes.
        ASSERT_EQ(stored.size(), KeyCipherSize(length));
        EXPECT_EQ(LengthField(stored), length);
        EXPECT_EQ(DecryptKeyCipher(stored, key), plain);
        // The stream picks its own vector, so the expected form can be built only with the one
        // found at offset 5.
        EXPECT_EQ(stored, EncodeKeyCipher(plain, key, stored.data() + 5));
    }
}

// Without a vector the stored form depends on the plain bytes alone, so the whole output can be
// compared with the codec's.
TEST(SequentialStreamEncode, ByteCodecWithoutKey) {
    for (ULONG length : {0u, 1u, 1023u, 5000u}) {
        SCOPED_TRACE(length);
        const Bytes plain = Pattern(length);
        ScriptedSourceStream source(plain);
        StreamPtr stream = NewStream(CTarnBpEncryptionKey());
        ASSERT_EQ(stream->AttachSource(&source, length, Stream::ModeEncode), S_OK);
        EXPECT_EQ(ReadAll(stream.get()), EncodeByteCodec(plain));
    }
}

TEST(SequentialStreamEncode, EveryRequestPatternAndShortSourceGivesTheSameBytes) {
    // Requests that end inside the type byte, the length field, the initial
    // vector and the blocks; sources that deliver fewer bytes than asked.
    const std::vector<std::vector<ULONG>> requests = {
        {kAll}, {1},    {3, kAll}, {10, 7, kAll},      {2, 2, 2, 30},
        {1023}, {1024}, {1025},    {1, 4, 16, 1000, 2}};
    const CTarnBpEncryptionKey key = MakeKey(1);
    // 2047 is two full units and a tail of one byte, so the requests cut through both kinds of
    // unit.
    const Bytes plain = Pattern(2047);
    for (bool withKey : {true, false}) {
        // The first limit is no limit in practice. With 1 or 100 bytes a read, the encoder has to
        // gather a 1023-byte piece over many source reads before it can encrypt it.
        for (ULONG maxPerRead : {0xFFFFFFFFu, 1u, 100u}) {
            for (const auto& pattern : requests) {
                SCOPED_TRACE(testing::Message() << "key " << withKey << " source reads "
                                                << maxPerRead << " first request " << pattern[0]);
                ScriptedSourceStream source(plain, maxPerRead);
                StreamPtr stream = NewStream(withKey ? key : CTarnBpEncryptionKey());
                ASSERT_EQ(stream->AttachSource(&source, 2047, Stream::ModeEncode), S_OK);
                const Bytes stored = ReadAll(stream.get(), pattern);
                EXPECT_EQ(stored, withKey ? EncodeKeyCipher(plain, key, stored.data() + 5)
                                          : EncodeByteCodec(plain));
            }
        }
    }
}

// The frame announced the plain length: a source that ends before it fails
// the read, also where its last block encrypts to the size announced (1010
// bytes pad to the 1024 of 1020).
TEST(SequentialStreamEncode, ASourceThatEndsBeforeItsLengthFails) {
    // Besides the case described above, 2046 of 3000 ends exactly between two units, where the
    // missing tail could pass for a normal end, and 0 of 10 has no data at all.
    const struct {
        ULONG length;
        size_t holds;
    } cases[] = {{1020, 1010}, {3000, 2046}, {10, 0}};
    for (const auto& c : cases) {
        for (bool withKey : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.length << " of " << c.holds << " key " << withKey);
            ScriptedSourceStream source(Pattern(c.holds));
            StreamPtr stream = NewStream(withKey ? MakeKey(1) : CTarnBpEncryptionKey());
            ASSERT_EQ(stream->AttachSource(&source, c.length, Stream::ModeEncode), S_OK);
            ULONG size = 0;
            stream->GetSize(&size);
            Bytes out(size + 100);
            ULONG count = 0;
            HRESULT hr = S_OK;
            // Stops at the first failure or empty read. The limit on the total ends the loop even
            // for a stream that never fails, which the check after it then catches.
            for (ULONG total = 0; SUCCEEDED(hr) && total <= size; total += count) {
                hr = stream->Read(out.data(), 1024, &count);
                if (count == 0) break;
            }
            EXPECT_EQ(hr, E_FAIL);
            ExpectNothingDelivered(stream.get(), E_FAIL);
        }
    }
}

// The key and the plain bytes are the same both times, so a difference can come only from the
// vector in bytes 5 to 20.
TEST(SequentialStreamEncode, EachStreamHasItsOwnInitialVector) {
    const CTarnBpEncryptionKey key = MakeKey(1);
    Bytes ivs[2];
    for (Bytes& iv : ivs) {
        ScriptedSourceStream source(Pattern(10));
        StreamPtr stream = NewStream(key);
        ASSERT_EQ(stream->AttachSource(&source, 10, Stream::ModeEncode), S_OK);
        const Bytes stored = ReadAll(stream.get());
        iv.assign(stored.begin() + 5, stored.begin() + 21);
    }
    EXPECT_NE(ivs[0], ivs[1]);
}

// Without a key, 0xFFFFFFFA + 5 is 0xFFFFFFFF and just fits, while one byte more reaches 2 to the
// power of 32. With a key every 1023 bytes grow by one, so 0xFF000000 still fits but 0xFFFFFFFF
// does not.
TEST(SequentialStreamEncode, StoredSizeMustFitInThirtyTwoBits) {
    const struct {
        ULONG length;
        bool withKey;
        HRESULT result;
    } cases[] = {{0xFFFFFFFAu, false, S_OK},
                 {0xFFFFFFFBu, false, E_FAIL},
                 {0xFF000000u, true, S_OK},
                 {0xFFFFFFFFu, true, E_FAIL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The source is empty although gigabytes are announced: attaching for encoding works from
        // the length and needs no bytes.
        ScriptedSourceStream source({});
        StreamPtr stream = NewStream(c.withKey ? MakeKey(1) : CTarnBpEncryptionKey());
        EXPECT_EQ(stream->AttachSource(&source, c.length, Stream::ModeEncode), c.result);
        ULONG size = 0;
        stream->GetSize(&size);
        if (c.result == S_OK) {
            EXPECT_EQ(size, c.withKey ? KeyCipherSize(c.length) : c.length + 5);
        } else {
            ExpectNothingDelivered(stream.get(), E_FAIL);
        }
    }
}

// --- Decoding ---------------------------------------------------------------

TEST(SequentialStreamDecode, RoundTripsWithShortSourceReadsAndAnyRequests) {
    // Combines every length with short source reads and several request sizes. The stored values
    // come from the helpers above, not from the encoder.
    const CTarnBpEncryptionKey key = MakeKey(1);
    const unsigned char ivBytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    for (bool withKey : {true, false}) {
        for (ULONG length : kLengths) {
            const Bytes plain = Pattern(length);
            const Bytes stored =
                withKey ? EncodeKeyCipher(plain, key, ivBytes) : EncodeByteCodec(plain);
            // With a limit of 1 even the five header bytes arrive one at a time; with 100 or 1000
            // a unit of 1024 is never delivered in one read.
            for (ULONG maxPerRead : {0xFFFFFFFFu, 1u, 100u, 1000u}) {
                for (const std::vector<ULONG>& requests :
                     {std::vector<ULONG>{kAll}, {1}, {1000}, {3, 1024, 5}}) {
                    SCOPED_TRACE(testing::Message()
                                 << "key " << withKey << " length " << length << " source reads "
                                 << maxPerRead << " request " << requests[0]);
                    ScriptedSourceStream source(stored, maxPerRead);
                    StreamPtr stream = NewStream(withKey ? key : CTarnBpEncryptionKey());
                    ASSERT_EQ(stream->AttachSource(&source, static_cast<ULONG>(stored.size()),
                                                   Stream::ModeDecode),
                              S_OK);
                    ULONG size = 0;
                    ASSERT_EQ(stream->GetSize(&size), S_OK);
                    // When decoding, the size is the plain length from the header, already known
                    // after attaching.
                    EXPECT_EQ(size, length);
                    EXPECT_EQ(ReadAll(stream.get(), requests), plain);
                }
            }
        }
    }
}

// Chains the two directions: the encoder is itself the source of the decoder, and its announced
// size is the stored length the decoder checks the header against.
TEST(SequentialStreamDecode, ReadsOfTheEncoderRoundTrip) {
    const CTarnBpEncryptionKey key = MakeKey(3);
    const Bytes plain = Pattern(4000);
    ScriptedSourceStream plainSource(plain);
    StreamPtr encoder = NewStream(key);
    ASSERT_EQ(encoder->AttachSource(&plainSource, 4000, Stream::ModeEncode), S_OK);
    ULONG storedSize = 0;
    encoder->GetSize(&storedSize);
    StreamPtr decoder = NewStream(key);
    ASSERT_EQ(decoder->AttachSource(encoder.get(), storedSize, Stream::ModeDecode), S_OK);
    // 777 divides neither 1023 nor 4000, so requests end inside units and the last one comes back
    // short.
    EXPECT_EQ(ReadAll(decoder.get(), {777}), plain);
}

// The length in the header tells when the value is complete, so the decoder must not read the
// source again to find its end. For 2047 bytes that is header, vector and three units, five reads
// in all.
TEST(SequentialStreamDecode, StopsWithoutAnotherSourceReadOnceTheLastBlockIsOut) {
    const CTarnBpEncryptionKey key = MakeKey(1);
    const unsigned char ivBytes[16] = {};
    // header, initial vector, then one read per unit
    const struct {
        ULONG length;
        int sourceReads;
    } cases[] = {{0, 2}, {1023, 3}, {2046, 4}, {2047, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes stored = EncodeKeyCipher(Pattern(c.length), key, ivBytes);
        ScriptedSourceStream source(stored);
        StreamPtr stream = NewStream(key);
        ASSERT_EQ(
            stream->AttachSource(&source, static_cast<ULONG>(stored.size()), Stream::ModeDecode),
            S_OK);
        // The request is 100 bytes larger than the value, which would tempt a decoder that relies
        // on the source's end into one more read.
        Bytes buffer(c.length + 100);
        ULONG count = 0;
        EXPECT_EQ(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &count), S_OK);
        EXPECT_EQ(count, c.length);
        EXPECT_EQ(source.Reads(), c.sourceReads);
    }
}

// A stored length of 0 is an empty value and not a damaged frame, so no header is asked for and
// the source stays unread.
TEST(SequentialStreamDecode, EmptySourcePassesThrough) {
    ScriptedSourceStream source({});
    StreamPtr stream = NewStream(MakeKey(1));
    ASSERT_EQ(stream->AttachSource(&source, 0, Stream::ModeDecode), S_OK);
    ULONG size = 7;
    stream->GetSize(&size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(source.Reads(), 0);
    EXPECT_TRUE(ReadAll(stream.get()).empty());
}

// The header can be read without a key, so attaching works and the plain size is known; only the
// content is refused, with the same result on each read.
TEST(SequentialStreamDecode, KeyCipherWithoutKeyIsRefusedOnEveryRead) {
    const unsigned char ivBytes[16] = {};
    const Bytes stored = EncodeKeyCipher(Pattern(3000), MakeKey(1), ivBytes);
    ScriptedSourceStream source(stored);
    StreamPtr stream = NewStream(CTarnBpEncryptionKey());
    ASSERT_EQ(stream->AttachSource(&source, static_cast<ULONG>(stored.size()), Stream::ModeDecode),
              S_OK);
    ULONG size = 0;
    stream->GetSize(&size);
    EXPECT_EQ(size, 3000u);
    ExpectNothingDelivered(stream.get(), STG_E_ACCESSDENIED, 3);
    EXPECT_EQ(source.Position(), 21u);  // nothing read past the initial vector
}

// The header must agree with the stored length before anything is taken from
// it; without a key too, as the size of an encrypted tail needs none.
TEST(SequentialStreamDecode, FrameThatCannotBeWhatItAnnouncesFailsTheAttach) {
    const CTarnBpEncryptionKey key = MakeKey(1);
    const unsigned char ivBytes[16] = {};
    // 2047 plain bytes give two full units and a 16-byte tail, 2085 stored bytes, which the cuts
    // below are measured against.
    const Bytes keyCipher = EncodeKeyCipher(Pattern(2047), key, ivBytes);
    const Bytes byteCodec = EncodeByteCodec(Pattern(300));
    auto cut = [](const Bytes& bytes, size_t length) {
        return Bytes(bytes.begin(), bytes.begin() + length);
    };
    auto grown = [](Bytes bytes, size_t extra) {
        bytes.resize(bytes.size() + extra, 0x5A);
        return bytes;
    };
    auto retyped = [](Bytes bytes, unsigned char format) {
        bytes[0] = format;
        return bytes;
    };
    // A tail of 32 bytes is a possible size in itself, but the announced length leaves one plain
    // byte for it, which takes 16. Checking for whole cipher blocks would not be enough.
    Bytes tailOneCipherBlockLonger = grown(keyCipher, 16);
    // Each row breaks the agreement between format, length field and stored size, or has a first
    // byte that is neither format, such as the 'Q' of the base64 text.
    const struct {
        const char* name;
        Bytes stored;
    } cases[] = {
        {"header of 1 byte", cut(byteCodec, 1)},
        {"header of 4 bytes", cut(byteCodec, 4)},
        {"vector cut short", cut(keyCipher, 15)},
        {"vector whole, no blocks", cut(keyCipher, 21)},
        {"KeyCipher missing its tail", cut(keyCipher, 21 + 1024)},
        {"KeyCipher one byte short", cut(keyCipher, keyCipher.size() - 1)},
        {"KeyCipher one byte long", grown(keyCipher, 1)},
        {"KeyCipher tail a cipher block long", tailOneCipherBlockLonger},
        {"ByteCodec one byte short", cut(byteCodec, byteCodec.size() - 1)},
        {"ByteCodec one byte long", grown(byteCodec, 1)},
        {"8 bytes announcing 4 GiB", {Stream::ByteCodec, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
        {"format 0", retyped(byteCodec, 0)},
        {"format 3", retyped(byteCodec, 3)},
        {"format 0xFF", retyped(keyCipher, 0xFF)},
        {"base64 text", {'Q', 'U', 'J', 'D', 'R', 'E', 'V', 'G', 'R', '0', 'g', '='}},
    };
    for (const auto& c : cases) {
        // The result must not depend on the key: a damaged frame is found before the question of
        // decrypting arises.
        for (bool withKey : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << " key " << withKey);
            ScriptedSourceStream source(c.stored);
            StreamPtr stream = NewStream(withKey ? key : CTarnBpEncryptionKey());
            EXPECT_EQ(stream->AttachSource(&source, static_cast<ULONG>(c.stored.size()),
                                           Stream::ModeDecode),
                      Stream::kDamagedFrame);
            ULONG size = 77;
            stream->GetSize(&size);
            EXPECT_EQ(size, 0u);
            // Attaching names the damage; reads after it give E_FAIL.
            ExpectNothingDelivered(stream.get(), E_FAIL);
        }
    }
}

// A whole frame whose source ends early, or whose units decrypt to other
// lengths than the header leaves for them, fails the read that finds it.
TEST(SequentialStreamDecode, ValueThatEndsEarlyOrRunsPastFailsTheRead) {
    const CTarnBpEncryptionKey key = MakeKey(1);
    const unsigned char ivBytes[16] = {};
    // Two full units and a tail of 954 plain bytes, so a source cut at 21 + 2 * 1024 ends exactly
    // between units.
    const Bytes keyCipher = EncodeKeyCipher(Pattern(3000), key, ivBytes);
    const Bytes byteCodec = EncodeByteCodec(Pattern(3000));
    // 20 and 17 or 23 plain bytes all encrypt to 32: the frame itself is sound.
    const Bytes twenty = EncodeKeyCipher(Pattern(20), key, ivBytes);
    Bytes saysSeventeen = twenty;
    // Byte 4 is the lowest byte of the length field. 17, 20 and 23 all pad to 32, so the size
    // check at attach passes and only decrypting shows that 20 bytes come out.
    saysSeventeen[4] = 17;
    Bytes saysTwentyThree = twenty;
    saysTwentyThree[4] = 23;
    const struct {
        const char* name;
        Bytes stored;
        size_t sourceHolds;
    } cases[] = {
        {"KeyCipher source ends inside a block", keyCipher, 21 + 1024 + 500},
        {"KeyCipher source ends before the tail", keyCipher, 21 + 2 * 1024},
        {"ByteCodec source ends early", byteCodec, 2000},
        {"tail decrypts past the length", saysSeventeen, saysSeventeen.size()},
        {"tail decrypts short of the length", saysTwentyThree, saysTwentyThree.size()},
    };
    for (const auto& c : cases) {
        // The failure must come up whether it falls into a later small read or into one read that
        // covers the whole value.
        for (ULONG request : {ULONG{1}, ULONG{1000}, kAll}) {
            SCOPED_TRACE(testing::Message() << c.name << " request " << request);
            ScriptedSourceStream source(Bytes(c.stored.begin(), c.stored.begin() + c.sourceHolds),
                                        700);
            // The key is given for the ByteCodec row too: when decoding, the header's format
            // decides the path, not whether there is a key.
            StreamPtr stream = NewStream(key);
            // Announces the full stored length although the source may hold less, so the frame
            // looks whole and the shortage appears only while reading.
            ASSERT_EQ(stream->AttachSource(&source, static_cast<ULONG>(c.stored.size()),
                                           Stream::ModeDecode),
                      S_OK);
            Bytes buffer(request);
            HRESULT hr = S_OK;
            ULONG count = request;
            // Goes on while requests are filled. A short read with S_OK, which a caller would take
            // for the end, also stops the loop and then fails the check on hr.
            while (hr == S_OK && count == request) {
                hr = stream->Read(buffer.data(), request, &count);
            }
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(count, 0u);
            ExpectNothingDelivered(stream.get(), E_FAIL);
        }
    }
}

// --- Pass-through, COM and failures -----------------------------------------

TEST(SequentialStreamPassThrough, DeliveredBytesMakeTheReadSucceed) {
    ScriptedSourceStream source(Pattern(10));
    // The source answers S_FALSE whenever it cannot fill a request, even if it delivered some
    // bytes.
    source.SetShortReadResult(S_FALSE);
    StreamPtr stream = NewStream(MakeKey(1));
    ASSERT_EQ(stream->AttachSource(&source, 10, Stream::ModePassThrough), S_OK);
    ULONG size = 0;
    stream->GetSize(&size);
    EXPECT_EQ(size, 10u);
    unsigned char buffer[20];
    ULONG count = 0;
    // The count pointer may be null. The four bytes are still used up, so the next read starts at
    // the fifth.
    EXPECT_EQ(stream->Read(buffer, 4, nullptr), S_OK);
    EXPECT_EQ(stream->Read(buffer, 20, &count), S_OK);  // the source said S_FALSE
    EXPECT_EQ(count, 6u);
    const Bytes plain = Pattern(10);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(plain.begin() + 4, plain.end()));
    // Now nothing is delivered, and the source's S_FALSE comes through unchanged.
    EXPECT_EQ(stream->Read(buffer, 20, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->Read(buffer, 20, nullptr), S_FALSE);
}

TEST(SequentialStreamCom, QueryInterfaceOffersOnlyTheSequentialStream) {
    StreamPtr stream = NewStream(CTarnBpEncryptionKey());
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream}) {
        void* out = nullptr;
        EXPECT_EQ(stream->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<ISequentialStream*>(stream.get()));
        // QueryInterface added a reference for the caller; giving it back must leave only the one
        // of the smart pointer.
        EXPECT_EQ(stream->Release(), 1u);
    }
    // Any non-null value would do: it shows that a refused interface sets the output to null.
    void* out = &out;
    EXPECT_EQ(stream->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    unsigned char byte = 0;
    ULONG written = 5;
    // The stream is read-only, and the refused write leaves the count as it was.
    EXPECT_EQ(stream->Write(&byte, 1, &written), E_NOTIMPL);
    EXPECT_EQ(written, 5u);
}

TEST(SequentialStreamCom, HoldsOneReferenceOnItsSourceUntilReleased) {
    ScriptedSourceStream source({1, 0, 0, 0, 0});  // a header without its vector
    {
        // Lives in an inner block, so the stream is gone before the last check of the count. The
        // source is on the stack and keeps one reference of its own.
        StreamPtr stream = NewStream(MakeKey(1));
        EXPECT_EQ(stream->AttachSource(&source, 5, Stream::ModeDecode), Stream::kDamagedFrame);
        EXPECT_EQ(source.RefCount(), 2u);  // kept although the preparation failed
    }
    EXPECT_EQ(source.RefCount(), 1u);
}

// A refused null source does not use up the stream, so the next attach works. After that a second
// source is refused without a reference being taken, and size and content stay those of the first.
TEST(SequentialStreamFailure, AttachRefusesASecondOrNullSource) {
    ScriptedSourceStream first(Pattern(5));
    ScriptedSourceStream second(Pattern(5));
    StreamPtr stream = NewStream(MakeKey(1));
    EXPECT_EQ(stream->AttachSource(nullptr, 5, Stream::ModePassThrough), E_FAIL);
    ASSERT_EQ(stream->AttachSource(&first, 5, Stream::ModePassThrough), S_OK);
    EXPECT_EQ(stream->AttachSource(&second, 9, Stream::ModeEncode), E_FAIL);
    EXPECT_EQ(second.RefCount(), 1u);
    ULONG size = 0;
    stream->GetSize(&size);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(ReadAll(stream.get()), Pattern(5));
}

// The header and the vector are read until they are whole: S_FALSE before
// the end is no end, a source that ends short of its length a damaged value
// and a failing read the source's failure. A stream that failed to attach
// delivers nothing; one that attached delivers the value.
TEST(SequentialStreamFailure, HeaderAndInitialVectorReads) {
    const unsigned char ivBytes[16] = {};
    const CTarnBpEncryptionKey key = MakeKey(1);
    // 37 bytes: header, vector and one 16-byte unit for nine plain bytes.
    const Bytes full = EncodeKeyCipher(Pattern(9), key, ivBytes);
    const Bytes cutHeader = {1, 0, 0};
    const Bytes cutVector(full.begin(), full.begin() + 15);
    const ULONG whole = 0xFFFFFFFF;
    // With a limit of 10 the header's 5 bytes come in one read, but the vector needs two, 10 and
    // 6, so the short-read result strikes midway. The size stays 9 in the vector rows that fail,
    // because the header was already whole.
    const struct {
        const char* name;
        Bytes stored;
        ULONG maxPerRead;
        HRESULT everyRead;  // S_OK: the source answers S_OK unless cut short
        HRESULT shortRead;  // the source's answer to a read it cannot fill
        HRESULT attach;
        ULONG size;
    } cases[] = {
        {"header read fails", full, whole, E_FAIL, S_OK, E_FAIL, 0},
        {"header read says S_FALSE", full, whole, S_FALSE, S_OK, S_OK, 9},
        {"header cut short with S_OK", cutHeader, whole, S_OK, S_OK, Stream::kDamagedFrame, 0},
        {"header cut short with S_FALSE", cutHeader, whole, S_OK, S_FALSE, Stream::kDamagedFrame,
         0},
        {"vector read fails midway", full, 10, S_OK, STG_E_READFAULT, STG_E_READFAULT, 9},
        {"vector cut short with S_OK", cutVector, whole, S_OK, S_OK, Stream::kDamagedFrame, 9},
        {"vector read says S_FALSE midway", full, 10, S_OK, S_FALSE, S_OK, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSourceStream source(c.stored, c.maxPerRead);
        source.SetResult(c.everyRead);
        source.SetShortReadResult(c.shortRead);
        StreamPtr stream = NewStream(key);
        // Announces the full 37 bytes even for the cut sources, so the header agrees with the
        // length and it is the source that ends too soon.
        EXPECT_EQ(
            stream->AttachSource(&source, static_cast<ULONG>(full.size()), Stream::ModeDecode),
            c.attach);
        ULONG size = 77;
        stream->GetSize(&size);
        EXPECT_EQ(size, c.size);
        if (c.attach == S_OK) {
            EXPECT_EQ(ReadAll(stream.get()), Pattern(9));
        } else {
            ExpectNothingDelivered(stream.get(), E_FAIL, 1);
        }
    }
}

TEST(SequentialStreamFailure, ReadArguments) {
    unsigned char buffer[8];
    ULONG count = 9;
    // With no source attached a read fails, but it still sets the count to 0.
    StreamPtr unattached = NewStream(MakeKey(1));
    EXPECT_EQ(unattached->Read(buffer, sizeof buffer, &count), E_FAIL);
    EXPECT_EQ(count, 0u);

    ScriptedSourceStream source(Pattern(100));
    StreamPtr stream = NewStream(MakeKey(1));
    ASSERT_EQ(stream->AttachSource(&source, 100, Stream::ModeEncode), S_OK);
    count = 9;
    // A null buffer is refused without harm to the stream, and a request for 0 bytes succeeds;
    // neither takes anything from it.
    EXPECT_EQ(stream->Read(nullptr, 8, &count), STG_E_INVALIDPOINTER);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(stream->Read(buffer, 0, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, nullptr), S_OK);
    // The first stored byte is the format, which shows that the two calls before consumed nothing.
    EXPECT_EQ(buffer[0], Stream::KeyCipher);
}

// The first unit is good and the second has a valid size but does not decrypt. It runs once with
// the good unit read beforehand and once with both in a single request.
TEST(SequentialStreamFailure, BlockThatDoesNotDecryptSpendsTheStream) {
    const CTarnBpEncryptionKey key = MakeKey(1);
    const unsigned char ivBytes[16] = {};
    Bytes stored = EncodeKeyCipher(Pattern(1023), key, ivBytes);
    stored[3] = 0x07;
    // 0x07E7 is 2023, which leaves 1000 bytes for the tail; these pad to 1008, the number added
    // below, so attaching succeeds.
    stored[4] = 0xE7;                           // plain length 2023
    stored.resize(stored.size() + 1008, 0x5A);  // a tail of the right size with bad padding
    for (ULONG firstRequest : {ULONG{1023}, kAll}) {
        SCOPED_TRACE(firstRequest);
        ScriptedSourceStream source(stored);
        StreamPtr stream = NewStream(key);
        ASSERT_EQ(
            stream->AttachSource(&source, static_cast<ULONG>(stored.size()), Stream::ModeDecode),
            S_OK);
        Bytes buffer(kAll);
        ULONG count = 0;
        // A request of exactly one unit is served in full before the bad one is needed, so it
        // succeeds and the failure waits for the next read.
        if (firstRequest == 1023) {
            EXPECT_EQ(stream->Read(buffer.data(), firstRequest, &count), S_OK);
            EXPECT_EQ(count, 1023u);
        }
        // The bytes of the good block placed by this call are not counted.
        count = 9;
        EXPECT_EQ(stream->Read(buffer.data(), kAll, &count), E_FAIL);
        EXPECT_EQ(count, 0u);
        ExpectNothingDelivered(stream.get(), E_FAIL);
    }
}

}  // namespace
