// Opaque values: the default value, sharing the handle's object on copy and
// assignment, replacing the parts, the nil checks, the order (handle, then
// owner, then knob), the refusal to be stored, and the value's descriptor
// and handle with ref_t as their base.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "adt/handles/adtopa.h"
#include "adt/types/adtpkt.h"
#include "probe.h"
#include "registry/adtgen.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

using opaque_tt = valuedesc_t<opaque_t, ref_t>;
using opaque_pp = handledesc_t<opaque_p>;

constexpr typeid_t tid_sealedprobe = typeid_t(3102);  // neither comparable nor serialisable

// A handle on a new block holding a copy of object under number t, for the
// types that have no typed handle.
class rawref_t : public ref_t {
public:
    // Passing t for both type numbers declares the block as exactly the type it holds. The object
    // is copied, so the argument may be a local variable.
    rawref_t(void const * object, typeid_t t) : ref_t(object, t, t, true) {}
};

// A handle on a new block holding v; its getobjhdl() is the object's address.
int4_p intref(std::int32_t v) { return int4_p(v, true); }

// The descriptors the tests use, registered for one test where the library's
// start has not registered them.
class OpaqueTest : public testing::Test {
protected:
    // The descriptors of ref_t are made before those of opaque_t, whose descriptor names ref_t as
    // its base. Keep a base ahead of what derives from it when adding types here.
    OpaqueTest() {
        ensure<valuedesc_t<ref_t>>();
        ensure<handledesc_t<ref_p>>();
        ensure<opaque_tt>();
        ensure<opaque_pp>();
        (void)opaque_t::sample();
    }
    // Popping from the back destroys the descriptors in the reverse order of their making, derived
    // before base. Leaving it to the vector's own destructor would not do, because the standard
    // does not fix the order in which that destroys its elements.
    ~OpaqueTest() override {
        while (!own_.empty()) own_.pop_back();
    }

    template <class D>
    void ensure() {
        // Making a D registers it. A number that is already valid is left alone and stays out of
        // own_, so the end of the test takes away only what this fixture added.
        if (!curator_t::isvalid(D::number)) own_.push_back(std::make_unique<D>());
    }

    static curator_t & desc() { return curator_t::lookup(tid_opaque); }

    // Built before the constructor's body runs and destroyed after own_, so blocks made under
    // tid_sealedprobe have their descriptor for the whole test.
    kvntest::probe_tt sealed_{tid_sealedprobe, false, false};

private:
    // Holds only the descriptors ensure() had to make, in the order of their making, which the
    // destructor relies on.
    std::vector<std::unique_ptr<curator_t>> own_;
};

// Only the addresses of these two serve as owners; their values are never read.
int ownera = 0;
int ownerb = 0;
// Two owner addresses in increasing order.
void const * lowowner() { return &ownera < &ownerb ? &ownera : &ownerb; }
// Makes the same comparison as lowowner() and picks the other address, so the two never return the
// same one. The language does not say which variable lies lower, so tests of the order must use
// this pair and not assume that ownera comes first.
void const * highowner() { return &ownera < &ownerb ? &ownerb : &ownera; }

// ---- the default value and identity -----------------------------------------

TEST_F(OpaqueTest, DefaultIsNilWithNoOwnerAndKnobZero) {
    opaque_t const o;
    EXPECT_TRUE(o.isnil());
    EXPECT_FALSE(o.isnotnil());
    EXPECT_EQ(nullptr, o.getowner());
    EXPECT_EQ(0u, o.getknob());
    EXPECT_TRUE(o.gethandle().isnil());
    EXPECT_EQ(&opaque_t::sample(), &opaque_t::sample());
    EXPECT_TRUE(opaque_t::sample() == o);
}

TEST_F(OpaqueTest, IdentityAndFlags) {
    opaque_t o;
    // Asking through the base reference shows that the type number and the conversion to lvalue_t
    // come from the actual class; otherwise tid_ref would be the answer.
    ref_t & asbase = o;
    EXPECT_EQ(112, opaque_t::getdt());
    EXPECT_EQ(tid_opaque, asbase.getvt());
    lvalue_t const l = asbase;
    EXPECT_EQ(&o, l.getdata());
    EXPECT_EQ(tid_opaque, l.gettypeid());
    // The value holds a counted handle, and handling it as plain bytes would bypass the count.
    EXPECT_FALSE(opaque_t::memsetable());
    EXPECT_TRUE(opaque_t::comparable());
    EXPECT_FALSE(opaque_t::serializable());
}

// ---- sharing the object -----------------------------------------------------

TEST_F(OpaqueTest, ConstructionAndCopiesShareTheObject) {
    int4_p const h = intref(7);
    opaque_t const o(h, &ownera, 5);
    // The two holders are h and the handle inside o. The owner is a bare address and adds no
    // count.
    EXPECT_EQ(2u, h.getrefc());
    EXPECT_TRUE(o.hashandle(h.getobjhdl()));
    EXPECT_EQ(&ownera, o.getowner());
    EXPECT_EQ(5u, o.getknob());

    opaque_t const copy(o);
    EXPECT_EQ(3u, h.getrefc());
    EXPECT_TRUE(copy.hashandle(h.getobjhdl()));
    EXPECT_EQ(&ownera, copy.getowner());
    EXPECT_EQ(5u, copy.getknob());

    ref_t const got = o.gethandle();
    ref_t const cloned = o.clone();
    // The five are h, o, copy, got and cloned. Had clone() made a block of its own, the count
    // would have stopped at 4.
    EXPECT_EQ(5u, h.getrefc());
    EXPECT_TRUE(got.hashandle(h.getobjhdl()));
    EXPECT_TRUE(cloned.hashandle(h.getobjhdl()));
}

TEST_F(OpaqueTest, AssignmentTakesTheOtherObjectAndReleasesItsOwn) {
    int4_p const first = intref(1);
    int4_p const second = intref(2);
    opaque_t o(first, &ownera, 1);
    opaque_t const other(second, &ownerb, 9);
    o = other;
    // Assignment gave back o's share of first, from 2 to 1, and took one of second, now held by
    // second, other and o.
    EXPECT_EQ(1u, first.getrefc());
    EXPECT_EQ(3u, second.getrefc());
    EXPECT_TRUE(o.hashandle(second.getobjhdl()));
    EXPECT_EQ(&ownerb, o.getowner());
    EXPECT_EQ(9u, o.getknob());
}

TEST_F(OpaqueTest, SelfAssignmentChangesNothing) {
    int4_p const h = intref(3);
    opaque_t o(h, &ownera, 4);
    opaque_t & same = o;
    o = same;
    // Still h and o: whatever the assignment takes it must also give back, or the block would leak
    // or be freed early.
    EXPECT_EQ(2u, h.getrefc());
    EXPECT_TRUE(o.hashandle(h.getobjhdl()));
    EXPECT_EQ(&ownera, o.getowner());
    EXPECT_EQ(4u, o.getknob());
}

TEST_F(OpaqueTest, TheLastHolderDestroysTheObject) {
    // The counter is shared by all probes, so the test compares with the number alive at its start
    // and not with zero.
    int const before = kvntest::probe_t::live;
    {
        kvntest::probe_t p(1);
        // The temporary handle ends with this statement, which leaves o as the block's sole holder
        // until copy joins it.
        opaque_t o(rawref_t(&p, tid_sealedprobe), &ownera, 0);
        opaque_t const copy(o);
        // The two are p itself and the one copy in the block; copying the opaque value adds no
        // object. At the brace copy goes first, then o, whose release is the last and destroys the
        // object, then p.
        EXPECT_EQ(before + 2, kvntest::probe_t::live);
    }
    EXPECT_EQ(before, kvntest::probe_t::live);
}

TEST_F(OpaqueTest, SwapExchangesAllThreeParts) {
    int4_p const h = intref(8);
    opaque_t a(h, &ownera, 1);
    opaque_t b(ref_t(), &ownerb, 2);
    a.swap(b);
    EXPECT_TRUE(a.isnil());
    EXPECT_EQ(&ownerb, a.getowner());
    EXPECT_EQ(2u, a.getknob());
    EXPECT_TRUE(b.hashandle(h.getobjhdl()));
    EXPECT_EQ(&ownera, b.getowner());
    EXPECT_EQ(1u, b.getknob());
    // The share moved from a to b, so the holders are h and b and the count is what it was before
    // the swap.
    EXPECT_EQ(2u, h.getrefc());
}

// ---- replacing the parts ----------------------------------------------------

TEST_F(OpaqueTest, SetdataReplacesAllThree) {
    int4_p const old = intref(1);
    int4_p const fresh = intref(2);
    opaque_t o(old, &ownera, 1);
    o.setdata(fresh, &ownerb, 6);
    EXPECT_EQ(1u, old.getrefc());
    EXPECT_TRUE(o.hashandle(fresh.getobjhdl()));
    EXPECT_EQ(&ownerb, o.getowner());
    EXPECT_EQ(6u, o.getknob());
}

TEST_F(OpaqueTest, SethandleKeepsTheOwnerSetBefore) {
    int4_p const fresh = intref(2);
    // The temporary from intref(1) is gone after this line, so o alone keeps that object and
    // sethandle releases it for good.
    opaque_t o(intref(1), &ownera, 1);
    o.sethandle(fresh, 7);
    EXPECT_TRUE(o.hashandle(fresh.getobjhdl()));
    EXPECT_EQ(&ownera, o.getowner());
    EXPECT_EQ(7u, o.getknob());

    // A nil handle is accepted and releases fresh, from 2 to 1. The knob is replaced as well, by
    // 0, while the owner stays.
    o.sethandle(ref_t(), 0);
    EXPECT_TRUE(o.isnil());
    EXPECT_EQ(1u, fresh.getrefc());
    EXPECT_EQ(&ownera, o.getowner());

    o.setowner(&ownerb);
    EXPECT_EQ(&ownerb, o.getowner());
    EXPECT_EQ(0u, o.getknob());
}

// ---- nil checks ---------------------------------------------------------------

TEST_F(OpaqueTest, NilChecksRaiseTheNilStateError) {
    opaque_t const nil;
    opaque_t const bound(intref(1), nullptr, 0);
    // Code 0 means that no error is expected.
    EXPECT_RAISES(0, nil.chkisnil());
    // The same check on a plain ref_t raises err_nilhdl, so callers that tell errors apart must
    // expect a different code from an opaque value.
    EXPECT_RAISES(err_nilstate, nil.chkisnotnil());
    EXPECT_RAISES(err_nilstate, bound.chkisnil());
    EXPECT_RAISES(0, bound.chkisnotnil());
    // An opaque value whose owner and knob are set is still nil while its
    // handle is.
    opaque_t const ownednil(ref_t(), &ownera, 3);
    EXPECT_TRUE(ownednil.isnil());
    EXPECT_RAISES(err_nilstate, ownednil.chkisnotnil());
}

// ---- order ------------------------------------------------------------------

TEST_F(OpaqueTest, OrderIsHandleThenOwnerThenKnob) {
    int4_p const one = intref(1);
    int4_p const two = intref(2);
    int4_p const alsoone = intref(1);  // another block holding an equal value
    struct row_t {
        char const * what;
        opaque_t a;
        opaque_t b;
        cmp_t expect;
    };
    // Each row sets the lower-ranking parts against the expected answer where it can. In the
    // first, owner and knob both say greater (high against low, 9 against 0), so cmp_lt can only
    // come from the objects 1 and 2. In the last, 0x80000000 read as a signed number would be
    // negative and fall below 1.
    row_t const rows[] = {
        {"handles decide before owners and knobs", opaque_t(one, highowner(), 9), opaque_t(two, lowowner(), 0), cmp_lt},
        {"a nil handle is below a bound one", opaque_t(ref_t(), highowner(), 9), opaque_t(one, lowowner(), 0), cmp_lt},
        {"equal objects: the owners decide", opaque_t(one, lowowner(), 9), opaque_t(alsoone, highowner(), 0), cmp_lt},
        {"nil handles, equal owners: the knobs decide", opaque_t(ref_t(), &ownera, 4), opaque_t(ref_t(), &ownera, 3),
         cmp_gt},
        {"nil handles, owners differ", opaque_t(ref_t(), highowner(), 0), opaque_t(ref_t(), lowowner(), 9), cmp_gt},
        {"all three equal", opaque_t(one, &ownera, 2), opaque_t(alsoone, &ownera, 2), cmp_eq},
        {"a null owner is lowest", opaque_t(ref_t(), nullptr, 9), opaque_t(ref_t(), lowowner(), 0), cmp_lt},
        {"knobs as unsigned numbers", opaque_t(ref_t(), nullptr, 0x80000000u), opaque_t(ref_t(), nullptr, 1), cmp_gt},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.expect, r.a.comparewith(r.b).getcmp());
        EXPECT_EQ(r.expect, opaque_t::compare(r.a, r.b).getcmp());
        EXPECT_EQ(r.expect == cmp_eq, r.a == r.b);
        EXPECT_EQ(r.expect != cmp_eq, r.a != r.b);
        // The reversed pair gives the reversed answer.
        EXPECT_EQ((~bias_t(r.expect)).getcmp(), r.b.comparewith(r.a).getcmp());
    }
}

TEST_F(OpaqueTest, AnObjectThatCannotBeComparedLeavesTheOrderUndetermined) {
    kvntest::probe_t p(1);
    rawref_t const h(&p, tid_sealedprobe);
    opaque_t const a(h, &ownera, 1);
    // Both values have the same handle, owner and knob, so only the object's type can keep them
    // from being equal.
    opaque_t const b(h, &ownera, 1);
    // Owners and knobs do not stand in for handles that cannot be ordered.
    EXPECT_TRUE(a.comparewith(b).nd());
    // An undetermined answer counts as not equal, so == is false and != true even for identical
    // parts. Code that searches with == will not find such a value.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
}

// ---- not stored ---------------------------------------------------------------

TEST_F(OpaqueTest, IsNeverWrittenIntoAPacket) {
    // The handle alone would write its record; the opaque value writes
    // nothing at all.
    opaque_t const o(intref(5), &ownera, 1);
    for (bool append : {true, false}) {
        // A new packet for each turn, so that the size of zero is checked separately for both
        // values of append.
        packetbuf_t pb(bo_native, true);
        EXPECT_FALSE(o.serialize(pb, append));
        EXPECT_EQ(0u, pb.getsize());
        EXPECT_FALSE(desc().serialize(pb, rvalue_t(o), append));
        EXPECT_EQ(0u, pb.getsize());
    }
    packetbuf_t pb(bo_native, true);
    // The value and its descriptor refuse by answering false; the packet turns the refusal into
    // err_noserial. Neither way leaves bytes behind.
    EXPECT_RAISES(err_noserial, pb.packfrom(rvalue_t(o), true));
    EXPECT_EQ(0u, pb.getsize());
}

TEST_F(OpaqueTest, IsNeverReadFromAPacket) {
    // A packet holding a valid handle record.
    packetbuf_t pb(bo_native, true);
    // This record is complete: two type numbers, the flags and the value, four bytes each, 16 in
    // all. The refusals below therefore do not come from an empty or cut packet.
    ASSERT_TRUE(intref(42).serialize(pb, true));
    ASSERT_LT(0u, pb.getsize());

    int4_p const h = intref(1);
    opaque_t o(h, &ownera, 3);
    std::uint32_t pos = 0;
    EXPECT_FALSE(o.deserialize(pb, pos));
    EXPECT_FALSE(desc().deserialize(pb, lvalue_t(o), pos));
    EXPECT_RAISES(err_noserial, pb.unpackinto(lvalue_t(o), pos));
    // Three refused reads have left the position at the start, so a caller can still read the
    // record as something else.
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(o.hashandle(h.getobjhdl()));
    EXPECT_EQ(&ownera, o.getowner());
    EXPECT_EQ(3u, o.getknob());
}

// ---- descriptor and handle ------------------------------------------------------

TEST_F(OpaqueTest, DescriptorNamesRefAsItsBase) {
    curator_t & d = desc();
    EXPECT_EQ(tid_ref, d.getbt(0));
    // The list of bases ends after one entry, with tid_none.
    EXPECT_EQ(tid_none, d.getbt(1));
    EXPECT_FALSE(d.memsetable());
    EXPECT_TRUE(d.comparable());
    EXPECT_FALSE(d.serializable());
    EXPECT_EQ(sizeof(opaque_t), d.geteltsz());
    EXPECT_TRUE(curator_t::lookup(tid_ref).isbaseof(tid_opaque));
}

TEST_F(OpaqueTest, DescriptorElementsShareAndReleaseTheObject) {
    curator_t & d = desc();
    int4_p const h = intref(4);
    opaque_t const source(h, &ownera, 2);
    // Bare storage with no object in it yet. ctorelt or clonelt must begin the element's life
    // before it is assigned, compared or zeroed, and each such life needs its own dtorelt.
    alignas(opaque_t) unsigned char raw[sizeof(opaque_t)];

    d.ctorelt(raw);
    auto & elt = *reinterpret_cast<opaque_t *>(raw);
    EXPECT_TRUE(elt == opaque_t::sample());
    d.asgnelt(raw, &source);
    EXPECT_EQ(3u, h.getrefc());
    EXPECT_TRUE(d.testelts(sod_increasing, raw, &source).eq());
    // Zeroing gives the share back, from 3 to 2, and restores the default parts. The element is
    // still a live object afterwards, so dtorelt must follow.
    d.zeroelt(raw);
    EXPECT_EQ(2u, h.getrefc());
    EXPECT_TRUE(elt.isnil());
    EXPECT_EQ(nullptr, elt.getowner());
    d.dtorelt(raw);

    // Unlike asgnelt, this builds a copy in storage without an object, which is why the former
    // element was destroyed first.
    d.clonelt(raw, &source);
    EXPECT_EQ(3u, h.getrefc());
    EXPECT_EQ(&ownera, elt.getowner());
    d.dtorelt(raw);
    EXPECT_EQ(2u, h.getrefc());
}

TEST_F(OpaqueTest, DescriptorOrderFollowsTheSortOrder) {
    curator_t & d = desc();
    opaque_t const low(ref_t(), nullptr, 1);
    opaque_t const high(ref_t(), nullptr, 2);
    // The same pair gives lt or gt by the sort order alone: knob 1 is below knob 2, and decreasing
    // order turns the answer round.
    EXPECT_TRUE(d.testelts(sod_increasing, &low, &high).lt());
    EXPECT_TRUE(d.testelts(sod_decreasing, &low, &high).gt());
    EXPECT_TRUE(d.testvalues(sod_increasing, rvalue_t(high), rvalue_t(low)).gt());
    // A value of another type raises err_type and is not ranked.
    EXPECT_RAISES(err_type, d.testvalue(sod_increasing, &low, rvalue_t(std::int32_t(1))));
}

TEST_F(OpaqueTest, HandleHoldsAnOpaqueValueReadableAsARef) {
    int4_p const inner = intref(6);
    // The block holds a copy of the temporary opaque value. Once the temporary is gone, that copy
    // has the only share of the integer besides inner.
    opaque_p const p(opaque_t(inner, &ownera, 5), true);
    EXPECT_EQ(tid_opaque, p.getsubt());
    EXPECT_EQ(&ownera, p->getowner());
    EXPECT_EQ(5u, p->getknob());
    EXPECT_EQ(2u, inner.getrefc());  // inner and the held opaque value

    // The base relation lets a handle of ref_t take the block; what it reads
    // is the opaque value's own handle.
    ref_p const asref = ref_p::upcast(p);
    EXPECT_TRUE(asref.getobj().hashandle(inner.getobjhdl()));
    // Downcast goes by the block's actual type, still opaque_t although the handle is a ref_p. In
    // the next line the block holds a plain ref_t, and the argument true makes the refusal a nil
    // handle where an error would otherwise be raised.
    EXPECT_TRUE(opaque_p::downcast(asref, true).isnotnil());
    EXPECT_TRUE(opaque_p::downcast(ref_p(ref_t(), true), true).isnil());

    ref_t const made = desc().makeinstance(true);
    EXPECT_EQ(tid_opaque, made.getsubt());
    EXPECT_TRUE(opaque_p(made)->isnil());
}

}  // namespace
