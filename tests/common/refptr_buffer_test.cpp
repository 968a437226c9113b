/*
 * Checks reference counting with RefObject and RefPtr, the one-instance rule of Singleton, and
 * Buffer with its typed iterators. The test classes raise gDeleted in their destructors, and each
 * test that reads it resets it first, so it shows exactly when an object dies. The death tests
 * match the text of the failed condition, so rewording a check in the classes under test breaks
 * them.
 */
#include <gtest/gtest.h>

#include "common/utils/Buffer.h"
#include "common/utils/RefPtr.h"
#include "common/utils/Singleton.h"

namespace {

int gDeleted = 0;

// Starts with a count of 1, held by whoever creates it, and is released by hand with DecRef.
struct Node : RefObject {
    Node() : RefObject(1) {}
    Node(const Node& o) : RefObject(o) {}
    ~Node() override { ++gDeleted; }
};

// Starts at 0, so the first RefPtr brings it to 1 and the last one to go deletes it.
struct Item : RefObject {
    Item() : RefObject(0) {}
    ~Item() override { ++gDeleted; }
};
struct Owner : Item {};
struct Character : Owner {};

TEST(RefObject, NodeStartsAtOneAndDiesOnLastRelease)
{
    gDeleted = 0;
    Node* n = new Node;
    EXPECT_EQ(1u, n->GetRefCount());
    n->IncRef();
    n->IncRef();
    // A copy is a new object with its own count of 1; it does not take over the 3 of its source.
    Node* copy = new Node(*n);
    EXPECT_EQ(1u, copy->GetRefCount());
    EXPECT_EQ(3u, n->GetRefCount());
    copy->DecRef();
    n->DecRef();
    n->DecRef();
    EXPECT_EQ(1, gDeleted);
    n->DecRef();
    EXPECT_EQ(2, gDeleted);
}

TEST(RefObjectDeathTest, ReleasingPastZeroFailsTheCheck)
{
    // An object whose last reference is already gone has count 0.
    EXPECT_DEATH({ (new Item)->DecRef(); }, "0 < mRefCount");
}

TEST(RefPtr, ItemHandlesCountFromZero)
{
    gDeleted = 0;
    {
        RefPtr<Character> c(new Character);
        EXPECT_EQ(1u, c->GetRefCount());
        {
            // Handles to a base class or to const share the one count: c and these three make 4.
            RefPtr<Owner> o(c);
            RefPtr<Item> i(c);
            RefPtr<const Character> k(c);
            EXPECT_EQ(4u, c->GetRefCount());
        }
        EXPECT_EQ(1u, c->GetRefCount());

        c = c;  // self-assignment keeps the only reference
        EXPECT_EQ(1u, c->GetRefCount());
        RefPtr<Character> same(c);
        c = same;
        EXPECT_EQ(2u, c->GetRefCount());
        EXPECT_EQ(0, gDeleted);

        RefPtr<Character> empty;
        // Assigning an empty handle gives up the reference: the count falls from 2 to 1 here, and
        // the next assignment deletes the object.
        same = empty;
        c = empty;
        EXPECT_FALSE(c);
        EXPECT_EQ(nullptr, c.get());
        EXPECT_EQ(1, gDeleted);
    }
    EXPECT_EQ(1, gDeleted);
}

TEST(RefPtrDeathTest, EmptyHandleDereferenceFails)
{
    RefPtr<Item> empty;
    EXPECT_DEATH(*empty, "\\*this");
    EXPECT_DEATH(empty->GetRefCount(), "\\*this");
}

struct One : Singleton<One> {
    int value = 7;
};

TEST(SingletonDeathTest, OneInstance)
{
    One* a = One::get();
    EXPECT_EQ(a, One::get());
    EXPECT_EQ(7, a->value);
    EXPECT_DEATH({ One second; }, "NULL == mInstance.get\\(\\)");
}

// Capacity is 0 for an empty buffer and otherwise at least 256: 257 bytes need 512, 4096 fit
// exactly, and shrinking to 100 goes back to 256. Size 0 frees the memory.
TEST(Buffer, CapacityFollowsSize)
{
    Buffer b;
    EXPECT_EQ(0u, b.size());
    EXPECT_EQ(0u, b.capacity());
    EXPECT_EQ(nullptr, b.data());
    b.Append<uint8_t>(1);
    EXPECT_EQ(256u, b.capacity());
    for (int i = 1; i < 257; ++i)
        b.Append<uint8_t>(static_cast<uint8_t>(i));
    EXPECT_EQ(257u, b.size());
    EXPECT_EQ(512u, b.capacity());
    b.Resize<uint8_t>(4096);
    EXPECT_EQ(4096u, b.capacity());
    b.Resize<uint8_t>(100);
    EXPECT_EQ(256u, b.capacity());
    EXPECT_EQ(99, b[99]);  // content kept
    b.Resize<uint8_t>(10);
    EXPECT_EQ(256u, b.capacity());
    b.Resize<uint8_t>(0);
    EXPECT_EQ(0u, b.capacity());
    EXPECT_EQ(nullptr, b.data());
}

TEST(Buffer, TypedUnalignedAccess)
{
    Buffer b(3, 0xAA);
    // Lands at the odd offset 3, so the two-byte value is written unaligned, low byte first.
    b.Append<uint16_t>(0x1234);
    ASSERT_EQ(5u, b.size());
    EXPECT_EQ(0x34, b[3]);
    EXPECT_EQ(0x12, b[4]);

    Buffer f;
    // The fill value is cut to one byte: 0x5566 becomes 0x66 and fills all 8 bytes.
    f.ResizeAt<uint16_t>(f.begin<uint16_t>(), 4, 0x5566);
    ASSERT_EQ(8u, f.size());
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(0x66, f[i]);

    Buffer t(10, 1);
    // Two elements from position 4 give a size of 6. The buffer shrinks, so the fill value 9 is
    // not used and the old 1 stays.
    t.ResizeAt<uint8_t>(t.begin<uint8_t>() + 4, 2, 9);
    EXPECT_EQ(6u, t.size());
    EXPECT_EQ(1, t[4]);

    Buffer five(5, 0);
    // Five bytes hold two whole 16-bit elements; the odd byte is not counted.
    EXPECT_EQ(2, five.end<uint16_t>() - five.begin<uint16_t>());
}

TEST(Buffer, SequencesAndCopies)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    Buffer b(bytes, bytes + 6);
    // The source lies inside the buffer being overwritten, so its bytes must be moved before the
    // rest is given up.
    b.AssignSeq(b.begin<uint8_t>() + 4, b.end<uint8_t>());  // shrink to its own tail
    ASSERT_EQ(2u, b.size());
    EXPECT_EQ(5, b[0]);
    EXPECT_EQ(6, b[1]);

    Buffer& self = b;
    b = self;
    EXPECT_EQ(2u, b.size());
    EXPECT_EQ(5, b[0]);

    std::string s = "xyz";
    b.AppendSeq(s.begin(), s.end());
    EXPECT_EQ(5u, b.size());
    EXPECT_EQ('z', b[4]);

    Buffer c(b);
    EXPECT_EQ(5u, c.size());
    EXPECT_NE(b.data(), c.data());
}

TEST(BufferDeathTest, ChecksQuoteTheirCondition)
{
    Buffer five(5, 0);
    Buffer other(5, 0);
    // Two elements forward is offset 4, still a valid position, but reading needs a whole element
    // and one byte is left.
    EXPECT_DEATH(*(five.begin<uint16_t>() + 2), "1 <= mBuffer->end< value_type >\\(\\) - \\*this");
    // Iterators of different buffers cannot be compared, even when the contents are equal.
    EXPECT_DEATH((void)(five.begin<uint8_t>() == other.begin<uint8_t>()), "oth.mBuffer == mBuffer");
    // Moving beyond the end fails by itself, without a read: 6 is more than the size of 5.
    EXPECT_DEATH(five.begin<uint8_t>() + 6, "mIndex \\+ res <= mBuffer->size\\(\\)");
}

}  // namespace
