// The plain bytes of one BLOB value, pulled from the library's column stream
// in pieces, so that no value is ever held whole and a failure to read it is
// told apart from a failure to write what was read.
#ifndef TOOLS_VESKDBA_BLOBREADER_H_
#define TOOLS_VESKDBA_BLOBREADER_H_

#include <VeskDBAccess.h>

#include <cstddef>
#include <string>

#include "Ref.h"
#include "output/OutputFormat.h"

namespace veskdba {

class BlobReader : public ByteSource {
  public:
    // Opens the value of `column` in the current row. Throws ToolError, with
    // `where` (such as "row 2, column doc") in its text, when it cannot.
    BlobReader(CVeskDBARowset1& rowset, unsigned long column, const std::string& where);

    bool IsNull() const { return !m_stream; }
    // The number of plain bytes the value holds: for an encrypted value the
    // length its stored frame announces, known before anything is decrypted.
    unsigned long Length() const { return m_length; }
    // Up to `capacity` of the next bytes into `buffer`; 0 once all Length()
    // bytes were delivered. Throws ToolError when the value cannot be read or
    // decrypted or ends before its length.
    size_t Read(unsigned char* buffer, size_t capacity) override;

  private:
    [[noreturn]] void Fail() const;

    Ref<ISequentialStream> m_stream;
    unsigned long m_length = 0;
    unsigned long m_delivered = 0;
    bool m_encrypted = false;
    std::string m_where;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_BLOBREADER_H_
