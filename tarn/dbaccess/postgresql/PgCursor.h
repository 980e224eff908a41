// The cursor of a PostgreSQL rowset: a server-side cursor, fetched in
// batches, so that the rows of a result are never all in client memory. It
// lives in its connection's transaction (see PgConnection); when that must
// end first, the rows not yet fetched go to a temporary file of the client
// and are read from there. Values are read from the batch's text in place; a
// streamed bytea is fetched as its length and read by the row's key through a
// stream of its own. Rows are written by their key, and the row that a write
// gives back becomes the current row; the cursor, reading the rows of its own
// snapshot, never meets that row again.
#ifndef TARN_DBACCESS_POSTGRESQL_PGCURSOR_H_
#define TARN_DBACCESS_POSTGRESQL_PGCURSOR_H_

#include <memory>
#include <string>
#include <vector>

#include "tarn/dbaccess/Cursor.h"
#include "tarn/dbaccess/postgresql/PgHandles.h"
#include "tarn/dbaccess/postgresql/PgParameters.h"
#include "tarn/dbaccess/postgresql/PgRowSource.h"
#include "tarn/dbaccess/postgresql/PgServerReader.h"
#include "tarn/dbaccess/postgresql/PgSourceCache.h"
#include "tarn/dbaccess/postgresql/PgSpilledBatches.h"

namespace tarn::dbaccess {

class BoundParameters;
class PgConnection;

class PgCursor final : public Cursor, private PgServerReader {
  public:
    static Status Open(std::shared_ptr<PgConnection> connection, const char* source, bool updatable,
                       unsigned long maxRows, const BoundParameters& parameters,
                       std::unique_ptr<Cursor>& cursor);
    ~PgCursor() override;

    Status MoveNext() override;
    bool IsEOF() const override { return m_position == Position::kAfterLast; }
    Status Value(unsigned long column, CellValue& value) override;
    Status OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                          unsigned long& length) override;
    Status SetValue(unsigned long column, const CellValue& value) override;
    Status SetBlobStream(unsigned long column, ISequentialStream* stream,
                         unsigned long length) override;
    Status AddNew() override;
    Status Update() override;
    Status Delete() override;
    Status AppendOnly() override;
    bool TakesDecimalText() const override { return true; }
    Cp932Converter& Text() override;

  private:
    enum class Position { kBeforeFirst, kOnRow, kDeleted, kAfterLast };

    // A value set for the next write: text (NUL-terminated), bytea bytes, or
    // a stream (a reference of its own) for a bytea.
    struct Pending {
        static constexpr std::size_t kKeptBufferBytes = 64 * 1024;

        bool set = false;
        bool null = false;
        bool binary = false;
        std::string bytes;
        ISequentialStream* stream = nullptr;
        unsigned long streamLength = 0;

        // Unset, with the stream's reference let go; the buffer keeps its
        // capacity for the value of the next row, unless a large value
        // would stay in memory with it.
        void Reset() {
            if (stream) stream->Release();
            set = null = binary = false;
            if (bytes.capacity() > kKeptBufferBytes) {
                std::string().swap(bytes);
            } else {
                bytes.clear();
            }
            stream = nullptr;
            streamLength = 0;
        }
    };

    PgCursor(std::shared_ptr<PgConnection> connection, bool updatable, unsigned long maxRows);

    void Detach() override;
    void Abandon() override;

    Status CheckTransactionKept() const;
    // The columns of m_source, a name, and the DECLARE: `expected` checks a
    // source the connection kept, `learned` takes what it keeps of a new one.
    Status Start(const PgParameters& values, const PgSourceCache::Entry* expected,
                 PgSourceCache::Entry* learned);
    Status Declare(const PgParameters& values, const PgSourceCache::Entry* expected,
                   PgSourceCache::Entry* learned);
    std::string FetchQuery(unsigned long wanted) const;
    // The rows the next FETCH asks for.
    unsigned long WantedRows() const;
    // After a FETCH of `wanted` rows gave `batch`: the cursor's end, or the
    // size of the next.
    void Fetched(const PGresult* batch, unsigned long wanted);
    Status Fetch();
    // The next FETCH, sent ahead while the rows of the batch are read.
    void FetchAhead();
    // The batch that FetchAhead asked for, once it is in.
    bool TakeAhead(PgResultHandle& batch, Status& status);
    Status FetchFromServer(unsigned long wanted, PgResultHandle& batch);
    void CloseCursor();
    void Finish();
    void ClearPending();
    void SetPending(unsigned long column, Pending pending);
    bool HasStreams() const;
    // Whether m_writeText is the write of the columns now set.
    bool WritesSameColumns() const;
    Status CheckCurrentRow() const;
    Status CheckWritable(unsigned long column) const;
    void AddPending(const Pending& pending, PgParameters& parameters) const;
    // " WHERE key = $n AND ..." with the values of `key` in row `index` of
    // `row` (the current row by default); `qualifier` goes before each name.
    std::string KeyCondition(const PgRowKey& key, PgParameters& parameters,
                             const PGresult* row = nullptr, int index = 0,
                             const std::string& qualifier = "") const;
    // Whether the current row holds the key that streamed `column` is read by.
    bool HasRowKey(unsigned long column) const;
    std::vector<std::string> RowKeyValues(unsigned long column) const;
    const std::shared_ptr<const std::string>& ChunkQuery(unsigned long column);
    // Whether the current row brought streamed `column`'s value, or its
    // first bytes, with it.
    bool HasInlineValue(unsigned long column) const;
    Status OpenInlineStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                            unsigned long& length);
    Status OpenHeadStream(unsigned long column, const std::string& head, unsigned long stored,
                          ISequentialStream** stream, bool& isNull, unsigned long& length);
    Status DecodeBytea(unsigned long column, int field);
    static Status OpenMemoryStream(const char* bytes, std::size_t size, ISequentialStream** stream,
                                   bool& isNull, unsigned long& length);
    std::string ReturningList(const std::string& qualifier = "") const;
    // The columns as a write's RETURNING gives them back.
    std::string ColumnList(const std::string& qualifier = "") const;
    const std::string& WriteText();
    Status RunWrite(const std::string& sql, const PgParameters& parameters,
                    PgResultHandle& written);
    Status ReadCopyTarget();
    // Whether the new row goes into its table in one COPY.
    Status CopiesNewRow(bool& copies);
    Status CopyNewRow(PgResultHandle& written);
    Status ReadCopiedRow(const PGresult* leading, const std::vector<int>& keyValues,
                         PgResultHandle& written);
    Status WriteStreams(PgResultHandle& written);
    Status FeedStreams(const PGresult* leading);
    void AdoptWritten(PgResultHandle written);
    // Append-only (PgCursorAppending.cpp): the new row onto the connection's
    // queue for COPY where it may go there; `queued` tells whether it went.
    Status QueueNewRow(bool& queued);
    bool QueuesNewRow() const;
    const std::string& QueuedCopyText();

    std::shared_ptr<PgConnection> m_connection;
    PgRowSource m_source;
    const bool m_updatable;
    const unsigned long m_maxRows;
    std::string m_name;       // of the server's cursor
    bool m_declared = false;  // the server's cursor is open
    // The rows that the cursor had still to give when its transaction ended:
    // set once it detached, with the failure of the detach if it failed.
    std::unique_ptr<PgSpilledBatches> m_spilled;
    Status m_detachFailure;
    // Of the caller's transaction it was opened in: its rows are gone with a
    // rollback.
    std::shared_ptr<const bool> m_transactionRolledBack;

    Position m_position = Position::kBeforeFirst;
    bool m_finished = false;  // the server's cursor gave its last row
    bool m_addingNew = false;
    unsigned long m_rowsRead = 0;
    unsigned long m_batchRows;  // that the next FETCH asks for, m_maxRows aside
    // A FETCH sent ahead: its rows asked for, and once it is in, its answer.
    unsigned long m_aheadRows = 0;
    bool m_aheadLanded = false;
    PgResultHandle m_aheadBatch;
    Status m_aheadStatus;
    PgResultHandle m_batch;
    int m_batchRow = -1;
    PgResultHandle m_written;         // the row as the last write gave it back
    const PGresult* m_row = nullptr;  // the current row: in m_batch or m_written
    int m_rowIndex = 0;
    unsigned long long m_rowGeneration = 0;
    // bytea values decoded from their text, each for the row of its generation.
    std::vector<std::string> m_decoded;
    std::vector<unsigned long long> m_decodedGeneration;
    // Per streamed column, the query of its chunks once it was read by key.
    std::vector<std::shared_ptr<const std::string>> m_chunkQueries;
    std::vector<Pending> m_pending;
    bool m_anyPending = false;  // some entry of m_pending is set
    // The text of the last write up to its key condition, for the columns
    // it set, and whether it added a row; the RETURNING of every write.
    std::string m_writeText;
    std::vector<bool> m_writeColumns;
    bool m_writeAdding = false;
    std::string m_returning;
    std::string m_statement;  // of the write under way, its buffer kept
    // What a new row's COPY into the table needs, per column of the cursor;
    // read at the first such write.
    struct CopyTarget {
        bool read = false;
        bool eligible = false;  // of the table
        std::vector<std::string> typeNames;
        std::vector<std::string> sequences;
        std::vector<bool> alwaysIdentity;
    };
    CopyTarget m_copyTarget;
    bool m_appendOnly = false;
    unsigned long long m_appended = 0;  // new rows given to Update when append-only
    // The COPY of the queued rows, for the columns it names.
    std::string m_queuedCopyText;
    std::vector<bool> m_queuedCopyColumns;
    std::string m_queuedLine;  // the row being queued, its room kept
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGCURSOR_H_
