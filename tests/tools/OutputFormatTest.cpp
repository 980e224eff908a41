/*
 * Renders small result sets through the writers that MakeResultWriter returns and compares the
 * whole output byte by byte for table, csv, json and jsonl. Cells are built by small helpers,
 * passed to Render, and written to a stream in memory. BLOB cells may point to a ByteSource, which
 * the writer reads while it renders, so the source has to outlive the call. The last tests check
 * the helpers for JSON numbers, JSON strings and display width directly.
 */
#include "output/OutputFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ToolError.h"
#include "output/JsonOutput.h"

namespace veskdba {
namespace {

// Drives a writer in the order Begin, one Row per row, End, and returns what it wrote. An unknown
// format throws before the stream is closed, so callers pass known names only.
std::string Render(const std::string& format, const std::vector<std::string>& columns,
                   const std::vector<std::vector<Cell>>& rows,
                   const std::string& nullDisplay = kTableNullDisplay) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        // The writer lives in an inner block so that it is destroyed while its stream is still
        // open.
        const auto writer = MakeResultWriter(format, out, nullDisplay);
        writer->Begin(columns);
        for (const auto& row : rows) writer->Row(row);
        writer->End();
    }
    // open_memstream sets text and size only on a flush or close, so the stream is closed before
    // they are read. The buffer then belongs to the caller and is freed after the copy.
    std::fclose(out);
    std::string rendered(text, size);
    std::free(text);
    return rendered;
}

// A BLOB's bytes for one rendering, handed out in pieces of at most `piece`.
class Bytes : public ByteSource {
  public:
    // A piece of 1 by default makes a writer call Read once per byte, which shows whether it copes
    // with short reads.
    explicit Bytes(std::string bytes, size_t piece = 1)
        : m_bytes(std::move(bytes)), m_piece(piece) {}
    size_t Read(unsigned char* buffer, size_t capacity) override {
        // The smallest of the three limits wins. With 100000 bytes, a piece of 40000 and a larger
        // buffer, the calls return 40000, 40000, 20000 and then 0, which marks the end.
        const size_t count = std::min({capacity, m_piece, m_bytes.size() - m_position});
        std::memcpy(buffer, m_bytes.data() + m_position, count);
        m_position += count;
        return count;
    }
    // The cell carries the full size and a pointer to this object, not the bytes. Reading moves
    // m_position and nothing rewinds it, so an object serves one rendering.
    Cell AsHex() { return {Cell::Blob, "", static_cast<unsigned long>(m_bytes.size()), this}; }

  private:
    std::string m_bytes;
    size_t m_piece;
    size_t m_position = 0;
};

Cell Text(const std::string& text) { return {Cell::Text, text}; }
// Without a source only the size is known, so the formats describe the BLOB instead of showing its
// hex.
Cell Blob(unsigned long size) { return {Cell::Blob, "", size}; }

const std::vector<std::string> kColumns = {"id", "名前", "data"};
// The second row's BLOB is shown in hex, read from `hex`, which lives to the
// end of the expression that renders the rows.
std::vector<std::vector<Cell>> Rows(Bytes&& hex = Bytes(std::string("\x00\xff", 2))) {
    return {
        {Text("1"), Text("田中"), Blob(12)},
        {Text("22"), Cell{}, hex.AsHex()},
        {Text("3"), Text("a,\"b\"\n\x1b[2J"), Text("")},
    };
}

TEST(OutputFormatTest, TableAlignsWideCharactersAndEscapesControls) {
    // Widths are those of the escaped text: the last name takes 14 columns, with \n as 2 and \x1B
    // as 4, so 田中, 4 columns wide, gets 10 blanks. The last column is not padded.
    EXPECT_EQ(Render("table", kColumns, Rows()),
              "id | 名前           | data\n"
              "---+----------------+----------------\n"
              "1  | 田中           | [BLOB 12 bytes]\n"
              "22 | \\N             | 00ff\n"
              "3  | a,\"b\"\\n\\x1B[2J | \n"
              "(3 rows)\n");
}

// No text shows as a NULL does: the backslash that begins \N and every
// escape is doubled in a text. --null-display chooses what NULL shows as.
TEST(OutputFormatTest, TableTellsNullFromEveryText) {
    const std::vector<std::vector<Cell>> rows = {{Cell{}},   {Text("\\N")},   {Text("NULL")},
                                                 {Text("")}, {Text("C:\\n")}, {Text("\n")}};
    // The rule is 5 wide because C:\n, typed with a real backslash, shows with that backslash
    // doubled.
    EXPECT_EQ(Render("table", {"v"}, rows),
              "v\n-----\n\\N\n\\\\N\nNULL\n\nC:\\\\n\n\\n\n(6 rows)\n");
    EXPECT_EQ(Render("table", {"v"}, {{Cell{}}, {Text("NULL")}}, "(null)"),
              "v\n------\n(null)\nNULL\n(2 rows)\n");
}

TEST(OutputFormatTest, CsvQuotesWhatNeedsItAndTellsNullFromEmpty) {
    // NULL is an empty field and the empty text a quoted one, the same distinction CsvReader
    // reads. Control characters pass through unescaped, unlike in the table.
    EXPECT_EQ(Render("csv", kColumns, Rows()),
              "id,名前,data\r\n"
              "1,田中,[BLOB 12 bytes]\r\n"
              "22,,00ff\r\n"
              "3,\"a,\"\"b\"\"\n\x1b[2J\",\"\"\r\n");
}

TEST(OutputFormatTest, JsonEscapesStringsAndDescribesBlobs) {
    EXPECT_EQ(Render("json", kColumns, Rows()),
              "{\"columns\":[\"id\",\"名前\",\"data\"],\"rows\":[\n"
              "[\"1\",\"田中\",{\"bytes\":12}],\n"
              "[\"22\",null,{\"bytes\":2,\"hex\":\"00ff\"}],\n"
              "[\"3\",\"a,\\\"b\\\"\\u000A\\u001B[2J\",\"\"]\n"
              "]}\n");
    EXPECT_EQ(Render("json", {"a"}, {}), "{\"columns\":[\"a\"],\"rows\":[]}\n");
}

// The hex of a BLOB is written as its bytes are read, in every format; an
// empty BLOB shows as an empty string.
TEST(OutputFormatTest, BlobHexIsWrittenPieceByPiece) {
    std::string bytes;
    std::string hex;
    // 7 and 256 have no common factor, so the bytes run through all 256 values, zero and those
    // above 0x7F included. The cast to unsigned char keeps %02x at two digits.
    for (int i = 0; i < 100000; ++i) {
        bytes += static_cast<char>(i * 7);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(i * 7));
        hex += digits;
    }
    // Builds fresh sources for each format, since a rendering uses them up.
    const auto rendered = [&](const std::string& format) {
        Bytes blob(bytes, 40000);
        Bytes empty("");
        return Render(format, {"a", "b"}, {{blob.AsHex(), empty.AsHex()}});
    };
    // The column is as wide as the hex, 200000 characters, so the heading "a" is followed by
    // 199999 blanks.
    EXPECT_EQ(rendered("table"), "a" + std::string(2 * bytes.size() - 1, ' ') + " | b\n" +
                                     std::string(2 * bytes.size(), '-') + "-+--\n" + hex +
                                     " | \n(1 row)\n");
    EXPECT_EQ(rendered("csv"), "a,b\r\n" + hex + ",\"\"\r\n");
    EXPECT_EQ(rendered("json"),
              "{\"columns\":[\"a\",\"b\"],\"rows\":[\n[{\"bytes\":100000,\"hex\":\"" + hex +
                  "\"},{\"bytes\":0,\"hex\":\"\"}]\n]}\n");
}

// Sets the meaning that decides whether the JSON writers drop the quotes; Text() leaves it at its
// default, which gives a string.
Cell Typed(const std::string& text, Cell::Meaning meaning) {
    Cell cell{Cell::Text, text};
    cell.meaning = meaning;
    return cell;
}
Cell Number(const std::string& text) { return Typed(text, Cell::Number); }
Cell Truth(const std::string& text) { return Typed(text, Cell::Truth); }

TEST(OutputFormatTest, JsonTypesNumbersAndTruthValuesByTheirColumnsAndAllElseAsStrings) {
    const std::vector<std::vector<Cell>> rows = {
        {Number("-12"), Number("1.5e-3"), Cell{}, Cell{Cell::Text, "7"}},
        // What JSON has no number for stays a string.
        {Number("NaN"), Number("Infinity"), Number("0012"), Number(".5")},
        {Truth("1"), Truth("0"), Truth("yes"), Typed("1", Cell::AnyText)},
    };
    // A meaning alone is not enough: the text also has to be a JSON number, or 1 or 0 for a truth
    // value. So 0012 and yes keep their quotes.
    EXPECT_EQ(Render("json", {"a", "b", "c", "d"}, rows),
              "{\"columns\":[\"a\",\"b\",\"c\",\"d\"],\"rows\":[\n"
              "[-12,1.5e-3,null,\"7\"],\n"
              "[\"NaN\",\"Infinity\",\"0012\",\".5\"],\n"
              "[true,false,\"yes\",\"1\"]\n]}\n");
    EXPECT_EQ(Render("jsonl", {"a", "b", "c", "d"}, rows),
              "{\"a\":-12,\"b\":1.5e-3,\"c\":null,\"d\":\"7\"}\n"
              "{\"a\":\"NaN\",\"b\":\"Infinity\",\"c\":\"0012\",\"d\":\".5\"}\n"
              "{\"a\":true,\"b\":false,\"c\":\"yes\",\"d\":\"1\"}\n");
    // With no rows there are no lines, so the column names do not appear either.
    EXPECT_EQ(Render("jsonl", {"a"}, {}), "");
}

TEST(OutputFormatTest, JsonNumberSyntax) {
    // Accepted texts are written into JSON without quotes, so a form that JSON lacks, such as a
    // leading zero or a bare point, would spoil the document.
    for (const char* number : {"0", "-0", "12", "1.25", "1e5", "1E+5", "-2.5e-10"}) {
        EXPECT_TRUE(IsJsonNumber(number)) << number;
    }
    for (const char* other :
         {"", "-", "+1", "01", "1.", ".1", "1e", "1e+", "0x1F", "1,5", " 1", "1 ", "inf", "NaN"}) {
        EXPECT_FALSE(IsJsonNumber(other)) << other;
    }
}

TEST(OutputFormatTest, JsonStringsStayValidJsonForAnyBytes) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\x00\x01\n\x1f", 4), "\"\\u0000\\u0001\\u000A\\u001F\""},
        {"田中 ☃ 𝄞", "\"田中 ☃ 𝄞\""},
        // Bytes that are no part of valid UTF-8: a lone continuation byte, a
        // lead byte cut short, an overlong form, a surrogate, past U+10FFFF.
        {"a\x80z", "\"a\\uFFFDz\""},
        {"a\xE7\x94", "\"a\\uFFFD\\uFFFD\""},
        {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},
        {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
        {"\xF4\x90\x80\x80", "\"\\uFFFD\\uFFFD\\uFFFD\\uFFFD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(OutputFormatTest, UnknownFormatIsAUsageError) {
    EXPECT_THROW(MakeResultWriter("xml", stdout), UsageError);
}

TEST(OutputFormatTest, DisplayWidthCountsWideCharactersTwice) {
    // Wide characters count 2 and the blank 1, so 田中 太郎 is 4 * 2 + 1 = 9.
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    EXPECT_EQ(DisplayWidth("田中 太郎"), 9u);
    EXPECT_EQ(DisplayWidth("ｶﾀｶﾅ"), 4u);  // half-width katakana
    EXPECT_EQ(DisplayWidth("円"), 2u);
}

}  // namespace
}  // namespace veskdba
