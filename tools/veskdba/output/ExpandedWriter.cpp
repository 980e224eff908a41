/*
 * Prints each row as a title line and one "name | value" line per column. Begin has to come first:
 * it measures the names, and Row takes both the padding and the room left for a value from that
 * width. Shown then fits each value into the room, either whole or as its start and a note of its
 * full length.
 */
#include "output/ExpandedWriter.h"

#include <algorithm>

namespace veskdba {
namespace {

// Trusts the lead byte alone; at a cut-off end the length may reach past the text, which substr in
// CutToWidth clamps.
size_t CodePointLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The hex of the first bytes of a BLOB, as many as `digits` hex digits take.
std::string HexStart(ByteSource& bytes, size_t digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    unsigned char piece[64];
    while (hex.size() < digits) {
        // Rounded up to whole bytes, so the result can be one digit longer than asked: 5 digits
        // take 3 bytes and give 6.
        const size_t count =
            bytes.Read(piece, std::min(sizeof piece, (digits - hex.size() + 1) / 2));
        if (count == 0) break;
        for (size_t i = 0; i < count; ++i) {
            hex += kDigits[piece[i] >> 4];
            hex += kDigits[piece[i] & 0x0F];
        }
    }
    return hex;
}

}  // namespace

std::string CutToWidth(const std::string& utf8, size_t width) {
    size_t end = 0;
    size_t used = 0;
    while (end < utf8.size()) {
        const size_t length = CodePointLength(static_cast<unsigned char>(utf8[end]));
        const size_t columns = DisplayWidth(utf8.substr(end, length));
        // A double-width character that would straddle the limit is left out whole, so the result
        // may be one column short of `width`.
        if (used + columns > width) break;
        used += columns;
        end += length;
    }
    return utf8.substr(0, end);
}

void ExpandedWriter::Begin(const std::vector<std::string>& columns) {
    m_columns = columns;
    for (const std::string& name : columns) m_nameWidth = std::max(m_nameWidth, DisplayWidth(name));
}

std::string ExpandedWriter::Shown(const Cell& cell, size_t room) const {
    const std::string more = " ... (" + std::to_string(cell.blobSize) + " bytes)";
    if (cell.blobHex != nullptr) {
        // One digit more than fits is enough to tell a value that ends here from one that goes on,
        // without reading the rest.
        const std::string hex = HexStart(*cell.blobHex, room + 1);
        if (hex.size() <= room) return hex;
        // With 1000 bytes the note takes 17 columns, so a room of 40 keeps 23 digits. The
        // comparison keeps the unsigned subtraction from wrapping; a room no wider than the note
        // leaves the note alone.
        return hex.substr(0, room > more.size() ? room - more.size() : 0) + more;
    }
    const std::string text = TableText(cell);
    if (DisplayWidth(text) <= room) return text;
    const std::string length = " ... (" + std::to_string(DisplayWidth(text)) + " characters)";
    return CutToWidth(text, room > length.size() ? room - length.size() : 0) + length;
}

void ExpandedWriter::Row(const std::vector<Cell>& cells) {
    const std::string title = "-[ row " + std::to_string(++m_rows) + " ]";
    // The rule reaches to the end of " | ": names 12 wide make it 15, so "-[ row 1 ]" gets 5
    // dashes. A longer title gets none.
    std::fprintf(m_out, "%s%s\n", title.c_str(),
                 std::string(std::max(title.size(), m_nameWidth + 3) - title.size(), '-').c_str());
    // The 3 is the width of " | ". A width of 80 and names of 12 leave 65 columns; where nothing
    // is left, 1 keeps the subtraction from wrapping.
    const size_t room = m_width > m_nameWidth + 3 ? m_width - m_nameWidth - 3 : 1;
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string padding(m_nameWidth - DisplayWidth(m_columns[i]), ' ');
        std::fprintf(m_out, "%s%s | %s\n", m_columns[i].c_str(), padding.c_str(),
                     Shown(cells[i], room).c_str());
    }
}

void ExpandedWriter::End() { std::fprintf(m_out, "(%zu row%s)\n", m_rows, m_rows == 1 ? "" : "s"); }

}  // namespace veskdba
