// The document depots: the site depot opened at power-up, read chunk by
// chunk, and the second depot, opened only when the configuration names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adt/types/adtsys.h"
#include "dbadbs.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "ledrakit.h"
#include "listkit.h"

namespace {

namespace fs = std::filesystem;
using kvn::archnodesl_t;
using kvn::buffer_t;
using kvn::path_t;
using kvn::pospos_t;
using kvn::ucard_t;
using ledrakit::entry;
using ledrakit::s8;
using ledrakit::text;
using listkit::probe_t;

// The string is given its full size before the copy so that saveto() has room, then cut to the
// count left in n. An empty buffer skips the copy and gives an empty string.
std::string bytesof(buffer_t const & b) {
    std::string out(b.getsize(), '\0');
    std::uint32_t n = b.getsize();
    if (n != 0) b.saveto(out.data(), n);
    out.resize(n);
    return out;
}

// Paths inside a depot are built with true as the second argument, where the folders on disk in
// these tests use false.
path_t archpath(char const * p) { return path_t(s8(p), true); }

// The letters repeat every 23 bytes, which does not divide the chunk size of 1000. The second
// chunk therefore starts 11 letters after the first, and chunks that are swapped, repeated or
// dropped change the text.
std::string pattern(std::size_t n, char seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = char(seed + i % 23);
    return s;
}

class DepotTest : public ::testing::Test {
protected:
    // The sizes are chosen against the chunk size of 1000: 4500 bytes make four full chunks and
    // one of 500, 2500 bytes make two full chunks and one of 500. The short last chunk shows that
    // no padding is read back.
    void SetUp() override {
        fs::create_directories(home.path("docs/img"));
        kvntest::putfile(home.path("docs/index.html"), "<p>hello</p>");
        kvntest::putfile(home.path("docs/site.css"), pattern(4500, 'a'));
        kvntest::putfile(home.path("docs/img/logo.png"), pattern(2500, 'A'));
        ASSERT_TRUE(listkit::writedepot(home.folder(), "site.dpt", home.path("docs"), 1000));
    }
    kvn::config_t config(std::string const & site) const {
        return listkit::configof(cfgdir.path(), entry("path", "dba=" + home.path("dba")) + entry("site", site));
    }
    // The blob's bytes read chunk by chunk, each offset checked to follow
    // the one before.
    std::string readall(bool second, archnodesl_t const & at, std::uint32_t & chunks) {
        std::string out;
        ucard_t offset = 0;
        buffer_t chunk;
        chunks = 0;
        pospos_t cursor = engine.movefirst(second, at, offset, chunk);
        // Offsets count chunks, not bytes: whatever the first one is, the next must be exactly one
        // more.
        ucard_t expected = offset;
        while (cursor.isnotnil()) {
            EXPECT_EQ(expected, offset);
            ++expected;
            ++chunks;
            out += bytesof(chunk);
            // The cursor is moved in place and turns nil after the last chunk, which ends the loop
            // before the buffer is added again.
            engine.movenext(second, at, cursor, offset, chunk);
        }
        return out;
    }

    ledrakit::home_t home;
    kvntest::tempdir_t cfgdir;
    probe_t engine;
};

TEST_F(DepotTest, FilesOfTheSiteDepotReadChunkByChunk) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    archnodesl_t const css = engine.mapresource(false, archpath("/site"), s8("site.css"));
    ASSERT_TRUE(css.node.isnotnil());
    // The locator is a node and a slot, and asking for the label of that slot must lead back to
    // the name that was looked up.
    EXPECT_EQ("site.css", text(engine.slotlabel(false, css.node, css.slot)));
    std::uint32_t chunks = 0;
    EXPECT_EQ(pattern(4500, 'a'), readall(false, css, chunks));
    EXPECT_EQ(5u, chunks);
    archnodesl_t const logo = engine.mapresource(false, archpath("/site/img"), s8("logo.png"));
    ASSERT_TRUE(logo.node.isnotnil());
    EXPECT_EQ(pattern(2500, 'A'), readall(false, logo, chunks));
    EXPECT_EQ(3u, chunks);
    EXPECT_TRUE(engine.mappath(false, archpath("/site/img")).isnotnil());
    EXPECT_TRUE(engine.mappath(false, archpath("/site/none")).isnil());
}

// Two files read at once, a chunk of each in turn, each under its own
// taking of the lock.
TEST_F(DepotTest, ReadsOfTwoFilesInterleave) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    archnodesl_t const css = engine.mapresource(false, archpath("/site"), s8("site.css"));
    archnodesl_t const logo = engine.mapresource(false, archpath("/site/img"), s8("logo.png"));
    ucard_t o1 = 0, o2 = 0;
    buffer_t c1, c2;
    // Each read keeps its own cursor, offset and buffer. The engine must hold no reading position
    // of its own between calls, or the two files would mix.
    pospos_t k1 = engine.movefirst(false, css, o1, c1), k2 = engine.movefirst(false, logo, o2, c2);
    std::string a = bytesof(c1), b = bytesof(c2);
    while (k1.isnotnil() || k2.isnotnil()) {
        // A cursor that is already nil is not moved again, since the smaller file ends after three
        // chunks and the other goes on to five. The bytes are added only when the move succeeds,
        // so what the buffer holds past the end does not count.
        if (k1.isnotnil() && engine.movenext(false, css, k1, o1, c1).isnotnil()) a += bytesof(c1);
        if (k2.isnotnil() && engine.movenext(false, logo, k2, o2, c2).isnotnil()) b += bytesof(c2);
    }
    EXPECT_EQ(pattern(4500, 'a'), a);
    EXPECT_EQ(pattern(2500, 'A'), b);
}

TEST_F(DepotTest, ALabelNotInTheNodeGivesANilLocator) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    // The two places fail differently, one a node without that label and the other no node at all,
    // and both must give the same nil locator.
    for (char const * where : {"/site", "/nowhere"}) {
        archnodesl_t const none = engine.mapresource(false, archpath(where), s8("missing.html"));
        EXPECT_TRUE(none.node.isnil()) << where;
        // The value 77 is a marker: reading from a nil locator must return a nil cursor and leave
        // the offset untouched.
        ucard_t offset = 77;
        buffer_t chunk;
        EXPECT_TRUE(engine.movefirst(false, none, offset, chunk).isnil());
        EXPECT_EQ(77u, offset);
    }
}

TEST_F(DepotTest, TheSlotsOfANodeAndTheirLabels) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    pospos_t const site = engine.mappath(false, archpath("/site"));
    ASSERT_TRUE(site.isnotnil());
    // The three slots are the first one, which holds no file, and the two files of docs. The
    // folder img is not among them; it is a node of its own, reached by its path.
    std::uint32_t const n = engine.slotcount(false, site);
    ASSERT_EQ(3u, n);
    // The root's first slot holds no file.
    EXPECT_TRUE(engine.slotlabel(false, site, 0).isempty());
    std::vector<std::string> labels;
    for (std::uint32_t i = 1; i < n; ++i) labels.push_back(text(engine.slotlabel(false, site, i)));
    // The labels are sorted because the test does not rely on the order in which the depot keeps
    // its files.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ((std::vector<std::string>{"index.html", "site.css"}), labels);
}

// Left unopened, the second depot fails every call with the depot's error,
// and its lock is free again afterwards.
TEST_F(DepotTest, AnUnopenedSecondDepotFailsWithTheLockReleased) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    EXPECT_RAISES(kvn::err_nilread, engine.mappath(true, archpath("/site")));
    EXPECT_RAISES(kvn::err_nilread, engine.slotcount(true, pospos_t()));
    bool taken = false;
    // The lock is tried from another thread, because a lock that one thread may take twice would
    // hide a missed release if tried from this one. The id starts at 9, so the 0 read back must
    // have been written by lockdepot().
    ASSERT_TRUE(kvntest::runonthread([&] {
        std::uint32_t id = 9;
        engine.lockdepot(true, id);
        taken = true;
        EXPECT_EQ(0u, id);
        engine.unlockdepot(true);
    }));
    EXPECT_TRUE(taken);
}

TEST_F(DepotTest, TheSecondDepotOpensWhenTheSiteEntryNamesIt) {
    // The folder given to writedepot() becomes "/site" in either depot, so ads/adimages on disk is
    // read as /site/adimages.
    fs::create_directories(home.path("ads/adimages"));
    kvntest::putfile(home.path("ads/adimages/a1.gif"), pattern(1500, '0'));
    ASSERT_TRUE(listkit::writedepot(home.folder(), "adverts.dpt", home.path("ads"), 1000));
    ASSERT_TRUE(engine.powerup(config("file=site.dpt\r\n      &adverts=adverts.dpt")));
    archnodesl_t const ad = engine.mapresource(true, archpath("/site/adimages"), s8("a1.gif"));
    ASSERT_TRUE(ad.node.isnotnil());
    std::uint32_t chunks = 0;
    EXPECT_EQ(pattern(1500, '0'), readall(true, ad, chunks));
    // The site depot is the other file.
    EXPECT_TRUE(engine.mapresource(false, archpath("/site/adimages"), s8("a1.gif")).node.isnil());
    engine.shutdown();
    // Shut-down must close the second depot as well, after which it fails like one that was not
    // opened.
    EXPECT_RAISES(kvn::err_nilread, engine.mappath(true, archpath("/site")));
}

// A second depot that is named but does not open leaves power-up to the
// site depot.
TEST_F(DepotTest, ANamedSecondDepotThatDoesNotOpenIsLeftUnopened) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt\r\n      &adverts=missing.dpt")));
    EXPECT_RAISES(kvn::err_nilread, engine.mappath(true, archpath("/site")));
    EXPECT_TRUE(engine.mappath(false, archpath("/site")).isnotnil());
}

TEST_F(DepotTest, ADepotLockThatCannotBeTakenRaises) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    // From here the site lock can no longer be taken. Both calls must raise rather than read the
    // depot without the lock, and the nil position in the second call is not reached.
    engine.cancelsitelock();
    EXPECT_RAISES(kvn::err_range, engine.mappath(false, archpath("/site")));
    EXPECT_RAISES(kvn::err_range, engine.slotcount(false, pospos_t()));
}

TEST_F(DepotTest, ShutDownClosesTheSiteDepot) {
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    engine.shutdown();
    EXPECT_RAISES(kvn::err_nilread, engine.mappath(false, archpath("/site")));
    // Shut-down leaves the engine able to open the same depot file again.
    ASSERT_TRUE(engine.powerup(config("file=site.dpt")));
    EXPECT_TRUE(engine.mappath(false, archpath("/site")).isnotnil());
}

}  // namespace
