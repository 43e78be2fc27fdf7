// The tree of folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/files/adtdir.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

path_t dirpath(char const * t) { return path_t(s8(t), true); }

// The last argument is the folder's grade. At grade 0 a folder has no slots for files, so the
// trees built from it hold no file entries until a test sets a graded folder.
folder_t fold(char const * path, char const * name) { return folder_t(dirpath(path), s8(name), 0); }

// The names of the children of pos, in order.
std::string children(dir_t const & d, pos_t const & pos) {
    std::string r;
    // The walk takes the first child and then follows the sibling links until the position is nil.
    // A leaf therefore gives the empty string, and a folder set in a slot other than 0 would not
    // show by its name here.
    for (pos_t c = d.getchild(pos); c.isnotnil(); c = d.getnext(c)) {
        if (!r.empty()) r += ",";
        r += std8(d.getfolder(c, 0).getname());
    }
    return r;
}

// r with children a (child x) and b.
struct sample_t {
    dir_t d{1, 10};
    pos_t r, a, b, x;
    sample_t() {
        // The order matters: each position returned is the parent for a later call. putfdownl adds
        // behind the children already there, so a comes before b, while putfdown adds in front.
        // The folders carry paths under "/top", yet the tree has no node of that name; several
        // tests rely on this to tell stored paths from those derived from nodes.
        r = d.newroot(fold("/top", "r"), 0);
        a = d.putfdownl(fold("/top/r", "a"), r, 0);
        b = d.putfdownl(fold("/top/r", "b"), r, 0);
        x = d.putfdown(fold("/top/r/a", "x"), a, 0);
    }
};

}  // namespace

TEST(Dir, EmptyTrees) {
    dir_t const none;
    EXPECT_TRUE(none.isempty());
    EXPECT_EQ(0u, none.count(dir_t::cnt_nodes | dir_t::cnt_slots | dir_t::cnt_entries, 5));
    dir_t const made(3, 10);
    // Grade and content are separate: a tree made with three slots per node is still empty, and
    // counts no slots, until it has a node.
    EXPECT_TRUE(made.isempty());
    EXPECT_EQ(3u, made.getgrade());
    EXPECT_EQ(0u, made.count(dir_t::cnt_slots, 0));
    EXPECT_EQ(tid_dir, made.getvt());
    // Two trees without nodes compare as nd() even when they are the same object, so callers can't
    // expect equality here.
    EXPECT_TRUE(dir_t::compare(made, made).nd());
    // The default-made tree has no grade and so no slot to put a root's folder in.
    EXPECT_RAISES(err_empty, dir_t().newroot(folder_t(), 0));
}

TEST(Dir, PlacesNodes) {
    sample_t s;
    EXPECT_EQ("a,b", children(s.d, s.r));
    EXPECT_EQ("x", children(s.d, s.a));
    // The positions stay good while other nodes are added: s.a serves as the anchor again below,
    // and c is used long after its own insertion.
    pos_t const c = s.d.putfnext(fold("/top/r", "c"), s.a, 0);
    EXPECT_EQ("a,c,b", children(s.d, s.r));
    s.d.putfprev(fold("/top/r", "z"), s.a, 0);
    EXPECT_EQ("z,a,c,b", children(s.d, s.r));
    s.d.putfdown(fold("/top/r", "first"), s.r, 0);
    EXPECT_EQ("first,z,a,c,b", children(s.d, s.r));
    EXPECT_TRUE(s.d.getparent(c) == s.r);
    // A new parent in a node's place.
    pos_t const up = s.d.putfup(fold("/top/r", "up"), c, 0);
    EXPECT_EQ("first,z,a,up,b", children(s.d, s.r));
    EXPECT_EQ("c", children(s.d, up));
    pos_t const top = s.d.putfup(fold("/", "top"), s.r, 0);
    EXPECT_TRUE(s.d.getroot() == top);
    EXPECT_EQ("r", children(s.d, top));
    // The root has no siblings.
    EXPECT_RAISES(err_position, s.d.putfnext(fold("/", "n"), top, 0));
    EXPECT_RAISES(err_position, s.d.putfprev(fold("/", "n"), top, 0));
}

TEST(Dir, CopiesSubtrees) {
    sample_t s;
    dir_t const sub = s.d.subtree(s.a);
    // The two nodes are a and its child x. The copy has its own positions, so its nodes are
    // reached through its own root and not through s.a.
    EXPECT_EQ(2u, sub.countnodes());
    EXPECT_EQ("a", std8(sub.getfolder(sub.getroot(), 0).getname()));
    EXPECT_EQ("x", children(sub, sub.getroot()));
    dir_t other(1, 10, fold("/", "o"), 0);
    pos_t const copy = other.putddownl(s.d, s.a, other.getroot());
    EXPECT_EQ("a", children(other, other.getroot()));
    EXPECT_EQ("x", children(other, copy));
    // Starting from a alone, the three calls give "a,b", then "b,a,b", then "x,b,a,b", as putddown
    // adds in front of the present children.
    other.putdnext(s.d, s.b, copy);
    other.putdprev(s.d, s.b, copy);
    other.putddown(s.d, s.x, other.getroot());
    EXPECT_EQ("x,b,a,b", children(other, other.getroot()));
    // The copy of b takes the place of a, third in the row, and a goes below it with its own
    // child.
    pos_t const up = other.putdup(s.d, s.b, copy);
    EXPECT_EQ("x,b,b,b", children(other, other.getroot()));
    EXPECT_EQ("a", children(other, up));
    // The source stayed as it was.
    EXPECT_EQ(4u, s.d.countnodes());
    dir_t wide(2, 10);
    // The grades must agree: the source has one slot per node and the target two.
    EXPECT_RAISES(err_traits, wide.newroot(s.d, s.a));
    // A tree can take a new root from its own nodes.
    s.d.newroot(s.d, s.a);
    EXPECT_EQ(2u, s.d.countnodes());
    EXPECT_EQ("a", std8(s.d.getfolder(s.d.getroot(), 0).getname()));
}

TEST(Dir, Counts) {
    sample_t s;
    // Each addfile makes a node of its own, and each node has both slots of grade 2, so two files
    // give 2 * 2 = 4 entries, the unused slots included.
    folder_t listed(dirpath("/top/r"), s8("b"), 2);
    listed.addfile(file_t(dirpath("/top/r/b"), s8("f")), 0);
    listed.addfile(file_t(dirpath("/top/r/b"), s8("g")), 1);
    s.d.setfolder(s.b, listed, 0);
    EXPECT_EQ(1u, s.d.countent(s.r, dir_t::cnt_nodes));
    EXPECT_EQ(1u, s.d.countent(s.r, dir_t::cnt_slots));
    EXPECT_EQ(4u, s.d.countent(s.b, dir_t::cnt_entries));
    // The cnt_ values are bits that can be joined, and the counts are summed: 1 node + 1 slot + 4
    // entries = 6.
    EXPECT_EQ(6u, s.d.countent(s.b, dir_t::cnt_nodes | dir_t::cnt_slots | dir_t::cnt_entries));
    // The node itself is among its siblings, so the root counts 1.
    EXPECT_EQ(2u, s.d.countsib(s.b, dir_t::cnt_nodes));
    EXPECT_EQ(1u, s.d.countsib(s.r, dir_t::cnt_nodes));
    // The last argument is the number of levels to go beyond the start, which is itself counted: 0
    // gives r alone, 1 adds a and b. A depth greater than the tree's is no error.
    EXPECT_EQ(1u, s.d.countdesce(s.r, dir_t::cnt_nodes, 0));
    EXPECT_EQ(3u, s.d.countdesce(s.r, dir_t::cnt_nodes, 1));
    EXPECT_EQ(4u, s.d.count(dir_t::cnt_nodes, 2));
    EXPECT_EQ(4u, s.d.count(dir_t::cnt_entries, 9));
    // Upwards the start counts too, and the root ends the count: x, a and r make 3, however large
    // the limit.
    EXPECT_EQ(1u, s.d.countances(s.x, dir_t::cnt_nodes, 0));
    EXPECT_EQ(2u, s.d.countances(s.x, dir_t::cnt_nodes, 1));
    EXPECT_EQ(3u, s.d.countances(s.x, dir_t::cnt_nodes, 9));
    dir_t const graded(3, 10, fold("/", "g"), 1);
    // Slots are counted by grade and not by use; just slot 1 was given a folder.
    EXPECT_EQ(3u, graded.countent(graded.getroot(), dir_t::cnt_slots));
}

TEST(Dir, FoldersByBreadthFirstIndex) {
    sample_t s;
    EXPECT_EQ("r", std8(s.d.getfolderat(0, s.r, 0).getname()));
    EXPECT_EQ("a", std8(s.d.getfolderat(1, s.r, 0).getname()));
    EXPECT_EQ("b", std8(s.d.getfolderat(2, s.r, 0).getname()));
    // x comes last because the whole level of a and b is numbered before it. In depth-first order
    // it would have index 2.
    EXPECT_EQ("x", std8(s.d.getfolderat(3, s.r, 0).getname()));
    EXPECT_RAISES(err_position, s.d.getfolderat(4, s.r, 0));
    // getfolderefat gives a reference into the tree, so the new name is seen through the position
    // of x as well.
    s.d.getfolderefat(3, s.r, 0).setname(s8("y"));
    EXPECT_EQ("y", std8(s.d.getfolder(s.x, 0).getname()));
}

TEST(Dir, PathsOfNodes) {
    sample_t s;
    // The text is built from node names, not from the stored "/top" paths. It starts with "/" when
    // the start is the tree's root, and is relative when it starts lower down.
    EXPECT_EQ("/r/a/x/", std8(s.d.getnpath(s.r, s.x, 0)));
    EXPECT_EQ("a/x/", std8(s.d.getnpath(s.a, s.x, 0)));
    EXPECT_EQ("/r/", std8(s.d.getnpath(s.r, s.r, 0)));
    // An empty path stands for the start node. Otherwise the first name in the path must be that
    // of the start node itself, which is why "q/a" finds nothing although r has a child a.
    EXPECT_TRUE(s.d.getpnode(s.r, dirpath(""), 0) == s.r);
    EXPECT_TRUE(s.d.getpnode(s.r, dirpath("r/a/x"), 0) == s.x);
    // "b/.." cancels out before the names are matched, which leaves r/a.
    EXPECT_TRUE(s.d.getpnode(s.r, dirpath("r/b/../a"), 0) == s.a);
    EXPECT_TRUE(s.d.getpnode(s.r, dirpath("q/a"), 0).isnil());
    EXPECT_TRUE(s.d.getpnode(s.r, dirpath("r/none"), 0).isnil());
    EXPECT_TRUE(s.d.getpnode(s.a, dirpath("a/x"), 0) == s.x);
}

TEST(Dir, Repath) {
    sample_t s;
    // The false path shows that repath replaces what a node stores and does not build on it. The
    // new paths come from the names of the nodes above, so "/top" drops out.
    s.d.getfolderef(s.x, 0).setpath(dirpath("/wrong"));
    s.d.repath(s.a, 0);
    EXPECT_EQ("/r/a", std8(s.d.getfolder(s.a, 0).getfullpath()));
    EXPECT_EQ("/r/a/x", std8(s.d.getfolder(s.x, 0).getfullpath()));
    // The rest of the tree is left.
    EXPECT_EQ("/top/r/b", std8(s.d.getfolder(s.b, 0).getfullpath()));
}

TEST(Dir, FindsFolders) {
    sample_t s;
    poslot_t found;
    EXPECT_TRUE(s.d.findfolder(s.r, s8("x"), found));
    EXPECT_TRUE(found.getpos() == s.x);
    // Several folders may store the same path. Both a and b have "/top/r", and a is reached first;
    // r itself stores "/top".
    EXPECT_TRUE(s.d.findfolder(s.r, dirpath("/top/r"), found));
    EXPECT_TRUE(found.getpos() == s.a);
    // Path and name are matched apart. Here the path reduces to "/top/r/b" with an empty name,
    // which no node has; in the next search it reduces to "/top/r" with the name b.
    EXPECT_TRUE(s.d.findfolder(s.r, fold("/top/./r/a/../b", ""), found) == false);
    EXPECT_TRUE(s.d.findfolder(s.r, fold("/top/./r/a/..", "b"), found));
    EXPECT_TRUE(found.getpos() == s.b);
    // The search covers the start node and what lies below it, and x is under a, not b.
    EXPECT_FALSE(s.d.findfolder(s.b, s8("x"), found));
    EXPECT_FALSE(dir_t().findfolder(pos_t(), s8("x"), found));
}

TEST(Dir, IsATreeOfFolders) {
    EXPECT_TRUE(curator_t::lookup(tid_tree).isbaseof(tid_dir));
    EXPECT_TRUE(curator_t::lookup(tid_list).isbaseof(tid_dir));
    sample_t s;
    // The tree's own operations read and change the folders' tree.
    EXPECT_EQ(2u, s.d.getlevel(s.x));
    EXPECT_EQ(2u, s.d.countleaves());
    EXPECT_TRUE(s.d.hasrelation(s.r, fam_ancestor, s.x));
    // The tree's own addnext answers a refused place with a nil position, where putfnext raises
    // err_position.
    EXPECT_TRUE(s.d.addnext(s.r).isnil());
    // prune removes what is below the node and keeps the node, so of four nodes only x goes.
    s.d.prune(s.a);
    EXPECT_EQ(3u, s.d.countnodes());
    EXPECT_EQ("", children(s.d, s.a));
    // On a tree that has nodes, makeroot puts the new root above the old one, as the path from top
    // to r shows.
    pos_t const top = s.d.makeroot(rvalue_t(fold("/", "top")), 0);
    EXPECT_EQ("/top/r/", std8(s.d.getnpath(top, s.r, 0)));
}

TEST(Dir, RefusedPlacesLeaveTheTreeAsItWas) {
    sample_t s;
    // The root has no siblings, for copies as for new folders.
    EXPECT_RAISES(err_position, s.d.putdnext(s.d, s.b, s.r));
    EXPECT_RAISES(err_position, s.d.putdprev(s.d, s.b, s.r));
    EXPECT_EQ(4u, s.d.countnodes());
    EXPECT_EQ("a,b", children(s.d, s.r));
    // A slot past the grade is refused before the old tree goes.
    EXPECT_RAISES(err_index, s.d.newroot(fold("/", "n"), 1));
    EXPECT_EQ(4u, s.d.countnodes());
    dir_t wide(2, 10, fold("/", "w"), 0);
    EXPECT_RAISES(err_traits, wide.newroot(s.d, s.a));
    EXPECT_EQ(1u, wide.countnodes());
}

TEST(Dir, CopyAboveTheRootBecomesTheRoot) {
    sample_t s;
    dir_t other(1, 10, fold("/", "o"), 0);
    // This child shows later that the old root moves down together with what is below it.
    other.putfdown(fold("/o", "c"), other.getroot(), 0);
    pos_t const old = other.getroot();
    // The copy's own children stay; the old root goes in front of them.
    pos_t const top = other.putdup(s.d, s.a, old);
    EXPECT_TRUE(other.getroot() == top);
    EXPECT_EQ("o,x", children(other, top));
    EXPECT_EQ("c", children(other, old));
    EXPECT_TRUE(other.getparent(old) == top);
}

TEST(Dir, IsNotSerialised) {
    EXPECT_FALSE(curator_t::lookup(tid_dir).serializable());
    sample_t s;
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(s.d.serialize(pb, true));
    EXPECT_EQ(0u, pb.getsize());
    // Not even a well-formed tree is read into a tree of folders.
    tree_t t(tid_int4, 1, 4);
    t.makeroot(rvalue_t(int4_t(5)), 0);
    // The buffer must really hold a readable tree, or the refusal below would prove nothing.
    ASSERT_TRUE(t.serialize(pb, true));
    std::uint32_t pos = 0;
    EXPECT_FALSE(s.d.deserialize(pb, pos));
    // A refused read leaves the read position and the target's nodes alone, so the caller can try
    // the same bytes with another type.
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(4u, s.d.countnodes());
}
