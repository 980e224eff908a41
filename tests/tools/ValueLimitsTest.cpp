#include "input/ValueLimits.h"

#include <VeskDBAccess/VeskDBASequentialStream.h>
#include <gtest/gtest.h>

namespace veskdba {
namespace {

// The stored size of `plainLength` bytes as the library's encrypting stream
// announces it.
unsigned long long StoredSize(const CTarnBpEncryptionKey& key, unsigned long long plainLength) {
    const unsigned char byte = 0;
    IStream* source = SHCreateMemStream(&byte, 1);
    auto* stream = new CVeskDBASequentialStream(key);
    ULONG size = 0;
    EXPECT_TRUE(SUCCEEDED(stream->AttachSource(source, static_cast<ULONG>(plainLength),
                                               CVeskDBASequentialStream::ModeEncode)));
    EXPECT_TRUE(SUCCEEDED(stream->GetSize(&size)));
    stream->Release();
    source->Release();
    return size;
}

// The largest file is exact: it fits, one byte more does not, wherever the
// limit falls within a block; SQLite's and PostgreSQL's limits among them.
TEST(ValueLimitsTest, LargestEncryptedFileIsTheLastLengthTheLibraryFits) {
    CTarnBpEncryptionKey key;
    ASSERT_TRUE(TarnBpGenerateEncryptionKey(key));
    for (const unsigned long long limit :
         {21ULL, 36ULL, 37ULL, 1044ULL, 1045ULL, 1060ULL, 1000000000ULL, 1073741819ULL}) {
        const unsigned long long largest = LargestEncryptedFile(limit);
        EXPECT_LE(StoredSize(key, largest), limit) << limit;
        EXPECT_GT(StoredSize(key, largest + 1), limit) << limit;
    }
    EXPECT_EQ(LargestEncryptedFile(20), 0u);
    EXPECT_EQ(LargestEncryptedFile(1000000000), 999023405u);
    EXPECT_EQ(LargestEncryptedFile(1073741819), 1072693216u);
}

}  // namespace
}  // namespace veskdba
