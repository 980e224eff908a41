// A primary and its hot standby on 127.0.0.1, made for each test: sessions of the standby read what
// the primary committed, and after the primary fails and the standby is promoted, a data source of
// both hosts writes to the new primary.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "DbaTestSupport.h"
#include "PairServers.h"

namespace dbatest {
namespace {

// A pair of its own for each run of a test, which may crash one server and
// promote the other.
class PostgreSQLReplicationTest : public testing::Test {
  protected:
    void SetUp() override {
        ServerScript("start", "primary");
        ServerScript("start-standby", "standby", "primary");
    }
    void TearDown() override {
        ServerScript("stop", "standby");
        ServerScript("stop", "primary");
    }
};

// The text of a one-row query, or the report of its failure: a standby that
// has not replayed a table yet refuses a query of it.
std::string TextOrReport(CTarnDBASession& session, const std::string& sql) {
    CTarnDBARowset* opened = nullptr;
    if (!session.OpenRowset(&opened, sql.c_str(), TARNDBA_READONLY, 0)) return Report(session);
    Ref<CTarnDBARowset> rowset(opened);
    CString value;
    int isNull = 0;
    if (!rowset->MoveNext() || rowset->IsEOF() || !rowset->GetColumn(1, value, isNull)) {
        return Report(*rowset);
    }
    return isNull ? "NULL" : std::string(value.GetString(), value.GetLength());
}

// Waits until `sql` gives `expected` on `standby`: the rows themselves prove
// the replay, where a WAL position read on the primary may lag behind what
// it wrote.
testing::AssertionResult Replayed(CTarnDBASession& standby, const std::string& sql,
                                  const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
        seen = TextOrReport(standby, sql);
        if (seen == expected) return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return testing::AssertionFailure()
           << "after 60 s the standby still gives \"" << seen << "\" for " << sql;
}

// Delivers `length` bytes of 'b' and runs `midway` once, when half of them
// have gone.
class MidwayStream final : public ISequentialStream {
  public:
    MidwayStream(unsigned long length, std::function<void()> midway)
        : m_length(length), m_midway(std::move(midway)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = riid == IID_IUnknown || riid == IID_ISequentialStream ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (m_midway && m_position >= m_length / 2) {
            m_midway();
            m_midway = nullptr;
        }
        const ULONG count = static_cast<ULONG>(std::min<unsigned long>(cb, m_length - m_position));
        std::memset(pv, 'b', count);
        m_position += count;
        *pcbRead = count;
        return count < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  private:
    ~MidwayStream() = default;

    ULONG m_references = 1;
    unsigned long m_length;
    unsigned long m_position = 0;
    std::function<void()> m_midway;
};

void AddRow(CTarnDBASession& session, long id, const std::string& note) {
    Ref<CTarnDBARowset> rowset = OpenRowset(session, "replicated", TARNDBA_UPDATABLE, 0);
    ASSERT_TRUE(rowset && rowset->AddNew()) << Report(session);
    ASSERT_TRUE(rowset->SetColumn(1, id, 0) && rowset->SetColumn(2, note.c_str(), 0))
        << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
}

const char kNotes[] = "SELECT string_agg(id || ':' || note, ',' ORDER BY id) FROM replicated";

TEST_F(PostgreSQLReplicationTest, StandbyReadsAndFailoverWritesToThePromotedServer) {
    const std::string primaryPort = Port(Conninfo("primary"));
    const std::string standbyPort = Port(Conninfo("standby"));
    Ref<CTarnDBADataSource> primary = OpenDataSource("PostgreSQL", Conninfo("primary"));
    Ref<CTarnDBASession> session = CreateSession(*primary);
    ASSERT_TRUE(CreateCommand(*session)->Execute(
        "CREATE TABLE replicated (id integer PRIMARY KEY, note text, data bytea)", 0))
        << Report(*session);
    AddRow(*session, 1, Cp932("一"));
    AddRow(*session, 2, Cp932("二"));

    Ref<CTarnDBADataSource> standby = OpenDataSource("PostgreSQL", Conninfo("standby"));
    Ref<CTarnDBASession> reader = CreateSession(*standby);
    ASSERT_TRUE(Replayed(*reader, kNotes, Cp932("1:一,2:二")));
    Ref<CTarnDBACommand> refused = CreateCommand(*reader);
    EXPECT_FALSE(refused->Execute("INSERT INTO replicated VALUES (9, 'standby')", 0));
    EXPECT_STREQ(refused->GetTarnErrorCode(), "25006");  // read_only_sql_transaction

    // The standby is named first: libpq passes it over while it is read-only.
    Ref<CTarnDBADataSource> both = OpenDataSource(
        "PostgreSQL", "host=127.0.0.1,127.0.0.1 port=" + standbyPort + "," + primaryPort +
                          " dbname=postgres user=postgres target_session_attrs=read-write");
    Ref<CTarnDBASession> first = CreateSession(*both);
    EXPECT_EQ(QueryText(*first, "SELECT inet_server_port()"), primaryPort);

    // A transaction under way, and a BLOB half sent, when the primary fails.
    Ref<CTarnDBASession> writer = CreateSession(*primary);
    ASSERT_TRUE(writer->StartTransaction()) << Report(*writer);
    AddRow(*writer, 3, "lost with the primary");
    Ref<CTarnDBARowset> streaming = OpenRowset(*session, "replicated", TARNDBA_UPDATABLE, 0);
    ASSERT_TRUE(streaming && streaming->MoveNext()) << Report(*session);
    auto* stream = new MidwayStream(8 << 20, [] { ServerScript("crash", "primary"); });
    EXPECT_TRUE(streaming->SetBLOBStream(3, stream, 8 << 20, 0)) << Report(*streaming);
    stream->Release();
    EXPECT_FALSE(streaming->Update());
    EXPECT_STREQ(streaming->GetTarnErrorCode(), "08006") << Report(*streaming);
    // The COMMIT went out before its connection was seen lost: the library
    // cannot tell that the server never read it.
    EXPECT_FALSE(writer->Commit());
    EXPECT_STREQ(writer->GetTarnErrorCode(), "08007") << Report(*writer);
    EXPECT_STRNE(writer->GetTarnErrorMessage(), "");
    Ref<CTarnDBACommand> late = CreateCommand(*session);
    EXPECT_FALSE(late->Execute("INSERT INTO replicated VALUES (4, 'late')", 0));
    EXPECT_STREQ(late->GetTarnErrorCode(), "08006") << Report(*late);

    // Until the standby is promoted, no server takes writes.
    CTarnDBASession* none = nullptr;
    EXPECT_FALSE(both->CreateSession(&none));
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(both->GetTarnErrorCode(), "08001") << Report(*both);

    ServerScript("promote", "standby");
    Ref<CTarnDBASession> after = CreateSession(*both);
    ASSERT_TRUE(after);
    EXPECT_EQ(QueryText(*after, "SELECT inet_server_port()"), standbyPort);
    AddRow(*after, 5, Cp932("五"));
    EXPECT_EQ(QueryText(*reader, kNotes), Cp932("1:一,2:二,5:五"));
    EXPECT_EQ(QueryText(*reader, "SELECT count(data) FROM replicated"), "0");
}

// A data source that asks for a standby reads from it, rows and BLOBs alike,
// and is refused writes with the server's 25006.
TEST_F(PostgreSQLReplicationTest, SessionsThatAskForAStandbyReadThereAndCannotWrite) {
    Ref<CTarnDBADataSource> primary = OpenDataSource("PostgreSQL", Conninfo("primary"));
    Ref<CTarnDBASession> session = CreateSession(*primary);
    Ref<CTarnDBACommand> command = CreateCommand(*session);
    ASSERT_TRUE(
        command->Execute("CREATE TABLE scaled (id integer PRIMARY KEY, data bytea)", 0) &&
        command->Execute("INSERT INTO scaled SELECT 1, decode(repeat('5a', 3 << 20), 'hex')", 0))
        << Report(*command);
    const std::string standbyPort = Port(Conninfo("standby"));
    const std::string hosts = "host=127.0.0.1,127.0.0.1 port=" + Port(Conninfo("primary")) + "," +
                              standbyPort + " dbname=postgres user=postgres";
    for (const char* attributes : {"read-only", "standby", "prefer-standby"}) {
        SCOPED_TRACE(attributes);
        Ref<CTarnDBADataSource> reads =
            OpenDataSource("PostgreSQL", hosts + " target_session_attrs=" + attributes);
        Ref<CTarnDBASession> reader = CreateSession(*reads);
        ASSERT_TRUE(reader);
        EXPECT_EQ(QueryText(*reader, "SELECT inet_server_port()"), standbyPort);
        ASSERT_TRUE(Replayed(*reader, "SELECT count(*) FROM scaled", "1"));
        Ref<CTarnDBARowset> rowset =
            OpenRowset(*reader, "SELECT id, data FROM scaled", TARNDBA_READONLY, 0);
        ASSERT_TRUE(rowset && rowset->MoveNext()) << Report(*reader);
        ISequentialStream* stream = nullptr;
        int isNull = 0;
        unsigned long length = 0;
        ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, length)) << Report(*rowset);
        std::string bytes(length, '\0');
        ULONG got = 0;
        EXPECT_TRUE(SUCCEEDED(stream->Read(bytes.data(), static_cast<ULONG>(length), &got)));
        stream->Release();
        EXPECT_EQ(got, 3ul << 20);
        EXPECT_EQ(bytes.find_first_not_of('\x5a'), std::string::npos);
        Ref<CTarnDBACommand> refused = CreateCommand(*reader);
        EXPECT_FALSE(refused->Execute("INSERT INTO scaled VALUES (2, NULL)", 0));
        EXPECT_STREQ(refused->GetTarnErrorCode(), "25006") << Report(*refused);
    }
}

// A standby that must replay what a read still needs ends the read: with
// max_standby_streaming_delay 0 at once. A read alone in its read transaction
// runs under no savepoint, so PostgreSQL cancels it: the open fails with the
// server's report and 40001, and the session reads on.
TEST_F(PostgreSQLReplicationTest, ARecoveryConflictEndsTheReadWithTheServersReport) {
    Ref<CTarnDBADataSource> primary = OpenDataSource("PostgreSQL", Conninfo("primary"));
    Ref<CTarnDBASession> writer = CreateSession(*primary);
    Ref<CTarnDBACommand> write = CreateCommand(*writer);
    ASSERT_TRUE(write->Execute(
        "CREATE TABLE conflict AS SELECT g AS id FROM generate_series(1, 3000) g", 0))
        << Report(*write);
    Ref<CTarnDBADataSource> standby = OpenDataSource("PostgreSQL", Conninfo("standby"));
    Ref<CTarnDBASession> admin = CreateSession(*standby);
    Ref<CTarnDBACommand> configure = CreateCommand(*admin);
    ASSERT_TRUE(configure->Execute("ALTER SYSTEM SET max_standby_streaming_delay = 0", 0) &&
                configure->Execute("SELECT pg_reload_conf()", 0))
        << Report(*configure);
    ASSERT_TRUE(Replayed(*admin, "SELECT count(*) FROM conflict", "3000"));
    Ref<CTarnDBASession> reader = CreateSession(*standby);
    ASSERT_TRUE(Replayed(*reader, "SELECT current_setting('max_standby_streaming_delay')", "0"));
    const std::string readerPid = QueryText(*reader, "SELECT pg_backend_pid()");

    int opened = -1;
    std::string report;
    std::thread read([&] {
        CTarnDBARowset* rowset = nullptr;
        opened = reader->OpenRowset(
            &rowset, "SELECT id, pg_sleep(CASE WHEN id = 1 THEN 60 ELSE 0 END) FROM conflict",
            TARNDBA_READONLY, 0);
        if (rowset) rowset->Release();
        report = Report(*reader);
    });
    const bool sleeping = Replayed(
        *admin,
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND pid = " + readerPid,
        "1");
    EXPECT_TRUE(sleeping);
    ASSERT_TRUE(write->Execute("DELETE FROM conflict", 0) && write->Execute("VACUUM conflict", 0))
        << Report(*write);
    read.join();
    EXPECT_EQ(opened, 0);
    EXPECT_NE(report.find("[40001] canceling statement due to conflict with recovery"),
              std::string::npos)
        << report;
    EXPECT_EQ(QueryText(*reader, "SELECT pg_backend_pid()"), readerPid);
}

}  // namespace
}  // namespace dbatest
