/*
 * Creates the wrapper classes by id through the factory and checks their state before anything is
 * opened: no wrapped library object, and for the rowset a first operation that fails and leaves a
 * message. The caller owns the reference it receives and has to release it. Further tests cover
 * ids the factory rejects and how the error record, but not the reference count, passes from one
 * base class object to another.
 */
#include <gtest/gtest.h>

#include "FakeTarnDBA.h"
#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace {

TEST(VeskDBACreateInstance, CreatesEachClassUnbound) {
    CTarnBaseClass* object = nullptr;

    ASSERT_EQ(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object), 1);
    // dynamic_cast gives null for an object of another class, so this ties the id to the class it
    // must create.
    auto* dataSource = dynamic_cast<CVeskDBADataSource1*>(object);
    ASSERT_NE(dataSource, nullptr);
    EXPECT_EQ(dataSource->GetTarnDBADataSource(), nullptr);
    EXPECT_EQ(fake::RefCount(object), 1u);
    object->Release();

    ASSERT_EQ(VeskDBACreateInstance(CIDVDA_SESSION1, &object), 1);
    auto* session = dynamic_cast<CVeskDBASession1*>(object);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetTarnDBASession(), nullptr);
    object->Release();

    ASSERT_EQ(VeskDBACreateInstance(CIDVDA_COMMAND1, &object), 1);
    auto* command = dynamic_cast<CVeskDBACommand1*>(object);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetTarnDBACommand(), nullptr);
    object->Release();

    ASSERT_EQ(VeskDBACreateInstance(CIDVDA_ROWSET1, &object), 1);
    auto* rowset = dynamic_cast<CVeskDBARowset1*>(object);
    ASSERT_NE(rowset, nullptr);
    EXPECT_EQ(rowset->GetTarnDBARowset(), nullptr);
    EXPECT_EQ(rowset->GetDecodeErrorBehavior(), CVeskDBARowset1::DecodeErrorFail);
    EXPECT_EQ(rowset->HasTarnErrorInfo(), 0);  // the accessor reports nothing
    // Its first operation that needs the wrapped rowset fails.
    EXPECT_EQ(rowset->MoveNext(), 0);
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), veskdba::kMsgNotInitialized);
    object->Release();
}

TEST(VeskDBACreateInstance, UnknownIdsLeaveOutUntouched) {
    // -2147483647 - 1 is the smallest 32-bit int; 2147483648 as a literal would not fit an int
    // before the minus is applied.
    for (int id : {0, -1, 6, 7, 1000, -2147483647 - 1}) {
        // A real address rather than null, so an out pointer cleared on failure is noticed too.
        CTarnBaseClass sentinel;
        CTarnBaseClass* object = &sentinel;
        EXPECT_EQ(VeskDBACreateInstance(static_cast<CIDVDACCESS>(id), &object), 0) << id;
        EXPECT_EQ(object, &sentinel) << id;
    }
}

TEST(VeskDBABaseClass, CopyAndMoveCopyTheErrorRecordButNotTheCount) {
    CTarnBaseClass* object = nullptr;
    ASSERT_EQ(VeskDBACreateInstance(CIDVDA_ROWSET1, &object), 1);
    auto* rowset = static_cast<CVeskDBARowset1*>(object);
    // No rowset is bound yet, so this call fails and fills the record that is copied below.
    rowset->IsEOF();  // leaves a report

    CVeskDBABaseClass copy(*rowset);
    EXPECT_STREQ(copy.GetTarnErrorMessage(), veskdba::kMsgNotInitialized);
    EXPECT_EQ(fake::RefCount(&copy), 1u);
    CVeskDBABaseClass moved(std::move(copy));
    EXPECT_STREQ(moved.GetTarnErrorMessage(), veskdba::kMsgNotInitialized);
    EXPECT_STREQ(copy.GetTarnErrorMessage(), veskdba::kMsgNotInitialized);  // moving copies

    CVeskDBABaseClass assigned;
    assigned = moved;
    EXPECT_STREQ(assigned.GetTarnErrorFile(), "VeskDBARowset");
    CVeskDBABaseClass moveAssigned;
    moveAssigned = std::move(assigned);
    EXPECT_STREQ(moveAssigned.GetTarnErrorModule(), "VeskDBAccess");
    EXPECT_EQ(fake::RefCount(&moveAssigned), 1u);

    // Zero shows that the copies took no reference on the source object.
    EXPECT_EQ(rowset->Release(), 0u);
}

}  // namespace
