#include "output/OutputFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ToolError.h"
#include "output/JsonOutput.h"

namespace veskdba {
namespace {

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
char32_t NextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) length = 1;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) point = point << 6 | (byte(i + k) & 0x3F);
    i += length;
    return point;
}

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string BlobSummary(const Cell& cell) {
    return "[BLOB " + std::to_string(cell.blobSize) + " bytes]";
}

void Write(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// `count` times `c`, in pieces: a rule or padding is as wide as a BLOB's hex.
void WriteRepeated(std::FILE* out, char c, size_t count) {
    char piece[4096];
    std::memset(piece, c, sizeof piece);
    for (size_t done = 0; done < count;) {
        const size_t length = std::min(sizeof piece, count - done);
        std::fwrite(piece, 1, length, out);
        done += length;
    }
}

}  // namespace

// A value as one table cell: control characters are shown escaped, so that
// no stored text can move the cursor or change the terminal's state, and the
// backslash that begins an escape is doubled, so that no text shows as an
// escape or as the default NULL.
std::string TableText(const Cell& cell, const std::string& nullDisplay) {
    if (cell.kind == Cell::Null) return nullDisplay;
    if (cell.kind == Cell::Blob) return BlobSummary(cell);
    std::string shown;
    for (size_t i = 0; i < cell.text.size();) {
        const size_t start = i;
        const char32_t c = NextCodePoint(cell.text, i);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (IsControl(c)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            shown.append(cell.text, start, i - start);
        }
    }
    return shown;
}

namespace {

// Rows are kept until End, which knows the widths of all. The hex of a BLOB
// goes to a temporary file meanwhile and is copied out from there in turn, so
// that the table holds no BLOB in memory.
class TableWriter : public ResultWriter {
  public:
    TableWriter(std::FILE* out, std::string nullDisplay)
        : m_out(out), m_nullDisplay(std::move(nullDisplay)) {}
    ~TableWriter() override {
        if (m_spill != nullptr) std::fclose(m_spill);
    }
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    void Begin(const std::vector<std::string>& columns) override {
        std::vector<Shown> names;
        for (const std::string& name : columns) {
            names.push_back({name, DisplayWidth(name), false});
            m_widths.push_back(names.back().width);
        }
        m_rows.push_back(std::move(names));
    }

    void Row(const std::vector<Cell>& cells) override {
        std::vector<Shown> shown;
        for (size_t i = 0; i < cells.size(); ++i) {
            shown.push_back(Show(cells[i]));
            m_widths[i] = std::max(m_widths[i], shown.back().width);
        }
        m_rows.push_back(std::move(shown));
    }

    void End() override {
        if (m_spill != nullptr) std::rewind(m_spill);
        for (size_t r = 0; r < m_rows.size(); ++r) {
            PrintLine(m_rows[r]);
            if (r == 0) PrintRule();
        }
        const size_t count = m_rows.size() - 1;
        std::fprintf(m_out, "(%zu row%s)\n", count, count == 1 ? "" : "s");
    }

  private:
    // A cell as the table shows it: its text, or, spilled, the next `width`
    // bytes of the spill file.
    struct Shown {
        std::string text;
        size_t width;
        bool spilled;
    };

    Shown Show(const Cell& cell) {
        if (cell.blobHex != nullptr) return Spill(cell);
        std::string text = TableText(cell, m_nullDisplay);
        const size_t width = DisplayWidth(text);
        return {std::move(text), width, false};
    }

    Shown Spill(const Cell& cell) {
        if (m_spill == nullptr && (m_spill = std::tmpfile()) == nullptr) {
            throw ToolError(std::string("cannot keep the hex of a BLOB for the table: ") +
                            std::strerror(errno) + " (--format csv or json keeps nothing)");
        }
        WriteHex(*cell.blobHex, m_spill);
        if (std::ferror(m_spill) != 0) {
            throw ToolError(
                "cannot keep the hex of a BLOB for the table: the temporary file "
                "cannot be written (--format csv or json keeps nothing)");
        }
        return {"", 2 * static_cast<size_t>(cell.blobSize), true};
    }

    void CopySpilled(size_t length) {
        char piece[64 * 1024];
        while (length > 0) {
            const size_t count = std::fread(piece, 1, std::min(length, sizeof piece), m_spill);
            if (count == 0) throw ToolError("cannot read back the hex of a BLOB for the table");
            std::fwrite(piece, 1, count, m_out);
            length -= count;
        }
    }

    void PrintLine(const std::vector<Shown>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) Write(m_out, " | ");
            if (cells[i].spilled) {
                CopySpilled(cells[i].width);
            } else {
                Write(m_out, cells[i].text);
            }
            // The last column needs no padding.
            if (i + 1 < cells.size()) WriteRepeated(m_out, ' ', m_widths[i] - cells[i].width);
        }
        std::fputc('\n', m_out);
    }

    void PrintRule() {
        for (size_t i = 0; i < m_widths.size(); ++i) {
            if (i > 0) Write(m_out, "-+-");
            WriteRepeated(m_out, '-', m_widths[i]);
        }
        std::fputc('\n', m_out);
    }

    std::FILE* m_out;
    const std::string m_nullDisplay;
    std::FILE* m_spill = nullptr;  // the hex of the BLOBs, in the order of the cells
    std::vector<size_t> m_widths;
    std::vector<std::vector<Shown>> m_rows;  // the column names first
};

// NULL is an empty field, an empty string a quoted empty field.
class CsvWriter : public ResultWriter {
  public:
    explicit CsvWriter(std::FILE* out) : m_out(out) {}

    void Begin(const std::vector<std::string>& columns) override {
        std::vector<Cell> names;
        for (const std::string& name : columns) names.push_back({Cell::Text, name});
        Row(names);
    }

    // Hex needs no quotes, but an empty BLOB is an empty string.
    void Row(const std::vector<Cell>& cells) override {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) std::fputc(',', m_out);
            const Cell& cell = cells[i];
            if (cell.kind == Cell::Null) continue;
            if (cell.blobHex != nullptr && cell.blobSize == 0) {
                Write(m_out, "\"\"");
            } else if (cell.blobHex != nullptr) {
                WriteHex(*cell.blobHex, m_out);
            } else {
                Write(m_out, Field(cell.kind == Cell::Blob ? BlobSummary(cell) : cell.text));
            }
        }
        Write(m_out, "\r\n");
    }

    void End() override {}

  private:
    static std::string Field(const std::string& text) {
        if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"') quoted += '"';
            quoted += c;
        }
        return quoted + "\"";
    }

    std::FILE* m_out;
};

}  // namespace

const char kTableNullDisplay[] = "\\N";

void WriteHex(ByteSource& bytes, std::FILE* out) {
    static const char kDigits[] = "0123456789abcdef";
    constexpr size_t kPiece = 32 * 1024;
    unsigned char piece[kPiece];
    char hex[2 * kPiece];
    while (const size_t count = bytes.Read(piece, kPiece)) {
        for (size_t i = 0; i < count; ++i) {
            hex[2 * i] = kDigits[piece[i] >> 4];
            hex[2 * i + 1] = kDigits[piece[i] & 0x0F];
        }
        std::fwrite(hex, 1, 2 * count, out);
    }
}

std::unique_ptr<ResultWriter> MakeResultWriter(const std::string& format, std::FILE* out,
                                               const std::string& nullDisplay) {
    if (format == "table") return std::make_unique<TableWriter>(out, nullDisplay);
    if (format == "csv") return std::make_unique<CsvWriter>(out);
    if (format == "json") return std::make_unique<JsonWriter>(out);
    if (format == "jsonl") return std::make_unique<JsonLinesWriter>(out);
    throw UsageError("--format must be table, csv, json or jsonl, not '" + format + "'");
}

size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) width += IsWide(NextCodePoint(utf8, i)) ? 2 : 1;
    return width;
}

}  // namespace veskdba
