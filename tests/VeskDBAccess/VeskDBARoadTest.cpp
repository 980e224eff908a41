// The whole road on a real database: factory, data source, session, command
// and rowsets, with the key pair reaching every child. Names are quoted so
// that PostgreSQL keeps their letter case, which encoded column prefixes need.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "tests/support/TestDatabase.h"

namespace {

using fake::KeyOf;

// The cast is unchecked, so T must be the class that the id stands for. The caller owns the object
// and ends it with Release.
template <class T>
T* Create(CIDVDACCESS id) {
    CTarnBaseClass* object = nullptr;
    EXPECT_EQ(VeskDBACreateInstance(id, &object), 1);
    return static_cast<T*>(object);
}

// gtest builds a new fixture object for each test, so every test has its own TestDatabase member
// and its own keys, and can create its tables itself.
class Road : public ::testing::Test {
  protected:
    void SetUp() override {
        // The two keys are generated separately, which lets a test tell the decoding key from the
        // encoding key.
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_decodeKey), 1);
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_encodeKey), 1);
    }

    // A data source opened on the test's database, with or without a key pair.
    CVeskDBADataSource1* OpenDataSource(const CVeskDBAEncryptionKey* key) {
        // A failed open is reported but does not stop the test, because a fatal assertion cannot
        // be used in a function that returns a value. The caller gets the object either way and
        // must release it.
        auto* dataSource = Create<CVeskDBADataSource1>(CIDVDA_DATASOURCE1);
        const char* provider = m_database.Provider();
        const char* source = m_database.DataSource().c_str();
        const int opened = key != nullptr ? dataSource->Open(provider, source, "", "", *key)
                                          : dataSource->Open(provider, source, "", "");
        EXPECT_NE(opened, 0) << dataSource->GetTarnDBADataSource()->GetTarnErrorMessage();
        return dataSource;
    }

    // Runs one statement through a command of its own. The fatal assertion leaves just this
    // helper, so the calling test goes on after a failure here.
    static void Execute(CVeskDBASession1* session, const std::string& sql) {
        CVeskDBACommand1* command = nullptr;
        ASSERT_EQ(session->CreateCommand(&command), 1);
        EXPECT_NE(command->Execute(sql.c_str(), 0), 0)
            << sql << ": " << command->GetTarnDBACommand()->GetTarnErrorMessage();
        command->Release();
    }

    // Counts through the given session, so rows of that session's open transaction are included.
    // It gives -1 when no rowset could be opened, a value that no real count can equal.
    static long CountRows(CVeskDBASession1* session) {
        CVeskDBARowset1* rowset = nullptr;
        // The alias is quoted for the same reason as the table's columns: GetColumn below asks for
        // "N" in upper case.
        EXPECT_EQ(session->OpenRowset(&rowset, "SELECT COUNT(*) AS \"N\" FROM item", 0, 0), 1);
        if (rowset == nullptr) return -1;
        long count = -1;
        int isNull = 1;
        EXPECT_NE(rowset->MoveNext(), 0);
        EXPECT_NE(rowset->GetColumn("N", count, isNull), 0);
        rowset->Release();
        return count;
    }

    // Adds one row in the order the rowset needs: AddNew starts it, SetColumn fills it and Update
    // writes it. A failure returns from this helper alone, and the row count checked later by the
    // test shows the missing row.
    static void AddItem(CVeskDBARowset1* rowset, long id, const char* name) {
        ASSERT_NE(rowset->AddNew(), 0) << rowset->GetTarnDBARowset()->GetTarnErrorMessage();
        ASSERT_NE(rowset->SetColumn("ID", id, 0), 0);
        ASSERT_NE(rowset->SetColumn("Name", name, 0), 0);
        ASSERT_NE(rowset->Update(), 0) << rowset->GetTarnDBARowset()->GetTarnErrorMessage();
    }

    testsupport::TestDatabase m_database;
    CTarnBpEncryptionKey m_decodeKey;
    CTarnBpEncryptionKey m_encodeKey;
};

// Walks through every kind of object once without keys: the tables are made by commands, filled
// through a session's rowset, read back through a command's rowset, and one row is deleted. The
// steps build on each other, so the counts 3 and 2 depend on the order.
TEST_F(Road, ConnectionSessionCommandAndRowsets) {
    CVeskDBADataSource1* dataSource = OpenDataSource(nullptr);
    int connected = 0;
    EXPECT_NE(dataSource->IsConnect(connected), 0);
    EXPECT_NE(connected, 0);
    CString provider;
    CString source;
    // The data source hands back the provider and source strings it was opened with.
    EXPECT_NE(dataSource->GetConnect(provider, source), 0);
    EXPECT_EQ(provider, m_database.Provider());
    EXPECT_EQ(source, m_database.DataSource().c_str());

    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&session), 1);
    Execute(session, "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"Name\" VARCHAR(50))");
    Execute(session, std::string("CREATE TABLE photo (\"ID\" INTEGER PRIMARY KEY, \"Photo\" ") +
                         testsupport::ForBackend("BLOB", "bytea") + ")");

    // AddNew and Update through a rowset opened from the session.
    CVeskDBARowset1* table = nullptr;
    // A bare table name opens the table itself, and TARNDBA_UPDATABLE is what AddItem's AddNew and
    // Update rely on.
    ASSERT_EQ(session->OpenRowset(&table, "item", TARNDBA_UPDATABLE, 0), 1);
    AddItem(table, 1, "one");
    AddItem(table, 2, "\x93\xF1");  // 二
    AddItem(table, 3, "three");
    table->Release();
    EXPECT_EQ(CountRows(session), 3);

    // Read back through a rowset opened from a command.
    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(session->CreateCommand(&command), 1);
    CVeskDBARowset1* rowset = nullptr;
    ASSERT_EQ(command->OpenRowset(&rowset, "SELECT \"ID\", \"Name\" FROM item ORDER BY \"ID\"",
                                  TARNDBA_READONLY, 0),
              1);
    // Columns are numbered from 1: in this select "ID" is 1 and "Name" is 2, which the number and
    // name lookups below confirm in both directions.
    unsigned long count = 0;
    EXPECT_NE(rowset->GetColumnCount(count), 0);
    EXPECT_EQ(count, 2u);
    unsigned long column = 0;
    EXPECT_EQ(rowset->GetColumnNo("Name", column), 1);
    EXPECT_EQ(column, 2u);
    CString name;
    EXPECT_EQ(rowset->GetColumnName(1, name), 1);
    EXPECT_EQ(name, "ID");
    unsigned short type = 0;
    EXPECT_EQ(rowset->GetColumnType("Name", type), 1);
    EXPECT_EQ(type, 129);
    unsigned long size = 0;
    EXPECT_EQ(rowset->GetColumnSize("Name", size), 1);
    // The size is the declared length of VARCHAR(50), not the length of a stored value.
    EXPECT_EQ(size, 50u);
    // Starting at -1 shows that IsBLOB really writes its answer, since 0 is the expected one.
    int flag = -1;
    EXPECT_EQ(rowset->IsBLOB("Name", flag), 1);
    EXPECT_EQ(flag, 0);
    // Asking for an absent column is not an error: the call returns 1 and the flag says no.
    // GetColumnNo, in contrast, fails with 0 for the same name.
    EXPECT_EQ(rowset->IsColumnExist("Nope", flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(rowset->GetColumnNo("Nope", column), 0);  // the library's failure alone
    EXPECT_EQ(rowset->HasTarnErrorInfo(), 0);
    CVeskDBARowset1* photos = nullptr;
    ASSERT_EQ(session->OpenRowset(&photos, "photo", TARNDBA_READONLY, 0), 1);
    EXPECT_EQ(photos->IsBLOB("Photo", flag), 1);
    EXPECT_NE(flag, 0);
    photos->Release();

    std::string names;
    long idSum = 0;
    // MoveNext also succeeds when it steps past the last row, so IsEOF has to be asked before the
    // columns are read. A failing MoveNext ends the loop too, and the IsEOF check after it tells
    // the two apart.
    while (rowset->MoveNext() != 0 && rowset->IsEOF() == 0) {
        CString value;
        long id = 0;
        int isNull = 1;
        ASSERT_NE(rowset->GetColumn("Name", value, isNull), 0);
        // The ul suffix makes this a column number of type unsigned long; the line above finds its
        // column by name.
        ASSERT_NE(rowset->GetColumn(1ul, id, isNull), 0);
        names += value.GetString();
        names += ";";
        idSum += id;
    }
    EXPECT_NE(rowset->IsEOF(), 0);
    // ORDER BY fixes the sequence. The two bytes of the second name must come back unchanged, and
    // the IDs add up to 1 + 2 + 3 = 6.
    EXPECT_EQ(names, "one;\x93\xF1;three;");
    EXPECT_EQ(idSum, 6);
    rowset->Release();

    // Delete the current row of an updatable rowset.
    ASSERT_EQ(command->OpenRowset(&rowset, "item", TARNDBA_UPDATABLE, 0), 1);
    // A new rowset stands before its first row, so MoveNext must come before Delete. No order is
    // asked for, so the test checks how many rows remain and not which one went.
    ASSERT_NE(rowset->MoveNext(), 0);
    ASSERT_EQ(rowset->IsEOF(), 0);
    EXPECT_NE(rowset->Delete(), 0) << rowset->GetTarnDBARowset()->GetTarnErrorMessage();
    rowset->Release();
    EXPECT_EQ(CountRows(session), 2);

    command->Release();
    session->Release();
    // Closing does not make the object fresh again: the Open that follows is refused and leaves a
    // message of the wrapper itself. A new connection takes a new data source object.
    EXPECT_NE(dataSource->Close(), 0);
    EXPECT_EQ(dataSource->Open(m_database.Provider(), m_database.DataSource().c_str(), "", ""),
              0);  // no reopening
    EXPECT_STREQ(dataSource->GetTarnErrorMessage(), veskdba::kMsgAlreadyConnected);
    dataSource->Release();
}

// Rolls back a row added by a statement and commits one added through a rowset, so both ways of
// writing are shown to take part in the session's transaction.
TEST_F(Road, TransactionsCommitAndRollBack) {
    CVeskDBADataSource1* dataSource = OpenDataSource(nullptr);
    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&session), 1);
    Execute(session, "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"Name\" VARCHAR(50))");

    EXPECT_NE(session->StartTransaction(), 0);
    Execute(session, "INSERT INTO item (\"ID\", \"Name\") VALUES (1, 'kept back')");
    // Inside the transaction the session sees its own uncommitted row; after Rollback the count is
    // back to 0.
    EXPECT_EQ(CountRows(session), 1);
    EXPECT_NE(session->Rollback(), 0);
    EXPECT_EQ(CountRows(session), 0);

    EXPECT_NE(session->StartTransaction(), 0);
    CVeskDBARowset1* table = nullptr;
    // The rowset is opened after StartTransaction on the same session, so its Update belongs to
    // that transaction. It is released before Commit.
    ASSERT_EQ(session->OpenRowset(&table, "item", TARNDBA_UPDATABLE, 0), 1);
    AddItem(table, 2, "kept");
    table->Release();
    EXPECT_NE(session->Commit(), 0);

    // A second session, its own transaction scope, sees the committed row.
    CVeskDBASession1* other = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&other), 1);
    EXPECT_EQ(CountRows(other), 1);
    other->Release();
    session->Release();
    dataSource->Release();
}

// Follows the pair down both branches: data source to session to rowset, and session to command to
// rowset. Two different keys are used, so a child that received one key twice, or the two swapped,
// would not hold the same pair.
TEST_F(Road, EveryChildCarriesTheDataSourceKeyPair) {
    const CVeskDBAEncryptionKey pair(m_decodeKey, m_encodeKey);
    CVeskDBADataSource1* dataSource = OpenDataSource(&pair);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBADataSource1>::Get(*dataSource), pair));

    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&session), 1);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBASession1>::Get(*session), pair));
    // The table has to exist before the rowsets are opened on it. It stays empty, which the last
    // checks of this test use.
    Execute(session, "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"Name\" VARCHAR(50))");

    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(session->CreateCommand(&command), 1);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBACommand1>::Get(*command), pair));

    CVeskDBARowset1* fromSession = nullptr;
    CVeskDBARowset1* fromCommand = nullptr;
    ASSERT_EQ(session->OpenRowset(&fromSession, "item", TARNDBA_READONLY, 0), 1);
    ASSERT_EQ(command->OpenRowset(&fromCommand, "SELECT * FROM item", TARNDBA_READONLY, 0), 1);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBARowset1>::Get(*fromSession), pair));
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBARowset1>::Get(*fromCommand), pair));

    // Children keep no pointer to their parents: they work on after them.
    dataSource->Release();
    session->Release();
    command->Release();
    // The command, session and data source have been released by now. The table has no rows, so a
    // working rowset moves successfully and then reports the end.
    EXPECT_NE(fromCommand->MoveNext(), 0);
    EXPECT_NE(fromCommand->IsEOF(), 0);
    fromSession->Release();
    fromCommand->Release();
}

// The prefix in the column name is what makes the rowset encode in SetColumn and decode in
// GetColumn. The test writes plain text, reads it back with the key, looks at what was stored, and
// tries again without a key.
TEST_F(Road, EncryptedColumnsUseTheKeyPairOfTheDataSource) {
    const CVeskDBAEncryptionKey pair(m_decodeKey);  // one key for reading and writing
    CVeskDBADataSource1* dataSource = OpenDataSource(&pair);
    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&session), 1);
    Execute(session,
            "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"TnENEA_Secret\" VARCHAR(200))");
    CVeskDBARowset1* table = nullptr;
    ASSERT_EQ(session->OpenRowset(&table, "item", TARNDBA_UPDATABLE, 0), 1);
    ASSERT_NE(table->AddNew(), 0);
    ASSERT_NE(table->SetColumn("ID", 1L, 0), 0);
    ASSERT_NE(table->SetColumn("TnENEA_Secret", "plain text", 0), 0);
    ASSERT_NE(table->Update(), 0);
    table->Release();

    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(session->CreateCommand(&command), 1);
    CVeskDBARowset1* rowset = nullptr;
    // The same column is selected twice. Under its own name it is decoded; the alias "Stored"
    // lacks the prefix, so that column yields the text as the database holds it.
    ASSERT_EQ(command->OpenRowset(
                  &rowset, "SELECT \"TnENEA_Secret\", \"TnENEA_Secret\" AS \"Stored\" FROM item",
                  TARNDBA_READONLY, 0),
              1);
    ASSERT_NE(rowset->MoveNext(), 0);
    CString plain;
    CString stored;
    int isNull = 1;
    EXPECT_NE(rowset->GetColumn("TnENEA_Secret", plain, isNull), 0);
    EXPECT_EQ(plain, "plain text");
    EXPECT_NE(rowset->GetColumn("Stored", stored, isNull), 0);
    EXPECT_NE(stored, "plain text");
    // Being different is not enough: no readable "plain" may remain inside the stored value. Find
    // returns -1 when it finds nothing.
    EXPECT_EQ(stored.Find("plain"), -1);
    rowset->Release();
    command->Release();
    session->Release();
    dataSource->Release();

    // Without the key the value cannot be read back.
    CVeskDBADataSource1* keyless = OpenDataSource(nullptr);
    // session and rowset were released above and are reused here for the second connection, which
    // reads the row that the first one wrote.
    ASSERT_EQ(keyless->CreateSession(&session), 1);
    EXPECT_EQ(KeyOf<CVeskDBASession1>::Get(*session).IsNull(), 1);
    ASSERT_EQ(session->OpenRowset(&rowset, "item", TARNDBA_READONLY, 0), 1);
    EXPECT_EQ(KeyOf<CVeskDBARowset1>::Get(*rowset).IsNull(), 1);
    ASSERT_NE(rowset->MoveNext(), 0);
    // Opening the rowset and moving to the row work without a key. Just the read of the encoded
    // column fails, with 0, instead of handing out the stored text.
    EXPECT_EQ(rowset->GetColumn("TnENEA_Secret", plain, isNull), 0);
    rowset->Release();
    session->Release();
    keyless->Release();
}

// An append-only rowset encodes as it adds: the rows it holds back for the
// backend's bulk write are stored encoded, and the session's statements see
// them before Commit.
TEST_F(Road, AnAppendOnlyRowsetEncodesTheRowsItAdds) {
    const CVeskDBAEncryptionKey pair(m_decodeKey);
    CVeskDBADataSource1* dataSource = OpenDataSource(&pair);
    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&session), 1);
    Execute(session,
            "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"TnENEA_Secret\" VARCHAR(200), "
            "\"TnEN64_Note\" VARCHAR(200))");
    // Tab, backslash and line break have a special meaning in text bulk formats such as that of
    // PostgreSQL's COPY, so these values show whether they survive the way through the bulk write.
    const std::vector<std::string> secrets = {"first\tsecret", "\\second", "third\nline"};
    ASSERT_NE(session->StartTransaction(), 0);
    CVeskDBARowset1* table = nullptr;
    ASSERT_EQ(session->OpenRowset(&table, "item", TARNDBA_APPENDONLY, 0), 1);
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        ASSERT_NE(table->AddNew(), 0);
        // IDs run from 1 in the order of the vector: secrets[0] gets 1 and secrets[2] gets 3.
        // ORDER BY "ID" below then returns the rows in the same order.
        ASSERT_NE(table->SetColumn("ID", static_cast<long>(i + 1), 0), 0);
        ASSERT_NE(table->SetColumn("TnENEA_Secret", secrets[i].c_str(), 0), 0);
        ASSERT_NE(table->SetColumn("TnEN64_Note", secrets[i].c_str(), 0), 0);
        ASSERT_NE(table->Update(), 0) << table->GetTarnDBARowset()->GetTarnErrorMessage();
    }
    // Counted before Commit and with the rowset still open: rows that were held back must be
    // written by the time another statement of the session looks.
    EXPECT_EQ(CountRows(session), 3);
    ASSERT_NE(session->Commit(), 0);
    table->Release();

    CVeskDBARowset1* rowset = nullptr;
    // Each encoded column appears under its own name, to be decoded, and under an alias without
    // the prefix, to show the stored text.
    ASSERT_EQ(session->OpenRowset(&rowset,
                                  "SELECT \"TnENEA_Secret\", \"TnEN64_Note\", \"TnENEA_Secret\" "
                                  "AS \"Stored\", \"TnEN64_Note\" AS \"StoredNote\" FROM item "
                                  "ORDER BY \"ID\"",
                                  TARNDBA_READONLY, 0),
              1);
    // Rows and vector advance together, so each row is compared with the text it was made from.
    for (const std::string& secret : secrets) {
        ASSERT_NE(rowset->MoveNext(), 0);
        ASSERT_EQ(rowset->IsEOF(), 0);
        CString plain;
        CString note;
        CString stored;
        CString storedNote;
        int isNull = 1;
        EXPECT_NE(rowset->GetColumn("TnENEA_Secret", plain, isNull), 0);
        EXPECT_NE(rowset->GetColumn("TnEN64_Note", note, isNull), 0);
        EXPECT_NE(rowset->GetColumn("Stored", stored, isNull), 0);
        EXPECT_NE(rowset->GetColumn("StoredNote", storedNote, isNull), 0);
        EXPECT_EQ(std::string(plain.GetString()), secret);
        EXPECT_EQ(std::string(note.GetString()), secret);
        // Both kinds of encoded column must differ from the plain text in the table, which proves
        // that the append-only path did not skip the encoding.
        EXPECT_NE(std::string(stored.GetString()), secret);
        EXPECT_NE(std::string(storedNote.GetString()), secret);
    }
    rowset->Release();
    session->Release();
    dataSource->Release();
}

// A command's lookups by a bound plain key read their rows' decrypted
// values; a value bound against the encrypted column meets its stored text,
// which never equals the plain text, so it finds nothing.
TEST_F(Road, ACommandLooksUpBoundValuesOfPlainColumnsAndDecryptsTheRows) {
    const CVeskDBAEncryptionKey pair(m_decodeKey);
    CVeskDBADataSource1* dataSource = OpenDataSource(&pair);
    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource->CreateSession(&session), 1);
    Execute(session,
            "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"Code\" VARCHAR(20),"
            " \"TnENEA_Secret\" VARCHAR(200))");
    CVeskDBARowset1* table = nullptr;
    ASSERT_EQ(session->OpenRowset(&table, "item", TARNDBA_UPDATABLE, 0), 1);
    // Row 2, for example, gets the code "c2" and the text "secret 2", so the expected text follows
    // from the code that is looked up.
    for (long id = 1; id <= 3; ++id) {
        const std::string text = "secret " + std::to_string(id);
        ASSERT_NE(table->AddNew(), 0);
        ASSERT_NE(table->SetColumn("ID", id, 0), 0);
        ASSERT_NE(table->SetColumn("Code", ("c" + std::to_string(id)).c_str(), 0), 0);
        ASSERT_NE(table->SetColumn("TnENEA_Secret", text.c_str(), 0), 0);
        ASSERT_NE(table->Update(), 0);
    }
    table->Release();

    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(session->CreateCommand(&command), 1);
    const char* byCode = "SELECT \"TnENEA_Secret\" FROM item WHERE \"Code\" = ?";
    // The order 3, 1, 2 differs from the order of insertion, so a lookup that ignored its value or
    // kept the previous one would return the wrong text. One command serves all three: parameter 1
    // is bound anew before each OpenRowset.
    for (const long id : {3L, 1L, 2L}) {
        ASSERT_NE(command->BindString(1, ("c" + std::to_string(id)).c_str()), 0);
        CVeskDBARowset1* rowset = nullptr;
        ASSERT_EQ(command->OpenRowset(&rowset, byCode, TARNDBA_READONLY, 0), 1);
        CString plain;
        int isNull = 1;
        EXPECT_NE(rowset->MoveNext(), 0);
        EXPECT_EQ(rowset->IsEOF(), 0);
        EXPECT_NE(rowset->GetColumn("TnENEA_Secret", plain, isNull), 0);
        EXPECT_EQ(std::string(plain.GetString()), "secret " + std::to_string(id));
        rowset->Release();
    }
    // This replaces the last bound code. Row 1 does hold "secret 1" as plain text, but the
    // comparison is made by the database against the encoded text.
    ASSERT_NE(command->BindString(1, "secret 1"), 0);
    CVeskDBARowset1* rowset = nullptr;
    ASSERT_EQ(command->OpenRowset(&rowset, "SELECT \"ID\" FROM item WHERE \"TnENEA_Secret\" = ?",
                                  TARNDBA_READONLY, 0),
              1);
    // A search without a match is a success: the rowset opens, MoveNext works, and IsEOF reports
    // that there is no row.
    EXPECT_NE(rowset->MoveNext(), 0);
    EXPECT_NE(rowset->IsEOF(), 0);
    rowset->Release();
    command->Release();
    session->Release();
    dataSource->Release();
}

// Copies of one key pair serve a connection in each of several threads at
// once: every thread reads back every encrypted value, and encrypts and
// decrypts values of its own, over and over.
TEST_F(Road, CopiesOfOneKeyPairServeConnectionsInSeveralThreadsAtOnce) {
    const CVeskDBAEncryptionKey pair(m_decodeKey);
    constexpr long kRows = 40;
    {
        // This block fills the table over its own connection and releases everything before the
        // first thread starts, so the threads share finished rows.
        CVeskDBADataSource1* dataSource = OpenDataSource(&pair);
        CVeskDBASession1* session = nullptr;
        ASSERT_EQ(dataSource->CreateSession(&session), 1);
        Execute(session,
                "CREATE TABLE item (\"ID\" INTEGER PRIMARY KEY, \"TnENEA_Secret\" VARCHAR(200))");
        CVeskDBARowset1* table = nullptr;
        ASSERT_EQ(session->OpenRowset(&table, "item", TARNDBA_UPDATABLE, 0), 1);
        for (long id = 1; id <= kRows; ++id) {
            ASSERT_NE(table->AddNew(), 0);
            ASSERT_NE(table->SetColumn("ID", id, 0), 0);
            ASSERT_NE(
                table->SetColumn("TnENEA_Secret", ("secret " + std::to_string(id)).c_str(), 0), 0);
            ASSERT_NE(table->Update(), 0) << table->GetTarnDBARowset()->GetTarnErrorMessage();
        }
        table->Release();
        session->Release();
        dataSource->Release();
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        // Each thread gets its own copy of the pair and of t, which the loop goes on changing.
        // failures is shared by reference and is atomic, because several threads may add to it at
        // once.
        threads.emplace_back([this, copy = pair, t, &failures] {
            CVeskDBADataSource1* dataSource = OpenDataSource(&copy);
            CVeskDBASession1* session = nullptr;
            if (dataSource->CreateSession(&session) != 1) ++failures;
            // Without a session the rounds are skipped, while the data source below is still
            // released.
            for (int round = 0; session != nullptr && round < 5; ++round) {
                CVeskDBARowset1* rowset = nullptr;
                if (session->OpenRowset(&rowset, "SELECT \"ID\", \"TnENEA_Secret\" FROM item",
                                        TARNDBA_READONLY, 0) != 1) {
                    ++failures;
                    // Leaves the rounds but not the lambda, so the session and the data source are
                    // released after a failure as well.
                    break;
                }
                long rows = 0;
                while (rowset->MoveNext() != 0 && rowset->IsEOF() == 0) {
                    long id = 0;
                    CString plain;
                    int isNull = 1;
                    // The select has no ORDER BY, so the expected text is built from the ID in the
                    // row itself: a row with ID 7 must give "secret 7".
                    if (rowset->GetColumn(1ul, id, isNull) == 0 ||
                        rowset->GetColumn(2ul, plain, isNull) == 0 ||
                        plain != ("secret " + std::to_string(id)).c_str()) {
                        ++failures;
                    }
                    // The text differs from thread to thread, so a result mixed up between threads
                    // would not match. With 40 rows, 5 rounds and 10 threads this makes 2000 round
                    // trips through Encode and Decode.
                    const CString own(("thread " + std::to_string(t)).c_str());
                    CString stored;
                    CString back;
                    if (rowset->Encode(own, CVeskDBARowset1::EncodeEA, stored) == 0 ||
                        rowset->Decode(stored, CVeskDBARowset1::EncodeEA, back) == 0 ||
                        back != own) {
                        ++failures;
                    }
                    ++rows;
                }
                // Catches a loop that ended early because MoveNext failed, which the checks inside
                // the loop cannot see.
                if (rows != kRows) ++failures;
                rowset->Release();
            }
            if (session != nullptr) session->Release();
            dataSource->Release();
        });
    }
    // All threads must be joined before failures is read, and before the test ends, since they use
    // the fixture and this local counter.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
