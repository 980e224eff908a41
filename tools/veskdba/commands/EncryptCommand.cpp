// veskdba encrypt DB TABLE COLUMN --key FILE [--encoding EA|64|16] [--batch N]
// veskdba decrypt DB TABLE COLUMN [--key FILE] [--batch N]
#include <optional>
#include <string>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/TextCodec.h"
#include "rotation/ColumnConversion.h"
#include "rotation/ConversionPlan.h"
#include "rotation/KeyProof.h"

namespace veskdba {
namespace {

CVeskDBARowset1::ColumnType Encoding(const Invocation& invocation) {
    const std::string name = invocation.Option("--encoding").value_or("EA");
    if (name == "EA") return CVeskDBARowset1::EncodeEA;
    if (name == "64") return CVeskDBARowset1::Encode64;
    if (name == "16") return CVeskDBARowset1::Encode16;
    throw UsageError("--encoding takes EA, 64 or 16, not '" + name + "'");
}

CTarnBpEncryptionKey KeyFor(const Invocation& invocation, CVeskDBARowset1::ColumnType encoding) {
    const CTarnBpEncryptionKey key = invocation.KeyPair().m_EncodeKey;
    if (encoding == CVeskDBARowset1::EncodeEA && key.IsEmpty()) {
        throw UsageError("--key FILE is missing: an encrypted (TnENEA_) column needs a key");
    }
    return key;
}

// Copies the values, in batches with --batch, and says what was done.
void Convert(const Invocation& invocation, Connection& connection, const ConversionPlan& plan,
             const CTarnBpEncryptionKey& key) {
    const std::optional<unsigned long long> batchRows = invocation.BatchRows();
    ColumnConversion conversion(connection, plan, key, invocation.Flag("--empty-as-null"));
    if (!batchRows) {
        PrintConversion(plan, conversion.RunWhole(), "");
        return;
    }
    const ConversionCounts counts = conversion.RunBatched(*batchRows);
    PrintConversion(plan, counts, " in batches of " + std::to_string(*batchRows));
}

}  // namespace

void RunEncrypt(const Invocation& invocation) {
    const std::string table = Utf8ToCp932(invocation.Arguments().at(0), "TABLE");
    const std::string column = Utf8ToCp932(invocation.Arguments().at(1), "COLUMN");
    const CVeskDBARowset1::ColumnType encoding = Encoding(invocation);
    const CTarnBpEncryptionKey key = KeyFor(invocation, encoding);
    invocation.BatchRows();  // a bad --batch is refused before the database is opened
    Connection connection(invocation.Target(), CVeskDBAEncryptionKey(key));
    const ConversionPlan plan = PlanEncoding(connection, table, column, encoding);
    if (encoding == CVeskDBARowset1::EncodeEA && !invocation.Flag("--allow-new-key")) {
        RequireKeyOfTable(connection, table, key, invocation.Flag(kAllowUnprovenKey));
    }
    Convert(invocation, connection, plan, key);
}

// A wrong key passes the padding of a small BLOB by chance, and its noise
// would take the value's place: the key is proven on the table first.
void RunDecrypt(const Invocation& invocation) {
    const std::string table = Utf8ToCp932(invocation.Arguments().at(0), "TABLE");
    const std::string column = Utf8ToCp932(invocation.Arguments().at(1), "COLUMN");
    const CTarnBpEncryptionKey key = invocation.KeyPair().m_EncodeKey;
    invocation.BatchRows();
    Connection connection(invocation.Target(), CVeskDBAEncryptionKey(key));
    const ConversionPlan plan = PlanDecoding(connection, table, column);
    if (plan.encoding == CVeskDBARowset1::EncodeEA) {
        KeyFor(invocation, plan.encoding);
        RequireKeyOfTable(connection, table, key, invocation.Flag(kAllowUnprovenKey));
    }
    Convert(invocation, connection, plan, key);
}

}  // namespace veskdba
