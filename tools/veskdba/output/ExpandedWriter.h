// Rows one value a line, as psql's expanded display shows them, each line
// cut to a width so that the output fits a terminal of that many columns.
#ifndef TOOLS_VESKDBA_EXPANDEDWRITER_H_
#define TOOLS_VESKDBA_EXPANDEDWRITER_H_

#include <cstdio>
#include <string>
#include <vector>

#include "output/OutputFormat.h"

namespace veskdba {

// "-[ row N ]" and then "name | value" for each column; a value too long
// ends in "..." with its length. A BLOB's hex is read only as far as it shows.
class ExpandedWriter : public ResultWriter {
  public:
    ExpandedWriter(std::FILE* out, size_t width) : m_out(out), m_width(width) {}
    void Begin(const std::vector<std::string>& columns) override;
    void Row(const std::vector<Cell>& cells) override;
    void End() override;

  private:
    std::string Shown(const Cell& cell, size_t room) const;

    std::FILE* m_out;
    size_t m_width;
    std::vector<std::string> m_columns;
    size_t m_nameWidth = 0;
    size_t m_rows = 0;
};

// The longest start of `utf8` that takes at most `width` columns.
std::string CutToWidth(const std::string& utf8, size_t width);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_EXPANDEDWRITER_H_
