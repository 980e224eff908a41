// Every call of the database library that the library's rowsets and streams
// and the tool's commands make fails once in turn, on a real SQLite file: the
// run must report the failure, give up every reference, and leave the
// database as it was or as the run committed it, never in between. A run
// that gets past its injected failure must give exactly what a run without
// one gives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaultingTarnDBA.h"
#include "Ref.h"
#include "VeskDBAccess/VeskDBAccess.h"
#include "commands/Commands.h"
#include "input/KeyFile.h"
#include "tests/faults/PatternBytes.h"
#include "tests/platform/TempDir.h"

// Every data source that the library creates, for itself or for the tool,
// wraps a real one in a forwarder: this definition takes the place of the
// database library's own for the whole process, as an executable's symbols
// come before those of the libraries it loads. Nothing here asks the
// factory for the other classes.
int TarnDBACreateInstance(CIDDBACCESS id, CTarnBaseClass** out) {
    if (id != CIDDBA_DATASOURCE) return 0;
    *out = new fault::FaultingDataSource(new CTarnDBADataSource());
    return 1;
}

namespace {

using veskdba::Ref;

// The error record as one line; empty when there is none.
std::string Record(const CTarnBaseClass* object) {
    if (object == nullptr || !object->HasTarnErrorInfo()) return "";
    return std::string(object->GetTarnErrorMessage()) + " [" +
           (object->GetTarnErrorCode() ? object->GetTarnErrorCode() : "") + "]";
}

// What one run of a scenario gave.
struct Outcome {
    bool succeeded = false;
    std::string report;  // on failure: what the failing objects recorded
    std::string output;  // what a read gave, or the tool printed
};

class FaultInjection : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fault::plan.Arm(0);
        veskdba::WriteNewKeyFile(PathOf("key"));
        veskdba::WriteNewKeyFile(PathOf("newkey"));
        m_key = veskdba::ReadKeyFile(PathOf("key"));
        m_newKey = veskdba::ReadKeyFile(PathOf("newkey"));
        std::ofstream(PathOf("upload"), std::ios::binary) << PatternBytes(5000, 9);
        m_pristine = PathOf("pristine.db");
        Build(m_pristine);
        m_database = PathOf("run.db");
        std::filesystem::copy_file(m_pristine, m_database);
        m_before = Contents(m_key);
    }

    // A table of three rows under m_key: plain, base64 and encrypted text,
    // and an encrypted BLOB.
    void Build(const std::string& path) {
        Outcome opening;
        Ref<CVeskDBADataSource1> dataSource = OpenDataSource(path, m_key, opening);
        CVeskDBASession1* session = nullptr;
        ASSERT_TRUE(dataSource->CreateSession(&session)) << opening.report;
        Ref<CVeskDBASession1> owned(session);
        ASSERT_TRUE(Execute(session,
                            "CREATE TABLE docs (id INTEGER PRIMARY KEY, title TEXT, "
                            "TnENEA_secret VARCHAR(200), TnEN64_note VARCHAR(200), "
                            "TnENEA_file BLOB)"));
        CVeskDBARowset1* opened = nullptr;
        ASSERT_TRUE(session->OpenRowset(&opened, "docs", TARNDBA_UPDATABLE, 0));
        Ref<CVeskDBARowset1> rowset(opened);
        for (long id = 1; id <= 3; ++id) {
            const std::string bytes =
                PatternBytes(1500 * static_cast<std::size_t>(id), static_cast<int>(id));
            Ref<CVeskDBABLOBData1> blob(NewBLOB(bytes));
            ASSERT_TRUE(
                rowset->AddNew() && rowset->SetColumn("id", id, 0) &&
                rowset->SetColumn("title", ("title " + std::to_string(id)).c_str(), 0) &&
                rowset->SetColumn("TnENEA_secret", ("secret " + std::to_string(id)).c_str(), 0) &&
                rowset->SetColumn("TnEN64_note", ("note " + std::to_string(id)).c_str(), 0) &&
                rowset->SetBLOBColumn("TnENEA_file", blob.get()) && rowset->Update());
        }
    }

    // A data source of the library on `path`; `outcome.report` says why when
    // it could not be opened.
    static Ref<CVeskDBADataSource1> OpenDataSource(const std::string& path,
                                                   const CVeskDBAEncryptionKey& key,
                                                   Outcome& outcome) {
        CTarnBaseClass* object = nullptr;
        VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object);
        Ref<CVeskDBADataSource1> dataSource(static_cast<CVeskDBADataSource1*>(object));
        if (!dataSource->Open("SQLite", path.c_str(), "", "", key)) {
            outcome.report = Record(dataSource.get()) + Record(dataSource->GetTarnDBADataSource());
        }
        return dataSource;
    }

    static bool Execute(CVeskDBASession1* session, const char* sql) {
        CVeskDBACommand1* command = nullptr;
        if (!session->CreateCommand(&command)) return false;
        Ref<CVeskDBACommand1> owned(command);
        return command->Execute(sql, 0) != 0;
    }

    static CVeskDBABLOBData1* NewBLOB(const std::string& bytes) {
        CTarnBaseClass* object = nullptr;
        VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object);
        auto* blob = static_cast<CVeskDBABLOBData1*>(object);
        blob->Copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<unsigned long>(bytes.size()));
        return blob;
    }

    // Everything the table holds, decoded under `key`, with no failure
    // injected; a value that does not decode shows as "?".
    std::string Contents(const CVeskDBAEncryptionKey& key) {
        fault::plan.Arm(0);
        Outcome outcome = ReadEverything(m_database, key, false);
        return outcome.succeeded ? outcome.output : "unreadable: " + outcome.report;
    }

    // Reads every row, the BLOB into a buffer, a file and a stream of its
    // own; with `stopAtFailure` the first failure ends the run, else it
    // shows in the output.
    Outcome ReadEverything(const std::string& path, const CVeskDBAEncryptionKey& key,
                           bool stopAtFailure) {
        Outcome outcome;
        Ref<CVeskDBADataSource1> dataSource = OpenDataSource(path, key, outcome);
        if (!outcome.report.empty()) return outcome;
        CVeskDBASession1* session = nullptr;
        if (!dataSource->CreateSession(&session)) {
            outcome.report = Record(dataSource.get()) + Record(dataSource->GetTarnDBADataSource());
            return outcome;
        }
        Ref<CVeskDBASession1> ownedSession(session);
        CVeskDBARowset1* opened = nullptr;
        if (!session->OpenRowset(&opened, "SELECT * FROM docs ORDER BY id", TARNDBA_READONLY, 0)) {
            outcome.report = Record(session) + Record(session->GetTarnDBASession());
            return outcome;
        }
        Ref<CVeskDBARowset1> rowset(opened);
        // A stream's own failure is its result; other failures are recorded.
        const auto failed = [&](const char* what, HRESULT result = S_OK) {
            outcome.output += std::string(what) + "=?;";
            if (!stopAtFailure) return false;
            outcome.report = FAILED(result)
                                 ? "Read: " + std::to_string(result)
                                 : Record(rowset.get()) + Record(rowset->GetTarnDBARowset());
            return true;
        };
        while (true) {
            if (!rowset->MoveNext()) {
                outcome.report = Record(rowset.get()) + Record(rowset->GetTarnDBARowset());
                return outcome;
            }
            if (rowset->IsEOF()) break;
            long id = 0;
            int isNull = 0;
            if (!rowset->GetColumn("id", id, isNull) && failed("id")) return outcome;
            outcome.output += std::to_string(id) + ":";
            for (const char* column : {"title", "TnENEA_secret", "TnEN64_note"}) {
                CString value;
                if (!rowset->GetColumn(column, value, isNull)) {
                    if (failed(column)) return outcome;
                    continue;
                }
                outcome.output += std::string(column) + "=" + (isNull ? "NULL" : value.str()) + ";";
            }
            CVeskDBABLOBData1* read = nullptr;
            if (!rowset->GetBLOBColumn("TnENEA_file", &read)) {
                if (failed("buffer")) return outcome;
            } else {
                Ref<CVeskDBABLOBData1> blob(read);
                outcome.output += "buffer=" + std::to_string(blob->GetLength()) + ";";
            }
            const std::string file = path + ".out";
            std::filesystem::remove(file);
            if (!rowset->GetBLOBColumn("TnENEA_file", file.c_str(), isNull)) {
                if (failed("file")) return outcome;
            } else {
                outcome.output += "file=" + std::to_string(ReadFile(file).size()) + ";";
            }
            ISequentialStream* stream = nullptr;
            unsigned long length = 0;
            if (!rowset->GetBLOBColumn("TnENEA_file", stream, isNull, length)) {
                if (failed("stream")) return outcome;
            } else if (stream != nullptr) {
                std::string bytes;
                char chunk[700];
                ULONG got = 0;
                HRESULT hr = S_OK;
                do {
                    hr = stream->Read(chunk, sizeof chunk, &got);
                    bytes.append(chunk, got);
                } while (hr == S_OK && got == sizeof chunk);
                stream->Release();
                if (FAILED(hr) || bytes.size() != length) {
                    if (failed("stream read", FAILED(hr) ? hr : E_FAIL)) return outcome;
                } else {
                    outcome.output += "stream=" + std::to_string(bytes.size()) + ";";
                }
            }
            outcome.output += "\n";
        }
        outcome.succeeded = true;
        return outcome;
    }

    // Runs `scenario` on a fresh copy of the pristine database with call
    // `failAt` of the database library failing, into `outcome`. A failed run
    // must say why, and every run must give up every reference. Gives the
    // call, for messages.
    std::string RunFailingAt(long failAt, const std::function<Outcome()>& scenario,
                             Outcome& outcome) {
        std::filesystem::copy_file(m_pristine, m_database,
                                   std::filesystem::copy_options::overwrite_existing);
        fault::plan.Arm(failAt);
        outcome = scenario();
        const std::string failed = fault::plan.Failed();
        const std::string where = "call " + std::to_string(failAt) + " (" + failed + ")";
        fault::plan.Arm(0);
        EXPECT_EQ(fault::live, 0) << where << ": a reference is still held";
        if (outcome.succeeded) return where;
        EXPECT_FALSE(outcome.report.empty()) << where << ": failed without a report";
        // The report names the cause, not some failure that came of it; a
        // failed stream read has no error record of its own.
        if (failed != fault::kStreamRead) {
            EXPECT_NE(outcome.report.find(fault::kCode), std::string::npos)
                << where << ": " << outcome.report;
        }
        return where;
    }

    // Runs `scenario` once without a failure, then once for each of its calls
    // of the database library with that call failing (RunFailingAt). A failed
    // run must leave the database as it was or as the clean run committed it
    // (read under `committedKey`); a run that succeeds must give what the
    // clean run gave.
    void ForEachFailure(const std::function<Outcome()>& scenario,
                        const CTarnBpEncryptionKey& committedKey) {
        std::filesystem::copy_file(m_pristine, m_database,
                                   std::filesystem::copy_options::overwrite_existing);
        fault::plan.Arm(0);
        const Outcome clean = scenario();
        const long calls = fault::plan.Calls();
        ASSERT_TRUE(clean.succeeded) << clean.report << clean.output;
        ASSERT_EQ(fault::live, 0);
        const std::string committed = Contents(committedKey);
        for (long failAt = 1; failAt <= calls; ++failAt) {
            Outcome outcome;
            const std::string where = RunFailingAt(failAt, scenario, outcome);
            if (outcome.succeeded) {
                EXPECT_EQ(outcome.output, clean.output) << where;
                EXPECT_EQ(Contents(committedKey), committed) << where;
                continue;
            }
            if (outcome.report.find("nothing was changed") != std::string::npos) {
                EXPECT_EQ(Contents(m_key), m_before) << where << ": " << outcome.report;
            }
            EXPECT_TRUE(Contents(m_key) == m_before || Contents(committedKey) == committed)
                << where << ": the database is neither as it was nor as committed:\n"
                << Contents(m_key) << "\n"
                << Contents(committedKey);
        }
    }

    // veskdba run in this process, its output captured; a failure must come
    // with a report of the library's.
    Outcome RunTool(std::vector<std::string> words) {
        for (std::string& word : words) {
            if (word == "DB")
                word = m_database;
            else if (word == "KEY")
                word = PathOf("key");
            else if (word == "NEWKEY")
                word = PathOf("newkey");
            else if (word == "UPLOAD")
                word = PathOf("upload");
        }
        const std::string out = PathOf("tool.out");
        const std::string err = PathOf("tool.err");
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = dup(STDOUT_FILENO);
        const int savedErr = dup(STDERR_FILENO);
        const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(outFile, STDOUT_FILENO);
        dup2(errFile, STDERR_FILENO);
        const int status = veskdba::RunTool(words);
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        for (int fd : {savedOut, savedErr, outFile, errFile}) close(fd);
        Outcome outcome;
        outcome.succeeded = status == 0;
        outcome.output = ReadFile(out);
        outcome.report = ReadFile(err);
        // The tool says so when it found no record to show.
        if (outcome.report.find("left no error record") != std::string::npos) {
            outcome.report.clear();
        }
        return outcome;
    }

    CTarnBpEncryptionKey m_key;
    CTarnBpEncryptionKey m_newKey;
    std::string m_pristine;
    std::string m_database;
    std::string m_before;
};

// One transaction of the library: a new row with every kind of column, a
// row changed with a BLOB from a file, a row deleted and a statement run.
TEST_F(FaultInjection, LibraryWritesInATransaction) {
    ForEachFailure(
        [this] {
            Outcome outcome;
            Ref<CVeskDBADataSource1> dataSource = OpenDataSource(m_database, m_key, outcome);
            if (!outcome.report.empty()) return outcome;
            CVeskDBASession1* session = nullptr;
            if (!dataSource->CreateSession(&session)) {
                outcome.report =
                    Record(dataSource.get()) + Record(dataSource->GetTarnDBADataSource());
                return outcome;
            }
            Ref<CVeskDBASession1> ownedSession(session);
            const auto fail = [&](const CTarnBaseClass* wrapper, const CTarnBaseClass* wrapped) {
                outcome.report = Record(wrapper) + Record(wrapped);
                session->Rollback();
                return outcome;
            };
            if (!session->StartTransaction()) return fail(session, session->GetTarnDBASession());
            {
                CVeskDBARowset1* opened = nullptr;
                if (!session->OpenRowset(&opened, "docs", TARNDBA_UPDATABLE, 0)) {
                    return fail(session, session->GetTarnDBASession());
                }
                Ref<CVeskDBARowset1> rowset(opened);
                Ref<CVeskDBABLOBData1> blob(NewBLOB(PatternBytes(4000, 4)));
                const bool written =
                    rowset->AddNew() && rowset->SetColumn("id", 4L, 0) &&
                    rowset->SetColumn("title", "title 4", 0) &&
                    rowset->SetColumn("TnENEA_secret", "secret 4", 0) &&
                    rowset->SetColumn("TnEN64_note", "note 4", 0) &&
                    rowset->SetBLOBColumn("TnENEA_file", blob.get()) && rowset->Update() &&
                    rowset->MoveNext() && !rowset->IsEOF() &&
                    rowset->SetColumn("TnENEA_secret", "changed 1", 0) &&
                    rowset->SetBLOBColumn("TnENEA_file", PathOf("upload").c_str(), 0) &&
                    rowset->Update() && rowset->MoveNext() && !rowset->IsEOF() && rowset->Delete();
                if (!written) return fail(rowset.get(), rowset->GetTarnDBARowset());
            }
            CVeskDBACommand1* command = nullptr;
            if (!session->CreateCommand(&command)) {
                return fail(session, session->GetTarnDBASession());
            }
            Ref<CVeskDBACommand1> ownedCommand(command);
            if (!command->Execute("UPDATE docs SET title = 'three' WHERE id = 3", 0)) {
                return fail(command, command->GetTarnDBACommand());
            }
            if (!session->Commit()) return fail(session, session->GetTarnDBASession());
            outcome.succeeded = true;
            return outcome;
        },
        m_key);
}

// Reads give what is stored or fail with a report, never something else.
TEST_F(FaultInjection, LibraryReadsOfEveryKind) {
    ForEachFailure([this] { return ReadEverything(m_database, m_key, true); }, m_key);
}

TEST_F(FaultInjection, ToolInsert) {
    ForEachFailure(
        [this] {
            return RunTool({"insert", "DB", "docs", "id=5", "title=five", "secret=s5", "note=n5",
                            "--key", "KEY"});
        },
        m_key);
}

TEST_F(FaultInjection, ToolBlobPut) {
    ForEachFailure(
        [this] {
            return RunTool({"blob-put", "DB", "docs", "file", "id=2", "UPLOAD", "--key", "KEY"});
        },
        m_key);
}

TEST_F(FaultInjection, ToolRekey) {
    ForEachFailure(
        [this] {
            return RunTool({"rekey", "DB", "docs", "--old-key", "KEY", "--new-key", "NEWKEY"});
        },
        m_newKey);
}

// A run killed by any failure leaves the batches it committed done and their
// record kept; the next run goes on after them, changing no row twice, and
// ends with the table as one run without a failure leaves it.
TEST_F(FaultInjection, ToolRekeyInBatchesGoesOnAfterAnyFailure) {
    const std::vector<std::string> rekey = {"rekey",     "DB",     "docs",    "--old-key", "KEY",
                                            "--new-key", "NEWKEY", "--batch", "2"};
    fault::plan.Arm(0);
    const Outcome clean = RunTool(rekey);
    const long calls = fault::plan.Calls();
    ASSERT_TRUE(clean.succeeded) << clean.report;
    ASSERT_EQ(clean.output, "rekeyed 3 rows of docs in batches of 2\n");
    const std::string committed = Contents(m_newKey);
    const std::vector<std::string> progressTables = {
        "query", "DB", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'veskdba_rekey_progress'",
        "--format", "csv"};
    for (long failAt = 1; failAt <= calls; ++failAt) {
        Outcome outcome;
        const std::string where = RunFailingAt(
            failAt, [&] { return RunTool(rekey); }, outcome);
        if (outcome.succeeded) {
            EXPECT_EQ(outcome.output, clean.output) << where;
        } else {
            const Outcome again = RunTool(rekey);
            ASSERT_TRUE(again.succeeded) << where << ": " << again.report;
            const bool resumed =
                again.output.find("after 2 that an earlier run did") != std::string::npos;
            // A failure in the final pass comes after the last batch removed the record.
            const bool allDone = again.output.find("left 3 already") != std::string::npos;
            EXPECT_EQ(again.output,
                      resumed   ? "rekeyed 1 row of docs in batches of 2, after 2 "
                                  "that an earlier run did\n"
                      : allDone ? "rekeyed 0 rows of docs in batches of 2, left 3 already under "
                                  "the new key\n"
                                : clean.output)
                << where;
        }
        EXPECT_EQ(Contents(m_newKey), committed) << where;
        EXPECT_EQ(RunTool(progressTables).output, "COUNT(*)\r\n0\r\n") << where;
    }
}

TEST_F(FaultInjection, ToolAudit) {
    ForEachFailure(
        [this] {
            return RunTool(
                {"audit", "DB", "docs", "--key", "KEY", "--key", "NEWKEY", "--format", "json"});
        },
        m_key);
}

TEST_F(FaultInjection, ToolReads) {
    ForEachFailure(
        [this] {
            Outcome query = RunTool({"query", "DB", "SELECT * FROM docs ORDER BY id", "--key",
                                     "KEY", "--blobs", "hex", "--format", "csv"});
            if (!query.succeeded) return query;
            std::filesystem::remove(PathOf("got"));
            Outcome get =
                RunTool({"blob-get", "DB", "docs", "file", "id=3", PathOf("got"), "--key", "KEY"});
            get.output = query.output + get.output;
            return get;
        },
        m_key);
}

}  // namespace
