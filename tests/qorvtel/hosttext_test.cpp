// The host's constant strings, HTML escaping and the search modes' error
// texts.
#include <gtest/gtest.h>

#include "adt/types/adtsys.h"
#include "hosttext.h"
#include "kvntest.h"
#include "textkit.h"

using namespace kvn;
using textkit::s8;
using textkit::std8;

TEST(StrConst, HoldsTheDocumentRootsAndMarkers) {
    EXPECT_EQ("lite/documents/", std8(getstrconst(12)));
    EXPECT_EQ("velmoran/", std8(getstrconst(3)));
    EXPECT_EQ("lite/", std8(getstrconst(4)));
    EXPECT_EQ("HTTP/1.1", std8(getstrconst(8)));
    EXPECT_EQ("\r\n", std8(getstrconst(10)));
    EXPECT_EQ("%X", std8(getstrconst(25)));
    EXPECT_EQ("lite/documents/default/css/", std8(getstrconst(28)));
    EXPECT_EQ("lite/documents/", std8(getdocumentroot()));
    EXPECT_EQ("velmoran/documents/", std8(getmakerdocroot()));
    EXPECT_EQ("velmoran/", std8(getmakerfolder()));
    EXPECT_TRUE(getstrconst(0).isempty());
    EXPECT_TRUE(getstrconst(1).isempty());
}

TEST(StrConst, TheMarkersAndWhiteSpaceAreWide) {
    char const * const markers[] = {"[(", ")]", "[{", "}]"};
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(2u, getstrconst(16 + k).getwidth()) << k;
        EXPECT_EQ(markers[k], std8(getstrconst(16 + k))) << k;
    }
    string_t const & blanks = getstrconst(20);
    EXPECT_EQ(2u, blanks.getwidth());
    ASSERT_EQ(5u, blanks.getlength());
    EXPECT_EQ(160u, blanks.getord(4));
    EXPECT_EQ(": ", std8(getstrconst(21)));
    EXPECT_EQ(1u, getstrconst(12).getwidth());
}

TEST(StrConst, AnIndexPastTheTableGivesTheEmptyEntry) {
    for (std::uint32_t index : {29u, 30u, 1000u, 0xFFFFFFFFu}) EXPECT_TRUE(getstrconst(index).isempty()) << index;
}

TEST(HtmlEscape, ReplacesBracketsAndQuotesButNotAmpersands) {
    struct {
        char const * text;
        char const * escaped;
    } const cases[] = {
        {"<a href='x'>", "&lt;a href=&#39;x&#39;&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"fish &amp; chips & peas", "fish &amp; chips & peas"},
        {"", ""},
        {"plain", "plain"},
        {"<<>>", "&lt;&lt;&gt;&gt;"},
    };
    for (auto const & c : cases) EXPECT_EQ(c.escaped, std8(htmlescape(s8(c.text)))) << c.text;
}

TEST(SearchModeError, NamesEachModeAndRefusesOthers) {
    EXPECT_EQ("Unable to set disc search mode", std8(getsearchmodeerror(0)));
    EXPECT_EQ("Unable to set internet search mode", std8(getsearchmodeerror(1)));
    EXPECT_EQ("Unable to set hard disk search mode", std8(getsearchmodeerror(2)));
    for (std::uint32_t mode : {3u, 0xFFFFFFFFu})
        EXPECT_EQ(std::uint32_t(err_range), kvntest::raisedcode([&] { getsearchmodeerror(mode); })) << mode;
}
