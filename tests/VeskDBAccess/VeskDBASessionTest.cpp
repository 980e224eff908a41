/*
 * Drives CVeskDBASession1 on top of a fake database session that counts references and calls and
 * returns scripted results. A test passes the fixture's m_wrapped to Initialize, runs operations
 * on the wrapper, then checks both sides: the reports the session recorded and what reached the
 * fake. Key pairs are compared on the session and on the rowsets and commands it hands out.
 * Expected reference counts include the reference held by the test or fixture, so a fake that a
 * test creates itself also needs its own Release at the end.
 */
#include <gtest/gtest.h>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

using fake::FakeTarnDBACommand;
using fake::FakeTarnDBARowset;
using fake::FakeTarnDBASession;
using fake::KeyOf;
using Session = fake::Recording<CVeskDBASession1>;

void ExpectOneReport(const Session& session, const char* message) {
    fake::ExpectOneReport(session.reports, "VeskDBASession", message);
}

// The decode and encode keys are generated separately, so the two halves of m_pair can be told
// apart when a copied pair is compared with it.
class SessionWithFake
    : public fake::WithFake<FakeTarnDBASession, FakeTarnDBARowset, FakeTarnDBACommand> {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a key
        // that was not generated.
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_decodeKey), 1);
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_encodeKey), 1);
        m_pair = CVeskDBAEncryptionKey(m_decodeKey, m_encodeKey);
    }
    CTarnBpEncryptionKey m_decodeKey;
    CTarnBpEncryptionKey m_encodeKey;
    CVeskDBAEncryptionKey m_pair;
};

TEST(SessionUnbound, EveryOperationFailsWithoutCallingTheLibrary) {
    using Call = int (*)(CVeskDBASession1&);
    // Lambdas without captures convert to plain function pointers, which lets operations with
    // different parameters share one table.
    const Call calls[] = {
        [](CVeskDBASession1& s) { return s.StartTransaction(); },
        [](CVeskDBASession1& s) { return s.Commit(); },
        [](CVeskDBASession1& s) { return s.Rollback(); },
        [](CVeskDBASession1& s) {
            CVeskDBARowset1* out = nullptr;
            const int result = s.OpenRowset(&out, "t", 0, 0);
            EXPECT_EQ(out, nullptr);
            return result;
        },
        [](CVeskDBASession1& s) {
            CVeskDBACommand1* out = nullptr;
            const int result = s.CreateCommand(&out);
            EXPECT_EQ(out, nullptr);
            return result;
        },
    };
    for (const Call call : calls) {
        // Reports pile up in the session, so each call gets a new one; otherwise the second call
        // would already see two reports.
        Session session;
        EXPECT_EQ(call(session), 0);
        ExpectOneReport(session, veskdba::kMsgNotInitialized);
    }
}

// Both overloads take null quietly: no report is made and the session stays unbound.
TEST(SessionUnbound, InitializeWithNullChangesNothing) {
    Session session;
    session.Initialize(nullptr);
    session.Initialize(nullptr, CVeskDBAEncryptionKey());
    EXPECT_TRUE(session.reports.empty());
    EXPECT_EQ(session.GetTarnDBASession(), nullptr);
}

TEST_F(SessionWithFake, SecondInitializeIsRefused) {
    Session session;
    session.Initialize(m_wrapped);
    // One reference is the fixture's, the other was taken by Initialize.
    EXPECT_EQ(m_wrapped->References(), 2);
    auto* other = new FakeTarnDBASession();
    session.Initialize(other, m_pair);
    ExpectOneReport(session, veskdba::kMsgAlreadyInitialized);
    // Still only the test's own reference: the refused call must not keep one, or the Release at
    // the end would leave the object alive.
    EXPECT_EQ(other->References(), 1);
    EXPECT_EQ(session.GetTarnDBASession(), m_wrapped);
    // The first Initialize gave no key, so a pair copied before the refusal would show here.
    EXPECT_EQ(KeyOf<CVeskDBASession1>::Get(session).IsNull(), 1);  // no key copied
    EXPECT_EQ(session.Commit(), 1);
    EXPECT_EQ(m_wrapped->Calls("Commit"), 1);
    EXPECT_EQ(other->TotalCalls(), 0);
    other->Release();
}

TEST_F(SessionWithFake, TransactionsForwardResultsUnchanged) {
    Session session;
    session.Initialize(m_wrapped);
    // Three different results, one of them negative, would expose a wrapper that reduced them to 0
    // and 1. The 0 from Commit is passed on without a report.
    m_wrapped->SetResult("StartTransaction", 3);
    m_wrapped->SetResult("Commit", 0);
    m_wrapped->SetResult("Rollback", -1);
    EXPECT_EQ(session.StartTransaction(), 3);
    EXPECT_EQ(session.Commit(), 0);
    EXPECT_EQ(session.Rollback(), -1);
    EXPECT_EQ(session.Commit(), 0);  // no transaction state of its own
    EXPECT_EQ(m_wrapped->Calls("Commit"), 2);
    EXPECT_TRUE(session.reports.empty());
}

TEST_F(SessionWithFake, HandsOutRowsetsAndCommandsWithItsKeyPair) {
    auto* wrappedRowset = new FakeTarnDBARowset();
    auto* wrappedCommand = new FakeTarnDBACommand();
    m_wrapped->nextRowset = wrappedRowset;
    m_wrapped->nextCommand = wrappedCommand;
    m_wrapped->SetResult("OpenRowset", 9);  // any non-zero result succeeds
    Session session;
    session.Initialize(m_wrapped, m_pair);

    CVeskDBARowset1* rowset = nullptr;
    // The fake's 9 comes back as 1: handing out an object gives plain success, unlike the
    // transaction calls, which pass the number through.
    ASSERT_EQ(session.OpenRowset(&rowset, "SELECT 1", 1, 25), 1);
    EXPECT_EQ(m_wrapped->lastSource, "SELECT 1");
    EXPECT_EQ(m_wrapped->lastMode, 1);
    EXPECT_EQ(m_wrapped->lastMaxRows, 25u);
    EXPECT_EQ(rowset->GetTarnDBARowset(), wrappedRowset);
    // The test holds one reference and the new wrapper the other.
    EXPECT_EQ(wrappedRowset->References(), 2);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBARowset1>::Get(*rowset), m_pair));

    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(session.CreateCommand(&command), 1);
    EXPECT_EQ(command->GetTarnDBACommand(), wrappedCommand);
    EXPECT_EQ(wrappedCommand->References(), 2);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBACommand1>::Get(*command), m_pair));
    EXPECT_TRUE(session.reports.empty());

    rowset->Release();
    command->Release();
    // Releasing the wrapper gives up its reference alone. The count has to be read before the
    // test's own Release, which may destroy the fake.
    EXPECT_EQ(wrappedRowset->References(), 1);
    EXPECT_EQ(wrappedCommand->References(), 1);
    wrappedRowset->Release();
    wrappedCommand->Release();
}

// A session initialized without keys must pass on a null pair, not leave the children with
// something else.
TEST_F(SessionWithFake, ChildrenOfAnUnkeyedSessionCarryAnEmptyPair) {
    Session session;
    session.Initialize(m_wrapped);
    CVeskDBARowset1* rowset = nullptr;
    CVeskDBACommand1* command = nullptr;
    ASSERT_EQ(session.OpenRowset(&rowset, "t", 0, 0), 1);
    ASSERT_EQ(session.CreateCommand(&command), 1);
    EXPECT_EQ(KeyOf<CVeskDBARowset1>::Get(*rowset).IsNull(), 1);
    EXPECT_EQ(KeyOf<CVeskDBACommand1>::Get(*command).IsNull(), 1);
    rowset->Release();
    command->Release();
}

TEST_F(SessionWithFake, FailedHandOutsReportAndLeaveOutUntouched) {
    m_wrapped->SetResult("OpenRowset", 0);
    m_wrapped->SetResult("CreateCommand", 0);
    {
        // Each half has a session of its own, so that exactly one report can be expected in both.
        Session session;
        session.Initialize(m_wrapped);
        // The out pointer starts at a real object instead of null, so a failing call that merely
        // cleared it would be caught too.
        CVeskDBARowset1 sentinel;
        CVeskDBARowset1* out = &sentinel;
        EXPECT_EQ(session.OpenRowset(&out, "t", 0, 0), 0);
        EXPECT_EQ(out, &sentinel);
        ExpectOneReport(session, veskdba::kMsgRowsetCreateFailed);
    }
    {
        Session session;
        session.Initialize(m_wrapped);
        CVeskDBACommand1 sentinel;
        CVeskDBACommand1* out = &sentinel;
        EXPECT_EQ(session.CreateCommand(&out), 0);
        EXPECT_EQ(out, &sentinel);
        ExpectOneReport(session, veskdba::kMsgCommandCreateFailed);
    }
}

TEST_F(SessionWithFake, CopiesShareTheWrappedSession) {
    auto* other = new FakeTarnDBASession();
    {
        CVeskDBASession1 session;
        session.Initialize(m_wrapped, m_pair);
        CVeskDBASession1 copy(session);
        // The fixture, session and copy hold one reference each.
        EXPECT_EQ(m_wrapped->References(), 3);
        EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBASession1>::Get(copy), m_pair));

        CVeskDBASession1 target;
        target.Initialize(other);
        target = copy;
        // Initialize had raised this to 2; the assignment must give up the target's old session,
        // leaving the test's reference.
        EXPECT_EQ(other->References(), 1);
        EXPECT_EQ(m_wrapped->References(), 4);
        EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBASession1>::Get(target), m_pair));
        // Assigning an object to itself must neither drop nor add a reference, so the count stays
        // at 4.
        CVeskDBASession1& self = target;
        target = self;
        EXPECT_EQ(m_wrapped->References(), 4);
    }
    other->Release();
}

TEST_F(SessionWithFake, OperationsUseTheReplacedConnectCheck) {
    fake::Refusing<CVeskDBASession1> session;
    session.Initialize(m_wrapped);
    CVeskDBARowset1* rowset = nullptr;
    CVeskDBACommand1* command = nullptr;
    EXPECT_EQ(session.StartTransaction(), 0);
    EXPECT_EQ(session.Commit(), 0);
    EXPECT_EQ(session.Rollback(), 0);
    EXPECT_EQ(session.OpenRowset(&rowset, "t", 0, 0), 0);
    EXPECT_EQ(session.CreateCommand(&command), 0);
    // One check for each of the five operations. A refusal ends the operation before the wrapped
    // session is called, although one is set.
    EXPECT_EQ(session.checks, 5);
    EXPECT_EQ(m_wrapped->TotalCalls(), 0);
}

}  // namespace
