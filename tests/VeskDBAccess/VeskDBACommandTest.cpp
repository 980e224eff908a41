/*
 * Checks that CVeskDBACommand1 passes its calls on to the command it wraps, with a counting fake
 * in that place. The unbound tests skip Initialize and expect a result of 0 with a report; the
 * others bind m_wrapped, script its answers through SetResult and read back what it recorded.
 * Ownership is checked through References(): the fixture holds one reference to m_wrapped and each
 * bound command one more, so a count that is off by one means a leaked or missing AddRef or
 * Release.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

using fake::FakeTarnDBACommand;
using fake::FakeTarnDBARowset;
using fake::KeyOf;
using Command = fake::Recording<CVeskDBACommand1>;

void ExpectOneReport(const Command& command, const char* message) {
    fake::ExpectOneReport(command.reports, "VeskDBACommand", message);
}

class CommandWithFake : public fake::WithFake<FakeTarnDBACommand, FakeTarnDBARowset> {};

TEST(CommandUnbound, ExecuteAndOpenRowsetFail) {
    {
        Command command;
        EXPECT_EQ(command.Execute("DELETE FROM t", 0), 0);
        ExpectOneReport(command, veskdba::kMsgNotInitialized);
    }
    {
        Command command;
        CVeskDBARowset1* out = nullptr;
        EXPECT_EQ(command.OpenRowset(&out, "t", 0, 0), 0);
        EXPECT_EQ(out, nullptr);
        ExpectOneReport(command, veskdba::kMsgNotInitialized);
    }
}

TEST(CommandUnbound, BindingsFail) {
    const unsigned char byte = 1;
    const std::vector<std::function<int(Command&)>> binds = {
        [](Command& c) { return c.BindNull(1); },
        [](Command& c) { return c.BindLong(1, 1); },
        [](Command& c) { return c.BindDouble(1, 1.5); },
        [](Command& c) { return c.BindDecimal(1, 15, 1); },
        [](Command& c) { return c.BindString(1, "a"); },
        [&byte](Command& c) { return c.BindBytes(1, &byte, 1); },
        [](Command& c) { return c.ClearBindings(); },
    };
    for (const auto& bind : binds) {
        // A new command for each binding, since ExpectOneReport wants exactly one report and a
        // shared command would gather seven.
        Command command;
        EXPECT_EQ(bind(command), 0);
        ExpectOneReport(command, veskdba::kMsgNotInitialized);
    }
}

// Both overloads ignore a null command without a report, and the object stays unbound.
TEST(CommandUnbound, InitializeWithNullChangesNothing) {
    Command command;
    command.Initialize(nullptr);
    command.Initialize(nullptr, CVeskDBAEncryptionKey());
    EXPECT_TRUE(command.reports.empty());
    EXPECT_EQ(command.GetTarnDBACommand(), nullptr);
}

TEST_F(CommandWithFake, ExecuteForwardsArgumentsAndResult) {
    Command command;
    command.Initialize(m_wrapped);
    m_wrapped->SetResult("Execute", 12);
    EXPECT_EQ(command.Execute("UPDATE t SET a = 1", 30), 12);
    EXPECT_EQ(m_wrapped->lastSql, "UPDATE t SET a = 1");
    EXPECT_EQ(m_wrapped->lastTimeout, 30u);
    // A 0 that comes from the wrapped command is handed through as the result, without a report
    // from the wrapper; the unbound case above does report.
    m_wrapped->SetResult("Execute", 0);
    EXPECT_EQ(command.Execute("bad", 0), 0);
    EXPECT_TRUE(command.reports.empty());
}

TEST_F(CommandWithFake, SecondInitializeIsRefused) {
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
    Command command;
    command.Initialize(m_wrapped, CVeskDBAEncryptionKey(key));
    auto* other = new FakeTarnDBACommand();
    command.Initialize(other);
    ExpectOneReport(command, veskdba::kMsgAlreadyInitialized);
    // Still the test's own reference alone: the refused call took none, and the first command and
    // its key stay in place.
    EXPECT_EQ(other->References(), 1);
    EXPECT_EQ(command.GetTarnDBACommand(), m_wrapped);
    EXPECT_EQ(KeyOf<CVeskDBACommand1>::Get(command).m_DecodeKey.GetHandle(), key.GetHandle());
    other->Release();
}

TEST_F(CommandWithFake, OpenRowsetHandsOutARowsetWithTheKeyPair) {
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
    const CVeskDBAEncryptionKey pair(key);
    auto* wrappedRowset = new FakeTarnDBARowset();
    m_wrapped->nextRowset = wrappedRowset;
    Command command;
    command.Initialize(m_wrapped, pair);

    CVeskDBARowset1* rowset = nullptr;
    ASSERT_EQ(command.OpenRowset(&rowset, "SELECT a FROM t", 0, 3), 1);
    EXPECT_EQ(m_wrapped->lastSource, "SELECT a FROM t");
    EXPECT_EQ(m_wrapped->lastMode, 0);
    EXPECT_EQ(m_wrapped->lastMaxRows, 3u);
    EXPECT_EQ(rowset->GetTarnDBARowset(), wrappedRowset);
    // One reference is the test's, the other goes away with rowset->Release() below, which brings
    // the count back to 1.
    EXPECT_EQ(wrappedRowset->References(), 2);
    EXPECT_TRUE(fake::SameKeys(KeyOf<CVeskDBARowset1>::Get(*rowset), pair));
    rowset->Release();
    EXPECT_EQ(wrappedRowset->References(), 1);
    wrappedRowset->Release();
}

TEST_F(CommandWithFake, FailedOpenRowsetReportsAndLeavesOutUntouched) {
    m_wrapped->SetResult("OpenRowset", 0);
    Command command;
    command.Initialize(m_wrapped);
    // A non-null start value tells "left untouched" apart from "set to null", which a null pointer
    // could not.
    CVeskDBARowset1 sentinel;
    CVeskDBARowset1* out = &sentinel;
    EXPECT_EQ(command.OpenRowset(&out, "t", 0, 0), 0);
    EXPECT_EQ(out, &sentinel);
    ExpectOneReport(command, veskdba::kMsgRowsetCreateFailed);
}

// Counts for m_wrapped: 1 for the fixture, 2 with command, 3 with copy, 2 again once copy is gone.
// The assignment must drop target's old reference (other falls from 2 to 1) and take a new one on
// m_wrapped (3).
TEST_F(CommandWithFake, CopiesShareTheWrappedCommand) {
    auto* other = new FakeTarnDBACommand();
    {
        CVeskDBACommand1 command;
        command.Initialize(m_wrapped);
        {
            CVeskDBACommand1 copy(command);
            EXPECT_EQ(m_wrapped->References(), 3);
        }
        EXPECT_EQ(m_wrapped->References(), 2);
        CVeskDBACommand1 target;
        target.Initialize(other);
        target = command;
        EXPECT_EQ(other->References(), 1);
        EXPECT_EQ(m_wrapped->References(), 3);
        EXPECT_EQ(target.Execute("x", 0), 1);
        EXPECT_EQ(m_wrapped->Calls("Execute"), 1);
    }
    other->Release();
}

TEST_F(CommandWithFake, OperationsUseTheReplacedConnectCheck) {
    fake::Refusing<CVeskDBACommand1> command;
    command.Initialize(m_wrapped);
    CVeskDBARowset1* rowset = nullptr;
    EXPECT_EQ(command.Execute("x", 0), 0);
    EXPECT_EQ(command.OpenRowset(&rowset, "t", 0, 0), 0);
    // One check for each of the two operations, and a refusal stops both before they reach the
    // wrapped command.
    EXPECT_EQ(command.checks, 2);
    EXPECT_EQ(m_wrapped->TotalCalls(), 0);
}

}  // namespace
