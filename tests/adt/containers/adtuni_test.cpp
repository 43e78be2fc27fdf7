// Unions: empty and typed construction, shared blocks and copy on write,
// setting values of the same and of another type, copying out, comparison,
// the serialised form with its checks of data from outside, the union forms
// of the packet buffer, and a count shared across threads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "adt/containers/adtuni.h"
#include "adt/handles/adtcbk.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "probe.h"
#include "registry/adtgen.h"
#include "support/kvnensure.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::ensured_t;
using kvntest::probe_t;
using kvntest::probe_tt;

namespace {

// The serialised tests spell these numbers out as bytes, 3100 as 0x0C1C and 3101 as 0x0C1D, so a
// change here must be carried into those rows.
constexpr typeid_t tid_unionprobe = typeid_t(3100);   // serialisable, comparable
constexpr typeid_t tid_sealedprobe = typeid_t(3101);  // neither

// A packet buffer holding bytes in the given order, marked valid as the
// library's own serialisers make theirs.
packetbuf_t validpacket(bytes_t const & bytes, byteorder_t order) {
    packetbuf_t pb(order, true);
    // An empty vector may have a null data pointer, so nothing is injected for it and the packet
    // stays as constructed.
    if (!bytes.empty()) pb.injectbuf(buffer_t(bytes.data(), std::uint32_t(bytes.size())), true);
    return pb;
}

// T must be the C++ type that belongs to the held type number. The reference points at the union's
// own storage, so it must not be used after the union is changed or emptied. An empty union raises
// err_empty here.
template <class T>
T const & unionheld(union_t const & u) {
    return static_cast<T const &>(u.getvalue());
}

probe_t const & heldprobe(union_t const & u) {
    // The address is asked for under the union's own type number, so one helper serves both
    // numbers the probe class is registered under.
    return *static_cast<probe_t const *>(u.getvalue().getas(u.gettypeid()));
}

// The local probe dies on return and the union keeps its own copy, so each call leaves exactly one
// more live probe.
union_t probeunion(std::int32_t v, typeid_t t = tid_unionprobe) {
    probe_t p(v);
    return union_t(rvalue_t(&p, t));
}

// The probe types are registered for each test and revoked after it; every
// probe a test makes must be gone again at its end.
class UnionProbe : public testing::Test {
protected:
    ensured_t<valuedesc_t<union_t, jar_t>> unions_;
    ensured_t<valuedesc_t<string_t, buffer_t>> strings_;

    void SetUp() override {
        // No test gives a probe this value, so copying a probe does not throw until a test sets
        // throwon to a value it uses.
        probe_t::throwon = INT_MIN;
        livebefore_ = probe_t::live;
    }
    void TearDown() override {
        // Tests that arm throwon leave it set, so it is put back here before the next test runs.
        probe_t::throwon = INT_MIN;
        // The unions local to a test body are already destroyed at this point, so the count must
        // equal the one SetUp stored. A higher count means a leak, a lower one a second
        // destruction.
        EXPECT_EQ(livebefore_, probe_t::live) << "a probe was leaked or destroyed twice";
    }

    // As members, these are built before SetUp and destroyed after TearDown, so both probe types
    // stay registered for as long as a test's own unions live.
    probe_tt serial_{tid_unionprobe, true, true};
    probe_tt sealed_{tid_sealedprobe, false, false};
    int livebefore_ = 0;
};

// ---- empty unions and construction -----------------------------------------

TEST(UnionEmpty, HasNoTypeAndRefusesReads) {
    union_t u;
    EXPECT_FALSE(u.hasdata());
    EXPECT_EQ(tid_none, u.gettypeid());
    EXPECT_TRUE(u.hastype(tid_none));
    // No block stands behind an empty union, so its count is 0, while a union with a value starts
    // at 1.
    EXPECT_EQ(0u, u.getrefc());
    EXPECT_RAISES(err_empty, u.getvalue());
    EXPECT_RAISES(err_empty, u.grabvalue());
    EXPECT_RAISES(err_empty, u.chkhasdata());
    EXPECT_FALSE(union_t::sample().hasdata());
    // Each call must return the same object, not a fresh empty union.
    EXPECT_EQ(&union_t::sample(), &union_t::sample());
}

TEST(UnionEmpty, IdentityMembers) {
    union_t u;
    // This number appears as a byte in the nested data of the serialised tests below. The jar_t
    // class answers 0.
    EXPECT_EQ(59, union_t::getdt());
    EXPECT_EQ(0, jar_t::getdt());
    EXPECT_EQ(59, u.getvt());
    // The conversion refers to the union itself and not to what it holds, which is why it works on
    // an empty one.
    lvalue_t l = u;
    EXPECT_EQ(&u, l.getdata());
    EXPECT_EQ(tid_union, l.gettypeid());
    EXPECT_FALSE(union_t::memsetable());
    EXPECT_TRUE(union_t::comparable());
    EXPECT_TRUE(union_t::serializable());
}

TEST(UnionConstruct, UnregisteredOrReservedNumbersRaise) {
    // Zero is in the list although an empty union is serialised with that number: asking for it by
    // number raises and does not build an empty union.
    for (typeid_t t : {typeid_t(0), typeid_t(18), typeid_t(31), typeid_t(1512), typeid_t(3024), typeid_t(3537),
                       typeid_t(5000), typeid_t(-1)}) {
        SCOPED_TRACE(t);
        EXPECT_RAISES(err_typeid, union_t u(t));
    }
}

TEST(UnionConstruct, FromANumberHoldsTheDefaultValue) {
    union_t u(tid_int4);
    EXPECT_TRUE(u.hasdata());
    EXPECT_EQ(tid_int4, u.gettypeid());
    EXPECT_EQ(0, unionheld<std::int32_t>(u));
    EXPECT_EQ(1u, u.getrefc());
}

TEST(UnionConstruct, FromAValueHoldsACopy) {
    std::int32_t x = 41;
    union_t u{rvalue_t(x)};
    // Changing the source afterwards shows that the union took a copy: it still reads 41.
    x = 7;
    EXPECT_EQ(41, unionheld<std::int32_t>(u));
    EXPECT_NE(static_cast<void const *>(&x), u.getvalue().getdata());
}

TEST(UnionConstruct, AValueWithoutAnAddressRaises) {
    EXPECT_RAISES(err_empty, union_t u(rvalue_t(nullptr, tid_int4)));
    // Both the type and the address are bad here, and err_typeid shows that the type is checked
    // first.
    EXPECT_RAISES(err_typeid, union_t u(rvalue_t(nullptr, typeid_t(18))));
}

TEST(UnionConstruct, CreateAfterAFailureLeavesTheUnionEmpty) {
    union_t u(tid_int4);
    // When create fails, the int4 value from before is gone too. A failed setvalue, in contrast,
    // keeps the old value.
    EXPECT_RAISES(err_typeid, u.create(typeid_t(18)));
    EXPECT_FALSE(u.hasdata());

    std::int32_t x = 3;
    u.create(rvalue_t(x));
    EXPECT_EQ(3, unionheld<std::int32_t>(u));
    EXPECT_RAISES(err_typeid, u.create(rvalue_t(&x, typeid_t(31))));
    EXPECT_FALSE(u.hasdata());
}

TEST_F(UnionProbe, CreateFromItsOwnValue) {
    union_t u = probeunion(9);
    // The source lies in the block that create is about to replace, so it must be copied before
    // that block is released. One live probe at the end shows that the old one was destroyed once
    // and the new one kept.
    u.create(u.getvalue());
    EXPECT_EQ(9, heldprobe(u).v);
    EXPECT_EQ(1, probe_t::live - livebefore_);
}

// ---- plain values held in the union's own field ----------------------------

// True when the held value lies inside the union object itself.
bool heldinplace(union_t const & u) {
    auto const * at = static_cast<unsigned char const *>(u.getvalue().getdata());
    auto const * self = reinterpret_cast<unsigned char const *>(&u);
    // The end is exclusive, so a block that happened to start right after the union would not
    // count as inside it.
    return at >= self && at < self + sizeof u;
}

// Every plain type: the small ones in place, the eight-byte ones in a block;
// either way making, copying, writing a copy, comparing and the round trip
// through a packet behave alike.
TEST(UnionInPlace, EveryPlainTypeCopiesComparesAndRoundTrips) {
    struct row_t {
        typeid_t type;
        // These are bit patterns, ordered as the type reads them and not as unsigned numbers: for
        // int2, 0x8000 is -32768 and 0x7FFF is 32767, and for card the pattern of all ones is -1.
        std::uint64_t low, high;  // two values of the type, low < high
        bool inplace;
    };
    row_t const rows[] = {
        {tid_bool1, 0, 1, true},
        {tid_int1, 0xFE, 0x05, true},  // -2 < 5
        {tid_int2, 0x8000, 0x7FFF, true},
        {tid_int4, 0xFFFFFFFF, 0x12345678, true},
        {tid_xint, 0x80000000, 0x1, true},
        {tid_word1, 0x7F, 0xFF, true},
        {tid_word2, 0x1234, 0xFFFE, true},
        {tid_word4, 0x7FFFFFFF, 0x80000000, true},
        {tid_xword, 0x1, 0xFFFFFFFF, true},
        {tid_typeid, 26, 3000, true},
        {tid_float8, 0x3FF0000000000000ull, 0x4000000000000000ull, false},  // 1.0 < 2.0
        {tid_card, 0xFFFFFFFFFFFFFFFFull, 0x100000000ull, false},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.type);
        std::uint32_t const size = curator_t::lookup(r.type).geteltsz();
        // Only the first bytes of each 64-bit field are read, as many as the type has. That gives
        // the intended value where the low-order byte is stored first, so 0xFE becomes the int1
        // value -2.
        union_t lo{rvalue_t(&r.low, r.type)}, hi{rvalue_t(&r.high, r.type)};
        EXPECT_EQ(r.inplace, heldinplace(lo));
        EXPECT_EQ(r.type, lo.gettypeid());
        // A value held in place has no block to count, yet it reports one holder just like a value
        // in a block.
        EXPECT_EQ(1u, lo.getrefc());
        EXPECT_EQ(0, std::memcmp(&r.low, lo.getvalue().getdata(), size));

        union_t copy(lo);
        EXPECT_TRUE(copy == lo);
        EXPECT_EQ(cmp_lt, lo.comparewith(hi).getcmp());
        EXPECT_EQ(cmp_gt, hi.comparewith(lo).getcmp());
        // Writes raw bytes through the copy's writable view. An eight-byte type still shares its
        // block with lo up to here, so grabvalue has to split it, which the comparison of lo's
        // bytes below confirms.
        std::memcpy(copy.grabvalue().getdata(), &r.high, size);
        EXPECT_TRUE(copy == hi);
        EXPECT_EQ(0, std::memcmp(&r.low, lo.getvalue().getdata(), size)) << "writing a copy reached the original";

        union_t assigned;
        assigned = hi;
        EXPECT_TRUE(assigned == hi);
        union_t moved(std::move(assigned));
        // Moving from a union leaves it empty, for values in the field as well as for those in a
        // block.
        EXPECT_FALSE(assigned.hasdata());
        EXPECT_TRUE(moved == hi);

        for (byteorder_t order : {bo_big, bo_little}) {
            packetbuf_t pb(order, true);
            ASSERT_TRUE(hi.serialize(pb, true));
            // The expected bytes are built from two separate packs, the type number and then the
            // bare value, so the union's form is tied to those two and not to a fixed byte list.
            packetbuf_t expect(order, true);
            ASSERT_TRUE(expect.packfrom(rvalue_t(r.type), true));
            ASSERT_TRUE(expect.packfrom(rvalue_t(&r.high, r.type), true));
            EXPECT_EQ(bytesof(expect), bytesof(pb));
            union_t back;
            std::uint32_t pos = 0;
            ASSERT_TRUE(back.deserialize(pb, pos));
            EXPECT_EQ(r.inplace, heldinplace(back));
            EXPECT_TRUE(back == hi);
        }

        union_t made(r.type);
        EXPECT_EQ(r.inplace, heldinplace(made));
        // The default of each plain type listed is all zero bits, so one zeroed word of eight
        // bytes serves to check them all.
        std::uint64_t const zero = 0;
        EXPECT_EQ(0, std::memcmp(&zero, made.getvalue().getdata(), size));
    }
}

// Changing the type moves a value between the field and a block, both ways,
// and never touches another holder's value.
TEST_F(UnionProbe, ChangingTypeMovesBetweenFieldAndBlock) {
    std::int32_t four = 4;
    double half = 0.5;
    word2_t seven = 7;
    string_t const text = strhdl_t::init("quorvia", 1, 0);

    union_t u{rvalue_t(four)};
    // The copy of a value held in place must keep its 4 when u moves on to a block.
    union_t held(u);
    u.setvalue(rvalue_t(half));
    EXPECT_EQ(tid_float8, u.gettypeid());
    EXPECT_FALSE(heldinplace(u));
    EXPECT_EQ(0.5, unionheld<double>(u));
    EXPECT_EQ(4, unionheld<std::int32_t>(held));

    // Takes a share of the block before u goes back to its field. The count of 1 further down
    // proves that u gave its share up on leaving.
    union_t block(u);
    u.setvalue(rvalue_t(seven));
    EXPECT_EQ(tid_word2, u.gettypeid());
    EXPECT_TRUE(heldinplace(u));
    EXPECT_EQ(7, unionheld<word2_t>(u));
    EXPECT_EQ(0.5, unionheld<double>(block));
    EXPECT_EQ(1u, block.getrefc()) << "the union kept its share of the block it left";

    u.setvalue(text);
    EXPECT_EQ(tid_string, u.gettypeid());
    // Two holders: the local string and the one inside the union share the same characters.
    EXPECT_EQ(2u, text.getrefc());
    u.setvalue(rvalue_t(four));
    EXPECT_EQ(1u, text.getrefc()) << "the string was not destroyed";
    EXPECT_TRUE(heldinplace(u));
    // From field to field with a change of type, int4 to word2, so no block takes part on either
    // side.
    u.setvalue(rvalue_t(seven));
    EXPECT_EQ(7, unionheld<word2_t>(u));

    u = probeunion(3);
    EXPECT_EQ(3, heldprobe(u).v);
    // Copies a value held in place over one in a block. The probe has to be destroyed on the way,
    // which the live count checks next.
    u = held;
    EXPECT_EQ(4, unionheld<std::int32_t>(u));
    EXPECT_EQ(0, probe_t::live - livebefore_);
    u = u;
    EXPECT_EQ(4, unionheld<std::int32_t>(u));

    // A union inside a union: the inner value is taken before the outer
    // block goes.
    union_t outer{static_cast<rvalue_t>(held)};
    outer.setvalue(unionheld<union_t>(outer).getvalue());
    EXPECT_EQ(tid_int4, outer.gettypeid());
    EXPECT_EQ(4, unionheld<std::int32_t>(outer));
    outer.create(static_cast<rvalue_t>(held));
    // The right-hand side lives inside the block that the assignment lets go, so its value must be
    // secured before that release.
    outer = unionheld<union_t>(outer);
    EXPECT_EQ(4, unionheld<std::int32_t>(outer));

    // One value sits in the field and the other in a block, so swap has to exchange two different
    // ways of holding.
    union_t a{rvalue_t(four)}, b = probeunion(9);
    a.swap(b);
    EXPECT_EQ(9, heldprobe(a).v);
    EXPECT_EQ(4, unionheld<std::int32_t>(b));
}

// ---- sharing and copy on write ---------------------------------------------

TEST_F(UnionProbe, CopiesShareOneBlock) {
    union_t a = probeunion(5);
    int const made = probe_t::live;
    union_t b(a);
    union_t c;
    c = a;
    EXPECT_EQ(3u, a.getrefc());
    EXPECT_EQ(a.getvalue().getdata(), b.getvalue().getdata());
    EXPECT_EQ(a.getvalue().getdata(), c.getvalue().getdata());
    EXPECT_EQ(made, probe_t::live) << "a copy of a union copied its value";
}

TEST_F(UnionProbe, WritingThroughACopyLeavesTheOriginal) {
    union_t a = probeunion(5);
    union_t b(a);
    // The block is shared at this moment, so grabvalue must make a private copy before it hands
    // out a writable address. Without that, the write below would reach a as well.
    lvalue_t w = b.grabvalue();
    static_cast<probe_t *>(w.getas(tid_unionprobe))->v = 6;
    EXPECT_EQ(5, heldprobe(a).v);
    EXPECT_EQ(6, heldprobe(b).v);
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1u, b.getrefc());
    EXPECT_NE(a.getvalue().getdata(), b.getvalue().getdata());
}

TEST_F(UnionProbe, APrivateBlockIsWrittenInPlace) {
    union_t a = probeunion(5);
    void const * before = a.getvalue().getdata();
    // With a single holder there is nothing to protect, so a writable view must keep the same
    // address and make no copy.
    EXPECT_EQ(before, a.grabvalue().getdata());
}

TEST_F(UnionProbe, AssignmentReleasesTheOldBlock) {
    union_t a = probeunion(1);
    union_t b = probeunion(2);
    b = a;
    // Only the probe with value 1 is left, shared by a and b; the one with value 2 lost its last
    // holder in the assignment.
    EXPECT_EQ(1, probe_t::live - livebefore_) << "the probe b held was not destroyed";
    EXPECT_EQ(1, heldprobe(b).v);
    // Self-assignment must not lose a share: the count stays at the two holders a and b.
    b = b;
    EXPECT_EQ(2u, a.getrefc());
    // Assigning an empty union empties the target and gives back its share, so a is alone again.
    b = union_t();
    EXPECT_FALSE(b.hasdata());
    EXPECT_EQ(1u, a.getrefc());
    a.destroy();
    EXPECT_EQ(0, probe_t::live - livebefore_);
}

TEST(UnionShare, Traits) {
    union_t e1, e2;
    union_t i1(tid_int4), i2(tid_int4), w(tid_word4);
    EXPECT_TRUE(e1.hastraits(e2));
    EXPECT_TRUE(i1.hastraits(i2));
    EXPECT_FALSE(i1.hastraits(w));
    // A union with a value never matches an empty one, while two empty unions do match.
    EXPECT_FALSE(i1.hastraits(e1));
    EXPECT_RAISES(err_traits, i1.chkhastraits(w));
    EXPECT_RAISES(err_type, i1.chkhastype(tid_word4));
    // Code 0 means that no error is expected: the check passes for the type the union holds.
    EXPECT_RAISES(0, i1.chkhastype(tid_int4));
}

// A union's count is shared by copies that live on several threads; lost
// updates would free the block under a holder or never free it.
TEST_F(UnionProbe, CopiesOnManyThreadsKeepTheCount) {
    union_t shared = probeunion(77);
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&shared] {
            for (int r = 0; r < rounds; ++r) {
                // Each round takes two more shares and drops both at the end of the loop body, so
                // eight threads with 20000 rounds make 320000 additions and as many releases on
                // one count. Reading the value through b would notice a block freed too early.
                union_t a(shared);
                union_t b;
                b = a;
                if (heldprobe(b).v != 77) std::abort();
            }
        });
    }
    // The count is read only after all workers are done, since a running one could still hold a
    // share.
    for (std::thread & t : workers) t.join();
    EXPECT_EQ(1u, shared.getrefc());
    EXPECT_EQ(1, probe_t::live - livebefore_);
}

// ---- setting values ----------------------------------------------------------

TEST(UnionOverwrite, WritesOnlyOverAPlainValueOfItsOwn) {
    // Puts the value at the start of a zeroed buffer of eight bytes, as overwriteplain takes a
    // bare address with no size. The value must not be wider than eight bytes.
    auto bytesof8 = [](auto v) {
        std::array<unsigned char, 8> raw{};
        std::memcpy(raw.data(), &v, sizeof v);
        return raw;
    };
    auto const four = bytesof8(std::int32_t(4));
    // A value in the field, of the type and of another.
    union_t small(rvalue_t(std::int32_t(1)));
    EXPECT_TRUE(small.overwriteplain(tid_int4, four.data()));
    EXPECT_EQ(4, unionheld<std::int32_t>(small));
    union_t narrow(rvalue_t(std::int16_t(1)));
    // An int2 value is not turned into an int4, although both fit in the field: overwriting never
    // changes the type.
    EXPECT_FALSE(narrow.overwriteplain(tid_int4, four.data()));
    EXPECT_EQ(1, unionheld<std::int16_t>(narrow));
    union_t empty;
    // An empty union does not take on the type here, as it would with setvalue.
    EXPECT_FALSE(empty.overwriteplain(tid_int4, four.data()));
    EXPECT_FALSE(empty.hasdata());
    // A value of eight bytes in a block: written in place while private,
    // refused while shared.
    union_t wide(rvalue_t(card_t(1)));
    EXPECT_TRUE(wide.overwriteplain(tid_card, bytesof8(card_t(7)).data()));
    EXPECT_EQ(7, unionheld<card_t>(wide));
    // A second holder makes the block shared, so the next overwrite must be refused and both
    // unions keep 7.
    union_t const copy = wide;
    EXPECT_FALSE(wide.overwriteplain(tid_card, bytesof8(card_t(9)).data()));
    EXPECT_EQ(7, unionheld<card_t>(wide));
    EXPECT_EQ(7, unionheld<card_t>(copy));
    // A float8 is as wide as a card_t, yet the type differs, and the block is still shared as
    // well.
    EXPECT_FALSE(wide.overwriteplain(tid_float8, bytesof8(2.5).data()));
    EXPECT_EQ(7, unionheld<card_t>(wide));
    // Type 0, which no union holds, is written over none.
    std::array<unsigned char, 8> const zero{};
    // The empty union is the telling case: its own type is tid_none, so comparing type numbers
    // alone would let the write through.
    for (union_t * u : {&small, &narrow, &empty, &wide}) EXPECT_FALSE(u->overwriteplain(tid_none, zero.data()));
    EXPECT_EQ(4, unionheld<std::int32_t>(small));
    EXPECT_EQ(7, unionheld<card_t>(wide));
}

TEST_F(UnionProbe, SetvalueOfTheSameTypeAssigns) {
    union_t u = probeunion(1);
    probe_t p(2);
    int const made = probe_t::live;
    u.setvalue(rvalue_t(&p, tid_unionprobe));
    EXPECT_EQ(2, heldprobe(u).v);
    // The number of live probes is unchanged because the new value is assigned onto the probe
    // already held, with no second one left behind.
    EXPECT_EQ(made, probe_t::live);
}

TEST_F(UnionProbe, SetvalueOnASharedBlockDivorcesFirst) {
    union_t a = probeunion(1);
    union_t b(a);
    probe_t p(2);
    // The type is the same, but the block also belongs to a, so it must be split before the
    // assignment; a keeps 1.
    b.setvalue(rvalue_t(&p, tid_unionprobe));
    EXPECT_EQ(1, heldprobe(a).v);
    EXPECT_EQ(2, heldprobe(b).v);
}

TEST_F(UnionProbe, SetvalueOfAnotherTypeDestroysTheOldValue) {
    union_t u = probeunion(1);
    std::int32_t x = 12;
    u.setvalue(rvalue_t(x));
    EXPECT_EQ(tid_int4, u.gettypeid());
    EXPECT_EQ(12, unionheld<std::int32_t>(u));
    EXPECT_EQ(0, probe_t::live - livebefore_) << "the probe was not destroyed";
}

TEST_F(UnionProbe, SetvalueToALargerTypeGrowsTheStorage) {
    std::int32_t x = 4;
    union_t u{rvalue_t(x)};
    probe_t p(33);
    // A mark far into the padding shows that the whole probe arrives, not only the leading number
    // that would fit where the int4 was.
    p.pad[27] = 0xAB;
    u.setvalue(rvalue_t(&p, tid_unionprobe));
    EXPECT_EQ(tid_unionprobe, u.gettypeid());
    EXPECT_EQ(33, heldprobe(u).v);
    EXPECT_EQ(0xAB, heldprobe(u).pad[27]);
}

TEST_F(UnionProbe, SetvalueFromAStringReplacesAnInteger) {
    std::int32_t x = 4;
    union_t u{rvalue_t(x)};
    string_t s = strhdl_t::init("quorvia", 1, 0);
    u.setvalue(s);
    EXPECT_EQ(tid_string, u.gettypeid());
    EXPECT_EQ(cmp_eq, string_t::compare(s, unionheld<string_t>(u)).getcmp());
    // One holder is the local string and the other is the union's. Destroying the union must
    // release the second, which brings the count back to 1.
    EXPECT_EQ(2u, s.getrefc()) << "the union's string shares the source's characters";
    u.destroy();
    EXPECT_EQ(1u, s.getrefc());
}

TEST_F(UnionProbe, SetvalueOnAnEmptyUnionTakesTheType) {
    union_t u;
    probe_t p(8);
    u.setvalue(rvalue_t(&p, tid_unionprobe));
    EXPECT_EQ(8, heldprobe(u).v);
    // The type and the address are both checked before the old value is given up, so the union
    // still reads 8 after two refusals.
    EXPECT_RAISES(err_typeid, u.setvalue(rvalue_t(&p, typeid_t(18))));
    EXPECT_RAISES(err_empty, u.setvalue(rvalue_t(nullptr, tid_unionprobe)));
    EXPECT_EQ(8, heldprobe(u).v);
}

// A copy of the new value that fails leaves the old value in place, whether
// it was a plain value or a class value, and never destroyed twice.
TEST_F(UnionProbe, AFailedCopyToAnotherTypeKeepsTheOldValue) {
    std::int32_t x = 4;
    union_t u{rvalue_t(x)};
    union_t other(u);
    probe_t p(-5);
    // From here on, copying a probe whose value is -5 throws. Probes with other values, such as
    // the 6 below, can still be copied.
    probe_t::throwon = -5;
    EXPECT_ANY_THROW(u.setvalue(rvalue_t(&p, tid_unionprobe)));
    EXPECT_EQ(tid_int4, u.gettypeid());
    EXPECT_EQ(4, unionheld<std::int32_t>(u));
    EXPECT_EQ(4, unionheld<std::int32_t>(other));

    // The same class under another type number, so setting the value counts as a change of type
    // and needs a new copy. The old class value must outlive that failed copy, and TearDown finds
    // out if it was destroyed twice.
    union_t c = probeunion(6, tid_sealedprobe);
    EXPECT_ANY_THROW(c.setvalue(rvalue_t(&p, tid_unionprobe)));
    EXPECT_EQ(tid_sealedprobe, c.gettypeid());
    EXPECT_EQ(6, heldprobe(c).v);
}

// The new value may live inside the old one: it is copied before the old
// value goes.
TEST_F(UnionProbe, SetvalueFromInsideTheHeldValue) {
    std::int32_t seven = 7;
    union_t inner{rvalue_t(seven)};
    union_t outer{static_cast<rvalue_t>(inner)};
    // After this the only holder of the 7 is the union inside outer, so the source of the next
    // call really depends on outer's own block.
    inner.destroy();
    outer.setvalue(unionheld<union_t>(outer).getvalue());
    EXPECT_EQ(tid_int4, outer.gettypeid());
    EXPECT_EQ(7, unionheld<std::int32_t>(outer));
}

TEST_F(UnionProbe, AFailedConstructionFreesTheBlock) {
    probe_t p(-5);
    probe_t::throwon = -5;
    EXPECT_ANY_THROW(union_t u(rvalue_t(&p, tid_unionprobe)));
    union_t held = probeunion(1);
    // This differs from a failed setvalue: create has already dropped the probe with value 1 when
    // the copy throws, so the union ends up empty.
    EXPECT_ANY_THROW(held.create(rvalue_t(&p, tid_unionprobe)));
    EXPECT_FALSE(held.hasdata());
}

// ---- copying the value out ---------------------------------------------------

TEST_F(UnionProbe, GetvalueIntoALiveValueAssignsOverIt) {
    union_t u = probeunion(21);
    probe_t target(3);
    int const made = probe_t::live;
    // The target is a live probe, so the value must be assigned to it. Building a new probe over
    // it would raise the live count without destroying the old one.
    EXPECT_TRUE(u.getvalue(lvalue_t(&target, tid_unionprobe), false));
    EXPECT_EQ(21, target.v);
    EXPECT_EQ(made, probe_t::live) << "the target's old value was overwritten, not assigned";
}

TEST_F(UnionProbe, GetvalueRefusesAnotherTypeOrAnEmptyUnion) {
    union_t u = probeunion(21);
    union_t empty;
    std::int32_t x = 9;
    EXPECT_RAISES(err_type, u.getvalue(lvalue_t(x), false));
    // For an empty union the code is err_type, not err_empty, because having no type is treated as
    // a mismatch with the int4 target.
    EXPECT_RAISES(err_type, empty.getvalue(lvalue_t(x), false));
    EXPECT_FALSE(u.getvalue(lvalue_t(x), true));
    EXPECT_FALSE(empty.getvalue(lvalue_t(x), true));
    EXPECT_EQ(9, x);
    // The type matches here and only the address is missing, which gives err_empty. With true as
    // the last argument the same case quietly answers false.
    EXPECT_RAISES(err_empty, u.getvalue(lvalue_t(nullptr, tid_unionprobe), false));
    EXPECT_FALSE(u.getvalue(lvalue_t(nullptr, tid_unionprobe), true));
}

// ---- comparison ----------------------------------------------------------------

TEST_F(UnionProbe, Comparison) {
    std::int32_t i7 = 7, i1 = 1, i2 = 2;
    std::uint32_t w1 = 1;
    struct row_t {
        char const * what;
        union_t a, b;
        cmp_t expect;
    };
    // Type numbers outrank values: the int4 value 7 comes before the word4 value 1. Two empty
    // unions have no order at all.
    row_t const rows[] = {
        {"two empty unions", union_t(), union_t(), cmp_nd},
        {"empty against a value", union_t(), union_t(rvalue_t(i1)), cmp_lt},
        {"a value against empty", union_t(rvalue_t(i1)), union_t(), cmp_gt},
        {"the type decides first", union_t(rvalue_t(i7)), union_t(rvalue_t(w1)), cmp_lt},
        {"the type decides first, reversed", union_t(rvalue_t(w1)), union_t(rvalue_t(i7)), cmp_gt},
        {"values of one type", union_t(rvalue_t(i1)), union_t(rvalue_t(i2)), cmp_lt},
        {"equal values", union_t(rvalue_t(i2)), union_t(rvalue_t(i2)), cmp_eq},
        {"ordered class values", probeunion(4), probeunion(3), cmp_gt},
        {"a type that is not comparable", probeunion(1, tid_sealedprobe), probeunion(1, tid_sealedprobe), cmp_nd},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.expect, r.a.comparewith(r.b).getcmp());
        EXPECT_EQ(r.expect, union_t::compare(r.a, r.b).getcmp());
        // Equality holds only for cmp_eq, so two empty unions are not equal under this operator,
        // and neither are two values of a type that cannot be compared.
        EXPECT_EQ(r.expect == cmp_eq, r.a == r.b);
    }
    union_t shared{rvalue_t(i1)};
    union_t copy(shared);
    EXPECT_EQ(cmp_eq, shared.comparewith(copy).getcmp());
}

// ---- serialised form -----------------------------------------------------------

TEST_F(UnionProbe, SerialisedBytes) {
    std::int32_t one = 1;
    struct row_t {
        char const * what;
        union_t u;
        byteorder_t order;
        bytes_t expect;
    };
    row_t const rows[] = {
        {"empty, big-endian", union_t(), bo_big, {0, 0, 0, 0}},
        {"int4_t 1, big-endian", union_t(rvalue_t(one)), bo_big, {0, 0, 0, 4, 0, 0, 0, 1}},
        {"int4_t 1, little-endian", union_t(rvalue_t(one)), bo_little, {4, 0, 0, 0, 1, 0, 0, 0}},
        {"a serialisable class", probeunion(2), bo_big, {0, 0, 0x0C, 0x1C, 0, 0, 0, 2}},
        {"a type that is not serialisable: the number alone",
         probeunion(2, tid_sealedprobe),
         bo_big,
         {0, 0, 0x0C, 0x1D}},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        packetbuf_t pb(r.order, true);
        // Writing succeeds even for a type that is not serialisable, with just its number in the
        // packet. Reading such data back raises err_noserial, as a later test shows.
        EXPECT_TRUE(r.u.serialize(pb, true));
        EXPECT_EQ(r.expect, bytesof(pb));
    }
}

TEST(UnionSerial, AppendsAfterWhatIsThereAndOnlyInAppendMode) {
    std::int32_t one = 1;
    union_t u{rvalue_t(one)};
    packetbuf_t pb = validpacket({0xEE}, bo_big);
    // Refusing is not the same as clearing: the byte already in the packet stays.
    EXPECT_FALSE(u.serialize(pb, false));
    EXPECT_EQ(bytes_t({0xEE}), bytesof(pb));
    EXPECT_TRUE(u.serialize(pb, true));
    EXPECT_EQ(bytes_t({0xEE, 0, 0, 0, 4, 0, 0, 0, 1}), bytesof(pb));
}

TEST_F(UnionProbe, RoundTrips) {
    std::int32_t i = -3;
    double f = 2.5;
    union_t const values[] = {union_t(), union_t(rvalue_t(i)), union_t(rvalue_t(f)), probeunion(44)};
    for (byteorder_t order : {bo_big, bo_little}) {
        for (union_t const & v : values) {
            SCOPED_TRACE(v.gettypeid());
            packetbuf_t pb(order, true);
            ASSERT_TRUE(v.serialize(pb, true));
            // The target starts with a probe, so each read has to replace a value, and reading an
            // empty union has to remove it.
            union_t back = probeunion(1);
            std::uint32_t pos = 0;
            ASSERT_TRUE(back.deserialize(pb, pos));
            EXPECT_EQ(pb.getsize(), pos);
            EXPECT_EQ(v.gettypeid(), back.gettypeid());
            // Two empty unions compare as cmp_nd, not as equal, so the comparison is made only
            // where there is a value.
            if (v.hasdata()) {
                EXPECT_EQ(cmp_eq, v.comparewith(back).getcmp());
            }
        }
    }
}

// Bytes from outside: every failure leaves the union and the position as they
// were, and nothing is built from a type number that cannot be read back.
TEST_F(UnionProbe, ShortOrRefusedDataChangesNothing) {
    struct row_t {
        char const * what;
        bytes_t data;
        std::uint32_t code;  // 0: answers false
    };
    // Several type numbers match those the constructor refuses: 0x05E8 is 1512 and 0x1388 is 5000.
    // Data that is too short answers false, while a type that cannot be read raises.
    row_t const rows[] = {
        {"no bytes", {}, 0},
        {"a type number cut short", {0, 0, 0}, 0},
        {"an int4_t cut short", {0, 0, 0, 4, 0, 0, 1}, 0},
        {"a class value cut short", {0, 0, 0x0C, 0x1C, 0, 0}, 0},
        {"a type that is not serialisable", {0, 0, 0x0C, 0x1D}, err_noserial},
        {"an unregistered type", {0, 0, 0, 18}, err_typeid},
        {"a reserved type", {0, 0, 0x05, 0xE8}, err_typeid},
        {"a type out of range", {0, 0, 0x13, 0x88, 0, 0, 0, 0}, err_typeid},
        {"a negative type", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, err_typeid},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        union_t u = probeunion(61);
        // A second holder makes the count 2. If a failed read had split the block or released it,
        // the count would no longer be 2 at the end of the row.
        union_t watcher(u);
        packetbuf_t pb = validpacket(r.data, bo_big);
        std::uint32_t pos = 0;
        if (r.code == 0) {
            EXPECT_FALSE(u.deserialize(pb, pos));
        } else {
            EXPECT_RAISES(r.code, u.deserialize(pb, pos));
        }
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(tid_unionprobe, u.gettypeid());
        EXPECT_EQ(61, heldprobe(u).v);
        EXPECT_EQ(2u, u.getrefc()) << "the union let go of its block";
    }
}

TEST_F(UnionProbe, UnionsInsideUnions) {
    std::int32_t seven = 7;
    union_t inner{rvalue_t(seven)};
    union_t outer{static_cast<rvalue_t>(inner)};
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(outer.serialize(pb, true));
    // Three words: 59 for the inner union as a value, 4 for the int4 inside it, then the 7. Each
    // level of nesting adds just its type number.
    EXPECT_EQ(bytes_t({0, 0, 0, 59, 0, 0, 0, 4, 0, 0, 0, 7}), bytesof(pb));
    union_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(tid_union, back.gettypeid());
    // Unwrapped twice, first to the union held by the outer one and then to the number held by
    // that.
    EXPECT_EQ(7, unionheld<std::int32_t>(unionheld<union_t>(back)));
}

// Data that nests unions without end is refused, not followed down the
// stack until it overflows.
TEST_F(UnionProbe, NestingIsBounded) {
    struct row_t {
        std::uint32_t depth;
        bool accepted;
    };
    // Each level of depth is a union around the next, and the innermost one holds the int4. So
    // depth 63 makes 64 unions in all, the most that is accepted, and depth 64 is one too many.
    for (row_t r : {row_t{63, true}, row_t{64, false}, row_t{200000, false}}) {
        SCOPED_TRACE(r.depth);
        bytes_t data;
        for (std::uint32_t i = 0; i < r.depth; ++i) data.insert(data.end(), {0, 0, 0, 59});
        data.insert(data.end(), {0, 0, 0, 4, 0, 0, 0, 7});
        packetbuf_t pb = validpacket(data, bo_big);
        union_t u = probeunion(3);
        std::uint32_t pos = 0;
        EXPECT_EQ(r.accepted, u.deserialize(pb, pos));
        if (r.accepted) {
            EXPECT_EQ(tid_union, u.gettypeid());
            EXPECT_EQ(pb.getsize(), pos);
        } else {
            // Too much nesting answers false and does not raise, and the old probe and the
            // position stay as they were.
            EXPECT_EQ(tid_unionprobe, u.gettypeid());
            EXPECT_EQ(0u, pos);
        }
    }
}

// A reader of a peer's data bounds the nesting below the library's own
// bound for its scope; a tighter scope inside holds, a looser one does not
// widen the bound, and at the end the library's bound is back.
TEST_F(UnionProbe, ACapLowersTheNestingBoundForItsScope) {
    // The depth counts the wrapping unions only, so nested(3) is four unions deep with the one
    // that holds the 7.
    auto nested = [](std::uint32_t depth) {
        bytes_t data;
        for (std::uint32_t i = 0; i < depth; ++i) data.insert(data.end(), {0, 0, 0, 59});
        data.insert(data.end(), {0, 0, 0, 4, 0, 0, 0, 7});
        return validpacket(data, bo_big);
    };
    auto reads = [](packetbuf_t const & pb) {
        union_t u;
        std::uint32_t pos = 0;
        return u.deserialize(pb, pos);
    };
    {
        // The bound lasts as long as this object, so it needs a name: an unnamed one would end
        // with its own statement. A cap of 4 admits nested(3), which is four unions, and refuses
        // nested(4), which is five.
        unpackcap_t const cap(4);
        EXPECT_TRUE(reads(nested(3)));
        EXPECT_FALSE(reads(nested(4)));
        {
            // The lower of the two bounds holds, so five unions are still refused under a cap of
            // 40 inside one of 4.
            unpackcap_t const looser(40);
            EXPECT_FALSE(reads(nested(4)));
        }
        {
            // With a cap of 2, nested(1) just fits, and nested(2) with its three unions does not.
            unpackcap_t const tighter(2);
            EXPECT_TRUE(reads(nested(1)));
            EXPECT_FALSE(reads(nested(2)));
        }
        // The end of the inner scopes must restore the cap of 4, not the library's bound and not
        // the cap of 2.
        EXPECT_TRUE(reads(nested(3)));
    }
    EXPECT_TRUE(reads(nested(63)));
}

TEST(UnionSerial, TypeZeroEmptiesTheUnion) {
    std::int32_t x = 5;
    union_t u{rvalue_t(x)};
    // The trailing byte belongs to whatever follows. Only the four bytes of the type number are
    // consumed, so the position stops at 4.
    packetbuf_t pb = validpacket({0, 0, 0, 0, 0xAA}, bo_big);
    std::uint32_t pos = 0;
    EXPECT_TRUE(u.deserialize(pb, pos));
    EXPECT_FALSE(u.hasdata());
    EXPECT_EQ(4u, pos);
}

TEST(UnionSerial, ReadsFromThePosition) {
    union_t u;
    packetbuf_t pb = validpacket({0xEE, 0xEE, 0, 0, 0, 7, 0x12, 0x34, 0x56, 0x78}, bo_big);
    // Starts after two foreign bytes. Four bytes of type number and two of word2 value move the
    // position from 2 to 8, and the last two bytes are left unread.
    std::uint32_t pos = 2;
    EXPECT_TRUE(u.deserialize(pb, pos));
    EXPECT_EQ(8u, pos);
    EXPECT_EQ(tid_word2, u.gettypeid());
    EXPECT_EQ(0x1234, unionheld<std::uint16_t>(u));
}

// ---- the union forms of the packet buffer ----------------------------------------

TEST_F(UnionProbe, PackunionWritesEachValueWithoutItsType) {
    std::int16_t s = -2;
    union_t items[] = {union_t(rvalue_t(s)), probeunion(258)};
    packetbuf_t pb = validpacket({0xEE}, bo_big);
    EXPECT_TRUE(pb.packunion(rseries_t(items, 2), true));
    // After the byte that was there, -2 is FF FE as an int2 and 258 is 00 00 01 02 as the probe's
    // number. No type numbers are written between them.
    EXPECT_EQ(bytes_t({0xEE, 0xFF, 0xFE, 0, 0, 1, 2}), bytesof(pb));
    // Without append mode packunion replaces the packet's content, unlike serialize on a union,
    // which refuses and answers false.
    EXPECT_TRUE(pb.packunion(rseries_t(items, 1), false));
    EXPECT_EQ(bytes_t({0xFF, 0xFE}), bytesof(pb));
}

TEST_F(UnionProbe, UnpackunionReadsByTheUnionsOwnTypes) {
    packetbuf_t pb = validpacket({0xFF, 0xFE, 0, 0, 1, 2}, bo_big);
    // The bytes carry no types, so each union must already hold a value of the type to be read;
    // its current value only sets that type.
    union_t items[] = {union_t(tid_int2), union_t(tid_unionprobe)};
    std::uint32_t pos = 0;
    EXPECT_TRUE(pb.unpackunion(lseries_t(items, 2), pos));
    EXPECT_EQ(6u, pos);
    EXPECT_EQ(-2, unionheld<std::int16_t>(items[0]));
    EXPECT_EQ(258, heldprobe(items[1]).v);
}

TEST_F(UnionProbe, UnpackunionCutShortChangesNothing) {
    // One byte short: the int2 is complete, but the probe has three of its four bytes.
    packetbuf_t pb = validpacket({0xFF, 0xFE, 0, 0, 1}, bo_big);
    union_t items[] = {union_t(tid_int2), probeunion(9)};
    union_t held(items[1]);
    std::uint32_t pos = 0;
    EXPECT_FALSE(pb.unpackunion(lseries_t(items, 2), pos));
    EXPECT_EQ(0u, pos);
    // The first value could be read in full and still is not stored: the unions are changed all
    // together or not at all.
    EXPECT_EQ(0, unionheld<std::int16_t>(items[0]));
    EXPECT_EQ(9, heldprobe(items[1]).v);
    // Both still point at one block, so the failed read did not even split it for writing.
    EXPECT_EQ(items[1].getvalue().getdata(), held.getvalue().getdata());
}

// A bool1_t is a byte of 0 or 1, in a union as anywhere: any other byte is
// refused, in the serialised union and in the union form alike.
TEST(UnionSerial, ATruthValueOtherThanZeroOrOneIsRefused) {
    struct truthcase_t {
        unsigned char byte;
        bool accepted;
    };
    truthcase_t const cases[] = {{0x01, true}, {0x00, true}, {0x02, false}, {0xFF, false}};
    for (auto const & c : cases) {
        SCOPED_TRACE(int(c.byte));
        // Starting from an int4 value makes a refusal visible, since both the type and the 7 must
        // survive it.
        union_t u{rvalue_t(std::int32_t(7))};
        packetbuf_t const serial = validpacket({0, 0, 0, 1, c.byte}, bo_big);
        std::uint32_t pos = 0;
        EXPECT_EQ(c.accepted, u.deserialize(serial, pos));
        // Four bytes of type number and one of truth value on success; a refused read does not
        // move the position.
        EXPECT_EQ(c.accepted ? 5u : 0u, pos);
        if (c.accepted) {
            EXPECT_EQ(c.byte == 1, unionheld<bool>(u));
        } else {
            EXPECT_EQ(7, unionheld<std::int32_t>(u));
        }

        // The union form needs a bool1_t already in place to know the type. It starts as true,
        // which is also what a refused byte must leave behind.
        union_t items[] = {union_t(rvalue_t(true))};
        packetbuf_t const form = validpacket({c.byte}, bo_big);
        pos = 0;
        EXPECT_EQ(c.accepted, form.unpackunion(lseries_t(items, 1), pos));
        EXPECT_EQ(c.accepted ? 1u : 0u, pos);
        EXPECT_EQ(c.accepted ? c.byte == 1 : true, unionheld<bool>(items[0]));
    }
}

// The test checks that this handler is still set after the read and does not perform the callback.
bool answerstrue(std::uint32_t, union_t &) { return true; }

// A callback reads nothing and keeps its handlers when it is read; held in a
// union, it keeps them through the union form too, whether the read of the
// unions succeeds or not.
TEST(UnionSerial, UnpackunionKeepsTheHandlersOfAHeldCallback) {
    struct formcase_t {
        bytes_t bytes;
        std::uint32_t unions;  // the callback's union, then an int2_t's
        bool accepted;
        std::uint32_t end;
    };
    // The callback consumes nothing, so the lone byte 0x09 stays unread and the position stays 0.
    // With the int2 added, two bytes are read, and the last row is one byte short for it.
    std::vector<formcase_t> const cases = {
        {{0x09}, 1, true, 0},
        {{0xFF, 0xFE}, 2, true, 2},
        {{0xFF}, 2, false, 0},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        stdcbk_t cb;
        union_t const cookie{rvalue_t(std::int32_t(8))};
        cb.setonperform(answerstrue, &cookie);
        // The cast makes the union hold a copy of the callback as its value, together with the
        // handler and cookie set above.
        union_t items[] = {union_t(static_cast<rvalue_t>(cb)), union_t(tid_int2)};
        packetbuf_t const pb = validpacket(c.bytes, bo_big);
        std::uint32_t pos = 0;
        EXPECT_EQ(c.accepted, pb.unpackunion(lseries_t(items, c.unions), pos));
        EXPECT_EQ(c.end, pos);
        auto const & held = *static_cast<stdcbk_t const *>(items[0].getvalue().getas(tid_stdcbk));
        EXPECT_TRUE(held.hashandler(stdcbk_t::PERFCB));
        EXPECT_EQ(8, unionheld<std::int32_t>(held.getcookie(stdcbk_t::PERFCB)));
        // Only the row that reads both unions in full stores -2. In the others the int2 keeps its
        // default of 0, either because it was not asked for or because the read failed.
        EXPECT_EQ(c.accepted && c.unions == 2 ? -2 : 0, unionheld<std::int16_t>(items[1]));
    }
}

TEST_F(UnionProbe, UnionSeriesRefusals) {
    std::int32_t plain[2] = {1, 2};
    union_t items[] = {union_t(tid_int4)};
    union_t sealed[] = {probeunion(1, tid_sealedprobe)};
    packetbuf_t pb = validpacket({0, 0, 0, 1}, bo_big);
    std::uint32_t pos = 0;
    // A series whose elements are not unions is answered with false in both directions and does
    // not raise.
    EXPECT_FALSE(pb.packunion(rseries_t(plain, 2), true));
    EXPECT_FALSE(pb.unpackunion(lseries_t(plain, 2), pos));
    packetbuf_t empty(bo_big, true);
    EXPECT_FALSE(empty.unpackunion(lseries_t(items, 1), pos));
    // Without a type number in this form nothing could stand for the sealed value, so packing it
    // raises, where serialize on the same union writes its number alone.
    EXPECT_RAISES(err_noserial, pb.packunion(rseries_t(sealed, 1), true));
    // The packet keeps its four bytes after the refusals, so nothing was appended before the
    // failure was found.
    EXPECT_EQ(4u, pb.getsize());
    EXPECT_EQ(0u, pos);
}

}  // namespace
