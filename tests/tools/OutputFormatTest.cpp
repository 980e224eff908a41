#include "OutputFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ToolError.h"

namespace veskdba {
namespace {

std::string Render(const std::string& format, const std::vector<std::string>& columns,
                   const std::vector<std::vector<Cell>>& rows) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        const auto writer = MakeResultWriter(format, out);
        writer->Begin(columns);
        for (const auto& row : rows) writer->Row(row);
        writer->End();
    }
    std::fclose(out);
    std::string rendered(text, size);
    std::free(text);
    return rendered;
}

Cell Text(const std::string& text) { return {Cell::Text, text}; }
Cell Blob(unsigned long size) { return {Cell::Blob, "", size}; }

const std::vector<std::string> kColumns = {"id", "名前", "data"};
const std::vector<std::vector<Cell>> kRows = {
    {Text("1"), Text("田中"), Blob(12)},
    {Text("22"), Cell{}, Cell{Cell::Blob, "00ff", 2, true}},
    {Text("3"), Text("a,\"b\"\n\x1b[2J"), Text("")},
};

TEST(OutputFormatTest, TableAlignsWideCharactersAndEscapesControls) {
    EXPECT_EQ(Render("table", kColumns, kRows),
              "id | 名前           | data\n"
              "---+----------------+----------------\n"
              "1  | 田中           | [BLOB 12 bytes]\n"
              "22 | NULL           | 00ff\n"
              "3  | a,\"b\"\\n\\x1B[2J | \n"
              "(3 rows)\n");
}

TEST(OutputFormatTest, CsvQuotesWhatNeedsItAndTellsNullFromEmpty) {
    EXPECT_EQ(Render("csv", kColumns, kRows),
              "id,名前,data\r\n"
              "1,田中,[BLOB 12 bytes]\r\n"
              "22,,00ff\r\n"
              "3,\"a,\"\"b\"\"\n\x1b[2J\",\"\"\r\n");
}

TEST(OutputFormatTest, JsonEscapesStringsAndDescribesBlobs) {
    EXPECT_EQ(Render("json", kColumns, kRows),
              "{\"columns\":[\"id\",\"名前\",\"data\"],\"rows\":[\n"
              "[\"1\",\"田中\",{\"bytes\":12}],\n"
              "[\"22\",null,{\"bytes\":2,\"hex\":\"00ff\"}],\n"
              "[\"3\",\"a,\\\"b\\\"\\u000A\\u001B[2J\",\"\"]\n"
              "]}\n");
    EXPECT_EQ(Render("json", {"a"}, {}), "{\"columns\":[\"a\"],\"rows\":[]}\n");
}

TEST(OutputFormatTest, UnknownFormatIsAUsageError) {
    EXPECT_THROW(MakeResultWriter("xml", stdout), UsageError);
}

TEST(OutputFormatTest, DisplayWidthCountsWideCharactersTwice) {
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    EXPECT_EQ(DisplayWidth("田中 太郎"), 9u);
    EXPECT_EQ(DisplayWidth("ｶﾀｶﾅ"), 4u);  // half-width katakana
    EXPECT_EQ(DisplayWidth("円"), 2u);
}

}  // namespace
}  // namespace veskdba
