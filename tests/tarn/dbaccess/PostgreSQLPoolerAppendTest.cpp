// Append-only rowsets through a pgbouncer in transaction pooling: sessions
// whose transactions interleave, each on whichever server connection is
// free, queue rows and send them at Commit, a refused batch among them;
// nothing of a session outlives its transaction on the server connection.
#include <string>
#include <vector>

#include "DbaTestSupport.h"

namespace dbatest {
namespace {

constexpr int kSessions = 3;
constexpr int kRounds = 4;
constexpr long kRowsPerRound = 50;

class PostgreSQLPoolerAppendTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec("CREATE TABLE a (grp int, id int, v text, PRIMARY KEY (grp, id))");
    }
};

TEST_F(PostgreSQLPoolerAppendTest, InterleavedTransactionsKeepTheirOwnRows) {
    std::vector<Ref<CTarnDBADataSource>> sources;
    std::vector<Ref<CTarnDBASession>> sessions;
    std::vector<Ref<CTarnDBARowset>> rowsets;
    for (int s = 0; s < kSessions; ++s) {
        sources.push_back(OpenDataSource("PostgreSQL", m_database.DataSource()));
        sessions.push_back(CreateSession(*sources.back()));
        ASSERT_TRUE(sessions.back());
    }
    const auto append = [&](int s, long id) {
        CTarnDBARowset& rowset = *rowsets[s];
        return rowset.AddNew() && rowset.SetColumn(1, static_cast<long>(s), 0) &&
               rowset.SetColumn(2, id, 0) && rowset.SetColumn(3, "v\tw", 0) && rowset.Update();
    };
    for (int s = 0; s < kSessions; ++s) {
        ASSERT_TRUE(sessions[s]->StartTransaction()) << Report(*sessions[s]);
        rowsets.push_back(OpenRowset(*sessions[s], "a", TARNDBA_APPENDONLY, 0));
        ASSERT_TRUE(rowsets.back());
    }
    for (int round = 0; round < kRounds; ++round) {
        // Every session's transaction is open at once, so that each holds a
        // server connection of its own; they end in turn.
        for (long i = 0; i < kRowsPerRound; ++i) {
            for (int s = 0; s < kSessions; ++s) {
                ASSERT_TRUE(append(s, round * kRowsPerRound + i)) << Report(*rowsets[s]);
            }
        }
        for (int s = 0; s < kSessions; ++s) {
            // The session sees its own queued rows.
            EXPECT_EQ(dbatest::QueryText(*sessions[s],
                                         "SELECT count(*) FROM a WHERE grp = " + std::to_string(s)),
                      std::to_string((round + 1) * kRowsPerRound));
            // Session 1 repeats a row in its last round: that transaction goes.
            const bool refused = s == 1 && round == kRounds - 1;
            if (refused) {
                ASSERT_TRUE(append(s, 0));
            }
            const bool committed = sessions[s]->Commit() != 0;
            EXPECT_EQ(committed, !refused) << Report(*sessions[s]);
            if (!committed) {
                ASSERT_TRUE(sessions[s]->Rollback()) << Report(*sessions[s]);
            }
            ASSERT_TRUE(sessions[s]->StartTransaction()) << Report(*sessions[s]);
        }
    }
    for (int s = 0; s < kSessions; ++s) ASSERT_TRUE(sessions[s]->Commit()) << Report(*sessions[s]);
    const long expected = kRounds * kRowsPerRound;
    EXPECT_EQ(QueryText("SELECT string_agg(grp || ':' || n, ',' ORDER BY grp) FROM (SELECT grp, "
                        "count(*) AS n FROM a GROUP BY grp) c"),
              "0:" + std::to_string(expected) + ",1:" + std::to_string(expected - kRowsPerRound) +
                  ",2:" + std::to_string(expected));
    EXPECT_EQ(QueryText("SELECT count(*) FROM a WHERE v <> E'v\\tw'"), "0");
}

}  // namespace
}  // namespace dbatest
