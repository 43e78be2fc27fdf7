// Profiles: trees of environment blocks.
#include <gtest/gtest.h>

#include "adt/files/adtprf.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;

// Builds small profiles, trees in which each node holds as many environment blocks as the grade
// says, one per slot, and checks counting, name paths, searching, conversion to and from folder
// trees, and serialising. block makes a named block with a chosen number of properties, and
// shaped_t sets four of them into the tree that many tests start from. Nodes are reached by
// position and blocks by position and slot, so most expected numbers below can be worked out from
// that one shape.
environ_t block(char const * name, std::uint32_t props) {
    environ_t e(s8(name), path_t(), 1);
    // The properties share one name yet count one by one, so block("r", 3) holds 3.
    for (std::uint32_t i = 0; i < props; ++i) e.addprop(property_t(s8("p")), 0);
    return e;
}

// r with children a (child b) and c, grade 1.
struct shaped_t {
    profile_t p{1, 8};
    pos_t r, a, b, c;
    // The order matters, as each call needs a position made before it: a goes under r, c next to
    // a, b under a. Together the blocks hold 3 + 1 + 0 + 2 = 6 properties.
    shaped_t() {
        r = p.newroot(block("r", 3), 0);
        a = p.putedown(block("a", 1), r, 0);
        c = p.putenext(block("c", 0), a, 0);
        b = p.putedown(block("b", 2), a, 0);
    }
};

}  // namespace

TEST(Profile, CountsNodesSlotsAndProperties) {
    EXPECT_EQ(0u, profile_t(1, 8).count(profile_t::cnt_nodes, tree_t::nolimit));
    shaped_t t;
    // The depth tells how many levels below the start are counted: 0 is r alone, 1 adds a and c
    // for 3, and nolimit adds b for 4.
    EXPECT_EQ(1u, t.p.count(profile_t::cnt_nodes, 0));
    EXPECT_EQ(4u, t.p.count(profile_t::cnt_nodes, tree_t::nolimit));
    EXPECT_EQ(3u, t.p.count(profile_t::cnt_nodes, 1));
    EXPECT_EQ(3u, t.p.count(profile_t::cnt_slots, 1));
    EXPECT_EQ(3u, t.p.count(profile_t::cnt_props, 0));
    EXPECT_EQ(6u, t.p.count(profile_t::cnt_props, tree_t::nolimit));
    // Kinds joined with | are added up: 4 nodes + 6 properties = 10.
    EXPECT_EQ(10u, t.p.count(profile_t::cnt_nodes | profile_t::cnt_props, tree_t::nolimit));
    // Counting upwards includes the start node: a and r make 2, r alone makes 1, and b, a and r
    // make 3.
    EXPECT_EQ(2u, t.p.countances(t.a, profile_t::cnt_nodes, 1));
    EXPECT_EQ(1u, t.p.countances(t.r, profile_t::cnt_nodes, 1));
    EXPECT_EQ(3u, t.p.countances(t.b, profile_t::cnt_nodes, tree_t::nolimit));
    // The node itself is one of its siblings: a and c make 2, and a root has only itself.
    EXPECT_EQ(2u, t.p.countsib(t.c, profile_t::cnt_nodes));
    EXPECT_EQ(1u, t.p.countsib(t.r, profile_t::cnt_nodes));
    EXPECT_EQ(2u, t.p.countdesce(t.a, profile_t::cnt_nodes, 1));
    EXPECT_RAISES(err_position, t.p.countent(pos_t(), profile_t::cnt_nodes));
    profile_t two(2, 8);
    two.newroot();
    // Slots count even when no block was given: one node of grade 2 has 2.
    EXPECT_EQ(2u, two.count(profile_t::cnt_slots, 0));
}

TEST(Profile, NamePathsAndNodesByPath) {
    shaped_t t;
    path_t const way = t.p.getnpath(t.r, t.b, 0);
    // A path that starts at the root gets a leading slash; one that starts lower down, as from a,
    // does not.
    EXPECT_TRUE(way.gettrack() == s8("/r/a/b/"));
    EXPECT_TRUE(t.p.getnpath(t.a, t.b, 0).gettrack() == s8("a/b/"));
    EXPECT_TRUE(t.p.getpnode(t.r, path_t(s8("r/a/b"), true), 0) == t.b);
    EXPECT_TRUE(t.p.getpnode(t.r, path_t(s8("r/c"), true), 0) == t.c);
    // The first name in the path has to be that of the start node, so x fails at r before a is
    // looked for. A missing child gives a nil position too, not an error.
    EXPECT_TRUE(t.p.getpnode(t.r, path_t(s8("x/a"), true), 0).isnil());
    EXPECT_TRUE(t.p.getpnode(t.r, path_t(s8("r/z"), true), 0).isnil());
    EXPECT_TRUE(t.p.getpnode(t.r, path_t(s8(""), true), 0) == t.r);
}

TEST(Profile, RepathGivesEveryBlockTheWayAboveIt) {
    shaped_t t;
    t.p.repath(t.r, 0);
    EXPECT_TRUE(t.p.getenv(t.r, 0).getname() == s8("r"));
    // A block's path is the way to its parent, without its own name: /r for a. The full path adds
    // the name, giving /r/a/b for b.
    EXPECT_TRUE(t.p.getenv(t.a, 0).getpath().gettrack() == s8("/r"));
    EXPECT_TRUE(t.p.getenv(t.b, 0).getfullpath().gettrack() == s8("/r/a/b"));
    // Only the paths change; b keeps its 2 properties.
    EXPECT_EQ(2u, t.p.getenv(t.b, 0).getcount());
}

TEST(Profile, FindsBlocksBreadthFirst) {
    profile_t p(2, 8);
    pos_t const r = p.newroot(block("r", 0), 0);
    pos_t const a = p.putedown(block("a", 0), r, 0);
    pos_t const deep = p.putedown(block("t", 0), a, 0);
    pos_t const near = p.putenext(block("x", 0), a, 0);
    // near gets a second t, one level higher than deep and in slot 1. Going down through a first
    // would meet deep; going level by level meets near.
    p.setenv(near, block("t", 0), 1);
    poslot_t where;
    ASSERT_TRUE(p.findenv(r, s8("t"), where));
    EXPECT_TRUE(where.getpos() == near);
    EXPECT_EQ(1u, where.getslot());
    // near is a sibling of a and not below it, so a search from a finds deep. The name is given by
    // a block this time.
    ASSERT_TRUE(p.findenv(a, block("t", 0), where));
    EXPECT_TRUE(where.getpos() == deep);
    poslot_t const before = where;
    EXPECT_FALSE(p.findenv(r, s8("none"), where));
    // A search that finds nothing leaves where as it was, so callers have to look at the result.
    EXPECT_TRUE(where.getpos() == before.getpos());
    environ_t placed(s8("q"), path_t(s8("/somewhere/"), true), 1);
    p.setenv(deep, placed, 0);
    ASSERT_TRUE(p.findenv(r, path_t(s8("/somewhere/"), true), where));
    EXPECT_TRUE(where.getpos() == deep);
}

TEST(Profile, ConvertsToATreeOfFolders) {
    EXPECT_TRUE(profile_t().getasdir().isempty());
    profile_t one(2, 8);
    pos_t const r = one.newroot(block("first", 2), 0);
    one.setenv(r, block("second", 1), 1);
    dir_t const d = one.getasdir();
    ASSERT_EQ(1u, d.countnodes());
    // The grade comes along: one node with two slots becomes one node with two folders.
    EXPECT_EQ(2u, d.getgrade());
    EXPECT_TRUE(d.getfolder(d.getroot(), 0).getname() == s8("first"));
    EXPECT_TRUE(d.getfolder(d.getroot(), 1).getname() == s8("second"));
    EXPECT_EQ(2u, d.getfolder(d.getroot(), 0).getcount());
    // Given a slot, only that one is taken: the result has grade 1 and the second block lands in
    // slot 0.
    dir_t const s = one.getasdir(r, 1);
    EXPECT_EQ(1u, s.getgrade());
    EXPECT_TRUE(s.getfolder(s.getroot(), 0).getname() == s8("second"));
    // The shape and sibling order come along.
    shaped_t t;
    dir_t const whole = t.p.getasdir();
    EXPECT_EQ(4u, whole.countnodes());
    pos_t const a = whole.getchild(whole.getroot());
    EXPECT_TRUE(whole.getfolder(a, 0).getname() == s8("a"));
    EXPECT_TRUE(whole.getfolder(whole.getnext(a), 0).getname() == s8("c"));
    EXPECT_TRUE(whole.getfolder(whole.getchild(a), 0).getname() == s8("b"));
}

TEST(Profile, TakesATreeOfFolders) {
    shaped_t t;
    dir_t const d = t.p.getasdir();
    // Another grade replaces the profile.
    profile_t other(3, 8);
    other.newroot();
    other.setfromdir(d);
    // With grades 3 and 1 the two trees cannot be joined, so the former root goes and only the 4
    // new nodes remain.
    EXPECT_EQ(1u, other.getgrade());
    EXPECT_EQ(4u, other.countnodes());
    EXPECT_TRUE(other.getenv(other.down(other.getroot()), 0).getname() == s8("a"));
    // The same grade keeps the former tree as the new root's last child.
    profile_t same(1, 8);
    pos_t const old = same.newroot(block("old", 0), 0);
    same.setfromdir(d);
    // 4 nodes from the folders and the old one make 5.
    EXPECT_EQ(5u, same.countnodes());
    EXPECT_TRUE(same.getenv(same.getroot(), 0).getname() == s8("r"));
    // The old root keeps its position when it moves under the new one, behind a and c.
    EXPECT_TRUE(same.downl(same.getroot()) == old);
    EXPECT_TRUE(same.getenv(same.down(same.getroot()), 0).getname() == s8("a"));
    // An empty tree empties the profile.
    same.setfromdir(dir_t(1, 8));
    EXPECT_TRUE(same.isempty());
    profile_t const built(d);
    EXPECT_EQ(4u, built.countnodes());
}

TEST(Profile, RefusesElementsThatAreNotBlocks) {
    tree_t t(tid_string, 1, 4);
    // A tree of strings is refused when the profile is constructed, before any block could be read
    // from it.
    EXPECT_RAISES(err_type, profile_t{t});
    profile_t p(1, 4);
    EXPECT_RAISES(err_position, p.getenv(pos_t(), 0));
}

TEST(Profile, ReadsOnlyTreesOfBlocks) {
    shaped_t t;
    tree_t strings(tid_string, 1, 4);
    strings.makeroot(rvalue_t(s8("not a block")), 0);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(t.p.serialize(pb, true));
    // Two trees lie one behind the other in the packet, so the size after the first is where the
    // second begins.
    std::uint32_t const first = pb.getsize();
    ASSERT_TRUE(strings.serialize(pb, true));
    std::uint32_t pos = 0;
    profile_t read;
    ASSERT_TRUE(read.deserialize(pb, pos));
    EXPECT_EQ(first, pos);
    EXPECT_EQ(4u, read.countnodes());
    EXPECT_TRUE(read.getenv(read.getroot(), 0).getname() == s8("r"));
    // The second tree holds strings. The refusal leaves both pos and the profile already read as
    // they were, so a caller can try another type from the same place.
    EXPECT_FALSE(read.deserialize(pb, pos));
    EXPECT_EQ(first, pos);
    EXPECT_EQ(4u, read.countnodes());
}
