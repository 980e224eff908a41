/*
 * Decides from a table's columns, without reading any of its rows, whether a column can be encoded
 * or decoded, and gathers what the copying and renaming need to know. PlanEncoding puts a prefix
 * before the plain name and PlanDecoding takes it off; both refuse, with a ToolError, a table
 * where two encoded columns would share one plain name. Nothing is written here, so a plan
 * describes the table as it was when the plan was made. Names stay in code page 932 and are turned
 * into UTF-8 for messages alone.
 */
#include "rotation/ConversionPlan.h"

#include "ToolError.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "rotation/ConversionSchema.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

// PlanDecoding cuts this many bytes off a stored name, so each text in kPrefixes must be exactly 7
// bytes long: "TnENEA_name" leaves "name".
constexpr size_t kPrefixLength = 7;
// GetColumnType's code of a character column.
constexpr unsigned short kCharacterType = 129;
// The plain column a decoding fills, named so that it hides no encoded
// column of the plain name until it takes that name.
const char kDecodingPrefix[] = "veskdba_decoding_";

struct Prefix {
    const char* text;
    CVeskDBARowset1::ColumnType encoding;
};
// In the order in which the library resolves a plain name.
constexpr Prefix kPrefixes[] = {{"TnEN64_", CVeskDBARowset1::Encode64},
                                {"TnEN16_", CVeskDBARowset1::Encode16},
                                {"TnENEA_", CVeskDBARowset1::EncodeEA}};

// PlanEncoding puts the result before the column's name, so it needs an encoding that kPrefixes
// lists: with an empty prefix the target would be the column itself.
std::string PrefixOf(CVeskDBARowset1::ColumnType encoding) {
    for (const Prefix& prefix : kPrefixes) {
        if (prefix.encoding == encoding) return prefix.text;
    }
    return "";
}

// LIMIT 0 gives a rowset that knows the table's columns but holds no rows, which is all that the
// checks need.
Ref<CVeskDBARowset1> NoRows(Connection& connection, const std::string& table) {
    return connection.OpenRowset(SelectAllFrom(table) + " LIMIT 0", TARNDBA_READONLY,
                                 "cannot open table " + Cp932ToUtf8Lenient(table));
}

bool HasColumn(CVeskDBARowset1& rowset, const std::string& name) {
    int exists = 0;
    // A failed lookup throws rather than pass for a missing column, which several checks take as
    // leave to go on.
    if (!rowset.IsColumnExist(name.c_str(), exists)) {
        ThrowRowsetFailure(rowset, "cannot look up column " + Cp932ToUtf8Lenient(name));
    }
    return exists != 0;
}

// Another encoded column of the plain name would be found before the new one,
// or hide it.
void RequireNoOtherEncoding(CVeskDBARowset1& rowset, const std::string& table,
                            const std::string& plainName, const std::string& target) {
    for (const Prefix& prefix : kPrefixes) {
        const std::string other = prefix.text + plainName;
        // The target is passed over because in encoding an earlier run may have added it, and in
        // decoding it is the source itself. With the plain name "name" and the target
        // "TnENEA_name", a column "TnEN64_name" or "TnEN16_name" is refused.
        if (other == target || !HasColumn(rowset, other)) continue;
        throw ToolError(Cp932ToUtf8Lenient(table) + " has the column " + Cp932ToUtf8Lenient(other) +
                        " already, which reads as " + Cp932ToUtf8Lenient(plainName) +
                        " too: convert that column back, or drop it, first");
    }
}

unsigned long SizeOf(CVeskDBARowset1& rowset, const std::string& column) {
    unsigned long size = 0;
    if (!rowset.GetColumnSize(column.c_str(), size)) {
        ThrowRowsetFailure(rowset, "cannot read the size of column " + Cp932ToUtf8Lenient(column));
    }
    return size;
}

// The library encodes a character column with any prefix, a BLOB only
// encrypted.
void RequireEncodable(CVeskDBARowset1& rowset, const std::string& table, const std::string& column,
                      CVeskDBARowset1::ColumnType encoding) {
    int isBLOB = 0;
    unsigned short type = 0;
    if (!rowset.IsBLOB(column.c_str(), isBLOB) || !rowset.GetColumnType(column.c_str(), type)) {
        ThrowRowsetFailure(rowset, "cannot read the type of column " + Cp932ToUtf8Lenient(column));
    }
    if (type == kCharacterType || (isBLOB && encoding == CVeskDBARowset1::EncodeEA)) return;
    throw ToolError("column " + Cp932ToUtf8Lenient(column) + " of " + Cp932ToUtf8Lenient(table) +
                    (isBLOB ? " is a BLOB, which only TnENEA_ (--encoding EA) takes"
                            : " is not of a character type, which alone takes an encoding"));
}

}  // namespace

ConversionPlan PlanEncoding(Connection& connection, const std::string& table,
                            const std::string& column, CVeskDBARowset1::ColumnType encoding) {
    Ref<CVeskDBARowset1> rowset = NoRows(connection, table);
    const std::string shown = Cp932ToUtf8Lenient(column);
    // Without a column of the given name, the name can at best be the plain name of an encoded
    // column, which the message then gives as stored.
    if (!HasColumn(*rowset, column)) {
        const CString stored = ResolveColumn(*rowset, column, table);
        throw ToolError("column " + shown + " of " + Cp932ToUtf8Lenient(table) +
                        " is encoded already, as " + Cp932ToUtf8Lenient(stored.str()));
    }
    // The name given may also be the stored name of an encoded column, such as "TnENEA_name",
    // which would otherwise get a second prefix.
    if (ColumnEncoding(*rowset, CString(column.c_str())) != CVeskDBARowset1::EncodeNone) {
        throw ToolError("column " + shown + " of " + Cp932ToUtf8Lenient(table) +
                        " is encoded already: give its plain name, or decrypt it first");
    }
    RequireEncodable(*rowset, table, column, encoding);
    const std::string target = PrefixOf(encoding) + column;
    RequireNoOtherEncoding(*rowset, table, column, target);
    int isBLOB = 0;
    rowset->IsBLOB(column.c_str(), isBLOB);
    // An encoded column is added under its lasting name, so target and final name are the same and
    // no rename is needed. The text limit comes from the size of the plain column, because the
    // target copies its type and has to hold the longer encoded text in it.
    return {table,
            column,
            target,
            target,
            DeclaredType(connection, table, column),
            true,
            encoding,
            isBLOB ? std::nullopt : EncodedTextLimit(encoding, SizeOf(*rowset, column)),
            HasColumn(*rowset, target)};
}

ConversionPlan PlanDecoding(Connection& connection, const std::string& table,
                            const std::string& column) {
    Ref<CVeskDBARowset1> rowset = NoRows(connection, table);
    // The caller may give the plain or the stored name; the prefix can be cut only from the stored
    // one, so all that follows works on that.
    const std::string source = ResolveColumn(*rowset, column, table).str();
    const CVeskDBARowset1::ColumnType encoding = ColumnEncoding(*rowset, CString(source.c_str()));
    if (encoding == CVeskDBARowset1::EncodeNone) {
        throw ToolError("column " + Cp932ToUtf8Lenient(source) + " of " +
                        Cp932ToUtf8Lenient(table) + " is not encoded: there is nothing to decrypt");
    }
    const std::string plainName = source.substr(kPrefixLength);
    if (HasColumn(*rowset, plainName)) {
        throw ToolError(Cp932ToUtf8Lenient(table) + " has a plain column " +
                        Cp932ToUtf8Lenient(plainName) + " already, which the library finds " +
                        "before " + Cp932ToUtf8Lenient(source) + ": rename or drop it first");
    }
    RequireNoOtherEncoding(*rowset, table, plainName, source);
    const std::string target = kDecodingPrefix + plainName;
    // Here the target has a passing name, "veskdba_decoding_name" for "name", and takes the plain
    // one once the source is gone. It has no text limit, since what it holds is not encoded.
    return {table,
            source,
            target,
            plainName,
            DeclaredType(connection, table, source),
            false,
            encoding,
            std::nullopt,
            HasColumn(*rowset, target)};
}

}  // namespace veskdba
