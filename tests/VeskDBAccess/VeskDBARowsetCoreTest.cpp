/*
 * Tests how the rowset wrapper binds to a library rowset, forwards cursor and editing calls and
 * caches column metadata, with a counting fake in place of the library. A test sets up the fake's
 * columns and results, calls the wrapper, then compares results, out-parameters and the fake's
 * call counts, so a cache hit shows as a count that did not grow. The fake is reference counted:
 * the test holds one reference, Initialize adds another, and the wrapper gives that one up when it
 * is destroyed. A planned result has to be set before the first successful query for a column,
 * because later answers come from the cache. The last group overrides virtual methods to show
 * which of them the wrapper's own operations go through.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

using fake::FakeTarnDBARowset;
using fake::KeyOf;
using Rowset = fake::Recording<CVeskDBARowset1>;

// The fields are name, type, size and BLOB flag, and columns are numbered from 1. TnENEA_Name is
// therefore column 2 with type 129 and size 200, and Photo is column 3, the one BLOB. Expected
// values throughout the tests depend on this order, so add new columns at the end.
std::vector<fake::Column> SampleColumns() {
    return {{"ID", 3, 4, 0}, {"TnENEA_Name", 129, 200, 0}, {"Photo", 128, 0, 1}};
}

// Binds a rowset to a fake with the sample columns, without a key. Both fixture checks in TearDown
// apply to each test built on it.
class RowsetWithFake : public testing::Test {
  protected:
    void SetUp() override { m_rowset.Initialize(m_wrapped); }
    // Runs while m_rowset is still alive, so the fake must have two references, the test's and the
    // rowset's. Only the test's is released here; the other goes when m_rowset is destroyed after
    // TearDown. Because no report may be left, a test that expects a result of 0 also proves that
    // the failure was silent.
    void TearDown() override {
        EXPECT_TRUE(m_rowset.reports.empty());
        EXPECT_EQ(m_wrapped->References(), 2);
        m_wrapped->Release();
    }
    FakeTarnDBARowset* m_wrapped = new FakeTarnDBARowset(SampleColumns());
    Rowset m_rowset;
};

// --- Unbound -----------------------------------------------------------------

struct UnboundCase {
    // Becomes part of the generated test name, so it must be unique and made of letters and
    // digits. That is why the overloads taking a name end in ByName.
    const char* name;
    // Calls the operation; checks that its out-parameter was not written.
    std::function<int(CVeskDBARowset1&)> call;
};

class RowsetUnbound : public testing::TestWithParam<UnboundCase> {};

// The result of 0 has to come with exactly one report, so an operation that calls another inside
// must not report a second time.
TEST_P(RowsetUnbound, FailsWithOneReportAndWritesNothing) {
    Rowset rowset;
    EXPECT_EQ(GetParam().call(rowset), 0);
    ASSERT_NO_FATAL_FAILURE(
        fake::ExpectOneReport(rowset.reports, "VeskDBARowset", veskdba::kMsgNotInitialized));
    EXPECT_EQ(rowset.GetTarnDBARowset(), nullptr);
    // Counted again after GetTarnDBARowset, which shows that asking an unbound rowset for its
    // wrapped pointer gives null without a report.
    EXPECT_EQ(rowset.reports.size(), 1u);
}

// The callers make the rowset call inside the argument list. Taking out by reference matters: it
// is read in the body, after the call has finished, whereas a copy could be made before the call
// and would hide a write. Both values share one template type, so the expected value needs the
// exact type of the variable, such as 99ul for an unsigned long.
template <class Out>
int Untouched(int result, const Out& out, const Out& before) {
    EXPECT_EQ(out, before);
    return result;
}

// Each variable starts at 99 or "before", so any write by the failing call shows up as a
// difference.
INSTANTIATE_TEST_SUITE_P(
    EveryCoreOperation, RowsetUnbound,
    testing::Values(UnboundCase{"MoveNext", [](CVeskDBARowset1& r) { return r.MoveNext(); }},
                    UnboundCase{"IsEOF", [](CVeskDBARowset1& r) { return r.IsEOF(); }},
                    UnboundCase{"AddNew", [](CVeskDBARowset1& r) { return r.AddNew(); }},
                    UnboundCase{"Delete", [](CVeskDBARowset1& r) { return r.Delete(); }},
                    UnboundCase{"Update", [](CVeskDBARowset1& r) { return r.Update(); }},
                    UnboundCase{"GetColumnCount",
                                [](CVeskDBARowset1& r) {
                                    unsigned long count = 99;
                                    return Untouched(r.GetColumnCount(count), count, 99ul);
                                }},
                    UnboundCase{"GetColumnNo",
                                [](CVeskDBARowset1& r) {
                                    unsigned long column = 99;
                                    return Untouched(r.GetColumnNo("ID", column), column, 99ul);
                                }},
                    UnboundCase{"GetColumnName",
                                [](CVeskDBARowset1& r) {
                                    CString name = "before";
                                    return Untouched(r.GetColumnName(1, name), name,
                                                     CString("before"));
                                }},
                    UnboundCase{"GetColumnSize",
                                [](CVeskDBARowset1& r) {
                                    unsigned long size = 99;
                                    return Untouched(r.GetColumnSize(1ul, size), size, 99ul);
                                }},
                    UnboundCase{"GetColumnSizeByName",
                                [](CVeskDBARowset1& r) {
                                    unsigned long size = 99;
                                    return Untouched(r.GetColumnSize("ID", size), size, 99ul);
                                }},
                    UnboundCase{"GetColumnType",
                                [](CVeskDBARowset1& r) {
                                    unsigned short type = 99;
                                    return Untouched(r.GetColumnType(1ul, type), type,
                                                     static_cast<unsigned short>(99));
                                }},
                    UnboundCase{"GetColumnTypeByName",
                                [](CVeskDBARowset1& r) {
                                    unsigned short type = 99;
                                    return Untouched(r.GetColumnType("ID", type), type,
                                                     static_cast<unsigned short>(99));
                                }},
                    UnboundCase{"IsColumnExist",
                                [](CVeskDBARowset1& r) {
                                    int exists = 99;
                                    return Untouched(r.IsColumnExist("ID", exists), exists, 99);
                                }},
                    UnboundCase{"IsBLOB",
                                [](CVeskDBARowset1& r) {
                                    int isBLOB = 99;
                                    return Untouched(r.IsBLOB(1ul, isBLOB), isBLOB, 99);
                                }},
                    UnboundCase{"IsBLOBByName",
                                [](CVeskDBARowset1& r) {
                                    int isBLOB = 99;
                                    return Untouched(r.IsBLOB("ID", isBLOB), isBLOB, 99);
                                }}),
    [](const testing::TestParamInfo<UnboundCase>& info) { return info.param.name; });

// --- Binding -----------------------------------------------------------------

TEST(RowsetBinding, SecondInitializeIsRefusedAndKeepsTheFirst) {
    // Two different keys are needed, so that a refused Initialize that still replaced the key
    // would be noticed.
    CTarnBpEncryptionKey first;
    CTarnBpEncryptionKey second;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(first), 1);
    ASSERT_EQ(TarnBpGenerateEncryptionKey(second), 1);
    auto* wrapped = new FakeTarnDBARowset();
    auto* other = new FakeTarnDBARowset();
    {
        Rowset rowset;
        // Set before binding, to show that Initialize does not put the decode-error behaviour back
        // to its starting value.
        rowset.SetDecodeErrorBehavior(CVeskDBARowset1::DecodeErrorEmpty);
        rowset.Initialize(wrapped, CVeskDBAEncryptionKey(first));
        EXPECT_EQ(wrapped->References(), 2);
        EXPECT_EQ(rowset.GetDecodeErrorBehavior(), CVeskDBARowset1::DecodeErrorEmpty);

        // Both forms of Initialize are tried, with and without a key, and each must add its own
        // report.
        rowset.Initialize(other, CVeskDBAEncryptionKey(second));
        rowset.Initialize(other);
        ASSERT_EQ(rowset.reports.size(), 2u);
        EXPECT_EQ(rowset.reports[0].message, veskdba::kMsgAlreadyInitialized);
        EXPECT_EQ(rowset.reports[1].message, veskdba::kMsgAlreadyInitialized);
        EXPECT_EQ(rowset.reports[1].file, "VeskDBARowset");
        // Still only the test's reference: a refused Initialize must not hold on to the rowset it
        // was given, or that rowset would never be freed.
        EXPECT_EQ(other->References(), 1);
        EXPECT_EQ(rowset.GetTarnDBARowset(), wrapped);
        EXPECT_TRUE(
            fake::SameKeys(KeyOf<CVeskDBARowset1>::Get(rowset), CVeskDBAEncryptionKey(first)));
        // A real call proves that the first binding still works, and the zero calls on the other
        // fake show that nothing was sent there.
        EXPECT_EQ(rowset.MoveNext(), 1);
        EXPECT_EQ(other->TotalCalls(), 0);
    }
    // Destroying the rowset gave up its one reference, and nothing else.
    EXPECT_EQ(wrapped->ReleaseCalls(), 1);
    // The one left is the test's own. It keeps the fake alive past the inner scope so that the
    // counts can still be read.
    EXPECT_EQ(wrapped->References(), 1);
    wrapped->Release();
    other->Release();
}

TEST(RowsetBinding, WithoutKeyThePairStaysEmpty) {
    auto* wrapped = new FakeTarnDBARowset();
    {
        CVeskDBARowset1 rowset;
        rowset.Initialize(wrapped);
        // KeyOf reads the key that the rowset holds, so this looks at the stored state and not at
        // the effect of some encryption.
        EXPECT_EQ(KeyOf<CVeskDBARowset1>::Get(rowset).IsNull(), 1);
    }
    wrapped->Release();
}

// A null pointer is ignored silently in both forms, unlike a second binding, which is reported.
// The rowset stays unbound.
TEST(RowsetBinding, NullWrappedChangesNothing) {
    Rowset rowset;
    rowset.Initialize(nullptr);
    rowset.Initialize(nullptr, CVeskDBAEncryptionKey());
    EXPECT_TRUE(rowset.reports.empty());
    EXPECT_EQ(rowset.GetTarnDBARowset(), nullptr);
}

// --- Forwarding --------------------------------------------------------------

TEST_F(RowsetWithFake, NavigationAndEditingForwardResultsUnchanged) {
    // Pairs the name under which the fake counts an operation with the wrapper method that should
    // reach it. The table works because all five methods take no arguments and return int.
    struct Forwarded {
        const char* op;
        int (CVeskDBARowset1::*call)();
    };
    const Forwarded operations[] = {{"MoveNext", &CVeskDBARowset1::MoveNext},
                                    {"IsEOF", &CVeskDBARowset1::IsEOF},
                                    {"AddNew", &CVeskDBARowset1::AddNew},
                                    {"Delete", &CVeskDBARowset1::Delete},
                                    {"Update", &CVeskDBARowset1::Update}};
    for (const Forwarded& f : operations) {
        // These five hand back the library's result as it is, so 7 and -3 must come through
        // unchanged. The cached queries differ: they turn a non-zero result into 1.
        for (int result : {1, 7, -3, 0}) {
            m_wrapped->SetResult(f.op, result);
            EXPECT_EQ((m_rowset.*f.call)(), result) << f.op;
        }
        // Four results were tried, so four calls must have arrived. A lower count would mean that
        // an answer had been remembered, which would break cursor movement.
        EXPECT_EQ(m_wrapped->Calls(f.op), 4) << f.op;
    }
}

// The count goes from 3 to 4 as soon as a column is added to the fake, which a cached count would
// miss. The result is passed on unchanged too, here as 6.
TEST_F(RowsetWithFake, GetColumnCountIsForwardedAndNeverCached) {
    unsigned long count = 0;
    m_wrapped->SetResult("GetColumnCount", 6);
    EXPECT_EQ(m_rowset.GetColumnCount(count), 6);
    EXPECT_EQ(count, 3u);
    m_wrapped->columns.push_back({"Extra"});
    m_wrapped->SetResult("GetColumnCount", 1);
    EXPECT_EQ(m_rowset.GetColumnCount(count), 1);
    EXPECT_EQ(count, 4u);
    m_wrapped->SetResult("GetColumnCount", 0);
    EXPECT_EQ(m_rowset.GetColumnCount(count), 0);
    EXPECT_EQ(count, fake::kLeftColumn);  // as the failing call left it
    EXPECT_EQ(m_wrapped->Calls("GetColumnCount"), 3);
}

// --- Caches ------------------------------------------------------------------

// One cached query: the wrapped operation it asks on a miss, a call that
// gives the answer as text, and the answer expected for the sample columns.
struct CachedCase {
    const char* op;
    std::function<int(CVeskDBARowset1&, std::string&)> ask;
    std::string expected;
    // The text of what the fake writes into the out-parameter when told to fail. The wrapper does
    // not restore the caller's value in that case.
    std::string leftOnFailure;
};

// Each row asks about one fixed sample column and turns the answer into text, so that the same
// three tests can run over numbers, names and flags. A row's op must match the name the fake
// counts under, since it is used to set results, to read counts and to name the test.
const CachedCase kCachedCases[] = {
    {"GetColumnNo",
     [](CVeskDBARowset1& r, std::string& out) {
         unsigned long column = 0;
         // TnENEA_Name is the second sample column, hence the expected "2".
         const int result = r.GetColumnNo("TnENEA_Name", column);
         out = std::to_string(column);
         return result;
     },
     "2", std::to_string(fake::kLeftColumn)},
    {"GetColumnName",
     [](CVeskDBARowset1& r, std::string& out) {
         CString name;
         const int result = r.GetColumnName(2, name);
         out = name.GetString();
         return result;
     },
     "TnENEA_Name", fake::kLeftName},
    {"GetColumnSize",
     [](CVeskDBARowset1& r, std::string& out) {
         unsigned long size = 0;
         const int result = r.GetColumnSize(2ul, size);
         out = std::to_string(size);
         return result;
     },
     "200", std::to_string(fake::kLeftColumn)},
    {"GetColumnType",
     [](CVeskDBARowset1& r, std::string& out) {
         unsigned short type = 0;
         const int result = r.GetColumnType(3ul, type);
         out = std::to_string(type);
         return result;
     },
     "128", std::to_string(fake::kLeftFlag)},
    {"IsColumnExist",
     [](CVeskDBARowset1& r, std::string& out) {
         int exists = 0;
         const int result = r.IsColumnExist("Photo", exists);
         out = std::to_string(exists);
         return result;
     },
     "1", std::to_string(fake::kLeftFlag)},
    {"IsBLOB",
     [](CVeskDBARowset1& r, std::string& out) {
         int isBLOB = 0;
         const int result = r.IsBLOB(3ul, isBLOB);
         out = std::to_string(isBLOB);
         return result;
     },
     "1", std::to_string(fake::kLeftFlag)},
};

// Takes the bound rowset from RowsetWithFake and adds the parameter, so the fixture's checks for
// reports and references run for each cached query as well.
class RowsetCache : public RowsetWithFake, public testing::WithParamInterface<CachedCase> {};

TEST_P(RowsetCache, AsksOnceAndAnswersOneFromThenOn) {
    const CachedCase& c = GetParam();
    // With 5 from the library, the first answer must already be 1. Otherwise a caller would see 5
    // on a miss and 1 on a hit for the same question.
    m_wrapped->SetResult(c.op, 5);  // a non-zero result other than 1
    std::string answer;
    EXPECT_EQ(c.ask(m_rowset, answer), 1);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(c.ask(m_rowset, answer), 1);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(m_wrapped->Calls(c.op), 1);
    // The total also covers operations other than the one under test, so a by-number query that
    // first looked up the name or checked that the column exists would fail here.
    EXPECT_EQ(m_wrapped->TotalCalls(), 1);  // no other query on the way
}

// Two failing calls must both reach the library, and the third, which succeeds, must as well. If a
// failure were cached, the count would stay at 1 and the column would remain unusable after a
// passing error.
TEST_P(RowsetCache, FailureCachesNothingAndLeavesTheWrappedValue) {
    const CachedCase& c = GetParam();
    m_wrapped->SetResult(c.op, 0);
    std::string answer;
    EXPECT_EQ(c.ask(m_rowset, answer), 0);
    EXPECT_EQ(answer, c.leftOnFailure);
    EXPECT_EQ(c.ask(m_rowset, answer), 0);
    EXPECT_EQ(m_wrapped->Calls(c.op), 2);

    m_wrapped->SetResult(c.op, 1);
    EXPECT_EQ(c.ask(m_rowset, answer), 1);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(m_wrapped->Calls(c.op), 3);
}

// The first call has to succeed so that the cache is filled before the fake's columns are
// replaced. Afterwards only one column, Other, is left, so asking the library again about column
// 2, column 3 or Photo could not give the expected answer.
TEST_P(RowsetCache, AnswersOutliveCursorMovesAndEdits) {
    const CachedCase& c = GetParam();
    std::string answer;
    ASSERT_EQ(c.ask(m_rowset, answer), 1);
    // The library would now answer otherwise; the cache does not ask it.
    m_wrapped->columns = {{"Other", 5, 8, 0}};
    EXPECT_EQ(m_rowset.AddNew(), 1);
    EXPECT_EQ(m_rowset.Update(), 1);
    EXPECT_EQ(m_rowset.Delete(), 1);
    EXPECT_EQ(m_rowset.MoveNext(), 1);
    EXPECT_EQ(c.ask(m_rowset, answer), 1);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(m_wrapped->Calls(c.op), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryCache, RowsetCache, testing::ValuesIn(kCachedCases),
                         [](const testing::TestParamInfo<CachedCase>& info) {
                             return std::string(info.param.op);
                         });

// The fake fails here because the name is absent, not because a result was set, and it leaves the
// variable at 31. As with other failures nothing is cached, so the second call asks again.
TEST_F(RowsetWithFake, UnknownNameIsAskedEveryTimeWithoutReport) {
    unsigned long column = 31;
    EXPECT_EQ(m_rowset.GetColumnNo("Missing", column), 0);
    EXPECT_EQ(m_rowset.GetColumnNo("Missing", column), 0);
    EXPECT_EQ(column, 31u);
    EXPECT_EQ(m_wrapped->Calls("GetColumnNo"), 2);
}

// The added "id" is the fourth column. A cache that ignored case would answer the second lookup
// with 1 instead of 4, and would make one library call instead of two.
TEST_F(RowsetWithFake, NamesDifferingInCaseAreSeparateKeys) {
    m_wrapped->columns.push_back({"id", 3, 4, 0});
    unsigned long upper = 0;
    unsigned long lower = 0;
    EXPECT_EQ(m_rowset.GetColumnNo("ID", upper), 1);
    EXPECT_EQ(m_rowset.GetColumnNo("id", lower), 1);
    EXPECT_EQ(upper, 1u);
    EXPECT_EQ(lower, 4u);
    EXPECT_EQ(m_rowset.GetColumnNo("ID", upper), 1);
    EXPECT_EQ(m_rowset.GetColumnNo("id", lower), 1);
    EXPECT_EQ(m_wrapped->Calls("GetColumnNo"), 2);
}

// The caches do not fill each other. Learning that column 2 is called TnENEA_Name does not save
// the later lookup of that name, and finding Photo at 3 does not save asking for the name of
// column 3.
TEST_F(RowsetWithFake, EachCacheIsFilledByItsOwnOperation) {
    CString name;
    ASSERT_EQ(m_rowset.GetColumnName(2, name), 1);
    unsigned long column = 0;
    ASSERT_EQ(m_rowset.GetColumnNo(name, column), 1);
    EXPECT_EQ(m_wrapped->Calls("GetColumnNo"), 1);

    ASSERT_EQ(m_rowset.GetColumnNo("Photo", column), 1);
    ASSERT_EQ(m_rowset.GetColumnName(column, name), 1);
    EXPECT_EQ(m_wrapped->Calls("GetColumnName"), 2);

    // A column number learned by name does not answer an existence question.
    int exists = 0;
    ASSERT_EQ(m_rowset.IsColumnExist("Photo", exists), 1);
    EXPECT_EQ(m_wrapped->Calls("IsColumnExist"), 1);
}

// An absent column is a successful answer with the flag 0, so it is cached, unlike a failed query.
// Flags keep the library's own non-zero value, here 5, and are not reduced to 1.
TEST_F(RowsetWithFake, MissingColumnAndFlagsAreCachedAsGiven) {
    m_wrapped->trueFlag = 5;
    int exists = 9;
    EXPECT_EQ(m_rowset.IsColumnExist("Missing", exists), 1);
    EXPECT_EQ(exists, 0);
    // Reset so that the cached path has to write the 0 itself; without this the old value would
    // pass the check.
    exists = 9;
    EXPECT_EQ(m_rowset.IsColumnExist("Missing", exists), 1);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(m_rowset.IsColumnExist("ID", exists), 1);
    EXPECT_EQ(exists, 5);
    int isBLOB = 9;
    EXPECT_EQ(m_rowset.IsBLOB(1ul, isBLOB), 1);
    EXPECT_EQ(isBLOB, 0);
    EXPECT_EQ(m_rowset.IsBLOB(3ul, isBLOB), 1);
    EXPECT_EQ(isBLOB, 5);

    m_wrapped->trueFlag = 1;  // answers come from the caches from now on
    EXPECT_EQ(m_rowset.IsColumnExist("ID", exists), 1);
    EXPECT_EQ(exists, 5);
    isBLOB = 9;
    EXPECT_EQ(m_rowset.IsBLOB(1ul, isBLOB), 1);
    EXPECT_EQ(isBLOB, 0);
    EXPECT_EQ(m_rowset.IsBLOB(3ul, isBLOB), 1);
    EXPECT_EQ(isBLOB, 5);
    // One call for Missing and one for ID, then one for each of the columns 1 and 3 below. The
    // repeats added none.
    EXPECT_EQ(m_wrapped->Calls("IsColumnExist"), 2);
    EXPECT_EQ(m_wrapped->Calls("IsBLOB"), 2);
}

// --- By-name metadata --------------------------------------------------------

TEST_F(RowsetWithFake, ByNameQueriesGoThroughTheNumberCaches) {
    unsigned long column = 0;
    // Puts the name's number into the cache, so the by-name type query needs only one library
    // call, for the type of column 2.
    ASSERT_EQ(m_rowset.GetColumnNo("TnENEA_Name", column), 1);
    unsigned short type = 0;
    EXPECT_EQ(m_rowset.GetColumnType("TnENEA_Name", type), 1);
    EXPECT_EQ(type, 129);
    EXPECT_EQ(m_wrapped->Calls("GetColumnNo"), 1);
    EXPECT_EQ(m_wrapped->Calls("GetColumnType"), 1);

    unsigned long size = 0;
    int isBLOB = 9;
    EXPECT_EQ(m_rowset.GetColumnSize("Photo", size), 1);
    EXPECT_EQ(m_rowset.IsBLOB("Photo", isBLOB), 1);
    EXPECT_EQ(isBLOB, 1);
    EXPECT_EQ(m_rowset.GetColumnSize("Photo", size), 1);
    EXPECT_EQ(m_rowset.IsBLOB("Photo", isBLOB), 1);
    EXPECT_EQ(m_rowset.GetColumnType("TnENEA_Name", type), 1);
    // Photo adds one name lookup to that of TnENEA_Name. The later by-name calls find both the
    // number and the metadata in the caches, so the other counts stay at 1.
    EXPECT_EQ(m_wrapped->Calls("GetColumnNo"), 2);
    EXPECT_EQ(m_wrapped->Calls("GetColumnSize"), 1);
    EXPECT_EQ(m_wrapped->Calls("IsBLOB"), 1);
    EXPECT_EQ(m_wrapped->Calls("GetColumnType"), 1);
}

// The name lookup fails first, so the by-number query is never reached and the caller's 17 stays.
// The sum of 0 calls confirms it.
TEST_F(RowsetWithFake, ByNameQueryOfAnUnknownNameWritesNothing) {
    unsigned long size = 17;
    unsigned short type = 17;
    int isBLOB = 17;
    EXPECT_EQ(m_rowset.GetColumnSize("Missing", size), 0);
    EXPECT_EQ(m_rowset.GetColumnType("Missing", type), 0);
    EXPECT_EQ(m_rowset.IsBLOB("Missing", isBLOB), 0);
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(isBLOB, 17);
    EXPECT_EQ(m_wrapped->Calls("GetColumnSize") + m_wrapped->Calls("GetColumnType") +
                  m_wrapped->Calls("IsBLOB"),
              0);
}

// Here the name is found and the second step fails. Its 0 is returned, and the out-parameter holds
// what the fake left, in contrast to an unknown name.
TEST_F(RowsetWithFake, ByNameQueryReturnsTheByNumberFailure) {
    m_wrapped->SetResult("GetColumnSize", 0);
    unsigned long size = 0;
    EXPECT_EQ(m_rowset.GetColumnSize("ID", size), 0);
    EXPECT_EQ(size, fake::kLeftColumn);
}

// --- Virtual table -----------------------------------------------------------

// Maps every name to column 3 and counts the lookups.
class RenamingRowset : public CVeskDBARowset1 {
  public:
    int lookups = 0;
    // Answers without calling the base method, so neither its cache nor the library's lookup takes
    // part.
    int GetColumnNo(const char*, unsigned long& column) override {
        ++lookups;
        column = 3;
        return 1;
    }
};

TEST(RowsetVirtualTable, ByNameQueriesUseTheReplacedGetColumnNo) {
    auto* wrapped = new FakeTarnDBARowset(SampleColumns());
    {
        RenamingRowset rowset;
        rowset.Initialize(wrapped);
        unsigned long size = 0;
        unsigned short type = 0;
        int isBLOB = 0;
        EXPECT_EQ(rowset.GetColumnSize("anything", size), 1);
        EXPECT_EQ(rowset.GetColumnType("anything", type), 1);
        EXPECT_EQ(rowset.IsBLOB("anything", isBLOB), 1);
        EXPECT_EQ(type, 128);
        EXPECT_EQ(isBLOB, 1);
        // One lookup for each by-name query, even for the same name: the number cache belongs to
        // the base GetColumnNo, which is replaced here. The type 128 and the BLOB flag are those
        // of Photo, column 3.
        EXPECT_EQ(rowset.lookups, 3);
        EXPECT_EQ(wrapped->Calls("GetColumnNo"), 0);
    }
    wrapped->Release();
}

// Classifies column 1 as its test says, each time it is asked.
class SwitchingRowset : public CVeskDBARowset1 {
  public:
    ColumnType answer = EncodeNone;
    int IsEncodeColumn(unsigned int, ColumnType& type) override {
        type = answer;
        // Follows the base method's convention of returning 0 with EncodeNone and 1 with an
        // encoded type.
        return answer == EncodeNone ? 0 : 1;
    }
};

// The rowset keeps its own classifications, never a derived class's.
TEST(RowsetVirtualTable, EveryOperationAsksTheReplacedClassification) {
    auto* wrapped = new FakeTarnDBARowset(SampleColumns());
    {
        SwitchingRowset rowset;
        rowset.Initialize(wrapped);
        const unsigned char bytes[] = {1, 2};
        EXPECT_EQ(rowset.SetColumnAsBytes(1ul, bytes, 2, 0), 1);
        rowset.answer = CVeskDBARowset1::Encode64;
        // Raw bytes are refused for a column classified as Encode64, and the call does not reach
        // the library. With the answer back at EncodeNone the write works again, which makes two
        // library calls for three attempts.
        EXPECT_EQ(rowset.SetColumnAsBytes(1ul, bytes, 2, 0), 0);
        rowset.answer = CVeskDBARowset1::EncodeNone;
        EXPECT_EQ(rowset.SetColumnAsBytes(1ul, bytes, 2, 0), 1);
        EXPECT_EQ(wrapped->Calls("SetColumnAsBytes"), 2);
    }
    wrapped->Release();
}

TEST(RowsetVirtualTable, OperationsUseTheReplacedConnectCheck) {
    auto* wrapped = new FakeTarnDBARowset(SampleColumns());
    {
        // Refusing replaces the connect check with one that says no and counts how often it is
        // asked. The rowset is in fact bound, so any operation that tested the pointer itself
        // would get through to the fake.
        fake::Refusing<fake::Recording<CVeskDBARowset1>> rowset;
        rowset.Initialize(wrapped);
        unsigned long number = 0;
        unsigned short type = 0;
        int flag = 0;
        CString name;
        EXPECT_EQ(rowset.MoveNext(), 0);
        EXPECT_EQ(rowset.IsEOF(), 0);
        EXPECT_EQ(rowset.AddNew(), 0);
        EXPECT_EQ(rowset.Delete(), 0);
        EXPECT_EQ(rowset.Update(), 0);
        EXPECT_EQ(rowset.GetColumnCount(number), 0);
        EXPECT_EQ(rowset.GetColumnNo("ID", number), 0);
        EXPECT_EQ(rowset.GetColumnName(1, name), 0);
        EXPECT_EQ(rowset.GetColumnSize(1ul, number), 0);
        EXPECT_EQ(rowset.GetColumnType(1ul, type), 0);
        EXPECT_EQ(rowset.IsColumnExist("ID", flag), 0);
        EXPECT_EQ(rowset.IsBLOB(1ul, flag), 0);
        // Twelve operations, one check each. An operation that checked twice would raise this
        // number, and one that skipped the check would lower it.
        EXPECT_EQ(rowset.checks, 12);
        // By name: the one check is GetColumnNo's.
        EXPECT_EQ(rowset.GetColumnType("ID", type), 0);
        EXPECT_EQ(rowset.checks, 13);
        EXPECT_EQ(wrapped->TotalCalls(), 0);
        // The operations add no report of their own when the check refuses, so reporting is left
        // to the check.
        EXPECT_TRUE(rowset.reports.empty());
        EXPECT_EQ(rowset.GetTarnDBARowset(), wrapped);
    }
    wrapped->Release();
}

}  // namespace
