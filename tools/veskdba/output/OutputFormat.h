// Result sets as the user reads them: an aligned table for the terminal, CSV
// (RFC 4180), JSON or JSON lines. All text is UTF-8.
#ifndef TOOLS_VESKDBA_OUTPUTFORMAT_H_
#define TOOLS_VESKDBA_OUTPUTFORMAT_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace veskdba {

// The bytes of a BLOB that a writer shows in hex, pulled a piece at a time so
// that no BLOB is held whole.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `capacity` of the next bytes into `buffer`; 0 at the end. May
    // throw ToolError.
    virtual size_t Read(unsigned char* buffer, size_t capacity) = 0;
};

struct Cell {
    enum Kind { Null, Text, Blob };
    // What the column's type makes of a text, for a format with forms of its
    // own (JSON's numbers, true and false).
    enum Meaning { AnyText, Number, Truth };
    Kind kind = Null;
    std::string text;               // Text: the value
    unsigned long blobSize = 0;     // Blob: number of bytes
    ByteSource* blobHex = nullptr;  // Blob: its blobSize bytes, to show in hex; null: its size
    Meaning meaning = AnyText;      // Text: by the column's type
};

// Receives the columns once, then the rows; End finishes the output. A row's
// BLOB bytes are read during Row.
class ResultWriter {
  public:
    virtual ~ResultWriter() = default;
    virtual void Begin(const std::vector<std::string>& columns) = 0;
    virtual void Row(const std::vector<Cell>& cells) = 0;
    virtual void End() = 0;
};

// What a table shows for NULL unless told otherwise: a text that shows a
// backslash shows it doubled, so no text looks like it.
extern const char kTableNullDisplay[];

// "table", "csv", "json" or "jsonl"; throws UsageError for any other name. A
// table shows NULL as `nullDisplay`.
std::unique_ptr<ResultWriter> MakeResultWriter(const std::string& format, std::FILE* out,
                                               const std::string& nullDisplay = kTableNullDisplay);

// A value as one table cell shows it, without a BLOB's hex, NULL as
// `nullDisplay`.
std::string TableText(const Cell& cell, const std::string& nullDisplay = kTableNullDisplay);

// Writes every byte of `bytes` to `out` as two hex digits, a piece at a time.
void WriteHex(ByteSource& bytes, std::FILE* out);

// Columns of the terminal that a UTF-8 text takes: two for East Asian wide
// and full-width characters, one for the others.
size_t DisplayWidth(const std::string& utf8);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_OUTPUTFORMAT_H_
