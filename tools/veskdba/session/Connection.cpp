/*
 * Opens the data source and one session in the constructor; commands, rowsets and transactions
 * then run through that session until the destructor lets go of both. A call that fails becomes a
 * ToolError drawn from two objects, the one that failed and the database library's object beneath
 * it, since either may hold the reason. A PostgreSQL source gets a second attempt with a typed
 * password. CountRows stands outside the class and goes through OpenRowset like any caller.
 */
#include "session/Connection.h"

#include <tarn/dbaccess/Messages.h>

#include <strings.h>

#include <cstring>

#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "session/PostgreSQLSource.h"
#include "session/TerminalPassword.h"

namespace veskdba {
namespace {

Ref<CVeskDBADataSource1> NewDataSource() {
    CTarnBaseClass* object = nullptr;
    // The factory hands out the base class; the cast below is right only because this class id
    // asks for a data source.
    if (!VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object)) {
        throw ToolError("the library cannot create a data source");
    }
    return Ref<CVeskDBADataSource1>(static_cast<CVeskDBADataSource1*>(object));
}

}  // namespace

bool IsPostgreSQLProvider(const std::string& provider) {
    return strcasecmp(provider.c_str(), "PostgreSQL") == 0;
}

bool IsPostgreSQL(const ConnectionTarget& target) { return IsPostgreSQLProvider(target.provider); }

std::string ShownTarget(const ConnectionTarget& target) {
    const std::string source = Cp932ToUtf8Lenient(target.dataSource);
    return (IsPostgreSQL(target) ? ShownDataSource(source) : source) + " (" +
           Cp932ToUtf8Lenient(target.provider) + ")";
}

Connection::Connection(const ConnectionTarget& target, const CVeskDBAEncryptionKey& key)
    : m_target(target), m_dataSource(NewDataSource()) {
    // User and password stay empty: a server backend reads them from its own
    // environment, never from the command line; psql's way, a question on the
    // terminal, comes last.
    if (!m_dataSource->Open(target.provider.c_str(), target.dataSource.c_str(), "", "", key) &&
        !OpenWithTypedPassword(key)) {
        // When a typed password was tried, m_dataSource is already the second data source, so the
        // records reported here are those of the last attempt.
        ThrowFailure("cannot open " + ShownTarget(target),
                     {m_dataSource.get(), m_dataSource->GetTarnDBADataSource()});
    }
    if (!m_dataSource->CreateSession(m_session.Out())) {
        ThrowFailure("cannot start a session",
                     {m_dataSource.get(), m_dataSource->GetTarnDBADataSource()});
    }
}

bool Connection::OpenWithTypedPassword(const CVeskDBAEncryptionKey& key) {
    std::string user;
    // The provider is tested first, so a source of another kind is never handed to libpq. The
    // probe makes a connection of its own and fills `user` for the prompt.
    if (!IsPostgreSQL(m_target) ||
        !ServerWantsPassword(Cp932ToUtf8Lenient(m_target.dataSource), user)) {
        return false;
    }
    // No value means that nobody answered; the caller then reports the first open, whose data
    // source is still in place.
    const std::optional<Secret> password = AskPassword("Password for user " + user + ": ");
    if (!password) return false;
    // The terminal gives UTF-8, while the library takes its strings in code page 932. The
    // converted copy is held as a Secret like the typed one.
    const Secret cp932(Utf8ToCp932(password->Text(), "the password"));
    // A data source keeps the state of an open that failed.
    m_dataSource = NewDataSource();
    // The user stays empty as in the first attempt; only the password is new.
    return m_dataSource->Open(m_target.provider.c_str(), m_target.dataSource.c_str(), "",
                              cp932.Text().c_str(), key) != 0;
}

Connection::~Connection() {
    // The session is let go before its data source is closed. Left to the members' own
    // destruction, it would go only after Close.
    m_session = Ref<CVeskDBASession1>();
    m_dataSource->Close();
}

void Connection::Execute(const std::string& sql, const std::string& what) {
    Ref<CVeskDBACommand1> command;
    if (!m_session->CreateCommand(command.Out())) {
        ThrowFailure(what, {m_session.get(), m_session->GetTarnDBASession()});
    }
    if (!command->Execute(sql.c_str(), 0)) {
        ThrowFailure(what, {command.get(), command->GetTarnDBACommand()});
    }
}

Ref<CVeskDBARowset1> Connection::OpenRowset(const std::string& source, int mode,
                                            const std::string& what) {
    Ref<CVeskDBARowset1> rowset;
    if (!m_session->OpenRowset(rowset.Out(), source.c_str(), mode, 0)) {
        ThrowFailure(what, {m_session.get(), m_session->GetTarnDBASession()});
    }
    return rowset;
}

Ref<CVeskDBARowset1> Connection::OpenRowsIfAny(const std::string& statement,
                                               const std::string& what) {
    Ref<CVeskDBARowset1> rowset;
    if (m_session->OpenRowset(rowset.Out(), statement.c_str(), TARNDBA_READONLY, 0)) return rowset;
    // The reason is the database library's; the session above it tells only
    // that no rowset was made.
    const char* reason = m_session->GetTarnDBASession()->GetTarnErrorMessage();
    // The whole text must match. Another message, or none at all, is a real failure and is thrown
    // below, so a misspelt table name is not taken for a statement without rows.
    if (reason != nullptr && std::strcmp(reason, tarn::dbaccess::message::kNotARowSource) == 0) {
        return Ref<CVeskDBARowset1>();
    }
    ThrowFailure(what, {m_session.get(), m_session->GetTarnDBASession()});
}

void Connection::StartTransaction() {
    if (!m_session->StartTransaction()) {
        ThrowFailure("cannot start a transaction",
                     {m_session.get(), m_session->GetTarnDBASession()});
    }
}

void Connection::Commit() {
    if (!m_session->Commit()) {
        ThrowFailure("cannot commit", {m_session.get(), m_session->GetTarnDBASession()});
    }
}

std::optional<ToolError> Connection::Rollback() {
    if (m_session->Rollback()) return std::nullopt;
    return Failure("cannot roll back", {m_session.get(), m_session->GetTarnDBASession()});
}

unsigned long long CountRows(Connection& connection, const std::string& table) {
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset("SELECT COUNT(*) FROM " + QuoteIdentifier(table), TARNDBA_READONLY,
                              "cannot count the rows");
    long count = 0;
    int isNull = 0;
    // MoveNext also succeeds when it steps past the last row, so IsEOF is asked as well before the
    // value is read. Columns are numbered from 1.
    if (!rowset->MoveNext() || rowset->IsEOF() || !rowset->GetColumn(1UL, count, isNull)) {
        ThrowRowsetFailure(*rowset, "cannot count the rows");
    }
    return static_cast<unsigned long long>(count);
}

}  // namespace veskdba
