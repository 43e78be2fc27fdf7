// The create, open and statistics records: what a table reads from them,
// the create records it refuses, and their tuple forms, which take only a
// tuple of exactly their slot types and leave the record as it was
// otherwise.
#include <gtest/gtest.h>

#include <vector>

#include "adt/containers/adttup.h"
#include "kvntest.h"
#include "pod/podtbn.h"

namespace {

using namespace kvn;

// Fixes the share mode at 3 and checks nothing, so a test can also build a record that isbad must
// refuse.
tablecinfo_t cinfo(std::uint32_t rankadd, std::uint32_t cacheadd, typeid_t nodetid, std::uint32_t keyorder,
                   std::uint32_t valueorder) {
    tablecinfo_t c;
    c.rankadd = rankadd;
    c.cacheadd = cacheadd;
    c.sharemode = 3;
    c.nodetid = nodetid;
    c.keyorder = keyorder;
    c.valueorder = valueorder;
    return c;
}

tableoinfo_t oinfo(ucard_t location, std::uint32_t cachereq) {
    tableoinfo_t o;
    o.location = location;
    o.cachereq = cachereq;
    o.sharemode = 1;
    o.writable = true;
    return o;
}

// A tuple of the listed slot types holding their defaults.
tuple_t tupleof(std::vector<typeid_t> const & types) {
    return tuple_t(rseries_t(types.data(), std::uint32_t(types.size())));
}

// The slot types in tuple order, so one comparison checks both how many slots there are and what
// each one holds.
std::vector<typeid_t> slottypes(tuple_t const & t) {
    std::vector<typeid_t> out;
    for (std::uint32_t i = 0; i < t.getcount(); ++i) out.push_back(t.gettypeof(i));
    return out;
}

// All six fields as plain words, so that one EXPECT_EQ compares whole records and prints every
// field when they differ.
std::vector<std::uint32_t> fieldsof(tablecinfo_t const & c) {
    return {c.rankadd, c.cacheadd, c.sharemode, std::uint32_t(c.nodetid), c.keyorder, c.valueorder};
}

}  // namespace

// A record (0, 0, mode, 0, 1, 0): rank 7, a ring of 8 plain nodes,
// ascending keys, one value per key.
TEST(TableRecords, TheSmallestCreateRecordMakesRankSevenAndARingOfEight) {
    tablecinfo_t const c = cinfo(0, 0, tid_none, 1, 0);
    EXPECT_FALSE(c.isbad());
    EXPECT_EQ(7u, c.getrank());
    EXPECT_EQ(8u, c.getbufct());
    // A record that names no node type gets plain nodes: tid_none is answered as tid_tblnode.
    EXPECT_EQ(tid_tblnode, c.getnodetid());
    EXPECT_EQ(sod_increasing, c.getsortorder());
    EXPECT_EQ(seq_unique, c.getseqorder());
    // Rank and ring size are stored as additions to the smallest ones: 7 + 100 gives 107 and 8 +
    // 12 gives 20.
    tablecinfo_t const d = cinfo(100, 12, tid_tblnodex, 1, 2);
    EXPECT_EQ(107u, d.getrank());
    EXPECT_EQ(20u, d.getbufct());
    EXPECT_EQ(tid_tblnodex, d.getnodetid());
    EXPECT_EQ(seq_newestlast, d.getseqorder());
}

TEST(TableRecords, EveryOtherKeyOrderDescendsAndEveryOtherValueOrderKeepsOne) {
    // Only key order 1 ascends. Order 0 is left out here because isbad refuses it, as a row of the
    // next test shows.
    for (std::uint32_t order : {2u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(sod_decreasing, cinfo(0, 0, tid_none, order, 0).getsortorder());
    struct row_t {
        std::uint32_t word;
        seqorder_t seq;
    };
    // Words 1 and 2 each select an order that keeps several values; 0 and any unlisted word, such
    // as 3 or 99, fall back to seq_unique.
    for (row_t r : {row_t{0, seq_unique}, row_t{1, seq_newestfirst}, row_t{2, seq_newestlast}, row_t{3, seq_unique},
                    row_t{99, seq_unique}})
        EXPECT_EQ(r.seq, cinfo(0, 0, tid_none, 1, r.word).getseqorder()) << r.word;
}

TEST(TableRecords, CreateRecordsThatNoTableCanTakeAreRefused) {
    struct row_t {
        char const * what;
        tablecinfo_t c;
        bool bad;
    };
    // The limits follow from the sums: 0xFFFFFFF8 + 7 and 0xFFFFFFF7 + 8 are both 0xFFFFFFFF, the
    // largest 32-bit word, while one more in either field would wrap to 0.
    row_t const rows[] = {
        {"key order 0", cinfo(0, 0, tid_none, 0, 0), true},
        {"a rank past 32 bits", cinfo(0xFFFFFFF9u, 0, tid_none, 1, 0), true},
        {"the largest rank", cinfo(0xFFFFFFF8u, 0, tid_none, 1, 0), false},
        {"a ring past 32 bits", cinfo(0, 0xFFFFFFF8u, tid_none, 1, 0), true},
        {"the largest ring", cinfo(0, 0xFFFFFFF7u, tid_none, 1, 0), false},
        {"plain nodes named", cinfo(0, 0, tid_tblnode, 2, 0), false},
        {"compressed nodes", cinfo(0, 0, tid_tblnodex, 1, 0), false},
        {"a vector for nodes", cinfo(0, 0, tid_vector, 1, 0), true},
        {"a number no class holds", cinfo(0, 0, typeid_t(451), 1, 0), true},
        {"a reserved number", cinfo(0, 0, typeid_t(1512), 1, 0), true},
        {"a number past the table", cinfo(0, 0, typeid_t(-5), 1, 0), true},
    };
    for (row_t const & r : rows) EXPECT_EQ(r.bad, r.c.isbad()) << r.what;
    EXPECT_TRUE(tablecinfo_t::isnodetid(tid_tblnodex));
    // tid_none is accepted in a record as the default, yet it is not a node type itself, so isbad
    // has to let it through separately.
    EXPECT_FALSE(tablecinfo_t::isnodetid(tid_none));
}

TEST(TableRecords, AnOpenRecordAsksForARingOfAtLeastEight) {
    struct row_t {
        std::uint32_t request;
        std::uint32_t ring;
    };
    // The argument 33 is the ring used when the request is 0. Any other request stands on its own
    // but is raised to 8 if smaller: 3 and 1 become 8, 20 stays 20.
    for (row_t r : {row_t{3, 8}, row_t{8, 8}, row_t{20, 20}, row_t{0, 33}, row_t{1, 8}})
        EXPECT_EQ(r.ring, oinfo(10, r.request).getbufct(33)) << r.request;
}

TEST(TableRecords, ADatabaseIdMustFitInThirtyTwoBits) {
    EXPECT_FALSE(oinfo(10, 0).isbaddbaseid());
    EXPECT_EQ(10u, oinfo(10, 0).getdbaseid());
    EXPECT_FALSE(oinfo(0xFFFFFFFFu, 0).isbaddbaseid());
    // The middle value, 2^32 + 10, would become the valid id 10 if it were cut to 32 bits, so the
    // check has to look at the whole location.
    for (ucard_t bad : {ucard_t(1) << 32, (ucard_t(1) << 32) + 10, ~ucard_t(0)})
        EXPECT_TRUE(oinfo(bad, 0).isbaddbaseid()) << bad;
}

TEST(TableRecords, EachRecordTravelsAsATupleOfItsSlotTypes) {
    tablecinfo_t const c = cinfo(4, 5, tid_tblnodex, 2, 1);
    tuple_t const ct = c.totuple();
    EXPECT_EQ((std::vector<typeid_t>{tid_xword, tid_xword, tid_xword, tid_typeid, tid_xword, tid_xword}),
              slottypes(ct));
    // The target starts with another rank, ring, node type and orders, so a match shows that
    // fromtuple really copied them.
    tablecinfo_t cback = cinfo(0, 0, tid_none, 1, 0);
    ASSERT_TRUE(cback.fromtuple(ct));
    EXPECT_EQ(fieldsof(c), fieldsof(cback));

    // The location needs more than 32 bits, which shows that its ucard_t slot carries it whole and
    // that fromtuple does not apply the isbaddbaseid test.
    tableoinfo_t const o = oinfo(0x123456789ull, 20);
    tuple_t const ot = o.totuple();
    EXPECT_EQ((std::vector<typeid_t>{tid_ucard, tid_xword, tid_xword, tid_bool1}), slottypes(ot));
    tableoinfo_t oback = oinfo(0, 0);
    // Cleared because oinfo sets it to true; otherwise the last check on this record would pass
    // without any copy.
    oback.writable = false;
    ASSERT_TRUE(oback.fromtuple(ot));
    EXPECT_EQ(o.location, oback.location);
    EXPECT_EQ(20u, std::uint32_t(oback.cachereq));
    EXPECT_EQ(1u, std::uint32_t(oback.sharemode));
    EXPECT_TRUE(oback.writable);

    tableinfo_t info;
    info.initstats();
    // Each word gets its own value, 100 to 109, so two words exchanged on the way through the
    // tuple would be noticed.
    for (std::uint32_t i = 0; i < tableinfo_t::nwords; ++i) info.setword(i, 100 + i);
    tuple_t const it = info.totuple();
    // Ten counter words come first, and the dates follow together in a single tid_dateline slot.
    std::vector<typeid_t> infotypes(10, tid_xword);
    infotypes.push_back(tid_dateline);
    EXPECT_EQ(infotypes, slottypes(it));
    tableinfo_t iback;
    iback.initstats();
    ASSERT_TRUE(iback.fromtuple(it));
    for (std::uint32_t i = 0; i < tableinfo_t::nwords; ++i) EXPECT_EQ(100 + i, std::uint32_t(iback.getword(i))) << i;
    EXPECT_TRUE(iback.times == info.times);
}

// A tuple of another shape leaves the record exactly as it was, the create
// record with orders out of range included.
TEST(TableRecords, ATupleOfAnotherShapeLeavesTheRecordAsItWas) {
    std::vector<typeid_t> const cshape = {tid_xword, tid_xword, tid_xword, tid_typeid, tid_xword, tid_xword};
    // The refused shapes are no slots at all, one slot too few, a plain word where the type number
    // belongs, and one slot too many.
    std::vector<std::vector<typeid_t>> bad = {{}, {tid_xword, tid_xword, tid_xword, tid_typeid, tid_xword}};
    bad.push_back(cshape);
    bad.back()[3] = tid_xword;
    bad.push_back(cshape);
    bad.back().push_back(tid_xword);
    tablecinfo_t const keep = cinfo(1, 2, tid_tblnodex, 1, 2);
    for (std::vector<typeid_t> const & shape : bad) {
        tablecinfo_t c = keep;
        EXPECT_FALSE(c.fromtuple(shape.empty() ? tuple_t() : tupleof(shape))) << shape.size();
        EXPECT_EQ(fieldsof(keep), fieldsof(c));
    }
    // These tuples have the right shape, but 3 is no valid key or value order. fromtuple is
    // stricter here than getseqorder, which reads 3 as seq_unique. The other fields differ from
    // those of keep, so a partial copy would show.
    for (std::uint32_t slot : {4u, 5u}) {
        tuple_t t = cinfo(9, 9, tid_tblnode, 1, 1).totuple();
        t.seteltat(slot, rvalue_t(xword_t(3)));
        tablecinfo_t c = keep;
        EXPECT_FALSE(c.fromtuple(t)) << slot;
        EXPECT_EQ(fieldsof(keep), fieldsof(c));
    }

    tableoinfo_t const okeep = oinfo(77, 9);
    // The first shape lacks the writable slot; the second has the right count but a word where the
    // location's ucard_t belongs.
    for (std::vector<typeid_t> const & shape : std::vector<std::vector<typeid_t>>{
             {tid_ucard, tid_xword, tid_xword}, {tid_xword, tid_xword, tid_xword, tid_bool1}}) {
        tableoinfo_t o = okeep;
        EXPECT_FALSE(o.fromtuple(tupleof(shape)));
        EXPECT_EQ(77u, o.location);
        EXPECT_EQ(9u, std::uint32_t(o.cachereq));
    }

    tableinfo_t info;
    info.initstats();
    info.depth = 4;
    // Eleven slots is the right count, so the refusal rests on the last one alone, a word in place
    // of the dateline.
    std::vector<typeid_t> shape(11, tid_xword);
    EXPECT_FALSE(info.fromtuple(tupleof(shape)));
    EXPECT_EQ(4u, std::uint32_t(info.depth));
}

TEST(TableRecords, NewStatisticsStartAtZeroCreatedNow) {
    tableinfo_t info;
    // Filled with 5 first, so the zeros read below must come from initstats.
    for (std::uint32_t i = 0; i < tableinfo_t::nwords; ++i) info.setword(i, 5);
    date_t const before = date_t::getnow(true);
    info.initstats();
    for (std::uint32_t i = 0; i < tableinfo_t::nwords; ++i) EXPECT_EQ(0u, std::uint32_t(info.getword(i))) << i;
    // Greater or equal, since the clock may not have moved between the two readings.
    EXPECT_TRUE(info.times.getcdate().comparewith(before).ge());
    EXPECT_TRUE(info.times.getadate() == date_t::getbot());
    EXPECT_TRUE(info.times.getmdate() == date_t::getbot());
    info.keysin = 12;
    info.keysout = 5;
    // The key count is derived, keys in less keys out: 12 - 5 = 7.
    EXPECT_EQ(7u, info.getkeycount());
    // The words in their order.
    info.setword(8, 31);
    EXPECT_EQ(31u, std::uint32_t(info.nreads));
    info.setword(0, 2);
    EXPECT_EQ(2u, std::uint32_t(info.depth));
    // Valid indexes run from 0 to 9, so 10 is the first one past the end, and reading and writing
    // both raise.
    EXPECT_RAISES(err_index, info.getword(10));
    EXPECT_RAISES(err_index, info.setword(10, 1));
}
