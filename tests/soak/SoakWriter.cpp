/*
 * Writes numbered rows through one data source, each in its own transaction, and logs what became
 * of each. Run keeps the loop: Connect opens a session and learns its server's port, WriteRow
 * inserts and commits, and Acknowledged credits the row to a server by that port. An empty
 * m_session is the sign to reconnect, so the paths that end a transaction badly clear it. Failures
 * on these paths pass through Failed, which counts them and gives the caller its false.
 */
#include "SoakWriter.h"

#include <thread>

#include "tools/veskdba/input/TextCodec.h"
#include "tools/veskdba/output/ErrorReport.h"

namespace soak {

// The key spans both columns, so every writer can number its rows from 0. The quotes keep the
// capitals in the column name, which PostgreSQL would otherwise fold to lower case.
const char kCreateTable[] =
    "CREATE TABLE soak_rows (writer integer NOT NULL, row_number bigint NOT NULL, "
    "\"TnENEA_payload\" varchar(200), PRIMARY KEY (writer, row_number))";
const char kSelectRows[] = "SELECT writer, row_number, \"TnENEA_payload\" FROM soak_rows";

namespace {

// An updatable rowset without rows, for AddNew: nothing is read.
const char kInsertSource[] =
    "SELECT writer, row_number, \"TnENEA_payload\" FROM soak_rows WHERE false";
// Between attempts to open a session while no server takes writes.
constexpr std::chrono::milliseconds kReconnectPause(5);

}  // namespace

std::string Payload(int writer, long row) {
    return "writer " + std::to_string(writer) + " row " + std::to_string(row);
}

SoakWriter::SoakWriter(int writer, const std::string& dataSource, const CVeskDBAEncryptionKey& key,
                       long promotedPort)
    : m_writer(writer), m_promotedPort(promotedPort) {
    CTarnBaseClass* object = nullptr;
    if (!VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object)) {
        throw veskdba::ToolError("the library cannot create a data source");
    }
    m_dataSource = veskdba::Ref<CVeskDBADataSource1>(static_cast<CVeskDBADataSource1*>(object));
    if (!m_dataSource->Open("PostgreSQL", dataSource.c_str(), "", "", key)) {
        veskdba::ThrowFailure("writer " + std::to_string(writer) + " cannot open " + dataSource,
                              {m_dataSource.get(), m_dataSource->GetTarnDBADataSource()});
    }
}

void SoakWriter::Run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        if (!m_session && !Connect()) {
            std::this_thread::sleep_for(kReconnectPause);
            continue;
        }
        // The row number is the index its outcome will get: after three outcomes the next row is
        // 3. A failed row uses up its number too, so a row in doubt is not tried again under the
        // same key; a failed Connect uses none.
        const Outcome outcome = WriteRow(static_cast<long>(m_log.outcomes.size()));
        m_log.outcomes.push_back(outcome);
        if (outcome == Outcome::kAcknowledged) Acknowledged();
    }
}

bool SoakWriter::Connect() {
    if (!m_dataSource->CreateSession(m_session.Out())) {
        return Failed("CreateSession", {m_dataSource.get(), m_dataSource->GetTarnDBADataSource()});
    }
    if (ReadServerPort()) return true;
    m_session = veskdba::Ref<CVeskDBASession1>();
    return false;
}

// Which server the new session reached, to tell the promoted server's
// acknowledgements from the old primary's.
bool SoakWriter::ReadServerPort() {
    veskdba::Ref<CVeskDBARowset1> rowset;
    if (!m_session->OpenRowset(rowset.Out(), "SELECT inet_server_port()", TARNDBA_READONLY, 0)) {
        return Failed("server port", {m_session.get(), m_session->GetTarnDBASession()});
    }
    int isNull = 0;
    if (!rowset->MoveNext() || rowset->IsEOF() || !rowset->GetColumn(1, m_sessionPort, isNull)) {
        return Failed("server port", {rowset.get(), rowset->GetTarnDBARowset()});
    }
    return true;
}

Outcome SoakWriter::WriteRow(long row) {
    if (!m_session->StartTransaction()) {
        Failed("StartTransaction", {m_session.get(), m_session->GetTarnDBASession()});
        return Abandon();
    }
    if (!InsertRow(row)) return Abandon();
    if (!m_session->Commit()) {
        Failed("Commit", {m_session.get(), m_session->GetTarnDBASession()});
        // A reply lost after the server committed looks the same here as a refused commit, so the
        // row counts as neither kept nor rolled back.
        m_session = veskdba::Ref<CVeskDBASession1>();
        return Outcome::kInDoubt;
    }
    return Outcome::kAcknowledged;
}

// The rowset goes before Commit, so that no cursor outlives the transaction.
bool SoakWriter::InsertRow(long row) {
    veskdba::Ref<CVeskDBARowset1> rowset;
    if (!m_session->OpenRowset(rowset.Out(), kInsertSource, TARNDBA_UPDATABLE, 0)) {
        return Failed("OpenRowset", {m_session.get(), m_session->GetTarnDBASession()});
    }
    const std::string payload = Payload(m_writer, row);
    // The first step that fails skips the rest, and a failure of any of them is logged under
    // "Update", AddNew included.
    if (!rowset->AddNew() || !rowset->SetColumn(1, static_cast<long>(m_writer), 0) ||
        !rowset->SetColumn(2, row, 0) || !rowset->SetColumn(3, payload.c_str(), 0) ||
        !rowset->Update()) {
        return Failed("Update", {rowset.get(), rowset->GetTarnDBARowset()});
    }
    return true;
}

// The transaction failed before its Commit: rolled back, and the session goes.
Outcome SoakWriter::Abandon() {
    // The result is not looked at: the connection may be gone, and without a Commit the row cannot
    // have been kept.
    m_session->Rollback();
    m_session = veskdba::Ref<CVeskDBASession1>();
    return Outcome::kRolledBack;
}

void SoakWriter::Acknowledged() {
    // Goes by port and not by time, so the two servers must listen on different ports.
    if (m_sessionPort != m_promotedPort) {
        ++m_log.acknowledgedOnPrimary;
        return;
    }
    ++m_log.acknowledgedOnPromoted;
    if (!m_log.firstAcknowledgedOnPromoted) m_log.firstAcknowledgedOnPromoted = Clock::now();
}

bool SoakWriter::Failed(const char* step, std::initializer_list<const CTarnBaseClass*> objects) {
    const CTarnBaseClass* reporting = nullptr;
    for (const CTarnBaseClass* object : objects) {
        // A later object overrides an earlier one; null entries are passed over.
        if (object && object->HasTarnErrorInfo()) reporting = object;
    }
    std::string key = step;
    std::string message = "(no error record)";
    // For a failed Commit the key is "Commit", a space and the code; with no record it is "Commit"
    // alone.
    if (reporting) {
        const char* code = reporting->GetTarnErrorCode();
        key += std::string(" ") + (code ? code : "(no code)");
        message = veskdba::Cp932ToUtf8Lenient(reporting->GetTarnErrorMessage());
    }
    FailureCount& failure = m_log.failures[key];
    if (failure.count++ == 0) failure.firstMessage = message;
    return false;
}

}  // namespace soak
