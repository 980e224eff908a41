// Opening databases, sessions on them and the reports of a failed open.
#include <filesystem>
#include <fstream>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// Adds nothing to the base fixture, whose m_dataSource is already connected; tests of Open itself
// therefore make a data source of their own.
class DataSourceTest : public DbaTest {};

TEST_F(DataSourceTest, ProviderLetterCaseIsIgnoredAndGetConnectGivesItAsGiven) {
    const char* provider = ForBackend("sQLITE", "pOSTGRESql");
    Ref<CTarnDBADataSource> source = NewDataSource();
    // SQLite has no users and ignores them; the test server would log them in.
    ASSERT_TRUE(source->Open(provider, m_database.DataSource().c_str(), ForBackend("someone", ""),
                             ForBackend("secret", "")))
        << Report(*source);
    // Flags in these tests start as the opposite of what is expected, so a call that succeeds
    // without setting them is caught. IsConnect's return value only says that the question was
    // answered; the answer is in the argument.
    int connected = 0;
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 1);
    CString shownProvider, dataSource;
    ASSERT_TRUE(source->GetConnect(shownProvider, dataSource));
    EXPECT_STREQ(shownProvider, provider);
    EXPECT_STREQ(dataSource, m_database.DataSource().c_str());
    ASSERT_TRUE(source->Close());
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
}

TEST_F(DataSourceTest, UnknownProviderFailsWithAReport) {
    Ref<CTarnDBADataSource> source = NewDataSource();
    // The data source string is a working one, so only the provider name can be the cause of the
    // failure.
    EXPECT_FALSE(source->Open("Oracle", m_database.DataSource().c_str(), "", ""));
    EXPECT_STREQ(source->GetTarnErrorModule(), "TarnDBAccess");
    EXPECT_STREQ(source->GetTarnErrorFile(), "OpenDatabase");
    EXPECT_STREQ(source->GetTarnErrorMessage(), message::kUnknownProvider);
    int connected = 1;
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
    CTarnDBASession* session = nullptr;
    // The failed Open leaves the object usable but unconnected. The report describes the latest
    // failure, so kNotConnected now replaces kUnknownProvider.
    EXPECT_FALSE(source->CreateSession(&session));
    EXPECT_EQ(session, nullptr);
    EXPECT_STREQ(source->GetTarnErrorMessage(), message::kNotConnected);
}

TEST_F(DataSourceTest, SQLiteOnlyEmptyDataSourceIsRefused) {
    // SQLite would give each session a temporary database that no other sees.
    Ref<CTarnDBADataSource> source = NewDataSource();
    EXPECT_FALSE(source->Open("SQLite", "", "", ""));
    EXPECT_STREQ(source->GetTarnErrorMessage(), message::kNoDataSource);
    // No code, because the refusal is the library's own and not an error that SQLite reported.
    EXPECT_EQ(source->GetTarnErrorCode(), nullptr);
    int connected = 1;
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
}

TEST_F(DataSourceTest, SQLiteOnlyMissingFileOpenedReadOnlyFails) {
    Ref<CTarnDBADataSource> source = NewDataSource();
    // mode=ro forbids SQLite to create the file. The check at the end makes sure that the failed
    // open left no empty database behind.
    const std::string uri = "file:" + (m_database.Folder() / "missing.db").string() + "?mode=ro";
    EXPECT_FALSE(source->Open("SQLite", uri.c_str(), "", ""));
    EXPECT_STREQ(source->GetTarnErrorCode(), "SQLITE_CANTOPEN") << Report(*source);
    EXPECT_STREQ(source->GetTarnErrorFile(), "SqliteConnection");
    EXPECT_FALSE(std::filesystem::exists(m_database.Folder() / "missing.db"));
}

TEST_F(DataSourceTest, SQLiteOnlyFileThatIsNoDatabaseFailsAtOpen) {
    const std::string path = (m_database.Folder() / "text.db").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before Open
    // runs. SQLite itself reads a file only at first use, so failing already in Open requires that
    // the library touches the contents there.
    std::ofstream(path) << "this is not a database file, not even its header, just text......";
    Ref<CTarnDBADataSource> source = NewDataSource();
    EXPECT_FALSE(source->Open("SQLite", path.c_str(), "", ""));
    EXPECT_STREQ(source->GetTarnErrorCode(), "SQLITE_NOTADB") << Report(*source);
}

TEST_F(DataSourceTest, SQLiteOnlyReadOnlyUriReadsButRefusesWrites) {
    // The table is filled through the fixture's own writable connection; the same file is then
    // opened a second time as read-only.
    Exec("CREATE TABLE t(x INTEGER)");
    Exec("INSERT INTO t VALUES (7)");
    const std::string uri = "file:" + m_database.DataSource() + "?mode=ro";
    Ref<CTarnDBADataSource> source = OpenDataSource("SQLite", uri);
    Ref<CTarnDBASession> session = CreateSession(*source);
    Ref<CTarnDBACommand> command = CreateCommand(*session);
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->Execute("INSERT INTO t VALUES (8)", 0));
    EXPECT_STREQ(command->GetTarnErrorCode(), "SQLITE_READONLY") << Report(*command);
    CTarnDBARowset* rowset = nullptr;
    ASSERT_TRUE(session->OpenRowset(&rowset, "t", TARNDBA_READONLY, 0)) << Report(*session);
    // Takes over the rowset that OpenRowset handed out, so it is released at the end of the test.
    Ref<CTarnDBARowset> rows(rowset);
    long value = 0;
    int isNull = 1;
    ASSERT_TRUE(rows->MoveNext());
    ASSERT_TRUE(rows->GetColumn(1, value, isNull));
    EXPECT_EQ(value, 7);
}

TEST_F(DataSourceTest, SQLiteOnlyMemoryDatabaseIsSharedByTheSessionsOfItsDataSourceOnly) {
    // Both use the same name, yet each data source must get a database of its own.
    Ref<CTarnDBADataSource> memory = OpenDataSource("SQLite", ":memory:");
    Ref<CTarnDBADataSource> other = OpenDataSource("SQLite", ":memory:");
    Ref<CTarnDBASession> first = CreateSession(*memory);
    Ref<CTarnDBASession> second = CreateSession(*memory);
    Ref<CTarnDBACommand> command = CreateCommand(*first);
    ASSERT_TRUE(command);
    ASSERT_TRUE(command->Execute("CREATE TABLE shared(x)", 0)) << Report(*command);
    ASSERT_TRUE(command->Execute("INSERT INTO shared VALUES (1)", 0)) << Report(*command);
    command.reset();
    first.reset();  // the data source keeps the database alive

    CTarnDBARowset* rowset = nullptr;
    // This session was created before the table existed and still finds it, which shows that both
    // sessions work on one database.
    ASSERT_TRUE(second->OpenRowset(&rowset, "shared", TARNDBA_READONLY, 0)) << Report(*second);
    Ref<CTarnDBARowset>(rowset).reset();
    Ref<CTarnDBASession> stranger = CreateSession(*other);
    EXPECT_FALSE(stranger->OpenRowset(&rowset, "shared", TARNDBA_READONLY, 0));
    // SQLite's general error code, which it also gives for a table that does not exist.
    EXPECT_STREQ(stranger->GetTarnErrorCode(), "SQLITE_ERROR");
}

TEST_F(DataSourceTest, SecondOpenWhileConnectedFails) {
    // The same arguments that connected the fixture, so only the open connection can be the reason
    // for refusal.
    EXPECT_FALSE(
        m_dataSource->Open(m_database.Provider(), m_database.DataSource().c_str(), "", ""));
    EXPECT_STREQ(m_dataSource->GetTarnErrorMessage(), message::kAlreadyConnected);
}

TEST_F(DataSourceTest, ObjectsFromTheFactoryRefuseWorkUntilBound) {
    CTarnBaseClass* created = nullptr;
    ASSERT_TRUE(TarnDBACreateInstance(CIDDBA_SESSION, &created));
    // The factory returns the base class, so the cast must match the class id that was asked for.
    Ref<CTarnDBASession> session(static_cast<CTarnDBASession*>(created));
    EXPECT_FALSE(session->StartTransaction());
    EXPECT_STREQ(session->GetTarnErrorMessage(), message::kNotConnected);
    ASSERT_TRUE(TarnDBACreateInstance(CIDDBA_ROWSET, &created));
    Ref<CTarnDBARowset> rowset(static_cast<CTarnDBARowset*>(created));
    EXPECT_FALSE(rowset->MoveNext());
    // An unbound rowset reports its end, so a loop that tests IsEOF stops at once.
    EXPECT_NE(rowset->IsEOF(), 0);
    EXPECT_FALSE(TarnDBACreateInstance(static_cast<CIDDBACCESS>(9), &created));
}

}  // namespace
}  // namespace dbatest
