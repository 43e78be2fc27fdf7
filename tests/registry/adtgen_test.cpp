// The generated descriptors: the value descriptor template over a class and
// the handle descriptor template over a handle class, the plain types'
// handle descriptors, makeinstance of every kind and the base tests.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtutf.h"
#include "adt/containers/adtzip.h"
#include "adt/system/adthea.h"
#include "handlekit.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::lives_t;
using kvntest::packetof;
using kvntest::tbase_p;
using kvntest::tbase_t;
using kvntest::tderived_p;
using kvntest::tderived_t;
using kvntest::topaque_p;
using kvntest::topaque_t;

namespace {

// Not serialisable by its flag, yet with a working serialisation of its own,
// which its descriptor row asks to be called.
class tbodied_t : public object_t {
    // The number under which lookup finds this class's descriptor in the tests below.
    KVN_ROOT_IDENTITY(3028)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The static is made at the first call, so it does not depend on the order in which source
    // files initialise their globals.
    static tbodied_t const & sample() {
        static tbodied_t const s;
        return s;
    }
    // The class has no state, so any two values are equal.
    static bias_t compare(tbodied_t const &, tbodied_t const &) noexcept { return bias_t(cmp_eq); }
    // Writes the single byte 0x5A. With append false it stops before the packet is touched.
    bool serialize(packetbuf_t & pb, bool append) const {
        word1_t const b = 0x5A;
        return append && pb.packfrom(rvalue_t(b), true);
    }
    // Takes one byte off the packet and moves pos past it. The byte's value is not kept, as there
    // is no member to fill.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
        word1_t b = 0;
        return pb.unpackinto(lvalue_t(b), pos);
    }
};

using tbodied_tt = valuedesc_t<tbodied_t, void, dop_serialbody>;

// A class of another deliverable, registered only by the type sets below.
class tlater_t : public object_t {
    KVN_ROOT_IDENTITY(3031)

public:
    // With comparable() false the class can do without a compare of its own.
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static tlater_t const & sample() {
        static tlater_t const s;
        return s;
    }
    // Answers false without touching the packet, in line with the flag above.
    bool serialize(packetbuf_t &, bool) const { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) { return false; }
};

// Raw storage for one element of any descriptor used here.
struct slot_t {
    // Holds bytes only: ctorelt or clonelt must begin an element here and dtorelt must end it,
    // since the slot itself runs no destructor. An element may take at most 64 bytes.
    alignas(std::max_align_t) unsigned char bytes[64];
    void * get() { return bytes; }
};

// Descriptor names are texts of 2-byte characters, so the expected names are built the same way.
string_t wide(char16_t const * text) { return strhdl_t::init(text, 2, 0); }

class DescriptorTest : public kvntest::kittest_t {
protected:
    // This runs before every test, so the descriptor for 3028 is asked for each time through
    // ensure. Constructing a second one while the first stands would raise err_inuse.
    void SetUp() override {
        kit.ensure<tbodied_tt>();
        kittest_t::SetUp();
    }
};

using ValueDescriptorTest = DescriptorTest;
using HandleDescriptorTest = DescriptorTest;
using MakeInstanceTest = DescriptorTest;
using TypeBaseTest = DescriptorTest;

}  // namespace

// ---- the value descriptor template ----------------------------------------

TEST_F(ValueDescriptorTest, FlagsSizesNamesAndBase) {
    // In this suite 3025 is tbase_t, 3026 is tderived_t, 3027 is topaque_t and 3028 is tbodied_t.
    curator_t & base = curator_t::lookup(typeid_t(3025));
    curator_t & derived = curator_t::lookup(typeid_t(3026));
    curator_t & opaque = curator_t::lookup(typeid_t(3027));
    EXPECT_FALSE(base.memsetable());
    EXPECT_TRUE(base.comparable());
    EXPECT_TRUE(base.serializable());
    EXPECT_FALSE(opaque.comparable());
    EXPECT_FALSE(opaque.serializable());
    EXPECT_TRUE(curator_t::lookup(typeid_t(3028)).memsetable());
    EXPECT_EQ(sizeof(tbase_t), base.geteltsz());
    EXPECT_EQ(sizeof(tderived_t), derived.geteltsz());
    EXPECT_EQ(tid_none, base.getbt(0));
    // Index 0 gives the direct base and index 1 ends the list: a class has at most one direct base
    // here.
    EXPECT_EQ(3025, derived.getbt(0));
    EXPECT_EQ(tid_none, derived.getbt(1));
    // A class whose number is outside the type table has no name of its own there and is called
    // "ST".
    EXPECT_TRUE(base.gettypename() == wide(u"ST"));
    EXPECT_TRUE(curator_t::lookup(tid_string).gettypename() == wide(u"string_t"));
    EXPECT_EQ(2u, curator_t::lookup(tid_string).gettypename().getwidth());
    EXPECT_EQ(tid_buffer, curator_t::lookup(tid_string).getbt(0));
    EXPECT_EQ(sizeof(string_t), curator_t::lookup(tid_string).geteltsz());
    // An int stands in for the element. That works because both calls only pair the address with a
    // type number and do not read what is there.
    int x = 0;
    EXPECT_EQ(&x, base.geteltref(&x).getdata());
    EXPECT_EQ(3025, base.geteltval(&x).gettypeid());
}

TEST_F(ValueDescriptorTest, ElementLifeGoesThroughTheClass) {
    curator_t & d = curator_t::lookup(typeid_t(3026));
    slot_t a, b;
    // The life counters are shared by all tests, so only differences from this starting value mean
    // anything.
    int const made0 = lives_t::made;
    d.ctorelt(a.get());
    auto & ea = *static_cast<tderived_t *>(a.get());
    EXPECT_EQ(made0 + 1, lives_t::made);
    EXPECT_EQ(0, ea.extra);
    ea.value = 3;
    ea.extra = 4;
    // The target is raw storage: clonelt constructs a copy in it, where asgnelt below needs an
    // element that is already alive.
    d.clonelt(b.get(), a.get());
    auto & eb = *static_cast<tderived_t *>(b.get());
    EXPECT_EQ(4, eb.extra);
    d.clonelt(nullptr, a.get());
    // Two elements were made, by ctorelt and by the first clonelt; the clone to a null target made
    // none.
    EXPECT_EQ(made0 + 2, lives_t::made);

    eb.extra = 9;
    // The extras are 4 in a and 9 in b before this, and change places.
    d.swapelts(a.get(), b.get());
    EXPECT_EQ(9, ea.extra);
    EXPECT_EQ(4, eb.extra);
    // The first argument is the target: a takes the 4 that b holds.
    d.asgnelt(a.get(), b.get());
    EXPECT_EQ(4, ea.extra);
    // Puts the default value back but does not end the element, which dtorelt still has to do
    // below.
    d.zeroelt(a.get());
    EXPECT_EQ(0, ea.extra);
    EXPECT_EQ(0, ea.value);
    d.seteltval(a.get(), eb);
    EXPECT_EQ(4, ea.extra);

    // Read just before the two destructions, so the drop of two is theirs alone. The references ea
    // and eb must not be used after them.
    int const live = lives_t::live;
    d.dtorelt(a.get());
    d.dtorelt(b.get());
    EXPECT_EQ(live - 2, lives_t::live);
}

TEST_F(ValueDescriptorTest, TypedArgumentsAreCheckedBeforeUse) {
    curator_t & d = curator_t::lookup(typeid_t(3025));
    tbase_t elt(1);
    tderived_t derived(2, 3);
    tbase_t other(5);
    packetbuf_t pb(bo_big, true);
    std::uint32_t pos = 0;
    // A value of a derived class carries the derived number.
    EXPECT_RAISES(err_type, d.seteltval(&elt, derived));
    EXPECT_RAISES(err_type, d.testvalue(sod_increasing, &elt, derived));
    // Both operands are checked: the derived value is refused as the first and, in the next line,
    // as the second.
    EXPECT_RAISES(err_type, d.testvalues(sod_increasing, derived, other));
    EXPECT_RAISES(err_type, d.testvalues(sod_increasing, other, derived));
    EXPECT_RAISES(err_type, d.serialize(pb, derived, true));
    EXPECT_RAISES(err_type, d.deserialize(pb, lvalue_t(derived), pos));
    // The number is right here, so the type check passes, and it is the null address that raises
    // err_empty.
    EXPECT_RAISES(err_empty, d.seteltval(&elt, rvalue_t(nullptr, typeid_t(3025))));
    // None of the refused calls got as far as changing the element or writing to the packet.
    EXPECT_EQ(1, elt.value);
    EXPECT_EQ(0u, pb.getsize());
    // initelt checks the number, then leaves a null element alone.
    EXPECT_RAISES(err_type, d.initelt(nullptr, derived));
    // Code 0 stands for nothing raised: a value of the right type with a null element is simply
    // ignored.
    EXPECT_RAISES(0, d.initelt(nullptr, other));
}

TEST_F(ValueDescriptorTest, TestsExchangeOperandsOnlyForDecreasingOrder) {
    curator_t & d = curator_t::lookup(typeid_t(3025));
    tbase_t one(1), two(2);
    // Only sod_decreasing exchanges the operands, turning 1 against 2 into 2 against 1 and so less
    // into greater. The value 7 names none of the orders used here and acts like increasing.
    struct row_t {
        srtorder_t order;
        cmp_t want;
    } const rows[] = {{sod_none, cmp_lt}, {sod_increasing, cmp_lt}, {sod_decreasing, cmp_gt}, {srtorder_t(7), cmp_lt}};
    for (auto const & row : rows) {
        EXPECT_EQ(row.want, d.testelts(row.order, &one, &two).getcmp());
        EXPECT_EQ(row.want, d.testvalue(row.order, &one, two).getcmp());
        EXPECT_EQ(row.want, d.testvalues(row.order, one, two).getcmp());
        // Equal operands stay equal when exchanged, so this holds for every order.
        EXPECT_EQ(cmp_eq, d.testelts(row.order, &one, &one).getcmp());
    }
    // A class that is not comparable answers undetermined for everything.
    topaque_t p, q;
    for (srtorder_t order : {sod_none, sod_increasing, sod_decreasing}) {
        EXPECT_EQ(cmp_nd, curator_t::lookup(typeid_t(3027)).testelts(order, &p, &q).getcmp());
        // Even an element against itself is undetermined; the descriptor takes no shortcut through
        // equal addresses.
        EXPECT_EQ(cmp_nd, curator_t::lookup(typeid_t(3027)).testelts(order, &p, &p).getcmp());
    }
}

TEST_F(ValueDescriptorTest, SerialisationFollowsTheClassAndItsRow) {
    packetbuf_t pb(bo_big, true);
    EXPECT_TRUE(curator_t::lookup(typeid_t(3025)).serialize(pb, tbase_t(0x01020304), true));
    // A big-endian packet puts the highest byte first, so 0x01020304 comes out as 1, 2, 3, 4.
    EXPECT_EQ((bytes_t{1, 2, 3, 4}), bytesof(pb));
    // Without append the class refuses. The packet keeps its four bytes, which the read below
    // relies on.
    EXPECT_FALSE(curator_t::lookup(typeid_t(3025)).serialize(pb, tbase_t(1), false));
    tbase_t back;
    std::uint32_t pos = 0;
    EXPECT_TRUE(curator_t::lookup(typeid_t(3025)).deserialize(pb, back, pos));
    EXPECT_EQ(0x01020304, back.value);

    // Not serialisable: false after the type check, nothing written or read.
    topaque_t opaque;
    EXPECT_FALSE(curator_t::lookup(typeid_t(3027)).serialize(pb, opaque, true));
    // Set back to the start, so that the check after the refused read can tell whether the
    // position moved.
    pos = 0;
    EXPECT_FALSE(curator_t::lookup(typeid_t(3027)).deserialize(pb, opaque, pos));
    EXPECT_EQ(0u, pos);
    // These are still the four bytes of the tbase_t written first.
    EXPECT_EQ(4u, pb.getsize());

    // The row option calls the class's own members, while the packet buffer
    // still refuses the class by its flag.
    tbodied_t bodied;
    packetbuf_t raw(bo_big, true);
    EXPECT_TRUE(curator_t::lookup(typeid_t(3028)).serialize(raw, bodied, true));
    EXPECT_EQ((bytes_t{0x5A}), bytesof(raw));
    EXPECT_RAISES(err_noserial, raw.packfrom(rvalue_t(bodied), true));
    // The size is still the one byte from the descriptor's call, so the refusal by flag came
    // before any writing.
    EXPECT_EQ(1u, raw.getsize());
}

// ---- the handle descriptor template -----------------------------------------

TEST_F(HandleDescriptorTest, PlainHandleDescriptors) {
    struct row_t {
        typeid_t number;
        char16_t const * name;
    } const rows[] = {
        {tid_bool1_p, u"bool1_p"},   {tid_int1_p, u"int1_p"},     {tid_int2_p, u"int2_p"},
        {tid_int4_p, u"int4_p"},     {tid_xint_p, u"xint_p"},     {tid_word1_p, u"word1_p"},
        {tid_word2_p, u"word2_p"},   {tid_word4_p, u"word4_p"},   {tid_xword_p, u"xword_p"},
        {tid_float4_p, u"float4_p"}, {tid_float8_p, u"float8_p"}, {tid_xfloat_p, u"xfloat_p"},
        {tid_hdl_p, u"hdl_p"},       {tid_ptr_p, u"ptr_p"},       {tid_typeid_p, u"typeid_p"},
        {tid_card_p, u"card_p"},     {tid_ucard_p, u"ucard_p"},
    };
    ASSERT_EQ(17u, sizeof rows / sizeof rows[0]);
    // The numbers must run without a gap from 1513 to 1529, so the order of the rows is itself
    // part of the check. A new row belongs at the end, with the count above raised.
    int expected = 1513;
    for (auto const & row : rows) {
        EXPECT_EQ(expected++, row.number);
        curator_t & d = curator_t::lookup(row.number);
        EXPECT_EQ(row.number, d.gettypeid());
        EXPECT_TRUE(d.gettypename() == wide(row.name)) << row.number;
        EXPECT_FALSE(d.memsetable());
        EXPECT_TRUE(d.comparable());
        EXPECT_TRUE(d.serializable());
        // A typed handle adds no data to ref_t, so all handle elements have one size.
        EXPECT_EQ(sizeof(ref_t), d.geteltsz());
        EXPECT_EQ(tid_ref, d.getbt(0));
        EXPECT_EQ(tid_none, d.getbt(1));
        // The instance would be copied from what the nil sample holds, which is nothing.
        EXPECT_RAISES(err_nilread, d.makeinstance(true));
    }
}

TEST_F(HandleDescriptorTest, ElementsCountTheirBlocks) {
    curator_t & d = curator_t::lookup(tid_int4_p);
    // The count of this block is followed through the test: 1 here, 2 after the clone, 3 after the
    // assignment, 2 once a is zeroed, 3 when it is set again, and back to 1 after both elements
    // are destroyed.
    int4_p source(5, false);
    slot_t a, b;
    d.ctorelt(a.get());
    auto & ea = *static_cast<int4_p *>(a.get());
    EXPECT_TRUE(ea.isnil());
    d.clonelt(b.get(), &source);
    EXPECT_TRUE(static_cast<int4_p *>(b.get())->hashandle(source.getobjhdl()));
    EXPECT_EQ(2u, source.getrefc());
    d.asgnelt(a.get(), b.get());
    EXPECT_EQ(3u, source.getrefc());
    // Both handles hold the same block, so the exchange leaves its count at 3.
    d.swapelts(a.get(), b.get());
    EXPECT_EQ(3u, source.getrefc());
    d.zeroelt(a.get());
    EXPECT_TRUE(ea.isnil());
    EXPECT_EQ(2u, source.getrefc());
    d.seteltval(a.get(), source);
    EXPECT_EQ(3u, source.getrefc());
    // The handle is of another class and is refused before a lets go of its block; the final count
    // of 1 depends on that.
    EXPECT_RAISES(err_type, d.seteltval(a.get(), xint_p(xint_t(1), true)));
    EXPECT_RAISES(err_type, d.initelt(nullptr, xint_p()));
    d.dtorelt(a.get());
    d.dtorelt(b.get());
    EXPECT_EQ(1u, source.getrefc());
    // Only handles were copied and released, so the object itself still holds 5.
    EXPECT_EQ(5, source.getobj());
}

TEST_F(HandleDescriptorTest, TestsOrderHandlesEvenOfIncomparableClasses) {
    curator_t & d = curator_t::lookup(typeid_t(3283));  // topaque_p
    EXPECT_FALSE(d.comparable());
    topaque_p const nil;
    // Two separate blocks, for a comparison that can't be settled by the handles being the same.
    topaque_p const bound(topaque_t(), true);
    topaque_p const twin(topaque_t(), true);
    EXPECT_EQ(cmp_eq, d.testelts(sod_increasing, &nil, &nil).getcmp());
    // Nil sorts before a bound handle, and that needs no comparison of the objects. Only two bound
    // handles ask the class for an order.
    EXPECT_EQ(cmp_lt, d.testelts(sod_increasing, &nil, &bound).getcmp());
    EXPECT_EQ(cmp_gt, d.testelts(sod_decreasing, &nil, &bound).getcmp());
    EXPECT_EQ(cmp_nd, d.testelts(sod_increasing, &bound, &twin).getcmp());
    // One and the same bound handle on both sides is undetermined too, as the class gives no
    // answer.
    EXPECT_EQ(cmp_nd, d.testvalues(sod_increasing, bound, bound).getcmp());
    // A handle of another class is refused for its type even when it is nil.
    EXPECT_RAISES(err_type, d.testvalue(sod_increasing, &nil, tbase_p()));
    EXPECT_TRUE(curator_t::lookup(typeid_t(3281)).comparable());
}

TEST_F(HandleDescriptorTest, SerialisationIsTheHandleRecord) {
    // For these test classes the handle number is the class number plus 256, so 3281 is tbase_p
    // and 3283 is topaque_p.
    curator_t & d = curator_t::lookup(typeid_t(3281));
    packetbuf_t pb(bo_big, true);
    EXPECT_TRUE(d.serialize(pb, tbase_p(), true));
    // A nil handle is written as a zero type number of four bytes, with no object after it.
    EXPECT_EQ((bytes_t{0, 0, 0, 0}), bytesof(pb));
    EXPECT_FALSE(d.serialize(pb, tbase_p(), false));
    // The handle of a derived class has a number of its own and is refused, nil or not.
    EXPECT_RAISES(err_type, d.serialize(pb, tderived_p(), true));
    // Starts bound, so that reading the nil record has to release an object to pass.
    tbase_p back(tbase_t(1), true);
    std::uint32_t pos = 0;
    EXPECT_TRUE(d.deserialize(pb, back, pos));
    EXPECT_TRUE(back.isnil());
    // A non-nil handle of a class that is not serialisable raises when the
    // object is packed, and writes nothing.
    EXPECT_RAISES(err_noserial, curator_t::lookup(typeid_t(3283)).serialize(pb, topaque_p(topaque_t(), true), true));
    // Only the nil record from the start of the test is in the packet.
    EXPECT_EQ(4u, pb.getsize());
    // Through the packet buffer, as containers and unions pack handles.
    packetbuf_t viapb(bo_little, true);
    tbase_p held(tbase_t(2), false);
    ASSERT_TRUE(viapb.packfrom(rvalue_t(held), true));
    tbase_p read;
    // The earlier read left the position behind its record, and this packet has to be read from
    // its beginning.
    pos = 0;
    ASSERT_TRUE(viapb.unpackinto(lvalue_t(read), pos));
    EXPECT_EQ(2, read->value);
}

// ---- makeinstance ------------------------------------------------------------

TEST_F(MakeInstanceTest, ValueDescriptorMakesAFreshDefaultInstance) {
    // The argument decides whether the new handle is an aliased one; everything else must be the
    // same for both values.
    for (bool alias : {false, true}) {
        ref_t a = curator_t::lookup(typeid_t(3025)).makeinstance(alias);
        ref_t b = curator_t::lookup(typeid_t(3025)).makeinstance(alias);
        // The caller holds the only reference to the new block.
        EXPECT_EQ(1u, a.getrefc());
        EXPECT_EQ(3025, a.getsupt());
        EXPECT_EQ(3025, a.getsubt());
        EXPECT_EQ(alias, a.isaliased());
        // Two calls give two objects, and the next check shows that each equals the sample without
        // being shared.
        EXPECT_NE(tbase_p(a).getobjhdl(), tbase_p(b).getobjhdl());
        EXPECT_TRUE(tbase_t::compare(tbase_p(a).getobj(), tbase_t::sample()).eq());
    }
    ref_t s = curator_t::lookup(tid_string).makeinstance(true);
    EXPECT_EQ(tid_string, s.getsubt());
    EXPECT_TRUE(string_p(s)->isempty());
}

TEST_F(MakeInstanceTest, HandleDescriptorsHaveNoInstanceButRefHandle) {
    // Kept to show that the refused calls did not construct a tbase_t on their way to the error.
    int const made0 = lives_t::made;
    EXPECT_RAISES(err_nilread, curator_t::lookup(typeid_t(3281)).makeinstance(true));
    EXPECT_RAISES(err_nilread, curator_t::lookup(tid_string_p).makeinstance(false));
    EXPECT_EQ(made0, lives_t::made);

    // The handle of ref_t holds a handle: a new block holding a nil ref_p.
    ref_t r = curator_t::lookup(tid_ref_p).makeinstance(true);
    EXPECT_EQ(tid_ref, r.getsupt());
    // The declared type is ref_t while the object held is a ref_p, so the two numbers differ here.
    EXPECT_EQ(tid_ref_p, r.getsubt());
    EXPECT_EQ(1u, r.getrefc());
    EXPECT_TRUE(ref_p(r).getobj().isnil());

    // ref_t's own value descriptor makes a block holding a nil ref_t.
    ref_t v = curator_t::lookup(tid_ref).makeinstance(false);
    EXPECT_EQ(tid_ref, v.getsupt());
    // Here both numbers are tid_ref, which tells this block from the one made by the handle
    // descriptor above.
    EXPECT_EQ(tid_ref, v.getsubt());
    EXPECT_TRUE(ref_p(v).getobj().isnil());
}

TEST_F(MakeInstanceTest, PlainInstanceHoldsZero) {
    // Asked of the function template directly, with no descriptor looked up.
    ref_t c = makeplaininstance<card_t>(false);
    EXPECT_EQ(tid_card, c.getsubt());
    EXPECT_EQ(tid_card, c.getsupt());
    EXPECT_EQ(1u, c.getrefc());
    EXPECT_FALSE(c.isaliased());
    EXPECT_EQ(0, card_p(c).getobj());
}

// ---- base tests ----------------------------------------------------------------

TEST_F(TypeBaseTest, BasesOfClassesAndHandles) {
    // A row asks whether the type in the first column is a base of the one in the second; the
    // third is the expected answer.
    struct row_t {
        typeid_t of;
        typeid_t t;
        bool isbase;
    } const rows[] = {
        {tid_ref, tid_string_p, true},  // every handle derives from ref_t
        {tid_ref, typeid_t(3281), true},
        {tid_ref, tid_int4_p, true},
        {tid_ref, tid_ref_p, true},
        {tid_ref, tid_ref, false},  // no type is its own base
        {tid_buffer, tid_string, true},
        {tid_string, tid_string, false},
        {tid_string, tid_buffer, false},
        {typeid_t(3025), typeid_t(3026), true},
        {typeid_t(3026), typeid_t(3025), false},
        {typeid_t(3281), typeid_t(3282), false},  // handles do not follow their classes
        {tid_buffer_p, tid_string_p, false},
        {tid_int4, tid_xint, false},
    };
    for (auto const & row : rows)
        EXPECT_EQ(row.isbase, curator_t::lookup(row.of).isbaseof(row.t)) << row.of << " " << row.t;
    // isdescof asks the same question from the other side, so the operands change places against
    // the rows above.
    EXPECT_TRUE(curator_t::lookup(tid_string).isdescof(tid_buffer));
    EXPECT_TRUE(curator_t::lookup(typeid_t(3026)).isdescof(typeid_t(3025)));
    EXPECT_TRUE(curator_t::lookup(typeid_t(3282)).isdescof(tid_ref));
    EXPECT_FALSE(curator_t::lookup(tid_buffer).isdescof(tid_string));
    // A number without a descriptor raises here, whereas hasbase in the next test answers false
    // for one.
    EXPECT_RAISES(err_typeid, curator_t::lookup(tid_ref).isbaseof(typeid_t(18)));
}

TEST_F(TypeBaseTest, HandleBaseTestsUseDeclaredOrActualType) {
    // The handle is declared for tbase_t but holds a tderived_t. With true, hasbase judges the
    // declared class, and with false the object held.
    tbase_p h(tderived_t(1, 2), true);
    // Unlike isbaseof, hasbase also accepts the type itself.
    EXPECT_TRUE(h.hasbase(typeid_t(3025), true));
    EXPECT_FALSE(h.hasbase(typeid_t(3026), true));
    EXPECT_TRUE(h.hasbase(typeid_t(3026), false));
    EXPECT_TRUE(h.hasbase(typeid_t(3025), false));
    EXPECT_FALSE(h.hasbase(typeid_t(3027), false));
    EXPECT_FALSE(h.hasbase(kvntest::unregistered, false));
    EXPECT_FALSE(h.hasbase(tid_none, false));
    EXPECT_RAISES(err_type, h.chkhasbase(typeid_t(3026), true));
    // The object held is exactly 3026, so this check passes, while the next one fails because the
    // declared type is 3025.
    EXPECT_RAISES(0, h.chkhassubt(typeid_t(3026)));
    EXPECT_RAISES(err_type, h.chkhassupt(typeid_t(3026)));
}

// ---- registration --------------------------------------------------------------

TEST_F(DescriptorTest, SecondDescriptorForANumberIsRefused) {
    curator_t & first = curator_t::lookup(typeid_t(3025));
    // Raw room for the second descriptor: its constructor raises, so no object comes to life here
    // and none has to be destroyed.
    alignas(kvntest::tbase_tt) unsigned char room[sizeof(kvntest::tbase_tt)];
    EXPECT_RAISES(err_inuse, ::new (room) kvntest::tbase_tt());
    EXPECT_EQ(&first, &curator_t::lookup(typeid_t(3025)));
    // The refused attempt left the standing descriptor's lock count as it was.
    EXPECT_EQ(1u, first.getlockcount());
}

// A type set registers each row's value and handle descriptors while it
// lives. When a row's number is taken, the rows registered before it are
// revoked again and the failure is reported, once.
TEST_F(DescriptorTest, ATypeSetHoldsItsRowsForItsLifeAndUndoesAFailedSet) {
    typeid_t const value = tlater_t::getdt();
    typeid_t const handle = handle_t<tlater_t>::getct();
    ASSERT_FALSE(curator_t::isvalid(value));
    // The sets report a failure through a callback, which raises this count by reference.
    int failures = 0;
    {
        // The rows are registered by the constructor, so both numbers are valid as soon as the set
        // exists.
        typeset_t<typepair_t<tlater_t>> const set([&] { ++failures; });
        EXPECT_EQ(0, failures);
        EXPECT_TRUE(curator_t::isvalid(value));
        EXPECT_TRUE(curator_t::isvalid(handle));
    }
    // The set has gone out of scope and has taken both descriptors with it.
    EXPECT_FALSE(curator_t::isvalid(value));
    EXPECT_FALSE(curator_t::isvalid(handle));

    // tbodied_t's value descriptor is the fixture's.
    {
        // tlater_t is registered first and succeeds. tbodied_t then meets a taken number, so the
        // set gives tlater_t back and calls the callback.
        typeset_t<typepair_t<tlater_t>, typepair_t<tbodied_t>> const set([&] { ++failures; });
        EXPECT_EQ(1, failures);
        // The set is still alive here: the undoing happens during construction and does not wait
        // for its end.
        EXPECT_FALSE(curator_t::isvalid(value));
        EXPECT_FALSE(curator_t::isvalid(handle));
        // The set did not register this descriptor, so neither the failure nor the set's end may
        // revoke it.
        EXPECT_TRUE(curator_t::isvalid(tbodied_t::getdt()));
    }
    EXPECT_EQ(1, failures);
    EXPECT_TRUE(curator_t::isvalid(tbodied_t::getdt()));
}

TEST_F(DescriptorTest, NamesOfTheTypeTable) {
    EXPECT_STREQ("string", tidbasename(tid_string));
    EXPECT_STREQ("ucard", tidbasename(tid_ucard));
    EXPECT_STREQ("outline", tidbasename(typeid_t(1277)));
    // An unused number has no base name, which is a null pointer here and an empty text from
    // descname below.
    EXPECT_EQ(nullptr, tidbasename(typeid_t(27)));
    // descname adds the ending to the base name: true gives the handle's _p and false the class's
    // _t.
    EXPECT_TRUE(descname(tid_config, true) == wide(u"config_p"));
    EXPECT_TRUE(descname(tid_rgbpair, false) == wide(u"rgbpair_t"));
    EXPECT_TRUE(descname(typeid_t(3536), true) == wide(u"ST"));
    EXPECT_TRUE(descname(typeid_t(27), false).isempty());
}

// The rows of the memory block, the cipher, the Unicode string and the
// zipper, with the heap that derives from the memory block.
TEST(ClassRows, AnswerTheirBasesAndFlags) {
    struct row_t {
        typeid_t number;
        typeid_t base;
        bool serializable;
    };
    row_t const rows[] = {
        {tid_memory, tid_none, false},   {tid_heap, tid_memory, false},   {tid_cipher, tid_buffer, false},
        {tid_ustring, tid_string, true}, {tid_zipper, tid_buffer, false},
    };
    // Each row checks the direct base and then that no second one follows, so a class further up
    // the line does not appear here.
    for (row_t const & r : rows) {
        curator_t const & d = curator_t::lookup(r.number);
        EXPECT_EQ(r.base, d.getbt(0)) << r.number;
        EXPECT_EQ(tid_none, d.getbt(1)) << r.number;
        EXPECT_TRUE(d.comparable()) << r.number;
        EXPECT_FALSE(d.memsetable()) << r.number;
        EXPECT_EQ(r.serializable, d.serializable()) << r.number;
        // The handle's base is ref_t whatever the class itself derives from.
        EXPECT_EQ(tid_ref, curator_t::lookup(handlenumof(r.number)).getbt(0)) << r.number;
    }
    EXPECT_TRUE(curator_t::lookup(tid_buffer).isbaseof(tid_zipper));
    // The direct base of ustring_t is string_t, and that of string_t is buffer_t, so this answer
    // needs two steps up the chain.
    EXPECT_TRUE(curator_t::lookup(tid_buffer).isbaseof(tid_ustring));
}

TEST(ClassRows, AnyTwoZippersCompareEqualInEitherOrder) {
    zipper_t a, b;
    // Gives the two zippers different settings; they must still compare equal, also with the
    // operands exchanged for decreasing order.
    b.setmaxblock(1);
    curator_t const & d = curator_t::lookup(tid_zipper);
    for (srtorder_t order : {sod_increasing, sod_decreasing}) EXPECT_TRUE(d.testelts(order, &a, &b).eq()) << order;
}
