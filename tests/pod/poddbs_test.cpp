// The workspace file and a database's packets: fresh and initialised files,
// database ids from 10 with their release and reuse, a workspace that is
// full or whose roots do not hold together, packets enciphered under each
// database's key as they lie in the file, and a workspace written by one
// process and read back by another. Databases: the ids of new ones, the
// auth record's form and the keys it refuses, the catalogue's entries,
// close, purge, clone, copy and rename, and a database whose catalogue
// header moved, written by one process and opened by another.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "cellkit.h"
#include "kvntest.h"
#include "pod/poddbs.h"
#include "shmkit.h"
#include "support/textkit.h"
#include "tablekit.h"

namespace {

using namespace kvn;
using kvntest::bytes_t;

// Answered by createdbaseid when it has no id to give: the workspace is full, closed, read-only,
// or has roots that contradict each other.
constexpr std::uint32_t noid = workspace_t::noid;

using textkit::s8;

// Stops at the terminating zero, which is not part of the result, so the packets built from it
// hold just the text's characters.
bytes_t bytesof(char const * t) { return bytes_t(t, t + std::strlen(t)); }

// The order is fixed to little-endian, and the packets that the read tests fill are built with the
// same order.
packetbuf_t packetof(bytes_t const & b) { return kvntest::packetof(b, bo_little); }

// Takes two digits a byte, so "BBF3" gives 0xBB and 0xF3. A last odd digit is dropped without
// notice, and a pair without any hex digit makes std::stoi throw.
bytes_t hex(char const * h) {
    bytes_t b;
    for (; h[0] != 0 && h[1] != 0; h += 2) b.push_back(std::uint8_t(std::stoi(std::string(h, 2), nullptr, 16)));
    return b;
}

// A database whose id the test sets, as opening one does.
class opendbase_t : public dbase_t {
public:
    using dbase_t::dbase_t;
    using dbase_t::setdbaseid;
};

// gtest builds a new fixture object for each test, so every test works in its own folder and may
// use the default name "w" without meeting another test's file.
class WorkspaceTest : public ::testing::Test {
protected:
    std::string path(std::string const & name = "w") const { return dir.path() + "/" + name; }
    // The workspace comes back closed. Two calls with one name give two objects bound to one file,
    // which is how the tests close a workspace and then look at it again through an object that
    // remembers nothing.
    workspace_t workspace(std::string const & name = "w") const {
        return workspace_t(diskfs_t(), kvntest::fileat(dir.path(), name), 0);
    }
    // An open workspace, fresh, for writing.
    void opennew(workspace_t & w) {
        // Starts as the opposite of what is expected, so the check below shows that createopen set
        // it. An ASSERT in a helper leaves just the helper: the calling test goes on after a
        // failure here.
        bool fresh = false;
        ASSERT_TRUE(w.createopen(true, 0, fresh));
        ASSERT_TRUE(fresh);
    }
    // The roots of the id bookkeeping: count, next id, released head.
    static std::vector<ucard_t> idroots(workspace_t const & w) {
        // Tests take this before and after a refused call. Equal triples show that the refusal
        // moved neither the count, the next id nor the head of the list; the links between
        // released ids are not part of it.
        return {w.getroot(workspace_t::root_count), w.getroot(workspace_t::root_next),
                w.getroot(workspace_t::root_released)};
    }
    // As a member it outlives the locals of the test body, so the workspaces declared there are
    // destroyed before the folder object is.
    kvntest::tempdir_t dir;
};

using DatabaseTest = WorkspaceTest;

// ---- the workspace ---------------------------------------------------------------

TEST_F(WorkspaceTest, ANewFileIsFreshUntilItsFirstIdIsCommitted) {
    {
        // The first round opens and closes without asking for an id, so the file exists afterwards
        // but carries no magic root.
        workspace_t w = workspace();
        opennew(w);
        EXPECT_EQ(0u, w.getndbases());
        EXPECT_FALSE(w.isinitialised());
        ASSERT_TRUE(w.close());
    }
    {
        // Still fresh: nothing initialised it.
        workspace_t w = workspace();
        bool fresh = false;
        ASSERT_TRUE(w.createopen(true, 0, fresh));
        EXPECT_TRUE(fresh);
        // Asking for the first id is what initialises the workspace: the magic root is there
        // straight after, before the commit.
        EXPECT_EQ(10u, w.createdbaseid());
        EXPECT_EQ(workspace_t::magic, w.getroot(workspace_t::root_magic));
        ASSERT_TRUE(w.commit());
        ASSERT_TRUE(w.close());
    }
    workspace_t w = workspace();
    // Preset to true because false is expected now: the file was initialised and committed in the
    // round before.
    bool fresh = true;
    ASSERT_TRUE(w.createopen(true, 0, fresh));
    EXPECT_FALSE(fresh);
    EXPECT_EQ(1u, w.getndbases());
    // The workspace is already open for writing at this point, and asking for a database id in the
    // same mode is answered without a close in between.
    EXPECT_TRUE(w.opendbaseid(10, true, 0));
}

TEST_F(WorkspaceTest, AFileThatIsNoCellHeapIsRefusedAndLeftAlone) {
    workspace_t missing = workspace("missing");
    EXPECT_FALSE(missing.open(false, 0));
    EXPECT_FALSE(missing.opendbaseid(10, false, 0));
    std::string const junk(100, 'x');
    kvntest::putfile(path("junk"), junk);
    workspace_t w = workspace("junk");
    EXPECT_FALSE(w.open(true, 0));
    // Stays true through the failed call, so the flag says nothing about success. A caller has to
    // test the return value before it reads the flag.
    bool fresh = true;
    EXPECT_FALSE(w.createopen(true, 0, fresh));
    EXPECT_TRUE(fresh);
    EXPECT_FALSE(w.opendbaseid(10, true, 0));
    // Both opens above asked for writing. Comparing the whole content shows that a refused file is
    // not turned into a workspace, nor touched in part.
    EXPECT_EQ(junk, kvntest::getfile(path("junk")));
}

TEST_F(WorkspaceTest, AFolderAndANameMakeTheWorkspaceThere) {
    workspace_t w(path_t(kvntest::u8text(dir.path()), true), s8("named.db"), 0);
    bool fresh = false;
    ASSERT_TRUE(w.createopen(true, 0, fresh));
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(std::filesystem::exists(path("named.db")));
    // Closes the workspace and removes its file in one call. Tests that loop over rows rely on it
    // to begin the next row with a new file.
    EXPECT_TRUE(w.closetrash());
    EXPECT_FALSE(std::filesystem::exists(path("named.db")));
}

// Each script runs on a fresh workspace: c creates an id, a number releases
// that id. The ids created, then the count, the next id and the released
// list (head first) that remain.
TEST_F(WorkspaceTest, IdsComeFromTenAndComeBackLastReleasedFirst) {
    // The created ids are listed in the order the zeros of the script ask for them; the other
    // members describe the roots once the last step is done.
    struct script_t {
        std::vector<int> steps;  // 0 creates, any other number releases it
        std::vector<std::uint32_t> created;
        std::uint32_t count;
        std::uint32_t next;
        std::vector<std::uint32_t> released;
    };
    // Taking the sixth script: 10, 11 and 12 are created, then 10 and 11 are released, which
    // leaves the list 11, 10 and a count of 1. Three more requests take 11, then 10, then 13 from
    // the next id. The count ends at 4, the next id at 14 and the list is empty.
    script_t const scripts[] = {
        {{0, 0, 0}, {10, 11, 12}, 3, 13, {}},
        {{0, 0, 0, 11, 0}, {10, 11, 12, 11}, 3, 13, {}},
        // The highest id lowers the next id instead of joining the list.
        {{0, 0, 0, 12}, {10, 11, 12}, 2, 12, {}},
        {{0, 0, 0, 12, 0}, {10, 11, 12, 12}, 3, 13, {}},
        {{0, 0, 0, 10, 11}, {10, 11, 12}, 1, 13, {11, 10}},
        {{0, 0, 0, 10, 11, 0, 0, 0}, {10, 11, 12, 11, 10, 13}, 4, 14, {}},
        // A listed id may end up just below the next id; it is still given
        // out from the list, and the next id after it.
        {{0, 0, 0, 11, 12, 10, 0, 0, 0}, {10, 11, 12, 10, 11, 12}, 3, 13, {}},
        {{0, 10}, {10}, 0, 10, {}},
    };
    for (script_t const & s : scripts) {
        // Every script uses the same file name, so the closetrash at the end of the round is
        // needed: with the file still there, opennew would not find it fresh.
        workspace_t w = workspace();
        opennew(w);
        std::vector<std::uint32_t> created;
        for (int step : s.steps) {
            if (step == 0) {
                created.push_back(w.createdbaseid());
            } else {
                std::uint32_t id = std::uint32_t(step);
                // The id is passed by reference and set to 0 when the release succeeds, so a
                // caller is not left holding an id that may soon belong to another database.
                w.releasedbaseid(id);
                EXPECT_EQ(0u, id);
            }
        }
        EXPECT_EQ(s.created, created);
        EXPECT_EQ(s.count, w.getndbases());
        EXPECT_EQ(s.next, w.getroot(workspace_t::root_next));
        std::vector<std::uint32_t> released;
        // Each released id's own root holds the id released before it, and 0 ends the list. The
        // limit of 10 steps keeps a looping list from hanging the test; no script releases that
        // many.
        for (ucard_t id = w.getroot(workspace_t::root_released); id != 0 && released.size() < 10;
             id = w.getroot(std::uint32_t(id)))
            released.push_back(std::uint32_t(id));
        EXPECT_EQ(s.released, released);
        ASSERT_TRUE(w.closetrash());
    }
}

TEST_F(WorkspaceTest, ARootOfTheReleasedListHoldsTheNextIdOfTheList) {
    workspace_t w = workspace();
    opennew(w);
    // The third id, 12, stays in use. It keeps 10 and 11 from being the highest id, so both join
    // the list instead of lowering the next id.
    for (int i = 0; i < 3; ++i) w.createdbaseid();
    std::uint32_t id = 10;
    w.releasedbaseid(id);
    id = 11;
    w.releasedbaseid(id);
    // 10 was released first and so ends the list with a 0 in its root; 11 was put in front of it
    // and points to 10.
    EXPECT_EQ(11u, w.getroot(workspace_t::root_released));
    EXPECT_EQ(10u, w.getroot(11));
    EXPECT_EQ(0u, w.getroot(10));
}

TEST_F(WorkspaceTest, ValidIdsLieFromTenBelowTheNextIdReleasedOnesIncluded) {
    workspace_t w = workspace();
    // Before the open there are no roots to check against, and after it there is still no next id.
    // In both states even the first id is invalid.
    EXPECT_FALSE(w.isvalid(10));
    opennew(w);
    EXPECT_FALSE(w.isvalid(10));
    for (int i = 0; i < 3; ++i) w.createdbaseid();
    std::uint32_t released = 11;
    w.releasedbaseid(released);
    // Valid means within the range, not in use: 11 was released just above and still counts.
    // Whoever needs a live database has to check more than this.
    for (std::uint32_t id : {10u, 11u, 12u}) EXPECT_TRUE(w.isvalid(id)) << id;
    // The values sit at the edges: 9 is just below the first id, 13 is the next id, 8157 the last
    // id the roots have room for, 8158 the first past them. 0 and 4 are numbers of roots that
    // belong to no database.
    for (std::uint32_t id : {0u, 4u, 9u, 13u, 8157u, 8158u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(w.isvalid(id)) << id;
        // An invalid id raises here instead of answering 0, so a wrong id can neither read nor
        // overwrite one of the bookkeeping roots through these two calls.
        EXPECT_RAISES(err_index, w.getlocation(id));
        EXPECT_RAISES(err_index, w.setlocation(id, 1));
    }
    EXPECT_TRUE(w.setlocation(12, 0x12345));
    EXPECT_EQ(0x12345u, w.getlocation(12));
}

TEST_F(WorkspaceTest, ACellHeapNeverMadeAWorkspaceOpensButServesNoDatabase) {
    {
        // cellar_t makes the same kind of file without the workspace's magic root. The heap is
        // sound, so a plain open succeeds, while opening a database in it is refused.
        cellar_t c = kvntest::cellarat(dir.path(), "w");
        ASSERT_TRUE(c.createopen(true, 0));
        ASSERT_TRUE(c.close());
    }
    workspace_t w = workspace();
    ASSERT_TRUE(w.open(false, 0));
    EXPECT_FALSE(w.isinitialised());
    ASSERT_TRUE(w.close());
    EXPECT_FALSE(w.opendbaseid(10, false, 0));
}

TEST_F(WorkspaceTest, ADatabaseOpenNeedsTheConstantADatabaseAndAValidId) {
    {
        workspace_t w = workspace();
        opennew(w);
        w.createdbaseid();
        w.createdbaseid();
        ASSERT_TRUE(w.close());
    }
    // A new object for each id makes opendbaseid open the file itself, rather than answer from a
    // workspace that is already open.
    for (std::uint32_t id : {10u, 11u}) {
        workspace_t w = workspace();
        EXPECT_TRUE(w.opendbaseid(id, false, 0)) << id;
    }
    // After two creations the next id is 12, so 9 and 12 are the nearest invalid ids on either
    // side of the range.
    for (std::uint32_t id : {9u, 12u}) {
        workspace_t w = workspace();
        EXPECT_FALSE(w.opendbaseid(id, false, 0)) << id;
    }
    {
        // No database left.
        workspace_t w = workspace();
        ASSERT_TRUE(w.open(true, 0));
        // The order matters. 10 is released while 11 is in use and so joins the list; then 11, as
        // the highest, lowers the next id to 11. 10 therefore still lies in the valid range, and
        // the open at the end has to be refused because the count is 0.
        std::uint32_t id = 10;
        w.releasedbaseid(id);
        id = 11;
        w.releasedbaseid(id);
        ASSERT_TRUE(w.close());
    }
    workspace_t w = workspace();
    EXPECT_FALSE(w.opendbaseid(10, false, 0));
}

TEST_F(WorkspaceTest, AClosedWorkspaceHasNoDatabasesAndNoFormat) {
    workspace_t w = workspace();
    EXPECT_EQ(0u, w.getndbases());
    EXPECT_EQ(0u, w.getformatid());
    EXPECT_EQ(0u, w.getnroots());
    // With no file open there is nowhere to put the value, and the call answers false instead of
    // raising.
    EXPECT_FALSE(w.setformatid(7));
    opennew(w);
    // The 10 roots below the first id plus one for each of the 8148 ids: 10 + 8148 = 8158.
    EXPECT_EQ(8158u, w.getnroots());
    // Never initialised by the workspace: the caller's value stays.
    EXPECT_TRUE(w.setformatid(0xFEEDFACECAFEull));
    // Creating the first id initialises the workspace after the format id was set, which shows
    // that initialising does not overwrite it. No commit follows: the close alone keeps the value
    // for the reopen.
    w.createdbaseid();
    ASSERT_TRUE(w.close());
    EXPECT_EQ(0u, w.getformatid());
    ASSERT_TRUE(w.open(false, 0));
    EXPECT_EQ(0xFEEDFACECAFEull, w.getformatid());
}

// The 8148 ids all in use: the next request fails and changes nothing; one
// given back is handed out again.
TEST_F(WorkspaceTest, AFullWorkspaceRefusesAnotherIdAndChangesNothing) {
    workspace_t w = workspace();
    opennew(w);
    // The ids run from 10 to 10 + 8148 - 1 = 8157. ASSERT stops at the first wrong id, where
    // EXPECT could report thousands of failures that follow from it.
    for (std::uint32_t i = 0; i < workspace_t::capacity; ++i) ASSERT_EQ(10 + i, w.createdbaseid());
    EXPECT_EQ(8158u, w.getroot(workspace_t::root_next));
    std::vector<ucard_t> const full = idroots(w);
    EXPECT_EQ(noid, w.createdbaseid());
    EXPECT_EQ(full, idroots(w));
    // The two releases take different ways back. 4000 lies in the middle and goes through the
    // released list; 8157 is the highest and lowers the next id to itself. Either way the id is
    // handed out again and the workspace ends as full as before.
    std::uint32_t id = 4000;
    w.releasedbaseid(id);
    EXPECT_EQ(4000u, w.createdbaseid());
    id = 8157;
    w.releasedbaseid(id);
    EXPECT_EQ(8157u, w.createdbaseid());
    EXPECT_EQ(noid, w.createdbaseid());
    EXPECT_EQ(full, idroots(w));
}

// Roots damaged in the file: the workspace hands out no id rather than one
// in use or one past its roots, and changes nothing.
TEST_F(WorkspaceTest, RootsThatDoNotHoldTogetherGiveNoId) {
    struct damage_t {
        char const * what;
        // Pairs of a root number and the value forced into it. Roots 1, 2 and 3 are the count, the
        // next id and the head of the list; root 12 is the link of released id 12.
        std::vector<std::pair<std::uint32_t, ucard_t>> roots;
    };
    // Before the damage: ids 10 to 13 handed out, 11 and 12 released.
    damage_t const damages[] = {
        {"a head below the ids", {{3, 4}}},         {"a head at the next id", {{3, 14}}},
        {"a list that loops", {{12, 11}}},          {"a list that takes in an id in use", {{12, 13}}},
        {"a list that leaves the ids", {{12, 20}}}, {"a count that disagrees", {{1, 3}}},
        {"a next id past the roots", {{2, 9000}}},  {"a next id below the first", {{2, 5}}},
    };
    // Before the damage the next id is 14, the list is 11, 12 and the count is 2, which agrees: 14
    // - 10 = 4 ids handed out, less 2 released. A count of 3 breaks that sum, and so does a list
    // stretched to 13, which would leave just 1 in use.
    for (damage_t const & d : damages) {
        workspace_t w = workspace();
        opennew(w);
        for (int i = 0; i < 4; ++i) w.createdbaseid();
        // 12 goes first so that 11 becomes the head and 12 the tail. The damage to root 12 then
        // changes the end of the list, with a sound head in front of it.
        for (std::uint32_t id : {12u, 11u}) {
            std::uint32_t held = id;
            w.releasedbaseid(held);
        }
        // Writes the root directly, past the bookkeeping, to leave the state a damaged file would
        // show.
        for (auto const & r : d.roots) w.setroot(r.first, r.second);
        std::vector<ucard_t> const before = idroots(w);
        EXPECT_EQ(noid, w.createdbaseid()) << d.what;
        EXPECT_EQ(before, idroots(w)) << d.what;
        std::uint32_t id = 10;
        // A next id of 5 puts 10 outside the valid range, where a release raises err_index
        // instead. The check for err_state is made just where the id still passes the range check.
        if (w.isvalid(id)) {
            EXPECT_RAISES(err_state, w.releasedbaseid(id)) << d.what;
        }
        ASSERT_TRUE(w.closetrash());
    }
}

TEST_F(WorkspaceTest, OnlyAnIdHeldCanBeReleased) {
    workspace_t w = workspace();
    opennew(w);
    for (int i = 0; i < 3; ++i) w.createdbaseid();
    std::uint32_t id = 11;
    w.releasedbaseid(id);
    std::vector<ucard_t> const before = idroots(w);
    // These lie outside the range from 10 up to the next id, 13, and raise err_index. 11 is in the
    // range but already released, which is a different error, err_state, tested further down.
    for (std::uint32_t bad : {0u, 4u, 9u, 13u, 9000u}) {
        id = bad;
        EXPECT_RAISES(err_index, w.releasedbaseid(id)) << bad;
        // The caller's variable is set to 0 by a release that succeeds; after a refusal it has to
        // keep its value, as the id was not given back.
        EXPECT_EQ(bad, id);
    }
    id = 11;
    EXPECT_RAISES(err_state, w.releasedbaseid(id));
    EXPECT_EQ(11u, id);
    EXPECT_EQ(before, idroots(w));
    // Had the release of 4 gone through, its root could have become a link of the released list.
    // It still holds 0.
    EXPECT_EQ(0u, w.getroot(4));
}

TEST_F(WorkspaceTest, AReadOnlyOrClosedWorkspaceGivesNoId) {
    workspace_t w = workspace();
    EXPECT_EQ(noid, w.createdbaseid());
    opennew(w);
    // Closed before any id was created, so the file is a workspace that nothing has initialised.
    // The read-only request below must neither give an id nor initialise it.
    ASSERT_TRUE(w.close());
    ASSERT_TRUE(w.open(false, 0));
    EXPECT_EQ(noid, w.createdbaseid());
    EXPECT_FALSE(w.isinitialised());
}

// A copy is bound to the same file but holds it closed, so only one object
// ever writes the file's metadata.
TEST_F(WorkspaceTest, ACopyBindsTheSameFileUnopened) {
    workspace_t w = workspace();
    opennew(w);
    w.createdbaseid();
    // Made while the original is open, and still closed itself: a copy takes over which file is
    // meant, not the open state. The original is closed before the copy opens the file.
    workspace_t copy(w);
    EXPECT_FALSE(copy.isopened());
    ASSERT_TRUE(w.close());
    ASSERT_TRUE(copy.open(false, 0));
    // A closed workspace answers 0 here, so the 1 was read from the file by the copy's own open.
    EXPECT_EQ(1u, copy.getndbases());
    workspace_t other = workspace("other");
    other = copy;
    EXPECT_FALSE(other.isopened());
    // The sample is bound to no file, and a copy of it gives a nil handle as well.
    EXPECT_TRUE(workspace_t(workspace_t::sample()).getterminalhdl().isnil());
}

TEST_F(WorkspaceTest, TheDescriptorBuildsAndComparesWorkspaces) {
    curator_t & d = curator_t::lookup(tid_workspace);
    EXPECT_EQ(tid_cellar, d.getbt(0));
    EXPECT_FALSE(d.serializable());
    workspace_p h(curator_t::lookup(tid_workspace).makeinstance(true));
    EXPECT_FALSE(h->isopened());
    workspace_t const a = workspace("a");
    workspace_t const b = workspace("b");
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &a).eq());
    // Which of the two files sorts first is left open. The test asks that the descriptor and
    // compare agree, whichever it is.
    EXPECT_EQ(workspace_t::compare(a, b).getcmp(), d.testelts(sod_increasing, &a, &b).getcmp());
}

// ---- the database's packets -------------------------------------------------------

// The published key streams of the cipher, as they lie in the file at the
// packet's cell.
TEST_F(DatabaseTest, PacketsLieInTheFileEncipheredUnderTheKey) {
    // The cipher text has as many bytes as the plain text, so one length serves for writing, for
    // cutting the bytes out of the file and for reading back.
    struct row_t {
        char const * key;
        char const * plain;
        char const * cipher;
    };
    row_t const rows[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    for (row_t const & r : rows) {
        ucard_t spot;
        std::uint32_t const n = std::uint32_t(std::strlen(r.plain));
        {
            // The database is never created here: the workspace is opened through it and a cell
            // allocated by hand, so packets are tested without a catalogue or an id.
            dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8(r.key));
            bool fresh = false;
            ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
            spot = db.allocate(64);
            packetbuf_t pb = packetof(bytesof(r.plain));
            // The length goes both ways: the bytes wanted on the way in, the bytes moved on the
            // way out. It has to be a variable, and to be set again before each call.
            std::uint32_t length = n;
            ASSERT_TRUE(db.writepacket(spoff_t(spot, 0), pb, length));
            EXPECT_EQ(n, length);
            // The file is read directly next, so the workspace is closed first to have everything
            // written out.
            ASSERT_TRUE(db.getwkspref().close());
        }
        std::string const file = kvntest::getfile(path());
        // The location that allocate answers is used as a byte offset into the file, which is what
        // lets the test find the packet without the library.
        bytes_t const stored(file.begin() + std::ptrdiff_t(spot), file.begin() + std::ptrdiff_t(spot + n));
        EXPECT_EQ(hex(r.cipher), stored) << r.key;

        // A new object with the same key, opened for reading, has to recover the text from the
        // file alone.
        dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8(r.key));
        ASSERT_TRUE(db.getwkspref().open(false, 0));
        packetbuf_t back(bo_little, true);
        std::uint32_t length = n;
        ASSERT_TRUE(db.readpacket(spoff_t(spot, 0), back, length));
        EXPECT_EQ(n, length);
        EXPECT_EQ(bytesof(r.plain), kvntest::bytesof(back));
        EXPECT_EQ(bo_little, back.getorder());
        db.getwkspref().closetrash();
    }
}

TEST_F(DatabaseTest, WithAnEmptyKeyPacketsAreStoredAsPacked) {
    ucard_t spot;
    {
        dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), string_t());
        bool fresh = false;
        ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
        spot = db.allocate(16);
        packetbuf_t pb = packetof(bytesof("as packed"));
        std::uint32_t length = 9;
        ASSERT_TRUE(db.writepacket(spoff_t(spot, 0), pb, length));
        ASSERT_TRUE(db.getwkspref().close());
    }
    EXPECT_EQ("as packed", kvntest::getfile(path()).substr(std::size_t(spot), 9));
}

// Each packet starts the key stream afresh: read alone, in any order, each
// reads back, and each cell holds the key stream from its start.
TEST_F(DatabaseTest, PacketsReadBackAloneInAnyOrder) {
    dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8("Key"));
    bool fresh = false;
    ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
    ucard_t const first = db.allocate(32);
    ucard_t const second = db.allocate(32);
    // The two texts share their first nine characters and differ in length, so a mix-up of the
    // cells shows in what is read back.
    char const * const texts[] = {"Plaintext", "Plaintext, and more"};
    ucard_t const spots[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        packetbuf_t pb = packetof(bytesof(texts[i]));
        std::uint32_t length = std::uint32_t(std::strlen(texts[i]));
        ASSERT_TRUE(db.writepacket(spoff_t(spots[i], 0), pb, length));
    }
    // Reads the second packet before the first. If the key stream ran on from one packet to the
    // next, the second could not be deciphered without the first having been read.
    for (int i = 1; i >= 0; --i) {
        packetbuf_t back(bo_little, true);
        std::uint32_t length = std::uint32_t(std::strlen(texts[i]));
        ASSERT_TRUE(db.readpacket(spoff_t(spots[i], 0), back, length));
        EXPECT_EQ(bytesof(texts[i]), kvntest::bytesof(back));
    }
    // A whole cell reads as its size, the pad included.
    packetbuf_t whole(bo_little, true);
    // Asks for more than any cell holds. The call succeeds and lowers the length to the cell's 32
    // bytes.
    std::uint32_t length = 0xFFFFFFFFu;
    ASSERT_TRUE(db.readpacket(spoff_t(first, 0), whole, length));
    EXPECT_EQ(32u, length);
    EXPECT_EQ(32u, whole.getsize());
    bytes_t const head = kvntest::bytesof(whole);
    // Just the nine bytes that were written are compared; the test makes no demand on the content
    // of the other 23.
    EXPECT_EQ(bytesof(texts[0]), bytes_t(head.begin(), head.begin() + 9));
}

TEST_F(DatabaseTest, WritingEmptiesThePacketWhateverTheOutcome) {
    dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8("Key"));
    bool fresh = false;
    ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
    ucard_t const spot = db.allocate(16);
    struct row_t {
        char const * what;
        ucard_t spot;
        bool ok;
    };
    // spot + 8 lies inside the 16-byte cell but is not where a cell starts, so it is refused like
    // a location far past the end of the file.
    row_t const rows[] = {{"a cell", spot, true}, {"no cell", spot + 8, false}, {"past the file", 1ull << 40, false}};
    for (row_t const & r : rows) {
        // Built anew in each round, because a write leaves the packet empty whether it succeeds or
        // not. A caller who wants to try again has to pack the data again.
        packetbuf_t pb = packetof(bytesof("Plaintext"));
        std::uint32_t length = 9;
        EXPECT_EQ(r.ok, db.writepacket(spoff_t(r.spot, 0), pb, length)) << r.what;
        EXPECT_EQ(0u, pb.getsize()) << r.what;
    }
    // A database without a workspace has nowhere to write, and the packet is emptied even so.
    dbase_t none;
    packetbuf_t pb = packetof(bytesof("Plaintext"));
    std::uint32_t length = 9;
    EXPECT_FALSE(none.writepacket(spoff_t(spot, 0), pb, length));
    EXPECT_EQ(0u, pb.getsize());
}

TEST_F(DatabaseTest, AReadThatFailsLeavesThePacketAsItWas) {
    dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8("Key"));
    bool fresh = false;
    ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
    ucard_t const spot = db.allocate(16);
    packetbuf_t pb = packetof(bytesof("kept"));
    // The three failures are a location that is not the start of a cell, an offset of 16 into a
    // cell of 16 bytes, where nothing is left to read, and a location past the file.
    for (spoff_t const at : {spoff_t(spot + 4, 0), spoff_t(spot, 16), spoff_t(1ull << 40, 0)}) {
        std::uint32_t length = 8;
        EXPECT_FALSE(db.readpacket(at, pb, length));
        // A failed read leaves the length alone too, so the caller can tell neither from it nor
        // from the packet that the read failed: the return value has to be checked.
        EXPECT_EQ(8u, length);
        EXPECT_EQ(bytesof("kept"), kvntest::bytesof(pb));
    }
    dbase_t none;
    std::uint32_t length = 8;
    EXPECT_FALSE(none.readpacket(spoff_t(spot, 0), pb, length));
    EXPECT_EQ(bytesof("kept"), kvntest::bytesof(pb));
}

// Databases of one file share one workspace object and keep their own
// keys: each reads its own packets, and another key reads other bytes.
TEST_F(DatabaseTest, DatabasesOfOneFileKeepTheirOwnKeys) {
    workspace_p w(workspace(), true);
    bool fresh = false;
    ASSERT_TRUE(w->createopen(true, 0, fresh));
    dbase_t a(w, s8("a"), s8("Key"));
    dbase_t b(w, s8("b"), s8("Wiki"));
    // Compares addresses: both databases were given the same handle, so they work on one object
    // and one set of metadata for the file.
    EXPECT_EQ(&a.getwksp(), &b.getwksp());
    ucard_t const spot = a.allocate(16);
    packetbuf_t pb = packetof(bytesof("Plaintext"));
    std::uint32_t length = 9;
    ASSERT_TRUE(a.writepacket(spoff_t(spot, 0), pb, length));
    packetbuf_t mine(bo_little, true), theirs(bo_little, true);
    length = 9;
    ASSERT_TRUE(a.readpacket(spoff_t(spot, 0), mine, length));
    length = 9;
    // Reading with the wrong key succeeds. A packet carries no check of its own key, so the
    // difference shows just in the bytes; it is the auth record, tested further down, that turns a
    // wrong key away.
    ASSERT_TRUE(b.readpacket(spoff_t(spot, 0), theirs, length));
    EXPECT_EQ(bytesof("Plaintext"), kvntest::bytesof(mine));
    EXPECT_NE(bytesof("Plaintext"), kvntest::bytesof(theirs));
    // A copy shares the workspace and keeps the key.
    dbase_t const c(a);
    EXPECT_EQ(&a.getwksp(), &c.getwksp());
    EXPECT_TRUE(c.getcryptokey() == s8("Key"));
}

TEST_F(DatabaseTest, TheKeyChangesOnlyWhileTheDatabaseIsClosed) {
    opendbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8("Wiki"));
    // Replaces the key given to the constructor. The bytes compared below are those of the "Key"
    // row of the cipher test, so the new key is the one that enciphers.
    db.setcryptokey(s8("Key"));
    EXPECT_TRUE(db.getcryptokey() == s8("Key"));
    bool fresh = false;
    ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
    ucard_t const spot = db.allocate(16);
    packetbuf_t pb = packetof(bytesof("Plaintext"));
    std::uint32_t length = 9;
    ASSERT_TRUE(db.writepacket(spoff_t(spot, 0), pb, length));
    // The commit is enough for the bytes to be seen in the file while the workspace stays open.
    ASSERT_TRUE(db.getwkspref().commit());
    std::string const stored = kvntest::getfile(path()).substr(std::size_t(spot), 9);
    EXPECT_EQ(hex("BBF316E8D940AF0AD3"), bytes_t(stored.begin(), stored.end()));

    // Open is its catalogue open.
    ASSERT_TRUE(db.getwkspref().close());
    dbase_p open = kvntest::opendb(dir.path(), "w", true, true, "Key");
    ASSERT_TRUE(open.isnotnil());
    EXPECT_TRUE(open->isopened());
    // A database with its catalogue open refuses a new key, as the packets already written could
    // not be read under it. The old key stays in force.
    EXPECT_RAISES(err_inuse, open->setcryptokey(s8("other")));
    EXPECT_TRUE(open->getcryptokey() == s8("Key"));
    // Closing the catalogue table is what lifts the refusal.
    ASSERT_TRUE(open->closetable());
    open->setcryptokey(s8("other"));
    EXPECT_TRUE(open->getcryptokey() == s8("other"));
}

TEST_F(DatabaseTest, AWorkspaceForWritingIsOneOpenForWriting) {
    dbase_t none;
    EXPECT_FALSE(none.hasworkspace(false));
    EXPECT_FALSE(none.hasworkspace(true));
    EXPECT_RAISES(err_nilread, none.getwksp());
    dbase_t db(path_t(kvntest::u8text(dir.path()), true), s8("w"), s8("db"), s8("Key"));
    // The argument asks whether the workspace must be open for writing. With false, being bound to
    // one is enough, open or not; with true, a closed or read-only workspace does not do.
    EXPECT_TRUE(db.hasworkspace(false));
    EXPECT_FALSE(db.hasworkspace(true));
    bool fresh = false;
    ASSERT_TRUE(db.getwkspref().createopen(true, 0, fresh));
    EXPECT_TRUE(db.hasworkspace(true));
    ASSERT_TRUE(db.getwkspref().close());
    ASSERT_TRUE(db.getwkspref().open(false, 0));
    EXPECT_FALSE(db.hasworkspace(true));
    EXPECT_EQ(bo_little, db.getinputbo());
    // A location where no cell lies answers a size of 0 instead of raising.
    EXPECT_EQ(0u, db.getsizeof(12345));
}

TEST_F(DatabaseTest, DatabasesCompareByWorkspaceThenById) {
    workspace_p const w1(workspace("a"), true);
    workspace_p const w2(workspace("b"), true);
    // opendbase_t lets the test set ids directly, so databases can be compared without a file
    // being opened.
    opendbase_t none;
    opendbase_t a10(w1, s8("x"), s8("k")), a11(w1, s8("y"), s8("k")), b10(w2, s8("x"), s8("k"));
    a10.setdbaseid(10);
    a11.setdbaseid(11);
    b10.setdbaseid(10);
    EXPECT_TRUE(dbase_t::compare(none, a10).lt());
    EXPECT_TRUE(dbase_t::compare(a10, none).gt());
    EXPECT_TRUE(dbase_t::compare(a10, a11).lt());
    EXPECT_TRUE(dbase_t::compare(a11, a10).gt());
    opendbase_t also(w1, s8("z"), s8("other"));
    also.setdbaseid(10);
    // Name and key both differ here and the two still compare equal: the workspace and the id
    // alone decide.
    EXPECT_TRUE(dbase_t::compare(a10, also).eq());
    // How the two files sort is taken from the workspaces themselves. 11 against 10 is chosen so
    // that, if file a sorts first, comparing by id before workspace would give the opposite
    // answer.
    bias_t const files = w1.getobj().comparewith(w2.getobj());
    ASSERT_FALSE(files.eq());
    EXPECT_EQ(files.getcmp(), dbase_t::compare(a11, b10).getcmp());
    EXPECT_TRUE(dbase_t::compare(none, dbase_t()).eq());
}

// A workspace with a database's packet, written and committed by a child
// process that then simply ends, opens and reads back here.
TEST_F(DatabaseTest, AWorkspaceWrittenByOneProcessReadsBackInAnother) {
    std::string const folder = dir.path();
    // The child answers with a number, 0 for success. Each step that can fail has its own number,
    // so a failure tells how far the child got.
    EXPECT_INCHILD([&] {
        dbase_t db(path_t(kvntest::u8text(folder), true), s8("w"), s8("db"), s8("Secret"));
        workspace_t & w = db.getwkspref();
        bool fresh = false;
        if (!w.createopen(true, 0, fresh) || !fresh) return 1;
        std::uint32_t const id = w.createdbaseid();
        if (id != 10) return 2;
        ucard_t const spot = db.allocate(40);
        packetbuf_t pb = packetof(bytesof("Attack at dawn"));
        std::uint32_t length = 14;
        if (!db.writepacket(spoff_t(spot, 0), pb, length) || length != 14) return 3;
        // The location is stored under the database's id because the parent shares no variables
        // with the child: it has to find the cell through the file.
        if (!w.setlocation(id, spot) || !w.setformatid(77)) return 4;
        // No close is called, so the commit has to be enough for another process to read all of
        // this.
        return w.commit() ? 0 : 5;
    });
    dbase_t db(path_t(kvntest::u8text(folder), true), s8("w"), s8("db"), s8("Secret"));
    workspace_t & w = db.getwkspref();
    // Checks the workspace and the id and opens the file for reading. No catalogue was made, so
    // the packet is reached through the id's location and not through an open of the database.
    ASSERT_TRUE(w.opendbaseid(10, false, 0));
    EXPECT_EQ(1u, w.getndbases());
    EXPECT_EQ(77u, w.getformatid());
    ucard_t const spot = w.getlocation(10);
    packetbuf_t back(bo_little, true);
    std::uint32_t length = 14;
    ASSERT_TRUE(db.readpacket(spoff_t(spot, 0), back, length));
    EXPECT_EQ(bytesof("Attack at dawn"), kvntest::bytesof(back));
}

// ---- databases: catalogue, auth record, ids ----------------------------------------

// The word lives as long as the caller's full expression.
rvalue_t word(xword_t const & v) { return rvalue_t(v); }

// Reads the value's raw bytes as an xword_t without checking the type. The union has to hold a
// word, so the tests assert that the lookup succeeded before they call this.
std::uint32_t wordof(union_t const & u) { return *static_cast<xword_t const *>(u.getvalue().getdata()); }

// Builds the number from its highest byte down: the four bytes 0, 0, 0, 10 give 10. The caller
// keeps n at 8 or less, above which the first bytes would be shifted out, and at + n within the
// bytes.
std::uint64_t bigendian(bytes_t const & b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}

// Databases of one workspace file in the test's folder.
class CatalogueTest : public ::testing::Test {
protected:
    // Made at the first request and then shared: every database made until the handle is dropped
    // works on the same workspace object.
    workspace_p const & wksp() {
        if (w_.isnil()) w_ = workspace_p(workspace_t(diskfs_t(), kvntest::fileat(dir.path(), "w"), 0), true);
        return w_;
    }
    dbase_p make(char const * name, char const * key = "Secret") {
        return dbase_p(dbase_t(wksp(), s8(name), s8(key)), true);
    }
    // A fresh object on a fresh workspace object of the same file.
    dbase_p reopened(char const * key, std::uint32_t id, bool writable = true) {
        // Drops the fixture's handle alone; databases a test still holds keep the old workspace
        // object. The new one has to read the file, so a change that was not committed first may
        // be missing from what it sees.
        w_ = workspace_p();
        dbase_p db = make("db", key);
        // A refused open comes back as a nil handle. The database is then out of reach, so a test
        // that wants its state after a refusal makes one itself.
        return db->open(kvntest::openrecord(id, 0, writable)) ? db : dbase_p();
    }
    // The next make binds a fresh workspace object.
    void letgo() { w_ = workspace_p(); }
    static tablecinfo_t record() { return kvntest::tablerecord(0, 0, 0); }
    kvntest::tempdir_t dir;

private:
    workspace_p w_;
};

TEST_F(CatalogueTest, NewDatabasesTakeIdsFromTenAndAPurgedOneGivesItsIdBack) {
    dbase_p a = make("a");
    dbase_p b = make("b");
    EXPECT_EQ(10u, a->createdbase(record()));
    EXPECT_EQ(11u, b->createdbase(record()));
    EXPECT_EQ(10u, a->getdbaseid());
    EXPECT_EQ(2u, a->getwksp().getndbases());
    // 11 is in use, so 10 is not the highest id and goes to the released list, from which the next
    // database takes it.
    ASSERT_TRUE(a->purge());
    EXPECT_EQ(0u, a->getdbaseid());
    EXPECT_FALSE(a->isopened());
    EXPECT_EQ(1u, b->getwksp().getndbases());
    dbase_p c = make("c");
    EXPECT_EQ(10u, c->createdbase(record()));
    // c is not committed by itself, yet 10 opens right after: a commit through one database covers
    // the others in the shared workspace.
    EXPECT_TRUE(b->commitupdates());
    EXPECT_TRUE(reopened("Secret", 10).isnotnil());
    EXPECT_TRUE(reopened("Secret", 11).isnotnil());
}

TEST_F(CatalogueTest, OnlyTheKeyTheDatabaseWasMadeWithOpensItAndNoOtherRaises) {
    struct row_t {
        char const * made;
        char const * tried;
        bool opens;
    };
    // "Secreu" differs in its last letter and "Sec" is a mere beginning of the key, so a
    // comparison of part of the key would let one of them in.
    row_t const rows[] = {
        {"Secret", "Secret", true},
        {"Secret", "Secreu", false},
        {"Secret", "Sec", false},
        {"Secret", "", false},
        {"", "", true},
        {"", "Secret", false},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(std::string(r.made) + " / " + r.tried);
        // The fixture's handle would otherwise carry the old workspace object into the next row.
        // Once it is dropped and the file removed, the row starts from nothing and its database
        // gets id 10 again.
        letgo();
        std::filesystem::remove(dir.path() + "/w");
        dbase_p db = make("db", r.made);
        std::uint32_t const id = db->createdbase(record());
        ASSERT_EQ(10u, id);
        ASSERT_TRUE(db->commitupdates());
        ASSERT_TRUE(db->close());
        EXPECT_EQ(0u, db->getdbaseid());
        dbase_p back;
        // Under a wrong key the auth record deciphers to other bytes. That has to end in a
        // refusal, not in an exception from using those bytes as an id or a location.
        EXPECT_NO_THROW(back = reopened(r.tried, id));
        EXPECT_EQ(r.opens, back.isnotnil());
        if (back.isnotnil()) {
            EXPECT_EQ(id, back->getdbaseid());
        }
        // A refused open leaves the workspace open and the database closed.
        dbase_p refused = make("db", r.tried);
        if (!r.opens) {
            // This database shares the workspace object that reopened left in the fixture, so the
            // state after the refusal can be looked at directly.
            EXPECT_FALSE(refused->open(kvntest::openrecord(id)));
            EXPECT_TRUE(refused->getwksp().isopened());
            EXPECT_FALSE(refused->isopened());
            EXPECT_EQ(0u, refused->getdbaseid());
        }
    }
}

TEST_F(CatalogueTest, TheAuthRecordIsTwentyBigEndianBytesInAFileOfLittleEndianTables) {
    dbase_p db = make("db", "Secret");
    std::uint32_t const id = db->createdbase(record());
    ASSERT_EQ(10u, id);
    ASSERT_TRUE(db->commitupdates());
    ucard_t const at = db->getwksp().getlocation(id);
    // The record fills 20 of the cell's 32 bytes: 8 for the magic, 4 for the id and 8 for the
    // location of the catalogue's header.
    EXPECT_EQ(32u, db->getsizeof(at));
    // The packet is given the big-endian order explicitly, unlike those of the tables, and its raw
    // bytes are taken apart by hand so that the layout itself is tested.
    packetbuf_t pb(bo_big, true);
    std::uint32_t length = 20;
    ASSERT_TRUE(db->readpacket(spoff_t(at, 0), pb, length));
    bytes_t const b = kvntest::bytesof(pb);
    ASSERT_EQ(20u, b.size());
    EXPECT_EQ(workspace_t::magic, bigendian(b, 0, 8));
    EXPECT_EQ(id, bigendian(b, 8, 4));
    EXPECT_EQ(db->gettablespot(), bigendian(b, 12, 8));
    // The catalogue's header packet is stored little-endian: its first
    // word is the node rank, 7.
    packetbuf_t hdr(bo_little, true);
    ASSERT_TRUE(tbldir_t::readwhole(db.getobjref(), db->gettablespot(), hdr));
    bytes_t const h = kvntest::bytesof(hdr);
    ASSERT_GE(h.size(), 4u);
    // Little-endian puts the low byte first, so 7 is stored as 7, 0, 0, 0; big-endian would give
    // 0, 0, 0, 7.
    EXPECT_EQ((bytes_t{7, 0, 0, 0}), bytes_t(h.begin(), h.begin() + 4));
}

TEST_F(CatalogueTest, AnOpenRecordPastThirtyTwoBitsIsRefusedBeforeTheFileIsRead) {
    dbase_p db = make("db");
    EXPECT_TRUE(dbase_t::isbadoi(kvntest::openrecord(ucard_t(1) << 32)));
    EXPECT_FALSE(dbase_t::isbadoi(kvntest::openrecord(0xFFFFFFFFu)));
    // Cut to 32 bits this number would be 10, the first valid id. The range has to be checked
    // before the value is narrowed, or the wrong database could be opened.
    EXPECT_FALSE(db->open(kvntest::openrecord((ucard_t(1) << 32) + 10)));
    // Neither the workspace nor the file came into being, so the refusal came before any access to
    // the disk.
    EXPECT_FALSE(db->getwksp().isopened());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/w"));
}

TEST_F(CatalogueTest, OpensThatFindNoDatabaseAnswerFalse) {
    dbase_t none;
    EXPECT_FALSE(none.open(kvntest::openrecord(10)));
    EXPECT_EQ(dbase_t::noid, none.createdbase(record()));
    dbase_p db = make("db");
    ASSERT_EQ(10u, db->createdbase(record()));
    ASSERT_TRUE(db->commitupdates());
    // With one database the next id is 11, so these lie below the range, at its end, and around
    // the last root.
    for (std::uint32_t id : {0u, 9u, 11u, 8157u, 8158u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(reopened("Secret", id).isnil());
    }
    // A released id below the next one is valid, but its root leads to no
    // auth record.
    dbase_p second = make("second");
    ASSERT_EQ(11u, second->createdbase(record()));
    dbase_p third = make("third");
    ASSERT_EQ(12u, third->createdbase(record()));
    // 12 already exists, so 11 joins the released list and stays in the valid range. Had 11 been
    // the highest, its release would have lowered the next id and the open would fail on the range
    // alone.
    ASSERT_TRUE(second->purge());
    // The purged database is closed, so its removal is committed through another database of the
    // same workspace.
    ASSERT_TRUE(third->commitupdates());
    EXPECT_TRUE(reopened("Secret", 11).isnil());
    EXPECT_TRUE(reopened("Secret", 12).isnotnil());
}

TEST_F(CatalogueTest, ACreateThatCannotWriteGivesNoIdAndLeavesNothing) {
    {
        dbase_p db = make("db");
        ASSERT_EQ(10u, db->createdbase(record()));
        ASSERT_TRUE(db->commitupdates());
    }
    dbase_p reader = reopened("Secret", 10, false);
    ASSERT_TRUE(reader.isnotnil());
    dbase_p more = make("more");
    // The new database shares the workspace that was just opened for reading. The refusal has to
    // come before an id is taken, which the count of 1 at the end confirms.
    EXPECT_EQ(dbase_t::noid, more->createdbase(record()));
    EXPECT_FALSE(more->isopened());
    tablecinfo_t bad = record();
    bad.keyorder = 0;
    EXPECT_EQ(dbase_t::noid, make("bad")->createdbase(bad));
    EXPECT_EQ(1u, reader->getwksp().getndbases());
}

// A table whose catalogue entry is refused, as a full catalogue refuses it.
class unlisted_t : public table_t {
public:
    using table_t::table_t;
    // createtable calls this to enter the new table in the catalogue, at which point the database
    // and the table's header may already exist. Raising here tests how it undoes them.
    bool regist(ucard_t const &) override {
        KVN_RAISE(err_range);
        return false;
    }
};

TEST_F(CatalogueTest, ATableMakesItsDatabaseFirstAndBothReopen) {
    dbase_p db = make("db");
    table_t t(s8("t"), db);
    // Given a record for the database as well as one for the table, the call creates the database
    // first and then the table in it, so db needs no createdbase of its own.
    ASSERT_TRUE(t.createtable(record(), kvntest::tablerecord(1, 2, 0), tid_xword, tid_xword));
    EXPECT_EQ(10u, db->getdbaseid());
    // The first argument of the table record was 1. The catalogue made with 0 has rank 7, as the
    // auth record test shows, so 1 gives 8.
    EXPECT_EQ(8u, t.getrank());
    EXPECT_EQ(10u, t.getbufct());
    ASSERT_TRUE(t.insert(word(4), word(40), false));
    ASSERT_TRUE(t.commitupdates());
    ASSERT_TRUE(t.close());
    // The database is open now: a second make of it is refused and changes
    // nothing.
    table_t second(s8("second"), db);
    EXPECT_FALSE(second.createtable(record(), record(), tid_none, tid_none));
    EXPECT_FALSE(second.isopened());
    EXPECT_EQ(10u, db->getdbaseid());
    EXPECT_EQ(1u, db->getwksp().getndbases());
    ASSERT_TRUE(db->close());

    dbase_p back = reopened("Secret", 10);
    ASSERT_TRUE(back.isnotnil());
    table_t again(s8("t"), back);
    ASSERT_TRUE(again.opentable(kvntest::openrecord(0)));
    union_t data;
    ASSERT_TRUE(again.findfirst(word(4), data).isnotnil());
    EXPECT_EQ(40u, wordof(data));
}

TEST_F(CatalogueTest, ATableThatCannotBeMadeLeavesNoDatabase) {
    tablecinfo_t badorder = record();
    badorder.keyorder = 0;
    tablecinfo_t badnode = kvntest::tablerecord(0, 0, 0, 1, tid_string);
    struct row_t {
        char const * why;
        char const * name;
        tablecinfo_t dbinfo;
        tablecinfo_t info;
        typeid_t keytid;
    };
    // The first four rows spoil the table and leave the database record sound, so a database made
    // too early would show. The last spoils the database record instead.
    row_t const rows[] = {
        {"a bad table record", "t", record(), badorder, tid_none},
        {"a bad node class", "t", record(), badnode, tid_none},
        {"a key type no table stores", "t", record(), record(), tid_table},
        {"no name", "", record(), record(), tid_none},
        {"a bad database record", "t", badorder, record(), tid_none},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(row.why);
        dbase_p db = make("db");
        table_t t(s8(row.name), db);
        EXPECT_FALSE(t.createtable(row.dbinfo, row.info, row.keytid, tid_none));
        EXPECT_FALSE(t.isopened());
        EXPECT_FALSE(db->isopened());
        EXPECT_EQ(0u, db->getdbaseid());
    }
    // A table that is bound to no database has nowhere to be made.
    table_t nowhere(s8("t"));
    EXPECT_FALSE(nowhere.createtable(record(), record(), tid_none, tid_none));

    // The database is made, then the catalogue refuses the table: the
    // database goes again and its id comes back.
    dbase_p db = make("db");
    unlisted_t t(s8("t"), db);
    // The exception raised by regist reaches the caller, so the database has to be purged on the
    // way out; a caller that merely catches it finds the workspace as it was.
    EXPECT_RAISES(err_range, t.createtable(record(), record(), tid_none, tid_none));
    EXPECT_FALSE(t.isopened());
    EXPECT_FALSE(db->isopened());
    EXPECT_EQ(0u, db->getdbaseid());
    // The purged database no longer has an id, so the count is read through another one that
    // shares the workspace.
    EXPECT_EQ(0u, make("probe")->getwksp().getndbases());
    dbase_p next = make("next");
    EXPECT_EQ(10u, next->createdbase(record()));
    EXPECT_EQ(1u, next->getwksp().getndbases());
}

TEST_F(CatalogueTest, EveryTableIsEnteredByNameAndClassWithItsHeaderLocation) {
    dbase_p db = make("db");
    ASSERT_EQ(10u, db->createdbase(record()));
    table_t a(s8("a"), db);
    table_t b(s8("b"), db);
    ASSERT_TRUE(a.createtable(record(), tid_xword, tid_xword));
    ASSERT_TRUE(b.createtable(record(), tid_none, tid_none));
    ASSERT_TRUE(a.insert(word(1), word(100), false));
    ASSERT_TRUE(a.commitupdates());
    EXPECT_EQ(2u, db->getkeycount());
    // An entry's key is the table's name together with the class tid_table, and its value is the
    // location of the table's header. That is how an open by name finds the table.
    for (table_t const * t : {&a, &b}) {
        union_t spot;
        ASSERT_TRUE(db->findfirst(oid_t(t->getname(), tid_table), spot).isnotnil());
        // The type is asserted before the cast below, which would otherwise read the value's bytes
        // as whatever it is told to.
        ASSERT_EQ(tid_ucard, spot.gettypeid());
        EXPECT_EQ(t->gettablespot(), *static_cast<ucard_t const *>(spot.getvalue().getdata()));
    }
    union_t none;
    // The class is part of the key: the name "a" under another class finds nothing.
    EXPECT_TRUE(db->findfirst(oid_t(s8("a"), tid_dbase), none).isnil());
    // Closing a table keeps its entry, purging takes it out: of the two, one entry is left.
    ASSERT_TRUE(a.close());
    ASSERT_TRUE(b.purge());
    EXPECT_EQ(1u, db->getkeycount());
    // The catalogue belongs to the database, so the removal of b's entry is made lasting by the
    // database's commit.
    ASSERT_TRUE(db->commitupdates());
    ASSERT_TRUE(db->close());

    dbase_p back = reopened("Secret", 10);
    ASSERT_TRUE(back.isnotnil());
    table_t again(s8("a"), back);
    ASSERT_TRUE(again.opentable(kvntest::openrecord(0)));
    union_t data;
    ASSERT_TRUE(again.findfirst(word(1), data).isnotnil());
    EXPECT_EQ(100u, wordof(data));
    table_t gone(s8("b"), back);
    EXPECT_FALSE(gone.opentable(kvntest::openrecord(0)));
}

TEST_F(CatalogueTest, AClosedDatabaseHasNoIdAndItsTablesAreNotLive) {
    dbase_p db = make("db");
    ASSERT_EQ(10u, db->createdbase(record()));
    EXPECT_TRUE(db->haslivedb());
    EXPECT_EQ(&db.getobjref(), &db->getdbsref());
    ASSERT_TRUE(db->commitupdates());
    ASSERT_TRUE(db->close());
    // Closing twice is allowed and answers true, while purging a closed database is refused.
    EXPECT_TRUE(db->close());
    EXPECT_FALSE(db->purge());
    EXPECT_EQ(0u, db->getdbaseid());
    table_t t(s8("t"), db);
    // The table keeps its binding to the closed database and is refused for as long as it is
    // closed. The same object succeeds further down, once the database is open again.
    EXPECT_FALSE(t.createtable(record(), tid_none, tid_none));
    ASSERT_TRUE(db->open(kvntest::openrecord(10)));
    // A second open of an open database answers false and leaves the id in place.
    EXPECT_FALSE(db->open(kvntest::openrecord(10)));
    EXPECT_EQ(10u, db->getdbaseid());
    EXPECT_TRUE(t.createtable(record(), tid_none, tid_none));
}

// Renaming the database to a long name grows its header past its cell:
// the header moves and the auth record follows it.
TEST_F(CatalogueTest, AMovedCatalogueHeaderStillOpensThroughANewAuthRecord) {
    dbase_p db = make("db");
    ASSERT_EQ(10u, db->createdbase(record()));
    ASSERT_TRUE(db->commitupdates());
    ucard_t const header = db->gettablespot();
    ucard_t const auth = db->getwksp().getlocation(10);
    ASSERT_TRUE(db->renameto(s8(std::string(300, 'n').c_str())));
    ASSERT_TRUE(db->commitupdates());
    // An ASSERT, because a header that stayed where it was would leave nothing to test. The auth
    // record holds the header's location, so a new one is written to another cell and the
    // workspace's entry for id 10 points there.
    ASSERT_NE(header, db->gettablespot());
    EXPECT_NE(auth, db->getwksp().getlocation(10));
    dbase_p back = reopened("Secret", 10);
    ASSERT_TRUE(back.isnotnil());
    EXPECT_EQ(std::string(300, 'n'), kvntest::stdtext(back->getname()));
}

TEST_F(CatalogueTest, AClonedDatabaseHasTheSourcesCatalogueUnderItsOwnId) {
    dbase_p source = make("source");
    ASSERT_EQ(10u, source->createdbase(record()));
    table_t t(s8("t"), source);
    ASSERT_TRUE(t.createtable(record(), tid_none, tid_none));
    ASSERT_TRUE(t.commitupdates());
    // Both ways of cloning expect id 11: the purge at the end of the first round gives it back for
    // the second.
    for (bool all : {true, false}) {
        SCOPED_TRACE(all);
        dbase_p clone = make("clone");
        std::uint32_t const id = all ? clone->clonedbase(source.getobjref()) : clone->clonecurrent(source.getobjref());
        ASSERT_EQ(11u, id);
        union_t spot;
        ASSERT_TRUE(clone->findfirst(oid_t(s8("t"), tid_table), spot).isnotnil());
        // The clone's entry leads to the same header as the source's. The catalogue was
        // duplicated, the table itself was not.
        EXPECT_EQ(t.gettablespot(), *static_cast<ucard_t const *>(spot.getvalue().getdata()));
        ASSERT_TRUE(clone->commitupdates());
        EXPECT_TRUE(make("again")->open(kvntest::openrecord(11)));
        ASSERT_TRUE(clone->purge());
        // Committed through the source, since the purge has closed the clone.
        ASSERT_TRUE(source->commitupdates());
    }
    dbase_p unopened = make("unopened");
    EXPECT_EQ(dbase_t::noid, make("x")->clonedbase(unopened.getobjref()));
}

TEST_F(CatalogueTest, ACopyAddsTheSourcesEntriesAsANewVersion) {
    dbase_p source = make("source");
    dbase_p target = make("target");
    ASSERT_EQ(10u, source->createdbase(record()));
    ASSERT_EQ(11u, target->createdbase(record()));
    table_t t(s8("t"), source);
    ASSERT_TRUE(t.createtable(record(), tid_none, tid_none));
    // The target's catalogue was empty, so its one key is the source's entry, and the version
    // count of 2 shows that the copy added a version instead of changing the first.
    ASSERT_TRUE(target->copycurrent(source.getobjref(), true));
    EXPECT_EQ(1u, target->getkeycount());
    EXPECT_EQ(2u, target->getverct());
    // A database cannot be copied into itself.
    EXPECT_FALSE(target->copydbase(target.getobjref(), true));
}

// A database with a table, its catalogue header moved by a rename, written
// and committed by a child process that then simply ends, opens here.
TEST_F(CatalogueTest, ADatabaseWrittenByOneProcessOpensInAnotherAfterItsHeaderMoved) {
    std::string const folder = dir.path();
    EXPECT_INCHILD([&] {
        dbase_p db(dbase_t(path_t(kvntest::u8text(folder), true), s8("w"), s8("db"), s8("Secret")), true);
        if (db->createdbase(record()) != 10) return 1;
        table_t t(s8("numbers"), db);
        if (!t.createtable(record(), tid_xword, tid_xword)) return 2;
        for (std::uint32_t i = 0; i < 500; ++i)
            if (!t.insert(word(i), word(i * 3), false)) return 3;
        if (!t.commitupdates()) return 4;
        // Taken after the table is committed, so the comparison at the end sees just the move that
        // the rename causes.
        ucard_t const header = db->gettablespot();
        if (!db->renameto(s8(std::string(200, 'r').c_str())) || !db->commitupdates()) return 5;
        // If the header did not move, the child fails with 6, as the parent would then be testing
        // an ordinary open.
        return db->gettablespot() != header ? 0 : 6;
    });
    dbase_p db(dbase_t(path_t(kvntest::u8text(folder), true), s8("w"), s8("db"), s8("Secret")), true);
    ASSERT_TRUE(db->open(kvntest::openrecord(10, 0, false)));
    EXPECT_EQ(std::string(200, 'r'), kvntest::stdtext(db->getname()));
    table_t t(s8("numbers"), db);
    ASSERT_TRUE(t.opentable(kvntest::openrecord(0, 0, false)));
    EXPECT_EQ(500u, t.getkeycount());
    EXPECT_EQ(treecheck_t::clean, t.checktree());
    union_t key;
    union_t data;
    std::uint32_t n = 0;
    // n serves as counter and as expected key: the keys have to come in rising order without gaps
    // from 0 to 499, each with three times its value, up to 1497.
    for (pospos_t at = t.movefirst(key, data); at.isnotnil(); at = t.movenext(at, key, data), ++n) {
        ASSERT_EQ(n, wordof(key));
        ASSERT_EQ(n * 3, wordof(data));
    }
    // The checks in the loop cannot notice a walk that ends too soon or never starts; this count
    // does.
    EXPECT_EQ(500u, n);
}

}  // namespace
