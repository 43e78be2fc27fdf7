// The HTML vocabulary: the name tables, the element rules by document type,
// the tag and attribute builders and the text escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "adt/containers/adtset.h"
#include "kvntest.h"
#include "net/nethtm.h"
#include "netkit.h"

using namespace kvn;
using netkit::s16;
using netkit::s8;
using netkit::text;

TEST(HtmlInfo, NamesTheElementsAndAttributesByTheirFixedNumbers) {
    struct row_t {
        std::uint32_t id;
        char const * name;
    };
    // Identifier 0 differs between the two tables: as an element its name is empty, as an
    // attribute it is "NONE". The tag and attribute builders below show the same difference.
    for (row_t r : {row_t{0, ""},
                    {1, "HTML"},
                    {14, "H1"},
                    {33, "TABLE"},
                    {40, "TR"},
                    {41, "TD"},
                    {52, "OPTION"},
                    {85, "STRIKE"},
                    {90, "NOFRAMES"}})
        EXPECT_EQ(r.name, text(htmlinfo_t::gettagname(htmleid_t(r.id)))) << r.id;
    for (row_t r : {row_t{0, "NONE"},
                    {2, "ACCEPT-CHARSET"},
                    {3, "ACCEPT"},
                    {13, "BORDER"},
                    {96, "VALUE"},
                    {101, "WIDTH"},
                    {102, "ONBLUR"},
                    {105, "ONDBLCLICk"},
                    {119, "ONUNLOAD"},
                    {120, "BORDERCOLOR"}})
        EXPECT_EQ(r.name, text(htmlinfo_t::getlabel(htmlpid_t(r.id)))) << r.id;
    // The names are shared 2-byte strings: asking again gives the same one.
    EXPECT_EQ(2u, htmlinfo_t::gettagname(hte_table).getwidth());
    // Comparing addresses, not texts, proves that the name is handed out by reference to one
    // lasting object and isn't built anew at each call.
    EXPECT_EQ(&htmlinfo_t::gettagname(hte_table), &htmlinfo_t::gettagname(hte_table));
    EXPECT_EQ(&htmlinfo_t::getlabel(htp_width), &htmlinfo_t::getlabel(htp_width));
}

TEST(HtmlInfo, RefusesIdentifiersPastTheTables) {
    // canhavepcd is called on an object because its answer depends on the document type. The other
    // rules checked here are static and need only the identifier.
    htmlinfo_t const info;
    // 91 and 121 are the first numbers past the tables, whose last entries are 90 for elements and
    // 120 for attributes.
    EXPECT_RAISES(err_range, htmlinfo_t::gettagname(htmleid_t(91)));
    EXPECT_RAISES(err_range, htmlinfo_t::getlabel(htmlpid_t(121)));
    EXPECT_RAISES(err_range, htmlinfo_t::getedtd(htmleid_t(91)));
    EXPECT_RAISES(err_range, htmlinfo_t::deprecates(htmleid_t(91)));
    EXPECT_RAISES(err_range, htmlinfo_t::canhavectt(htmleid_t(91)));
    EXPECT_RAISES(err_range, info.canhavepcd(htmleid_t(91)));
    EXPECT_RAISES(err_range, htmlinfo_t::begin(htmleid_t(91)));
    EXPECT_RAISES(err_range, htmlinfo_t::end(htmleid_t(91)));
    EXPECT_RAISES(err_range, htmlinfo_t::decl(htmlpid_t(121)));
    EXPECT_RAISES(err_range, htmlinfo_t::decl(htmlpid_t(121), s8("x")));
    // Construction and the call stand in one expression, so the check passes whichever of the two
    // raises for a type outside the three.
    EXPECT_RAISES(err_range, htmlinfo_t(htmldtd_t(3)).subsumes(htd_strict));
    // The sets and the value rules take any identifier.
    EXPECT_TRUE(htmlinfo_t::getcset(htmleid_t(500)).hasmember(hte_noframes));
    EXPECT_TRUE(htmlinfo_t::geteset(htmlpid_t(500)).hasmember(hte_none));
    EXPECT_TRUE(htmlinfo_t::needsvalue(htmlpid_t(500), htmleid_t(500)));
    EXPECT_EQ(htu_none, htmlinfo_t::getunit(htmlpid_t(500), htmleid_t(500)));
}

TEST(HtmlInfo, KnowsEachElementsLeastTypeAndDeprecation) {
    std::vector<std::uint32_t> transitional, frameset, deprecated;
    // The bound is inclusive because hte_last is itself an element. Identifier 0 is walked as well
    // and lands in none of the three lists.
    for (std::uint32_t e = 0; e <= hte_last; ++e) {
        if (htmlinfo_t::getedtd(htmleid_t(e)) == htd_transitional) transitional.push_back(e);
        if (htmlinfo_t::getedtd(htmleid_t(e)) == htd_frameset) frameset.push_back(e);
        if (htmlinfo_t::deprecates(htmleid_t(e))) deprecated.push_back(e);
    }
    // Elements are listed here by the first type that has them. Any number in neither this list
    // nor the next one already belongs to the strict type.
    EXPECT_EQ((std::vector<std::uint32_t>{12, 31, 32, 48, 55, 56, 59, 60, 85, 88}), transitional);
    EXPECT_EQ((std::vector<std::uint32_t>{4, 89, 90}), frameset);
    // IFRAME is transitional but not deprecated.
    EXPECT_EQ((std::vector<std::uint32_t>{12, 31, 32, 48, 55, 56, 59, 85, 88}), deprecated);
}

TEST(HtmlInfo, KnowsWhichElementsTakeContentAndCharacterData) {
    std::vector<std::uint32_t> empty;
    for (std::uint32_t e = 0; e <= hte_last; ++e)
        if (!htmlinfo_t::canhavectt(htmleid_t(e))) empty.push_back(e);
    // These elements take no content at all, so each of them must also appear in the list of
    // elements without character data below. Identifier 0 counts as one of them.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 5, 6, 7, 20, 36, 47, 48, 56, 58, 61, 63, 65, 89}), empty);

    // The numbers here refuse character data under every type. The list is longer than the one
    // above because some elements, such as 33 (TABLE) and 40 (TR), hold other elements but no text
    // of their own.
    std::vector<std::uint32_t> const nodata = {0,  1,  2,  4,  5,  6,  7,  8,  20, 25, 29, 30, 31, 32, 33, 35,
                                               36, 37, 38, 39, 40, 47, 48, 50, 51, 56, 58, 61, 62, 63, 65, 89};
    for (htmldtd_t dtd : {htd_strict, htd_transitional, htd_frameset}) {
        htmlinfo_t const info(dtd);
        std::vector<std::uint32_t> none;
        for (std::uint32_t e = 0; e <= hte_last; ++e)
            if (!info.canhavepcd(htmleid_t(e))) none.push_back(e);
        // BODY, BLOCKQUOTE and FORM take text only outside the strict type,
        // NOFRAMES only in the transitional one.
        std::vector<std::uint32_t> expected = nodata;
        // For the strict type both conditions apply, adding 3, 11, 43 and 90. The transitional
        // type adds nothing, and the frameset type adds only 90.
        if (dtd == htd_strict) expected.insert(expected.end(), {3, 11, 43});
        if (dtd != htd_transitional) expected.push_back(90);
        // The extra numbers were appended at the end, while the loop collects in ascending order,
        // so the expected list has to be sorted before the two can be equal.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, none) << dtd;
    }
    // An object made without a type uses the frameset one, the widest of the three.
    EXPECT_TRUE(htmlinfo_t().canhavepcd(hte_script));
    EXPECT_FALSE(htmlinfo_t().canhavepcd(hte_style));
}

TEST(HtmlInfo, TypesContainTheOnesBeforeThemAndOrderSo) {
    htmlinfo_t const strict(htd_strict), transitional(htd_transitional), frameset;
    EXPECT_EQ(htd_frameset, frameset.getdtd());
    EXPECT_EQ(htd_frameset, htmlinfo_t::sample().getdtd());
    for (htmldtd_t d : {htd_strict, htd_transitional, htd_frameset}) EXPECT_TRUE(frameset.subsumes(d));
    // A type contains itself, so subsumes means "the same or narrower", not strictly narrower.
    EXPECT_TRUE(strict.subsumes(htd_strict));
    EXPECT_FALSE(strict.subsumes(htd_transitional));
    EXPECT_FALSE(transitional.subsumes(htd_frameset));
    // The order follows containment: strict is less than transitional, which is less than
    // frameset. A copy compares equal to its source.
    EXPECT_EQ(cmp_gt, htmlinfo_t::compare(frameset, strict).getcmp());
    EXPECT_EQ(cmp_lt, htmlinfo_t::compare(strict, frameset).getcmp());
    EXPECT_EQ(cmp_lt, htmlinfo_t::compare(transitional, frameset).getcmp());
    EXPECT_EQ(cmp_eq, htmlinfo_t::compare(htmlinfo_t(frameset), frameset).getcmp());
    EXPECT_TRUE(strict != frameset);
}

TEST(HtmlInfo, BuildsStartAndEndTags) {
    struct case_t {
        string_t built;
        char const * expected;
    };
    for (case_t const & c : {
             // The form with attributes puts a blank after the tag name even when the attribute
             // text is empty. decl starts its own text with a blank too, hence the two blanks
             // before BORDER, VALUE and CHECKED.
             case_t{htmlinfo_t::begin(hte_table), "<TABLE>"},
             {htmlinfo_t::begin(hte_table, string_t()), "<TABLE >"},
             {htmlinfo_t::begin(hte_none), "<>"},
             {htmlinfo_t::end(hte_none), "</>"},
             {htmlinfo_t::end(hte_td), "</TD>"},
             {htmlinfo_t::begin(hte_table, htmlinfo_t::decl(htp_border, 0)), "<TABLE  BORDER=\"0\">"},
             {htmlinfo_t::begin(hte_option, htmlinfo_t::decl(htp_value, s8("x"))), "<OPTION  VALUE=\"x\">"},
             {htmlinfo_t::begin(hte_input, htmlinfo_t::decl(htp_checked)), "<INPUT  CHECKED>"},
         }) {
        EXPECT_EQ(c.expected, text(c.built));
        // The built text is two bytes wide even though these tags are plain ASCII, as the shared
        // names are.
        EXPECT_EQ(2u, c.built.getwidth()) << c.expected;
    }
}

TEST(HtmlInfo, DeclaresAttributesWithQuotedValues) {
    struct case_t {
        string_t built;
        char const * expected;
    };
    for (case_t const & c : {
             // An attribute declared without a value gets no "=", while one given an empty string
             // gets an empty pair of quotes. A number can take a text after it, as in "100%", or
             // before it, as in "#7". The smallest 32-bit number is written as a subtraction
             // because 2147483648 itself doesn't fit the type.
             case_t{htmlinfo_t::decl(htp_none), " NONE"},
             {htmlinfo_t::decl(htp_value, s8("a")), " VALUE=\"a\""},
             {htmlinfo_t::decl(htp_value, string_t()), " VALUE=\"\""},
             {htmlinfo_t::decl(htp_value, s8("say \"hi\"")), " VALUE=\"say &quot;hi&quot;\""},
             // An ampersand is escaped too, so a value that looks like a
             // reference reads back as the text it was.
             {htmlinfo_t::decl(htp_value, s8("a&quot;b & <c>")), " VALUE=\"a&amp;quot;b &amp; <c>\""},
             {htmlinfo_t::decl(htp_width, 100, s8("%")), " WIDTH=\"100%\""},
             {htmlinfo_t::decl(htp_width, 100, string_t()), " WIDTH=\"100\""},
             {htmlinfo_t::decl(htp_width, s8("#"), 7), " WIDTH=\"#7\""},
             {htmlinfo_t::decl(htp_width, string_t(), 7), " WIDTH=\"7\""},
             {htmlinfo_t::decl(htp_border, -1), " BORDER=\"-1\""},
             {htmlinfo_t::decl(htp_border, std::int32_t(-2147483647 - 1)), " BORDER=\"-2147483648\""},
         })
        EXPECT_EQ(c.expected, text(c.built));
    // Characters past one byte pass as they are.
    EXPECT_EQ("VALUE=\"<U+20AC>\"", text(htmlinfo_t::decl(htp_value, s16(u"\u20AC")).mid(1)));
}

TEST(HtmlInfo, EscapesTextIntoPlainAscii) {
    // Unlike decl, which escapes only the double quote and the ampersand, escape also converts
    // angle brackets and the apostrophe. The apostrophe becomes a numeric reference, the other
    // four get named ones.
    EXPECT_EQ("a &amp; b &lt;i&gt; &quot;q&quot; &#39;s&#39;", text(htmlinfo_t::escape(s8("a & b <i> \"q\" 's'"))));
    // Characters past ASCII become decimal references to their whole code: U+00E9 gives 233,
    // U+20AC gives 8364 and U+1F600 gives 128512, as one reference and not as two surrogates.
    EXPECT_EQ("caf&#233; &#8364;5 &#128512;",
              text(htmlinfo_t::escape(netkit::fromcodes(U"caf\u00e9 \u20ac5 \U0001F600", 4))));
    // Tabs and line breaks pass through unescaped, so the layout of a text is kept.
    EXPECT_EQ("tab\tand\nline", text(htmlinfo_t::escape(s8("tab\tand\nline"))));
    EXPECT_TRUE(htmlinfo_t::escape(string_t()).isempty());
}

// The shared tables are made once, whichever thread asks first.
TEST(HtmlInfo, TablesServeManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // All eight slots exist before the first thread starts, and each thread writes only its own,
    // so the vector never moves and needs no lock. The index is captured by value because the loop
    // goes on changing it.
    std::vector<std::string> seen(8);
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            // Both name tables are used in this one expression, the elements' by begin and the
            // attributes' by decl, so the threads may meet at the first use of either.
            string_t row = htmlinfo_t::begin(hte_tr, htmlinfo_t::decl(htp_align, s8("left")));
            seen[t] = text(row);
        });
    // All threads must be joined before the slots are read. The join makes their writes visible
    // here, and a std::thread destroyed while still joinable would end the program.
    for (std::thread & t : threads) t.join();
    for (std::string const & s : seen) EXPECT_EQ("<TR  ALIGN=\"left\">", s);
}
