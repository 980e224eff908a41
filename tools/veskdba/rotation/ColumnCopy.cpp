/*
 * Moves the value of one column to another, or to another form in the same column, one row at a
 * time, and checks what arrived. Open or OpenInPlace binds m_from and m_to to a rowset, whose
 * current row Check, Matches and Copy then work on, until Close. Texts pass through memory and
 * BLOBs through m_spool. A value written through the rowset is read back at once and a difference
 * throws, so that no row is silently altered.
 */
#include "rotation/ColumnCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ToolError.h"
#include "input/TextCodec.h"
#include "input/ValueLimits.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

constexpr ULONG kCompareChunk = 64 * 1024;

// Reads up to `size` bytes, fewer only at the stream's end.
ULONG ReadChunk(ISequentialStream& stream, unsigned char* buffer, ULONG size) {
    ULONG total = 0;
    while (total < size) {
        ULONG got = 0;
        // A stream may give less than asked without being at its end, so the loop goes on until it
        // gives nothing. A failed read ends it too; callers notice either case by comparing the
        // total with what they wanted.
        if (FAILED(stream.Read(buffer + total, size - total, &got)) || got == 0) break;
        total += got;
    }
    return total;
}

// Whether both streams hold the same `length` bytes; false also when the
// second cannot give them. Throws ToolError with `what` when the first cannot.
bool SameBytes(ISequentialStream& ours, ISequentialStream& theirs, unsigned long length,
               const std::string& what) {
    // With `length` 0 both buffers are empty, the loop is skipped and the streams count as equal.
    std::vector<unsigned char> mine(std::min<unsigned long>(kCompareChunk, length));
    std::vector<unsigned char> other(mine.size());
    for (unsigned long left = length; left > 0;) {
        const ULONG want = static_cast<ULONG>(std::min<unsigned long>(left, mine.size()));
        if (ReadChunk(ours, mine.data(), want) != want) throw ToolError("cannot read " + what);
        if (ReadChunk(theirs, other.data(), want) != want ||
            std::memcmp(mine.data(), other.data(), want) != 0) {
            return false;
        }
        left -= want;
    }
    return true;
}

}  // namespace

ColumnCopy::ColumnCopy(std::string source, std::string target,
                       std::optional<unsigned long> targetLimit, bool emptyAsNull)
    : m_sourceName(std::move(source)),
      m_targetName(std::move(target)),
      m_targetLimit(targetLimit),
      m_emptyAsNull(emptyAsNull) {}

void ColumnCopy::Locate(CVeskDBARowset1& rowset, const std::string& column, unsigned long& number,
                        bool& isBLOB) {
    int blob = 0;
    if (!rowset.GetColumnNo(column.c_str(), number) || !rowset.IsBLOB(number, blob)) {
        ThrowRowsetFailure(rowset, "cannot find column " + Cp932ToUtf8Lenient(column));
    }
    isBLOB = blob != 0;
}

void ColumnCopy::Open(CVeskDBARowset1& rowset) {
    m_rowset = &rowset;
    // A writer set for an earlier rowset must not serve this one, so WriteTextsThrough has to be
    // called after each Open.
    m_writes = nullptr;
    unsigned long source = 0;
    Locate(rowset, m_sourceName, source, m_isBLOB);
    m_from = ColumnAccess(rowset, source, false);
    // Name and kind are known before the column exists, and the messages of Check need the name;
    // number and encoding are filled in below.
    m_target = {0, m_targetName, Cp932ToUtf8Lenient(m_targetName), m_isBLOB,
                CVeskDBARowset1::EncodeNone};
    int exists = 0;
    // Check needs only the source, and runs before the target is added. Matches and Copy need
    // m_to, which is not set on this way out.
    if (!rowset.IsColumnExist(m_targetName.c_str(), exists) || !exists) return;
    Locate(rowset, m_targetName, m_target.number, m_target.isBLOB);
    m_target.encoding = ColumnEncoding(rowset, m_target.number);
    m_to = ColumnAccess(rowset, m_target.number, false);
}

void ColumnCopy::OpenInPlace(CVeskDBARowset1& rowset, const std::string& column,
                             bool readThroughLibrary) {
    m_rowset = &rowset;
    m_writes = nullptr;
    unsigned long number = 0;
    Locate(rowset, column, number, m_isBLOB);
    // Both accesses name the same column, and exactly one of them goes through the library: the
    // reading one to decrypt, the writing one to encrypt.
    m_from = ColumnAccess(rowset, number, !readThroughLibrary);
    m_to = ColumnAccess(rowset, number, readThroughLibrary);
    m_target = {number, column, Cp932ToUtf8Lenient(column), m_isBLOB,
                readThroughLibrary ? CVeskDBARowset1::EncodeNone : ColumnEncoding(rowset, number)};
}

void ColumnCopy::Close() {
    m_rowset = nullptr;
    m_writes = nullptr;
}

std::string ColumnCopy::Where(const std::string& row) const {
    return row + ", column " + Cp932ToUtf8Lenient(m_sourceName);
}

void ColumnCopy::Check(const std::string& row) {
    // The limit is one for text, so BLOBs pass unread.
    if (!m_isBLOB) RequireEncodable(ReadSource(row), row);
}

ColumnCopy::Text ColumnCopy::ReadSource(const std::string& row) {
    Text text;
    int isNull = 0;
    if (!m_from.ReadText(text.value, isNull)) {
        ThrowRowsetFailure(*m_rowset, "cannot read " + Where(row));
    }
    text.isNull = isNull != 0;
    return text;
}

void ColumnCopy::RequireEncodable(const Text& text, const std::string& row) const {
    if (!m_targetLimit || text.isNull) return;
    const size_t bytes = text.value.str().size();
    // Zero bytes would pass the limit below, yet the text would come back as NULL, so losing that
    // difference needs the user's consent.
    if (bytes == 0 && !m_emptyAsNull) {
        throw ToolError(Where(row) +
                        " holds an empty text, which reads as NULL once encoded: give "
                        "--empty-as-null to let every empty text of the column become NULL");
    }
    // A value of exactly the limit fits. With a limit of 10, five Japanese characters of 2 bytes
    // pass and a sixth, making 12, is refused.
    if (bytes <= *m_targetLimit) return;
    throw ToolError(Where(row) + ": its value of " + std::to_string(bytes) +
                    " bytes does not fit in " + m_target.name + ", which holds at most " +
                    std::to_string(*m_targetLimit) +
                    " bytes of text once encoded (in code page 932, where a Japanese character "
                    "takes 2): widen the column's declared size first");
}

bool ColumnCopy::Matches(const std::string& row) {
    return m_isBLOB ? BlobsMatch(row) : TextsMatch(row);
}

void ColumnCopy::Copy(const std::string& row) {
    if (m_isBLOB) {
        CopyBlob(row);
    } else {
        CopyText(row);
    }
}

bool ColumnCopy::TextsMatch(const std::string& row) {
    const Text source = ReadSource(row);
    CString value;
    int isNull = 0;
    // An unreadable target is a mismatch, not an error: the caller then copies the row again,
    // which replaces the value.
    if (!m_to.ReadText(value, isNull)) return false;
    if (source.isNull || isNull) {
        // An empty source text beside a NULL target counts as equal only where the user allowed
        // that change; otherwise NULL matches nothing but NULL.
        const bool emptyReadsAsNull =
            m_targetLimit && m_emptyAsNull && !source.isNull && source.value.str().empty();
        return (source.isNull || emptyReadsAsNull) && isNull;
    }
    return source.value.str() == value.str();
}

void ColumnCopy::CopyText(const std::string& row) {
    const Text text = ReadSource(row);
    // Checked again although CheckValues has passed over the table, since a row may have been
    // written after that pass.
    RequireEncodable(text, row);
    const bool isNull = text.isNull || text.value.str().empty();
    // The row is left to m_writes, so neither Update nor CheckReadsBack runs for it here.
    if (m_writes && m_target.encoding != CVeskDBARowset1::EncodeNone) {
        m_writes->Add(row, {{&m_target, text.value, isNull}});
        return;
    }
    if (!m_to.WriteText(text.value, isNull ? 1 : 0) || !m_rowset->Update()) {
        ThrowRowsetFailure(*m_rowset, "cannot write " + Where(row) + " to " + m_target.name);
    }
    CheckReadsBack(text, row);
}

// The library cuts a text that an encrypted column's size cannot hold.
void ColumnCopy::CheckReadsBack(const Text& text, const std::string& row) {
    CString back;
    int isNull = 0;
    if (!m_to.ReadText(back, isNull)) {
        ThrowRowsetFailure(*m_rowset, "cannot read back " + Where(row) + " from " + m_target.name);
    }
    // NULL is taken as an empty text, so that an empty text written as NULL passes. A source of
    // NULL has to read back as NULL itself.
    const std::string kept = isNull ? std::string() : back.str();
    if (text.isNull ? isNull != 0 : kept == text.value.str()) return;
    // Fewer bytes than were written point to a cut text, which gets its own error with both sizes,
    // say 12 written and 10 kept.
    if (kept.size() < text.value.str().size()) {
        throw CutText(Where(row), text.value.str().size(), kept.size());
    }
    throw ToolError(Where(row) + " does not read back from " + m_target.name + " as it was");
}

// The source's stream is let go before the row is written: the database
// reads no value of a row while it writes the row.
void ColumnCopy::CopyBlob(const std::string& row) {
    Ref<ISequentialStream> source;
    unsigned long length = 0;
    if (!m_from.ReadBlob(source, length)) {
        ThrowRowsetFailure(*m_rowset, "cannot read " + Where(row));
    }
    ISequentialStream* bytes = nullptr;
    if (source) {
        // Made at the first value that is not NULL and used again for the later rows, so a column
        // of NULLs needs no temporary file.
        if (!m_spool) m_spool.emplace();
        m_spool->Fill(*source, length, Where(row));
        // Releases the stream on the row before the write below.
        source = Ref<ISequentialStream>();
        bytes = m_spool->Bytes();
    }
    if (!m_to.WriteBlob(bytes, length) || !m_rowset->Update()) {
        const std::string detail =
            TooLargeValueDetail(*m_rowset, length, m_target.encoding == CVeskDBARowset1::EncodeEA);
        ThrowRowsetFailure(*m_rowset, "cannot write " + Where(row) + " to " + m_target.name +
                                          (detail.empty() ? "" : ": " + detail));
    }
    // Writing has read the spool to its end; without going back, the comparison would find no
    // bytes there.
    if (bytes) m_spool->Rewind(Where(row));
    if (!TargetHolds(bytes, length)) {
        throw ToolError(Where(row) + " does not read back from " + m_target.name + " as it was");
    }
}

bool ColumnCopy::TargetHolds(ISequentialStream* bytes, unsigned long length) {
    Ref<ISequentialStream> target;
    unsigned long targetLength = 0;
    if (!m_to.ReadBlob(target, targetLength)) return false;
    // If either side is NULL, they match only when both are.
    if (!bytes || !target) return !bytes && !target;
    // The lengths are compared first, so a longer target whose beginning agrees is no match, and
    // no bytes are read when they differ.
    return targetLength == length && SameBytes(*bytes, *target, length, m_target.name);
}

bool ColumnCopy::BlobsMatch(const std::string& row) {
    Ref<ISequentialStream> source;
    unsigned long length = 0;
    if (!m_from.ReadBlob(source, length)) {
        ThrowRowsetFailure(*m_rowset, "cannot read " + Where(row));
    }
    // Nothing is written here, so the source is compared straight from the row without the spool.
    // Its stream is let go on return, before a Copy of the same row can follow.
    return TargetHolds(source.get(), length);
}

}  // namespace veskdba
