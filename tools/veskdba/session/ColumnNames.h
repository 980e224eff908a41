// Finding a column by the name the user gives: its stored name, or the plain
// name of an encoded column.
#ifndef TOOLS_VESKDBA_COLUMNNAMES_H_
#define TOOLS_VESKDBA_COLUMNNAMES_H_

#include <VeskDBAccess.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace veskdba {

// A column of a rowset as the library numbers, names and types it.
struct ColumnFacts {
    unsigned long number;
    CString stored;  // code page 932
    bool isBLOB;
};

// Every column of `rowset`, in order. Throws ToolError.
std::vector<ColumnFacts> ListColumns(CVeskDBARowset1& rowset);

// The stored name (code page 932) of `name` in the rowset of `table`; throws
// ToolError when there is none. Both names are in code page 932.
CString ResolveColumn(CVeskDBARowset1& rowset, const std::string& name, const std::string& table);

// The encoding of a column as the library classifies it. Throws ToolError
// also when the classification fails for a column that bears a prefix and a
// type that take an encoding, rather than take it for plain.
CVeskDBARowset1::ColumnType ColumnEncoding(CVeskDBARowset1& rowset, unsigned long column);
CVeskDBARowset1::ColumnType ColumnEncoding(CVeskDBARowset1& rowset, const CString& storedName);

// True for a TnENEA_ column, whose values need a key. Throws as ColumnEncoding.
bool IsEncryptedColumn(CVeskDBARowset1& rowset, const CString& storedName);

// Refuses an encrypted column when `key`, the half of the pair the work needs,
// is empty: without a key the library would store a value unencrypted, and
// could not read one.
void RequireKeyFor(CVeskDBARowset1& rowset, const CString& storedName,
                   const CTarnBpEncryptionKey& key);

// The most bytes of code page 932 text that the encoded column `storedName`
// holds whole, as the library budgets its declared size: half of it for hex,
// three quarters for base64, less for encryption. None for a plain column,
// whose length only the database checks.
std::optional<unsigned long> EncodedTextLimit(CVeskDBARowset1& rowset, const CString& storedName);
// The same for a column of `encoding` and the declared size `size`.
std::optional<unsigned long> EncodedTextLimit(CVeskDBARowset1::ColumnType encoding,
                                              unsigned long size);

// A column that carries an encoding prefix, exactly or in other letters, but
// is not encoded: the library stores its values as given, in the clear.
struct ClearColumn {
    std::string name;    // UTF-8
    std::string reason;  // why the prefix does not count, in UTF-8
};

// The columns of `rowset` stored in the clear despite their prefix. Throws
// ToolError when the columns cannot be listed.
std::vector<ClearColumn> FindClearColumns(CVeskDBARowset1& rowset);

// Writes a warning to `out` for each column that FindClearColumns finds.
void WarnOfUnencodedPrefixes(CVeskDBARowset1& rowset, std::FILE* out);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_COLUMNNAMES_H_
