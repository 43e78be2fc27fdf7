// Depot files: a file in a slot is never overwritten and fetches back from
// the cache, a folder imports into slots and child nodes and exports back
// byte for byte (empty files, blanks and letters beyond ASCII included, with
// diff -r), also when another process reads the depot or wrote it, labels
// found by slot, node and path, files purged, the cache emptied at its
// limit, and names stored in the depot that are refused as paths so that
// nothing is written outside the target folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "adt/process/adtpss.h"
#include "adt/time/adtclk.h"
#include "adt/time/adtprd.h"
#include "faultkit.h"
#include "kvntest.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "support/fskit.h"
#include "tablekit.h"
#include "treekit.h"

namespace {

using namespace kvn;
namespace fs = std::filesystem;

using kvntest::utf8text;

// Gives each test an open depot with one archive "docs" and a root named "r". SetUp makes both
// afresh, and id and root say where they are; a test that closes the depot has to fetch both again
// before it uses them.
class DepotFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        bool fresh = false;
        ASSERT_TRUE(d.createopen(true, 0, where(), utf8text("d.dpt"), utf8text("quibdot"), fresh));
        ASSERT_TRUE(fresh);
        wattlecinfo_t ci{};
        ci.rank = 16;
        ASSERT_TRUE(d.createarch(utf8text("docs"), ci, id));
        root = d.makeroot(id, utf8text("r"));
    }
    path_t where() const { return path_t(utf8text(dir.path()), true); }
    path_t diskpath(std::string const & sub) const { return path_t(utf8text(dir.path() + "/" + sub), true); }
    fs::path on(std::string const & sub) const { return fs::path(dir.path()) / sub; }
    std::string label(archnodesl_t const & at) {
        blob_p b;
        if (!d.fetch(at, b)) return "<none>";
        return kvntest::stdtext(b->getlabel());
    }
    // a, b and the subfolder s holding c.
    void makesmall() {
        kvntest::writefile(on("in/a"), "A");
        kvntest::writefile(on("in/s/c"), "CCC");
    }
    // Runs the helper program on this test's depot and waits for it. Each argument is quoted, so
    // blanks in a path don't split it. True only if the program started, ended and gave exit code
    // 0.
    bool runprobe(char const * mode, std::string const & tree) {
        std::string const param = process_t::quotearg(mode) + " " + process_t::quotearg(dir.path()) + " " +
                                  process_t::quotearg("d.dpt") + " " + process_t::quotearg(tree);
        program_t probe(utf8text(KVN_DEPOTPROBE), utf8text(param));
        if (!probe.spawn(0)) return false;
        return probe.awaitexit() && probe.getexitcode() == 0;
    }
    // Declared before the depot, so it is destroyed after it: the folder is still there when the
    // depot closes its file.
    kvntest::tempdir_t dir;
    depot_t d;
    std::uint32_t id = 0;
    pospos_t root;
};

TEST_F(DepotFilesTest, AFileIsNeverOverwrittenAndFetchesFromTheCache) {
    // The root starts with slot 0 alone, so the slot added here has index 1.
    d.insertslots(id, root, 1);
    archnodesl_t const at(id, root, 1);
    blob_p made;
    ASSERT_TRUE(d.create(at, utf8text("first"), depot_t::getblobcinfo(0), made));
    blob_p other;
    EXPECT_FALSE(d.create(at, utf8text("second"), depot_t::getblobcinfo(0), other));
    blob_p fetched;
    ASSERT_TRUE(d.fetch(at, fetched));
    // The same object, not merely an equal one, which shows that fetch took it from the cache.
    EXPECT_EQ(made.getobjhdl(), fetched.getobjhdl());
    EXPECT_EQ("first", label(at));
    // Fetching from slot 0, which holds no file, or from slot 9, which does not exist, answers
    // false. Creating in slot 9 raises, and so does an archive id the depot does not hold.
    EXPECT_FALSE(d.fetch(archnodesl_t(id, root, 0), fetched));
    EXPECT_FALSE(d.fetch(archnodesl_t(id, root, 9), fetched));
    EXPECT_THROW(d.create(archnodesl_t(id, root, 9), utf8text("x"), depot_t::getblobcinfo(0), other), kvn::error_t);
    EXPECT_THROW(d.fetch(archnodesl_t(99, root, 1), fetched), kvn::error_t);
}

TEST_F(DepotFilesTest, AFolderImportsIntoSlotsAndChildNodes) {
    makesmall();
    kvntest::writefile(on("in/b"), "BB");
    // The result counts what failed, so 0 means that everything came in.
    ASSERT_EQ(0u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 16384, depot_t::nolimit));
    // Slot 0 stays without a file, and a and b take one new slot each, which makes three.
    EXPECT_EQ(3u, d.getnslots(id, root));
    EXPECT_EQ("<none>", label(archnodesl_t(id, root, 0)));
    // A set, because the order in which a folder lists its files is not fixed.
    std::set<std::string> const files{label(archnodesl_t(id, root, 1)), label(archnodesl_t(id, root, 2))};
    EXPECT_EQ((std::set<std::string>{"a", "b"}), files);
    pospos_t const s = d.down(id, root);
    ASSERT_TRUE(s.isnotnil());
    EXPECT_EQ("s", kvntest::stdtext(d.getnodename(id, s)));
    // The import fills the root but does not rename it after the folder "in".
    EXPECT_EQ("r", kvntest::stdtext(d.getnodename(id, root)));
    archnodesl_t found;
    ASSERT_TRUE(d.maplabel(id, path_t(utf8text("/r/s"), true), utf8text("c"), found));
    EXPECT_EQ(archnodesl_t(id, s, 1), found);
    // findnode also looks in the nodes below the start and finds c in s; findslot further down
    // stays in the root's own slots and does not.
    ASSERT_TRUE(d.findnode(archnodesl_t(id, root, 0), utf8text("c"), found));
    EXPECT_EQ(archnodesl_t(id, s, 1), found);
    EXPECT_FALSE(d.findslot(archnodesl_t(id, root, 0), utf8text("c"), found));
    blob_p c;
    ASSERT_TRUE(d.locate(id, path_t(utf8text("/r/s"), true), utf8text("c"), c));
    // Three bytes fit into one chunk of 16384, so the file has one segment.
    EXPECT_EQ(1u, c->getnsegments());
}

TEST_F(DepotFilesTest, PurgingAFileMovesTheLaterSlotsDown) {
    makesmall();
    kvntest::writefile(on("in/b"), "BB");
    ASSERT_EQ(0u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 16384, depot_t::nolimit));
    // Either file may have come second, so the label is noted before the purge.
    std::string const second = label(archnodesl_t(id, root, 2));
    // The slot goes with the file: three slots become two, and what was in slot 2 is now in slot
    // 1. A caller holding a later slot number has to lower it.
    EXPECT_TRUE(d.purge(archnodesl_t(id, root, 1)));
    EXPECT_EQ(2u, d.getnslots(id, root));
    EXPECT_EQ(second, label(archnodesl_t(id, root, 1)));
    // Slot 0 has no file, so there is nothing to purge.
    EXPECT_FALSE(d.purge(archnodesl_t(id, root, 0)));
}

TEST_F(DepotFilesTest, ATreeExportsBackByteForByte) {
    kvntest::makesampletree(on("in"));
    // Small chunks of 1000 bytes split the larger files, so the export has to join many pieces in
    // the right order.
    ASSERT_EQ(0u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 1000, depot_t::nolimit));
    ASSERT_EQ(0u, d.exportpath(archnodesl_t(id, root, 0), diskpath("out"), false));
    EXPECT_EQ(kvntest::treeof(on("in")), kvntest::treeof(on("out")));
    // A second opinion that does not depend on treeof. The quotes keep blanks in the paths from
    // splitting them.
    std::string const diff = "diff -r '" + on("in").string() + "' '" + on("out").string() + "' > /dev/null";
    EXPECT_EQ(0, std::system(diff.c_str()));
    // A second export overwrites what the first wrote.
    kvntest::writefile(on("out/a.txt"), "changed on disk");
    ASSERT_EQ(0u, d.exportpath(archnodesl_t(id, root, 0), diskpath("out"), false));
    EXPECT_EQ("alpha\n", kvntest::readfile(on("out/a.txt")));
    // In descending order the chunks come out last first.
    ASSERT_EQ(0u, d.exportpath(archnodesl_t(id, root, 0), diskpath("down"), true));
    // The file is 40000 bytes long and so 40 chunks of 1000. In descending order the chunk that
    // began at 39000 comes first and the one that began at 0 comes last; within a chunk the bytes
    // keep their order.
    std::string const b = kvntest::readfile(on("in/b.bin"));
    std::string const down = kvntest::readfile(on("down/b.bin"));
    ASSERT_EQ(b.size(), down.size());
    EXPECT_EQ(b.substr(39000), down.substr(0, 1000));
    EXPECT_EQ(b.substr(0, 1000), down.substr(39000));
}

TEST_F(DepotFilesTest, AnotherProcessReadsTheDepotThisOneWrote) {
    kvntest::makesampletree(on("in"));
    // The probe's archive is "docs" with the root "r" here; its export maps
    // from the root whatever its name.
    ASSERT_EQ(0u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 16384, depot_t::nolimit));
    // The depot is closed before the other program starts, so that program reads what is in the
    // file and nothing that is still held here.
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(runprobe("export", on("out").string()));
    EXPECT_EQ(kvntest::treeof(on("in")), kvntest::treeof(on("out")));
    std::string const diff = "diff -r '" + on("in").string() + "' '" + on("out").string() + "' > /dev/null";
    EXPECT_EQ(0, std::system(diff.c_str()));
}

TEST_F(DepotFilesTest, ThisProcessReadsTheDepotAnotherOneWrote) {
    // Takes away the depot made by SetUp, so the other program makes its own under the same name.
    ASSERT_TRUE(d.closetrash());
    kvntest::makesampletree(on("in"));
    ASSERT_TRUE(runprobe("import", on("in").string()));
    depot_t back;
    // Opened for reading only, since the export below changes nothing in the depot.
    ASSERT_TRUE(back.open(false, 0, where(), utf8text("d.dpt"), utf8text("quibdot")));
    wattleoinfo_t oi{};
    std::uint32_t docs = 0;
    ASSERT_TRUE(back.openarch(utf8text("docs"), oi, docs));
    // The id and the root come from the depot just opened; those in the fixture belonged to the
    // one thrown away.
    ASSERT_EQ(0u, back.exportpath(archnodesl_t(docs, back.getroot(docs), 0), diskpath("out"), false));
    EXPECT_EQ(kvntest::treeof(on("in")), kvntest::treeof(on("out")));
}

TEST_F(DepotFilesTest, StoredNamesThatAreNoPlainNameAreNeverPaths) {
    kvntest::writefile(on("in/ok"), "fine");
    ASSERT_EQ(0u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 16384, depot_t::nolimit));
    // None of these can be the name of a single file in a folder: they climb, name a folder
    // itself, are empty, or hold a separator.
    char const * const labels[] = {"../escaped", "..", ".", "", "sub/inner", "/abs/olute"};
    std::uint32_t const first = d.insertslots(id, root, std::uint32_t(std::size(labels)));
    for (std::uint32_t i = 0; i < std::size(labels); ++i) {
        // The depot takes such labels without complaint; it is the export that refuses them.
        blob_p b;
        ASSERT_TRUE(d.create(archnodesl_t(id, root, first + i), utf8text(labels[i]), depot_t::getblobcinfo(0), b));
    }
    // A node named "..", with a file below it.
    pospos_t const up = d.adddown(id, root, 1);
    // Taken as a path, this would put the file below it beside the target folder.
    d.setnodename(id, up, utf8text(".."));
    d.insertslots(id, up, 1);
    blob_p below;
    ASSERT_TRUE(d.create(archnodesl_t(id, up, 1), utf8text("planted"), depot_t::getblobcinfo(0), below));
    pospos_t const deep = d.adddown(id, root, 1);
    d.setnodename(id, deep, utf8text("a/../../x"));
    fs::create_directories(on("target"));
    // Six labels and one more make seven. Of the two nodes with bad names only the first holds a
    // file.
    EXPECT_EQ(std::uint32_t(std::size(labels)) + 1, d.exportpath(archnodesl_t(id, root, 0), diskpath("target"), false));
    // The refusals don't stop the export: the good file still arrives, and nothing else does.
    EXPECT_EQ((std::map<std::string, std::string>{{"ok", "fine"}}), kvntest::treeof(on("target")));
    // These are the places the names would have led to from the target: "../escaped" and
    // "../planted" go one folder up, and so does "a/../../x".
    EXPECT_FALSE(fs::exists(on("escaped")));
    EXPECT_FALSE(fs::exists(on("planted")));
    EXPECT_FALSE(fs::exists(on("x")));
    EXPECT_FALSE(fs::exists("/abs/olute"));
    // Blanks and letters beyond ASCII are allowed, so the rule does not refuse ordinary names.
    EXPECT_TRUE(depot_t::isplainname(utf8text("Gr\u00FC\u00DFe with blanks")));
    EXPECT_FALSE(depot_t::isplainname(utf8text("a/b")));
}

TEST_F(DepotFilesTest, AFileThatCannotBeReadCountsAsFailed) {
    kvntest::writefile(on("in/readable"), "yes");
    kvntest::writefile(on("in/locked"), "no");
    fs::permissions(on("in/locked"), fs::perms::none);
    // A user with every right, such as root, reads the file in spite of its permissions; the
    // import could not fail then, so the test is skipped.
    if (kvntest::readfile(on("in/locked")) == "no") GTEST_SKIP() << "the tests run with every access right";
    // One file fails and the other is still taken in.
    EXPECT_EQ(1u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 16384, depot_t::nolimit));
    fs::permissions(on("in/locked"), fs::perms::owner_all);
    // The file that failed left nothing in the depot, so the export has no failure to report and
    // writes one file.
    EXPECT_EQ(0u, d.exportpath(archnodesl_t(id, root, 0), diskpath("out"), false));
    EXPECT_EQ((std::map<std::string, std::string>{{"readable", "yes"}}), kvntest::treeof(on("out")));
}

// A write that fails part of the way through a file fails that file's
// export: the file cut short is not left behind as if it were whole.
TEST_F(DepotFilesTest, AFileCutShortByAFailedWriteCountsAsFailed) {
    // With chunks of 1000 bytes this file is 40 pieces long, which leaves room for a write to fail
    // in the middle.
    kvntest::writefile(on("in/big"), std::string(40000, 'b'));
    kvntest::writefile(on("in/small"), "s");
    ASSERT_EQ(0u, d.importpath(archnodesl_t(id, root, 0), diskpath("in"), 1000, depot_t::nolimit));
    {
        // The fault lasts only as long as this object, so the block sets its end and the later
        // export writes normally.
        kvntest::syscallfault_t const full("write", ENOSPC, kvntest::syscallfault_t::always, 3);
        // At least one, not exactly one: the small file may fail too, depending on which file is
        // written first.
        EXPECT_LE(1u, d.exportpath(archnodesl_t(id, root, 0), diskpath("out"), false));
    }
    EXPECT_FALSE(fs::exists(on("out/big")));
    // The same export works once the fault is gone, so the failed one did the depot no harm.
    ASSERT_EQ(0u, d.exportpath(archnodesl_t(id, root, 0), diskpath("out"), false));
    EXPECT_EQ(kvntest::treeof(on("in")), kvntest::treeof(on("out")));
}

TEST_F(DepotFilesTest, ATemporaryFileGoesWithItsLastHandle) {
    std::uint32_t const slot = d.insertslots(id, root, 2);
    blob_p temp;
    ASSERT_TRUE(d.maketemp(archnodesl_t(id, root, slot), depot_t::getblobcinfo(0), temp));
    EXPECT_TRUE(temp->getautopurge());
    EXPECT_EQ(17u, temp->getlabel().getlength());
    blob_p kept;
    ASSERT_TRUE(d.create(archnodesl_t(id, root, slot + 1), utf8text("kept"), depot_t::getblobcinfo(0), kept));
    // Both handles are let go in the same way, so only the purge flag makes the difference between
    // the two files.
    temp = blob_p();
    kept = blob_p();
    ASSERT_TRUE(d.close());
    ASSERT_TRUE(d.open(true, 0, where(), utf8text("d.dpt"), utf8text("quibdot")));
    wattleoinfo_t oi{};
    // After the reopen the archive is opened by name again, and id and root are set anew for the
    // checks below.
    ASSERT_TRUE(d.openarch(utf8text("docs"), oi, id));
    root = d.getroot(id);
    blob_p back;
    EXPECT_FALSE(d.fetch(archnodesl_t(id, root, slot), back));
    // The kept file is still in the second of the two slots, so the loss of the temporary one did
    // not move it down.
    EXPECT_EQ("kept", label(archnodesl_t(id, root, slot + 1)));
}

TEST_F(DepotFilesTest, TheCacheEmptiesAtItsLimit) {
    // One more than the cache holds, so that the last file meets a full cache.
    std::uint32_t const n = depot_t::cachelimit + 1;
    std::uint32_t const first = d.insertslots(id, root, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        blob_p b;
        ASSERT_TRUE(d.create(archnodesl_t(id, root, first + i), utf8text("f" + std::to_string(i)),
                             depot_t::getblobcinfo(0), b));
        // Committed while the handle is still held, since the file has to be readable after the
        // cache lets it go.
        EXPECT_TRUE(b->commitupdates());
    }
    // The full cache is emptied as a whole and not one file at a time, so only the last file is in
    // it.
    EXPECT_EQ(1u, d.getncached());
    for (std::uint32_t i = 0; i < 3; ++i) {
        blob_p b;
        ASSERT_TRUE(d.fetch(archnodesl_t(id, root, first), b));
    }
    // The first fetch brings f0 back in beside the last file; the two that follow find it there
    // and add nothing.
    EXPECT_EQ(2u, d.getncached());
    EXPECT_EQ("f0", label(archnodesl_t(id, root, first)));
}

}  // namespace
