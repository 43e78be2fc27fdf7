// Handles and their shared blocks: sharing, copy on write, lifetimes, the
// typed conversions, comparison, the record in packets and counting across
// threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "adt/system/adtsyc.h"
#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "faultkit.h"
#include "handlekit.h"
#include "locktest.h"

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

// Opens the protected members of ref_t to the tests.
class probe_t : public ref_t {
public:
    probe_t() = default;
    explicit probe_t(ref_t const & r) : ref_t(r) {}
    using ref_t::divorce;
    using ref_t::gethdl;
    using ref_t::getlvalue;
    using ref_t::getptr;
    using ref_t::getrvalue;
    using ref_t::getsubtsize;
    using ref_t::getsuptlv;
    using ref_t::getsuptrv;
    using ref_t::getsuptsize;
};

using HandleTest = kvntest::kittest_t;

using HandleRecordTest = HandleTest;
using HandleThreadTest = HandleTest;

// A library thread that runs one function.
class worker_t : public thread_t {
public:
    explicit worker_t(std::function<void()> f) : thread_t(0, 0, false), f_(std::move(f)) {}
    ~worker_t() override { join(); }
    void threadproc() override { f_(); }

private:
    std::function<void()> f_;
};

std::int32_t valueof(ref_t const & r) { return static_cast<tbase_t const *>(tbase_p(r).getobjhdl())->value; }

// What tfragile_t does wrong, asked for by a test.
struct fragility_t {
    bool copy = false;     // copying raises err_state (also a default value: a copy of the sample)
    bool assign = false;   // assigning raises err_state, changing nothing
    bool write = false;    // serialize answers false
    bool read = false;     // deserialize raises err_format
    bool destroy = false;  // the next destructor raises err_state, once
};
fragility_t fragile;

// A comparable, serialisable class that fails where a test says, and counts
// its lives with the kit's other classes.
class tfragile_t : public kvn::object_t {
    KVN_ROOT_IDENTITY(3040)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static tfragile_t const & sample() {
        static tfragile_t const s;
        return s;
    }

    tfragile_t() noexcept { lives_t::born(); }
    explicit tfragile_t(std::int32_t v) noexcept : value(v) { lives_t::born(); }
    tfragile_t(tfragile_t const & o) : value(o.value) {
        if (fragile.copy) KVN_RAISE(err_state);
        lives_t::born();
    }
    tfragile_t & operator=(tfragile_t const & o) {
        if (fragile.assign) KVN_RAISE(err_state);
        value = o.value;
        return *this;
    }
    ~tfragile_t() noexcept(false) {
        --lives_t::live;
        if (fragile.destroy) {
            fragile.destroy = false;
            KVN_RAISE(err_state);
        }
    }

    static bias_t compare(tfragile_t const & a, tfragile_t const & b) noexcept {
        return bias_t(a.value < b.value ? cmp_lt : a.value > b.value ? cmp_gt : cmp_eq);
    }
    bool serialize(packetbuf_t & pb, bool append) const {
        if (!append || fragile.write) return false;
        std::int32_t const v = value;
        return pb.packfrom(rvalue_t(v), true);
    }
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
        if (fragile.read) KVN_RAISE(err_format);
        std::int32_t v = 0;
        if (!pb.unpackinto(lvalue_t(v), pos)) return false;
        value = v;
        return true;
    }

    std::int32_t value = 0;
};

using tfragile_p = handle_t<tfragile_t>;
using tfragile_tt = valuedesc_t<tfragile_t>;
using tfragile_pp = handledesc_t<tfragile_p>;

// The kit with tfragile_t registered for the test, its faults cleared and
// every system call back with the system at the end.
class HandleFaultTest : public kvntest::kittest_t {
protected:
    void SetUp() override {
        (void)tfragile_t::sample();
        fragile = {};
        desc.emplace();
        handledesc.emplace();
        kittest_t::SetUp();
    }
    void TearDown() override {
        fragile = {};
        kvn::os::resetsyscalls();
        kittest_t::TearDown();
    }

    std::optional<tfragile_tt> desc;
    std::optional<tfragile_pp> handledesc;
};

std::int32_t valueof(tfragile_p const & h) { return static_cast<tfragile_t const *>(h.getobjhdl())->value; }

}  // namespace

// ---- the untyped handle ------------------------------------------------------

TEST_F(HandleTest, NilHandleAnswersZeroAndRefusesAccess) {
    probe_t nil;
    EXPECT_TRUE(nil.isnil());
    EXPECT_TRUE(nil.isaliased());
    EXPECT_EQ(0u, nil.getrefc());
    EXPECT_EQ(tid_none, nil.getsupt());
    EXPECT_EQ(tid_none, nil.getsubt());
    EXPECT_EQ(0u, nil.getsubtsize());
    EXPECT_EQ(0u, nil.getsuptsize());
    EXPECT_FALSE(nil.hasbase(tid_ref, true));
    EXPECT_FALSE(nil.hasbase(tid_none, false));
    EXPECT_TRUE(nil.hashandle(nullptr));
    EXPECT_RAISES(err_type, nil.chkhasbase(tid_ref, true));
    EXPECT_RAISES(err_nilhdl, nil.getptr());
    EXPECT_RAISES(err_nilhdl, nil.gethdl());
    EXPECT_RAISES(err_nilhdl, nil.getlvalue());
    EXPECT_RAISES(err_nilhdl, nil.getrvalue());
    EXPECT_RAISES(err_nilhdl, nil.trylock());
    EXPECT_RAISES(err_nilhdl, nil.chkisnotnil());
    EXPECT_RAISES(0, nil.chkisnil());
    EXPECT_EQ(tid_ref, ref_t::getdt());
    EXPECT_EQ(tid_ref, nil.getvt());
    EXPECT_TRUE(ref_t::sample().isnil());
}

TEST_F(HandleTest, CopiesAndAssignmentsShareOneBlock) {
    tbase_p a(tbase_t(7), false);
    EXPECT_EQ(1u, a.getrefc());
    {
        ref_t b(a);
        EXPECT_EQ(2u, a.getrefc());
        ref_t c;
        c = b;
        c = c;
        c = a;
        EXPECT_EQ(3u, a.getrefc());
        EXPECT_TRUE(c.hashandle(a.getobjhdl()));
        ref_t moved(std::move(c));
        EXPECT_TRUE(c.isnil());
        EXPECT_EQ(3u, a.getrefc());
        b = ref_t();
        EXPECT_EQ(2u, a.getrefc());
    }
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(7, a->value);
}

TEST_F(HandleTest, WriteThroughUnaliasedSharedBlockCopies) {
    tbase_p a(tbase_t(1), false);
    tbase_p b(a);
    void const * old = a.getobjhdl();
    b.getobjref().value = 5;
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1u, b.getrefc());
    EXPECT_EQ(old, a.getobjhdl());
    EXPECT_NE(old, b.getobjhdl());
    EXPECT_EQ(1, a->value);
    EXPECT_EQ(5, b->value);
    // A sole holder writes in place.
    a.getobjref().value = 2;
    EXPECT_EQ(old, a.getobjhdl());
}

TEST_F(HandleTest, WriteThroughAliasedBlockChangesTheOneObject) {
    tbase_p a(tbase_t(1), true);
    tbase_p b(a);
    b.getobjref().value = 5;
    EXPECT_EQ(2u, a.getrefc());
    EXPECT_EQ(5, a->value);
    EXPECT_EQ(a.getobjhdl(), b.getobjhdl());
    // divorce gives a private block in either mode, keeping the alias flag.
    probe_t p(a);
    p.divorce();
    EXPECT_EQ(2u, a.getrefc());
    EXPECT_EQ(1u, p.getrefc());
    EXPECT_TRUE(p.isaliased());
    EXPECT_NE(a.getobjhdl(), p.gethdl());
}

TEST_F(HandleTest, ObjectLivesExactlyOnceThroughBaseHandle) {
    int const made0 = lives_t::made;
    {
        tderived_t const original(3, 4);
        tbase_p h(original, false);
        EXPECT_EQ(made0 + 2, lives_t::made);  // the original and the block's copy
        EXPECT_EQ(kvntest::tderived_t::getdt(), h.getsubt());
        EXPECT_EQ(kvntest::tbase_t::getdt(), h.getsupt());
        ref_t r = h.asref();
        tbase_p twin(h);
        // A write through the base handle clones the whole derived object.
        twin.getobjref().value = 9;
        EXPECT_EQ(made0 + 3, lives_t::made);
        tderived_p const d = tderived_p::downcast(twin);
        EXPECT_EQ(4, d->extra);
        EXPECT_EQ(9, d->value);
        h = tbase_p();
        EXPECT_EQ(3, valueof(r));
    }
    EXPECT_EQ(made0 + 3, lives_t::made);
}

TEST_F(HandleTest, SizesComeFromActualAndDeclaredTypes) {
    probe_t p(tbase_p(tderived_t(1, 2), true));
    EXPECT_EQ(sizeof(tderived_t), p.getsubtsize());
    EXPECT_EQ(sizeof(tbase_t), p.getsuptsize());
    EXPECT_EQ(kvntest::tbase_t::getdt(), p.getsuptrv().gettypeid());
    EXPECT_EQ(kvntest::tderived_t::getdt(), p.getrvalue().gettypeid());
    EXPECT_EQ(p.gethdl(), p.getsuptlv().getdata());
}

// ---- putting objects into handles ------------------------------------------

TEST_F(HandleTest, AssignmentFromObjectInPlaceOrRebinds) {
    tbase_p nil;
    nil = tbase_t(1);
    EXPECT_TRUE(nil.isaliased());

    tbase_p sole(tbase_t(1), false);
    void const * at = sole.getobjhdl();
    sole = tbase_t(2);
    EXPECT_EQ(at, sole.getobjhdl());
    EXPECT_EQ(2, sole->value);
    EXPECT_FALSE(sole.isaliased());

    tbase_p other(sole);
    sole = tbase_t(3);
    EXPECT_NE(at, sole.getobjhdl());
    EXPECT_EQ(2, other->value);
    EXPECT_EQ(3, sole->value);

    // Another actual type gives a new block.
    tbase_p grown(tbase_t(1), false);
    at = grown.getobjhdl();
    grown = tderived_t(5, 6);
    EXPECT_NE(at, grown.getobjhdl());
    EXPECT_EQ(kvntest::tderived_t::getdt(), grown.getsubt());
}

// A handle whose block is declared as a derived class takes a copy of its own
// object: the copy is made before the old block goes.
TEST_F(HandleTest, AssignmentOfOwnObjectUnderAnotherDeclaredType) {
    tbase_p h = tbase_p::upcast(tderived_p(tderived_t(8, 9), false));
    EXPECT_EQ(kvntest::tderived_t::getdt(), h.getsupt());
    h = h.getobj();
    EXPECT_EQ(kvntest::tbase_t::getdt(), h.getsupt());
    EXPECT_EQ(kvntest::tderived_t::getdt(), h.getsubt());
    EXPECT_EQ(8, h->value);
    EXPECT_EQ(9, tderived_p::downcast(h)->extra);
}

TEST_F(HandleTest, AssignmentOfUnregisteredTypeLeavesNil) {
    kvntest::tghost_p g;
    EXPECT_RAISES(err_typeid, (kvntest::tghost_p(kvntest::tghost_t::sample(), true)));
    EXPECT_RAISES(err_typeid, g = kvntest::tghost_t::sample());
    EXPECT_TRUE(g.isnil());
}

TEST_F(HandleTest, InitAndDeinit) {
    bool1_p flag;
    flag.init();
    EXPECT_FALSE(flag.getobj());
    EXPECT_EQ(tid_bool1, flag.getsubt());

    tbase_p a;
    a.init();
    EXPECT_EQ(kvntest::tbase_t::getdt(), a.getsubt());
    EXPECT_TRUE(tbase_t::compare(a.getobj(), tbase_t::sample()).eq());
    tbase_p b(a);
    a.deinit();
    EXPECT_TRUE(a.isnil());
    EXPECT_EQ(1u, b.getrefc());
}

// ---- type-tested conversions -----------------------------------------------

TEST_F(HandleTest, ConversionsFollowDeclaredAndActualTypes) {
    ref_t const nil;
    EXPECT_RAISES(err_type, tbase_p{nil});
    EXPECT_RAISES(err_type, tbase_p::upcast(nil));
    EXPECT_RAISES(err_type, tbase_p::downcast(nil));
    EXPECT_TRUE(tbase_p::upcast(nil, true).isnil());
    EXPECT_TRUE(tbase_p::downcast(nil, true).isnil());

    // Declared derived: the base handle shares the block by either way.
    tderived_p d(tderived_t(1, 2), false);
    tbase_p viaconv(d);
    tbase_p viaup = tbase_p::upcast(d);
    EXPECT_EQ(3u, d.getrefc());
    EXPECT_EQ(d.getobjhdl(), viaconv.getobjhdl());
    EXPECT_EQ(kvntest::tderived_t::getdt(), viaup.getsupt());

    // Declared base, actual derived: only downcast reaches the derived
    // handle, and a refusal takes no count.
    tbase_p b(tderived_t(3, 4), false);
    EXPECT_RAISES(err_type, tderived_p{b});
    EXPECT_RAISES(err_type, tderived_p::upcast(b));
    EXPECT_TRUE(tderived_p::upcast(b, true).isnil());
    EXPECT_EQ(1u, b.getrefc());
    tderived_p down = tderived_p::downcast(b);
    EXPECT_EQ(2u, b.getrefc());
    EXPECT_EQ(4, down->extra);

    // A base object is not the derived class, whichever way.
    tbase_p plainbase(tbase_t(5), false);
    EXPECT_TRUE(tderived_p::downcast(plainbase, true).isnil());
}

TEST_F(HandleTest, PlainHandlesTakeOnlyTheirOwnType) {
    xint_p x(xint_t(5), false);
    EXPECT_RAISES(err_type, int4_p::upcast(x));
    EXPECT_TRUE(int4_p::upcast(x, true).isnil());
    EXPECT_TRUE(int4_p::downcast(x, true).isnil());
    int4_p i(7, false);
    int4_p same = int4_p::upcast(i);
    EXPECT_EQ(7, same.getobj());
    EXPECT_EQ(tid_int4_p, i.getvt());
    EXPECT_EQ(1516, int4_p::getdt());
}

TEST_F(HandleTest, AccessOfNilHandle) {
    tbase_p nil;
    EXPECT_EQ(nullptr, nil.getobjptr(true));
    EXPECT_EQ(nullptr, nil.getobjhdl(true));
    EXPECT_RAISES(err_nilhdl, nil.getobjref());
    EXPECT_RAISES(err_nilread, nil.getobj());
    EXPECT_RAISES(err_nilhdl, (void)nil->value);
    tbase_p const cnil;
    EXPECT_RAISES(err_nilread, (void)cnil->value);
}

TEST_F(HandleTest, IdentityOfHandleIsTheHandleItself) {
    tbase_p h(tbase_t(1), true);
    lvalue_t l = h;
    EXPECT_EQ(&h, l.getdata());
    EXPECT_EQ(kvn::handlenumof(kvntest::tbase_t::getdt()), l.gettypeid());
    EXPECT_EQ(3281, l.gettypeid());
    ref_t const & asbase = h;
    rvalue_t r = asbase;
    EXPECT_EQ(3281, r.gettypeid());
    EXPECT_EQ(3281, asbase.getvt());
    EXPECT_EQ(1580, string_p::getdt());
    EXPECT_EQ(1607, ref_p::getdt());
}

// ---- comparison --------------------------------------------------------------

TEST_F(HandleTest, ComparisonOrdersNilTypesThenObjects) {
    tbase_p const nil;
    tbase_p const one(tbase_t(1), true);
    tbase_p const two(tbase_t(2), true);
    tbase_p const bigbase(tbase_t(100), true);
    tbase_p const smallderived(tderived_t(0, 0), true);  // actual type 3026
    tderived_p const declaredderived(tderived_t(0, 0), true);
    topaque_p const opaque(topaque_t(), true);
    topaque_p const opaquetwin(opaque);
    struct row_t {
        ref_t const & a;
        ref_t const & b;
        cmp_t want;
    } const rows[] = {
        {nil, nil, cmp_eq},
        {nil, one, cmp_lt},
        {one, nil, cmp_gt},
        {one, two, cmp_lt},
        {two, one, cmp_gt},
        {one, one, cmp_eq},
        {bigbase, smallderived, cmp_lt},     // subt 3025 before 3026
        {bigbase, declaredderived, cmp_lt},  // supt 3025 before 3026
        {declaredderived, bigbase, cmp_gt},
        {opaque, opaquetwin, cmp_nd},  // one block, not comparable
        {nil, opaque, cmp_lt},
    };
    for (auto const & row : rows) {
        EXPECT_EQ(row.want, row.a.comparewith(row.b).getcmp());
        EXPECT_EQ(row.want, ref_t::compare(row.a, row.b).getcmp());
    }
    EXPECT_TRUE(nil == tbase_p());
    EXPECT_TRUE(one != two);
}

// ---- the record in packets ---------------------------------------------------

TEST_F(HandleRecordTest, NilRecordIsFourZeroBytes) {
    for (byteorder_t order : {bo_big, bo_little, bo_native}) {
        packetbuf_t pb(order, true);
        ASSERT_TRUE(tbase_p().serialize(pb, true));
        EXPECT_EQ((bytes_t{0, 0, 0, 0}), bytesof(pb));
        tbase_p bound(tbase_t(1), true);
        std::uint32_t pos = 0;
        EXPECT_TRUE(bound.deserialize(pb, pos));
        EXPECT_TRUE(bound.isnil());
        EXPECT_EQ(4u, pos);
    }
}

TEST_F(HandleRecordTest, AppendFalseWritesNothing) {
    packetbuf_t pb = packetof({9, 9}, bo_big);
    EXPECT_FALSE(tbase_p(tbase_t(1), true).serialize(pb, false));
    EXPECT_FALSE(tbase_p().serialize(pb, false));
    EXPECT_EQ((bytes_t{9, 9}), bytesof(pb));
}

TEST_F(HandleRecordTest, RecordBytesInBothOrders) {
    struct row_t {
        char const * what;
        ref_t handle;
        bytes_t big;
        bytes_t little;
    } const rows[] = {
        {"int4_t aliased",
         int4_p(0x01020304, true),
         {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 1, 2, 3, 4},
         {4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1}},
        {"bool1_t",
         bool1_p(true, false),
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"word2_t",
         word2_p(word2_t(0xA1B2), false),
         {0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 0, 0xA1, 0xB2},
         {7, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0xB2, 0xA1}},
        {"class",
         tbase_p(tbase_t(0x0A0B0C0D), true),
         {0, 0, 0x0B, 0xD1, 0, 0, 0x0B, 0xD1, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D},
         {0xD1, 0x0B, 0, 0, 0xD1, 0x0B, 0, 0, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}},
        {"derived through base",
         tbase_p(tderived_t(1, 2), false),
         {0, 0, 0x0B, 0xD2, 0, 0, 0x0B, 0xD1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2},
         {0xD2, 0x0B, 0, 0, 0xD1, 0x0B, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
    };
    for (auto const & row : rows) {
        packetbuf_t big(bo_big, true), little(bo_little, true);
        ASSERT_TRUE(row.handle.serialize(big, true)) << row.what;
        ASSERT_TRUE(row.handle.serialize(little, true)) << row.what;
        EXPECT_EQ(row.big, bytesof(big)) << row.what;
        EXPECT_EQ(row.little, bytesof(little)) << row.what;
        // Read back, the handle has both numbers, the flags and the value.
        for (packetbuf_t const * pb : {&big, &little}) {
            ref_t back;
            std::uint32_t pos = 0;
            ASSERT_TRUE(back.deserialize(*pb, pos)) << row.what;
            EXPECT_EQ(pb->getsize(), pos);
            EXPECT_EQ(row.handle.getsubt(), back.getsubt()) << row.what;
            EXPECT_EQ(row.handle.getsupt(), back.getsupt()) << row.what;
            EXPECT_EQ(row.handle.isaliased(), back.isaliased()) << row.what;
            EXPECT_TRUE(row.handle.comparewith(back).eq()) << row.what;
        }
    }
}

TEST_F(HandleRecordTest, RecordAppendsAfterContent) {
    packetbuf_t pb = packetof({0xEE}, bo_big);
    ASSERT_TRUE(int1_p(int1_t(-1), false).serialize(pb, true));
    EXPECT_EQ((bytes_t{0xEE, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0xFF}), bytesof(pb));
    int1_p back;
    std::uint32_t pos = 1;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(-1, back.getobj());
}

TEST_F(HandleRecordTest, DerivedRecordReadsBackThroughBaseNotDerived) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(tbase_p(tderived_t(6, 7), true).serialize(pb, true));
    tbase_p base;
    std::uint32_t pos = 0;
    ASSERT_TRUE(base.deserialize(pb, pos));
    EXPECT_EQ(kvntest::tderived_t::getdt(), base.getsubt());
    EXPECT_EQ(kvntest::tbase_t::getdt(), base.getsupt());
    EXPECT_EQ(7, tderived_p::downcast(base)->extra);
    // The record is declared as the base: a derived handle refuses it.
    tderived_p derived;
    pos = 0;
    EXPECT_RAISES(err_type, derived.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(derived.isnil());
}

// Records naming types that must not be built are refused before anything is
// built, leaving the handle and the position as they were.
TEST_F(HandleRecordTest, RefusedRecordsBuildNothing) {
    auto record = [](std::int32_t subt, std::int32_t supt) {
        return packetof({std::uint8_t(subt >> 24),
                         std::uint8_t(subt >> 16),
                         std::uint8_t(subt >> 8),
                         std::uint8_t(subt),
                         std::uint8_t(supt >> 24),
                         std::uint8_t(supt >> 16),
                         std::uint8_t(supt >> 8),
                         std::uint8_t(supt),
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         0,
                         5,
                         0,
                         0,
                         0,
                         6},
                        bo_big);
    };
    struct row_t {
        char const * what;
        std::int32_t subt, supt;
        bool typed;  // read into a tbase_p (declared 3025) rather than a ref_t
        std::uint32_t code;
    } const rows[] = {
        {"unregistered actual type", 3200, 3200, false, err_typeid},
        {"out of range actual type", 5000, 5000, false, err_typeid},
        {"reserved actual type", 1512, 1512, false, err_typeid},
        {"not serialisable", 3027, 3027, false, err_noserial},
        {"unregistered declared type", 3025, 3200, false, err_typeid},
        {"declared type not a base", 3025, 3026, false, err_type},
        {"unrelated declared type", 3025, 3027, false, err_type},
        {"plain under class declaration", 4, 3025, false, err_type},
        {"declared outside the handle's class", 4, 4, true, err_type},
        {"declared as unrelated class", 3027, 3027, true, err_noserial},
    };
    for (auto const & row : rows) {
        packetbuf_t pb = record(row.subt, row.supt);
        tbase_p typed(tbase_t(1), true);
        ref_t untyped(typed);
        int const made0 = lives_t::made;
        std::uint32_t pos = 0;
        if (row.typed)
            EXPECT_RAISES(row.code, typed.deserialize(pb, pos)) << row.what;
        else
            EXPECT_RAISES(row.code, untyped.deserialize(pb, pos)) << row.what;
        EXPECT_EQ(0u, pos) << row.what;
        EXPECT_EQ(made0, lives_t::made) << row.what;
        EXPECT_EQ(2u, typed.getrefc()) << row.what;
        EXPECT_TRUE(typed.comparewith(untyped).eq()) << row.what;
    }
}

TEST_F(HandleRecordTest, CutRecordsFailAndChangeNothing) {
    packetbuf_t whole(bo_little, true);
    ASSERT_TRUE(tbase_p(tderived_t(1, 2), true).serialize(whole, true));
    for (std::uint32_t n = 0; n < whole.getsize(); ++n) {
        packetbuf_t cut(whole, 0, n);
        cut.setorder(bo_little);
        tbase_p h(tbase_t(4), true);
        void const * at = h.getobjhdl();
        std::uint32_t pos = 0;
        EXPECT_FALSE(h.deserialize(cut, pos)) << n << " bytes";
        EXPECT_EQ(0u, pos) << n << " bytes";
        EXPECT_EQ(at, h.getobjhdl()) << n << " bytes";
    }
}

TEST_F(HandleRecordTest, NotSerialisableObjectWritesNothing) {
    packetbuf_t pb = packetof({1, 2, 3}, bo_big);
    topaque_p h(topaque_t(), true);
    EXPECT_RAISES(err_noserial, h.serialize(pb, true));
    EXPECT_EQ((bytes_t{1, 2, 3}), bytesof(pb));
}

TEST_F(HandleRecordTest, FlagsComeBackAsWritten) {
    // Flags 0xF0000003: aliased, autolock and bits of no meaning here.
    packetbuf_t pb = packetof({0, 0, 0, 4, 0, 0, 0, 4, 0xF0, 0, 0, 3, 0, 0, 0, 9}, bo_big);
    int4_p h;
    std::uint32_t pos = 0;
    ASSERT_TRUE(h.deserialize(pb, pos));
    EXPECT_TRUE(h.isaliased());
    EXPECT_TRUE(h.isautolock());
    EXPECT_EQ(9, h.getobj());
    packetbuf_t again(bo_big, true);
    ASSERT_TRUE(h.serialize(again, true));
    EXPECT_EQ(bytesof(pb), bytesof(again));
}

// A handle of ref_t holds a handle: its record nests the held handle's.
TEST_F(HandleRecordTest, HandleOfHandleNestsRecords) {
    tbase_p inner(tbase_t(3), true);
    ref_p outer(inner, false);
    EXPECT_EQ(tid_ref, outer.getsupt());
    EXPECT_EQ(3281, outer.getsubt());
    EXPECT_EQ(2u, inner.getrefc());
    EXPECT_TRUE(outer.getobj().hashandle(inner.getobjhdl()));

    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(outer.serialize(pb, true));
    EXPECT_EQ(28u, pb.getsize());
    ref_p back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(3281, back.getsubt());
    EXPECT_EQ(3, valueof(back.getobj()));
}

TEST_F(HandleRecordTest, NestingDeeperThanARecordMayIsRefused) {
    auto nested = [](int depth) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < depth; ++i)  // ref_p (1607) declared as ref_t (95)
            bytes.insert(bytes.end(), {0, 0, 0x06, 0x47, 0, 0, 0, 95, 0, 0, 0, 0});
        bytes.insert(bytes.end(), {0, 0, 0, 0});
        return packetof(bytes, bo_big);
    };
    ref_p shallow;
    std::uint32_t pos = 0;
    EXPECT_TRUE(shallow.deserialize(nested(10), pos));
    ref_p deep;
    pos = 0;
    EXPECT_FALSE(deep.deserialize(nested(1000), pos));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(deep.isnil());
}

// ---- counting across threads --------------------------------------------------

TEST_F(HandleThreadTest, CountsStayExactUnderConcurrentCopies) {
    tbase_p shared(tbase_t(1), false);
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&shared] {
            for (int i = 0; i < rounds; ++i) {
                tbase_p a(shared);
                ref_t b = a.asref();
                tbase_p c;
                c = a;
            }
        });
    }
    for (auto & w : workers) w.join();
    EXPECT_EQ(1u, shared.getrefc());
}

// Whichever thread lets go last destroys the object, exactly once: after
// each round as many objects live as before it, and every copy is nil.
TEST_F(HandleThreadTest, LastReleaseOnAnyThreadFreesOnce) {
    constexpr int threads = 8;
    for (int round = 0; round < 200; ++round) {
        int const live0 = lives_t::live;
        std::vector<tbase_p> copies;
        {
            tbase_p h(tbase_t(round), false);
            for (int t = 0; t < threads; ++t) copies.push_back(h);
        }
        ASSERT_EQ(std::uint32_t(threads), copies[0].getrefc()) << round;
        ASSERT_EQ(live0 + 1, lives_t::live) << round;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back([&copies, t] { copies[t] = tbase_p(); });
        for (auto & w : workers) w.join();
        ASSERT_EQ(live0, lives_t::live) << round;
        for (tbase_p const & c : copies) ASSERT_TRUE(c.isnil()) << round;
    }
}

// An autolock block counts on threads that cannot take its lock (they run
// under no library thread object): the count still changes, so the block is
// neither freed early nor kept alive.
TEST_F(HandleThreadTest, AutolockBlockCountsWhenItsLockCannotBeTaken) {
    packetbuf_t pb = packetof({0, 0, 0x0B, 0xD1, 0, 0, 0x0B, 0xD1, 0, 0, 0, 2, 0, 0, 0, 7}, bo_big);
    tbase_p shared;
    std::uint32_t pos = 0;
    ASSERT_TRUE(shared.deserialize(pb, pos));
    ASSERT_TRUE(shared.isautolock());
    std::vector<std::thread> workers;
    std::vector<tbase_p> kept(4);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&shared, &kept, t] {
            for (int i = 0; i < 5000; ++i) {
                tbase_p a(shared);
                tbase_p b(a);
            }
            kept[t] = shared;
        });
    }
    for (auto & w : workers) w.join();
    EXPECT_EQ(5u, shared.getrefc());
    kept.clear();
    EXPECT_EQ(1u, shared.getrefc());
    EXPECT_EQ(7, shared->value);
}

// Library threads drop their handles of one autolock block at the same
// moment, round after round. Each drop waits for the block's guard and gives
// it back; the last one frees the block with its guard while the drop before
// may just have given the guard back, which must be done with it by then.
TEST_F(HandleThreadTest, AutolockBlockDroppedOnManyThreadsAtOnceEndsOnce) {
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    packetbuf_t pb = packetof({0, 0, 0x0B, 0xD1, 0, 0, 0x0B, 0xD1, 0, 0, 0, 2, 0, 0, 0, 7}, bo_big);
    int const before = lives_t::live.load();
    std::vector<std::vector<tbase_p>> copies(rounds);
    for (auto & round : copies) {
        tbase_p shared;
        std::uint32_t pos = 0;
        ASSERT_TRUE(shared.deserialize(pb, pos));
        ASSERT_TRUE(shared.isautolock());
        round.assign(threads, shared);
    }
    EXPECT_EQ(before + rounds, lives_t::live.load());
    locktest::lockstep_t step(threads);
    std::vector<std::unique_ptr<locktest::runner_t>> droppers;
    for (int t = 0; t < threads; ++t) {
        droppers.push_back(std::make_unique<locktest::runner_t>([&, t] {
            for (int r = 0; r < rounds && step.meet(r); ++r) copies[r][t] = tbase_p();
        }));
        if (!droppers.back()->start()) {
            step.breakoff();
            FAIL() << "a thread did not start";
        }
    }
    for (auto & d : droppers) d->join();
    EXPECT_EQ(before, lives_t::live.load());
}

// The block's lock is re-entrant for the thread that holds it and keeps other
// library threads out until it is given back as often as it was taken.
TEST_F(HandleThreadTest, BlockLockIsHeldByOneThreadAtATime) {
    {
        guard_t probe;
        if (!probe.tryup()) GTEST_SKIP() << "the library's locks do not run on this thread yet";
        probe.down();
    }
    tbase_p h(tbase_t(1), false);
    tbase_p twin(h);
    ASSERT_TRUE(h.trylock());
    EXPECT_TRUE(twin.trylock());  // the same block's lock, taken again
    bool other = true;
    {
        worker_t w([&] { other = twin.trylock(); });
        ASSERT_TRUE(w.execute());
        ASSERT_TRUE(w.join());
    }
    EXPECT_FALSE(other);
    EXPECT_TRUE(h.unlock());
    EXPECT_TRUE(h.unlock());
    EXPECT_FALSE(h.unlock());
    {
        worker_t w([&] { other = twin.awaitlock() && twin.unlock(); });
        ASSERT_TRUE(w.execute());
        ASSERT_TRUE(w.join());
    }
    EXPECT_TRUE(other);
    // A thread without a library thread object cannot take it at all.
    std::thread([&] { other = h.trylock(); }).join();
    EXPECT_FALSE(other);
}

// ---- error paths -------------------------------------------------------------------

// A handle that cannot be made (the copy raises, or the heap refuses the
// block) raises that error and leaves nothing behind.
TEST_F(HandleFaultTest, AHandleThatCannotBeMadeLeavesNothing) {
    tfragile_t const original(1);
    int const made0 = lives_t::made;
    fragile.copy = true;
    EXPECT_RAISES(err_state, (tfragile_p(original, true)));
    fragile.copy = false;
    {
        kvntest::syscallfault_t const refuse("calloc", ENOMEM);
        EXPECT_RAISES(err_noroom, (tfragile_p(original, false)));
    }
    EXPECT_EQ(made0, lives_t::made);
}

// Assigning an object to a shared holder makes a new block first; when that
// raises, the holder is nil and the other holders keep the old object. A
// sole holder assigns in place, and an assignment that raises leaves its
// block.
TEST_F(HandleFaultTest, AnAssignmentThatFailsReleasesOrKeepsAsItShould) {
    struct row_t {
        char const * what;
        bool copy;    // the copy raises
        bool refuse;  // the heap refuses
        std::uint32_t code;
    } const rows[] = {
        {"the copy raises", true, false, err_state},
        {"the heap refuses", false, true, err_noroom},
    };
    for (auto const & row : rows) {
        tfragile_p a(tfragile_t(1), false);
        tfragile_p const b(a);
        tfragile_t const next(2);
        fragile.copy = row.copy;
        {
            std::optional<kvntest::syscallfault_t> refuse;
            if (row.refuse) refuse.emplace("calloc", ENOMEM);
            EXPECT_RAISES(row.code, a = next) << row.what;
        }
        fragile.copy = false;
        EXPECT_TRUE(a.isnil()) << row.what;
        EXPECT_EQ(1u, b.getrefc()) << row.what;
        EXPECT_EQ(1, valueof(b)) << row.what;
    }
    tfragile_p sole(tfragile_t(1), false);
    void const * const at = sole.getobjhdl();
    fragile.assign = true;
    EXPECT_RAISES(err_state, sole = tfragile_t(3));
    fragile.assign = false;
    EXPECT_EQ(at, sole.getobjhdl());
    EXPECT_EQ(1, valueof(sole));
}

// A write through a shared unaliased handle copies first; when the copy
// cannot be made the error passes and both handles still share the object.
TEST_F(HandleFaultTest, ACopyOnWriteThatFailsKeepsTheSharing) {
    for (bool refuseheap : {false, true}) {
        tfragile_p a(tfragile_t(4), false);
        tfragile_p b(a);
        void const * const at = a.getobjhdl();
        fragile.copy = !refuseheap;
        {
            std::optional<kvntest::syscallfault_t> refuse;
            if (refuseheap) refuse.emplace("calloc", ENOMEM);
            EXPECT_RAISES(refuseheap ? err_noroom : err_state, b.getobjref().value = 5) << refuseheap;
        }
        fragile.copy = false;
        EXPECT_EQ(2u, a.getrefc()) << refuseheap;
        EXPECT_EQ(at, b.getobjhdl()) << refuseheap;
        EXPECT_EQ(4, valueof(a)) << refuseheap;
        b.getobjref().value = 5;
        EXPECT_EQ(4, valueof(a)) << refuseheap;
        EXPECT_EQ(5, valueof(b)) << refuseheap;
    }
}

// A record whose object cannot be built or read raises; the handle keeps
// what it held, the position stays, and the half-built object is gone.
TEST_F(HandleFaultTest, ARecordThatCannotBeBuiltChangesNothing) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(tfragile_p(tfragile_t(5), true).serialize(pb, true));
    struct row_t {
        char const * what;
        bool copy, read, refuse;
        std::uint32_t code;
    } const rows[] = {
        {"the default value cannot be made", true, false, false, err_state},
        {"the object's reading raises", false, true, false, err_format},
        {"the heap refuses the block", false, false, true, err_noroom},
    };
    for (auto const & row : rows) {
        tfragile_p h(tfragile_t(9), true);
        void const * const at = h.getobjhdl();
        std::uint32_t pos = 0;
        fragile.copy = row.copy;
        fragile.read = row.read;
        {
            std::optional<kvntest::syscallfault_t> refuse;
            if (row.refuse) refuse.emplace("calloc", ENOMEM);
            EXPECT_RAISES(row.code, h.deserialize(pb, pos)) << row.what;
        }
        fragile = {};
        EXPECT_EQ(0u, pos) << row.what;
        EXPECT_EQ(at, h.getobjhdl()) << row.what;
        EXPECT_EQ(9, valueof(h)) << row.what;
    }
    tfragile_p back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(5, valueof(back));
}

TEST_F(HandleFaultTest, AnObjectThatCannotBeWrittenWritesNothing) {
    packetbuf_t pb = packetof({7, 7}, bo_big);
    fragile.write = true;
    EXPECT_FALSE(tfragile_p(tfragile_t(1), true).serialize(pb, true));
    EXPECT_EQ((bytes_t{7, 7}), bytesof(pb));
}

// A destructor that raises cannot stop the last release: the block is freed
// all the same and the error goes no further.
TEST_F(HandleFaultTest, ADestructorThatRaisesStillFreesTheBlock) {
    std::optional<tfragile_p> h;
    h.emplace(tfragile_t(1), false);
    fragile.destroy = true;
    h.reset();
    EXPECT_FALSE(fragile.destroy);
}

// A block can outlive its type's descriptor (a handle in a static object
// torn down after the registry). What needs the descriptor raises err_typeid,
// the questions answer no, and the last release gives the memory back
// without the object's destructor, which nothing can run any more.
TEST_F(HandleFaultTest, ABlockThatOutlivesItsDescriptor) {
    typeid_t const number = tfragile_t::getdt();
    std::optional<tfragile_p> h;
    h.emplace(tfragile_t(6), true);
    tfragile_p const twin(*h);
    int const live0 = lives_t::live;
    desc.reset();
    ASSERT_FALSE(curator_t::isvalid(number));
    packetbuf_t pb = packetof({1}, bo_big);
    EXPECT_RAISES(err_typeid, h->serialize(pb, true));
    EXPECT_EQ((bytes_t{1}), bytesof(pb));
    EXPECT_RAISES(err_typeid, (void)probe_t(*h).getsubtsize());
    EXPECT_RAISES(err_typeid, h->comparewith(twin));
    EXPECT_FALSE(h->hasbase(number, false));
    EXPECT_EQ(2u, h->getrefc());
    h.reset();
    EXPECT_EQ(1u, twin.getrefc());
    EXPECT_EQ(6, valueof(twin));
    // The twin's release below frees the block without the destructor: the
    // object's life is ended here by hand, so that the kit's count holds.
    EXPECT_EQ(live0, lives_t::live);
    --lives_t::live;
}

// The checks of a handle raise their errors, the lock of a nil handle is
// refused, and a lock never taken cannot be given back.
TEST_F(HandleFaultTest, ChecksAndLocksRefuseWhatTheyMust) {
    tbase_p const bound(tbase_t(1), true);
    tbase_p const nil;
    tbase_t const elsewhere(2);
    struct row_t {
        char const * what;
        std::function<void()> check;
        std::uint32_t code;
    } const rows[] = {
        {"bound is not nil", [&] { bound.chkisnil(); }, err_nilhdl},
        {"bound is bound", [&] { bound.chkisnotnil(); }, 0},
        {"bound holds its object", [&] { bound.chkhashandle(bound.getobjhdl()); }, 0},
        {"bound does not hold another", [&] { bound.chkhashandle(&elsewhere); }, err_nilread},
        {"bound does not hold null", [&] { bound.chkhashandle(nullptr); }, err_nilread},
        {"nil holds null", [&] { nil.chkhashandle(nullptr); }, 0},
        {"nil holds nothing else", [&] { nil.chkhashandle(&elsewhere); }, err_nilread},
        {"actual type", [&] { bound.chkhassubt(tbase_t::getdt()); }, 0},
        {"not the actual type", [&] { bound.chkhassubt(kvntest::tderived_t::getdt()); }, err_type},
        {"declared type", [&] { bound.chkhassupt(tbase_t::getdt()); }, 0},
        {"not the declared type", [&] { bound.chkhassupt(tid_int4); }, err_type},
        {"not a base", [&] { bound.chkhasbase(kvntest::topaque_t::getdt(), true); }, err_type},
        {"nil cannot be locked", [&] { nil.awaitlock(); }, err_nilhdl},
        {"nil cannot be locked for a time", [&] { nil.awaitlock(period_t(1, itv_second)); }, err_nilhdl},
        {"nil cannot be unlocked", [&] { nil.unlock(); }, err_nilhdl},
    };
    for (auto const & row : rows) EXPECT_RAISES(row.code, row.check()) << row.what;
    EXPECT_FALSE(bound.unlock());
}
