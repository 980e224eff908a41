/*
 * Tests for the data source wrapper, run mostly against a fake, with one case that opens through
 * the real factory. The wrapper binds once, by Initialize or Open, and then forwards calls,
 * refuses further bindings and hands its key pair to the sessions it creates. Its own refusals and
 * a failed session creation leave a report, while failures of the wrapped Close, IsConnect,
 * GetConnect and Open pass through without one. Copies share the wrapped object by reference
 * counting.
 */
#include <gtest/gtest.h>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

using fake::FakeTarnDBADataSource;
using fake::FakeTarnDBASession;
using fake::KeyOf;
using DataSource = fake::Recording<CVeskDBADataSource1>;

void ExpectOneReport(const DataSource& dataSource, const char* message) {
    // Stops here if the helper fails fatally; with an empty report list, the access to reports[0]
    // below would be out of bounds.
    ASSERT_NO_FATAL_FAILURE(
        fake::ExpectOneReport(dataSource.reports, "VeskDBADataSource", message));
    EXPECT_GT(dataSource.reports[0].line, 0);
    EXPECT_STREQ(dataSource.GetTarnErrorMessage(), message);  // stored in the record too
}

class DataSourceWithFake : public fake::WithFake<FakeTarnDBADataSource, FakeTarnDBASession> {
  protected:
    void SetUp() override { ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1); }
    CTarnBpEncryptionKey m_key;
};

// A fresh data source in each block lets every operation start with an empty report list.
TEST(DataSourceUnbound, EveryOperationFailsWithOneReport) {
    {
        DataSource dataSource;
        EXPECT_EQ(dataSource.Close(), 0);
        ExpectOneReport(dataSource, veskdba::kMsgNotInitialized);
    }
    {
        DataSource dataSource;
        // Non-empty starting values show that the failed call leaves both outputs alone.
        CString a = "a";
        CString b = "b";
        EXPECT_EQ(dataSource.GetConnect(a, b), 0);
        ExpectOneReport(dataSource, veskdba::kMsgNotInitialized);
        EXPECT_EQ(a, "a");
        EXPECT_EQ(b, "b");
    }
    {
        DataSource dataSource;
        // IsConnect differs from GetConnect here: even when it fails unbound, it writes its
        // output, turning 9 into 0.
        int connected = 9;
        EXPECT_EQ(dataSource.IsConnect(connected), 0);
        ExpectOneReport(dataSource, veskdba::kMsgNotInitialized);
        EXPECT_EQ(connected, 0);
    }
    {
        DataSource dataSource;
        // Its address is a marker for an untouched output pointer.
        CVeskDBASession1 sentinel;
        CVeskDBASession1* out = &sentinel;
        EXPECT_EQ(dataSource.CreateSession(&out), 0);
        ExpectOneReport(dataSource, veskdba::kMsgNotInitialized);
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(dataSource.GetTarnDBADataSource(), nullptr);
        EXPECT_EQ(dataSource.reports.size(), 1u);  // the accessor reports nothing
    }
}

TEST(DataSourceUnbound, InitializeWithNullChangesNothing) {
    DataSource dataSource;
    dataSource.Initialize(nullptr);
    dataSource.Initialize(nullptr, CVeskDBAEncryptionKey());
    EXPECT_TRUE(dataSource.reports.empty());
    EXPECT_EQ(dataSource.GetTarnDBADataSource(), nullptr);

    auto* wrapped = new FakeTarnDBADataSource();
    dataSource.Initialize(wrapped);  // still bindable
    EXPECT_EQ(dataSource.GetTarnDBADataSource(), wrapped);
    wrapped->Release();
}

TEST_F(DataSourceWithFake, BindsOnceAndRefusesEveryLaterBinding) {
    DataSource dataSource;
    dataSource.Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
    EXPECT_EQ(m_wrapped->References(), 2);
    EXPECT_EQ(dataSource.GetTarnDBADataSource(), m_wrapped);
    EXPECT_EQ(m_wrapped->References(), 2);  // the accessor takes no reference

    auto* other = new FakeTarnDBADataSource();
    dataSource.Initialize(other);
    dataSource.Initialize(other, CVeskDBAEncryptionKey());
    EXPECT_EQ(dataSource.Open("SQLite", ":memory:", "", ""), 0);
    EXPECT_EQ(dataSource.Open("SQLite", ":memory:", "", "", CVeskDBAEncryptionKey()), 0);
    // Two Initialize and two Open calls, with and without a key pair, give one report apiece.
    ASSERT_EQ(dataSource.reports.size(), 4u);
    for (const fake::Report& report : dataSource.reports) {
        EXPECT_EQ(report.message, veskdba::kMsgAlreadyConnected);
        EXPECT_EQ(report.file, "VeskDBADataSource");
    }
    // No refused call kept a reference to the other data source.
    EXPECT_EQ(other->References(), 1);
    EXPECT_EQ(dataSource.GetTarnDBADataSource(), m_wrapped);
    EXPECT_EQ(m_wrapped->Calls("Open"), 0);
    // Some refused calls carried an empty key pair; the pair stored by the first binding must
    // outlast them.
    EXPECT_EQ(KeyOf<CVeskDBADataSource1>::Get(dataSource).m_DecodeKey.GetHandle(),
              m_key.GetHandle());
    other->Release();
}

TEST_F(DataSourceWithFake, ForwardsResultsAndValuesUnchanged) {
    DataSource dataSource;
    dataSource.Initialize(m_wrapped);
    // Results other than 1 show that the wrapper returns the wrapped value as it is and does not
    // reduce it to success or failure.
    m_wrapped->SetResult("Close", 7);
    m_wrapped->SetResult("IsConnect", 5);
    m_wrapped->SetResult("GetConnect", 3);
    m_wrapped->connected = 4;

    EXPECT_EQ(dataSource.Close(), 7);
    int connected = 0;
    EXPECT_EQ(dataSource.IsConnect(connected), 5);
    EXPECT_EQ(connected, 4);
    CString provider;
    CString source;
    EXPECT_EQ(dataSource.GetConnect(provider, source), 3);
    EXPECT_EQ(provider, "FakeProvider");
    EXPECT_EQ(source, "fake.db");

    // Failures pass through without a report of the wrapper's own; Close
    // leaves the data source bound.
    m_wrapped->SetResult("Close", 0);
    m_wrapped->SetResult("IsConnect", 0);
    m_wrapped->SetResult("GetConnect", 0);
    EXPECT_EQ(dataSource.Close(), 0);
    // Once bound, the wrapper does not reset the output on failure: 8 stays, whereas the unbound
    // call writes 0.
    connected = 8;
    EXPECT_EQ(dataSource.IsConnect(connected), 0);
    EXPECT_EQ(connected, 8);
    EXPECT_EQ(dataSource.GetConnect(provider, source), 0);
    EXPECT_TRUE(dataSource.reports.empty());
    EXPECT_EQ(dataSource.GetTarnDBADataSource(), m_wrapped);
}

TEST_F(DataSourceWithFake, CreateSessionHandsOutABoundSessionWithTheKeyPair) {
    auto* wrappedSession = new FakeTarnDBASession();
    m_wrapped->nextSession = wrappedSession;
    // The first key decodes and the second, here empty, encodes. Unequal halves reveal a swap, or
    // one half being used for both.
    const CVeskDBAEncryptionKey pair(m_key, CTarnBpEncryptionKey());
    DataSource dataSource;
    dataSource.Initialize(m_wrapped, pair);

    CVeskDBASession1* session = nullptr;
    ASSERT_EQ(dataSource.CreateSession(&session), 1);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetTarnDBASession(), wrappedSession);
    // The test's reference and the session's own: the one handed over is given up.
    EXPECT_EQ(wrappedSession->References(), 2);
    // The caller receives the session with a single reference, so the one Release below destroys
    // it and drops its hold on the wrapped session.
    EXPECT_EQ(fake::RefCount(session), 1u);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBASession1>::Get(*session), pair));

    // The session outlives the data source and keeps no pointer to it.
    EXPECT_EQ(session->Commit(), 1);
    session->Release();
    EXPECT_EQ(wrappedSession->References(), 1);
    wrappedSession->Release();
}

TEST_F(DataSourceWithFake, FailedCreateSessionReportsAndLeavesOutUntouched) {
    m_wrapped->SetResult("CreateSession", 0);
    DataSource dataSource;
    dataSource.Initialize(m_wrapped);
    CVeskDBASession1 sentinel;
    CVeskDBASession1* out = &sentinel;
    EXPECT_EQ(dataSource.CreateSession(&out), 0);
    EXPECT_EQ(out, &sentinel);
    ExpectOneReport(dataSource, veskdba::kMsgSessionCreateFailed);
}

TEST_F(DataSourceWithFake, CopiesShareTheWrappedDataSource) {
    auto* other = new FakeTarnDBADataSource();
    {
        DataSource dataSource;
        dataSource.Initialize(m_wrapped, CVeskDBAEncryptionKey(m_key));
        {
            CVeskDBADataSource1 copy(dataSource);
            // The references are those of the test, the data source and the copy.
            EXPECT_EQ(m_wrapped->References(), 3);
            EXPECT_EQ(copy.GetTarnDBADataSource(), m_wrapped);
            EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBADataSource1>::Get(copy),
                                       KeyOf<CVeskDBADataSource1>::Get(dataSource)));
        }
        EXPECT_EQ(m_wrapped->References(), 2);
        EXPECT_EQ(dataSource.Close(), 1);  // the original goes on working

        CVeskDBADataSource1 target;
        target.Initialize(other);
        target = dataSource;
        // The target released its former data source before or after taking the new one; either
        // way just the test's reference is left.
        EXPECT_EQ(other->References(), 1);
        EXPECT_EQ(m_wrapped->References(), 3);
        EXPECT_EQ(target.GetTarnDBADataSource(), m_wrapped);
        EXPECT_EQ(KeyOf<CVeskDBADataSource1>::Get(target).m_EncodeKey.GetHandle(),
                  m_key.GetHandle());

        // Self-assignment has to leave the count at 3: no extra reference taken and none lost.
        CVeskDBADataSource1& self = target;
        target = self;
        EXPECT_EQ(m_wrapped->References(), 3);

        CVeskDBADataSource1 unbound;
        target = unbound;  // an unbound source: the target gives its reference up
        EXPECT_EQ(target.GetTarnDBADataSource(), nullptr);
        EXPECT_EQ(m_wrapped->References(), 2);
    }
    other->Release();
}

TEST_F(DataSourceWithFake, DestructionReleasesOnce) {
    auto* dataSource = new CVeskDBADataSource1();
    dataSource->Initialize(m_wrapped);
    // Counting the calls, not just the balance, rules out a surplus AddRef and Release pair that
    // would cancel out.
    EXPECT_EQ(m_wrapped->AddRefCalls(), 1);
    dataSource->Release();
    EXPECT_EQ(m_wrapped->ReleaseCalls(), 1);
    // Destruction gives the reference up without calling Close on the wrapped data source.
    EXPECT_EQ(m_wrapped->TotalCalls(), 0);
}

// Open goes through the database library's factory: a failed opening keeps
// the data source bound to the unopened data source and stores no key.
TEST(DataSourceOpen, FailedKeyedOpenStaysBoundWithoutKey) {
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
    DataSource dataSource;
    EXPECT_EQ(dataSource.Open("NoSuchProvider", "x", "", "", CVeskDBAEncryptionKey(key)), 0);
    EXPECT_TRUE(dataSource.reports.empty());  // the database library's failure alone
    EXPECT_NE(dataSource.GetTarnDBADataSource(), nullptr);
    // The key pair was passed to Open, but since the opening failed it was not stored.
    EXPECT_EQ(KeyOf<CVeskDBADataSource1>::Get(dataSource).IsNull(), 1);

    // A failed Open already used up the one binding, so a second attempt is refused as connected.
    // Retrying takes a new wrapper.
    EXPECT_EQ(dataSource.Open("NoSuchProvider", "x", "", ""), 0);
    ExpectOneReport(dataSource, veskdba::kMsgAlreadyConnected);
}

// Every call between operations goes through the virtual table.
TEST_F(DataSourceWithFake, OperationsUseTheReplacedConnectCheck) {
    fake::Refusing<CVeskDBADataSource1> dataSource;
    dataSource.Initialize(m_wrapped);
    // Starts non-zero so that the 0 expected below has to come from IsConnect, which clears its
    // output even when the check refuses.
    int connected = 3;
    CString a;
    CString b;
    CVeskDBASession1* out = nullptr;
    EXPECT_EQ(dataSource.Close(), 0);
    EXPECT_EQ(dataSource.IsConnect(connected), 0);
    EXPECT_EQ(dataSource.GetConnect(a, b), 0);
    EXPECT_EQ(dataSource.CreateSession(&out), 0);
    // Four operations, one check apiece; none of them bypasses the override.
    EXPECT_EQ(dataSource.checks, 4);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_wrapped->TotalCalls(), 0);
    // The replaced check records no error, and the operations add none of their own after a
    // refusal.
    EXPECT_EQ(dataSource.HasTarnErrorInfo(), 0);
}

}  // namespace
