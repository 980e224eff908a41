// The kept sources of a connection: at most kCapacity, the least recently
// given leaving first, one a text, none that SQLite compiled again for a new
// schema after it was described, and none taken in another schema state.
#include "tarn/dbaccess/sqlite/SqliteSourceCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarn::dbaccess {
namespace {

class SqliteSourceCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(m_db, "CREATE TABLE t(v)", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override {
        m_cache.Clear();
        sqlite3_close(m_db);
    }

    // A source of `sql`, described as it stands now.
    std::unique_ptr<SqlitePreparedSource> Prepared(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        auto prepared = std::make_unique<SqlitePreparedSource>();
        prepared->statement.reset(statement);
        prepared->compilations = SqlitePreparedSource::Compilations(statement);
        return prepared;
    }
    bool Kept(const std::string& key, const SqliteSchemaState& now = SqliteSchemaState()) {
        std::unique_ptr<SqlitePreparedSource> taken;
        return m_cache.Take(key, now, taken) && taken && taken->statement;
    }
    static std::string Text(std::size_t i) {
        return "SELECT v FROM t WHERE v = " + std::to_string(i);
    }

    sqlite3* m_db = nullptr;
    SqliteSourceCache m_cache;
};

TEST_F(SqliteSourceCacheTest, KeepsTheMostRecentlyGivenUpToItsCapacity) {
    const std::size_t given = SqliteSourceCache::kCapacity + 8;
    for (std::size_t i = 0; i < given; ++i) m_cache.Give(Text(i), Prepared(Text(i)));
    for (std::size_t i = 0; i < given; ++i) {
        EXPECT_EQ(Kept(Text(i)), i >= given - SqliteSourceCache::kCapacity) << i;
    }
    // Taken out: not there for a second rowset until given back.
    EXPECT_FALSE(Kept(Text(given - 1)));
}

TEST_F(SqliteSourceCacheTest, KeepsOneSourceOfATextAndNoneCompiledAgain) {
    m_cache.Give(Text(1), Prepared(Text(1)));
    m_cache.Give(Text(1), Prepared(Text(1)));
    EXPECT_TRUE(Kept(Text(1)));
    EXPECT_FALSE(Kept(Text(1)));

    std::unique_ptr<SqlitePreparedSource> described = Prepared(Text(2));
    ASSERT_EQ(sqlite3_exec(m_db, "ALTER TABLE t ADD COLUMN w", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(described->statement.get()), SQLITE_DONE);
    m_cache.Give(Text(2), std::move(described));
    EXPECT_FALSE(Kept(Text(2)));
}

TEST_F(SqliteSourceCacheTest, TakesASourceOnlyInTheSchemaStateItWasPreparedIn) {
    const SqliteSchemaState later[] = {{1, 0}, {0, 1}};
    for (const SqliteSchemaState& now : later) {
        m_cache.Give(Text(1), Prepared(Text(1)));
        EXPECT_FALSE(Kept(Text(1), now));
        // Gone with the look: a source of another state is never taken.
        EXPECT_FALSE(Kept(Text(1)));
    }
    std::unique_ptr<SqlitePreparedSource> prepared = Prepared(Text(1));
    prepared->preparedIn = later[1];
    m_cache.Give(Text(1), std::move(prepared));
    EXPECT_TRUE(Kept(Text(1), later[1]));
}

}  // namespace
}  // namespace tarn::dbaccess
