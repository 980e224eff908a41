// Records of CSV as RFC 4180 has it, read from a stream a record at a time:
// fields separated by commas, records by CRLF or LF, a field that holds a
// comma, a quote or a line break in double quotes with its quotes doubled.
#ifndef TOOLS_VESKDBA_CSVREADER_H_
#define TOOLS_VESKDBA_CSVREADER_H_

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veskdba {

struct CsvField {
    std::string text;
    bool quoted;  // "" is a quoted empty field, apart from an empty one
};

// Input that is not CSV: the line where its record began, and why.
class CsvError : public std::runtime_error {
  public:
    CsvError(unsigned long long line, const std::string& reason)
        : std::runtime_error(reason), m_line(line) {}
    unsigned long long Line() const { return m_line; }

  private:
    unsigned long long m_line;
};

class CsvReader {
  public:
    explicit CsvReader(std::istream& in) : m_in(*in.rdbuf()) {}

    // The next record into `fields`; false at the end of the input, where a
    // last record needs no line break. A UTF-8 byte order mark before the
    // first record is passed over. Throws CsvError.
    bool Next(std::vector<CsvField>& fields);
    // The line on which the record that Next gave last began, from 1.
    unsigned long long Line() const { return m_recordLine; }
    // The line on which the next record begins.
    unsigned long long NextLine() const { return m_line; }
    // The bytes read so far.
    unsigned long long BytesRead() const { return m_bytes; }

  private:
    int Take();
    int Peek() { return m_in.sgetc(); }
    // The rest of a quoted field, its opening quote taken.
    void ReadQuoted(std::string& text);

    std::streambuf& m_in;
    unsigned long long m_line = 1;
    unsigned long long m_recordLine = 0;
    unsigned long long m_bytes = 0;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_CSVREADER_H_
