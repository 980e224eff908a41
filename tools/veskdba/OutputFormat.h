// Result sets as the user reads them: an aligned table for the terminal, CSV
// (RFC 4180) or JSON. All text is UTF-8.
#ifndef TOOLS_VESKDBA_OUTPUTFORMAT_H_
#define TOOLS_VESKDBA_OUTPUTFORMAT_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace veskdba {

struct Cell {
    enum Kind { Null, Text, Blob };
    Kind kind = Null;
    std::string text;            // Text: the value; Blob: its bytes in hex, or empty
    unsigned long blobSize = 0;  // Blob: number of bytes
    bool blobHex = false;        // Blob: `text` holds the bytes in hex
};

// Receives the columns once, then the rows; End finishes the output.
class ResultWriter {
  public:
    virtual ~ResultWriter() = default;
    virtual void Begin(const std::vector<std::string>& columns) = 0;
    virtual void Row(const std::vector<Cell>& cells) = 0;
    virtual void End() = 0;
};

// "table", "csv" or "json"; throws UsageError for any other name.
std::unique_ptr<ResultWriter> MakeResultWriter(const std::string& format, std::FILE* out);

// Columns of the terminal that a UTF-8 text takes: two for East Asian wide
// and full-width characters, one for the others.
size_t DisplayWidth(const std::string& utf8);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_OUTPUTFORMAT_H_
