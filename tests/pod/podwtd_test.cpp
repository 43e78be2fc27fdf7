// The wattle's page directory: page slots handed out and taken back with
// the free slots kept out of every walk, pages written and read through
// the database, the page table and the version record, and whole versions
// purged and copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "adt/types/adtpkt.h"
#include "filekit.h"
#include "kvntest.h"
#include "pod/podwtd.h"
#include "pod/podwtp.h"
#include "tablekit.h"

namespace {

using namespace kvn;

// Each test gets a directory of its own and a writable database "w" in it. dir is declared before
// db, so db is destroyed first, while its directory is still there.
class WattleDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
    }
    dbase_t & base() { return db.getobjref(); }
    // A valid page of rank 4 for vpage: two records, the first allocated and
    // named.
    static watpage_t pageat(pos_t const & vpage, char const * name) {
        // The page starts with rank 2 so that attachall makes just two records. Raising the rank
        // to 4 afterwards leaves room for two more without adding them.
        watpage_t page(2, vpage);
        pos_t first;
        std::uint32_t added = 0;
        page.attachall(first, pos_t(), added);
        page.setrank(4);
        pos_t next;
        pos_t const a = watpage_t::makevnode(vpage.getoffset(), 0);
        // detach takes record 0 off the available list with one edge and one slot, so that it can
        // carry a name. Record 1 stays available.
        page.detach(a, 1, 1, next);
        page.setname(a, kvntest::tabletext(name));
        page.validate();
        return page;
    }
    std::uint32_t allocations() { return kvntest::allocations(*db); }
    kvntest::tempdir_t dir;
    dbase_p db;
};

TEST_F(WattleDirectory, TheTableGrowsFromThirtyTwoEntriesWhenFewerThanFiveAreSpare) {
    watdir_t d(3, 0);
    EXPECT_EQ(watdir_t::makevpage(3, 0), d.map(base()));
    EXPECT_EQ(32u, d.getnentries());
    while (d.getnpages() < 28) d.map(base());
    // The 28th map starts from 27 pages, five entries spare, and leaves the table alone. The 29th
    // starts with four spare and grows it to 65, while the page it hands out is still slot 28.
    EXPECT_EQ(32u, d.getnentries());
    EXPECT_EQ(watdir_t::makevpage(3, 28), d.map(base()));
    EXPECT_EQ(65u, d.getnentries());
}

TEST_F(WattleDirectory, FreedSlotsComeBackFirstAndNeverCountAsPages) {
    watdir_t d(1, 0);
    for (std::uint32_t i = 0; i < 5; ++i) d.map(base());
    // The last slot lowers npages.
    d.unmap(watdir_t::makevpage(1, 4), base());
    EXPECT_EQ(4u, d.getnpages());
    // Another joins the free list and is reused before a new one.
    d.unmap(watdir_t::makevpage(1, 2), base());
    // Slot 2 lies below the last page, so npages stays 4 and the slot becomes the head of the free
    // list. A query of it answers nilspot because it is still in range. The second unmap raises,
    // which keeps a slot from entering the list twice.
    EXPECT_EQ(2u, d.getfreeslot());
    EXPECT_TRUE(d.isfree(2));
    EXPECT_EQ(watdir_t::nilspot, d.query(watdir_t::makevpage(1, 2)));
    EXPECT_RAISES(err_position, d.unmap(watdir_t::makevpage(1, 2), base()));
    EXPECT_EQ(watdir_t::makevpage(1, 2), d.map(base()));
    EXPECT_FALSE(d.isfree(2));
    EXPECT_EQ(0u, d.getfreeslot());
    // Slot 0 cannot join the list (0 ends it) yet is still free and reused.
    d.unmap(watdir_t::makevpage(1, 0), base());
    // getfreeslot reads 0 both for an empty list and with slot 0 free, so isfree is the call that
    // answers for slot 0.
    EXPECT_TRUE(d.isfree(0));
    EXPECT_EQ(0u, d.getfreeslot());
    EXPECT_EQ(watdir_t::makevpage(1, 0), d.map(base()));
    // Free slots left at the end go with the last page.
    d.unmap(watdir_t::makevpage(1, 2), base());
    // Slot 3 is the last, so npages drops; slot 2 before it is already free and goes too, which
    // takes the count from 4 to 2. It also leaves the free list, or map could hand out a slot past
    // the last page.
    d.unmap(watdir_t::makevpage(1, 3), base());
    EXPECT_EQ(2u, d.getnpages());
    EXPECT_EQ(0u, d.getfreeslot());
    // The first position names version 2, which is not this directory's; the second names slot 2,
    // now past the last page. Both raise, where a free slot in range answers nilspot.
    EXPECT_RAISES(err_position, d.query(watdir_t::makevpage(2, 0)));
    EXPECT_RAISES(err_position, d.query(watdir_t::makevpage(1, 2)));
}

TEST_F(WattleDirectory, APageReadsBackAsWrittenAndCountsTheTransfers) {
    watdir_t d(1, 0);
    pos_t const vpage = d.map(base());
    watpage_t page = pageat(vpage, "first");
    ASSERT_TRUE(d.writepage(page, base()));
    EXPECT_FALSE(page.isdirty());
    EXPECT_EQ(1u, d.getinfo().nwrites);
    watpage_t back(4, vpage);
    ASSERT_TRUE(d.readpage(back, base()));
    EXPECT_EQ("first", kvntest::stdtext(back.getname(watpage_t::makevnode(0, 0))));
    EXPECT_EQ(1u, d.getinfo().nreads);
    EXPECT_FALSE(d.getinfo().times.getadate().isbot());
    // A clean page is not written again.
    ASSERT_TRUE(d.writepage(back, base()));
    EXPECT_EQ(1u, d.getinfo().nwrites);
    // A page of a slot that holds none does not read.
    watpage_t other(4, watdir_t::makevpage(1, 0));
    d.unmap(vpage, base());
    EXPECT_RAISES(err_position, d.readpage(other, base()));
}

TEST_F(WattleDirectory, AReadOnlyWorkspaceDropsAPageWriteAndSaysTrue) {
    ASSERT_TRUE(db->closetable());
    db = dbase_p();
    dbase_p readonly = kvntest::opendb(dir.path(), "w", false, false);
    ASSERT_TRUE(readonly.isnotnil());
    // The slot's cell cannot be had on a read-only file: a page is written
    // into a directory built by hand.
    watdir_t made(1, 0);
    dbase_p writable = kvntest::opendb(dir.path(), "w2", true);
    pos_t const vpage = made.map(writable.getobjref());
    watpage_t page = pageat(vpage, "kept");
    ASSERT_TRUE(page.isdirty());
    // The true result does not say that the page reached the file: the dirty mark is cleared all
    // the same, and the unchanged nwrites is what tells the two cases apart.
    std::uint32_t const before = made.getinfo().nwrites;
    ASSERT_TRUE(made.writepage(page, readonly.getobjref()));
    EXPECT_FALSE(page.isdirty());
    EXPECT_EQ(before, made.getinfo().nwrites);
}

TEST_F(WattleDirectory, ThePageTableReadsBackWithItsFreeSlots) {
    watdir_t d(1, 0);
    for (std::uint32_t i = 0; i < 4; ++i) d.map(base());
    // Both slots lie below the last page, so npages stays 4. The free list holds slot 1 alone;
    // slot 0 is free but outside it.
    d.unmap(watdir_t::makevpage(1, 1), base());
    d.unmap(watdir_t::makevpage(1, 0), base());
    // writepages comes before packinto because the record has to say where the page table lies:
    // back is given nothing but the record, and readpages finds the table from it.
    ASSERT_TRUE(d.writepages(base()));
    EXPECT_FALSE(d.arepagesdirty());
    packetbuf_t record(bo_little, true);
    ASSERT_TRUE(d.packinto(record));
    watdir_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.unpackfrom(record, pos));
    EXPECT_EQ(record.getsize(), pos);
    // unpackfrom restores the record alone; the slots themselves wait for readpages, and isloaded
    // tells the two stages apart.
    EXPECT_FALSE(back.isloaded());
    ASSERT_TRUE(back.readpages(base()));
    EXPECT_EQ(4u, back.getnpages());
    EXPECT_TRUE(back.isfree(0));
    EXPECT_TRUE(back.isfree(1));
    EXPECT_FALSE(back.isfree(2));
    EXPECT_EQ(d.query(watdir_t::makevpage(1, 3)), back.query(watdir_t::makevpage(1, 3)));
    EXPECT_EQ(watdir_t::makevpage(1, 1), back.map(base()));
}

TEST_F(WattleDirectory, APageTableThatDisagreesWithItsRecordIsRefused) {
    watdir_t d(1, 0);
    for (std::uint32_t i = 0; i < 3; ++i) d.map(base());
    packetbuf_t table(bo_little, true);
    ASSERT_TRUE(d.packpages(table));
    // The count must be the record's npages.
    watdir_t fewer(1, 0);
    fewer.map(base());
    // The table counts three pages and fewer has one. The refusal leaves fewer as it was, with its
    // own page still counted.
    EXPECT_FALSE(fewer.unpackpages(table));
    EXPECT_EQ(1u, fewer.getnpages());
    // A free list that loops is refused.
    d.unmap(watdir_t::makevpage(1, 1), base());
    packetbuf_t looped(bo_little, true);
    // A count of four bytes comes first, then eight bytes for each slot, so offset 4 + 8 = 12 is
    // where slot 1's entry starts. Writing 1 there makes the free slot 1 name itself as the next
    // one.
    ASSERT_TRUE(d.packpages(looped));
    *looped.getasp(4 + 8) = 1;
    // copy has npages 3 like the table, so the count agrees and the looping list is what gets
    // refused.
    watdir_t copy(d);
    EXPECT_FALSE(copy.unpackpages(looped));
    // Two pages in one cell.
    watdir_t twice(1, 0);
    for (std::uint32_t i = 0; i < 3; ++i) twice.map(base());
    packetbuf_t same(bo_little, true);
    ASSERT_TRUE(twice.packpages(same));
    // Offsets 4 to 11 hold slot 0's entry and 20 to 27 slot 2's. After the copy both name one
    // cell, and writing either page would overwrite the other.
    for (std::uint32_t k = 0; k < 8; ++k) *same.getasp(4 + 16 + k) = *same.getash(4 + k);
    watdir_t other(twice);
    EXPECT_FALSE(other.unpackpages(same));
}

TEST_F(WattleDirectory, AVersionRecordReadsBackAndADamagedOneIsRefused) {
    watdir_t d(7, 3);
    d.map(base());
    d.setavail(watpage_t::makevnode(0, 1));
    d.setattr(4, true);
    d.getinforef().ntotal = 8;
    d.getinforef().navail = 3;
    d.setdlsvalue(0, rvalue_t(xword_t(11)));
    ASSERT_TRUE(d.writepages(base()));
    packetbuf_t record(bo_little, true);
    ASSERT_TRUE(d.packinto(record));
    watdir_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.unpackfrom(record, pos));
    EXPECT_EQ(7u, back.getverid());
    EXPECT_EQ(3u, back.getparent());
    EXPECT_TRUE(back.getattr(4));
    EXPECT_EQ(watpage_t::makevnode(0, 1), back.getavail());
    EXPECT_EQ(8u, back.getinfo().ntotal);
    xword_t item;
    EXPECT_TRUE(back.getdlsvalue(0, lvalue_t(item)));
    EXPECT_EQ(11u, std::uint32_t(item));
    ucard_t wrong = 0;
    // Item 0 holds an xword_t, so reading it into a ucard_t fails. Item 1 was not set here and
    // still answers true.
    EXPECT_FALSE(back.getdlsvalue(0, lvalue_t(wrong)));
    EXPECT_TRUE(back.getdlsvalue(1, lvalue_t(wrong)));
    EXPECT_EQ(6u, back.getdls().getcount());

    // More available nodes than nodes; a cut record.
    watdir_t bad(d);
    bad.getinforef().navail = 9;
    packetbuf_t over(bo_little, true);
    ASSERT_TRUE(bad.packinto(over));
    pos = 0;
    watdir_t none;
    EXPECT_FALSE(none.unpackfrom(over, pos));
    EXPECT_EQ(0u, pos);
    // The cut packet lacks the record's last two bytes. The refusal before it left pos at 0, so
    // the same variable serves again, and none keeps its blank version id after both.
    packetbuf_t cut(record, 0, record.getsize() - 2);
    EXPECT_FALSE(none.unpackfrom(cut, pos));
    EXPECT_EQ(0u, none.getverid());
}

TEST_F(WattleDirectory, APurgeFreesEveryCellAndACloneCopiesThePagesOnly) {
    // Pending changes are committed before the cells are counted, so that this count can be
    // compared with the one at the end.
    ASSERT_TRUE(db->commitupdates());
    std::uint32_t const before = allocations();
    watdir_t d(1, 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        pos_t const vpage = d.map(base());
        watpage_t page = pageat(vpage, "p");
        ASSERT_TRUE(d.writepage(page, base()));
    }
    d.unmap(watdir_t::makevpage(1, 1), base());
    ASSERT_TRUE(d.writepages(base()));

    watdir_t copy;
    ASSERT_TRUE(copy.clonefrom(d, base(), 2));
    // The copy takes the source's version id as its parent and has no page table cell yet, hence
    // the 0. Free slots stay free at the same index, and each page gets a cell of its own, so the
    // two versions can be purged separately.
    EXPECT_EQ(2u, copy.getverid());
    EXPECT_EQ(1u, copy.getparent());
    EXPECT_EQ(0u, copy.getptspot());
    EXPECT_TRUE(copy.isfree(1));
    EXPECT_NE(d.query(watdir_t::makevpage(1, 2)), copy.query(watdir_t::makevpage(2, 2)));
    watpage_t back(4, watdir_t::makevpage(2, 2));
    ASSERT_TRUE(copy.readpage(back, base()));
    EXPECT_EQ("p", kvntest::stdtext(back.getname(watpage_t::makevnode(2, 0))));

    ASSERT_TRUE(copy.purgefrom(base()));
    ASSERT_TRUE(d.purgefrom(base()));
    EXPECT_EQ(0u, d.getnpages());
    // Two pages of each directory and the page table of d are gone; a cell left behind by either
    // purge would show as a higher count.
    EXPECT_EQ(before, allocations());
}

}  // namespace
