// Every message is stored as exactly the code page 932 bytes that iconv makes
// of its text (trail bytes of 0x5C included, as in "機能").
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "VeskDBAccess/VeskDBAMessages.h"

namespace {

// Text made here is the yardstick for the stored constants. iconv reports invalid or unmappable
// input as (size_t)-1, and any other return value passes.
std::string ToCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    // A UTF-8 character of three bytes becomes at most two in CP932, so twice the input length
    // plus 16 cannot run out of room, even for an empty text.
    std::string out(in.size() * 2 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    EXPECT_NE(converted, static_cast<size_t>(-1));
    iconv_close(cd);
    // outLeft is the unused room. For "機能", 6 UTF-8 bytes give a buffer of 28; 4 bytes are
    // written, outLeft is 24 and the result shrinks to 4.
    out.resize(out.size() - outLeft);
    return out;
}

struct MessageCase {
    const char* utf8;
    const char* stored;
};

class MessageBytes : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageBytes, EqualIconvOutput) {
    // Both sides are compared byte by byte as std::string. The UTF-8 text is added to the failure
    // output because it names the case readably.
    EXPECT_EQ(std::string(GetParam().stored), ToCp932(GetParam().utf8)) << GetParam().utf8;
}

INSTANTIATE_TEST_SUITE_P(
    AllMessages, MessageBytes,
    testing::Values(
        MessageCase{"Initializeされていません。", veskdba::kMsgNotInitialized},
        MessageCase{"既に接続されています。", veskdba::kMsgAlreadyConnected},
        MessageCase{"既にInitializeされています。", veskdba::kMsgAlreadyInitialized},
        MessageCase{"セッションクラスの生成に失敗しました。", veskdba::kMsgSessionCreateFailed},
        MessageCase{"コマンドクラスの生成に失敗しました。", veskdba::kMsgCommandCreateFailed},
        MessageCase{"行セットクラスの生成に失敗しました。", veskdba::kMsgRowsetCreateFailed},
        MessageCase{"復号化に失敗しました。", veskdba::kMsgDecodeFailed},
        MessageCase{"暗号化カラムはこの機能をサポートしていません。",
                    veskdba::kMsgEncodedColumnNotSupported},
        MessageCase{"ファイルのオープンに失敗しました。", veskdba::kMsgFileOpenFailed},
        MessageCase{"ファイルサイズの取得に失敗しました。", veskdba::kMsgFileSizeFailed},
        MessageCase{"4GBを超えるファイルはサポートしていません。", veskdba::kMsgFileTooLarge},
        MessageCase{"ファイルの書き込みに失敗しました。", veskdba::kMsgFileWriteFailed},
        MessageCase{"引数がNULLです。", veskdba::kMsgNullArgument}));

}  // namespace
