/*
 * Writes query results to a temporary file and rebuilds them as results on the client, batch by
 * batch. Append creates the file on its first call and adds to its end. The first Next rewinds it
 * and sets m_reading, and later calls read on from there, so every Append must come before the
 * first Next.
 */
#include "tarn/dbaccess/postgresql/PgSpilledBatches.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarn/dbaccess/postgresql/PgErrors.h"

namespace tarn::dbaccess {

namespace {

// A NULL is stored as this length.
constexpr std::int32_t kNull = -1;

Status SpillError(const char* what) {
    return TARN_DBA_ERROR(std::string("could not ") + what +
                              " the rows of a cursor in a temporary file: " + std::strerror(errno),
                          sqlstate::kIoError);
}

}  // namespace

PgSpilledBatches::~PgSpilledBatches() {
    if (m_file) std::fclose(m_file);
}

bool PgSpilledBatches::Write(const void* bytes, std::size_t size) {
    // For size 0 fwrite returns 0, which would pass for a failure, so an empty value skips the
    // call. Read does the same.
    return size == 0 || std::fwrite(bytes, size, 1, m_file) == 1;
}

bool PgSpilledBatches::Read(void* bytes, std::size_t size) {
    return size == 0 || std::fread(bytes, size, 1, m_file) == 1;
}

// A batch is its row and field counts, then each value as its length (or
// kNull) and its bytes, row by row.
Status PgSpilledBatches::Append(const PGresult* batch) {
    if (!m_file && !(m_file = std::tmpfile())) return SpillError("create");
    const std::int32_t rows = PQntuples(batch);
    const std::int32_t fields = PQnfields(batch);
    bool written = Write(&rows, sizeof rows) && Write(&fields, sizeof fields);
    for (int row = 0; written && row < rows; ++row) {
        for (int field = 0; written && field < fields; ++field) {
            const bool null = PQgetisnull(batch, row, field);
            // The length -1 keeps a NULL apart from an empty value, which has length 0; neither is
            // followed by bytes.
            const std::int32_t length = null ? kNull : PQgetlength(batch, row, field);
            written = Write(&length, sizeof length) &&
                      (null || Write(PQgetvalue(batch, row, field), length));
        }
    }
    if (!written) return SpillError("write");
    return Status();
}

Status PgSpilledBatches::Next(PgResultHandle& batch) {
    batch.reset();
    if (!m_file) return Status();
    if (!m_reading) {
        // C requires a flush or a seek between writing to a stream and reading from it.
        if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) {
            return SpillError("read");
        }
        m_reading = true;
    }
    std::int32_t rows = 0;
    std::int32_t fields = 0;
    if (!Read(&rows, sizeof rows)) {
        // The file ending where a batch would begin means that all were given: success, with
        // `batch` empty. Later in a batch it is an error.
        if (std::feof(m_file)) return Status();
        return SpillError("read");
    }
    if (!Read(&fields, sizeof fields)) return SpillError("read");
    PgResultHandle made(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
    // The attributes are zeroed and their names empty, so a rebuilt batch has its fields by
    // position only, without names or types.
    std::vector<PGresAttDesc> attributes(fields);
    char noName[] = "";
    for (PGresAttDesc& attribute : attributes) attribute.name = noName;
    if (!made || !PQsetResultAttrs(made.get(), fields, attributes.data())) {
        return TARN_DBA_ERROR("out of memory for the rows of a cursor", sqlstate::kOutOfMemory);
    }
    std::string value;
    for (int row = 0; row < rows; ++row) {
        for (int field = 0; field < fields; ++field) {
            std::int32_t length = 0;
            if (!Read(&length, sizeof length)) return SpillError("read");
            value.resize(length == kNull ? 0 : length);
            if (!Read(value.data(), value.size())) return SpillError("read");
            // PQsetvalue adds a row when `row` equals the number of rows so far, so rows must be
            // filled in order.
            if (!PQsetvalue(made.get(), row, field, length == kNull ? nullptr : value.data(),
                            length)) {
                return TARN_DBA_ERROR("out of memory for the rows of a cursor",
                                      sqlstate::kOutOfMemory);
            }
        }
    }
    // Handed over only when complete: after any error `batch` stays empty.
    batch = std::move(made);
    return Status();
}

}  // namespace tarn::dbaccess
