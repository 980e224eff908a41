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

}  // namespace
}  // namespace dbatest
