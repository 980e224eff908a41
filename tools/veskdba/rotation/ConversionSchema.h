// The statements that turn a table's column into another one: the declared
// type that the new column copies from the catalog, the new column, the lock
// that keeps other writers off for the last check, and the swap that puts the
// new column in the old one's place.
#ifndef TOOLS_VESKDBA_CONVERSIONSCHEMA_H_
#define TOOLS_VESKDBA_CONVERSIONSCHEMA_H_

#include <string>

#include "session/Connection.h"

namespace veskdba {

// The declared type of `column` of `table` (code page 932) as the catalog
// holds it: "VARCHAR(200)", "character varying(200)", "" for an SQLite
// column declared without one. Throws ToolError when there is none, or when
// it is anything but words and numbers, which alone go into SQL unquoted.
std::string DeclaredType(Connection& connection, const std::string& table,
                         const std::string& column);

// ALTER TABLE `table` ADD COLUMN `column` `declaredType`.
void AddColumn(Connection& connection, const std::string& table, const std::string& column,
               const std::string& declaredType);

// Gives `column` the name `name`.
void RenameColumn(Connection& connection, const std::string& table, const std::string& column,
                  const std::string& name);

// Drops `dropped`, then gives `kept` the name `name` when it has another.
void ReplaceColumn(Connection& connection, const std::string& table, const std::string& dropped,
                   const std::string& kept, const std::string& name);

// Holds off other sessions' writes to `table` until the transaction ends. On
// SQLite the transaction holds the database's write lock already.
void LockTable(Connection& connection, const std::string& table);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_CONVERSIONSCHEMA_H_
