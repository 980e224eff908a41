// Plain bytes that the library holds and frees are wiped first. This binary
// replaces the global operator new and delete: while the probe is armed,
// every block given back is searched for a marker that only the plain value
// holds.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FakeTarnDBA.h"
#include "FileContents.h"
#include "ScriptedSourceStream.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "tests/platform/TempDir.h"

namespace {

constexpr char kMarker[] = "wipe-probe: plain value marker";
std::atomic<bool> g_armed{false};
std::atomic<int> g_found{0};

// Every block is cleared once inspected, so that a block handed out again
// never brings along the marker of the value it held before. Out of line:
// inlined, GCC takes the free after the clearing for a mismatched delete.
[[gnu::noinline]] void Inspect(void* block) {
    if (block == nullptr) return;
    const std::size_t size = malloc_usable_size(block);
    if (g_armed && memmem(block, size, kMarker, sizeof kMarker - 1) != nullptr) ++g_found;
    std::memset(block, 0, size);
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void operator delete(void* block) noexcept {
    Inspect(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Inspect(block);
    std::free(block);
}

namespace {

using Bytes = std::vector<unsigned char>;
using Stream = CVeskDBASequentialStream;

constexpr unsigned long kBLOB = 1;  // "TnENEA_Data"
constexpr unsigned long kText = 2;  // "TnENEA_Text", 200 bytes

// The marker over and over: any piece of the value longer than two markers
// holds a whole one.
std::string PlainText(size_t length) {
    std::string text;
    while (text.size() < length) text += kMarker;
    text.resize(length);
    return text;
}

Bytes PlainBytes(size_t length) {
    const std::string text = PlainText(length);
    return Bytes(text.begin(), text.end());
}

// Counts the freed blocks that hold the marker while it lives.
class ArmedProbe {
  public:
    ArmedProbe() {
        g_found = 0;
        g_armed = true;
    }
    ~ArmedProbe() { g_armed = false; }
    ArmedProbe(const ArmedProbe&) = delete;
    ArmedProbe& operator=(const ArmedProbe&) = delete;
    int Found() const { return g_found; }
};

// A wrapped rowset whose encrypted BLOB column hands out a stream over
// `stored`.
class WipeFakeRowset : public fake::FakeTarnDBARowset {
  public:
    WipeFakeRowset()
        : FakeTarnDBARowset({{"TnENEA_Data", 128, 0, 1}, {"TnENEA_Text", 129, 200, 0}}) {}

    ScriptedSourceStream* stored = nullptr;  // not owned
    unsigned long storedLength = 0;

    int GetBLOBStream(unsigned long, ISequentialStream** stream, int& isNull,
                      unsigned long& length) override {
        stored->AddRef();
        *stream = stored;
        isNull = 0;
        length = storedLength;
        return 1;
    }
};

class Wipes : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1);
        m_rowset.Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
        m_wrapped->Release();
        // Encrypted before the probe is armed: the encoder's plain copies are no concern here.
        ScriptedSourceStream source(m_plain);
        Stream* encoder = new Stream(m_key);
        EXPECT_EQ(
            encoder->AttachSource(&source, static_cast<ULONG>(m_plain.size()), Stream::ModeEncode),
            S_OK);
        ULONG size = 0;
        encoder->GetSize(&size);
        m_storedForm.resize(size);
        ULONG count = 0;
        EXPECT_EQ(encoder->Read(m_storedForm.data(), size, &count), S_OK);
        EXPECT_EQ(count, size);
        encoder->Release();
        m_stored = std::make_unique<ScriptedSourceStream>(m_storedForm);
        m_wrapped->stored = m_stored.get();
        m_wrapped->storedLength = size;
    }

    CTarnBpEncryptionKey m_key;
    const Bytes m_plain = PlainBytes(3000);  // two full units and a tail
    Bytes m_storedForm;
    std::unique_ptr<ScriptedSourceStream> m_stored;
    WipeFakeRowset* m_wrapped = new WipeFakeRowset();
    CVeskDBARowset1 m_rowset;
};

TEST_F(Wipes, TheDecodingStreamsBlock) {
    Bytes read(m_plain.size() + 1);
    ULONG count = 0;
    int found = -1;
    {
        const ArmedProbe probe;
        ISequentialStream* stream = nullptr;
        int isNull = 1;
        if (m_rowset.GetBLOBColumn(kBLOB, stream, isNull) == 1) {
            stream->Read(read.data(), static_cast<ULONG>(read.size()), &count);
            stream->Release();
        }
        found = probe.Found();
    }
    EXPECT_EQ(found, 0);
    read.resize(count);
    EXPECT_EQ(read, m_plain);
}

TEST_F(Wipes, TheBuffersOfAReadIntoAFile) {
    const std::string path = PathOf("out.bin");
    int result = 0;
    int found = -1;
    {
        const ArmedProbe probe;
        int isNull = 1;
        result = m_rowset.GetBLOBColumn(kBLOB, path.c_str(), isNull);
        found = probe.Found();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(FileBytes(path), m_plain);
}

// 100 bytes fit the column once encrypted, 300 are cut to 127 first. The
// rowset ends inside the probe, so that what it keeps for later writes is
// searched too.
TEST_F(Wipes, ThePlainTextOfAStringWrite) {
    for (const size_t length : {size_t{100}, size_t{300}}) {
        SCOPED_TRACE(length);
        const std::string plain = PlainText(length);
        int result = 0;
        int found = -1;
        {
            auto rowset = std::make_unique<CVeskDBARowset1>();
            rowset->Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
            const ArmedProbe probe;
            result = rowset->SetColumn(kText, plain.c_str(), 0);
            rowset.reset();
            found = probe.Found();
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(found, 0);
        CString decoded;
        EXPECT_EQ(TarnBpStringDecodeEA(m_wrapped->cells[kText - 1].text, m_key, decoded), 1);
        EXPECT_EQ(decoded.str(), plain.substr(0, std::min<size_t>(length, 127)));
    }
}

}  // namespace
