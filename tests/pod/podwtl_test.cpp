// The wattle: creating and opening through the database's catalogue, the
// stored header, closing that reports a failed write, purging, renaming,
// temporary wattles, and versions whose change leaves every later
// operation working.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/types/adtpkt.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "pod/poddbs.h"
#include "pod/podtbd.h"
#include "pod/podwtl.h"
#include "support/valuekit.h"
#include "tablekit.h"

namespace {

using namespace kvn;

using kvntest::allones;
using kvntest::tabletext;

// A wattle class of its own number, as an archive is: its catalogue entry
// is another one than a plain wattle's of the same name.
class otherwattle_t : public wattle_t {
public:
    using wattle_t::wattle_t;
    typeid_t getvt() const override { return tid_archive; }
};

// The wattles of a test share one open database. A wattle that goes out of scope with autoclose on
// writes its changes, which is why many tests put one in a block and open the same name again
// after it.
class WattleTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
    }
    // extra is added to the eight cache pages a wattle has at least, so ci(6, 2) gives ten.
    // tid_none as the page class is turned into tid_watpage by the create.
    static wattlecinfo_t ci(std::uint32_t rank = 4, std::uint32_t extra = 0, typeid_t page = tid_none) {
        return wattlecinfo_t{rank, extra, 0, page};
    }
    // The cache page count is the one field that varies; 0 keeps the count stored with the wattle.
    static wattleoinfo_t oi(std::uint32_t bufct = 0) { return wattleoinfo_t{0, bufct, 0, 0, 0}; }
    // A wattle named name holding n named nodes, committed.
    void make(char const * name, std::uint32_t n) {
        wattle_t w(tabletext(name), db);
        ASSERT_TRUE(w.createwattle(ci()));
        for (std::uint32_t i = 0; i < n; ++i)
            w.setnodename(w.allocnode(1, 1), tabletext(("n" + std::to_string(i)).c_str()));
        ASSERT_TRUE(w.commitupdates());
    }
    // The walk ends at the nil node. Equal names are kept, so the size of the result is also the
    // number of nodes reached.
    static std::vector<std::string> names(wattle_t & w) {
        std::vector<std::string> out;
        for (pospos_t n = w.pickfirst(); n.isnotnil(); n = w.pickafter(n))
            out.push_back(kvntest::stdtext(w.getnodename(n)));
        return out;
    }
    // The catalogue is searched by name and class id together, so a wattle of the same name but
    // another class is not found.
    bool entered(char const * name, typeid_t t) {
        union_t data;
        return db->findfirst(oid_t(tabletext(name), t), data).isnotnil();
    }
    std::uint32_t allocations() { return kvntest::allocations(*db); }
    kvntest::tempdir_t dir;
    dbase_p db;
};

TEST_F(WattleTest, CreateRefusesBadRecordsAndStatesAndMakesWhatItIsAsked) {
    // Ranks 0 and 4097 are refused. 0xFFFFFFF8 extra pages plus the basic eight would wrap to 0 in
    // 32 bits, a cache with no pages. The last two records name a class that cannot serve as a
    // page.
    for (wattlecinfo_t const & bad :
         {ci(0), ci(4097), ci(4, 0xFFFFFFF8u), ci(4, 0, tid_tblnode), ci(4, 0, typeid_t(3300))}) {
        wattle_t w(tabletext("w"), db);
        EXPECT_FALSE(w.createwattle(bad));
        EXPECT_FALSE(w.isopened());
    }
    // A wattle needs both a name and a database to be entered in a catalogue. None of the refusals
    // so far leaves an entry behind, so the same name is still free for the create below.
    EXPECT_FALSE(wattle_t(string_t(), db).createwattle(ci()));
    EXPECT_FALSE(wattle_t(tabletext("w")).createwattle(ci()));
    EXPECT_FALSE(entered("w", tid_wattle));

    wattle_t w(tabletext("w"), db);
    ASSERT_TRUE(w.createwattle(ci(4, 0, tid_none)));
    EXPECT_FALSE(w.createwattle(ci()));
    EXPECT_TRUE(entered("w", tid_wattle));
    EXPECT_EQ(8u, w.getbufct());
    EXPECT_EQ(8u, w.getcache().getnpages());
    EXPECT_EQ(tid_watpage, w.getpagetid());
    EXPECT_TRUE(w.getautoclose());
    EXPECT_EQ(1u, w.getverct());
    EXPECT_EQ(0u, w.getverid());
    wattlecinfo_t const again = w.getcreateinfo();
    EXPECT_EQ(4u, again.rank);
    // cacheadd comes back as the full count and not as the extra that was asked for. Used for
    // another create it gains eight again: 0 became 8 here and would then become 16.
    EXPECT_EQ(8u, again.cacheadd);
    EXPECT_EQ(tid_watpage, again.pagetid);
}

TEST_F(WattleTest, TheHeaderPacketOpensWithNineFieldsOfFortyBytes) {
    ucard_t spot = 0;
    {
        wattle_t w(tabletext("hdr"), db);
        ASSERT_TRUE(w.createwattle(ci(6, 2)));
        w.setuserdata(union_t(rvalue_t(xword_t(31))));
    }
    {
        // An opening that changes nothing writes nothing: the header stays.
        wattle_t w(tabletext("hdr"), db);
        ASSERT_TRUE(w.openwattle(oi()));
        spot = w.getwattlespot();
        w.pickfirst();
        ASSERT_TRUE(w.closewattle());
        EXPECT_EQ(spot, w.getwattlespot());
    }
    // The header is read straight from its cell, past the wattle, so this test holds the stored
    // layout in place: moving a field would make wattles already on disk unreadable.
    packetbuf_t packet(db->getinputbo(), true);
    ASSERT_TRUE(tbldir_t::readwhole(db.getobjref(), spot, packet));
    ASSERT_LE(40u, packet.getsize());
    auto word = [&](std::uint32_t at) {
        xword_t w;
        EXPECT_TRUE(packet.unpackinto(lvalue_t(w), at));
        return std::uint32_t(w);
    };
    // The rank is at offset 0, the cache page count, 8 + 2 = 10, at 12, and the page class at 36.
    // That last field ends at 40, the least size accepted above.
    EXPECT_EQ(6u, word(0));
    EXPECT_EQ(10u, word(12));
    EXPECT_EQ(1u, word(20));
    EXPECT_EQ(std::uint32_t(tid_watpage), word(36));

    wattle_t w(tabletext("hdr"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    EXPECT_EQ(31u, std::uint32_t(*static_cast<xword_t const *>(w.getuserdata().getvalue().getdata())));
    ASSERT_TRUE(w.closewattle());

    // A stored header a wattle could not work with does not open: rank 0 or
    // one whose pages would be too large to read, fewer than 8 cache pages,
    // no page class.
    for (auto const & [at, value] : {std::pair{0u, 0u}, std::pair{0u, 5000u}, std::pair{12u, 3u}, std::pair{36u, 0u}}) {
        SCOPED_TRACE(at);
        // Each round starts again from the intact bytes, so one field at a time is wrong.
        std::vector<std::uint8_t> bytes(packet.getsize());
        for (std::uint32_t i = 0; i < packet.getsize(); ++i) bytes[i] = *packet.getash(i);
        // The value is laid down in the packet's own byte order: 5000 is 0x1388, so the bytes are
        // 88 13 00 00 in little order and 00 00 13 88 in the other.
        for (std::uint32_t k = 0; k < 4; ++k)
            bytes[at + k] = std::uint8_t((packet.hasorder(bo_little) ? value >> (8 * k) : value >> (24 - 8 * k)));
        packetbuf_t damaged(bytes.data(), std::uint32_t(bytes.size()));
        damaged.setorder(db->getoutputbo());
        std::uint32_t length = damaged.getsize();
        // The damaged header replaces the old one at the same spot, so the catalogue entry still
        // leads to it and the refusal comes from what the field holds.
        ASSERT_TRUE(db->writepacket(spoff_t(spot, 0), damaged, length));
        wattle_t bad(tabletext("hdr"), db);
        EXPECT_FALSE(bad.openwattle(oi()));
        EXPECT_FALSE(bad.isopened());
    }
}

TEST_F(WattleTest, TheOpenRecordsBufferCountReplacesTheStoredOne) {
    {
        wattle_t w(tabletext("b"), db);
        ASSERT_TRUE(w.createwattle(ci(4, 4)));
    }
    // The stored count is 8 + 4 = 12. Asking for 3 is raised to eight, 0 takes the stored count
    // and 20 is taken as it is. The 12 found after the opening with 3 shows that an opening's
    // count does not replace the one on disk.
    for (auto [asked, got] : {std::pair{3u, 8u}, std::pair{0u, 12u}, std::pair{20u, 20u}}) {
        wattle_t w(tabletext("b"), db);
        ASSERT_TRUE(w.openwattle(oi(asked)));
        EXPECT_EQ(got, w.getcache().getnpages());
    }
    wattle_t missing(tabletext("none"), db);
    EXPECT_FALSE(missing.openwattle(oi()));
}

TEST_F(WattleTest, AWattleAndAnotherClassOfOneNameAreTwoEntries) {
    make("same", 2);
    // make left two nodes under this name. The other class starts with none of them, because its
    // getvt gives its entry another key.
    otherwattle_t other(tabletext("same"), db);
    ASSERT_TRUE(other.createwattle(ci()));
    EXPECT_TRUE(entered("same", tid_wattle));
    EXPECT_TRUE(entered("same", tid_archive));
    EXPECT_EQ(0u, other.nallocdnodes());
}

TEST_F(WattleTest, NodesAndItemsLastAcrossCloseAndOpen) {
    {
        wattle_t w(tabletext("kept"), db);
        ASSERT_TRUE(w.createwattle(ci()));
        pospos_t const a = w.allocnode(2, 1);
        pospos_t const b = w.allocnode(1, 0);
        w.link(a, 0, b);
        w.setnodename(a, tabletext("a"));
        w.setvalue(a, 0, rvalue_t(xword_t(5)));
        // A node position kept in item 0 gives the reopened wattle a way into its graph without a
        // walk. xtvnode takes the node part out of a and makenode joins it to the current
        // version's id.
        w.setdlsvalue(0, rvalue_t(wattle_t::makenode(w.getverid(), wattle_t::xtvnode(a))));
        for (std::uint32_t i = 0; i < 9; ++i) w.allocnode(1, 0);
    }
    wattle_t w(tabletext("kept"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    pospos_t a;
    ASSERT_TRUE(w.getdlsvalue(0, lvalue_t(a)));
    EXPECT_EQ("a", kvntest::stdtext(w.getnodename(a)));
    EXPECT_EQ(2u, w.nlinkdnodes());
    EXPECT_EQ(11u, w.nallocdnodes());
    // Two nodes and nine more make 11, which at rank 4 fill two pages and start a third.
    EXPECT_EQ(3u, w.getcurd().getnpages());
    xword_t v;
    EXPECT_TRUE(w.getvalue(a, 0, lvalue_t(v)));
    EXPECT_EQ(5u, std::uint32_t(v));
    EXPECT_TRUE(w.istail(w.peep(a, 0)));
}

// A wattle of a database opened for reading is read and closed; what it
// changes is dropped and the file stays as it was.
TEST_F(WattleTest, AReadOnlyDatabaseOpensAndClosesItsWattle) {
    make("ro", 5);
    ASSERT_TRUE(db->closetable());
    db = kvntest::opendb(dir.path(), "w", false, false);
    ASSERT_TRUE(db.isnotnil());
    {
        wattle_t w(tabletext("ro"), db);
        ASSERT_TRUE(w.openwattle(oi()));
        EXPECT_EQ(5u, names(w).size());
        // The new node lives in memory alone. Commit and close both answer true on such a database
        // though nothing is stored, so the wattle is opened again below to see that five nodes
        // remain.
        w.allocnode(1, 0);
        ASSERT_TRUE(w.commitupdates());
        ASSERT_TRUE(w.closewattle());
    }
    wattle_t w(tabletext("ro"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    EXPECT_EQ(5u, w.nallocdnodes());
}

TEST_F(WattleTest, AClosedWattleAnswersAllOnesAndBlankCounters) {
    wattle_t w(tabletext("c"), db);
    // Version numbers and ids start at 0, so all ones, and not 0, marks a wattle that has no
    // version. The counters and hasdls give blank answers, while getdlsitem and chkisopened raise.
    EXPECT_EQ(allones, w.getverno());
    EXPECT_EQ(allones, w.getverid());
    EXPECT_EQ(allones, w.getverno(0));
    EXPECT_EQ(allones, w.getverid(0));
    EXPECT_EQ(allones, wattle_t(tabletext("c")).getdbaseid());
    EXPECT_EQ(0u, w.getinfo().ntotal);
    EXPECT_EQ(0u, w.nallocdnodes());
    EXPECT_FALSE(w.hasdls(0));
    EXPECT_RAISES(err_notopen, w.getdlsitem(0));
    EXPECT_RAISES(err_notopen, w.chkisopened());
    // Closing succeeds when nothing is open; the operations that need an open wattle to work on
    // report false.
    EXPECT_TRUE(w.closewattle());
    EXPECT_FALSE(w.purgewattle());
    EXPECT_FALSE(w.beginupdates());
    EXPECT_FALSE(w.cancelupdates());
}

TEST_F(WattleTest, WithoutAutocloseNothingIsWrittenAtTheEnd) {
    make("quiet", 1);
    {
        wattle_t w(tabletext("quiet"), db);
        ASSERT_TRUE(w.openwattle(oi()));
        // With autoclose off the destructor drops the new node, and the next opening counts one.
        // The explicit close in the second block is what brings the count to two.
        w.setautoclose(false);
        w.allocnode(1, 0);
    }
    {
        wattle_t w(tabletext("quiet"), db);
        ASSERT_TRUE(w.openwattle(oi()));
        EXPECT_EQ(1u, w.nallocdnodes());
        w.setautoclose(false);
        w.allocnode(1, 0);
        // A close writes whatever the attribute.
        ASSERT_TRUE(w.closewattle());
    }
    wattle_t w(tabletext("quiet"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    EXPECT_EQ(2u, w.nallocdnodes());
}

// A close that cannot write says so and keeps the wattle open with its
// changes; once the file takes writes again the close goes through.
TEST_F(WattleTest, ACloseThatCannotWriteReportsItAndKeepsTheWattle) {
    make("closing", 0);
    wattle_t w(tabletext("closing"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    // Fifty nodes at rank 4 take 13 pages against a cache of eight. Changed pages are still in
    // memory when the faults begin, and the close has to write them.
    for (std::uint32_t i = 0; i < 50; ++i) w.setnodename(w.allocnode(1, 0), tabletext("x"));
    {
        // Both calls are refused because a write may go through either. The faults end with the
        // block, so the second close reaches the file.
        kvntest::syscallfault_t const refuse("write", EIO);
        kvntest::syscallfault_t const refuseat("pwrite", EIO);
        EXPECT_FALSE(w.closewattle());
    }
    EXPECT_TRUE(w.isopened());
    ASSERT_TRUE(w.closewattle());
    ASSERT_TRUE(w.openwattle(oi()));
    EXPECT_EQ(50u, w.nallocdnodes());
    EXPECT_EQ(std::vector<std::string>(50, "x"), names(w));
}

TEST_F(WattleTest, BeginAndCancelUpdatesMakeAndDropAChildVersion) {
    wattle_t w(tabletext("v"), db);
    ASSERT_TRUE(w.createwattle(ci()));
    pospos_t const a = w.allocnode(1, 0);
    w.setnodename(a, tabletext("before"));
    ASSERT_TRUE(w.beginupdates());
    // beginupdates makes a child of the current version and selects it. The number is the
    // version's place among all versions and shifts when a lower one is deleted; the id stays with
    // the version, and node positions carry it.
    EXPECT_EQ(2u, w.getverct());
    EXPECT_EQ(1u, w.getverno());
    EXPECT_EQ(1u, w.getverid());
    EXPECT_EQ(0u, w.getcurd().getparent());
    // a names the parent's version. The same node part joined to the new id reaches the child's
    // copy of that node.
    pospos_t const b = wattle_t::makenode(w.getverid(), wattle_t::xtvnode(a));
    w.setnodename(b, tabletext("after"));
    w.allocnode(1, 0);
    // Selecting the current version is accepted and deleting it is refused. No child can be made
    // of version 2, since the numbers here are 0 and 1.
    EXPECT_TRUE(w.selectversion(1));
    EXPECT_FALSE(w.deleteversion(1));
    EXPECT_EQ(allones, w.createversion(2));
    // Cancelling drops the child together with the name "after" and the extra node, and selects
    // the parent. With one version left, a second cancel has nothing to drop and answers false.
    ASSERT_TRUE(w.cancelupdates());
    EXPECT_EQ(1u, w.getverct());
    EXPECT_EQ(0u, w.getverno());
    EXPECT_EQ(0u, w.getverid());
    EXPECT_EQ(std::vector<std::string>{"before"}, names(w));
    EXPECT_FALSE(w.cancelupdates());
}

// A version change leaves every later operation working: a version whose
// page table was never read, many versions that move the directory vector,
// and deletions below the current version.
TEST_F(WattleTest, AVersionChangeLeavesLaterOperationsWorking) {
    {
        // Two versions get stored: number 0 with six nodes, and its child with copies of those and
        // three more.
        wattle_t w(tabletext("vers"), db);
        ASSERT_TRUE(w.createwattle(ci()));
        for (std::uint32_t i = 0; i < 6; ++i) w.setnodename(w.allocnode(1, 0), tabletext("old"));
        ASSERT_TRUE(w.beginupdates());
        for (std::uint32_t i = 0; i < 3; ++i) w.setnodename(w.allocnode(1, 0), tabletext("new"));
    }
    wattle_t w(tabletext("vers"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    EXPECT_EQ(1u, w.getverno());
    // Opening reads the page table of the current version; selectversion has to load the other one
    // before its nodes can be walked.
    EXPECT_FALSE(w.getdir(0).isloaded());
    ASSERT_TRUE(w.selectversion(0));
    EXPECT_EQ(std::vector<std::string>(6, "old"), names(w));
    // The seventh node goes into version 0 alone, and version 1 still counts its nine.
    w.setnodename(w.allocnode(1, 0), tabletext("more"));
    ASSERT_TRUE(w.selectversion(1));
    EXPECT_EQ(9u, w.nallocdnodes());

    // Forty versions: the vector of directories grows under the current one.
    for (std::uint32_t i = 0; i < 40; ++i) ASSERT_NE(allones, w.createversion(w.getverno()));
    EXPECT_EQ(42u, w.getverct());
    EXPECT_EQ(1u, w.getverno());
    EXPECT_EQ(9u, w.nallocdnodes());
    // This tenth node comes after the children were made, so version 30 still has nine.
    w.allocnode(1, 0);
    ASSERT_TRUE(w.selectversion(30));
    EXPECT_EQ(9u, w.nallocdnodes());
    // Both deletions are below version 30, so its number falls to 28 while its nodes stay the
    // same. The 5 of the second call already counts in the shortened list.
    ASSERT_TRUE(w.deleteversion(0));
    ASSERT_TRUE(w.deleteversion(5));
    EXPECT_EQ(28u, w.getverno());
    EXPECT_EQ(9u, w.nallocdnodes());
    w.setnodename(w.allocnode(1, 0), tabletext("late"));
    ASSERT_TRUE(w.commitupdates());
    ASSERT_TRUE(w.closewattle());
    ASSERT_TRUE(w.openwattle(oi()));
    // 42 less the two deleted. Version 28 has ten nodes since "late" was added and the last
    // version has nine, so an opening that simply took the last one would fail here.
    EXPECT_EQ(40u, w.getverct());
    EXPECT_EQ(10u, w.nallocdnodes());
    ASSERT_TRUE(w.selectversion(0));
    // The first version went; the one that was second holds ten nodes.
    EXPECT_EQ(10u, names(w).size());
}

TEST_F(WattleTest, RenamingToATakenNameFailsAndLeavesBothEntries) {
    make("one", 1);
    make("two", 2);
    wattle_t w(tabletext("one"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    // The new name already has an entry of the same class, so the wattle keeps its old name and
    // stays usable for the next attempt.
    EXPECT_FALSE(w.renamewattle(tabletext("two")));
    EXPECT_EQ("one", kvntest::stdtext(w.getname()));
    EXPECT_TRUE(entered("one", tid_wattle));
    EXPECT_TRUE(entered("two", tid_wattle));
    ASSERT_TRUE(w.renamewattle(tabletext("three")));
    EXPECT_FALSE(entered("one", tid_wattle));
    // The wattle is closed and found again by its new name. The counts, one node against two, tell
    // the two wattles apart.
    ASSERT_TRUE(w.closewattle());
    wattle_t three(tabletext("three"), db);
    ASSERT_TRUE(three.openwattle(oi()));
    EXPECT_EQ(1u, three.nallocdnodes());
    wattle_t two(tabletext("two"), db);
    ASSERT_TRUE(two.openwattle(oi()));
    EXPECT_EQ(2u, two.nallocdnodes());
}

TEST_F(WattleTest, APurgeGivesBackEveryCellAndTheEntry) {
    ASSERT_TRUE(db->commitupdates());
    std::uint32_t const before = allocations();
    wattle_t w(tabletext("gone"), db);
    ASSERT_TRUE(w.createwattle(ci()));
    // Thirty nodes at rank 4 make eight pages, and five more give the child version a ninth, so
    // the purge has to go through the pages of two versions.
    for (std::uint32_t i = 0; i < 30; ++i) w.allocnode(1, 1);
    ASSERT_TRUE(w.beginupdates());
    for (std::uint32_t i = 0; i < 5; ++i) w.allocnode(1, 1);
    ASSERT_TRUE(w.commitupdates());
    // The rise is checked so that the equality at the end cannot be met by a wattle that took no
    // cells.
    EXPECT_LT(before, allocations());
    ASSERT_TRUE(w.purgewattle());
    EXPECT_FALSE(w.isopened());
    EXPECT_FALSE(entered("gone", tid_wattle));
    ASSERT_TRUE(db->commitupdates());
    EXPECT_EQ(before, allocations());
}

TEST_F(WattleTest, ATemporaryWattleIsPurgedWhenItGoes) {
    wattle_t w(tabletext("base"), db);
    ASSERT_TRUE(w.createwattle(ci(5, 1)));
    std::string name;
    {
        wattle_t temp;
        ASSERT_TRUE(w.maketemp(temp));
        // The name is copied out because temp no longer exists when the catalogue is asked again.
        name = kvntest::stdtext(temp.getname());
        EXPECT_EQ("tmp$", name.substr(0, 4));
        // With autopurge on and autoclose off, the destructor removes the wattle and its entry
        // instead of storing it.
        EXPECT_TRUE(temp.getautopurge());
        EXPECT_FALSE(temp.getautoclose());
        EXPECT_EQ(5u, temp.getrank());
        // w has 8 + 1 = 9 cache pages. That full count becomes the extra of the temporary wattle,
        // which gives 9 + 8 = 17.
        EXPECT_EQ(17u, temp.getbufct());
        EXPECT_TRUE(entered(name.c_str(), tid_wattle));
    }
    EXPECT_FALSE(entered(name.c_str(), tid_wattle));
    EXPECT_EQ("wattle!", kvntest::stdtext(wattle_t(tabletext("x")).gettempname()).substr(0, 7));
}

// A copy shares the page objects of its source: the first page access of
// either is refused while both hold them.
TEST_F(WattleTest, ACopyOfAnOpenWattleCannotReachItsPages) {
    make("shared", 3);
    wattle_t w(tabletext("shared"), db);
    ASSERT_TRUE(w.openwattle(oi()));
    // The walk brings a page into the cache before the copy is made, so that the two have page
    // objects to share.
    w.pickfirst();
    {
        wattle_t copy(w, false, false);
        EXPECT_TRUE(copy.isopened());
        // Both sides are refused, the source as well as the copy: a page changed through one would
        // change under the other.
        EXPECT_RAISES(err_shared, copy.pickfirst());
        EXPECT_RAISES(err_shared, w.pickfirst());
    }
    // With the copy destroyed the source is the sole holder again, and its walk works without a
    // new opening.
    EXPECT_EQ(3u, names(w).size());
}

TEST_F(WattleTest, ACreateWithItsOwnDatabaseMakesTheDatabaseFirst) {
    workspace_p ws(workspace_t(diskfs_t(), kvntest::fileat(dir.path(), "own"), 0), true);
    dbase_p own(dbase_t(ws, tabletext("own"), tabletext("Secret")), true);
    wattle_t w(tabletext("w"), own);
    // The database object exists but its table does not yet. The second argument carries the
    // record for that table, and the create makes the database before it makes the wattle in it.
    ASSERT_TRUE(w.createwattle(ci(), kvntest::tablerecord(0, 0, 0)));
    EXPECT_EQ(10u, w.getdbaseid());
    w.allocnode(1, 0);
    ASSERT_TRUE(w.commitupdates());
    // A record the wattle refuses makes no database.
    wattle_t refused(tabletext("r"), dbase_p(dbase_t(ws, tabletext("r"), tabletext("k")), true));
    // Rank 0 is refused before the database is touched; otherwise a failed create would leave an
    // empty database behind.
    EXPECT_FALSE(refused.createwattle(ci(0), kvntest::tablerecord(0, 0, 0)));
    EXPECT_FALSE(refused.getdbase()->isopened());
}

}  // namespace
