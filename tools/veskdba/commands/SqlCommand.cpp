// veskdba sql DB STATEMENT

#include "commands/Commands.h"
#include "input/TextCodec.h"

namespace veskdba {

void RunSql(const Invocation& invocation) {
    const std::string statement = Utf8ToCp932(invocation.Arguments().at(0), "STATEMENT");
    Connection connection(invocation.Target(), CVeskDBAEncryptionKey());
    connection.Execute(statement, "the statement failed");
}

}  // namespace veskdba
