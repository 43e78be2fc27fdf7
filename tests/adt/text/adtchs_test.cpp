// The string's character-set operations: a string's codes as a bit set,
// searches for a character of a set, removal, trimming and spanning.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adt/containers/adtset.h"
#include "adt/types/adtstr.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::notfound;
using textkit::s16;
using textkit::s8;

// The handle takes the character width and then the length in bytes, hence the size times 4.
string_t s32(std::u32string const & t) { return string_t(strhdl_t(t.data(), 4, std::uint32_t(t.size() * 4))); }

using textkit::std8;

// Walks the set's range with both ends included. The test for the last value stands before the
// increment: with a maximum of 0xFFFFFFFF a condition of v <= maximum would always hold and v
// would wrap to 0.
std::vector<std::uint32_t> membersof(bitset_t const & s) {
    std::vector<std::uint32_t> r;
    for (std::uint32_t v = s.getminval();; ++v) {
        if (s.hasmember(v)) r.push_back(v);
        if (v == s.getmaxval()) break;
    }
    return r;
}

}  // namespace

TEST(CharacterSet, ShattersAStringIntoItsCodes) {
    bitset_t set;
    // The result tells whether the string had any characters. Repeated ones count once, so the six
    // letters of banana give three members.
    EXPECT_TRUE(s8("banana").shatter(set));
    EXPECT_EQ(0x61u, set.getminval());
    EXPECT_EQ(0x6Eu, set.getmaxval());
    EXPECT_EQ((std::vector<std::uint32_t>{0x61, 0x62, 0x6E}), membersof(set));
    // An empty string leaves the set as it was.
    EXPECT_FALSE(string_t().shatter(set));
    EXPECT_EQ(0x61u, set.getminval());
    EXPECT_EQ(3u, set.getsize());
    // Codes, not bytes.
    EXPECT_TRUE(s16(u"\u0141").shatter(set));
    // A successful call replaces the old members and range: nothing of banana is left.
    EXPECT_EQ((std::vector<std::uint32_t>{0x141}), membersof(set));
    bitset_t const fromtext(s8("zz"));
    EXPECT_EQ((std::vector<std::uint32_t>{0x7A}), membersof(fromtext));
    bitset_t const none{string_t()};
    // An empty set also reports the range 0 to 0, the same as a set holding only code 0. Only
    // isempty tells the two apart.
    EXPECT_EQ(0u, none.getminval());
    EXPECT_EQ(0u, none.getmaxval());
    EXPECT_TRUE(none.isempty());
    // Codes that span every number make no universe.
    EXPECT_RAISES(err_index, s32(std::u32string{0, 0xFFFFFFFF}).shatter(set));
    // The range 0 to 0xFFFFFFFF holds 2^32 codes, one more than a 32-bit count can express. The
    // call raises and the earlier set survives.
    EXPECT_EQ((std::vector<std::uint32_t>{0x141}), membersof(set));
}

TEST(CharacterSet, FindsACharacterOfASet) {
    struct {
        char const * hay;
        char const * set;
        // Both searches take from as the lower bound and to as the upper one; notfound as to
        // reaches the end of the string. In aXbX with 1 and 2 the X at 3 is out of range, so both
        // give 1. Crossed bounds, or a start past the end, find nothing.
        std::uint32_t from, to, find, rfind;
    } const cases[] = {
        {"abcx", "xc", 0, notfound, 2, 3},
        {"abcx", "", 0, notfound, notfound, notfound},
        {"abcx", "xc", 3, notfound, 3, 3},
        {"abcx", "xc", 0, 1, notfound, notfound},
        {"abcx", "a", 2, 1, notfound, notfound},
        {"", "a", 0, notfound, notfound, notfound},
        {"abcx", "b", 9, notfound, notfound, notfound},
        {"aXbX", "X", 1, 2, 1, 1},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.hay) + " / " + c.set);
        EXPECT_EQ(c.find, s8(c.hay).findch(s8(c.set), c.from, c.to));
        EXPECT_EQ(c.rfind, s8(c.hay).rfindch(s8(c.set), c.from, c.to));
    }
    // The set's codes against the string's, whatever the widths.
    EXPECT_EQ(1u, s16(u"a\u0141b").findch(s16(u"\u0141")));
    // 0x141 cut to one byte would be 0x41, the letter A, and would wrongly match at position 1.
    EXPECT_EQ(notfound, s8("aAb").findch(s16(u"\u0141")));
    EXPECT_EQ(2u, s8("abc").rfindch(s16(u"c\u4E00")));
    // A set whose codes lie far apart.
    EXPECT_EQ(2u, s32(U"ab\U0010FFFFa").findch(s32(U"\U0010FFFF\x01")));
    // This set spans the same full range that shatter refuses, so the search must manage without a
    // bit set over the whole span.
    EXPECT_EQ(3u, s32(std::u32string{0x61, 0x62, 0xFFFFFFFF, 0x61}).rfindch(s32(std::u32string{0, 0x61, 0xFFFFFFFF})));
}

TEST(CharacterSet, RemovesEveryCharacterOfASet) {
    string_t s = s8("banana");
    // Three a and two n go; the result is the number of characters removed, not of distinct codes.
    EXPECT_EQ(5u, s.removeachars(s8("an")));
    EXPECT_EQ("b", std8(s));
    EXPECT_EQ(0u, s.removeachars(s8("xyz")));
    EXPECT_EQ(0u, s.removeachars(string_t()));
    EXPECT_EQ(1u, s.removeachars(s8("b")));
    EXPECT_FALSE(s.hasdata());
    string_t const shared = s8("a-b-c");
    string_t t = shared;
    // Removal must not reach the string that t was copied from.
    EXPECT_EQ(2u, t.removeachars(s8("-")));
    EXPECT_EQ("abc", std8(t));
    EXPECT_EQ("a-b-c", std8(shared));
    // A wider set makes the changed string wider.
    string_t u = s8("x+y");
    EXPECT_EQ(1u, u.removeachars(s16(u"+\u0141")));
    EXPECT_EQ("xy", std8(u));
    // The width stays 2 though x and y would fit in one byte: it follows the set's width, not the
    // characters left.
    EXPECT_EQ(2u, u.getwidth());
}

TEST(CharacterSet, TrimsAndSpans) {
    // The order of the names matters only for the trace message, which prints the operation as a
    // number.
    enum op_t {
        ltrimin,
        ltrimex,
        rtrimin,
        rtrimex,
        trimin,
        trimex,
        lspanin,
        lspanex,
        rspanin,
        rspanex,
        spanin,
        spanex
    };
    // The in forms act on characters of the set, the ex forms on characters outside it. A trim
    // drops the run at an end, a span keeps just that run. spanin joins the left run to the right
    // one, so 12ab3 gives 12 + 3 = 123, and a string wholly inside the set comes out twice: three
    // spaces become six.
    struct {
        op_t op;
        char const * before;
        // With an empty set no character is a member: the in trims drop nothing and the in spans
        // keep nothing, while the ex trims drop all and the ex spans keep the string once, without
        // doubling.
        char const * set;
        char const * after;
    } const cases[] = {
        {trimin, "  a b\t", " \t", "a b"},
        {ltrimin, "  a b\t", " \t", "a b\t"},
        {rtrimin, "  a b\t", " \t", "  a b"},
        {lspanin, "12ab3", "0123456789", "12"},
        {rspanin, "12ab3", "0123456789", "3"},
        {spanin, "12ab3", "0123456789", "123"},
        {spanin, "   ", " ", "      "},
        {lspanex, "ab12", "0123456789", "ab"},
        {rspanex, "12ab", "0123456789", "ab"},
        {spanex, "ab12cd", "0123456789", "abcd"},
        {ltrimex, "ab12cd", "0123456789", "12cd"},
        {rtrimex, "ab12cd", "0123456789", "ab12"},
        {trimex, "ab12cd", "0123456789", "12"},
        {trimin, "    ", " ", ""},
        {trimex, "abc", "", ""},
        {ltrimex, "abc", "", ""},
        {rtrimex, "abc", "", ""},
        {lspanin, "abc", "", ""},
        {rspanin, "abc", "", ""},
        {spanin, "abc", "", ""},
        {ltrimin, "abc", "", "abc"},
        {rtrimin, "abc", "", "abc"},
        {trimin, "abc", "", "abc"},
        {lspanex, "abc", "", "abc"},
        {rspanex, "abc", "", "abc"},
        {spanex, "abc", "", "abc"},
        {trimin, "", " ", ""},
        {spanin, "", " ", ""},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string("'") + c.before + "' by '" + c.set + "', operation " + std::to_string(c.op));
        // The operations change the string in place, so a fresh one is built for each row.
        string_t s = s8(c.before);
        string_t const set = s8(c.set);
        switch (c.op) {
            case ltrimin:
                s.ltrimin(set);
                break;
            case ltrimex:
                s.ltrimex(set);
                break;
            case rtrimin:
                s.rtrimin(set);
                break;
            case rtrimex:
                s.rtrimex(set);
                break;
            case trimin:
                s.trimin(set);
                break;
            case trimex:
                s.trimex(set);
                break;
            case lspanin:
                s.lspanin(set);
                break;
            case lspanex:
                s.lspanex(set);
                break;
            case rspanin:
                s.rspanin(set);
                break;
            case rspanex:
                s.rspanex(set);
                break;
            case spanin:
                s.spanin(set);
                break;
            case spanex:
                s.spanex(set);
                break;
        }
        EXPECT_EQ(c.after, std8(s));
        // A result without characters holds no block.
        if (std::string(c.after).empty()) {
            EXPECT_FALSE(s.hasdata());
        }
    }
}

TEST(CharacterSet, TrimsByCodesOfEveryWidth) {
    string_t s = s16(u"\u00A0\u2003 word\u2003");
    s.trimin(s16(u" \u00A0\u2003"));
    EXPECT_EQ("word", std8(s));
    // The byte must be read as the unsigned code 0xA0; sign extension would make it miss the set's
    // U+00A0. The hex escape ends before the x because x is no hex digit.
    string_t t = s8("\xA0x");
    t.ltrimin(s16(u"\u00A0"));
    EXPECT_EQ("x", std8(t));
    EXPECT_EQ(2u, t.getwidth());
    // A set of codes far apart trims as any other.
    string_t w = s32(std::u32string{0xFFFFFFFF, 1, 0x6D, 0x69, 0x64, 0});
    // The codes 0xFFFFFFFF and 1 go from the front and 0 from the end, which leaves m, i and d.
    w.trimin(s32(std::u32string{0, 1, 0xFFFFFFFF}));
    EXPECT_EQ("mid", std8(w));
    string_t copy = s8("..x..");
    string_t const keep = copy;
    copy.trimin(s8("."));
    // Trimming the copy must leave keep, taken from it beforehand, whole.
    EXPECT_EQ("x", std8(copy));
    EXPECT_EQ("..x..", std8(keep));
}
