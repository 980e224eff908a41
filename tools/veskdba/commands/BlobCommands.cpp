// veskdba blob-put and blob-get DB TABLE COLUMN ROW FILE [--key FILE]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/InputFile.h"
#include "input/RegularFile.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "input/ValueLimits.h"
#include "output/BlobReader.h"
#include "output/ErrorReport.h"
#include "output/ProgressBar.h"
#include "platform/ReplacementFile.h"
#include "rotation/KeyProof.h"
#include "session/ColumnNames.h"
#include "session/EncryptedColumns.h"
#include "session/ProgressRowset.h"
#include "session/RowAddress.h"

namespace veskdba {
namespace {

// The piece of a BLOB held in memory at a time.
constexpr size_t kFileChunkLength = 1 << 20;

// The arguments both commands share, checked before anything is opened.
struct BlobTarget {
    std::string table;   // code page 932
    std::string column;  // code page 932
    RowAddress row;
    std::string file;       // a path, passed to the file system as given
    std::string shownName;  // TABLE.COLUMN of ROW, UTF-8
};

BlobTarget ParseTarget(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.Arguments();
    BlobTarget target{Utf8ToCp932(arguments.at(0), "TABLE"), Utf8ToCp932(arguments.at(1), "COLUMN"),
                      ParseRow(arguments.at(2)), arguments.at(3), ""};
    target.shownName = arguments.at(0) + "." + arguments.at(1) + " of " + target.row.shown;
    return target;
}

// Opens the row and finds the BLOB column; the cursor stands on the row.
CString OpenBlobColumn(Connection& connection, Ref<CVeskDBARowset1>& rowset,
                       const BlobTarget& target, int mode) {
    // A write checks the table's key and writes in one transaction.
    if (mode == TARNDBA_UPDATABLE) connection.StartTransaction();
    rowset = connection.OpenRowset(
        RowsetSource(connection, target.table, target.row, "cannot open " + target.shownName), mode,
        "cannot open " + target.shownName);
    const CString stored = ResolveColumn(*rowset, target.column, target.table);
    int isBLOB = 0;
    if (!rowset->IsBLOB(stored.GetString(), isBLOB)) {
        ThrowFailure("cannot read the type of " + target.shownName,
                     {rowset.get(), rowset->GetTarnDBARowset()});
    }
    if (!isBLOB) throw ToolError(Cp932ToUtf8Lenient(stored.str()) + " is not a BLOB column");
    if (!MoveToRow(*rowset, target.table, target.row, "cannot read " + target.shownName)) {
        throw ToolError("there is no " + target.row.shown + " in " +
                        Cp932ToUtf8Lenient(target.table));
    }
    return stored;
}

// The cell a command moves a file into or out of: its row under the cursor,
// opened in `mode` with the command's key pair, and the stored name of its
// BLOB column. An encrypted column is refused without the half of the pair
// the transfer needs: the encode key for writes, the decode key for reads.
struct BlobCell {
    BlobCell(const Invocation& invocation, int mode)
        : target(ParseTarget(invocation)),
          key(invocation.KeyPair()),
          connection(invocation.Target(), key),
          stored(OpenBlobColumn(connection, rowset, target, mode)) {
        RequireKeyFor(*rowset, stored,
                      mode == TARNDBA_UPDATABLE ? key.m_EncodeKey : key.m_DecodeKey);
    }

    const BlobTarget target;
    const CVeskDBAEncryptionKey key;
    Connection connection;
    Ref<CVeskDBARowset1> rowset;
    const CString stored;
};

// The output file, created empty with mode 0600 so that a decrypted BLOB is
// never readable by others and no existing file is overwritten.
void CreatePrivateFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw ToolError(path + " exists; blob-get never overwrites a file");
        throw ToolError("cannot create " + path + ": " + std::strerror(errno));
    }
    close(fd);
}

// Writes the value into a new file beside `path` that takes its place once
// every byte is on the disk, so that no file is ever left looking complete
// while it is not. A write that fails (a full disk, the file-size limit) is
// reported as such, apart from a value that cannot be read.
void WriteBlobFile(BlobReader& reader, const std::string& path) {
    platform::ReplacementFile file;
    if (!file.Create(path.c_str()))
        throw ToolError(SystemError("cannot create a file beside", path));
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0, reader.Length(), 0,
                         ProgressUnit::Bytes);
    progress.SetKept("no file was left");
    std::vector<unsigned char> buffer(kFileChunkLength);
    unsigned long long written = 0;
    while (const size_t count = reader.Read(buffer.data(), buffer.size())) {
        if (!file.Write(buffer.data(), count)) {
            throw ToolError(SystemError("cannot write", path) + "; no file was left");
        }
        progress.Advance(written += count);
    }
    progress.Finish();
    if (!file.Sync()) throw ToolError(SystemError("cannot write", path) + "; no file was left");
    if (!file.Replace()) throw ToolError(SystemError("cannot put the file in place as", path));
}

}  // namespace

void RunBlobPut(const Invocation& invocation) {
    // Standard input is copied before the write transaction begins.
    std::optional<StandardInputFile> input;
    if (IsStandardStream(invocation.Arguments().at(3))) input.emplace();
    BlobCell cell(invocation, TARNDBA_UPDATABLE);
    const BlobTarget& target = cell.target;
    const std::string file = input ? input->Path() : target.file;
    const std::string shownFile = input ? "standard input" : target.file;
    CVeskDBARowset1& rowset = *cell.rowset;
    const bool encrypted = IsEncryptedColumn(rowset, cell.stored);
    if (encrypted && !invocation.Flag("--allow-new-key")) {
        RequireKeyOfTable(cell.connection, target.table, cell.key.m_EncodeKey,
                          invocation.Flag(kAllowUnprovenKey));
    }
    const long long sizeWhenSet = FileSize(file);
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0,
                         static_cast<unsigned long long>(std::max(sizeWhenSet, 0LL)), 0,
                         ProgressUnit::Bytes);
    const Ref<ProgressRowset> view = ProgressRowset::View(rowset, cell.key, progress);
    if (!view->SetBLOBColumn(cell.stored.GetString(), file.c_str(), 0) || !view->Update()) {
        if (view->Interrupted()) throw InterruptedError("interrupted: the BLOB keeps its value");
        const std::string detail = FileWriteDetail(*view, file, encrypted, sizeWhenSet);
        ThrowFailure("cannot store " + shownFile + " in " + target.shownName +
                         (detail.empty() ? "" : ": " + detail),
                     {view.get(), view->GetTarnDBARowset()});
    }
    progress.Finish();
    cell.connection.Commit();
    std::printf("stored %s in %s%s\n", shownFile.c_str(), target.shownName.c_str(),
                encrypted ? ", encrypted" : "");
}

namespace {

// The bytes go to stdout as they are read, so its status lines go to stderr.
void WriteBlobToStandardOutput(BlobReader& reader, const std::string& shownName) {
    if (reader.IsNull()) {
        std::fprintf(stderr, "%s is NULL: nothing written\n", shownName.c_str());
        return;
    }
    std::vector<unsigned char> buffer(kFileChunkLength);
    while (const size_t count = reader.Read(buffer.data(), buffer.size())) {
        if (std::fwrite(buffer.data(), 1, count, stdout) != count) break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        throw ToolError(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    std::fprintf(stderr, "wrote %s to standard output\n", shownName.c_str());
}

}  // namespace

void RunBlobGet(const Invocation& invocation) {
    BlobCell cell(invocation, TARNDBA_READONLY);
    const BlobTarget& target = cell.target;
    CVeskDBARowset1& rowset = *cell.rowset;
    unsigned long column = 0;
    if (!rowset.GetColumnNo(cell.stored.GetString(), column)) {
        ThrowFailure("cannot read " + target.shownName, {&rowset, rowset.GetTarnDBARowset()});
    }
    if (IsStandardStream(target.file)) {
        BlobReader reader(rowset, column, target.shownName);
        WriteBlobToStandardOutput(reader, target.shownName);
        return;
    }
    CreatePrivateFile(target.file);
    try {
        BlobReader reader(rowset, column, target.shownName);
        if (reader.IsNull()) {
            unlink(target.file.c_str());
            std::printf("%s is NULL: no file written\n", target.shownName.c_str());
            return;
        }
        WriteBlobFile(reader, target.file);
    } catch (...) {
        unlink(target.file.c_str());
        throw;
    }
    std::printf("wrote %s to %s\n", target.shownName.c_str(), target.file.c_str());
}

}  // namespace veskdba
