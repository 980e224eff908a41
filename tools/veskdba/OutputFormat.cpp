/*
 * Prints query results as an aligned table, CSV or JSON behind one ResultWriter interface. A
 * caller makes a writer by format name, then calls Begin with the column names, Row for each row
 * and End once. The table writer holds everything until End, because a later cell can still widen
 * a column, while the CSV and JSON writers print each row as it comes. Table cells are decoded as
 * UTF-8, both to escape control characters and to measure how many terminal columns they fill.
 */
#include "OutputFormat.h"

#include <algorithm>

#include "ToolError.h"

namespace veskdba {
namespace {

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
char32_t NextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte tells the length, and 0x7F >> length masks off its marker bits. For E3 81 82
    // the length is 3 and the mask 0x0F, giving 3, then 0xC1, then 0x3042.
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is taken as a single byte, which avoids reading
    // past the end. The index still advances, so the callers' loops finish.
    if (i + length > text.size()) length = 1;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) point = point << 6 | (byte(i + k) & 0x3F);
    i += length;
    return point;
}

// Code points that take two terminal columns, chiefly East Asian ones. The range from 0xFF00 stops
// at 0xFF60, so the half-width katakana after it count as one.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Covers 0x80 to 0x9F as well as the ASCII controls, since terminals may act on those too.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// With blobHex set, the cell's text already holds the hex digits; otherwise only the size is
// shown.
std::string BlobSummary(const Cell& cell) {
    return cell.blobHex ? cell.text : "[BLOB " + std::to_string(cell.blobSize) + " bytes]";
}

// A value as one table cell: control characters are shown escaped, so that
// no stored text can move the cursor or change the terminal's state.
std::string TableText(const Cell& cell) {
    if (cell.kind == Cell::Null) return "NULL";
    if (cell.kind == Cell::Blob) return BlobSummary(cell);
    std::string shown;
    for (size_t i = 0; i < cell.text.size();) {
        const size_t start = i;
        const char32_t c = NextCodePoint(cell.text, i);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (IsControl(c)) {
            // Controls end at 0x9F, so two hex digits suffice: the escape character shows as \x1B,
            // four characters and a terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            // Copies the original bytes of the code point, so nothing has to be encoded again.
            shown.append(cell.text, start, i - start);
        }
    }
    return shown;
}

// Begin must come first: it stores the names as row 0 and creates one width per column, which Row
// and End rely on.
class TableWriter : public ResultWriter {
  public:
    explicit TableWriter(std::FILE* out) : m_out(out) {}

    void Begin(const std::vector<std::string>& columns) override {
        m_rows.push_back(columns);
        for (const std::string& name : columns) m_widths.push_back(DisplayWidth(name));
    }

    void Row(const std::vector<Cell>& cells) override {
        std::vector<std::string> texts;
        for (size_t i = 0; i < cells.size(); ++i) {
            texts.push_back(TableText(cells[i]));
            // Widths are taken after escaping, as the escaped text is what gets printed. A row
            // must not have more cells than Begin had columns.
            m_widths[i] = std::max(m_widths[i], DisplayWidth(texts.back()));
        }
        m_rows.push_back(std::move(texts));
    }

    void End() override {
        for (size_t r = 0; r < m_rows.size(); ++r) {
            PrintLine(m_rows[r]);
            if (r == 0) PrintRule();
        }
        // Row 0 holds the names and is not counted, so an empty result prints its header and (0
        // rows).
        const size_t count = m_rows.size() - 1;
        std::fprintf(m_out, "(%zu row%s)\n", count, count == 1 ? "" : "s");
    }

  private:
    void PrintLine(const std::vector<std::string>& texts) {
        // Padding is counted in terminal columns, not bytes: a three-byte kanji in a column of
        // width 5 fills 2 and gets 3 spaces. No width is below that of a text in its column, so
        // the subtraction cannot wrap.
        std::string line;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) line += " | ";
            line += texts[i];
            // The last column needs no padding.
            if (i + 1 < texts.size()) line.append(m_widths[i] - DisplayWidth(texts[i]), ' ');
        }
        std::fprintf(m_out, "%s\n", line.c_str());
    }

    void PrintRule() {
        std::string rule;
        for (size_t i = 0; i < m_widths.size(); ++i) {
            // As long as the " | " between cells, which puts each plus sign under a bar.
            if (i > 0) rule += "-+-";
            rule.append(m_widths[i], '-');
        }
        std::fprintf(m_out, "%s\n", rule.c_str());
    }

    std::FILE* m_out;
    std::vector<size_t> m_widths;
    std::vector<std::vector<std::string>> m_rows;  // the column names first
};

// NULL is an empty field, an empty string a quoted empty field.
class CsvWriter : public ResultWriter {
  public:
    explicit CsvWriter(std::FILE* out) : m_out(out) {}

    void Begin(const std::vector<std::string>& columns) override {
        std::vector<Cell> names;
        // The names go through Row as text cells, so they are quoted by the same rules as values.
        for (const std::string& name : columns) names.push_back({Cell::Text, name});
        Row(names);
    }

    void Row(const std::vector<Cell>& cells) override {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) line += ',';
            // The comma is already written, so skipping leaves an empty field: 1, NULL and an
            // empty string give 1,,"".
            if (cells[i].kind == Cell::Null) continue;
            line += Field(cells[i].kind == Cell::Blob ? BlobSummary(cells[i]) : cells[i].text);
        }
        std::fprintf(m_out, "%s\r\n", line.c_str());
    }

    void End() override {}

  private:
    static std::string Field(const std::string& text) {
        // Empty text goes on to be quoted, which keeps it apart from NULL. A quote inside is
        // doubled, so a"b becomes "a""b".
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

// {"columns": [...], "rows": [[...], ...]}: column names may repeat, so rows
// are arrays. A BLOB is {"bytes": n} with "hex" when its bytes are shown.
class JsonWriter : public ResultWriter {
  public:
    explicit JsonWriter(std::FILE* out) : m_out(out) {}

    void Begin(const std::vector<std::string>& columns) override {
        std::string line = "{\"columns\":[";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) line += ',';
            line += String(columns[i]);
        }
        // Leaves the rows array and the outer object open; the output is valid JSON only once End
        // has closed them.
        std::fprintf(m_out, "%s],\"rows\":[", line.c_str());
    }

    void Row(const std::vector<Cell>& cells) override {
        // The separator goes before each row but the first, so no comma trails the last one.
        std::string line = m_rows++ == 0 ? "\n[" : ",\n[";
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) line += ',';
            line += Value(cells[i]);
        }
        std::fprintf(m_out, "%s]", line.c_str());
    }

    void End() override { std::fprintf(m_out, "%s]}\n", m_rows == 0 ? "" : "\n"); }

  private:
    static std::string Value(const Cell& cell) {
        switch (cell.kind) {
            case Cell::Null:
                return "null";
            case Cell::Text:
                return String(cell.text);
            case Cell::Blob:
                break;
        }
        std::string blob = "{\"bytes\":" + std::to_string(cell.blobSize);
        if (cell.blobHex) blob += ",\"hex\":" + String(cell.text);
        return blob + "}";
    }

    static std::string String(const std::string& text) {
        std::string quoted = "\"";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += c;
            } else if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
        return quoted + "\"";
    }

    std::FILE* m_out;
    size_t m_rows = 0;
};

}  // namespace

// The caller owns the writer, but the writer only borrows the stream: it must stay open until End
// and is not closed here.
std::unique_ptr<ResultWriter> MakeResultWriter(const std::string& format, std::FILE* out) {
    if (format == "table") return std::make_unique<TableWriter>(out);
    if (format == "csv") return std::make_unique<CsvWriter>(out);
    if (format == "json") return std::make_unique<JsonWriter>(out);
    throw UsageError("--format must be table, csv or json, not '" + format + "'");
}

// Counts 2 for a wide code point and 1 for any other, so the letter a followed by one kanji gives
// 3. NextCodePoint moves the index.
size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) width += IsWide(NextCodePoint(utf8, i)) ? 2 : 1;
    return width;
}

}  // namespace veskdba
