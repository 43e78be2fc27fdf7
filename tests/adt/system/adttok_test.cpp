// Handle tokens: ownership, duplication and release by kind, and order.
#include <gtest/gtest.h>

#include "adt/system/adttok.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"

namespace {

using kvn::token_t;
using kvn::tokendata_t;

// A descriptor of our own: a duplicate of standard error, made by the same
// body a token copy uses.
void const * owndescriptor() {
    std::uint32_t knob = kvn::tok_file;
    // The caller must hand the result to a token of kind tok_file or tok_pipe, whose release
    // closes it. A failed duplicate is reported here, but the null is still returned.
    void const * h = token_t::osduplicate(nullptr, token_t::fromfd(2), knob);
    EXPECT_NE(nullptr, h);
    return h;
}

// True when the handle still names an open descriptor.
bool isopen(void const * handle) {
    std::uint32_t knob = kvn::tok_file;
    // Duplicating fails on a closed descriptor, so the attempt itself is the test. The duplicate
    // is released at once, or each probe would leave one more descriptor open.
    void const * probe = token_t::osduplicate(nullptr, handle, knob);
    if (probe == nullptr) return false;
    EXPECT_TRUE(token_t::osrelease(nullptr, probe, knob));
    return true;
}

// Only the addresses of these two are used, as two distinct owners; their values are not read.
int ownerA;
int ownerB;

TEST(Token, DefaultIsNil) {
    token_t t;
    EXPECT_TRUE(t.isnil());
    EXPECT_EQ(nullptr, t.getowner());
    EXPECT_EQ(nullptr, t.gethandle());
    EXPECT_EQ(0u, t.getknob());
    EXPECT_RAISES(0u, t.chkisnil());
    EXPECT_RAISES(kvn::err_nilstate, t.chkisnotnil());
    EXPECT_TRUE(t == token_t::nil());
    EXPECT_TRUE(t == token_t::sample());
}

TEST(Token, DescriptorZeroIsNotTheNilHandle) {
    // Null is kept for the nil handle, so descriptor 0 must map to some other word. The mapping
    // goes both ways: null gives -1 and -1 gives null.
    EXPECT_NE(nullptr, token_t::fromfd(0));
    EXPECT_EQ(0, token_t::tofd(token_t::fromfd(0)));
    EXPECT_EQ(17, token_t::tofd(token_t::fromfd(17)));
    EXPECT_EQ(-1, token_t::tofd(nullptr));
    EXPECT_EQ(nullptr, token_t::fromfd(-1));
    token_t const in(tokendata_t{&ownerA, token_t::fromfd(0), kvn::tok_standard});
    EXPECT_TRUE(in.isnotnil());
    EXPECT_RAISES(kvn::err_nilstate, in.chkisnil());
}

TEST(Token, CopyOfAFileTokenOwnsItsOwnDescriptor) {
    token_t const first(tokendata_t{&ownerA, owndescriptor(), kvn::tok_file});
    // Kept outside the block so that the number can still be probed once the copy's destructor has
    // run.
    void const * copied = nullptr;
    {
        token_t const copy(first);
        EXPECT_NE(first.gethandle(), copy.gethandle());
        EXPECT_EQ(first.getowner(), copy.getowner());
        EXPECT_EQ(first.getknob(), copy.getknob());
        EXPECT_TRUE(isopen(copy.gethandle()));
        copied = copy.gethandle();
    }
    EXPECT_FALSE(isopen(copied));
    EXPECT_TRUE(isopen(first.gethandle()));
}

TEST(Token, ReleasingAClosedHandleFailsAndStillClears) {
    token_t t(tokendata_t{&ownerA, owndescriptor(), kvn::tok_file});
    void const * const h = t.gethandle();
    t.nilify();
    EXPECT_TRUE(t.isnil());
    EXPECT_EQ(nullptr, t.getowner());
    EXPECT_EQ(0u, t.getknob());
    // nilify() has already closed h, so a second release has nothing to close and returns false.
    EXPECT_FALSE(token_t::osrelease(&ownerA, h, kvn::tok_file));
}

TEST(Token, StandardTokensAreNeverClosed) {
    {
        token_t const err(tokendata_t{&ownerA, token_t::fromfd(2), kvn::tok_standard});
        token_t const copy(err);
        // A standard copy shares the handle instead of duplicating it, and neither destructor
        // closes it; otherwise the test process would lose its standard error here.
        EXPECT_EQ(err.gethandle(), copy.gethandle());
        EXPECT_EQ(kvn::tok_standard, copy.getknob());
    }
    EXPECT_TRUE(isopen(token_t::fromfd(2)));
    EXPECT_TRUE(token_t::osrelease(nullptr, token_t::fromfd(2), kvn::tok_standard));
    EXPECT_TRUE(isopen(token_t::fromfd(2)));
}

TEST(Token, SetdataAndAssignmentReleaseWhatWasHeld) {
    token_t t(tokendata_t{&ownerA, owndescriptor(), kvn::tok_file});
    void const * const first = t.gethandle();
    // Opened while the first is still held, so the two numbers differ. Had the first been closed
    // earlier, the system could have given its number out again, and the isopen(first) check below
    // would see it open.
    void const * const second = owndescriptor();
    t.setdata(tokendata_t{&ownerB, second, kvn::tok_file});
    EXPECT_FALSE(isopen(first));
    EXPECT_EQ(second, t.gethandle());
    EXPECT_EQ(&ownerB, t.getowner());

    token_t other(tokendata_t{&ownerA, owndescriptor(), kvn::tok_pipe});
    void const * const replaced = other.gethandle();
    other = token_t();
    EXPECT_TRUE(other.isnil());
    EXPECT_FALSE(isopen(replaced));
    other = t;
    EXPECT_NE(second, other.gethandle());
    EXPECT_TRUE(isopen(other.gethandle()));
    EXPECT_TRUE(isopen(second));
    EXPECT_EQ(kvn::tok_file, other.getknob());
    EXPECT_EQ(&ownerB, other.getowner());

    // Releasing the old handle before duplicating the source would leave nothing to duplicate
    // here, since both are the same descriptor.
    other = other;  // a token assigned to itself keeps its handle
    EXPECT_TRUE(isopen(other.gethandle()));
}

TEST(Token, FailedDuplicateLeavesTheCopyNil) {
    // A descriptor number far past any open one.
    token_t const bad(tokendata_t{&ownerA, token_t::fromfd(0x3FFFFFF0), kvn::tok_file});
    token_t const copy(bad);
    // isnil() goes by the handle alone: the copy is nil although it still carries the owner and
    // kind of its source.
    EXPECT_TRUE(copy.isnil());
    EXPECT_EQ(&ownerA, copy.getowner());
    EXPECT_EQ(kvn::tok_file, copy.getknob());
    EXPECT_TRUE(bad.isnotnil());
}

TEST(Token, SwapMovesWithoutClosing) {
    token_t a(tokendata_t{&ownerA, owndescriptor(), kvn::tok_file});
    token_t b;
    void const * const h = a.gethandle();
    // No duplicate is made, so b ends up with the very number a had and closes it in its
    // destructor.
    a.swap(b);
    EXPECT_TRUE(a.isnil());
    EXPECT_EQ(h, b.gethandle());
    EXPECT_TRUE(isopen(h));
}

TEST(Token, OrderIsHandleThenOwnerThenKnob) {
    // Standard tokens are never closed, so any handle word serves here.
    auto const make = [](void const * owner, std::uintptr_t handle, std::uint32_t knob) {
        return token_t(tokendata_t{owner, reinterpret_cast<void const *>(handle), knob});
    };
    void const * const lowowner = &ownerA < &ownerB ? static_cast<void const *>(&ownerA) : &ownerB;
    void const * const highowner = lowowner == &ownerA ? static_cast<void const *>(&ownerB) : &ownerA;
    // a has the lower handle but the higher owner, so a before b can only come from comparing
    // handles first.
    token_t const a = make(highowner, 10, 0);
    token_t const b = make(lowowner, 11, 0);
    EXPECT_TRUE(a.comparewith(b).lt());  // handles first
    token_t const c = make(lowowner, 10, 0);
    EXPECT_TRUE(c.comparewith(a).lt());  // then owners
    EXPECT_TRUE(a.comparewith(c).gt());
    EXPECT_TRUE(a.comparewith(make(highowner, 10, 0)).eq());
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(token_t::compare(token_t(), a).lt());

    // Knobs last. A descriptor far past any open one is safe to "close".
    void const * const none = token_t::fromfd(0x3FFFFFF0);
    token_t const file(tokendata_t{lowowner, none, kvn::tok_file});
    token_t const pipe(tokendata_t{lowowner, none, kvn::tok_pipe});
    EXPECT_TRUE(file.comparewith(pipe).lt());
    EXPECT_TRUE(pipe.comparewith(file).gt());
}

TEST(Token, IsNotStored) {
    token_t const t;
    token_t u;
    kvn::packetbuf_t pb;
    std::uint32_t pos = 0;
    // Both calls refuse and leave no trace: the buffer stays empty and the read position stays at
    // 0.
    EXPECT_FALSE(t.serialize(pb, true));
    EXPECT_FALSE(u.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(0u, pb.getsize());
}

}  // namespace
