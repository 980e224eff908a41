// Result sets as JSON: one document, or one object a line for streaming.
// Every text written is valid JSON whatever the values hold.
#ifndef TOOLS_VESKDBA_JSONOUTPUT_H_
#define TOOLS_VESKDBA_JSONOUTPUT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "output/OutputFormat.h"

namespace veskdba {

// {"columns": [...], "rows": [[...], ...]}: column names may repeat, so rows
// are arrays.
class JsonWriter : public ResultWriter {
  public:
    explicit JsonWriter(std::FILE* out) : m_out(out) {}
    void Begin(const std::vector<std::string>& columns) override;
    void Row(const std::vector<Cell>& cells) override;
    void End() override;

  private:
    std::FILE* m_out;
    size_t m_rows = 0;
};

// {"column": value, ...} and a newline for each row, written as it comes.
class JsonLinesWriter : public ResultWriter {
  public:
    explicit JsonLinesWriter(std::FILE* out) : m_out(out) {}
    void Begin(const std::vector<std::string>& columns) override;
    void Row(const std::vector<Cell>& cells) override;
    void End() override {}

  private:
    std::FILE* m_out;
    std::vector<std::string> m_keys;  // each column's name as a JSON string
};

// A UTF-8 text as a JSON string, quotes included: control characters are
// escaped, and a byte that is no part of valid UTF-8 becomes U+FFFD.
std::string JsonString(const std::string& utf8);

// Whether `text` is a number in JSON's own syntax (no NaN, no Infinity, no
// leading '+' or '.').
bool IsJsonNumber(const std::string& text);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_JSONOUTPUT_H_
