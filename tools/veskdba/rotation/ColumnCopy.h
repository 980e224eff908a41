// The value of one column of a row copied into another column of the same
// row through the library, which decodes what it reads from an encoded column
// and encodes what it writes to one, or into the same column, read or written
// as stored; and the check that the two read alike.
#ifndef TOOLS_VESKDBA_COLUMNCOPY_H_
#define TOOLS_VESKDBA_COLUMNCOPY_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "rotation/BlobSpool.h"
#include "rotation/ColumnAccess.h"
#include "rotation/RowWrites.h"
#include "session/EncryptedColumns.h"

namespace veskdba {

class ColumnCopy {
  public:
    // `source` and `target` stored names, code page 932; `targetLimit` the
    // most bytes of text that the target holds once encoded, none for a
    // plain target or a BLOB. An encoded column reads an empty text as NULL:
    // with `emptyAsNull` an empty text copied into one is taken to read so,
    // without it it is refused.
    ColumnCopy(std::string source, std::string target, std::optional<unsigned long> targetLimit,
               bool emptyAsNull);

    // The rowset whose current row the calls below work on from now on; it
    // may lack the target column for Check alone.
    void Open(CVeskDBARowset1& rowset);
    // The same for a copy of the column `column` (stored name) into itself:
    // read as stored and written through the library, or, with
    // `readThroughLibrary`, the reverse.
    void OpenInPlace(CVeskDBARowset1& rowset, const std::string& column, bool readThroughLibrary);
    // From now on the texts for an encoded target go to `writes`, which
    // writes them with others; the rest are written at once.
    void WriteTextsThrough(RowWrites* writes) { m_writes = writes; }
    void Close();

    // Refuses a source text that the target cannot hold whole. Throws
    // ToolError naming `row`, the value's size and what fits.
    void Check(const std::string& row);

    // The target column of the open rowset, as a text column to give RowWrites.
    const EncodedColumn& Target() const { return m_target; }

    // Whether the target reads as the source does. A target that cannot be
    // read (a value under another key) does not. Throws ToolError, naming
    // `row`, when the source cannot be read.
    bool Matches(const std::string& row);
    // Writes the source's value to the target, and proves that it reads back
    // as it was. Throws ToolError naming `row`.
    void Copy(const std::string& row);

  private:
    struct Text {
        CString value;
        bool isNull;
    };
    Text ReadSource(const std::string& row);
    void RequireEncodable(const Text& text, const std::string& row) const;
    void CopyText(const std::string& row);
    void CheckReadsBack(const Text& text, const std::string& row);
    void CopyBlob(const std::string& row);
    bool TextsMatch(const std::string& row);
    bool BlobsMatch(const std::string& row);
    // Whether the target's BLOB holds exactly the `length` bytes of `bytes`.
    bool TargetHolds(ISequentialStream* bytes, unsigned long length);
    void Locate(CVeskDBARowset1& rowset, const std::string& column, unsigned long& number,
                bool& isBLOB);
    std::string Where(const std::string& row) const;

    const std::string m_sourceName;
    const std::string m_targetName;
    const std::optional<unsigned long> m_targetLimit;
    const bool m_emptyAsNull;
    CVeskDBARowset1* m_rowset = nullptr;
    RowWrites* m_writes = nullptr;
    ColumnAccess m_from;
    ColumnAccess m_to;
    bool m_isBLOB = false;
    EncodedColumn m_target{};
    std::optional<BlobSpool> m_spool;  // from the first BLOB copied
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_COLUMNCOPY_H_
