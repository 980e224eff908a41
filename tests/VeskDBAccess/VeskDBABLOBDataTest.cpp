/*
 * Tests for a reference-counted byte buffer that tells a NULL value apart from a present value of
 * length zero. Bytes go in through Copy, which duplicates them, or through Attach, which takes
 * over a block made with new[]; Detach hands the block back and leaves the buffer NULL. The
 * helpers build such blocks and read a buffer back as a vector, so the cases can compare contents,
 * pointers and the null state after a transfer.
 */
#include "VeskDBAccess/VeskDBABLOBData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A buffer without a block gives an empty vector, because a null pointer plus length 0 is still a
// valid empty range.
Bytes Contents(CVeskDBABLOBData1& data) {
    return Bytes(data.GetData(), data.GetData() + data.GetLength());
}

// The block has to come from new[], as it passes to a buffer through Attach; after Detach the test
// frees it with delete[].
unsigned char* NewBlock(const Bytes& bytes) {
    unsigned char* block = new unsigned char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), block);
    return block;
}

// Counts the calls of Clear that other operations make through the virtual table.
class ClearCountingBLOBData : public CVeskDBABLOBData1 {
  public:
    void Clear() override {
        ++clears;
        CVeskDBABLOBData1::Clear();
    }
    int clears = 0;
};

TEST(BLOBData, NewBufferFromTheFactoryIsNull) {
    CTarnBaseClass* object = nullptr;
    ASSERT_EQ(VeskDBACreateInstance(CIDVDA_BLOBDATA1, &object), 1);
    // The factory returns the base type, so the cast also proves that the class id produced this
    // concrete class.
    auto* data = dynamic_cast<CVeskDBABLOBData1*>(object);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->IsNull(), 0);
    EXPECT_EQ(data->GetData(), nullptr);
    EXPECT_EQ(data->GetLength(), 0u);
    data->Copy(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(data->Release(), 0u);  // frees the block with the buffer
}

TEST(BLOBData, CopyAndAttachGiveValuesThatAreNotNull) {
    const Bytes bytes = {1, 2, 3, 250};
    const struct {
        const char* name;
        bool attach;
        const Bytes* source;  // null: no block
        unsigned long length;
    } cases[] = {{"copy", false, &bytes, 4},
                 {"copy of nothing", false, &bytes, 0},
                 {"attach", true, &bytes, 4},
                 {"attach of a null block", true, nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCountingBLOBData data;
        data.Copy(bytes.data(), 2);  // an earlier value, replaced
        // The setup Copy may call Clear too; resetting here makes the count cover just the
        // operation under test.
        data.clears = 0;
        if (c.attach) {
            data.Attach(c.source ? NewBlock(*c.source) : nullptr, c.length);
        } else {
            data.Copy(c.source->data(), c.length);
            EXPECT_NE(data.GetData(), c.source->data());
        }
        EXPECT_EQ(data.clears, 1);
        // Length 0, and even a null block, still count as a value, so the null state cannot be
        // derived from the pointer or the length.
        EXPECT_EQ(data.IsNull(), 0);
        EXPECT_EQ(data.GetLength(), c.length);
        // The null-block case has no source vector to dereference, and it has length 0.
        if (c.length > 0) {
            EXPECT_EQ(Contents(data), *c.source);
        }
    }
}

TEST(BLOBData, DetachHandsOverTheBlockAndLeavesNull) {
    CVeskDBABLOBData1 data;
    EXPECT_EQ(data.Detach(), nullptr);
    EXPECT_NE(data.IsNull(), 0);

    unsigned char* block = NewBlock({7, 8, 9});
    data.Attach(block, 3);
    EXPECT_EQ(data.Detach(), block);
    EXPECT_NE(data.IsNull(), 0);
    EXPECT_EQ(data.GetData(), nullptr);
    EXPECT_EQ(data.GetLength(), 0u);
    delete[] block;
}

TEST(BLOBData, ClearMakesTheValueNull) {
    CVeskDBABLOBData1 data;
    data.Copy(reinterpret_cast<const unsigned char*>("xyz"), 3);
    data.Clear();
    EXPECT_NE(data.IsNull(), 0);
    EXPECT_EQ(data.GetData(), nullptr);
    EXPECT_EQ(data.GetLength(), 0u);
}

TEST(BLOBData, ItsOwnBytesCanBeCopiedOrAttachedAgain) {
    CVeskDBABLOBData1 data;
    data.Copy(reinterpret_cast<const unsigned char*>("abcdef"), 6);
    // The source lies inside the block being replaced: offset 2, length 3 of "abcdef" is "cde".
    // Copy has to take these bytes before the old block is freed.
    data.Copy(data.GetData() + 2, 3);
    EXPECT_EQ(Contents(data), (Bytes{'c', 'd', 'e'}));
    // Attaching the block the buffer already owns must not free it; just the length shrinks, from
    // 3 to 2.
    data.Attach(const_cast<unsigned char*>(data.GetData()), 2);
    EXPECT_EQ(Contents(data), (Bytes{'c', 'd'}));
}

TEST(BLOBData, CopiesOwnBlocksOfTheirOwn) {
    const Bytes bytes = {4, 5, 6};
    CVeskDBABLOBData1 original;
    original.Copy(bytes.data(), 3);

    CVeskDBABLOBData1 constructed(original);
    CVeskDBABLOBData1 assigned;
    assigned = original;
    for (CVeskDBABLOBData1* copy : {&constructed, &assigned}) {
        EXPECT_NE(copy->GetData(), original.GetData());
        EXPECT_EQ(Contents(*copy), bytes);
        EXPECT_EQ(copy->IsNull(), 0);
    }
    const CVeskDBABLOBData1& same = assigned;
    assigned = same;  // self-assignment keeps the value
    EXPECT_EQ(Contents(assigned), bytes);

    // Present but empty is a state of its own and has to survive copy construction instead of
    // turning into NULL.
    CVeskDBABLOBData1 empty;
    empty.Copy(bytes.data(), 0);
    CVeskDBABLOBData1 emptyCopy(empty);
    EXPECT_EQ(emptyCopy.IsNull(), 0);
    EXPECT_EQ(emptyCopy.GetLength(), 0u);

    assigned = CVeskDBABLOBData1();  // a NULL value replaces the block
    EXPECT_NE(assigned.IsNull(), 0);
    EXPECT_EQ(assigned.GetData(), nullptr);
}

}  // namespace
