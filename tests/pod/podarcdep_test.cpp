// Depots: a new depot and the directory at its id, opening what exists
// only (a missing file, a file that holds no depot, a wrong key), archives
// by name and id across a reopen, temporary names, purging and renaming
// with the refusals that keep every archive reachable, one object per
// stored archive, read-only depots, and ids the depot does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "adt/types/adterr.h"
#include "kvntest.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "tablekit.h"

namespace {

using namespace kvn;

string_t deptext(std::string const & t) { return strhdl_t::init(t.c_str(), 1, 0); }

std::uint32_t depotcode(kvn::error_t const & e) { return e.geterrcode(); }

// Only the rank is set; the braces make the other fields zero.
wattlecinfo_t wattlerecord() {
    wattlecinfo_t ci{};
    ci.rank = 8;
    return ci;
}

// The tests vary only the writable flag; the other two values are the same for every open.
wattleoinfo_t openrecord(bool writable = true) {
    wattleoinfo_t oi{};
    oi.bufct = 10;
    oi.sharemode = 3;
    oi.writable = writable ? 1 : 0;
    return oi;
}

class DepotTest : public ::testing::Test {
protected:
    path_t folder() const { return path_t(deptext(dir.path()), true); }
    // True only when a new depot was made. createopen can also open one that exists, and then
    // leaves made false; made is read after the call because && goes from left to right.
    bool fresh(depot_t & d, std::string const & key = "quibdot") {
        bool made = false;
        return d.createopen(true, 0, folder(), deptext("d.dpt"), deptext(key), made) && made;
    }
    // Unlike fresh, this opens what is there and never creates a file.
    bool reopen(depot_t & d, bool writable = true, std::string const & key = "quibdot") {
        return d.open(writable, 0, folder(), deptext("d.dpt"), deptext(key));
    }
    bool exists(std::string const & name) const { return std::filesystem::exists(dir.path() + "/" + name); }
    // Reads in binary so that the bytes compare exactly; a missing file gives an empty string.
    std::string content(std::string const & name) const {
        std::ifstream in(dir.path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A member of the fixture, so it outlives the depots, which are locals of the test bodies and
    // are gone before the folder is.
    kvntest::tempdir_t dir;
};

TEST_F(DepotTest, ANewDepotHoldsItsDirectoryAtTheFirstIdAndArchivesAfterIt) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    EXPECT_TRUE(d.isopened());
    // The directory is a database of its own, so a depot without archives already counts one.
    EXPECT_EQ(1u, d.getwksphdl()->getndbases());
    std::uint32_t id = 0;
    ASSERT_TRUE(d.createarch(deptext("docs"), wattlerecord(), id));
    EXPECT_EQ(11u, id);
    EXPECT_EQ(11u, d.getdbaseid(id));
    // The named root is a mark to recognise the archive by after the reopen.
    d.makeroot(id, deptext("root"));
    ASSERT_TRUE(d.close());
    EXPECT_FALSE(d.isopened());

    depot_t again;
    ASSERT_TRUE(reopen(again));
    // Starts at 0, so the 11 below can only come from the name looked up in the stored directory.
    std::uint32_t id2 = 0;
    ASSERT_TRUE(again.openarch(deptext("docs"), openrecord(), id2));
    EXPECT_EQ(11u, id2);
    EXPECT_EQ("root", kvntest::stdtext(again.getnodename(id2, again.getroot(id2))));
    // The directory database answers at its id under the depot's key.
    dbase_t dirdb(again.getwksphdl(), depot_t::getdirname(), deptext("quibdot"));
    EXPECT_TRUE(dirdb.open(depot_t::getarchoinfo(depot_t::dirdbaseid, false, 0)));
}

TEST_F(DepotTest, OpenTakesOnlyAnExistingDepot) {
    depot_t d;
    EXPECT_FALSE(reopen(d));
    // A failed open must not leave an empty file behind.
    EXPECT_FALSE(exists("d.dpt"));
    // A file that holds no depot is left exactly as it was.
    std::ofstream(dir.path() + "/d.dpt", std::ios::binary) << "not a depot at all";
    // The stream above is a temporary and closes at the end of its statement, so the text is on
    // disk before the depot looks at it.
    EXPECT_FALSE(reopen(d));
    EXPECT_EQ("not a depot at all", content("d.dpt"));
    std::filesystem::remove(dir.path() + "/d.dpt");
    ASSERT_TRUE(fresh(d));
    EXPECT_FALSE(fresh(d));  // already open
    ASSERT_TRUE(d.close());
    // A wrong key leaves the object closed, so the same object can be opened with the right key
    // straight after.
    EXPECT_FALSE(reopen(d, true, "brisk"));
    EXPECT_FALSE(d.isopened());
    EXPECT_TRUE(reopen(d));
}

TEST_F(DepotTest, ArchivesAreFoundByNameOnly) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t id = 0;
    EXPECT_FALSE(d.openarch(deptext("none"), openrecord(), id));
    EXPECT_EQ(0u, id);
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), id));
    // The number of databases before the refused creation; if it grew, an archive would be left
    // that no name leads to.
    std::uint32_t const ndb = d.getwksphdl()->getndbases();
    std::uint32_t other = 0;
    EXPECT_FALSE(d.createarch(deptext("a"), wattlerecord(), other));
    EXPECT_EQ(ndb, d.getwksphdl()->getndbases());
    // The refusal must not close the archive that already has the name.
    EXPECT_TRUE(d.isopened(id));
}

TEST_F(DepotTest, TemporaryNamesAreDistinctAndMarked) {
    depot_t d;
    // A name can be had from a depot that was never opened.
    EXPECT_EQ("arch", kvntest::stdtext(d.gettempname()).substr(0, 4));
    ASSERT_TRUE(fresh(d));
    std::uint32_t t1 = 0, t2 = 0;
    ASSERT_TRUE(d.maketemparch(wattlerecord(), t1));
    ASSERT_TRUE(d.maketemparch(wattlerecord(), t2));
    std::string const n1 = kvntest::stdtext(d.getarchname(t1));
    std::string const n2 = kvntest::stdtext(d.getarchname(t2));
    EXPECT_EQ("$$$", n1.substr(0, 3));
    EXPECT_EQ("$$$", n2.substr(0, 3));
    EXPECT_NE(n1, n2);
    // This flag is what marks the archive to be removed, not the "$$$" in its name.
    EXPECT_TRUE(d.getautopurge(t1));
    ASSERT_TRUE(d.close());
    // Temporary archives go with their names when the depot closes.
    ASSERT_TRUE(reopen(d));
    std::uint32_t id = 0;
    // The name was read before the close, because the id means nothing to the depot once it is
    // opened again.
    EXPECT_FALSE(d.openarch(deptext(n1), openrecord(), id));
}

TEST_F(DepotTest, PurgedAndRenamedArchivesAreFoundAsTheirNamesSay) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), a));
    ASSERT_TRUE(d.createarch(deptext("b"), wattlerecord(), b));
    // Gives b content that can be recognised, so the last line can tell that the new name leads to
    // the old archive.
    d.makeroot(b, deptext("broot"));
    EXPECT_TRUE(d.purgearch(a));
    std::uint32_t id = 0;
    EXPECT_FALSE(d.openarch(deptext("a"), openrecord(), id));
    EXPECT_TRUE(d.renamearch(b, deptext("c")));
    EXPECT_EQ("c", kvntest::stdtext(d.getarchname(b)));
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(reopen(d));
    EXPECT_FALSE(d.openarch(deptext("b"), openrecord(), id));
    ASSERT_TRUE(d.openarch(deptext("c"), openrecord(), id));
    // Renaming changes the name only: the id is the same even after a close and a reopen.
    EXPECT_EQ(b, id);
    EXPECT_EQ("broot", kvntest::stdtext(d.getnodename(id, d.getroot(id))));
}

TEST_F(DepotTest, RenamingToANameInUseFailsAndLeavesBothReachable) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), a));
    ASSERT_TRUE(d.createarch(deptext("b"), wattlerecord(), b));
    // Different root names show which archive each name leads to at the end.
    d.makeroot(a, deptext("ra"));
    d.makeroot(b, deptext("rb"));
    EXPECT_FALSE(d.renamearch(a, deptext("b")));
    // The first check is on the open depot; those after the reopen show that the stored directory
    // was left alone as well.
    EXPECT_EQ("a", kvntest::stdtext(d.getarchname(a)));
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(reopen(d));
    std::uint32_t ia = 0, ib = 0;
    ASSERT_TRUE(d.openarch(deptext("a"), openrecord(), ia));
    ASSERT_TRUE(d.openarch(deptext("b"), openrecord(), ib));
    EXPECT_EQ("ra", kvntest::stdtext(d.getnodename(ia, d.getroot(ia))));
    EXPECT_EQ("rb", kvntest::stdtext(d.getnodename(ib, d.getroot(ib))));
}

TEST_F(DepotTest, OneObjectServesAnArchiveOpenedTwice) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t id = 0;
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), id));
    // The reopen makes openarch, and not the creation above, the call that first brings the
    // archive in.
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(reopen(d));
    std::uint32_t first = 0, second = 0;
    ASSERT_TRUE(d.openarch(deptext("a"), openrecord(), first));
    pospos_t const root = d.makeroot(first, deptext("kept"));
    ASSERT_TRUE(d.openarch(deptext("a"), openrecord(), second));
    EXPECT_EQ(first, second);
    // The root was made after the first open and is not yet closed, so the second open sees it
    // only if both ids lead to the same object.
    EXPECT_EQ(root, d.getroot(second));
    // Closing releases the id; the archive opens again with what it wrote.
    ASSERT_TRUE(d.closearch(first));
    // Every call goes through the id, so one that was closed raises until openarch gives it out
    // again.
    EXPECT_THROW(d.getroot(first), kvn::error_t);
    ASSERT_TRUE(d.openarch(deptext("a"), openrecord(), second));
    EXPECT_EQ("kept", kvntest::stdtext(d.getnodename(second, d.getroot(second))));
    // The second round repeats the check through the file, after the whole depot was closed.
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(reopen(d));
    ASSERT_TRUE(d.openarch(deptext("a"), openrecord(), second));
    EXPECT_EQ("kept", kvntest::stdtext(d.getnodename(second, d.getroot(second))));
}

TEST_F(DepotTest, AReadOnlyDepotClosesWithoutWriting) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t id = 0;
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), id));
    ASSERT_TRUE(d.close());
    // Both the depot and the archive are opened without the right to write, so the close must
    // succeed with nothing to store.
    ASSERT_TRUE(reopen(d, false));
    ASSERT_TRUE(d.openarch(deptext("a"), openrecord(false), id));
    // Created without a root, so it is still empty.
    EXPECT_TRUE(d.isempty(id));
    EXPECT_TRUE(d.close());
}

TEST_F(DepotTest, IdsTheDepotDoesNotHoldRaise) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    struct row_t {
        char const * what;
        // The calls are kept as functions and run inside the loop, where each one's error can be
        // caught and compared.
        std::function<void()> call;
        errcode_t expected;
    };
    // An unknown id gives err_nilread from the calls that read and err_nilhdl from those that
    // change something.
    row_t const rows[] = {
        {"getroot", [&] { d.getroot(77); }, err_nilread},
        {"isempty", [&] { d.isempty(77); }, err_nilread},
        {"makeroot", [&] { d.makeroot(77, 1u); }, err_nilhdl},
        {"purgearch", [&] { d.purgearch(77); }, err_nilhdl},
        {"renamearch", [&] { d.renamearch(77, deptext("x")); }, err_nilhdl},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(row.what);
        try {
            row.call();
            // ADD_FAILURE notes the fault and goes on, so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (kvn::error_t const & e) {
            EXPECT_EQ(std::uint32_t(row.expected), depotcode(e));
        }
    }
    depot_t closed;
    EXPECT_THROW(closed.chkisopened(), kvn::error_t);
    std::uint32_t id = 0;
    // On a depot that is not open the check raises, but createarch only answers false.
    EXPECT_FALSE(closed.createarch(deptext("a"), wattlerecord(), id));
}

TEST_F(DepotTest, CopiesShareTheDirectoryAndTheArchives) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t id = 0;
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), id));
    {
        // The block ends the copy's life while d is still in use.
        depot_t copy(d);
        EXPECT_TRUE(copy.comparewith(d).eq());
        pospos_t const root = copy.makeroot(id, deptext("shared"));
        // A root made through the copy is seen through the original at once, so both work on the
        // same archive.
        EXPECT_EQ(root, d.getroot(id));
        std::uint32_t other = 0;
        ASSERT_TRUE(copy.createarch(deptext("b"), wattlerecord(), other));
        // The name "b" was given through the copy, and the original refuses it, which shows that
        // they share one directory.
        EXPECT_FALSE(d.createarch(deptext("b"), wattlerecord(), other));
    }
    // The copy let go without closing what the original still holds.
    EXPECT_TRUE(d.isopened());
    EXPECT_EQ("shared", kvntest::stdtext(d.getnodename(id, d.getroot(id))));
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(reopen(d));
    std::uint32_t b = 0;
    // Created through the copy but stored by the original's close.
    EXPECT_TRUE(d.openarch(deptext("b"), openrecord(), b));
}

TEST_F(DepotTest, CleanAndCloseTrashEndTheDepot) {
    depot_t d;
    ASSERT_TRUE(fresh(d));
    std::uint32_t id = 0;
    ASSERT_TRUE(d.createarch(deptext("a"), wattlerecord(), id));
    // Cleaning also closes the depot, so a second call finds nothing open and answers false.
    EXPECT_TRUE(d.clean());
    EXPECT_FALSE(d.isopened());
    EXPECT_FALSE(d.clean());
    EXPECT_FALSE(reopen(d));
    // fresh demands a newly made depot, so this also shows that clean left none behind to be
    // opened.
    ASSERT_TRUE(fresh(d));
    // Closes the depot and removes its file in one call.
    EXPECT_TRUE(d.closetrash());
    EXPECT_FALSE(exists("d.dpt"));
}

}  // namespace
