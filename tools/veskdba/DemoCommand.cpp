// veskdba demo [DB] [--key FILE]: encoded columns at work, end to end.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "ColumnNames.h"
#include "Commands.h"
#include "ErrorReport.h"
#include "KeyFile.h"
#include "RowsetOutput.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {
namespace {

const char kTable[] = "veskdba_demo";

// There is no IF NOT EXISTS, so a database that already has this table stops the demo at this
// statement, before any row is written.
const char kCreateTable[] =
    "CREATE TABLE veskdba_demo (id INTEGER PRIMARY KEY, name VARCHAR(60), "
    "TnEN16_code VARCHAR(60), TnEN64_note VARCHAR(200), TnENEA_secret VARCHAR(200), "
    "TnENEA_photo BLOB)";

// Each encoded column under a name without its prefix, so that a rowset shows
// the stored text and bytes as they are.
const char kSelectStored[] =
    "SELECT id, name, TnEN16_code AS \"stored TnEN16_code\", "
    "TnEN64_note AS \"stored TnEN64_note\", TnENEA_secret AS \"stored TnENEA_secret\", "
    "TnENEA_photo AS \"stored TnENEA_photo\" FROM veskdba_demo ORDER BY id";

// The texts are UTF-8 literals that WriteSamples converts to code page 932 one by one. The
// pointers need no owner, since literals last as long as the program.
struct SampleRow {
    const char* name;
    const char* code;
    const char* note;
    const char* secret;
    std::vector<unsigned char> photo;  // empty: NULL
};

const std::vector<SampleRow>& SampleRows() {
    // Built on the first call and kept, so the reference returned stays valid.
    static const std::vector<SampleRow> rows = {
        {"田中 太郎",
         "A-1001",
         "東京都千代田区丸の内1-1",
         "給与 350,000円",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
        {"Suzuki Hanako", "B-2002", "大阪府大阪市北区", "口座番号 1234567", {}},
        {"佐藤 健", "C-3003", "Sapporo, Hokkaido", "PIN 4321", {'G', 'I', 'F', '8', '9', 'a'}},
    };
    return rows;
}

// The database of a demo without DB: a private directory, removed at the end.
class TemporaryDatabase {
  public:
    TemporaryDatabase() {
        // mkdtemp overwrites the six X characters in place, so the path has to sit in a string
        // that can be changed. m_directory is set only after it succeeds; a throw before that
        // leaves nothing to remove, and the destructor does not run.
        std::string pattern = (std::filesystem::temp_directory_path() / "veskdba-demo-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            throw ToolError("cannot create a directory for the demo");
        m_directory = pattern;
    }
    ~TemporaryDatabase() {
        // The overload that takes an error code reports a failed removal there instead of
        // throwing, which matters in a destructor that may run while another error unwinds the
        // stack.
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
    TemporaryDatabase(const TemporaryDatabase&) = delete;
    TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;
    // The file lies inside the private directory, so remove_all also takes whatever else the
    // database leaves beside it.
    std::string Path() const { return (m_directory / "demo.db").string(); }

  private:
    std::filesystem::path m_directory;
};

// A key file given with --key wins. Otherwise the key is generated for this run and lives only in
// memory, so RunDemo has to keep it for as long as it wants to read the values back.
CTarnBpEncryptionKey DemoKey(const Invocation& invocation) {
    if (const auto file = invocation.Option("--key")) return ReadKeyFile(*file);
    CTarnBpEncryptionKey key;
    if (!TarnBpGenerateEncryptionKey(key)) throw ToolError("the random source gave no key");
    return key;
}

[[noreturn]] void Fail(CVeskDBARowset1& rowset, const std::string& what) {
    ThrowFailure(what, {&rowset, rowset.GetTarnDBARowset()});
}

// Writes the sample rows through plain names, as a caller that knows nothing
// of the prefixes would.
void WriteSamples(Connection& connection) {
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(kTable, TARNDBA_UPDATABLE, "cannot open the demo table");
    const std::string table = kTable;
    // Each plain name is resolved once, ahead of the loop, to the name the column is stored under:
    // "code", for one, stands for TnEN16_code. The setters below then use the stored names.
    const CString name = ResolveColumn(*rowset, "name", table);
    const CString code = ResolveColumn(*rowset, "code", table);
    const CString note = ResolveColumn(*rowset, "note", table);
    const CString secret = ResolveColumn(*rowset, "secret", table);
    const CString photo = ResolveColumn(*rowset, "photo", table);
    for (const SampleRow& sample : SampleRows()) {
        // Each row goes through AddNew, then the column setters, then Update, which writes it. The
        // id is never set and is left to the database.
        if (!rowset->AddNew()) Fail(*rowset, "cannot add a sample row");
        const std::pair<const CString*, const char*> texts[] = {{&name, sample.name},
                                                                {&code, sample.code},
                                                                {&note, sample.note},
                                                                {&secret, sample.secret}};
        for (const auto& [column, text] : texts) {
            // The converted string is a temporary that lives until the whole call is over, so the
            // pointer from c_str stays valid while SetColumn reads it.
            if (!rowset->SetColumn(column->GetString(), Utf8ToCp932(text, "a sample").c_str(), 0)) {
                Fail(*rowset, "cannot set " + column->str());
            }
        }
        Ref<CVeskDBABLOBData1> data;
        CTarnBaseClass* object = nullptr;
        if (!VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object)) throw ToolError("no BLOB buffer");
        data = Ref<CVeskDBABLOBData1>(static_cast<CVeskDBABLOBData1*>(object));
        // For the sample with an empty photo nothing is copied, and the newly created buffer is
        // passed on as it is.
        if (!sample.photo.empty()) data->Copy(sample.photo.data(), sample.photo.size());
        if (!rowset->SetBLOBColumn(photo.GetString(), data.get()))
            Fail(*rowset, "cannot set photo");
        if (!rowset->Update()) Fail(*rowset, "cannot write a sample row");
    }
}

void ShowRows(Connection& connection, const char* select, const char* title) {
    std::printf("\n%s\n", title);
    // Puts the title out before the query runs, so that it already stands there if OpenRowset
    // throws. The title also serves as the text of that error.
    std::fflush(stdout);
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(select, TARNDBA_READONLY, title);
    const auto writer = MakeResultWriter("table", stdout);
    WriteRowset(*rowset, *writer, RowsetOutputOptions{false, true});
}

// The encrypted column read without the key fails with the library's report.
void ShowReadWithoutKey(Connection& keyless) {
    // The column is selected under its own prefixed name, not under an alias as in kSelectStored,
    // so the library tries to decrypt it.
    std::printf("\nReading TnENEA_secret without the key:\n");
    Ref<CVeskDBARowset1> rowset = keyless.OpenRowset(
        "SELECT TnENEA_secret FROM veskdba_demo ORDER BY id", TARNDBA_READONLY, "cannot read");
    CString value;
    int isNull = 0;
    if (!rowset->MoveNext() || rowset->IsEOF()) Fail(*rowset, "cannot read the first row");
    // Success and failure change places here: a read that works ends the demo with an error, while
    // a refused one is the expected result and has its error record printed.
    if (rowset->GetColumn(1UL, value, isNull)) {
        throw ToolError("the encrypted column was read without its key");
    }
    const char* code = rowset->GetTarnErrorCode();
    std::printf("  %s: %s [%s]\n", rowset->GetTarnErrorModule(),
                Cp932ToUtf8Lenient(rowset->GetTarnErrorMessage()).c_str(), code ? code : "");
}

}  // namespace

void RunDemo(const Invocation& invocation) {
    // Declared ahead of both connections and so destroyed after them: the directory is removed
    // only once they have closed the database in it. It stays empty when the user names a
    // database, which is then left in place with the demo table.
    std::optional<TemporaryDatabase> temporary;
    ConnectionTarget target;
    if (invocation.HasTarget()) {
        target = invocation.Target();
    } else {
        temporary.emplace();
        target = {"SQLite", temporary->Path()};
    }
    // Runs before any connection is opened, so a key file that cannot be read ends the demo with
    // the database untouched.
    const CTarnBpEncryptionKey key = DemoKey(invocation);
    std::printf("Database %s (%s)%s, %s\n", Cp932ToUtf8Lenient(target.dataSource).c_str(),
                Cp932ToUtf8Lenient(target.provider).c_str(),
                temporary ? ", removed at the end" : "",
                invocation.Option("--key") ? "key from the key file"
                                           : "a temporary key that is never stored");
    std::printf(
        "Table veskdba_demo: name plain, TnEN16_code hex, TnEN64_note base64,\n"
        "TnENEA_secret encrypted, TnENEA_photo an encrypted BLOB.\n");

    Connection keyed(target, CVeskDBAEncryptionKey(key));
    keyed.Execute(kCreateTable, "cannot create the demo table");
    WriteSamples(keyed);
    ShowRows(keyed, "SELECT * FROM veskdba_demo ORDER BY id",
             "What the caller reads, with the key (BLOBs in hex):");

    // A second connection to the same database, opened while the first is still open; the only
    // difference is the default-constructed key pair.
    Connection keyless(target, CVeskDBAEncryptionKey());
    ShowRows(keyless, kSelectStored, "What is stored, read without the key:");
    ShowReadWithoutKey(keyless);
}

}  // namespace veskdba
