// Paths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtpkt.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

// The flag true selects the standard form, in which a leading "C:" is split off as the hive; with
// false the same kind of text stays in the track.
path_t pth(char const * t) { return path_t(s8(t), true); }

// Walks from the top of the stack downwards. The expected lists below are in reading order, so a
// reduced path has its first component on top.
std::vector<std::string> stacktexts(kvn::stack_t const & s) {
    std::vector<std::string> r;
    for (pos_t p = s.gettop(); p.isnotnil(); s.descend(p))
        r.push_back(std8(static_cast<string_t const &>(s.getelt(p, 0))));
    return r;
}

}  // namespace

TEST(Path, DefaultsAndTraits) {
    path_t const p;
    EXPECT_EQ(".", std8(p));
    EXPECT_TRUE(p.isstd());
    EXPECT_TRUE(p.isdot());
    EXPECT_EQ(2u, p.getwidth());
    EXPECT_EQ(2u, path_t::getstdsep().getwidth());
    EXPECT_TRUE(path_t::getsyssep() == s8("/"));
    path_t const c(s8("C:"), true);
    EXPECT_EQ("C:", std8(c.gethive()));
    // A hive alone leaves the track empty; it does not turn into the "." of a default path.
    EXPECT_TRUE(c.isempty());
    path_t const d(s8("C:/dir/f.txt"), true);
    EXPECT_EQ("C:", std8(d.gethive()));
    // The text of a path is its track only, without the hive; getfulltext, used below, puts the
    // part in front back on.
    EXPECT_EQ("/dir/f.txt", std8(d));
    // The system form here knows no drives.
    path_t const sys(s8("a:b/c"), false);
    EXPECT_TRUE(sys.gethive().isempty());
    EXPECT_EQ("a:b/c", std8(sys));
    path_t const r = path_t::rootof(s8("/mnt"));
    EXPECT_EQ("/", std8(r));
    EXPECT_EQ("/mnt/", std8(r.getfulltext()));
}

TEST(Path, RewritesTheTrackWithItsTraits) {
    path_t p = pth("../x.y");
    // Changing the dot character rewrites each dot in the track, those of ".." as well as the one
    // inside the name x.y.
    p.setdot(s8("_"));
    EXPECT_EQ("__/x_y", std8(p));
    path_t q = pth("a/b/c");
    q.setsep(s8("\\"));
    EXPECT_EQ("a\\b\\c", std8(q));
    EXPECT_FALSE(q.isstd());
    EXPECT_EQ("a/b/c", std8(q.getstd()));
    // Matching holds across different separators, so the backslash track still equals the standard
    // one.
    EXPECT_TRUE(q.match(pth("a/b/c")).eq());
}

TEST(Path, Shape) {
    path_t e(path_t(), s8(""));
    e.settrack(string_t());
    // Terminating an empty track yields "/", which makes the path absolute. A second call finds
    // the separator in place and adds none.
    e.terminate();
    EXPECT_EQ("/", std8(e));
    EXPECT_FALSE(e.isrelative());
    EXPECT_EQ("/", std8(e.terminate()));
    EXPECT_EQ("a", std8(pth("//a").relativize()));
    // Stripping the root leaves ".", not an empty track.
    EXPECT_EQ(".", std8(pth("/").relativize()));
    EXPECT_EQ("/a", std8(pth("a").unrelativize()));
    EXPECT_EQ("a/b", std8(pth("a/b/").unterminate()));
    EXPECT_TRUE(pth("a/").isterminal());
    // The separator of a bare root marks the root and does not count as a terminator.
    EXPECT_FALSE(pth("/").isterminal());
    EXPECT_EQ("a/b", std8(pth("a").append(s8("b"))));
    EXPECT_EQ("a/b", std8(pth("a/").append(s8("b"))));
    EXPECT_EQ("C:/x/y", std8(path_t(s8("C:/x"), true).concat(s8("y"))));
    EXPECT_EQ("/y", std8(pth("/").concat(pth("/").gettrack(), s8("y"))));
    // Built from another path and a flag, the new path takes over only whether that path is
    // relative: "." for a relative one, "/" for an absolute one.
    EXPECT_EQ(".", std8(path_t(pth("a/b"), true)));
    EXPECT_EQ("/", std8(path_t(pth("/a/b"), true)));
}

TEST(Path, ReducesAndNormalises) {
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), stacktexts(pth("a/./b/../c").reduce(false)));
    // The first ".." has no name before it to cancel and stays. The second cancels x, and the
    // third again finds no name, which leaves two of them before y.
    EXPECT_EQ((std::vector<std::string>{"..", "..", "y"}), stacktexts(pth("../x/../../y").reduce(false)));
    // Nothing lies above the root: a cut there is dropped.
    EXPECT_EQ((std::vector<std::string>{"a"}), stacktexts(pth("/../a").reduce(false)));
    // A dump keeps each component as written, with an empty first one standing for the root.
    EXPECT_EQ((std::vector<std::string>{"", "a", ".", "..", "b"}), stacktexts(pth("/a/./../b").dump(false)));
    struct {
        char const * track;
        char const * norm;
    } const cases[] = {
        {"a/b/../c", "a/c/"}, {"/", "/"},    {".", "./"},          {"./a", "a/"},
        {"a//b", "a/b/"},     {"..", "../"}, {"/../etc", "/etc/"}, {"a/..", "./"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.track);
        // The normal form ends in a separator, and with false a doubled separator counts as one.
        EXPECT_EQ(c.norm, std8(pth(c.track).getnorm(false)));
    }
    EXPECT_EQ("C:/a/", std8(path_t(s8("C:/x/../a"), true).getcanon(false)));
    EXPECT_EQ("a/", std8(pth("a/b/..").normalize(false)));
}

TEST(Path, UndoubledNormalFormReadsBackAsTheSameComponents) {
    struct {
        char const * track;
        char const * norm;
    } const cases[] = {
        // A doubled separator is a literal one inside a component, which
        // is written doubled again: never a cut that was not there.
        {"a//..", "a//../"}, {"a//b", "a//b/"}, {"a///b", "a///b/"}, {"//x", "//x/"},
        {"/a//b", "/a//b/"}, {"a/../b", "b/"},  {"/../a", "/a/"},    {".", "./"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.track);
        // In "a//.." the doubled separator belongs to the name, so the dots after it are part of
        // that same component and cancel nothing.
        EXPECT_EQ(c.norm, std8(pth(c.track).getnorm(true)));
    }
    // Normalising twice changes nothing, and the normal text reduces to
    // the same components, for tracks made of awkward pieces.
    char const * const pieces[] = {"a", "/", ".", "..", "b"};
    // The fixed seed gives the same 2000 tracks on every run, each of zero to seven pieces.
    // Neighbouring pieces can merge, as two dots into "..".
    std::mt19937 gen(2024);
    for (int run = 0; run < 2000; ++run) {
        std::string t;
        for (int n = int(gen() % 8); n-- > 0;) t += pieces[gen() % 5];
        SCOPED_TRACE(t);
        for (bool undouble : {false, true}) {
            path_t const p = pth(t.c_str());
            string_t const once = p.getnorm(undouble);
            // The copy brings over the traits of p; settrack then replaces the track alone, so the
            // normal text is read under the same rules as the original.
            path_t again(p);
            again.settrack(once);
            EXPECT_EQ(std8(once), std8(again.getnorm(undouble))) << undouble;
            EXPECT_EQ(stacktexts(p.reduce(undouble)), stacktexts(again.reduce(undouble))) << undouble;
        }
    }
}

TEST(Path, PrefixAndTrail) {
    struct {
        char const * track;
        char const * prefix;
        char const * trail;
    } const cases[] = {
        {"a/b", "a", "b"}, {"/b", "/", "b"}, {"a/b/", "a/b", ""},
        {"b", ".", "b"},   {".", ".", ""},   {"a/b/c", "a/b", "c"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.track);
        string_t trail;
        // The prefix is never empty: "/b" keeps the root and "b" gives ".". A track ending in a
        // separator has an empty trail.
        EXPECT_EQ(c.prefix, std8(pth(c.track).getprefix(trail)));
        EXPECT_EQ(c.trail, std8(trail));
        EXPECT_EQ(c.trail, std8(pth(c.track).gettrail()));
    }
    path_t p = pth("a/b");
    p.settrail(s8("c"));
    EXPECT_EQ("a/c", std8(p));
    path_t q = pth("a/b/");
    // The trail of "a/b/" is empty, so the new one is added after the separator where "a/b" had
    // its b replaced.
    q.settrail(s8("c"));
    EXPECT_EQ("a/b/c", std8(q));
}

TEST(Path, RelativeToABase) {
    path_t p = pth("/a/b");
    // The result leads from the path itself to the argument: from /a/b one step up out of b, then
    // down into c/d. Equal places give "./".
    p.makewrt(pth("/a/c/d"));
    EXPECT_EQ("../c/d/", std8(p));
    path_t same = pth("/a/b");
    same.makewrt(pth("/a/b/"));
    EXPECT_EQ("./", std8(same));
    path_t mixed = pth("a/b");
    mixed.makewrt(pth("/a"));
    EXPECT_EQ("a/b", std8(mixed));  // one relative, one absolute: unchanged
    EXPECT_EQ("../../x/", std8(pth("/p/q").getwrt(pth("/x"))));
}

TEST(Path, ComparesCanonicalText) {
    // Equality goes by the normal form, so a closing separator, "." and a cancelled name make no
    // difference, but the root does.
    EXPECT_TRUE(pth("a/b") == pth("a/./b/"));
    EXPECT_TRUE(pth("a/b") == pth("a/c/../b"));
    EXPECT_TRUE(pth("a/b") != pth("/a/b"));
    EXPECT_TRUE(path_t::compare(pth("a"), pth("b")).lt());
}

TEST(Path, ConfinesNamesFromOutside) {
    struct {
        char const * name;
        bool ok;
        char const * result;
    } const cases[] = {
        {"f.txt", true, "/srv/f.txt"}, {"sub/./f", true, "/srv/sub/f"},
        {"sub/../f", true, "/srv/f"},  {"../etc/passwd", false, "/srv"},
        {"a/../../x", false, "/srv"},  {"/etc/passwd", false, "/srv"},
        {"C:x", false, "/srv"},        {"", false, "/srv"},
        {".", false, "/srv"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.name);
        path_t p = pth("/srv");
        // A name is refused when it is empty, absolute, has a hive, reduces to nothing or climbs
        // above the base. "sub/../f" stays below it, while "a/../../x" cancels a and then climbs.
        // A refusal leaves the path unchanged.
        EXPECT_EQ(c.ok, p.appendconfined(s8(c.name)));
        EXPECT_EQ(c.result, std8(p));
    }
}

TEST(Path, AConfinedNameNeverMakesItsBaseAbsolute) {
    struct {
        char const * base;
        char const * name;
        char const * hive;
        char const * track;
    } const cases[] = {
        {"", "etc", "", "etc"},    {"C:", "etc", "C:", "etc"}, {"", "a/./b", "", "a/b"},
        {".", "etc", "", "./etc"}, {"rel", "x", "", "rel/x"},  {"C:/", "etc", "C:", "/etc"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        path_t p = pth(c.base);
        // Taken before the append, which changes p. An empty track must get no separator in front
        // of the name, or "etc" would become the absolute "/etc". The name is reduced, as "a/./b"
        // to "a/b", but the base keeps its text, as in "./etc".
        bool const relative = p.isrelative();
        ASSERT_TRUE(p.appendconfined(s8(c.name)));
        EXPECT_EQ(c.hive, std8(p.gethive()));
        EXPECT_EQ(c.track, std8(p));
        EXPECT_EQ(relative, p.isrelative());
    }
}

TEST(Path, RoundTripsItsSerialisedFormAndRefusesATruncatedOne) {
    path_t p(s8("C:"), s8("/x/y"), s8("\\"), s8("_"), s8("^"));
    packetbuf_t pb(bo_big, true);
    // The refused call must write nothing: the read below starts at 0 and has to end exactly at
    // the size of the buffer.
    EXPECT_FALSE(p.serialize(pb, false));
    ASSERT_TRUE(p.serialize(pb, true));
    path_t q;
    std::uint32_t pos = 0;
    ASSERT_TRUE(q.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(q.hastraits(p));
    EXPECT_EQ("C:", std8(q.gethive()));
    EXPECT_EQ("/x/y", std8(q));
    packetbuf_t cut(bo_big, true);
    // One byte short. The failed read has to put pos back to 0 and leave r as the default path it
    // was.
    cut.loadfrom(pb.gethdl(), pb.getsize() - 1);
    path_t r;
    pos = 0;
    EXPECT_FALSE(r.deserialize(cut, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(r.isdot());
    EXPECT_TRUE(r.isstd());
}
