/*
 * Writes result rows as JSON, either as one document or as one object a line. For the document,
 * Begin opens the rows array, each Row adds to it and End closes it, so the output parses only
 * once End has run; in the line form each Row is complete in itself. Both send their cells through
 * WriteValue, which copies a BLOB's hex straight from its source to the output. JsonString and
 * IsJsonNumber decide what may stand in the output unquoted or unescaped.
 */
#include "output/JsonOutput.h"

#include <cctype>

namespace veskdba {
namespace {

void Write(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// The length of the valid UTF-8 sequence at `i`, or 0 where none begins.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 and above only code points past
    // U+10FFFF, so they count as no lead byte, as do the continuation bytes 0x80 to 0xBF.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    // The size is checked before the loop below reads the continuation bytes, so a sequence cut
    // off at the end of the text is invalid rather than read past.
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = byte(i + 1);
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

// A number as a JSON number and a truth value as true or false, where the
// text is one; any other text as a string.
std::string TypedText(const Cell& cell) {
    // The text goes out unchanged, so a number keeps all its digits; "NaN" or "007" fails the
    // check and becomes a string.
    if (cell.meaning == Cell::Number && IsJsonNumber(cell.text)) return cell.text;
    if (cell.meaning == Cell::Truth && (cell.text == "1" || cell.text == "0")) {
        return cell.text == "1" ? "true" : "false";
    }
    return JsonString(cell.text);
}

// A value, and for a BLOB shown in hex the part before its digits.
std::string ValueStart(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Null:
            return "null";
        case Cell::Text:
            return TypedText(cell);
        case Cell::Blob:
            break;
    }
    // With hex the object is left open inside the "hex" string, and WriteValue has to close it;
    // without hex it is complete here.
    const std::string bytes = "{\"bytes\":" + std::to_string(cell.blobSize);
    return cell.blobHex != nullptr ? bytes + ",\"hex\":\"" : bytes + "}";
}

// A value in full: the hex of a BLOB is written as it is read.
void WriteValue(std::FILE* out, const Cell& cell) {
    Write(out, ValueStart(cell));
    if (cell.blobHex == nullptr) return;
    WriteHex(*cell.blobHex, out);
    Write(out, "\"}");
}

}  // namespace

void JsonWriter::Begin(const std::vector<std::string>& columns) {
    std::string line = "{\"columns\":[";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += ',';
        line += JsonString(columns[i]);
    }
    Write(m_out, line + "],\"rows\":[");
}

void JsonWriter::Row(const std::vector<Cell>& cells) {
    // The separator goes before a row, not after it, because Row cannot know whether another
    // follows.
    Write(m_out, m_rows++ == 0 ? "\n[" : ",\n[");
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) std::fputc(',', m_out);
        WriteValue(m_out, cells[i]);
    }
    std::fputc(']', m_out);
}

// No rows give "rows":[] on one line; otherwise the closing bracket gets a line of its own.
void JsonWriter::End() { Write(m_out, m_rows == 0 ? "]}\n" : "\n]}\n"); }

void JsonLinesWriter::Begin(const std::vector<std::string>& columns) {
    // The names are escaped once here, and Row picks them by position, so a row may have no more
    // cells than Begin had columns.
    for (const std::string& name : columns) m_keys.push_back(JsonString(name) + ":");
}

void JsonLinesWriter::Row(const std::vector<Cell>& cells) {
    std::fputc('{', m_out);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) std::fputc(',', m_out);
        Write(m_out, m_keys[i]);
        WriteValue(m_out, cells[i]);
    }
    Write(m_out, "}\n");
}

std::string JsonString(const std::string& utf8) {
    std::string quoted = "\"";
    for (size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        const size_t length = Utf8SequenceLength(utf8, i);
        // Only one byte is skipped, so decoding picks up again at the next valid character: E3 81
        // followed by "a" gives two U+FFFD and then "a".
        if (length == 0) {
            quoted += "\\uFFFD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted.append(utf8, i, length);
        }
        i += length;
    }
    return quoted + "\"";
}

// Walks the grammar from left to right: sign, whole part, fraction, exponent. The `digits` lambda
// moves `i` past a run of digits and returns its length, so each call both checks and advances.
// "-0.5e3" passes, while "1." and "1e" fail for want of digits.
bool IsJsonNumber(const std::string& text) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
        return i - start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    const size_t whole = i;
    // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
    if (digits() == 0 || (text[whole] == '0' && i - whole > 1)) return false;
    if (i < text.size() && text[i] == '.' && (++i, digits() == 0)) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over, such as a trailing space or a unit, makes the text no number.
    return i == text.size();
}

}  // namespace veskdba
