// Tag lists: the text form with single and doubled separators, the duplicate
// policies, writing by index, room for more pairs, sorting and searching in
// the list's own modes, joining lists, and the descriptor row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adttag.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "arraykit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::str;

namespace {

using texts_t = std::vector<std::string>;

// Casts each ordinal to char, so a text comes back unchanged only if its ordinals fit one char, as
// the ASCII texts used here do.
std::string narrowof(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out.push_back(char(s.getord(i)));
    return out;
}

// Each item must convert to string_t for narrowof, so this serves lists with string items, while
// intitems serves those with 32-bit integer items.
texts_t tagitems(tags_t const & t) {
    texts_t out;
    for (std::uint32_t i = 0; i < t.getcount(); ++i) out.push_back(narrowof(t.getitem(i)));
    return out;
}

std::vector<std::int32_t> intitems(tags_t const & t) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < t.getcount(); ++i) out.push_back(t.getitem(i));
    return out;
}

std::vector<std::int32_t> inttags(tags_t const & t) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < t.getcount(); ++i) out.push_back(t.gettag(i));
    return out;
}

// Items and tags both 32-bit integers, one pair per entry.
tags_t intlist(std::vector<std::pair<std::int32_t, std::int32_t>> const & pairs) {
    // The list starts without room and grows as pairs arrive. Because repeats are allowed, each
    // pair lands at the index it has in the braces, and the tests below count on that.
    tags_t t(tid_int4, tid_int4, 0);
    for (auto const & p : pairs) t.append(pair_t(rvalue_t(p.first), rvalue_t(p.second)), dup_allow);
    return t;
}

// ---- text form ---------------------------------------------------------------------

TEST(TagText, CutsAtEverySeparator) {
    // With doubled set, a lone separator cuts, while a run of two or more cuts nothing and leaves
    // one separator fewer in the item. So "a,,,b" is the single item "a,,b" and "a,," is "a,".
    // Without it, each separator cuts and empty pieces stay. Empty text gives no items, not one
    // empty item, and an empty separator never cuts.
    struct {
        char const * text;
        char const * sep;
        bool doubled;
        texts_t want;
    } const cases[] = {
        {"a,b,,c", ",", false, {"a", "b", "", "c"}},
        {"a,b,,c", ",", true, {"a", "b,c"}},
        {"a,,,b", ",", true, {"a,,b"}},
        {"a,,", ",", true, {"a,"}},
        {"a,", ",", true, {"a", ""}},
        {"a,", ",", false, {"a", ""}},
        {",a", ",", true, {"", "a"}},
        {",,a", ",", true, {",a"}},
        {",,a", ",", false, {"", "", "a"}},
        {"", ",", false, {}},
        {"abc", ",", false, {"abc"}},
        {"abc", "", true, {"abc"}},
        {"x::y:z::::w", "::", false, {"x", "y:z", "", "w"}},
        {"x::y:z::::w", "::", true, {"x", "y:z::w"}},
    };
    for (auto const & c : cases) {
        tags_t t(str(c.text), str(c.sep), c.doubled, tid_int4, dup_allow);
        EXPECT_EQ(c.want, tagitems(t)) << '"' << c.text << "\" doubled " << c.doubled;
        // The text form fixes the item type to string; the type argument sets just the tag type.
        EXPECT_EQ(tid_string, t.getitemtype());
        EXPECT_EQ(tid_int4, t.gettagtype());
    }
}

TEST(TagText, JoinsItemsWithoutDoublingSeparators) {
    tags_t t(str("a,,c"), str(","), false, tid_int4, dup_allow);
    // The flag decides whether empty items are written. The list is "a", "", "c": false leaves out
    // the middle one together with its separator, true keeps both.
    EXPECT_EQ("a,c", narrowof(t.gettext(str(","), false)));
    EXPECT_EQ("a,,c", narrowof(t.gettext(str(","), true)));
    // The doubled comma has already become one comma inside a single item, and joining does not
    // double it again. A text split with doubling is therefore not restored by gettext.
    tags_t d(str("a,,b"), str(","), true, tid_int4, dup_allow);
    EXPECT_EQ("a,b", narrowof(d.gettext(str(";"), true)));
    // Starts with old content to show that an empty list clears the output string and does not
    // leave it as it was.
    string_t out = str("old");
    tags_t none(tid_string, tid_int4, 0);
    none.gettext(out, str(","), true);
    EXPECT_TRUE(out.isempty());
    // Joining needs string items. A list without types and a list of integers both raise a format
    // error, even though the first has nothing to join.
    EXPECT_RAISES(err_format, tags_t().gettext(str(","), true));
    EXPECT_RAISES(err_format, intlist({{1, 2}}).gettext(str(","), true));
}

TEST(TagText, SplitThenJoinGivesTheTextBack) {
    // The round trip needs both settings: a split without doubling, and a join that keeps empty
    // items. "," becomes two empty items and joins back to ",", which leaving out empty items
    // would lose.
    for (char const * text : {"a,b,,c", ",", ",,", "a", "a,b,", ",x,,y,"}) {
        tags_t t(str(text), str(","), false, tid_int4, dup_allow);
        EXPECT_EQ(std::string(text), narrowof(t.gettext(str(","), true))) << text;
    }
}

TEST(TagText, ItemsGoThroughTheDuplicatePolicy) {
    // The second "a" is dropped without an error, and "c" takes index 2, so indexes follow the
    // accepted items and not the pieces of the text.
    tags_t skip(str("a,b,a,c"), str(","), false, tid_int4, dup_refuse);
    EXPECT_EQ((texts_t{"a", "b", "c"}), tagitems(skip));
    // A refused item never joins an earlier one through a doubled separator.
    tags_t joined(str("a,a,,b"), str(","), true, tid_int4, dup_refuse);
    EXPECT_EQ((texts_t{"a", "a,b"}), tagitems(joined));
    tags_t t(str("x,y"), str(","), false, tid_int4, dup_allow);
    // The raise comes at the third piece, when "p" and "q" have already been accepted. The list
    // must still read x, y, so a failed settext may not leave partial results behind.
    EXPECT_RAISES(err_duplicate, t.settext(str("p,q,p"), str(","), false, tid_int4, dup_raise));
    EXPECT_EQ((texts_t{"x", "y"}), tagitems(t));
}

// ---- writing ------------------------------------------------------------------------

TEST(TagList, AFirstAppendMakesElevenSlotsThenTenMore) {
    tags_t t(tid_int4, tid_int4, 0);
    t.append(pair_t(rvalue_t(std::int32_t(1)), rvalue_t(std::int32_t(1))), dup_allow);
    EXPECT_EQ(11u, t.getcapacity());
    // Before the tenth append nine of eleven slots are used. Two are still free, so the list does
    // not grow yet.
    for (std::int32_t i = 2; i <= 10; ++i) t.append(pair_t(rvalue_t(i), rvalue_t(i)), dup_allow);
    EXPECT_EQ(11u, t.getcapacity());
    // Fewer than two free slots before the write: ten more.
    t.append(pair_t(rvalue_t(std::int32_t(11)), rvalue_t(std::int32_t(11))), dup_allow);
    EXPECT_EQ(21u, t.getcapacity());
    EXPECT_EQ(11u, t.getcount());
}

TEST(TagList, DuplicatePolicies) {
    tags_t t(tid_int4, tid_int4, 4);
    std::int32_t const seven = 7;
    t.appendi(rvalue_t(seven), dup_raise);
    EXPECT_RAISES(err_duplicate, t.appendi(rvalue_t(seven), dup_raise));
    EXPECT_EQ(1u, t.getcount());
    // Refusing is silent: no exception and no new entry, in contrast to dup_raise above.
    t.appendi(rvalue_t(seven), dup_refuse);
    EXPECT_EQ(1u, t.getcount());
    // placei finds the 7 already at index 0 and returns that index without adding a pair; the next
    // append brings the count to just 2.
    EXPECT_EQ(0u, t.placei(rvalue_t(seven), 9));
    t.appendi(rvalue_t(seven), dup_allow);
    EXPECT_EQ(2u, t.getcount());
    // No tag is 7 yet: a pair with the default item and the tag 7.
    EXPECT_EQ(2u, t.placet(rvalue_t(seven), dup_refuse));
    EXPECT_EQ(3u, t.getcount());
    // The second call finds the tag that the first one added, so it returns the same index and the
    // count stays at 3.
    EXPECT_EQ(2u, t.placet(rvalue_t(seven), dup_refuse));
    EXPECT_EQ(3u, t.getcount());
    // The policy also guards overwriting. Index 2 holds the tag 7, so giving it to index 1 would
    // make a duplicate.
    EXPECT_RAISES(err_duplicate, t.settag(1, rvalue_t(seven), dup_raise));
    // A pair is a duplicate when item and tag both match. The entries added by appendi hold the
    // item 7 with the default tag 0, so (7, 0) is already present.
    pair_t const p(rvalue_t(seven), rvalue_t(std::int32_t(0)));
    EXPECT_RAISES(err_duplicate, t.append(p, dup_raise));
}

TEST(TagList, WritesCheckIndexAndTypes) {
    tags_t t = intlist({{1, 10}, {2, 20}});
    // insert takes only indexes of existing entries. With two entries, index 2 is refused, and
    // adding at the end is left to append.
    EXPECT_RAISES(err_index, t.insert(2, pair_t(rvalue_t(std::int32_t(3)), rvalue_t(std::int32_t(3))), dup_allow));
    EXPECT_RAISES(err_index, t.setitem(2, rvalue_t(std::int32_t(3)), dup_allow));
    // Types must match exactly. An unsigned 32-bit value is refused for a signed 32-bit column,
    // although 1 would fit either.
    word4_t const w = 1;
    EXPECT_RAISES(err_type, t.settag(0, rvalue_t(w), dup_allow));
    EXPECT_RAISES(err_type, t.appendi(rvalue_t(w), dup_allow));
    // A whole pair of other types is refused, not written.
    EXPECT_RAISES(err_type, t.append(pair_t(rvalue_t(w), rvalue_t(w)), dup_allow));
    EXPECT_RAISES(err_type, t.setpair(0, pair_t(tid_string, tid_int4), dup_allow));
    EXPECT_EQ(2u, t.getcount());
    // A list made without types takes those of its first pair.
    tags_t open;
    // The first pair fixes both types for good, so the word4 item that follows is refused where a
    // string is now required.
    open.append(pair_t(rvalue_t(str("k")), rvalue_t(w)), dup_allow);
    EXPECT_EQ(tid_string, open.getitemtype());
    EXPECT_EQ(tid_word4, open.gettagtype());
    EXPECT_RAISES(err_type, open.append(pair_t(rvalue_t(w), rvalue_t(w)), dup_allow));
}

TEST(TagList, InsertMoveSwapAndRemove) {
    tags_t t = intlist({{1, 10}, {2, 20}, {3, 30}});
    t.inserti(1, rvalue_t(std::int32_t(9)), dup_allow);
    EXPECT_EQ((std::vector<std::int32_t>{1, 9, 2, 3}), intitems(t));
    // inserti supplies only the item; the tag gets the default of its type, 0 here.
    EXPECT_EQ(0, inttags(t)[1]);
    // The second index is where the entry ends up after the others have closed the gap: 9 goes
    // from index 1 to index 3, and 2 and 3 each shift one place left.
    t.move(1, 3);
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 9}), intitems(t));
    t.swap(0, 3);
    EXPECT_EQ((std::vector<std::int32_t>{9, 2, 3, 1}), intitems(t));
    EXPECT_RAISES(err_index, t.swap(0, 4));
    // Swapping an entry with itself is allowed and changes nothing.
    t.swap(2, 2);
    t.remove(0);
    EXPECT_EQ((std::vector<std::int32_t>{2, 3, 1}), intitems(t));

    tags_t r(tid_int4, tid_int4, 3);
    for (std::int32_t i = 1; i <= 3; ++i) r.appendi(rvalue_t(i), dup_allow);
    std::uint32_t const room = r.getcapacity();
    // Removing from the front moves the later entries down and keeps the slots, so the capacity
    // does not change.
    r.remove(0);
    EXPECT_EQ(room, r.getcapacity());
    tags_t last = intlist({{1, 1}, {2, 2}, {3, 3}});
    // Removing the final entry also cuts the capacity down to the count. The first append made
    // eleven slots, and two remain here.
    last.remove(2);
    EXPECT_EQ(2u, last.getcapacity());
    EXPECT_EQ(2u, last.getcount());
    last.remove(1);
    last.remove(0);
    EXPECT_FALSE(last.hasdata());
    // An emptied list keeps its column types, so later writes are still checked against them.
    EXPECT_EQ(tid_int4, last.getitemtype());
}

TEST(TagList, ReadingByIndex) {
    tags_t t = intlist({{1, 10}});
    EXPECT_EQ(10, static_cast<std::int32_t const &>(t.gettag(0)));
    std::int32_t x = 0;
    // The forms with an output argument answer false on a wrong type or index. The form that
    // returns a pair raises instead, as the last check shows.
    EXPECT_TRUE(t.getitem(0, lvalue_t(x), false));
    EXPECT_EQ(1, x);
    word4_t w = 0;
    EXPECT_FALSE(t.gettag(0, lvalue_t(w), true));
    EXPECT_FALSE(t.getitem(1, lvalue_t(x), false));
    pair_t p;
    EXPECT_TRUE(t.getpair(0, p));
    EXPECT_FALSE(t.getpair(1, p));
    EXPECT_RAISES(err_index, t.getpair(1));
}

// ---- sorting and searching ------------------------------------------------------------

TEST(TagList, SortingSetsTheOrdersAndWritesClearThem) {
    tags_t t = intlist({{3, 1}, {1, 2}, {2, 3}, {1, 1}});
    // The arguments are the item order, the tag order, and whether the item is the leading key.
    // With no tag order, entries with equal items have no promised order, so just the two ends are
    // checked.
    EXPECT_TRUE(t.sort(sod_increasing, sod_none, true));
    EXPECT_EQ(sod_increasing, t.getitemorder());
    EXPECT_EQ(std::uint32_t(tags_t::mode_item), t.getsortmode());
    EXPECT_EQ(1, intitems(t)[0]);
    EXPECT_EQ(3, intitems(t)[3]);
    EXPECT_EQ(3u, t.finditem(rvalue_t(std::int32_t(3)), 0));
    EXPECT_EQ(tags_t::npos, t.finditem(rvalue_t(std::int32_t(5)), 0));
    // Writing 8 in front of 1, 2, 3 breaks the increasing order. The recorded order has to go with
    // the write, or a search that relies on it could miss entries.
    t.setitem(0, rvalue_t(std::int32_t(8)), dup_allow);
    EXPECT_EQ(sod_none, t.getitemorder());
    EXPECT_FALSE(t.issorted());

    tags_t both = intlist({{2, 1}, {1, 2}, {2, 3}, {1, 1}});
    // Items lead, and equal items are ordered by falling tag: (1,2), (1,1), (2,3), (2,1). The pair
    // (2,3) is then at index 2.
    EXPECT_TRUE(both.sort(sod_increasing, sod_decreasing, true));
    EXPECT_EQ((std::vector<std::int32_t>{1, 1, 2, 2}), intitems(both));
    EXPECT_EQ((std::vector<std::int32_t>{2, 1, 3, 1}), inttags(both));
    EXPECT_TRUE(both.hassorted(true, true));
    EXPECT_EQ(2u, both.findpair(pair_t(rvalue_t(std::int32_t(2)), rvalue_t(std::int32_t(3))), 0));
    tags_t bytag = intlist({{2, 1}, {1, 2}, {2, 3}, {1, 1}});
    // False makes the tag the leading key, and equal tags are ordered by falling item: (2,1),
    // (1,1), (1,2), (2,3).
    EXPECT_TRUE(bytag.sort(sod_decreasing, sod_increasing, false));
    EXPECT_EQ(std::uint32_t(tags_t::mode_tagitem), bytag.getsortmode());
    EXPECT_EQ((std::vector<std::int32_t>{1, 1, 2, 3}), inttags(bytag));
    EXPECT_EQ((std::vector<std::int32_t>{2, 1, 1, 2}), intitems(bytag));
    EXPECT_EQ(3u, bytag.findtag(rvalue_t(std::int32_t(3)), 0));
    EXPECT_EQ(1u, bytag.findpair(pair_t(rvalue_t(std::int32_t(1)), rvalue_t(std::int32_t(1))), 0));
    // Without an order nothing is sorted.
    EXPECT_FALSE(bytag.sort(sod_none, sod_none, true));
    EXPECT_FALSE(bytag.issorted());
    // One pair is sorted already.
    tags_t one = intlist({{1, 1}});
    EXPECT_TRUE(one.sort(sod_increasing, sod_none, true));
    EXPECT_TRUE(one.issorted());
}

TEST(TagList, SearchesFromAnIndex) {
    tags_t t = intlist({{1, 5}, {2, 6}, {1, 7}});
    EXPECT_EQ(2u, t.finditem(rvalue_t(std::int32_t(1)), 1));
    // A start index equal to the count is a search with nothing to look at, not an index error.
    EXPECT_EQ(tags_t::npos, t.finditem(rvalue_t(std::int32_t(1)), 3));
    EXPECT_EQ(1u, t.findtag(rvalue_t(std::int32_t(6)), 0));
    EXPECT_TRUE(t.haspair(pair_t(rvalue_t(std::int32_t(1)), rvalue_t(std::int32_t(7)))));
    // Item 2 and tag 7 both occur, but in different entries; a pair must match within one entry.
    EXPECT_FALSE(t.haspair(pair_t(rvalue_t(std::int32_t(2)), rvalue_t(std::int32_t(7)))));
    EXPECT_FALSE(tags_t(tid_int4, tid_int4, 0).hasitem(rvalue_t(std::int32_t(1))));
    word4_t const w = 6;
    EXPECT_RAISES(err_type, t.findtag(rvalue_t(w), 0));
    EXPECT_RAISES(err_format, t.findtext(str("a"), 0));
    tags_t s(str("b,a,c"), str(","), false, tid_int4, dup_allow);
    EXPECT_EQ(1u, s.findtext(str("a"), 0));
    // The search has to follow a falling order too. After the sort "a" is last and "c" first, and
    // both must still be found.
    s.sort(sod_decreasing, sod_none, true);
    EXPECT_EQ((texts_t{"c", "b", "a"}), tagitems(s));
    EXPECT_EQ(2u, s.findtext(str("a"), 0));
    EXPECT_EQ(0u, s.findtext(str("c"), 0));
}

// ---- whole lists --------------------------------------------------------------------

TEST(TagList, JoiningAndEquality) {
    tags_t a = intlist({{1, 1}, {2, 2}});
    tags_t b = intlist({{3, 3}});
    a.sort(sod_increasing, sod_none, true);
    // Appending 3 after 1, 2 happens to keep the values in order, yet joining clears the sorted
    // state without testing for that.
    a += b;
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), intitems(a));
    EXPECT_FALSE(a.issorted());
    EXPECT_RAISES(err_traits, a += tags_t(tid_string, tid_int4, 1));
    tags_t c = intlist({{1, 1}, {2, 2}, {3, 3}});
    // Makes the capacities differ, to show that equality compares contents and not room.
    c.setcapacity(3);
    EXPECT_NE(a.getcapacity(), c.getcapacity());
    EXPECT_TRUE(a == c);
    c.settag(2, rvalue_t(std::int32_t(4)), dup_allow);
    EXPECT_TRUE(a != c);
    // Two empty lists are still unequal when their tag types differ.
    EXPECT_FALSE(tags_t(tid_int4, tid_int4, 0) == tags_t(tid_int4, tid_string, 0));
    // A capacity below the count shortens the list: three entries become one.
    a.setcapacity(1);
    EXPECT_EQ(1u, a.getcount());
}

TEST(TagList, DescriptorRow) {
    curator_t & c = curator_t::lookup(tid_tags);
    EXPECT_FALSE(c.comparable());
    EXPECT_FALSE(c.serializable());
    EXPECT_FALSE(c.memsetable());
    EXPECT_EQ(tid_vector, c.getbt(0));
    EXPECT_TRUE(c.gettypename() == str("tags_t"));
    EXPECT_TRUE(curator_t::lookup(tid_tags_p).gettypename() == str("tags_p"));
    tags_t const t = intlist({{1, 1}});
    // Even a list compared with itself gives no defined result, because the type is registered as
    // not comparable.
    EXPECT_EQ(cmp_nd, c.testelts(sod_increasing, &t, &t).getcmp());
    packetbuf_t pb(bo_big, true);
    // Both routes, through the descriptor and through the list itself, must refuse before they
    // write a single byte.
    EXPECT_FALSE(c.serialize(pb, rvalue_t(t), true));
    EXPECT_FALSE(t.serialize(pb, true));
    EXPECT_EQ(0u, pb.getsize());
    tags_t back;
    std::uint32_t pos = 0;
    EXPECT_FALSE(back.deserialize(pb, pos));
}

}  // namespace
