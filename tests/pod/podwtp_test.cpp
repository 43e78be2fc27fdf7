// The wattle page: node records and their states, the available list that
// hands records out in index order, slots and edges of a node, and the
// stored packet, which refuses what does not hold a page.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "pod/podwtd.h"
#include "pod/podwtp.h"
#include "support/valuekit.h"
#include "tablekit.h"

namespace {

using namespace kvn;

using kvntest::allones;

// A page of rank 8 holding page 2 of version 5, count records in use, all
// available and chained in index order.
watpage_t pageof(std::uint32_t count, std::uint32_t rank = 8) {
    watpage_t page(count, pos_t(5, 2));
    pos_t first;
    std::uint32_t added = 0;
    page.attachall(first, pos_t(), added);
    page.setrank(rank);
    return page;
}

pos_t vn(std::uint32_t i) { return watpage_t::makevnode(2, i); }

// Record i made allocated with the given edges and slots.
pos_t allocated(watpage_t & page, std::uint32_t i, std::uint32_t nedges, std::uint32_t nslots) {
    pos_t next;
    EXPECT_TRUE(page.detach(vn(i), nslots, nedges, next));
    return vn(i);
}

TEST(WattlePage, AttachAllChainsTheNewRecordsInIndexOrderToTheOldHead) {
    watpage_t page = pageof(3);
    pos_t first;
    std::uint32_t added = 0;
    page.attachall(first, pos_t(9, 9), added);
    EXPECT_EQ(5u, added);
    EXPECT_EQ(vn(3), first);
    EXPECT_EQ(8u, page.getcount());
    EXPECT_TRUE(page.isavail(vn(5)));
    EXPECT_TRUE(page.isdirty());
    // An available record's one edge is read by taking it off the list.
    watpage_t copy = page;
    pos_t next;
    for (std::uint32_t i = 3; i < 7; ++i) {
        ASSERT_TRUE(copy.detach(vn(i), 0, 1, next));
        EXPECT_EQ(vn(i + 1), next);
    }
    ASSERT_TRUE(copy.detach(vn(7), 0, 1, next));
    EXPECT_EQ(pos_t(9, 9), next);

    // A full page adds nothing.
    page.attachall(first, pos_t(), added);
    EXPECT_EQ(0u, added);
    EXPECT_TRUE(first.isnil());
}

TEST(WattlePage, DetachAllocatesAndAttachTakesBackOrDropsTheLastRecord) {
    watpage_t page = pageof(4);
    pos_t next;
    ASSERT_TRUE(page.detach(vn(1), 3, 0, next));
    EXPECT_EQ(vn(2), next);
    EXPECT_TRUE(page.isallocd(vn(1)));
    EXPECT_TRUE(page.isloose(vn(1)));
    EXPECT_EQ(1u, page.getnedges(vn(1)));
    EXPECT_EQ(3u, page.getnslots(vn(1)));
    EXPECT_TRUE(page.getlink(vn(1), 0).isnil());
    EXPECT_FALSE(page.getitem(vn(1), 2).hasdata());
    // Detaching what is not available breaks the list: refused.
    EXPECT_RAISES(err_state, page.detach(vn(1), 0, 1, next));

    pos_t node = vn(1);
    EXPECT_TRUE(page.attach(node, pos_t(2, 3)));
    EXPECT_EQ(vn(1), node);
    EXPECT_TRUE(page.isavail(vn(1)));
    EXPECT_EQ(0u, page.getnslots(vn(1)));
    EXPECT_RAISES(err_index, page.getlink(vn(1), 0));
    watpage_t copy = page;
    ASSERT_TRUE(copy.detach(vn(1), 0, 1, next));
    EXPECT_EQ(pos_t(2, 3), next);

    pos_t last = allocated(page, 3, 1, 0);
    EXPECT_FALSE(page.attach(last, vn(0)));
    EXPECT_TRUE(last.isnil());
    EXPECT_EQ(3u, page.getcount());
}

TEST(WattlePage, BadPositionsRaiseOrCountNothing) {
    watpage_t page = pageof(2);
    for (pos_t const & bad : {vn(2), pos_t(3, 0), pos_t()}) {
        EXPECT_TRUE(page.isbad(bad));
        EXPECT_TRUE(page.isunallocd(bad));
        EXPECT_TRUE(page.isloose(bad));
        EXPECT_RAISES(err_index, page.getdegree(bad));
        EXPECT_RAISES(err_index, page.getname(bad));
        EXPECT_RAISES(err_index, page.setname(bad, string_t()));
        EXPECT_EQ(0u, page.getntargets(bad));
        EXPECT_EQ(0u, page.getnsources(bad));
        EXPECT_EQ(allones, page.insertslots(bad, 1));
        EXPECT_FALSE(page.removeslots(bad, 0, 1));
        EXPECT_TRUE(page.findallocd(bad).isnil());
    }
    EXPECT_RAISES(err_index, page.getvnode(2));
    EXPECT_EQ(vn(1), page.getvnode(1));
    // An available record has no edge or slot to read.
    EXPECT_RAISES(err_index, page.getlink(vn(0), 0));
    EXPECT_RAISES(err_index, page.getitem(vn(0), 0));
}

TEST(WattlePage, DegreesCountBothEndsOfEveryLink) {
    watpage_t page = pageof(3);
    pos_t const a = allocated(page, 0, 2, 0);
    pos_t const b = allocated(page, 1, 1, 0);
    // a -> b: one end at each.
    page.setlink(a, 0, b);
    EXPECT_TRUE(page.addlinkd(a));
    EXPECT_TRUE(page.addlinkd(b));
    EXPECT_EQ(1u, page.getdegree(a));
    EXPECT_EQ(1u, page.getntargets(a));
    EXPECT_EQ(0u, page.getnsources(a));
    EXPECT_EQ(1u, page.getnsources(b));
    std::uint32_t degree = 0;
    EXPECT_EQ(2u, page.trackedges(a, degree));
    EXPECT_EQ(1u, degree);
    EXPECT_RAISES(err_inuse, page.trackedges(b, degree));
    EXPECT_RAISES(err_inuse, page.trackedges(vn(2), degree));
    EXPECT_TRUE(page.sublinkd(b));
    EXPECT_RAISES(err_state, page.sublinkd(b));
    EXPECT_RAISES(err_state, page.addlinkd(vn(2)));
}

TEST(WattlePage, RemovingEveryEdgeIsRefusedAndEverySlotIsNot) {
    watpage_t page = pageof(1);
    pos_t const a = allocated(page, 0, 3, 2);
    EXPECT_FALSE(page.removeedges(a, 0, 3));
    EXPECT_TRUE(page.removeedges(a, 1, 5));
    EXPECT_EQ(1u, page.getnedges(a));
    EXPECT_FALSE(page.removeedges(a, 0, 1));
    EXPECT_FALSE(page.removeedges(a, 4, 1));
    EXPECT_TRUE(page.removeslots(a, 0, 7));
    EXPECT_EQ(0u, page.getnslots(a));
    EXPECT_FALSE(page.removeslots(a, 0, 1));
    EXPECT_EQ(0u, page.insertslots(a, 2));
    EXPECT_EQ(1u, page.insertedges(a, 2));
    EXPECT_EQ(3u, page.getnedges(a));
}

TEST(WattlePage, SlotsReadAsTheirTypeAndAnEmptyOneAsTheDefault) {
    watpage_t page = pageof(1);
    pos_t const a = allocated(page, 0, 1, 3);
    xword_t w = 77;
    page.getvalue(a, 0, lvalue_t(w));
    EXPECT_EQ(0u, std::uint32_t(w));
    page.setvalue(a, 1, rvalue_t(xword_t(5)));
    page.getvalue(a, 1, lvalue_t(w));
    EXPECT_EQ(5u, std::uint32_t(w));
    ucard_t c = 0;
    EXPECT_RAISES(err_type, page.getvalue(a, 1, lvalue_t(c)));
    // A union is stored as the slot itself, not wrapped in another.
    union_t const u(rvalue_t(ucard_t(9)));
    page.setvalue(a, 2, rvalue_t(u));
    EXPECT_EQ(tid_ucard, page.getitem(a, 2).gettypeid());
    EXPECT_RAISES(err_index, page.setvalue(a, 3, rvalue_t(u)));
    EXPECT_EQ(1u, page.findslot(a, 0, rvalue_t(xword_t(5)), sod_increasing));
    EXPECT_EQ(allones, page.findslot(a, 2, rvalue_t(xword_t(5)), sod_increasing));
    EXPECT_EQ(2u, page.findslot(a, 0, rvalue_t(ucard_t(9)), sod_increasing));
    page.setlink(a, 0, vn(0));
    EXPECT_EQ(0u, page.findedge(a, vn(0), sod_increasing));
    EXPECT_EQ(allones, page.findedge(a, vn(1), sod_increasing));
}

TEST(WattlePage, SlotListsSwapAndCopyBetweenPages) {
    watpage_t p = pageof(1);
    watpage_t q = pageof(1);
    pos_t const a = allocated(p, 0, 1, 1);
    pos_t const b = allocated(q, 0, 1, 2);
    p.setvalue(a, 0, rvalue_t(xword_t(1)));
    q.setvalue(b, 1, rvalue_t(xword_t(2)));
    p.swapitems(a, b, q);
    EXPECT_EQ(2u, p.getnslots(a));
    EXPECT_EQ(1u, q.getnslots(b));
    q.copyitems(b, a, p);
    EXPECT_EQ(2u, q.getnslots(b));
    EXPECT_EQ(tid_xword, q.getitem(b, 1).gettypeid());
}

TEST(WattlePage, FlagsMarkThePageChangedAndPagesCompareByPositionThenRank) {
    watpage_t page(8, pos_t(1, 1));
    EXPECT_FALSE(page.isdirty());
    page.validate();
    EXPECT_TRUE(page.isvalid());
    EXPECT_TRUE(page.isdirty());
    page.makeclean();
    page.invalidate();
    EXPECT_FALSE(page.isvalid());
    EXPECT_TRUE(page.isempty());
    EXPECT_TRUE(watpage_t(8, pos_t(1, 1)).comparewith(watpage_t(9, pos_t(1, 1))).lt());
    EXPECT_TRUE(watpage_t(9, pos_t(1, 0)).comparewith(watpage_t(8, pos_t(1, 1))).lt());
    EXPECT_TRUE(watpage_t(8, pos_t(1, 1)).comparewith(watpage_t(8, pos_t(1, 1))).eq());
    watdir_t const dir(1, 0);
    EXPECT_TRUE(page.hasdir(dir));
    EXPECT_FALSE(page.hasdir(watdir_t(2, 1)));
}

TEST(WattlePage, APageReadsBackFromItsPacket) {
    watpage_t page = pageof(3);
    pos_t const a = allocated(page, 0, 2, 2);
    page.setname(a, kvntest::tabletext("node a"));
    page.setlink(a, 1, vn(2));
    page.setvalue(a, 0, rvalue_t(xword_t(12)));
    page.settally(40);
    page.validate();
    packetbuf_t packet(bo_little, true);
    ASSERT_TRUE(page.packinto(packet));

    watpage_t back(8, pos_t(5, 2));
    ASSERT_TRUE(back.unpackfrom(packet));
    EXPECT_EQ(3u, back.getcount());
    EXPECT_EQ(40u, back.gettally());
    EXPECT_EQ(42u, back.getidof(vn(2)));
    EXPECT_EQ("node a", kvntest::stdtext(back.getname(a)));
    EXPECT_EQ(vn(2), back.getlink(a, 1));
    EXPECT_TRUE(back.getlink(a, 0).isnil());
    EXPECT_EQ(tid_xword, back.getitem(a, 0).gettypeid());
    EXPECT_FALSE(back.getitem(a, 1).hasdata());
    EXPECT_TRUE(back.isavail(vn(1)));
    pos_t next;
    ASSERT_TRUE(back.detach(vn(1), 0, 1, next));
    EXPECT_EQ(vn(2), next);
    EXPECT_EQ(3u, back.getflags());
}

// Stored pages come from the file: each damaged form is refused and leaves
// the page as it was.
TEST(WattlePage, APacketThatHoldsNoPageIsRefused) {
    watpage_t page = pageof(2);
    pos_t const a = allocated(page, 0, 1, 1);
    page.setvalue(a, 0, rvalue_t(xword_t(3)));
    packetbuf_t good(bo_little, true);
    ASSERT_TRUE(page.packinto(good));
    std::vector<std::uint8_t> bytes(good.getsize());
    for (std::uint32_t i = 0; i < good.getsize(); ++i) bytes[i] = *good.getash(i);

    auto word = [](std::vector<std::uint8_t> & b, std::uint32_t at, std::uint32_t v) {
        for (std::uint32_t k = 0; k < 4; ++k) b[at + k] = std::uint8_t(v >> (8 * k));
    };
    struct damage_t {
        char const * what;
        std::function<void(std::vector<std::uint8_t> &)> change;
    };
    std::vector<damage_t> const damages = {
        {"cut short", [](std::vector<std::uint8_t> & b) { b.resize(b.size() - 1); }},
        {"count above the rank", [&](std::vector<std::uint8_t> & b) { word(b, 0, 9); }},
        {"count past the bytes", [&](std::vector<std::uint8_t> & b) { word(b, 0, 0xFFFFFFF0u); }},
        {"deg of another type", [&](std::vector<std::uint8_t> & b) { word(b, 12, std::uint32_t(tid_ucard)); }},
        {"an available record with a slot", [&](std::vector<std::uint8_t> & b) { word(b, 16, 0); }},
    };
    for (damage_t const & d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<std::uint8_t> b = bytes;
        d.change(b);
        packetbuf_t packet(b.data(), std::uint32_t(b.size()));
        packet.setorder(bo_little);
        watpage_t back(8, pos_t(5, 2));
        EXPECT_FALSE(back.unpackfrom(packet));
        EXPECT_TRUE(back.isempty());
    }
}

}  // namespace
