// HTML documents: the document type and the nesting rules that changes are
// held to, counts, name paths, searches, and the subtree walks that check,
// write as text and write to a stream.
#include <gtest/gtest.h>

#include <string>

#include "adt/files/adtstm.h"
#include "htmlkit.h"
#include "kvntest.h"
#include "net/nethtm.h"
#include "netkit.h"
#include "termkit.h"

using namespace kvn;
using htmlkit::attr;
using htmlkit::elem;
using netkit::s8;
using netkit::text;

namespace {

// A document of a chosen type, through the constructor documents keep for
// their own kind.
class typeddoc_t : public htmldoc_t {
public:
    // The slots hold element handles (tid_htmlelem_p), so the grade is the number of elements each
    // node can carry side by side.
    typeddoc_t(htmldtd_t dtd, std::uint32_t grade) : htmldoc_t(tree_t(tid_htmlelem_p, grade, 8), dtd) {}
    // Passes on a tree of whatever slot type it is given, so a test can hand over a tree of
    // strings and see the base constructor raise err_type.
    explicit typeddoc_t(tree_t const & t) : htmldoc_t(t, htd_strict) {}
};

// Character data is set only when the caller gives some, because setpcdata raises err_state for a
// tag that takes no text. Leave pcdata out for TABLE or BR.
htmlelem_p named(htmleid_t e, char const * name, char const * pcdata = nullptr) {
    htmlelem_p h = elem(e, s8(name));
    if (pcdata != nullptr) h->setpcdata(s8(pcdata));
    return h;
}

// TABLE "t" > TR "r" > (TD "a" "1", TD "b" "2"), grade 1.
struct tabledoc_t {
    htmldoc_t d{1, 8};
    pos_t t, r, a, b;
    // Each position anchors the next call, so the order is fixed: t must exist before r can go
    // below it, and a before b can follow it.
    tabledoc_t() {
        t = d.newroot(named(hte_table, "t"), 0);
        r = d.putedown(named(hte_tr, "r"), t, 0);
        a = d.putedown(named(hte_td, "a", "1"), r, 0);
        b = d.putenext(named(hte_td, "b", "2"), a, 0);
    }
    std::string written() const { return text(d.textify(poslot_t(t, 0), 0)); }
};

// A chain of count DIV elements, each inside the one before.
htmldoc_t chain(std::uint32_t count) {
    // The root is made before the loop, which starts at 1, so a count of 3 gives the root and two
    // more. A count of 0 still gives one element.
    htmldoc_t d(1, 64);
    pos_t at = d.newroot(named(hte_div, "0"), 0);
    for (std::uint32_t i = 1; i < count; ++i) at = d.putedown(named(hte_div, "d"), at, 0);
    return d;
}

}  // namespace

TEST(HtmlDoc, AcceptsWhatItsTypeContains) {
    htmldoc_t frameset(1, 8);
    // The plain constructor makes a frameset document, which is why it takes both FRAMESET and
    // CENTER below while the strict one refuses them.
    EXPECT_EQ(htd_frameset, frameset.getdtd());
    EXPECT_TRUE(frameset.newroot(named(hte_frameset, "f"), 0).isnotnil());
    EXPECT_TRUE(frameset.putedown(named(hte_center, "c"), frameset.getroot(), 0).isnotnil());

    typeddoc_t strict(htd_strict, 1);
    EXPECT_RAISES(err_state, strict.newroot(named(hte_frameset, "f"), 0));
    EXPECT_RAISES(err_state, strict.newroot(named(hte_center, "c"), 0));
    // A refused newroot leaves no empty node behind; the document is still without a root after
    // two failures.
    EXPECT_TRUE(strict.isempty());
    pos_t const root = strict.newroot(named(hte_table, "t"), 0);
    EXPECT_TRUE(root.isnotnil());
    // A refused setelem must leave the old element in its slot, so the tag is read back on the
    // next line.
    EXPECT_RAISES(err_state, strict.setelem(root, named(hte_u, "u"), 0));
    EXPECT_EQ(hte_table, strict.getelem(root, 0).gettagid());
    EXPECT_RAISES(err_nilhdl, strict.putedown(htmlelem_p(), root, 0));

    // Another document is taken by its type, whatever it holds.
    EXPECT_RAISES(err_state, strict.putddown(frameset, frameset.getroot(), root));
    EXPECT_RAISES(err_state, strict.supertree(frameset));
    // Both refused grafts added nothing: the one node is still the TABLE set as root above.
    EXPECT_EQ(1u, strict.countnodes());
    typeddoc_t transitional(htd_transitional, 1);
    EXPECT_TRUE(transitional.canaccept(htd_strict));
    EXPECT_FALSE(transitional.canaccept(htd_frameset));
    // The direction matters: a transitional document takes a strict one, since whatever strict
    // allows is allowed there too.
    EXPECT_TRUE(transitional.newroot(strict, root).isnotnil());
    EXPECT_RAISES(err_state, transitional.chkcanaccept(htd_frameset));
    EXPECT_RAISES(err_type, typeddoc_t(tree_t(tid_string, 1, 4)));
}

// An element that takes no content holds no children: the document refuses
// to put one below it, or it above one, and changes nothing.
TEST(HtmlDoc, RefusesChildrenWhereAParentTakesNoContent) {
    tabledoc_t t;
    pos_t const br = t.d.putedown(named(hte_br, "br"), t.a, 0);
    // Five nodes at this point: TABLE, TR, two TD and the BR. The refusals below are measured
    // against this count and the written text.
    std::uint32_t const nodes = t.d.countnodes();
    EXPECT_RAISES(err_state, t.d.putedown(named(hte_b, "x"), br, 0));
    EXPECT_RAISES(err_state, t.d.putedownl(named(hte_b, "x"), br, 0));
    // Here the new element would be the parent: puteup would set the IMG above a, and newroot on
    // the next line would set the HR above the TABLE.
    EXPECT_RAISES(err_state, t.d.puteup(named(hte_img, "x"), t.a, 0));
    EXPECT_RAISES(err_state, t.d.newroot(named(hte_hr, "x"), 0));
    // Replacing an element is refused for the sake of what already hangs below it: a holds the BR,
    // and r on the next line holds two cells.
    EXPECT_RAISES(err_state, t.d.setelem(t.a, named(hte_input, "x"), 0));
    EXPECT_RAISES(err_state, t.d.setelem(t.r, named(hte_col, "x"), 0));
    htmldoc_t other(1, 4, named(hte_b, "o"), 0);
    EXPECT_RAISES(err_state, t.d.putddown(other, other.getroot(), br));
    // The grafted document is one PARAM with no children, fine by itself. It is refused because,
    // as the new root, it would have the TABLE below it.
    htmldoc_t bare(1, 4, named(hte_param, "p"), 0);
    EXPECT_RAISES(err_state, t.d.newroot(bare, bare.getroot()));
    EXPECT_EQ(nodes, t.d.countnodes());
    EXPECT_EQ("<TABLE><TR><TD>1<BR></TD><TD>2</TD></TR></TABLE>", t.written());

    // In the element's place, a BR may stand where it holds nothing.
    t.d.setelem(br, named(hte_hr, "hr"), 0);
    // putenext makes a sibling, not a child, so the HR now standing at br still holds nothing and
    // the call is accepted.
    EXPECT_TRUE(t.d.putenext(named(hte_br, "br2"), br, 0).isnotnil());
    // An element of tag 0 holds anything and writes none of it.
    htmldoc_t hidden(1, 4, named(hte_none, "none"), 0);
    EXPECT_TRUE(hidden.putedown(named(hte_p, "p", "x"), hidden.getroot(), 0).isnotnil());
    // The paragraph below is left out along with its parent, so the x does not appear either.
    EXPECT_EQ("", text(hidden.textify(poslot_t(hidden.getroot(), 0), 0)));
}

// A child set in a place the rules would refuse (the node copies are not
// checked) is reported by analyse and never written inside its parent.
TEST(HtmlDoc, AnalyseFindsAndTheWritersPassOverAMisplacedChild) {
    tabledoc_t t;
    EXPECT_TRUE(t.d.analyse(poslot_t(t.t, 0), 0).isnil());
    pos_t const br = t.d.putenext(named(hte_br, "br"), t.b, 0);
    ASSERT_FALSE(br.isnil());
    // Legal when it is made, because b is still a TD. The node copy below then turns b into a BR
    // with this paragraph under it.
    pos_t const under = t.d.putedown(named(hte_p, "p", "lost"), t.b, 0);
    htmldoc_t brdoc(1, 4, named(hte_br, "x"), 0);
    t.d.setnode(t.b, brdoc.getroot(), brdoc);
    pospos_t const found = t.d.analyse(poslot_t(t.t, 0), 0);
    // The high half of the result is the position of the misplaced child, not of the BR that
    // wrongly holds it.
    EXPECT_TRUE(found.gethi() == under);
    EXPECT_TRUE(found.getlo().isnil());
    // The first BR is b itself after the node copy, the second is the sibling added above. The
    // paragraph with its text "lost" is missing.
    EXPECT_EQ("<TABLE><TR><TD>1</TD><BR><BR></TR></TABLE>", t.written());
    // Started at the paragraph, the walk does not look at the parent, so there is nothing to
    // report.
    EXPECT_TRUE(t.d.analyse(poslot_t(under, 0), 0).isnil());
    EXPECT_TRUE(htmldoc_t().analyse(poslot_t(), 0).isnil());
}

TEST(HtmlDoc, CountsNodesSlotsAndAttributes) {
    EXPECT_EQ(0u, htmldoc_t(2, 8).count(htmldoc_t::cnt_nodes | htmldoc_t::cnt_slots, tree_t::nolimit));
    htmldoc_t one(3, 8);
    one.newroot();
    // A limit of 0 counts the starting node alone; the limit is the number of levels to go beyond
    // it.
    EXPECT_EQ(1u, one.count(htmldoc_t::cnt_nodes, 0));
    EXPECT_EQ(3u, one.count(htmldoc_t::cnt_slots, 0));
    // The attribute slots need an element in every slot counted.
    EXPECT_RAISES(err_nilread, one.count(htmldoc_t::cnt_props, 0));

    tabledoc_t t;
    htmlelem_p td = named(hte_td, "c");
    // Two slots for each attribute node. The two addprop calls below make two nodes with one slot
    // filled in each, and the count of 4 further down includes the empty slots: 2 nodes times 2.
    td->graduate(2);
    td->addprop(attr(htp_width, s8("1")), 0);
    td->addprop(attr(htp_align, s8("left")), 1);
    pos_t const c = t.d.putenext(td, t.b, 0);
    EXPECT_EQ(5u, t.d.count(htmldoc_t::cnt_nodes, tree_t::nolimit));
    EXPECT_EQ(2u, t.d.count(htmldoc_t::cnt_nodes, 1));
    EXPECT_EQ(4u, t.d.count(htmldoc_t::cnt_props, tree_t::nolimit));
    // Kinds joined by | are added up in one walk: 5 nodes and 4 attribute slots give 9.
    EXPECT_EQ(9u, t.d.count(htmldoc_t::cnt_props | htmldoc_t::cnt_nodes, tree_t::nolimit));
    // The starting node is counted with its ancestors: a, r and t make 3. The limit of 5 is more
    // than there are, which is no error.
    EXPECT_EQ(3u, t.d.countances(t.a, htmldoc_t::cnt_nodes, 5));
    EXPECT_EQ(2u, t.d.countances(t.a, htmldoc_t::cnt_nodes, 1));
    EXPECT_EQ(1u, t.d.countances(t.a, htmldoc_t::cnt_nodes, 0));
    EXPECT_EQ(3u, t.d.countsib(c, htmldoc_t::cnt_nodes));
    EXPECT_EQ(1u, t.d.countsib(t.t, htmldoc_t::cnt_nodes));
    // r itself and its three cells; with the limit of 0 on the next line only r is left.
    EXPECT_EQ(4u, t.d.countdesce(t.r, htmldoc_t::cnt_nodes, 1));
    EXPECT_EQ(1u, t.d.countdesce(t.r, htmldoc_t::cnt_nodes, 0));
    EXPECT_RAISES(err_position, t.d.countent(pos_t(), htmldoc_t::cnt_nodes));
}

TEST(HtmlDoc, NamePathsAndNodesByPath) {
    htmldoc_t d(1, 8);
    pos_t const a = d.newroot(named(hte_div, "a"), 0);
    pos_t const b = d.putedown(named(hte_div, "b"), a, 0);
    pos_t const c = d.putedown(named(hte_p, "c"), b, 0);
    pos_t const x = d.putenext(named(hte_p, "x"), b, 0);
    // A path that starts at the root opens with a slash; one that starts lower, as on the next
    // line, opens with the name of its first element.
    EXPECT_EQ("/a/b/c/", text(d.getnpath(a, c, 0).gettrack()));
    EXPECT_EQ("b/c/", text(d.getnpath(b, c, 0).gettrack()));
    EXPECT_EQ("/a/", text(d.getnpath(a, a, 0).gettrack()));

    struct case_t {
        char const * path;
        pos_t expected;
    };
    // The first entry names case_t so that the type of the list can be deduced; the bare braces
    // after it could not supply it. A path must begin with the name of the starting node and skip
    // no level, so from a both "b/c" and "a/c" give nil, while "a/b/../x" steps back out of b and
    // finds x.
    for (case_t const & k : {
             case_t{"/a/b/c/", c},
             {"a/b", b},
             {"a/x", x},
             {"a/b/../x", x},
             {"a/./b/c", c},
             {"b/c", pos_t()},
             {"a/c", pos_t()},
             {"/", pos_t()},
             {"", pos_t()},
         })
        EXPECT_TRUE(d.getpnode(a, path_t(s8(k.path), true), 0) == k.expected) << k.path;
    EXPECT_TRUE(d.getpnode(b, path_t(s8("b/c"), true), 0) == c);
    EXPECT_RAISES(err_position, d.getpnode(pos_t(), path_t(s8("a"), true), 0));
}

TEST(HtmlDoc, RepathsAndFindsElements) {
    tabledoc_t t;
    t.d.repath(t.t, 0);
    EXPECT_TRUE(t.d.getelem(t.t, 0).getpath().gettrack() == s8("/"));
    // The stored path ends at the parent. The element's own name is added only by getfullname, as
    // the next line shows for b.
    EXPECT_EQ("/t/r", text(t.d.getelem(t.a, 0).getpath().getfulltext()));
    EXPECT_EQ("/t/r/b", text(t.d.getelem(t.b, 0).getfullname(false)));

    // Slot 7 does not exist in a document of grade 1, so the comparison below fails unless the
    // search sets the slot as well as the position.
    poslot_t out(t.t, 7);
    EXPECT_TRUE(t.d.findelem(t.t, s8("b"), out));
    EXPECT_TRUE(out == poslot_t(t.b, 0));
    // Both cells share the path /t/r; the search settles on a, the first of them.
    EXPECT_TRUE(t.d.findelem(t.t, t.d.getelem(t.a, 0).getpath(), out));
    EXPECT_TRUE(out == poslot_t(t.a, 0));
    // The argument is a copy, so the match is by name and tag and not by being the same object.
    EXPECT_TRUE(t.d.findelem(t.t, htmlelem_t(t.d.getelem(t.r, 0)), out));
    EXPECT_TRUE(out == poslot_t(t.r, 0));
    poslot_t const before = out;
    // The search goes down from its start, so r, the parent of a, is not found. This and the two
    // failures after it must leave out as it was.
    EXPECT_FALSE(t.d.findelem(t.a, s8("r"), out));
    EXPECT_FALSE(t.d.findelem(t.t, *named(hte_td, "z"), out));
    EXPECT_FALSE(t.d.findelem(pos_t(), s8("t"), out));
    EXPECT_TRUE(out == before);

    // Empty slots are passed over.
    htmldoc_t two(2, 8);
    pos_t const root = two.newroot();
    two.putedown(named(hte_p, "p"), root, 1);
    EXPECT_TRUE(two.findelem(root, s8("p"), out));
    EXPECT_EQ(1u, out.getslot());
    // Index 1 counted from the root is the child, the root being 0; slot 1 is the one that was
    // filled.
    EXPECT_EQ("P", text(two.getelemat(1, root, 1).gettagname()));
}

TEST(HtmlDoc, WritesASubtreeExactly) {
    tabledoc_t t;
    EXPECT_EQ("<TABLE><TR><TD>1</TD><TD>2</TD></TR></TABLE>", t.written());
    EXPECT_EQ("<TR><TD>1</TD><TD>2</TD></TR>", text(t.d.textify(poslot_t(t.r, 0), 0)));
    EXPECT_EQ("", text(htmldoc_t(1, 4).textify(poslot_t(), 0)));

    htmlelem_p td = named(hte_td, "c", "x < y");
    td->addprop(attr(htp_align, s8("right")), 0);
    t.d.setelem(t.b, td, 0);
    EXPECT_EQ("<TABLE><TR><TD>1</TD><TD ALIGN=\"right\">x &lt; y</TD></TR></TABLE>", t.written());
    // The document holds the element through its handle.
    td->setpcdata(s8("z"));
    EXPECT_EQ("<TABLE><TR><TD>1</TD><TD ALIGN=\"right\">z</TD></TR></TABLE>", t.written());

    kvntest::script_t * script = nullptr;
    streak_t s(kvntest::makescripted(script), 1, 0);
    ASSERT_TRUE(s.open(acc_write, 0));
    // The result is the number of bytes put on the stream, compared below with the size of what
    // arrived. The bytes must equal what textify gives.
    ucard_t const n = t.d.shipout(poslot_t(t.t, 0), 0, s);
    ASSERT_TRUE(s.close());
    EXPECT_EQ(t.written(), script->written);
    EXPECT_EQ(script->written.size(), n);

    // An empty slot on the way is no element to write.
    htmldoc_t holes(1, 4);
    // The empty newroot after this goes above the DIV. A walk from the new root meets the empty
    // slot and raises, while one from top does not pass it.
    pos_t const top = holes.newroot(named(hte_div, "d"), 0);
    holes.newroot();
    EXPECT_RAISES(err_nilread, holes.textify(poslot_t(holes.getroot(), 0), 0));
    EXPECT_EQ("<DIV></DIV>", text(holes.textify(poslot_t(top, 0), 0)));
    EXPECT_EQ(0u, htmldoc_t().shipout(poslot_t(), 0, s));
}

TEST(HtmlDoc, WritesEachSlotAsItsOwnDocument) {
    // Two slots in each node give two parallel documents over one shape. The walk keeps to the
    // slot it starts in, so the English and French lists do not mix.
    htmldoc_t d(2, 8);
    pos_t const root = d.newroot(named(hte_ul, "en"), 0);
    d.setelem(root, named(hte_ol, "fr"), 1);
    pos_t const item = d.putedown(named(hte_li, "one", "one"), root, 0);
    d.setelem(item, named(hte_li, "un", "un"), 1);
    EXPECT_EQ("<UL><LI>one</LI></UL>", text(d.textify(poslot_t(root, 0), 0)));
    EXPECT_EQ("<OL><LI>un</LI></OL>", text(d.textify(poslot_t(root, 1), 0)));
}

// Walks take any depth a page has and refuse a deeper one before they
// write anything, where the stack of a recursive walk could run out.
TEST(HtmlDoc, RefusesToWalkDeeperThanPagesNest) {
    // The root is at depth 0, so maxdepth + 1 elements put the innermost at maxdepth, the deepest
    // that is taken.
    htmldoc_t const fits = chain(htmldoc_t::maxdepth + 1);
    std::string const out = text(fits.textify(poslot_t(fits.getroot(), 0), 0));
    // Each DIV writes 11 characters, 5 for its start tag and 6 for its end tag.
    EXPECT_EQ(11u * (htmldoc_t::maxdepth + 1), out.size());
    EXPECT_TRUE(fits.analyse(poslot_t(fits.getroot(), 0), 0).isnil());

    htmldoc_t const deep = chain(htmldoc_t::maxdepth + 2);
    poslot_t const top(deep.getroot(), 0);
    EXPECT_RAISES(err_state, deep.textify(top, 0));
    EXPECT_RAISES(err_state, deep.analyse(top, 0));
    kvntest::script_t * script = nullptr;
    streak_t s(kvntest::makescripted(script), 1, 0);
    ASSERT_TRUE(s.open(acc_write, 0));
    EXPECT_RAISES(err_state, deep.shipout(top, 0, s));
    ASSERT_TRUE(s.close());
    EXPECT_EQ("", script->written);
    // The part of it that fits is written, and the walk's count starts
    // afresh.
    EXPECT_EQ(out, text(deep.textify(poslot_t(deep.down(), 0), 0)));
}

TEST(HtmlDoc, SubtreesKeepTheirDocumentsType) {
    typeddoc_t strict(htd_strict, 1);
    pos_t const root = strict.newroot(named(hte_div, "d"), 0);
    pos_t const p = strict.putedown(named(hte_p, "p", "x"), root, 0);
    EXPECT_EQ(htd_strict, strict.subtree(p).getdtd());
    htmldoc_t const copy(strict, p);
    EXPECT_EQ(htd_strict, copy.getdtd());
    EXPECT_EQ("<P>x</P>", text(copy.textify(poslot_t(copy.getroot(), 0), 0)));
    htmldoc_t assigned;
    // Assignment brings the type along with the nodes, so assigned is held to the strict rules
    // from here on.
    assigned = strict;
    EXPECT_EQ(htd_strict, assigned.getdtd());
    EXPECT_TRUE(assigned.hastraits(strict));
    // The other document differs in grade, 2 against 1, and in type, being a frameset one.
    // hastraits answers false where chkhastraits raises.
    EXPECT_FALSE(assigned.hastraits(htmldoc_t(2, 8)));
    EXPECT_RAISES(err_traits, assigned.chkhastraits(htmldoc_t(2, 8)));
}

TEST(HtmlDoc, IsNeverOrdered) {
    tabledoc_t t;
    // Even a document compared with itself gives cmp_nd, so no code may take this result for
    // equality.
    EXPECT_EQ(cmp_nd, htmldoc_t::compare(t.d, t.d).getcmp());
    curator_t const & v = curator_t::lookup(tid_htmldoc);
    EXPECT_FALSE(v.comparable());
    for (srtorder_t order : {sod_increasing, sod_decreasing}) EXPECT_EQ(cmp_nd, v.testelts(order, &t.d, &t.d).getcmp());
    // Its handles still order nil before bound.
    curator_t const & h = curator_t::lookup(tid_htmldoc_p);
    EXPECT_FALSE(h.comparable());
    htmldoc_p const nil, bound(t.d, false);
    EXPECT_EQ(cmp_eq, h.testelts(sod_increasing, &nil, &nil).getcmp());
    EXPECT_EQ(cmp_lt, h.testelts(sod_increasing, &nil, &bound).getcmp());
    EXPECT_EQ(cmp_gt, h.testelts(sod_decreasing, &nil, &bound).getcmp());
    // With both handles bound the answer rests on the documents, which have no order, so even the
    // same handle twice gives cmp_nd. Only nil handles can compare equal.
    EXPECT_EQ(cmp_nd, h.testelts(sod_increasing, &bound, &bound).getcmp());
}
