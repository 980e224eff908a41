// Sessions side by side through a pgbouncer in transaction pooling, which
// hands each transaction to whichever server connection is free: each reads
// and writes its own rows, looks rows up by bound values and times out its
// own statements, round after round, and never sees another session's rows
// or values, a lost write or another session's time limit.
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

constexpr int kSessions = 8;
constexpr int kRounds = 4;
constexpr int kRows = 2500;  // more than one batch of the cursor

class PostgreSQLPoolerTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec(
            "CREATE TABLE t (grp int, id int, at timestamp, ratio double precision,"
            " PRIMARY KEY (grp, id))");
        Exec(
            "INSERT INTO t SELECT s, g, timestamp '2026-01-02 03:04:05' + g * interval '1 s',"
            " 0.1 * g FROM generate_series(1, " +
            std::to_string(kSessions) + ") s, generate_series(1, " + std::to_string(kRows) + ") g");
    }
};

// One session's rounds: a read of its rows with a write in its middle, a
// statement stopped by its own limit, and one without a limit that takes
// longer than the others' limits. Failures go to `failures`, one line each.
void RunRounds(const std::string& dataSource, int group, std::vector<std::string>& failures) {
    const auto fail = [&](const std::string& what, const CTarnBaseClass* object) {
        failures.push_back("session " + std::to_string(group) + ": " + what +
                           (object ? " " + Report(*object) : ""));
    };
    Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", dataSource);
    Ref<CTarnDBASession> session = CreateSession(*source);
    Ref<CTarnDBACommand> command = CreateCommand(*session);
    if (!command) return fail("no command", nullptr);
    const std::string mine = "grp = " + std::to_string(group);
    long written = 0;
    for (int round = 0; round < kRounds; ++round) {
        Ref<CTarnDBARowset> rowset = OpenRowset(
            *session, "SELECT grp, id, at, ratio FROM t WHERE " + mine + " AND id > 0 ORDER BY id",
            TARNDBA_READONLY, 0);
        if (!rowset) return fail("open", session.get());
        long expectedId = 1;
        while (rowset->MoveNext() && !rowset->IsEOF()) {
            long grp = 0;
            long id = 0;
            double ratio = 0;
            COleDateTime at;
            int isNull = 0;
            if (!rowset->GetColumn(1, grp, isNull) || !rowset->GetColumn(2, id, isNull) ||
                !rowset->GetColumn(3, at, isNull) || !rowset->GetColumn(4, ratio, isNull)) {
                return fail("read", rowset.get());
            }
            // Read in the session's time zone and with every digit, which a
            // server connection of another session's settings would change.
            const double at0 = COleDateTime(2026, 1, 2, 3, 4, 5).m_dt;
            if (grp != group || id != expectedId || ratio != id / 10.0 ||
                std::abs(at.m_dt - (at0 + id / 86400.0)) > 1e-8) {
                char read[160];
                std::snprintf(read, sizeof read, "group %ld id %ld at %.10f ratio %.17g", grp, id,
                              at.m_dt, ratio);
                return fail("row " + std::to_string(expectedId) + " read as " + read, nullptr);
            }
            if (id == kRows / 2) {
                const std::string insert = "INSERT INTO t VALUES (" + std::to_string(group) + ", " +
                                           std::to_string(-(++written)) + ", now(), 0)";
                if (!command->Execute(insert.c_str(), 30)) return fail("insert", command.get());
            }
            ++expectedId;
        }
        if (!rowset->IsEOF() || expectedId != kRows + 1) {
            return fail("read " + std::to_string(expectedId - 1) + " rows", rowset.get());
        }
        for (const long id : {1L, round + 2L, static_cast<long>(kRows)}) {
            if (!command->BindLong(1, group) || !command->BindLong(2, id)) {
                return fail("bind", command.get());
            }
            CTarnDBARowset* opened = nullptr;
            if (!command->OpenRowset(&opened, "SELECT grp, id FROM t WHERE grp = ? AND id = ?",
                                     TARNDBA_READONLY, 0)) {
                return fail("open of bound values", command.get());
            }
            Ref<CTarnDBARowset> found(opened);
            long grp = 0;
            long foundId = 0;
            int isNull = 0;
            if (!found->MoveNext() || found->IsEOF() || !found->GetColumn(1, grp, isNull) ||
                !found->GetColumn(2, foundId, isNull) || grp != group || foundId != id) {
                return fail("lookup of id " + std::to_string(id), found.get());
            }
        }
        if (command->Execute("SELECT pg_sleep(30)", 1) ||
            std::string(command->GetTarnErrorMessage()) != message::kTimedOut) {
            return fail("the limit of 1 s did not stop pg_sleep(30)", command.get());
        }
        if (!command->Execute("SELECT pg_sleep(1.2)", 0)) {
            return fail("a statement without a limit was stopped", command.get());
        }
    }
    const std::string count = QueryText(*session, "SELECT count(*) FROM t WHERE " + mine);
    if (count != std::to_string(kRows + written)) fail(count + " rows at the end", nullptr);
}

TEST_F(PostgreSQLPoolerTest, SessionsReadWriteAndTimeOutOnlyTheirOwn) {
    std::vector<std::vector<std::string>> failures(kSessions);
    std::vector<std::thread> sessions;
    for (int group = 1; group <= kSessions; ++group) {
        sessions.emplace_back(RunRounds, m_database.DataSource(), group,
                              std::ref(failures[group - 1]));
    }
    for (std::thread& session : sessions) session.join();
    for (const std::vector<std::string>& ofOne : failures) {
        for (const std::string& failure : ofOne) ADD_FAILURE() << failure;
    }
    EXPECT_EQ(QueryText("SELECT count(*) FROM t WHERE id < 0"),
              std::to_string(kSessions * kRounds));
}

}  // namespace
}  // namespace dbatest
