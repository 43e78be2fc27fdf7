// Searches and edits of the library string.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtstr.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::notfound;
using textkit::s8;

// The same text in 16-bit characters.
string_t widened(std::string const & t) {
    std::vector<char16_t> w(t.begin(), t.end());
    w.push_back(0);
    return strhdl_t::init(w.data(), 2, 0);
}

using textkit::std8;

std::vector<std::string> listtexts(dlist_t const & l) {
    std::vector<std::string> r;
    for (pos_t p = l.gethead(); p.isnotnil(); l.movenext(p, true)) {
        r.push_back(std8(static_cast<string_t const &>(l.getelt(p, 0))));
    }
    return r;
}

}  // namespace

TEST(StringSearch, FindsStringsInTheirRange) {
    struct {
        char const * hay;
        char const * needle;
        std::uint32_t from, to, find, rfind;
    } const cases[] = {
        {"abcb", "b", 0, notfound, 1, 3},
        {"abcb", "b", 2, 2, notfound, notfound},
        {"abcb", "cb", 0, 2, notfound, notfound},  // the occurrence ends past the range
        {"abcb", "cb", 0, 3, 2, 2},
        {"abcb", "", 0, notfound, notfound, notfound},
        {"", "a", 0, notfound, notfound, notfound},
        {"abc", "abcd", 0, notfound, notfound, notfound},
        {"abc", "a", 3, notfound, notfound, notfound},
        {"abc", "a", 2, 1, notfound, notfound},
        {"aaaa", "aa", 1, notfound, 1, 2},
        {"xabab", "ab", 0, notfound, 1, 3},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.hay) + " / " + c.needle);
        EXPECT_EQ(c.find, s8(c.hay).find(s8(c.needle), c.from, c.to));
        EXPECT_EQ(c.rfind, s8(c.hay).rfind(s8(c.needle), c.from, c.to));
        // The widths of the two strings do not change the answer.
        EXPECT_EQ(c.find, widened(c.hay).find(s8(c.needle), c.from, c.to));
        EXPECT_EQ(c.rfind, s8(c.hay).rfind(widened(c.needle), c.from, c.to));
        EXPECT_EQ(c.find, widened(c.hay).find(widened(c.needle), c.from, c.to));
    }
}

TEST(StringSearch, FindsCharacters) {
    EXPECT_EQ(notfound, s8("abc").findch(0x62, 5, 9));
    EXPECT_EQ(1u, s8("abcb").findch(0x62));
    EXPECT_EQ(3u, s8("abcb").rfindch(0x62));
    EXPECT_EQ(notfound, s8("abcb").findch(0x62, 2, 2));
    EXPECT_EQ(3u, widened("abcb").findch(0x62, 2, 7));
    // A code above the width's mask never matches.
    EXPECT_EQ(notfound, s8("abc").findch(0x161));
    EXPECT_EQ(notfound, string_t().rfindch(0x61));
}

TEST(StringSearch, TestsAtAPositionAndAtTheEnd) {
    EXPECT_TRUE(s8("abc").at(1, s8("bcd"), 0, 2));
    EXPECT_FALSE(s8("abc").at(1, s8("bcd"), 0, 3));
    EXPECT_FALSE(s8("abc").at(3, s8("c")));
    EXPECT_FALSE(s8("abc").at(0, string_t()));
    EXPECT_TRUE(s8("abc").at(0, s8("xa"), 1, 1));
    EXPECT_TRUE(s8("abc").at(2, s8("xyz"), 1, 0));  // count 0
    EXPECT_FALSE(s8("abc").at(0, s8("xa"), 2, 1));

    EXPECT_FALSE(string_t().atend(s8("abc")));
    EXPECT_TRUE(string_t().atend(string_t()));
    EXPECT_FALSE(s8("abc").atend(string_t()));
    EXPECT_TRUE(s8("abc").atend(widened("bc")));
    EXPECT_FALSE(s8("bc").atend(s8("abc")));
}

TEST(StringSearch, CountsOverlappingOccurrences) {
    EXPECT_EQ(3u, s8("aaaa").counteach(s8("aa")));
    EXPECT_EQ(0u, s8("aaaa").counteach(string_t()));
    EXPECT_EQ(0u, string_t().counteach(s8("a")));
    EXPECT_EQ(3u, s8("banana").counteach(widened("a")));
}

TEST(StringSearch, SearchesALongTextOnBothSides) {
    std::string big(100000, 'x');
    big += "needle";
    big += std::string(100, 'x');
    string_t const s = s8(big.c_str());
    EXPECT_EQ(100000u, s.find(s8("needle")));
    EXPECT_EQ(100000u, s.rfind(s8("needle")));
    EXPECT_EQ(100000u, widened(big).find(s8("needle")));
    EXPECT_EQ(notfound, s.find(s8("needles")));
}

TEST(StringEdit, TakesSubstrings) {
    EXPECT_EQ("bc", std8(s8("abc").mid(1, 0xFFFFFFFF)));
    EXPECT_EQ("bc", std8(s8("abc").mid(1)));
    EXPECT_EQ("", std8(s8("abc").mid(3)));
    EXPECT_EQ("", std8(s8("abc").mid(5, 1)));
    EXPECT_EQ("", std8(s8("abc").mid(1, 0)));
    EXPECT_EQ("b", std8(s8("abc")(1, 1)));
    EXPECT_EQ("abc", std8(s8("abc").left(10)));
    EXPECT_EQ("", std8(s8("abc").left(0)));
    EXPECT_EQ("bc", std8(s8("abc").right(2)));
    EXPECT_EQ("abc", std8(s8("abc").right(7)));
    string_t const whole = s8("abc");
    EXPECT_EQ(whole.gethdl(), whole.mid(0).gethdl());  // shared, not copied
}

TEST(StringEdit, RemovesAndTrims) {
    string_t s = s8("abcd");
    EXPECT_EQ(1u, s.remove(1, 10));
    EXPECT_EQ("a", std8(s));
    string_t t = s8("abcd");
    EXPECT_RAISES(err_index, t.remove(4, 1));
    EXPECT_EQ(4u, t.remove(4, 0));
    EXPECT_EQ(0u, t.remove(0, 4));
    EXPECT_FALSE(t.hasdata());
    EXPECT_EQ("cd", std8(s8("abcd").ltrim(2)));
    EXPECT_EQ("ab", std8(s8("abcd").rtrim(2)));
    EXPECT_FALSE(s8("abcd").rtrim(4).hasdata());
    EXPECT_EQ("abcd", std8(s8("abcd").rtrim(0)));
}

TEST(StringEdit, RemovingFromASharedBlockLeavesTheOtherCopy) {
    string_t const a = s8("abcd");
    string_t b = a;
    b.remove(0, 2);
    EXPECT_EQ("abcd", std8(a));
    EXPECT_EQ("cd", std8(b));
}

TEST(StringEdit, Inserts) {
    string_t s = s8("ad");
    EXPECT_EQ(4u, s.insert(1, s8("bc")));
    EXPECT_EQ("abcd", std8(s));
    EXPECT_EQ(6u, s.insert(4, s8("ef")));  // at the length: appends
    EXPECT_EQ("abcdef", std8(s));
    EXPECT_RAISES(err_index, s.insert(7, s8("x")));
    EXPECT_RAISES(err_index, s.insert(7, string_t()));
    EXPECT_EQ(6u, s.insert(2, string_t()));
    string_t e;
    EXPECT_EQ(1u, e.insert(0, s8("x")));
    EXPECT_RAISES(err_index, string_t().insert(1, s8("x")));
    // Inserting 16-bit text makes the whole string 16-bit.
    string_t n = s8("ac");
    n.insert(1, widened("b"));
    EXPECT_EQ(2u, n.getwidth());
    EXPECT_EQ("abc", std8(n));
    // A string inserted into itself.
    string_t self = s8("xy");
    self.insert(1, self);
    EXPECT_EQ("xxyy", std8(self));
    string_t p = s8("cd");
    p.prepend(strhdl_t("ab", 1, 0));
    EXPECT_EQ("abcd", std8(p));
}

TEST(StringEdit, ReplacesInPlaceAndBySplicing) {
    string_t a = s8("abcdef");
    EXPECT_EQ("aXYdef", std8(a.replace(1, 3, s8("XY"))));
    string_t b = s8("abcd");
    EXPECT_EQ("ad", std8(b.replace(1, 2, string_t())));
    string_t c = s8("abcd");
    EXPECT_EQ("abXY", std8(c.replace(2, 5, s8("XYZ"))));  // the length stays
    EXPECT_RAISES(err_index, c.replace(4, 1, s8("Q")));
    EXPECT_EQ("abXY", std8(c.replace(9, 0, s8("Q"))));
    EXPECT_EQ("Qbxy", std8(s8("abxy").setchat(0, s8("QR"))));

    string_t d = s8("abcd");
    EXPECT_EQ("aXYZd", std8(d.replacei(1, 2, s8("XYZ"))));
    string_t e = s8("abcd");
    EXPECT_EQ("abXY", std8(e.replacei(2, 9, s8("XY"))));
    string_t f = s8("ab");
    EXPECT_EQ("Z", std8(f.replacei(0, 2, s8("Z"))));

    string_t g = s8("abc");
    g.setord(1, 0x142);
    EXPECT_EQ(0x42u, g[1]);
    g.setord(3, 0x41);
    EXPECT_EQ("aBc", std8(g));
}

TEST(StringEdit, Expands) {
    EXPECT_RAISES(err_empty, string_t().expand(3));
    string_t s = s8("ab");
    char * p = static_cast<char *>(s.expand(4));
    p[2] = 'c';
    p[3] = 'd';
    EXPECT_EQ("abcd", std8(s));
    s.expand(2);
    EXPECT_EQ(4u, s.getlength());
}

TEST(StringEdit, ReplacesAndRemovesEveryOccurrence) {
    struct {
        char const * s;
        char const * from;
        char const * to;
        std::uint32_t count;
        char const * result;
    } const cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},    {"banana", "a", "xy", 3, "bxynxynxy"},
        {"aaa", "aa", "b", 1, "ba"},      // shrinking takes occurrences from the start
        {"aaa", "aa", "xyz", 1, "axyz"},  // growing takes them from the end
        {"abc", "x", "yy", 0, "abc"},    {"abc", "abc", "", 1, ""},
        {"abcabc", "b", "", 2, "acac"},  {"abab", "ab", "ba", 2, "baba"},
        {"", "a", "b", 0, ""},           {"abc", "", "b", 0, "abc"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.s) + ": " + c.from + " -> " + c.to);
        string_t s = s8(c.s);
        EXPECT_EQ(c.count, s.replaceach(s8(c.from), s8(c.to)));
        EXPECT_EQ(c.result, std8(s));
        string_t w = widened(c.s);
        EXPECT_EQ(c.count, w.replaceach(s8(c.from), s8(c.to)));
        EXPECT_EQ(c.result, std8(w));
    }
    string_t r = s8("aXbXXc");
    EXPECT_EQ(3u, r.removeach(s8("X")));
    EXPECT_EQ("abc", std8(r));
    string_t q = s8("aaaa");
    EXPECT_EQ(2u, q.removeach(s8("aa")));
    EXPECT_FALSE(q.hasdata());
    EXPECT_EQ(0u, q.removeach(s8("a")));
    // A wider replacement widens the string.
    string_t m = s8("ab");
    m.replaceach(s8("b"), widened("c"));
    EXPECT_EQ(2u, m.getwidth());
    EXPECT_EQ("ac", std8(m));
}

TEST(StringEdit, ReversesKeepingTheWidth) {
    string_t s = widened("ab");
    s.reverse();
    EXPECT_EQ("ba", std8(s));
    EXPECT_EQ(2u, s.getwidth());
    EXPECT_EQ("cba", std8(s8("abc").reverse()));
    EXPECT_EQ("a", std8(s8("a").reverse()));
}

TEST(StringEdit, FoldsAccents) {
    unsigned char const aero[] = {0xC6, 0x72, 0xF8, 0};
    EXPECT_EQ("AEro", std8(strhdl_t::init(aero, 1, 0).denationalize()));
    unsigned char const strasse[] = {'S', 't', 'r', 'a', 0xDF, 'e', 0};
    EXPECT_EQ("Strabe", std8(strhdl_t::init(strasse, 1, 0).denationalize()));
    unsigned char const kept[] = {0xB5, 0xDD, 0xFD, 0xD0, 0xF0, 0xDE, 0xFE, 0xE6, 0};
    string_t k = strhdl_t::init(kept, 1, 0);
    k.denationalize();
    ASSERT_EQ(9u, k.getlength());
    EXPECT_EQ(std::uint32_t('u'), k[0]);
    for (std::uint32_t i = 1; i < 7; ++i) EXPECT_EQ(std::uint32_t(kept[i]), k[i]);
    EXPECT_EQ("ae", std8(k.right(2)));
    // 16-bit text folds the same codes and leaves wider ones.
    char16_t const wide[] = {0xC9, 0x141, 0xE6, 0};
    string_t w = strhdl_t::init(wide, 2, 0);
    w.denationalize();
    ASSERT_EQ(4u, w.getlength());
    EXPECT_EQ(std::uint32_t('E'), w[0]);
    EXPECT_EQ(0x141u, w[1]);
    EXPECT_EQ("ae", std8(w.right(2)));
}

TEST(StringTokens, CutsAtSeparators) {
    struct {
        char const * s;
        char const * sep;
        bool undouble;
        std::vector<std::string> tokens;
    } const cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a,b"}},
        {"a,,,b", ",", true, {"a,", "b"}},
        {"a,,,,b", ",", true, {"a,,b"}},
        {",,a", ",", true, {",a"}},
        {",a", ",", true, {"", "a"}},
        {"a,", ",", false, {"a", ""}},
        {"a,b", "", false, {"a,b"}},
        {"", ",", false, {}},
        {"one::two", "::", false, {"one", "two"}},
        {"a::::b", "::", true, {"a::b"}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.s) + " at " + c.sep + (c.undouble ? " undoubled" : ""));
        dlist_t const l = s8(c.s).tokenize(s8(c.sep), c.undouble);
        EXPECT_EQ(c.tokens, listtexts(l));
        vector_t v;
        EXPECT_EQ(c.tokens.size(), s8(c.s).tokenize(s8(c.sep), c.undouble, v));
        EXPECT_EQ(s8(c.s).counteach(s8(c.sep)) + 1, v.getcount());
        for (std::uint32_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(c.tokens[i], std8(static_cast<string_t const &>(v.geteltat(i))));
        }
        EXPECT_EQ(c.tokens, listtexts(widened(c.s).tokenize(s8(c.sep), c.undouble)));
    }
}
