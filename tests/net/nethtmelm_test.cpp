// HTML attributes and elements: their fields and item attributes, names and
// paths, the attribute list, the character data and its rules, and what an
// element writes as text and to a stream, escaped for where it stands.
#include <gtest/gtest.h>

#include <string>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtstm.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "htmlkit.h"
#include "kvntest.h"
#include "net/nethtm.h"
#include "netkit.h"
#include "termkit.h"

using namespace kvn;
using htmlkit::attr;
using htmlkit::textattr_t;
using netkit::s16;
using netkit::s8;
using netkit::text;

namespace {

// An element of tag e, grade 1, with the character data.
htmlelem_t element(htmleid_t e, char const * pcdata = nullptr) {
    htmlelem_t x(s8("x"), 1);
    x.reset(e);
    x.graduate(1);
    if (pcdata != nullptr) x.setpcdata(s8(pcdata));
    return x;
}

// What an element alone (no document, no children) writes.
std::string written(htmlelem_t const & e, std::uint32_t column = 0) {
    return text(e.textify(poslot_t(), htmldoc_t::sample(), column));
}

}  // namespace

TEST(HtmlProp, StartsEmptyAndWritesItsLabel) {
    htmlprop_t const p;
    EXPECT_EQ(0u, p.getrawid());
    EXPECT_EQ(htp_none, p.getlabelid());
    EXPECT_EQ("NONE", text(p.getlabel()));
    EXPECT_TRUE(p.getname().isempty());
    EXPECT_FALSE(p.getdata().hasdata());
    EXPECT_EQ(htu_none, p.getdataunit());
    EXPECT_TRUE(p.getpath() == path_t());
    EXPECT_EQ(0u, p.getattrs().getsize());
    EXPECT_EQ(0u, p.getattrs().getminval());
    EXPECT_EQ(31u, p.getattrs().getmaxval());
    // The dates are the time it was made, not the beginning of time.
    EXPECT_TRUE(p.getdateline().getcdate() == p.getdateline().getmdate());
    EXPECT_FALSE(p.getdateline().getcdate() == date_t::getbot());

    // The base class has no text for a value: its label stands alone.
    htmlprop_t valued(s8("v"));
    valued.setdataval(rvalue_t(s8("shown?")));
    htmlelem_t const td = element(hte_td);
    EXPECT_EQ("NONE", text(valued.textify(td)));
    valued.setdataunit(htmlunit_t(7));
    EXPECT_EQ(7u, htmlprop_t(valued).getdataunit());
}

TEST(HtmlProp, OnlyAnElementCarriesTheContainerAttribute) {
    htmlelem_t e(s8("e"), 0);
    EXPECT_TRUE(e.inspect(iat_directory));
    e.setattrs(bitset_t());
    EXPECT_TRUE(e.inspect(iat_directory));
    EXPECT_FALSE(e.exclude(iat_directory));
    EXPECT_TRUE(e.include(iat_directory));
    EXPECT_TRUE(e.inspect(iat_directory));

    htmlprop_t p(s8("p"));
    EXPECT_FALSE(p.include(iat_directory));
    bitset_t all(0, 31, true);
    p.setattrs(all);
    EXPECT_FALSE(p.inspect(iat_directory));
    EXPECT_TRUE(p.inspect(iat_hidden));
    EXPECT_TRUE(p.exclude(iat_directory));
    EXPECT_FALSE(p.include(itemattr_t(32)));
    EXPECT_FALSE(p.exclude(itemattr_t(32)));

    p.setmarked(true);
    EXPECT_TRUE(p.ismarked());
    p.setmarked(false);
    EXPECT_FALSE(p.ismarked());

    // Copies and assignments between the two keep the rule: an attribute
    // made from an element has no container attribute, an element given an
    // attribute's fields keeps its own.
    htmlprop_t const sliced(e);
    EXPECT_FALSE(sliced.inspect(iat_directory));
    htmlprop_t assigned;
    assigned = e;
    EXPECT_FALSE(assigned.inspect(iat_directory));
    htmlprop_t & base = e;
    base = p;
    EXPECT_TRUE(e.inspect(iat_directory));
    EXPECT_TRUE(e.inspect(iat_hidden));
    EXPECT_TRUE(htmlelem_t(e).inspect(iat_directory));
}

TEST(HtmlProp, NamesPathsAndFullNames) {
    path_t const where(s8("/top/mid/"), true);
    htmlprop_t p(s8("leaf"), where);
    EXPECT_EQ("/top/mid/leaf", text(p.getfullname(false)));
    EXPECT_EQ("/top/mid/leaf", text(p.getfullname(true)));
    htmlprop_t const bare(s8("alone"));
    EXPECT_EQ("./alone", text(bare.getfullname(false)));

    p.decompose();
    EXPECT_EQ("mid", text(p.getname()));
    EXPECT_EQ("/top", text(p.getpath().getfulltext()));
    p.decompose(path_t(s8("a/b/c"), true));
    EXPECT_EQ("c", text(p.getname()));
    EXPECT_EQ("a/b", text(p.getpath().gettrack()));

    htmlelem_t e(s8("row"), where, 1);
    htmlprop_t const inside(s8("cell"), e.getfullpath());
    EXPECT_EQ("/top/mid/row", text(e.getfullpath().getfulltext()));
    EXPECT_TRUE(e.ispathof(inside));
    EXPECT_FALSE(e.ispathof(p));
    htmlprop_t const moved(inside, where);
    EXPECT_TRUE(moved.getpath() == where);
    EXPECT_EQ("cell", text(moved.getname()));
}

TEST(HtmlProp, ComparesByNameThenIdentifier) {
    struct case_t {
        char const * a;
        std::uint32_t ida;
        char const * b;
        std::uint32_t idb;
        cmp_t expected;
    };
    for (case_t const & c : {
             case_t{"a", 0, "b", 0, cmp_lt},
             {"b", 0, "a", 99, cmp_gt},
             {"a", htp_width, "a", htp_width, cmp_eq},
             {"a", htp_border, "a", htp_width, cmp_lt},
             {"a", htp_width, "a", htp_border, cmp_gt},
         }) {
        textattr_t::registerit();
        textattr_t x(htmlpid_t(c.ida)), y(htmlpid_t(c.idb));
        x.setname(s8(c.a));
        y.setname(s8(c.b));
        EXPECT_EQ(c.expected, htmlprop_t::compare(x, y).getcmp()) << c.a << c.ida << c.b << c.idb;
    }
    // Elements: name and tag, whatever their attributes and text.
    htmlelem_t a = element(hte_p, "one"), b = element(hte_p);
    a.addprop(attr(htp_align, s8("left")), 0);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != element(hte_div));
    EXPECT_EQ(cmp_lt, htmlelem_t::compare(element(hte_div), element(hte_p)).getcmp());
}

TEST(HtmlProp, TakesAnAttributeOrAValueByAssignment) {
    htmlprop_t target(s8("t"));
    htmlprop_t const other(s8("other"));
    target = rvalue_t(other);
    EXPECT_EQ("other", text(target.getname()));
    string_t const value = s8("held");
    target = rvalue_t(value);
    EXPECT_EQ("other", text(target.getname()));
    ASSERT_TRUE(target.getdata().hastype(tid_string));
    EXPECT_TRUE(static_cast<string_t const &>(target.getdata().getvalue()) == value);
    // An element is a value like any other here.
    htmlelem_t const e = element(hte_p);
    target = rvalue_t(e);
    EXPECT_TRUE(target.getdata().hastype(tid_htmlelem));
    EXPECT_EQ("other", text(target.getname()));
}

TEST(HtmlElem, GradesItsListOnFirstUseAndResets) {
    htmlelem_t e(s8("e"), 0);
    EXPECT_FALSE(e.hasdata());
    EXPECT_FALSE(e.graduate(0));
    pos_t const at = e.addprop(attr(htp_width), 2);
    ASSERT_TRUE(at.isnotnil());
    EXPECT_EQ(3u, e.getgrade());
    EXPECT_EQ(1u, e.getcount());
    EXPECT_EQ(htp_width, e.getprop(at, 2).getlabelid());
    EXPECT_RAISES(err_nilread, e.getprop(at, 0));
    EXPECT_TRUE(e.graduate(3));
    EXPECT_EQ(1u, e.getcount());
    EXPECT_TRUE(e.graduate(1));
    EXPECT_EQ(0u, e.getcount());

    htmlelem_t t = element(hte_table);
    t.reset(hte_p);
    t.setpcdata(s8("words"));
    t.addprop(attr(htp_align, s8("left")), 0);
    t.reset(hte_table);
    EXPECT_EQ(hte_table, t.gettagid());
    EXPECT_EQ("TABLE", text(t.gettagname()));
    EXPECT_FALSE(t.hasdata());
    EXPECT_TRUE(t.getpcdata().isempty());
    // A tag past the table fails where the vocabulary is asked.
    t.reset(htmleid_t(91));
    EXPECT_RAISES(err_range, t.gettagname());
    EXPECT_RAISES(err_range, written(t));
}

TEST(HtmlElem, SharesItsAttributesWithTheirHandles) {
    htmlelem_t e = element(hte_td);
    htmlprop_p const p = attr(htp_width, s8("10"));
    pos_t const at = e.addprop(p, 0);
    static_cast<textattr_t &>(htmlprop_p(p).getobjref()).setdataval(rvalue_t(s8("20")));
    EXPECT_EQ("<TD WIDTH=\"20\"></TD>", written(e));

    htmlelem_t other = element(hte_td);
    other.addprop(attr(htp_align, s8("left")), 0);
    other += e;
    EXPECT_EQ(2u, other.getcount());
    EXPECT_EQ("<TD ALIGN=\"left\" WIDTH=\"20\"></TD>", written(other));
    htmlelem_t blank(s8("b"), 0);
    blank += other;
    EXPECT_EQ(1u, blank.getgrade());
    EXPECT_EQ(2u, blank.getcount());
    htmlelem_t wide(s8("w"), 2);
    EXPECT_RAISES(err_traits, wide += other);
    other += other;
    EXPECT_EQ(4u, other.getcount());

    pos_t p2 = at;
    EXPECT_TRUE(e.removenode(p2));
    EXPECT_EQ(0u, e.getcount());
    EXPECT_FALSE(e.removenode(p2));
    other.removeall();
    EXPECT_TRUE(other.isempty());
    EXPECT_TRUE(other.hasdata());

    // A list is taken only when it holds attribute handles.
    dlist_t strings(tid_string, 1, 4, false);
    EXPECT_RAISES(err_type, e.setlist(strings));
    e.setlist(blank.getlist());
    EXPECT_EQ(2u, e.getcount());
    e.setlist(dlist_t());
    EXPECT_FALSE(e.hasdata());
}

TEST(HtmlElem, FindsAndRepathsItsAttributes) {
    htmlelem_t e(s8("form"), path_t(s8("/page/"), true), 2);
    htmlprop_t named(s8("first"));
    pos_t const a = e.addprop(htmlprop_p(named, true), 1);
    textattr_t::registerit();
    textattr_t w(htp_width);
    w.setname(s8("second"));
    pos_t const b = e.addprop(htmlprop_p(w, true), 0);

    EXPECT_TRUE(e.findprop(s8("first"), false) == poslot_t(a, 1));
    EXPECT_TRUE(e.findprop(s8("second"), false) == poslot_t(b, 0));
    EXPECT_TRUE(e.findprop(b, s8("first"), false).isnil());
    EXPECT_TRUE(e.findprop(s8("none"), false).isnil());
    EXPECT_TRUE(e.findprop(w) == poslot_t(b, 0));
    EXPECT_TRUE(e.findprop(textattr_t(htp_border)).isnil());

    e.repath(1);
    EXPECT_TRUE(e.getprop(a, 1).getpath() == e.getfullpath());
    EXPECT_EQ("/page/form/first", text(e.getprop(a, 1).getfullname(false)));
    EXPECT_TRUE(e.findprop(s8("/page/form/first"), true) == poslot_t(a, 1));
    // The attribute is shared: the handle sees the new path.
    EXPECT_TRUE(e.getpropat(0, 1).getpath() == e.getfullpath());
    e.repath(path_t(s8("/x/"), true), 0);
    EXPECT_EQ("/x/second", text(e.getprop(b, 0).getfullname(false)));
}

TEST(HtmlElem, TakesCharacterDataOnlyWhereItsTagDoes) {
    // BODY takes text only outside the strict type, and its own least type
    // is strict.
    htmlelem_t body = element(hte_body);
    EXPECT_FALSE(body.canhavepcd());
    EXPECT_RAISES(err_state, body.setpcdata(s8("x")));
    EXPECT_RAISES(err_state, body.addpcdata(s8("x")));
    EXPECT_RAISES(err_state, body.setmarkup(s8("<B>x</B>")));
    EXPECT_TRUE(body.getpcdata().isempty());
    htmlelem_t table = element(hte_table);
    EXPECT_RAISES(err_state, table.setpcdata(s8("x")));
    EXPECT_RAISES(err_state, element(hte_br).chkcanhavectt());
    EXPECT_TRUE(element(hte_br).ispure());
    EXPECT_TRUE(element(hte_p).ismixed());

    htmlelem_t p = element(hte_p, "one");
    p.addpcdata(s8(" two"));
    EXPECT_EQ("one two", text(p.getpcdata()));
    EXPECT_FALSE(p.ismarkup());
    // NOFRAMES' least type is the frameset, which gives it no text.
    EXPECT_FALSE(element(hte_noframes).canhavepcd());
    EXPECT_TRUE(element(hte_center).isdeprecated());
    EXPECT_EQ(htd_transitional, element(hte_iframe).getdtd());
}

TEST(HtmlElem, WritesItsTagAttributesTextAndEndTag) {
    htmlelem_t td = element(hte_td, "5");
    td.addprop(attr(htp_colspan), 0);
    EXPECT_EQ("<TD COLSPAN>5</TD>", written(td));
    // A value the attribute class cannot write leaves the label alone.
    htmlelem_t td2 = element(hte_td, "5");
    textattr_t::registerit();
    td2.addprop(htmlprop_p(textattr_t(htp_colspan, rvalue_t(int4_t(2))), false), 0);
    EXPECT_EQ("<TD COLSPAN>5</TD>", written(td2));
    htmlelem_t any = element(hte_p);
    any.addprop(htmlprop_p(htmlprop_t(s8("plain")), false), 0);
    EXPECT_EQ("<P NONE></P>", written(any));

    EXPECT_EQ("<BR>", written(element(hte_br)));
    EXPECT_EQ("", written(element(hte_none)));
    EXPECT_EQ("<TABLE></TABLE>", written(element(hte_table)));

    htmlelem_t input = element(hte_input);
    input.addprop(attr(htp_type, s8("text")), 0);
    input.addprop(attr(htp_value, s8("")), 0);
    input.addprop(attr(htp_checked), 0);
    EXPECT_EQ("<INPUT TYPE=\"text\" VALUE CHECKED>", written(input));
}

TEST(HtmlElem, WritesTheAttributesOfOneColumn) {
    htmlelem_t e(s8("e"), 2);
    e.reset(hte_td);
    e.graduate(2);
    pos_t const a = e.addprop(attr(htp_width, s8("1")), 0);
    e.setprop(a, attr(htp_width, s8("2")), 1);
    e.addprop(attr(htp_align, s8("left")), 1);
    EXPECT_EQ("<TD WIDTH=\"1\"></TD>", written(e, 0));
    EXPECT_EQ("<TD WIDTH=\"2\" ALIGN=\"left\"></TD>", written(e, 1));
    EXPECT_EQ("<TD></TD>", written(e, 2));
}

// Text and attribute values from anywhere are escaped for where they
// stand; the program's own markup is the one thing written as it is.
TEST(HtmlElem, EscapesTextAndValuesForWhereTheyStand) {
    struct case_t {
        htmleid_t tag;
        string_t text;
        char const * expected;
    };
    for (case_t const & c : {
             case_t{hte_p, s8("a < b & c > d"), "<P>a &lt; b &amp; c &gt; d</P>"},
             {hte_p, s8("<script>alert(1)</script>"), "<P>&lt;script&gt;alert(1)&lt;/script&gt;</P>"},
             {hte_p, s8("\"q\" 'a' &amp;"), "<P>&quot;q&quot; &#39;a&#39; &amp;amp;</P>"},
             {hte_td, s16(u"caf\u00e9 \u20ac"), "<TD>caf&#233; &#8364;</TD>"},
             {hte_textarea, s8("</TEXTAREA><B>"), "<TEXTAREA>&lt;/TEXTAREA&gt;&lt;B&gt;</TEXTAREA>"},
             // A script's text is the script: only what could end it early
             // changes, into forms the script reads the same.
             {hte_script, s8("if (a<b && c>d) s = '</script><!--';"),
              "<SCRIPT>if (a<b && c>d) s = '<\\/script><\\!--';</SCRIPT>"},
         }) {
        htmlelem_t e = element(c.tag);
        e.setpcdata(c.text);
        EXPECT_EQ(c.expected, written(e));
        EXPECT_TRUE(e.getpcdata() == c.text);
    }

    htmlelem_t a = element(hte_a, "x");
    a.addprop(attr(htp_href, s8("/p?a=1&b=\"2\"><script>")), 0);
    a.addprop(attr(htp_title, s16(u"it's \u00e9")), 0);
    EXPECT_EQ("<A HREF=\"/p?a=1&amp;b=&quot;2&quot;&gt;&lt;script&gt;\" TITLE=\"it&#39;s &#233;\">x</A>", written(a));
}

TEST(HtmlElem, WritesMarkupTheProgramBuiltAsItIs) {
    htmlelem_t p = element(hte_p);
    p.setmarkup(s8("<B>bold</B> &amp; more"));
    EXPECT_TRUE(p.ismarkup());
    EXPECT_EQ("<P><B>bold</B> &amp; more</P>", written(p));
    // Text added to markup is escaped as it joins.
    p.addpcdata(s8(" <i>"));
    EXPECT_EQ("<P><B>bold</B> &amp; more &lt;i&gt;</P>", written(p));
    // Markup added to text: the text becomes escaped markup first.
    htmlelem_t q = element(hte_p, "1 < 2");
    q.addmarkup(s8("<BR>"));
    EXPECT_TRUE(q.ismarkup());
    EXPECT_EQ("<P>1 &lt; 2<BR></P>", written(q));
    htmlelem_t s = element(hte_script, "a</b");
    s.addmarkup(s8("</x"));
    EXPECT_EQ("<SCRIPT>a<\\/b</x</SCRIPT>", written(s));
    // Setting text again ends the markup.
    q.setpcdata(s8("<BR>"));
    EXPECT_FALSE(q.ismarkup());
    EXPECT_EQ("<P>&lt;BR&gt;</P>", written(q));
}

TEST(HtmlElem, ShipsOutWhatItsTextIs) {
    htmlelem_t e = element(hte_td, "a & b");
    e.addprop(attr(htp_width, s8("50%")), 0);
    e.addprop(attr(htp_nowrap), 0);
    kvntest::script_t * script = nullptr;
    streak_t s(kvntest::makescripted(script), 1, 0);
    ASSERT_TRUE(s.open(acc_write, 0));
    ucard_t const n = e.shipout(poslot_t(), htmldoc_t::sample(), 0, s);
    ASSERT_TRUE(s.close());
    EXPECT_EQ(written(e), script->written);
    EXPECT_EQ(script->written.size(), n);

    htmlprop_p const w = attr(htp_width, s8("\"1\""));
    kvntest::script_t * one = nullptr;
    streak_t t(kvntest::makescripted(one), 1, 0);
    ASSERT_TRUE(t.open(acc_write, 0));
    ucard_t const m = w->shipout(e, t);
    ASSERT_TRUE(t.close());
    EXPECT_EQ("WIDTH=\"&quot;1&quot;\"", one->written);
    EXPECT_EQ(one->written.size(), m);
    EXPECT_EQ(0u, element(hte_none).shipout(poslot_t(), htmldoc_t::sample(), 0, s));
}

namespace {

// What the descriptors of class X do with a value that cannot be written,
// and with a handle that holds one.
template <class X>
void refusestowrite(X const & object, packetbuf_t & pb) {
    SCOPED_TRACE(X::getdt());
    kvntest::bytes_t const before = kvntest::bytesof(pb);
    curator_t & v = curator_t::lookup(X::getdt());
    curator_t & h = curator_t::lookup(handle_t<X>::getdt());
    EXPECT_FALSE(v.serialize(pb, rvalue_t(object), true));
    EXPECT_RAISES(err_noserial, v.chkserializable());
    X target;
    std::uint32_t pos = 0;
    EXPECT_FALSE(v.deserialize(pb, lvalue_t(target), pos));
    EXPECT_EQ(0u, pos);
    EXPECT_RAISES(err_type, v.serialize(pb, rvalue_t(int4_t(1)), true));
    int4_t other = 0;
    EXPECT_RAISES(err_type, v.deserialize(pb, lvalue_t(other), pos));
    // The handle: serialisable by its flag, yet the object it holds is not,
    // and that is found before anything is written.
    handle_t<X> const held(object, false);
    EXPECT_TRUE(h.serializable());
    EXPECT_RAISES(err_noserial, h.serialize(pb, rvalue_t(held), true));
    EXPECT_EQ(before, kvntest::bytesof(pb));
    // A nil handle is the record 0 alone, and only in append mode.
    packetbuf_t nil(bo_big, true);
    EXPECT_FALSE(h.serialize(nil, rvalue_t(handle_t<X>()), false));
    EXPECT_EQ(0u, nil.getsize());
    ASSERT_TRUE(h.serialize(nil, rvalue_t(handle_t<X>()), true));
    EXPECT_EQ(kvntest::bytes_t(4, 0), kvntest::bytesof(nil));
}

// Two instances from the value descriptor of X are two copies of X's sample.
template <class X>
void makesdistinctcopies() {
    SCOPED_TRACE(X::getdt());
    curator_t & v = curator_t::lookup(X::getdt());
    handle_t<X> const a = handle_t<X>::upcast(v.makeinstance(true));
    handle_t<X> const b = handle_t<X>::upcast(v.makeinstance(true));
    ASSERT_TRUE(a.isnotnil());
    EXPECT_EQ(X::getdt(), a.getsubt());
    EXPECT_NE(a.getobjhdl(), b.getobjhdl());
    EXPECT_RAISES(err_nilread, curator_t::lookup(handle_t<X>::getdt()).makeinstance(true));
}

}  // namespace

// The three classes' descriptors: a value that cannot be written answers
// so through its row, and a handle that holds one raises before a byte of
// its record is written, so a buffer never holds half of one.
TEST(HtmlElem, DescriptorsRefuseToWriteAndLeaveTheBufferWhole) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(pb.packfrom(rvalue_t(int4_t(7)), true));
    refusestowrite(htmlprop_t(s8("p")), pb);
    refusestowrite(element(hte_p, "text"), pb);
    refusestowrite(htmldoc_t(1, 4, htmlkit::elem(hte_p, s8("r")), 0), pb);
    // Also where the handles sit inside a value that is written: an
    // element's attribute list.
    kvntest::bytes_t const before = kvntest::bytesof(pb);
    htmlelem_t listed = element(hte_td);
    listed.addprop(attr(htp_width, s8("1")), 0);
    EXPECT_RAISES(err_noserial, pb.packfrom(rvalue_t(listed.getlist()), true));
    EXPECT_EQ(before, kvntest::bytesof(pb));
}

TEST(HtmlElem, ValueDescriptorsMakeCopiesOfTheirSamples) {
    makesdistinctcopies<htmlprop_t>();
    makesdistinctcopies<htmlelem_t>();
    makesdistinctcopies<htmldoc_t>();
    EXPECT_TRUE(htmlelem_p::upcast(curator_t::lookup(tid_htmlelem).makeinstance(false))->inspect(iat_directory));
    EXPECT_EQ(tid_htmlprop, curator_t::lookup(tid_htmlelem).getbt(0));
    EXPECT_EQ(tid_path, curator_t::lookup(tid_htmlprop).getbt(0));
    EXPECT_EQ(tid_tree, curator_t::lookup(tid_htmldoc).getbt(0));
}
