#include "input/CsvReader.h"

namespace veskdba {
namespace {

constexpr int kEnd = std::char_traits<char>::eof();

}  // namespace

int CsvReader::Take() {
    const int c = m_in.sbumpc();
    if (c == kEnd) return c;
    ++m_bytes;
    if (c == '\n') ++m_line;
    return c;
}

void CsvReader::ReadQuoted(std::string& text) {
    const unsigned long long opened = m_line;
    while (true) {
        const int c = Take();
        if (c == kEnd) {
            throw CsvError(m_recordLine, "the quoted field opened on line " +
                                             std::to_string(opened) + " is not closed");
        }
        if (c != '"') {
            text += static_cast<char>(c);
        } else if (Peek() == '"') {
            Take();
            text += '"';
        } else {
            return;
        }
    }
}

bool CsvReader::Next(std::vector<CsvField>& fields) {
    fields.clear();
    if (m_bytes == 0 && Peek() == 0xEF) {
        // Only a whole byte order mark is passed over; other bytes are data.
        const char mark[] = "\xEF\xBB\xBF";
        std::string seen;
        while (seen.size() < 3 && Peek() == static_cast<unsigned char>(mark[seen.size()])) {
            seen += static_cast<char>(Take());
        }
        if (seen.size() < 3) throw CsvError(1, "the file begins with bytes that are not UTF-8");
    }
    if (Peek() == kEnd) return false;
    m_recordLine = m_line;
    CsvField field{"", false};
    while (true) {
        int c = Take();
        if (c == '"' && field.text.empty() && !field.quoted) {
            field.quoted = true;
            ReadQuoted(field.text);
            c = Take();
            if (c != ',' && c != '\n' && c != '\r' && c != kEnd) {
                throw CsvError(m_recordLine, "field " + std::to_string(fields.size() + 1) +
                                                 " has characters after its closing quote");
            }
        }
        if (c == ',') {
            fields.push_back(std::move(field));
            field = CsvField{"", false};
            continue;
        }
        if (c == '\r' && Peek() == '\n') c = Take();
        if (c == '\n' || c == kEnd) {
            fields.push_back(std::move(field));
            return true;
        }
        if (c == '"') {
            throw CsvError(m_recordLine, "field " + std::to_string(fields.size() + 1) +
                                             " holds a quote but does not begin with one");
        }
        field.text += static_cast<char>(c);
    }
}

}  // namespace veskdba
