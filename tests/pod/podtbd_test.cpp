// The node directory: node indexes handed out and taken back, nodes written
// and read through the database, cells of a committed state never written
// again, the slot block and the free list it carries, whole versions purged
// and copied, the directory's stored form and its items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/types/adtpkt.h"
#include "filekit.h"
#include "kvntest.h"
#include "tablekit.h"

namespace {

using namespace kvn;

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
    }
    dbase_t & base() { return db.getobjref(); }
    // A valid leaf at the vnode holding keys from first, one value each.
    static tblnode_t leaf(pos_t const & vnode, std::uint32_t first, std::uint32_t n) {
        tblnode_t node(7, vnode);
        // Offset 0 is the root of a version, so the vnode alone decides the root flag. The node
        // comes back dirty, which lets writenode write it.
        node.setrootleaf(vnode.getoffset() == 0, true);
        for (std::uint32_t k = 0; k < n; ++k) node.insertat(k, rvalue_t(xword_t(first + k)), rvalue_t(xword_t(k)));
        node.validate();
        return node;
    }
    kvntest::tempdir_t dir;
    dbase_p db;
};

TEST_F(DirectoryTest, IndexesComeFromTheRootAndReleasedOnesComeBackFirst) {
    tbldir_t d(4, 0);
    EXPECT_EQ(pos_t(4, 0), d.map(base()));
    EXPECT_EQ(1u, d.getused());
    for (std::uint32_t i = 1; i < 5; ++i) EXPECT_EQ(pos_t(4, i), d.map(base()));
    // Index 3 lies below the last one used, so it goes on the free list and the used count stays
    // 5. The next map takes it from there before it would hand out 5.
    d.unmap(pos_t(4, 3), base());
    EXPECT_EQ(3u, d.getfreehead());
    EXPECT_EQ(5u, d.getused());
    EXPECT_EQ(pos_t(4, 3), d.map(base()));
    // The last index handed out lowers the count instead.
    d.unmap(pos_t(4, 4), base());
    EXPECT_EQ(4u, d.getused());
    // Zero as the free head means an empty list; index 0 itself is the root's.
    EXPECT_EQ(0u, d.getfreehead());
    // With four indexes used, 4 is past the end. The position in the next line fails for another
    // reason: it names version 5 while the directory is version 4.
    EXPECT_RAISES(err_position, d.unmap(pos_t(4, 4), base()));
    EXPECT_RAISES(err_position, d.query(pos_t(5, 1)));
}

TEST_F(DirectoryTest, TheSlotsGrowFromThirtyTwoToTwiceAndOneMore) {
    tbldir_t d(1, 0);
    d.map(base());
    EXPECT_EQ(32u, d.getcount());
    while (d.getused() < 28) d.map(base());
    EXPECT_EQ(32u, d.getcount());
    // The twenty-ninth index makes the slots grow before the 32 are full, to 2 * 32 + 1 = 65.
    d.map(base());
    EXPECT_EQ(65u, d.getcount());
}

TEST_F(DirectoryTest, ANodeReadsBackAsItWasWrittenAndCountsTheTransfers) {
    tbldir_t d(2, 0);
    pos_t const root = d.map(base());
    tblnode_t node = leaf(root, 10, 5);
    ASSERT_TRUE(d.writenode(tid_xword, tid_xword, node, base()));
    EXPECT_FALSE(node.isdirty());
    EXPECT_EQ(1u, d.getinfo().nwrites);
    tblnode_t back(7, root);
    ASSERT_TRUE(d.readnode(tid_xword, tid_xword, back, base()));
    EXPECT_EQ(5u, back.getct());
    // The leaf's keys start at 10, so the one at position 4 is 14.
    EXPECT_EQ(14u, std::uint32_t(*static_cast<xword_t const *>(back.getkey(4).getdata())));
    EXPECT_EQ(1u, d.getinfo().nreads);
    EXPECT_FALSE(d.getinfo().times.getadate().isbot());
}

TEST_F(DirectoryTest, ACleanNodeOrOneOfAReadOnlyDatabaseIsNotWritten) {
    tbldir_t d(2, 0);
    pos_t const root = d.map(base());
    tblnode_t node = leaf(root, 1, 3);
    node.makeclean();
    ucard_t const before = d.query(root);
    // A clean node counts as written: the call succeeds, but no cell is taken and the slot keeps
    // its value.
    ASSERT_TRUE(d.writenode(tid_xword, tid_xword, node, base()));
    EXPECT_EQ(0u, d.getinfo().nwrites);
    EXPECT_EQ(before, d.query(root));

    // The catalogue's root, dirty in a database opened for reading.
    ASSERT_TRUE(base().closetable());
    // The fixture's handle is dropped before the same file is opened for reading. From here on
    // base() has no database behind it, so the rest goes through readonly.
    db = dbase_p();
    dbase_p readonly = kvntest::opendb(dir.path(), "w", false, false);
    ASSERT_TRUE(readonly.isnotnil());
    tbldir_t & cat = readonly->getdirref(0);
    tblnode_t & catroot = readonly->getrootref();
    ucard_t const held = cat.query(catroot.getvnode());
    std::uint32_t const writes = cat.getinfo().nwrites;
    catroot.makedirty();
    // The write reports success and clears the dirty flag without a transfer, so a dirty node does
    // not stand in the way of later work on a database opened for reading.
    ASSERT_TRUE(cat.writenode(tid_none, tid_none, catroot, readonly.getobjref()));
    EXPECT_FALSE(catroot.isdirty());
    EXPECT_EQ(writes, cat.getinfo().nwrites);
    EXPECT_EQ(held, cat.query(catroot.getvnode()));
}

TEST_F(DirectoryTest, ASlotOfAllOnesNeitherReadsNorWrites) {
    tbldir_t d(2, 0);
    pos_t const root = d.map(base());
    pos_t const more = d.map(base());
    packetbuf_t slots(bo_little, true);
    slots.packfrom(rvalue_t(d.query(root)), true);
    // The block replaces the slots of both indexes: the root keeps its value and index 1 becomes
    // nilspot. The block needs a slot for each used index, or unpackinodes would refuse it.
    slots.packfrom(rvalue_t(tbldir_t::nilspot), true);
    ASSERT_TRUE(d.unpackinodes(slots));
    tblnode_t node = leaf(more, 1, 3);
    EXPECT_FALSE(d.writenode(tid_xword, tid_xword, node, base()));
    // A failed write leaves the node dirty, so its changes are still marked as unsaved, while a
    // failed read leaves the node invalid.
    EXPECT_TRUE(node.isdirty());
    EXPECT_FALSE(d.readnode(tid_xword, tid_xword, node, base()));
    EXPECT_FALSE(node.isvalid());
}

// A cell written since the last commit is written again in place; one the
// commit holds never is: the packet goes to a new cell and the committed one
// keeps its bytes until the next commit frees it.
TEST_F(DirectoryTest, ACommittedCellIsNeverWrittenAgain) {
    tbldir_t d(2, 0);
    pos_t const root = d.map(base());
    tblnode_t node = leaf(root, 1, 4);
    ASSERT_TRUE(d.writenode(tid_xword, tid_xword, node, base()));
    ucard_t const first = d.query(root);
    // The insert makes the node dirty again; without it the second writenode would have nothing to
    // write and the equal slots would prove nothing.
    node.insertdata(0, rvalue_t(xword_t(99)), seq_unique, true);
    ASSERT_TRUE(d.writenode(tid_xword, tid_xword, node, base()));
    EXPECT_EQ(first, d.query(root));

    ASSERT_TRUE(base().getwkspref().commit());
    std::uint32_t const size = base().getsizeof(first);
    std::string const path = dir.path() + "/w";
    // The slot's value serves as the offset in the file, and getsizeof gives the length of the
    // cell. The bytes are taken right after the commit, before the node changes again.
    std::string const committed = kvntest::getfile(path).substr(std::size_t(first), size);
    node.insertdata(1, rvalue_t(xword_t(77)), seq_unique, true);
    ASSERT_TRUE(d.writenode(tid_xword, tid_xword, node, base()));
    ucard_t const second = d.query(root);
    EXPECT_NE(first, second);
    // The flush brings the new packet to the file without committing. Only then does comparing the
    // old cell's bytes tell whether the second write spared them.
    ASSERT_TRUE(base().getwkspref().flush());
    EXPECT_EQ(committed, kvntest::getfile(path).substr(std::size_t(first), size));
}

TEST_F(DirectoryTest, TheSlotBlockKeepsTheFreeListAndRefusesOneThatLoops) {
    tbldir_t d(3, 0);
    for (int i = 0; i < 6; ++i) d.map(base());
    // Released as 2 and then 4, the indexes form a list whose head is 4 and whose next is 2.
    // Reading the block back has to give them in that order, the last released first.
    d.unmap(pos_t(3, 2), base());
    d.unmap(pos_t(3, 4), base());
    ASSERT_TRUE(d.writeinodes(base()));
    EXPECT_FALSE(d.areinodesdirty());
    tbldir_t back(d);
    ASSERT_TRUE(back.readinodes(base()));
    EXPECT_EQ(4u, back.getfreehead());
    EXPECT_EQ(pos_t(3, 4), back.map(base()));
    EXPECT_EQ(pos_t(3, 2), back.map(base()));

    // Free lists that would hand out an index in use or loop: a directory
    // of four indexes whose free head is 1 over slots of its own.
    struct row_t {
        char const * what;
        std::vector<ucard_t> slots;
    };
    // The head is 1, so the second value of a row is the first link followed. In the first row 1
    // leads to 2 and 2 back to 1. In the second, 9 is past the four used indexes. In the third,
    // the link is 2 with bit 32 set, so its low half alone would look like a usable index.
    row_t const rows[] = {
        {"a loop", {100, 2, 1, 300}},
        {"an index past the used ones", {100, 9, 200, 300}},
        {"a link of 64 bits", {100, ucard_t(1) << 32 | 2, 200, 300}},
    };
    for (row_t const & r : rows) {
        tbldir_t bad(3, 0);
        for (int i = 0; i < 4; ++i) bad.map(base());
        bad.unmap(pos_t(3, 1), base());
        ASSERT_EQ(1u, bad.getfreehead());
        packetbuf_t pb(bo_little, true);
        for (ucard_t s : r.slots) pb.packfrom(rvalue_t(s), true);
        EXPECT_FALSE(bad.unpackinodes(pb)) << r.what;
        // A refused block leaves the free head as it was.
        EXPECT_EQ(1u, bad.getfreehead()) << r.what;
    }
    // A block shorter than the used slots.
    packetbuf_t shortblock(bo_little, true);
    shortblock.packfrom(rvalue_t(ucard_t(100)), true);
    tbldir_t four(3, 0);
    for (int i = 0; i < 4; ++i) four.map(base());
    EXPECT_FALSE(four.unpackinodes(shortblock));
    EXPECT_EQ(4u, four.getused());
}

TEST_F(DirectoryTest, ACopyOfAVersionHasCellsOfItsOwnAndTheSameFreeList) {
    tbldir_t d(1, 0);
    std::vector<tblnode_t> nodes;
    for (std::uint32_t i = 0; i < 5; ++i) {
        pos_t const p = d.map(base());
        tblnode_t n = leaf(p, i * 10, 4);
        ASSERT_TRUE(d.writenode(tid_xword, tid_xword, n, base()));
    }
    // Releasing 1 and then 3 leaves 0, 2 and 4 in use, with 3 at the head of the free list. The
    // copy is checked for both: the nodes in use have cells of their own, and the free indexes
    // come out as 3, then 1.
    d.unmap(pos_t(1, 1), base());
    d.unmap(pos_t(1, 3), base());
    tbldir_t copy;
    ASSERT_TRUE(copy.clonefrom(d, base(), 7));
    EXPECT_EQ(7u, copy.getverid());
    EXPECT_EQ(1u, copy.getparent());
    // The copy's slot block has not been written yet, so it has no cell, and 0 says so.
    EXPECT_EQ(0u, copy.getinodespot());
    EXPECT_EQ(d.getused(), copy.getused());
    for (std::uint32_t i : {0u, 2u, 4u}) {
        EXPECT_NE(d.query(pos_t(1, i)), copy.query(pos_t(7, i)));
        tblnode_t n(7, pos_t(7, i));
        n.setrootleaf(i == 0, true);
        ASSERT_TRUE(copy.readnode(tid_xword, tid_xword, n, base()));
        // The leaves were filled from i * 10, so the first keys read from the copy are 0, 20 and
        // 40.
        EXPECT_EQ(i * 10, std::uint32_t(*static_cast<xword_t const *>(n.getkey(0).getdata())));
    }
    EXPECT_EQ(pos_t(7, 3), copy.map(base()));
    EXPECT_EQ(pos_t(7, 1), copy.map(base()));
}

TEST_F(DirectoryTest, APurgeFreesEveryCellOfTheVersion) {
    auto allocations = [&] { return kvntest::allocations(base()); };
    std::uint32_t const before = allocations();
    tbldir_t d(1, 0);
    for (std::uint32_t i = 0; i < 6; ++i) {
        pos_t const p = d.map(base());
        tblnode_t n = leaf(p, i, 4);
        ASSERT_TRUE(d.writenode(tid_xword, tid_xword, n, base()));
    }
    d.unmap(pos_t(1, 2), base());
    ASSERT_TRUE(d.writeinodes(base()));
    ASSERT_TRUE(base().getwkspref().commit());
    // Six nodes were written and index 2 released, which leaves five node cells; the slot block
    // makes the sixth.
    EXPECT_EQ(before + 6, allocations());
    ASSERT_TRUE(d.purgefrom(base()));
    EXPECT_EQ(0u, d.getused());
    EXPECT_FALSE(d.isloaded());
    // The count is taken after another commit because cells that the last commit holds are freed
    // by the next one.
    ASSERT_TRUE(base().getwkspref().commit());
    EXPECT_EQ(before, allocations());
}

TEST_F(DirectoryTest, TheStoredFormReadsBackAndRefusesWhatCannotBe) {
    tbldir_t d(9, 4);
    d.setattr(0x20, true);
    d.map(base());
    d.map(base());
    // Writing the slots first gives the directory a spot for them, which the stored form carries
    // in their place. That is why the directory read back knows its used count but is not loaded.
    ASSERT_TRUE(d.writeinodes(base()));
    d.setdlsvalue(1, rvalue_t(xword_t(55)));
    d.getinforef().keysin = 12;
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(d.packinto(pb));
    tbldir_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.unpackfrom(pb, pos));
    // The position ends exactly behind the form, so something packed after it could be read next.
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(9u, back.getverid());
    EXPECT_EQ(4u, back.getparent());
    EXPECT_TRUE(back.getattr(0x20));
    EXPECT_EQ(2u, back.getused());
    EXPECT_EQ(d.getinodespot(), back.getinodespot());
    EXPECT_EQ(12u, back.getinfo().keysin);
    xword_t item = 0;
    EXPECT_TRUE(back.getdlsvalue(1, lvalue_t(item)));
    EXPECT_EQ(55u, std::uint32_t(item));
    EXPECT_FALSE(back.isloaded());
    // Cut anywhere, the form does not read.
    for (std::uint32_t cut = 0; cut < pb.getsize(); cut += 3) {
        packetbuf_t part(pb, 0, cut);
        tbldir_t t;
        std::uint32_t at = 0;
        EXPECT_FALSE(t.unpackfrom(part, at)) << cut;
    }
}

TEST_F(DirectoryTest, DlsItemsGiveTheDefaultForAnEmptyItemAndRefuseAnotherType) {
    tbldir_t d;
    EXPECT_EQ(6u, d.getdls().getcount());
    // The 7 shows that an empty item overwrites the target with the default and still reports
    // success.
    xword_t w = 7;
    EXPECT_TRUE(d.getdlsvalue(2, lvalue_t(w)));
    EXPECT_EQ(0u, std::uint32_t(w));
    // The item now holds a ucard_t, and asking for it as an xword_t gives false instead of a
    // conversion.
    d.setdlsvalue(2, rvalue_t(ucard_t(5)));
    EXPECT_FALSE(d.getdlsvalue(2, lvalue_t(w)));
    d.makedls(1);
    // Three items remain even after freedls, so makedls(1) gives 3 + 1 = 4, with indexes 0 to 3.
    EXPECT_EQ(4u, d.getdls().getcount());
    EXPECT_TRUE(d.hasdls(3));
    EXPECT_FALSE(d.hasdls(4));
    d.freedls();
    EXPECT_EQ(3u, d.getdls().getcount());
}

TEST_F(DirectoryTest, DirectoriesCompareByVersionId) {
    // The parents, 9 and 0, would order the two the other way, so the result shows that they take
    // no part.
    EXPECT_TRUE(tbldir_t::compare(tbldir_t(1, 9), tbldir_t(2, 0)).lt());
    EXPECT_TRUE(tbldir_t::compare(tbldir_t(2, 9), tbldir_t(2, 0)).eq());
    curator_t & c = curator_t::lookup(tid_tbldir);
    EXPECT_EQ(tid_vector, c.getbt(0));
    tbldir_t a(3, 0), b(1, 0);
    EXPECT_TRUE(c.testelts(sod_increasing, &a, &b).gt());
}

}  // namespace
