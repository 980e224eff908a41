// Rowsets of SELECTs in many forms against the database's own answer: the
// same rows in the same order with the same values, each BLOB read through
// its stream.
#include <algorithm>
#include <string>
#include <vector>

#include "DbaTestSupport.h"
#include "tests/support/TestBackend.h"

namespace dbatest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads the stream from where it stands to its end and gives two uppercase digits per byte, the
// form in which the expected BLOB texts are compared. An empty value gives an empty string.
std::string StreamHex(ISequentialStream& stream) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    unsigned char buffer[3];  // a few bytes per read, so that values take several
    for (;;) {
        // Set back to 0 for each read, so that a read that fails without setting it adds no bytes
        // of the one before.
        ULONG got = 0;
        const HRESULT hr = stream.Read(buffer, sizeof buffer, &got);
        EXPECT_TRUE(SUCCEEDED(hr));
        for (ULONG i = 0; i < got; ++i) {
            // High half first: the byte 0x05 gives "05", not "5", which keeps the text at two
            // digits per byte.
            hex += kDigits[buffer[i] >> 4];
            hex += kDigits[buffer[i] & 0xF];
        }
        // A read that does not fill the buffer is the last. The two bytes 0102 end at the first
        // read; the three bytes 030405 fill the buffer, so a second read that gets 0 bytes ends
        // them. A failure ends the loop too, whatever it reports as read.
        if (got < sizeof buffer || FAILED(hr)) return hex;
    }
}

// A value of the current row as QueryRows writes it.
std::string CellText(CTarnDBARowset& rowset, unsigned long col) {
    int isBLOB = 0;
    EXPECT_TRUE(rowset.IsBLOB(col, isBLOB));
    int isNull = 0;
    if (!isBLOB) {
        CString value;
        EXPECT_TRUE(rowset.GetColumn(col, value, isNull)) << Report(rowset);
        // Built with its length, so that a text with a zero character in it is compared whole.
        return isNull ? "NULL" : std::string(value.GetString(), value.GetLength());
    }
    ISequentialStream* stream = nullptr;
    unsigned long length = 0;
    // A failure is recorded without ending the test, and the marker text stands in for the value,
    // so the remaining cells are still read and compared.
    if (!rowset.GetBLOBStream(col, &stream, isNull, length)) {
        ADD_FAILURE() << Report(rowset);
        return "<no stream>";
    }
    // Decided before the stream is touched. It keeps NULL apart from an empty BLOB, which goes on
    // and comes out as X''.
    if (isNull) return "NULL";
    const std::string hex = StreamHex(*stream);
    // The caller owns the reference that GetBLOBStream handed out and gives it back before the
    // rowset moves on.
    stream->Release();
    // The length is in bytes and the text has two digits for each: 030405 has length 3 and 6
    // digits.
    EXPECT_EQ(hex.size(), 2 * length);
    return "X'" + hex + "'";
}

// Takes a rowset that has not been moved yet and reads it to its end, keeping the order of the
// rows, since the order is part of what is compared.
Rows LibraryRows(CTarnDBARowset& rowset) {
    unsigned long count = 0;
    EXPECT_TRUE(rowset.GetColumnCount(count));
    Rows rows;
    // MoveNext also succeeds when it steps past the last row, so IsEOF has to be asked before any
    // cell is read.
    while (rowset.MoveNext() && !rowset.IsEOF()) {
        std::vector<std::string> row;
        for (unsigned long col = 1; col <= count; ++col) row.push_back(CellText(rowset, col));
        rows.push_back(std::move(row));
    }
    EXPECT_TRUE(rowset.IsEOF()) << Report(rowset);
    return rows;
}

enum class On { kBoth, kSQLite, kPostgreSQL };

struct SelectForm {
    const char* sql;
    On on;  // the backends that take the form
};

class SelectFormsTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("CREATE TABLE t(id integer PRIMARY KEY, name text, photo ") +
             ForBackend("BLOB", "bytea") + ")");
        // Pairs each id with the photo of the next one: 1 with NULL, 2 with 030405, 3 with the
        // empty value, 4 with FF. Row 5 has no next row, so the view has four rows.
        Exec("CREATE VIEW pairs AS SELECT a.id, b.photo FROM t a JOIN t b ON b.id = a.id + 1");
        FillTable();
    }

    // Empties the table first, so that a test may call it again to undo its own deletes.
    void FillTable() {
        // Only the start of a BLOB literal differs: x'0102' for SQLite, '\x0102' for PostgreSQL.
        // The closing quote is in the statement below.
        const std::string open = ForBackend("x'", "'\\x");
        Exec("DELETE FROM t");
        // The photos cover two bytes, NULL, three bytes (just the buffer of StreamHex), no bytes
        // and one byte.
        Exec("INSERT INTO t VALUES (1, 'a', " + open + "0102'), (2, 'b', NULL), (3, 'c', " + open +
             "030405'), (4, 'd', " + open + "'), (5, 'e', " + open + "FF')");
    }

    static bool Skipped(const SelectForm& form) {
        const On backend = testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL
                               ? On::kPostgreSQL
                               : On::kSQLite;
        // With PostgreSQL running, a kSQLite form is skipped, while a kBoth form runs on either
        // backend.
        return form.on != On::kBoth && form.on != backend;
    }
};

TEST_F(SelectFormsTest, RowsOrderAndValuesAreTheDatabasesOwn) {
    // SQLite lets WHERE name an alias of the select list and PostgreSQL does not, hence the forms
    // for SQLite alone; ORDER BY may name one in both. In the self-joins the two instances hold
    // different photos, so a mix-up shows: with a.id = 1 and b.id = 3, b.photo must be X'030405'
    // and not X'0102'.
    const SelectForm forms[] = {
        // Aliases that the rest of the statement names.
        {"SELECT id, photo AS \"p\" FROM t WHERE \"p\" IS NOT NULL", On::kSQLite},
        {"SELECT id, photo AS p FROM t WHERE p IS NOT NULL ORDER BY id", On::kSQLite},
        {"SELECT id, photo AS P FROM t WHERE \"p\" IS NOT NULL ORDER BY id", On::kSQLite},
        {"SELECT id, photo AS 'p' FROM t WHERE \"p\" IS NOT NULL ORDER BY id", On::kSQLite},
        {"SELECT id, photo \"p\" FROM t WHERE length(\"p\") > 1 ORDER BY id", On::kSQLite},
        {"SELECT id, photo AS [p] FROM t WHERE [p] IS NULL", On::kSQLite},
        {"SELECT id, photo AS `p` FROM t WHERE `p` = x'FF'", On::kSQLite},
        {"SELECT id, photo AS \"p\" FROM t ORDER BY length(\"p\"), id", On::kSQLite},
        {"SELECT photo AS p FROM t GROUP BY p HAVING p IS NOT NULL ORDER BY p", On::kSQLite},
        {"SELECT a.id, b.photo AS \"q\" FROM t a JOIN t b ON b.id = a.id + 1 "
         "WHERE \"q\" IS NOT NULL ORDER BY a.id",
         On::kSQLite},
        {"SELECT id, photo AS p FROM t ORDER BY p, id", On::kBoth},
        {"SELECT id, photo AS \"p\" FROM t ORDER BY \"p\" DESC, id", On::kBoth},
        {"SELECT id AS photo, photo AS id FROM t ORDER BY id, photo", On::kBoth},
        {"SELECT photo AS p, count(*) FROM t GROUP BY p ORDER BY p", On::kBoth},
        {"SELECT id, photo FROM t WHERE photo IS NOT NULL ORDER BY 2 DESC", On::kBoth},
        {"SELECT t.photo, t.id FROM t WHERE t.id > 2 ORDER BY t.id", On::kBoth},
        // Subqueries.
        {"SELECT x.id, x.p FROM (SELECT id, photo AS p FROM t) AS x WHERE x.p IS NOT NULL "
         "ORDER BY x.id",
         On::kBoth},
        {"SELECT id, photo AS p FROM t WHERE id IN (SELECT id FROM t WHERE photo IS NOT NULL) "
         "ORDER BY id",
         On::kBoth},
        {"SELECT id, (SELECT photo FROM t AS u WHERE u.id = t.id + 1) AS next FROM t ORDER BY id",
         On::kBoth},
        // Self-joins: each BLOB of the instance it is named by.
        {"SELECT a.id, b.photo FROM t a, t b WHERE a.id = 1 AND b.id = 3", On::kBoth},
        {"SELECT a.id, b.photo FROM t a JOIN t b ON b.id = a.id + 1 ORDER BY a.id", On::kBoth},
        {"SELECT b.id, b.photo, a.photo FROM t AS b JOIN t AS a ON a.id = b.id + 1 ORDER BY b.id",
         On::kBoth},
        {"SELECT a.photo AS b, b.photo AS a FROM t a, t b WHERE a.id = 3 AND b.id = 5", On::kBoth},
        {"SELECT a.id * 10, b.photo, (b.photo) FROM t a, t b WHERE b.id = 6 - a.id ORDER BY 1",
         On::kBoth},
        {"SELECT a.id, b.photo FROM t AS a CROSS JOIN t AS b WHERE b.id = 6 - a.id ORDER BY a.id",
         On::kBoth},
        {"SELECT a.id, b.photo FROM t a LEFT JOIN t b ON b.id = a.id + 1 ORDER BY a.id", On::kBoth},
        {"SELECT * FROM t a LEFT JOIN t b ON b.id = a.id + 1 ORDER BY a.id", On::kBoth},
        {"SELECT a.*, b.photo AS photo FROM t a LEFT JOIN t b ON b.id = a.id - 1 "
         "ORDER BY a.id DESC",
         On::kBoth},
        {"SELECT s.id, s.photo FROM (SELECT a.id, b.photo FROM t a JOIN t b ON b.id = a.id + 1) "
         "AS s ORDER BY s.id",
         On::kBoth},
        {"WITH s AS (SELECT a.id, b.photo FROM t a JOIN t b ON b.id = a.id + 2) "
         "SELECT id, photo FROM s ORDER BY id",
         On::kBoth},
        {"SELECT a.id, c.photo FROM t a JOIN (t b JOIN t c ON c.id = b.id + 1) ON b.id = a.id + 1 "
         "ORDER BY a.id",
         On::kBoth},
        {"SELECT A.id, \"b\".photo FROM t a, t B WHERE a.id = 1 AND b.id = 3", On::kBoth},
        {"SELECT a.id, photo FROM t a JOIN (SELECT id + 1 AS k FROM t) s ON s.k = a.id "
         "ORDER BY a.id",
         On::kBoth},
        {"SELECT a.id, s.photo FROM t a, LATERAL (SELECT b.photo FROM t b WHERE b.id = a.id + 1) s "
         "ORDER BY a.id",
         On::kPostgreSQL},
        {"SELECT x.pic, x.photo FROM t AS x(photo, name, pic) ORDER BY x.photo", On::kPostgreSQL},
        {"SELECT id, photo FROM ONLY t ORDER BY id", On::kPostgreSQL},
        {"SELECT id, photo FROM pairs ORDER BY id", On::kBoth},
        // A subquery's column named rowid is not its rows' rowid.
        {"SELECT photo FROM (SELECT b.photo, a.id AS rowid FROM t a JOIN t b ON b.id = a.id + 1) "
         "AS s",
         On::kBoth},
        {"SELECT t.id, s.photo FROM t, (SELECT b.photo, a.id AS rowid FROM t a JOIN t b "
         "ON b.id = a.id + 1) AS s WHERE s.rowid = t.id ORDER BY t.id",
         On::kBoth},
    };
    for (const SelectForm& form : forms) {
        if (Skipped(form)) continue;
        SCOPED_TRACE(form.sql);
        // Asked through the test's own database connection, not through the library's session, so
        // the two answers are reached independently.
        const Rows expected = m_database.QueryRows(form.sql);
        Ref<CTarnDBARowset> rowset = Open(form.sql);
        ASSERT_TRUE(rowset);
        EXPECT_EQ(LibraryRows(*rowset), expected);
    }
}

// Deleting each row that an editable rowset gives deletes the rows of the
// caller's WHERE and no other.
TEST_F(SelectFormsTest, DeletingEveryRowOfAnEditableSelectDeletesOnlyItsRows) {
    // Each form selects id first, because the test below tells rows apart by their first column.
    const SelectForm forms[] = {
        {"SELECT id, photo AS \"p\" FROM t WHERE \"p\" IS NOT NULL", On::kSQLite},
        {"SELECT id, photo AS p FROM t WHERE p IS NULL", On::kSQLite},
        {"SELECT id, photo AS \"p\" FROM t WHERE length(\"p\") = 1 ORDER BY \"p\"", On::kSQLite},
        {"SELECT id, photo AS p FROM t WHERE photo IS NOT NULL ORDER BY p DESC", On::kBoth},
    };
    for (const SelectForm& form : forms) {
        if (Skipped(form)) continue;
        SCOPED_TRACE(form.sql);
        // The form before has deleted rows, so each starts from the full five.
        FillTable();
        std::vector<std::string> kept;
        const Rows selected = m_database.QueryRows(form.sql);
        for (const std::vector<std::string>& row : m_database.QueryRows("SELECT id FROM t")) {
            const auto isSelected = [&](const std::vector<std::string>& s) {
                return s[0] == row[0];
            };
            // Worked out before anything is deleted. For "p IS NULL" only row 2 is selected, so 1,
            // 3, 4 and 5 must stay.
            if (std::none_of(selected.begin(), selected.end(), isSelected)) kept.push_back(row[0]);
        }
        Ref<CTarnDBARowset> rowset = Open(form.sql, TARNDBA_UPDATABLE);
        ASSERT_TRUE(rowset);
        while (rowset->MoveNext() && !rowset->IsEOF())
            ASSERT_TRUE(rowset->Delete()) << Report(*rowset);
        std::vector<std::string> left;
        for (const std::vector<std::string>& row :
             m_database.QueryRows("SELECT id FROM t ORDER BY id")) {
            left.push_back(row[0]);
        }
        // The ids were gathered without an ORDER BY, while those left come sorted by number.
        // Sorting as text gives the same order only while ids have one digit: "10" would come
        // before "2".
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(left, kept);
    }
}

}  // namespace
}  // namespace dbatest
