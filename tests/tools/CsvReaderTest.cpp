#include "input/CsvReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace veskdba {
namespace {

// Each record as its fields, a quoted field in <>, with the line it began on.
std::string Records(const std::string& csv) {
    std::istringstream in(csv);
    CsvReader reader(in);
    std::vector<CsvField> fields;
    std::string shown;
    while (reader.Next(fields)) {
        shown += std::to_string(reader.Line()) + ":";
        for (const CsvField& field : fields) {
            shown += field.quoted ? "<" + field.text + ">" : "[" + field.text + "]";
        }
        shown += ";";
    }
    return shown;
}

TEST(CsvReaderTest, ReadsRecordsAsRfc4180HasThem) {
    const struct {
        const char* csv;
        const char* records;
    } cases[] = {
        {"", ""},
        {"a,b\r\n1,2\r\n", "1:[a][b];2:[1][2];"},
        {"a,b\n1,2", "1:[a][b];2:[1][2];"},
        // NULL is an empty field, the empty text a quoted one.
        {"a,b,c\n,\"\",x\n", "1:[a][b][c];2:[]<>[x];"},
        {"\"a,b\",\"say \"\"hi\"\"\"\n", "1:<a,b><say \"hi\">;"},
        // A line break in quotes belongs to the field; lines still count.
        {"\"1\n2\",x\r\ny,z\n", "1:<1\n2>[x];3:[y][z];"},
        {"\n\n", "1:[];2:[];"},
        {"\xEF\xBB\xBF"
         "a\n",
         "1:[a];"},
        {"田中,\"鈴木\"\n", "1:[田中]<鈴木>;"},
    };
    for (const auto& c : cases) EXPECT_EQ(Records(c.csv), c.records) << c.csv;
}

TEST(CsvReaderTest, RefusesWhatIsNotCsvWithTheLineOfItsRecord) {
    const struct {
        const char* csv;
        unsigned long long line;
        const char* reason;
    } cases[] = {
        {"a\n\"open\n\n", 2, "the quoted field opened on line 2 is not closed"},
        {"a,b\n1,2\"3\n", 2, "field 2 holds a quote but does not begin with one"},
        {"a\n\"x\"y\n", 2, "field 1 has characters after its closing quote"},
        {"\xEF\xBB"
         "a\n",
         1, "the file begins with bytes that are not UTF-8"},
    };
    for (const auto& c : cases) {
        try {
            Records(c.csv);
            ADD_FAILURE() << c.csv << " was taken";
        } catch (const CsvError& error) {
            EXPECT_EQ(error.Line(), c.line) << c.csv;
            EXPECT_STREQ(error.what(), c.reason) << c.csv;
        }
    }
}

}  // namespace
}  // namespace veskdba
