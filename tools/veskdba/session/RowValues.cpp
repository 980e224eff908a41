/*
 * Writes a row's new values in two phases. PrepareSettings resolves and checks every assignment
 * without touching the row, so a bad value stops the work before anything is set; WriteSettings
 * then sets each column and sends the row with one Update. Settings must come from
 * PrepareSettings, since the write relies on what it established, such as a file for each BLOB
 * that is not NULL. Text files are read while preparing, but BLOB files only while writing, so
 * their size is kept to explain a later failure.
 */
#include "session/RowValues.h"

#include <sys/stat.h>

#include <optional>

#include "ToolError.h"
#include "input/RegularFile.h"
#include "input/TextCodec.h"
#include "input/ValueLimits.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {

std::optional<std::string> TooLongForColumn(CVeskDBARowset1& rowset, const CString& stored,
                                            const std::string& shownColumn,
                                            const std::string& value) {
    const std::optional<unsigned long> limit = EncodedTextLimit(rowset, stored);
    // A value of exactly the limit fits. A hex column declared with 100 holds 50 bytes: 50 pass,
    // 51 give the message, and 25 Japanese characters fill it.
    if (!limit || value.size() <= *limit) return std::nullopt;
    return "the value of " + shownColumn + " is too long: " + std::to_string(value.size()) +
           " bytes, and " + Cp932ToUtf8Lenient(stored.str()) + " holds at most " +
           std::to_string(*limit) +
           " once encoded (bytes of code page 932 text, where a Japanese character takes 2)";
}

namespace {

// Checks `assignment` on the rowset of `table` and reads a text file, so that
// nothing is written before every value is known good. `seen` holds the
// stored names set so far: a column given twice is a UsageError.
Setting PrepareSetting(CVeskDBARowset1& rowset, const std::string& table, Assignment assignment,
                       const CVeskDBAEncryptionKey& key, std::set<std::string>& seen) {
    // Resolved before the duplicate check, so that the plain name and the stored name of one
    // column count as the same column.
    const CString stored = ResolveColumn(rowset, assignment.column, table);
    const std::string shown = Cp932ToUtf8Lenient(stored.str());
    if (!seen.insert(stored.str()).second) throw UsageError("column " + shown + " is given twice");
    int isBLOB = 0;
    if (!rowset.IsBLOB(stored.GetString(), isBLOB)) {
        ThrowFailure("cannot read the type of column " + shown,
                     {&rowset, rowset.GetTarnDBARowset()});
    }
    // NULL leaves before the key check, because it is stored without being encrypted; it needs
    // neither a file nor a length check.
    if (assignment.null) return {stored, isBLOB != 0, std::move(assignment), 0};
    // Writing uses only the encoding half of the pair, so a missing decoding key does not matter
    // here.
    RequireKeyFor(rowset, stored, key.m_EncodeKey);
    if (isBLOB) {
        if (!assignment.file) {
            throw UsageError("column " + shown + " is a BLOB: give its value as " +
                             Cp932ToUtf8Lenient(assignment.column) + "=@FILE");
        }
        struct stat status;
        // Called for its checks and for the status it fills in; the content is not read yet. The
        // size lets FileWriteDetail notice later that the file changed.
        OpenRegularFile(*assignment.file, "value file", status);
        return {stored, true, std::move(assignment), static_cast<long long>(status.st_size)};
    }
    // From here on a text from a file is an ordinary value, with the same limit as one typed on
    // the command line.
    if (assignment.file) assignment.value = ReadTextFile(*assignment.file);
    // The message names the column as the user typed it, and the stored name beside it.
    const std::optional<std::string> tooLong =
        TooLongForColumn(rowset, stored, Cp932ToUtf8Lenient(assignment.column), assignment.value);
    if (tooLong) throw ToolError(*tooLong + "; nothing was written");
    return {stored, false, std::move(assignment), 0};
}

// Takes one of three ways: a BLOB set to NULL, a character column with its text or NULL, or a BLOB
// read from its file. The row itself is not written until Update.
void ApplySetting(CVeskDBARowset1& rowset, const Setting& setting) {
    const std::string shown = Cp932ToUtf8Lenient(setting.stored.str());
    const char* column = setting.stored.GetString();
    const bool null = setting.assignment.null;
    if (setting.isBLOB && null) {
        // The cast chooses the overload that takes a stream, which a bare null pointer would not
        // settle.
        if (!rowset.SetBLOBColumn(column, static_cast<ISequentialStream*>(nullptr), 0, 1)) {
            ThrowFailure("cannot set column " + shown + " to NULL",
                         {&rowset, rowset.GetTarnDBARowset()});
        }
        return;
    }
    if (!setting.isBLOB) {
        if (!rowset.SetColumn(column, setting.assignment.value.c_str(), null ? 1 : 0)) {
            ThrowFailure("cannot set column " + shown, {&rowset, rowset.GetTarnDBARowset()});
        }
        return;
    }
    // Only a BLOB that is not NULL gets this far, and PrepareSetting has refused one without a
    // file, so the optional holds a name.
    const std::string& file = *setting.assignment.file;
    if (!rowset.SetBLOBColumn(column, file.c_str(), 0)) {
        // Whether the column is encrypted is passed along with the size seen while preparing. An
        // empty detail means that the file does not explain the failure, and the library's records
        // stand alone.
        const std::string detail = FileWriteDetail(
            rowset, file, IsEncryptedColumn(rowset, setting.stored), setting.fileSize);
        ThrowFailure(
            "cannot store " + file + " in column " + shown + (detail.empty() ? "" : ": " + detail),
            {&rowset, rowset.GetTarnDBARowset()});
    }
}

// After Update failed: a database that checks the row's size only when it
// writes it refuses the row, and the files are read only then, so the file
// beyond the limit, or the one that changed while it was read, is named.
[[noreturn]] void ThrowWriteFailure(CVeskDBARowset1& rowset, const std::vector<Setting>& settings) {
    std::string what = "cannot write the row";
    for (const Setting& setting : settings) {
        // Text columns and NULLs have no file to blame, and `file` may be empty for them.
        if (!setting.isBLOB || setting.assignment.null) continue;
        const std::string detail =
            FileWriteDetail(rowset, *setting.assignment.file,
                            IsEncryptedColumn(rowset, setting.stored), setting.fileSize);
        if (!detail.empty()) {
            what += ": " + *setting.assignment.file + " for column " +
                    Cp932ToUtf8Lenient(setting.stored.str()) + ": " + detail;
            // The first file that explains the failure is enough; if none does, the plain message
            // is thrown.
            break;
        }
    }
    ThrowFailure(what, {&rowset, rowset.GetTarnDBARowset()});
}

}  // namespace

std::vector<Setting> PrepareSettings(CVeskDBARowset1& rowset, const std::string& table,
                                     std::vector<Assignment> assignments,
                                     const CVeskDBAEncryptionKey& key) {
    std::vector<Setting> settings;
    std::set<std::string> seen;
    for (Assignment& assignment : assignments) {
        // A throw here drops the settings made so far, and the row is still untouched. The order
        // of the assignments is kept.
        settings.push_back(PrepareSetting(rowset, table, std::move(assignment), key, seen));
    }
    return settings;
}

void WriteSettings(CVeskDBARowset1& rowset, const std::vector<Setting>& settings) {
    for (const Setting& setting : settings) ApplySetting(rowset, setting);
    // Update comes after the last column is set, so the values reach the database as one row.
    if (!rowset.Update()) ThrowWriteFailure(rowset, settings);
}

bool WritesEncrypted(CVeskDBARowset1& rowset, const std::vector<Setting>& settings) {
    for (const Setting& setting : settings) {
        // NULL is tested first: an encrypted column set to NULL involves no key and does not
        // count.
        if (!setting.assignment.null && IsEncryptedColumn(rowset, setting.stored)) return true;
    }
    return false;
}

}  // namespace veskdba
