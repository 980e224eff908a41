// update, and NULL written by insert and update and shown by query, on
// temporary databases. Encoded column names are quoted in SQL so that
// PostgreSQL keeps their case.
#include "ToolRunner.h"

namespace {

// Changes rows of a small table with update and reads them back to see what was written, refused
// or left alone. SetUp fills the table with three rows for each test, and Rows() returns them
// decoded as CSV. kRowsBefore is that same text before any change, so comparing the two shows that
// a refused update left those columns untouched. Rows 2 and 3 share a name, which gives a key that
// matches more than one row.
class ToolUpdateTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("k");
        const std::string blob = testsupport::ForBackend("BLOB", "bytea");
        Ok({"sql", "db",
            "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(40),"
            " \"TnEN16_code\" VARCHAR(80), \"TnENEA_secret\" VARCHAR(200), photo " +
                blob + ")"});
        Ok({"insert", "db", "people", "id=1", "name=田中", "code=a1", "secret=給与 1", "--key", "k",
            "--allow-unproven-key"});
        Ok({"insert", "db", "people", "id=2", "name=鈴木", "code=b2", "secret=給与 2", "--key", "k",
            "--allow-unproven-key"});
        // This insert must succeed without --allow-unproven-key, with two rows under the same key
        // already stored.
        Ok({"insert", "db", "people", "id=3", "name=鈴木", "code=c3", "secret=給与 3", "--key",
            "k"});
    }
    // The photo column is left out, so a change to it does not show here. The fixed order and
    // --plain-names make the text comparable with a literal.
    std::string Rows() {
        return Ok({"query", "db",
                   "SELECT id, name, \"TnEN16_code\", \"TnENEA_secret\" FROM people"
                   " ORDER BY id",
                   "--key", "k", "--format", "csv", "--plain-names"});
    }
};

// Has to follow the values that SetUp inserts.
constexpr char kRowsBefore[] =
    "id,name,code,secret\r\n1,田中,a1,給与 1\r\n2,鈴木,b2,給与 2\r\n3,鈴木,c3,給与 3\r\n";

TEST_F(ToolUpdateTest, ChangesTheOneRowItNamesEncodingItsValues) {
    EXPECT_EQ(Ok({"update", "db", "people", "id=2", "secret=賞与 9", "code=zz", "--key", "k"}),
              "updated row with id = 2 of people\n");
    // A key column that is encoded is matched by its decoded value.
    Ok({"update", "db", "people", "code=c3", "name=佐藤"});
    EXPECT_EQ(
        Rows(),
        "id,name,code,secret\r\n1,田中,a1,給与 1\r\n2,鈴木,zz,賞与 9\r\n3,佐藤,c3,給与 3\r\n");
    // Read without --key, the columns come back as stored: "zz" appears as the hexadecimal codes
    // of its two letters, 7A7A, and the secret must not appear as plain text.
    const std::string stored = Ok({"query", "db",
                                   "SELECT \"TnEN16_code\" AS c, \"TnENEA_secret\" AS s FROM people"
                                   " WHERE id = 2",
                                   "--format", "csv"});
    EXPECT_TRUE(Contains(stored, "7A7A")) << stored;
    EXPECT_FALSE(Contains(stored, "賞与")) << stored;
}

TEST_F(ToolUpdateTest, RefusesARowThatIsMissingOrNotOneAndChangesNothing) {
    NewKey("wrong");
    // The first argument names the row, the others say what to change. Status 1 marks a request
    // that fails against the table or the key, status 2 one that is already wrong as a command
    // line.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* error;
    } cases[] = {
        {{"id=9", "name=x"}, 1, "there is no row with id = 9 in people; nothing was changed"},
        {{"name=鈴木", "name=x"}, 1, "more than one row of people is the row with name = 鈴木"},
        {{"name=nobody", "name=x"}, 1, "there is no row with name = nobody in people"},
        {{"id=1", "nosuch=x"}, 1, "nosuch"},
        {{"id=1", "secret=x", "--key", "wrong"}, 1, "do not decrypt under --key"},
        {{"id=1", "secret=x"}, 1, "give its key with --key FILE"},
        {{"id=1", "name=a", "name=b"}, 2, "column name is given twice"},
        {{"id=1"}, 2, "give at least one COLUMN=VALUE or --null COLUMN"},
        {{"=1", "name=x"}, 2, "KEY is missing"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"update", "db", "people"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolResult result = Run(arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments[0] << " " << result.err;
        EXPECT_TRUE(Contains(result.err, c.error)) << result.err;
    }
    // One comparison after the loop covers all the cases, since a change made by an earlier one
    // would still be there.
    EXPECT_EQ(Rows(), kRowsBefore);
}

TEST_F(ToolUpdateTest, RefusesAValueItsEncodedColumnCannotHoldWhole) {
    // 128 characters is the first length refused, one above the 127 in the message. The column is
    // declared with 200, but the encoded text takes more room than the plain text.
    const ToolResult result =
        Run({"update", "db", "people", "id=1", "secret=" + std::string(128, 'x'), "--key", "k"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "holds at most 127 once encoded")) << result.err;
    EXPECT_EQ(Rows(), kRowsBefore);
}

// NULL is written with --null COLUMN, never by a value: the text NULL and the
// empty text stay texts, and a table shows NULL as no text shows.
TEST_F(ToolUpdateTest, NullIsWrittenAndShownApartFromEveryText) {
    WriteFile("photo.bin", "abc");
    // Gives photo a value first, so that --null in the next command has something to clear.
    Ok({"update", "db", "people", "id=1", "photo=@photo.bin"});
    // name=NULL stores the four letters. Setting the encrypted secret to NULL works without --key,
    // as there is no value to encrypt.
    Ok({"update", "db", "people", "id=1", "name=NULL", "--null", "secret", "--null", "photo"});
    Ok({"update", "db", "people", "id=2", "name="});
    // The name is the two characters \N, the same as the table's sign for NULL. The table below
    // therefore shows this text with its backslash doubled.
    Ok({"insert", "db", "people", "id=4", "name=\\N", "--null", "code", "--key", "k"});
    const std::string select =
        "SELECT id, name, \"TnEN16_code\", \"TnENEA_secret\", photo FROM people WHERE id <> 3"
        " ORDER BY id";
    EXPECT_EQ(Ok({"query", "db", select, "--key", "k", "--plain-names"}),
              "id | name | code | secret | photo\n"
              "---+------+------+--------+------\n"
              "1  | NULL | a1   | \\N     | \\N\n"
              "2  |      | b2   | 給与 2 | \\N\n"
              "4  | \\\\N  | \\N   | \\N     | \\N\n"
              "(3 rows)\n");
    // In CSV a NULL is an empty field and the empty text is a quoted one, so the text \N needs no
    // change.
    EXPECT_EQ(Ok({"query", "db", select, "--key", "k", "--plain-names", "--format", "csv"}),
              "id,name,code,secret,photo\r\n1,NULL,a1,,\r\n2,\"\",b2,給与 2,\r\n4,\\N,,,\r\n");
    // The longer sign also widens the columns: a1 is padded to the six characters of <null>, which
    // row 4 shows in the code column.
    EXPECT_TRUE(Contains(
        Ok({"query", "db", select, "--key", "k", "--plain-names", "--null-display", "<null>"}),
        "1  | NULL | a1     | <null> | <null>\n"));
}

}  // namespace
