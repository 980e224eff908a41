/*
 * Works out how a rowset's columns are encoded, from the prefix of the stored name together with
 * the column's type. Callers turn a plain name into its stored one, then ask by that name or by
 * number for the encoding, for the need of a key or for the text length that fits. A second path
 * lists columns whose prefix looks like a request for encoding but has no effect. Lookups that
 * fail end in a ToolError rather than passing as a column without encoding.
 */
#include "session/ColumnNames.h"

#include <VeskDBAccess/VeskDBAValueText.h>
#include <strings.h>

#include <algorithm>

#include "ToolError.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"

namespace veskdba {
namespace {

struct EncodingPrefix {
    const char* prefix;
    const char* encoding;
    // Wording for a warning only; the decision rests on kCharacterType and takesBlobs, so the
    // three have to agree.
    const char* types;  // the column types that take the encoding
    bool takesBlobs;
};

// Every prefix in the table must have exactly this length: the exact comparisons set this many
// characters of a name against the whole prefix, and would never match one of another length.
constexpr size_t kPrefixLength = 7;
// GetColumnType's code of a character column.
constexpr unsigned short kCharacterType = 129;
constexpr EncodingPrefix kPrefixes[] = {
    {"TnEN16_", "hex encoding", "a character type", false},
    {"TnEN64_", "base64 encoding", "a character type", false},
    {"TnENEA_", "encryption", "a character type or a BLOB", true},
};

// The prefix that `name` begins with in any letter case, or null.
const EncodingPrefix* PrefixOf(const std::string& name) {
    // Ignoring case finds near misses such as tnenea_memo too, so a match does not mean that the
    // column is encoded; callers compare the exact letters themselves.
    for (const EncodingPrefix& prefix : kPrefixes) {
        if (strncasecmp(name.c_str(), prefix.prefix, kPrefixLength) == 0) return &prefix;
    }
    return nullptr;
}

}  // namespace

std::vector<ColumnFacts> ListColumns(CVeskDBARowset1& rowset) {
    unsigned long count = 0;
    if (!rowset.GetColumnCount(count)) {
        ThrowFailure("cannot count the columns", {&rowset, rowset.GetTarnDBARowset()});
    }
    std::vector<ColumnFacts> columns;
    // Column numbers start at 1, and the number kept here is what the other rowset calls take.
    for (unsigned long number = 1; number <= count; ++number) {
        CString name;
        int isBLOB = 0;
        if (!rowset.GetColumnName(number, name) || !rowset.IsBLOB(number, isBLOB)) {
            ThrowFailure("cannot read the name and type of column " + std::to_string(number),
                         {&rowset, rowset.GetTarnDBARowset()});
        }
        columns.push_back({number, name, isBLOB != 0});
    }
    return columns;
}

// ResolveColumnName takes a lookup that fails for a column that is not
// there and goes on: each candidate is asked again in its order (answers are
// cached, failures are not), so that a failing lookup is told as one.
CString ResolveColumn(CVeskDBARowset1& rowset, const std::string& name, const std::string& table) {
    CString stored;
    if (rowset.ResolveColumnName(name.c_str(), stored)) return stored;
    // The name as given comes first, so one that already carries its prefix finds itself, and a
    // plain column wins over a prefixed one of the same name.
    for (const char* prefix : {"", "TnEN64_", "TnEN16_", "TnENEA_"}) {
        const CString candidate = CString(prefix) + CString(name.c_str());
        int exists = 0;
        if (!rowset.IsColumnExist(candidate, exists)) {
            ThrowFailure("cannot look up column " + Cp932ToUtf8Lenient(name),
                         {&rowset, rowset.GetTarnDBARowset()});
        }
        if (exists) return candidate;
    }
    throw ToolError(Cp932ToUtf8Lenient(table) + " has no column " + Cp932ToUtf8Lenient(name) +
                    " (nor TnEN64_, TnEN16_ or TnENEA_ + that name)");
}

// IsEncodeColumn answers EncodeNone also when a query it needs fails: a
// column whose name and type ask for an encoding is then taken for what it is
// not, so the command stops instead. The queries are asked again to tell the
// two apart, as the library caches answers but not failures.
CVeskDBARowset1::ColumnType ColumnEncoding(CVeskDBARowset1& rowset, unsigned long column) {
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    // A true answer is final; only a false one needs the queries below to tell a plain column from
    // a failure.
    if (rowset.IsEncodeColumn(static_cast<unsigned int>(column), type)) return type;
    CString name;
    int isBLOB = 0;
    unsigned short typeCode = 0;
    if (!rowset.GetColumnName(column, name) || !rowset.IsBLOB(column, isBLOB) ||
        !rowset.GetColumnType(column, typeCode)) {
        ThrowRowsetFailure(rowset, "cannot read column " + std::to_string(column));
    }
    const EncodingPrefix* prefix = PrefixOf(name.str());
    // All three queries worked, so an encoding is due only with the prefix in its exact letters
    // and a fitting type. A BLOB named TnEN64_photo fails the type test and is plainly EncodeNone,
    // while a character column of that name should have been classified, so it throws.
    const bool takesEncoding = prefix != nullptr &&
                               name.str().compare(0, kPrefixLength, prefix->prefix) == 0 &&
                               (typeCode == kCharacterType || (isBLOB && prefix->takesBlobs));
    if (takesEncoding) {
        ThrowRowsetFailure(rowset, "cannot classify column " + Cp932ToUtf8Lenient(name.str()));
    }
    return CVeskDBARowset1::EncodeNone;
}

CVeskDBARowset1::ColumnType ColumnEncoding(CVeskDBARowset1& rowset, const CString& storedName) {
    unsigned long column = 0;
    if (!rowset.GetColumnNo(storedName.GetString(), column)) {
        ThrowRowsetFailure(rowset, "cannot find column " + Cp932ToUtf8Lenient(storedName.str()));
    }
    return ColumnEncoding(rowset, column);
}

bool IsEncryptedColumn(CVeskDBARowset1& rowset, const CString& storedName) {
    return ColumnEncoding(rowset, storedName) == CVeskDBARowset1::EncodeEA;
}

void RequireKeyFor(CVeskDBARowset1& rowset, const CString& storedName,
                   const CTarnBpEncryptionKey& key) {
    // With a key at hand the column is not looked up at all, so a failing lookup can throw from
    // here only when the key is empty.
    if (key.IsEmpty() && IsEncryptedColumn(rowset, storedName)) {
        throw ToolError("column " + Cp932ToUtf8Lenient(storedName.str()) +
                        " is encrypted: give its key with --key FILE");
    }
}

// No value means that no encoding limits the text, which differs from a limit of 0, where only an
// empty text fits.
std::optional<unsigned long> EncodedTextLimit(CVeskDBARowset1& rowset, const CString& storedName) {
    const CVeskDBARowset1::ColumnType type = ColumnEncoding(rowset, storedName);
    if (type == CVeskDBARowset1::EncodeNone) return std::nullopt;
    unsigned long size = 0;
    if (!rowset.GetColumnSize(storedName.GetString(), size)) {
        ThrowFailure("cannot read the size of column " + Cp932ToUtf8Lenient(storedName.str()),
                     {&rowset, rowset.GetTarnDBARowset()});
    }
    return EncodedTextLimit(type, size);
}

std::optional<unsigned long> EncodedTextLimit(CVeskDBARowset1::ColumnType encoding,
                                              unsigned long size) {
    switch (encoding) {
        case CVeskDBARowset1::Encode16:
            // Each byte takes two hex digits: a size of 255 holds 127 bytes.
            return size / 2;
        case CVeskDBARowset1::Encode64:
            // Dividing first counts only whole groups of four characters, each holding three
            // bytes: a size of 255 gives 63 groups and 189 bytes, where multiplying first would
            // give 191, more than fits with padding.
            return size / 4 * 3;
        case CVeskDBARowset1::EncodeEA:
            // The budget the library's string write cuts to.
            return static_cast<unsigned long>(std::max(0, EncryptedStringLimit(size)));
        case CVeskDBARowset1::EncodeNone:
            break;
    }
    return std::nullopt;
}

std::vector<ClearColumn> FindClearColumns(CVeskDBARowset1& rowset) {
    std::vector<ClearColumn> clear;
    for (const ColumnFacts& column : ListColumns(rowset)) {
        const std::string name = column.stored.str();
        const EncodingPrefix* prefix = PrefixOf(name);
        // The prefix is tested first, so columns without one cost no encoding query.
        if (prefix == nullptr ||
            ColumnEncoding(rowset, column.number) != CVeskDBARowset1::EncodeNone) {
            continue;
        }
        // Letter case is judged before type, so a BLOB named tnen64_photo is reported for its
        // letters, though its type would not do either.
        const std::string reason = name.compare(0, kPrefixLength, prefix->prefix) != 0
                                       ? std::string("only the prefix ") + prefix->prefix +
                                             " in exactly these letters asks for " +
                                             prefix->encoding +
                                             " (PostgreSQL folds unquoted names to lower case)"
                                       : std::string("its name asks for ") + prefix->encoding +
                                             ", which only " + prefix->types + " takes";
        clear.push_back({Cp932ToUtf8Lenient(name), reason});
    }
    return clear;
}

void WarnOfUnencodedPrefixes(CVeskDBARowset1& rowset, std::FILE* out) {
    // The whole list is built before the first line is printed, so a failing lookup throws without
    // leaving partial warnings.
    for (const ClearColumn& column : FindClearColumns(rowset)) {
        std::fprintf(out, "veskdba: warning: column %s is stored in the clear: %s\n",
                     column.name.c_str(), column.reason.c_str());
    }
}

}  // namespace veskdba
