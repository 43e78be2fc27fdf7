// Date text: every %-code, the zone offset, the edge cases of the format and
// the comparison.
#include <gtest/gtest.h>

#include <string>

#include "adt/text/adtdst.h"
#include "adt/types/adtpkt.h"
#include "support/kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;

// Copies the text code by code. The cast keeps only the low byte, so this suits text whose codes
// fit in one byte.
std::string bytes(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out.push_back(static_cast<char>(s.getord(i)));
    return out;
}

// The bias is a fraction of a day: -5.0 / 24 is five hours behind UTC. Setting it does not shift
// the clock fields, so the sample date still prints 14:05:09 beside -0500.
date_t at(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h = 0, std::uint8_t mi = 0, std::uint8_t s = 0,
          double bias = 0.0) {
    date_t t(y, mo, d, h, mi, s, 0);
    t.setbias(bias);
    return t;
}

std::string formatted(char const * fmt, date_t const & d) {
    datestr_t s;
    // bytes makes its own copy of the text, so the result outlives the local s.
    return bytes(s.format(s8(fmt), d));
}

// Thursday 15 March 2007, 14:05:09 at five hours behind UTC.
date_t const & sampledate() {
    static date_t const d = at(2007, 3, 15, 14, 5, 9, -5.0 / 24);
    return d;
}

// The using-declaration makes xlate public here, so that the name lookup can be tested directly.
struct opendatestr_t : datestr_t {
    using datestr_t::xlate;
};

}  // namespace

TEST(DateText, EveryCode) {
    // Some codes have their own form: %y has no leading zero, so 2007 gives 7, and %Z starts with
    // a space and puts GMT before the offset. %j is 31 + 28 + 15 = 74, padded to three digits.
    struct {
        char const * fmt;
        char const * text;
    } const cases[] = {
        {"%a", "Thu"},
        {"%A", "Thursday"},
        {"%b", "Mar"},
        {"%h", "Mar"},
        {"%B", "March"},
        {"%c", "Thu Mar 15 14:05:09 2007"},
        {"%d", "15"},
        {"%e", "15"},
        {"%H", "14"},
        {"%I", "02"},
        {"%j", "074"},
        {"%m", "03"},
        {"%M", "05"},
        {"%p", "PM"},
        {"%S", "09"},
        {"%U", "11"},
        {"%w", "4"},
        {"%W", "11"},
        {"%x", "Thu Mar 15 2007"},
        {"%X", "14:05:09"},
        {"%y", "7"},
        {"%Y", "2007"},
        {"%Z", " GMT-0500"},
        {"%z", "-0500"},
        {"%d%b%Y@%H:%M", "15Mar2007@14:05"},
        {"%Y%m%d", "20070315"},
        {"%a, %d %b %Y %H:%M:%S GMT", "Thu, 15 Mar 2007 14:05:09 GMT"},
        {"%I%p", "02PM"},
        {"%A, %d %B %Y", "Thursday, 15 March 2007"},
        {"%b %Y", "Mar 2007"},
        {"%d-%b-%Y %H:%M:%S", "15-Mar-2007 14:05:09"},
    };
    for (auto const & c : cases) EXPECT_EQ(c.text, formatted(c.fmt, sampledate())) << c.fmt;
}

TEST(DateText, NamesOfEveryDayAndMonth) {
    char const * const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char const * const longdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    char const * const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char const * const longmonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
    for (std::uint8_t k = 0; k < 7; ++k) {
        // 7 January 2007 was a Sunday.
        date_t const d = at(2007, 1, std::uint8_t(7 + k));
        EXPECT_EQ(days[k], formatted("%a", d));
        EXPECT_EQ(longdays[k], formatted("%A", d));
        EXPECT_EQ(std::to_string(k), formatted("%w", d));
    }
    for (std::uint8_t m = 1; m <= 12; ++m) {
        date_t const d = at(2007, m, 1);
        EXPECT_EQ(months[m - 1], formatted("%b", d));
        EXPECT_EQ(longmonths[m - 1], formatted("%B", d));
    }
    // The indices run on through four groups of names: short days from 1, long days up to 14,
    // short months from 15 and long months up to 38. The flag picks the short form, and the type
    // of the first argument decides between day and month.
    EXPECT_EQ(2u, opendatestr_t::xlate(dow_mon, true));
    EXPECT_EQ(14u, opendatestr_t::xlate(dow_sat, false));
    EXPECT_EQ(15u, opendatestr_t::xlate(1u, true));
    EXPECT_EQ(38u, opendatestr_t::xlate(12u, false));
    // One past Saturday. Days count from 0 but months from 1, so for months both 0 and 13 are
    // refused.
    EXPECT_RAISES(err_range, opendatestr_t::xlate(dow_t(7), true));
    EXPECT_RAISES(err_range, opendatestr_t::xlate(0u, true));
    EXPECT_RAISES(err_range, opendatestr_t::xlate(13u, false));
}

TEST(DateText, EdgeCases) {
    // A lone % at the end stays, %% gives one %, and an unknown code loses its % but keeps its
    // letter. %U counts the week of 1 January as week 1 and starts weeks on Sunday. %W follows the
    // ISO weeks, so 1 January 2005 still belongs to week 53 and 31 December 2007 already to week
    // 1.
    struct {
        char const * fmt;
        // The hours 0 and 12 both print as 12 under %I. Years before 0 keep their sign in %y:
        // -2007 gives -7. An offset of half an hour behind must print as -0030, although its hour
        // part is 0 and has no sign of its own.
        date_t date;
        char const * text;
    } const cases[] = {
        {"", at(2007, 1, 5), ""},
        {"no codes here", at(2007, 1, 5), "no codes here"},
        {"100%", at(2007, 1, 5), "100%"},
        {"%%d", at(2007, 1, 5), "%d"},
        {"%q%", at(2007, 1, 5), "q%"},
        {"%e", at(2007, 1, 5), " 5"},
        {"%d", at(2007, 1, 5), "05"},
        {"%I", at(2007, 1, 5, 0, 30), "12"},
        {"%I", at(2007, 1, 5, 12, 30), "12"},
        {"%I%p", at(2007, 1, 5, 11, 30), "11AM"},
        {"%I%p", at(2007, 1, 5, 23, 30), "11PM"},
        {"%U", at(2004, 1, 1), "1"},
        {"%U", at(2004, 12, 31), "53"},
        {"%W", at(2005, 1, 1), "53"},
        {"%W", at(2007, 12, 31), "1"},
        {"%y", at(2000, 6, 1), "0"},
        {"%y", at(2010, 6, 1), "10"},
        {"%y", at(-44, 3, 15), "-44"},
        {"%y", at(-2007, 3, 15), "-7"},
        {"%Y", at(-44, 3, 15), "-44"},
        {"%j", at(2004, 12, 31), "366"},
        {"%c", at(2007, 3, 5, 1, 2, 3), "Mon Mar  5 01:02:03 2007"},
        {"%z", at(2007, 1, 5), "+0000"},
        {"%z", at(2007, 1, 5, 0, 0, 0, 5.5 / 24), "+0530"},
        {"%z", at(2007, 1, 5, 0, 0, 0, -0.5 / 24), "-0030"},
        {"%Z", at(2007, 1, 5), " GMT+0000"},
    };
    for (auto const & c : cases) EXPECT_EQ(c.text, formatted(c.fmt, c.date)) << c.fmt;
}

// A format of characters past 1 byte cannot be read: the text is empty.
TEST(DateText, AFormatOfWideCharactersGivesNoText) {
    std::uint16_t const wide[] = {'%', 'Y', 0x20AC};
    // The length is in bytes, so sizeof gives 6 for the three 2-byte characters.
    datestr_t s(string_t(strhdl_t(wide, 2, sizeof wide)), sampledate());
    EXPECT_TRUE(s.format().isempty());
    // The same text in 2-byte characters that fit reads as 1-byte text.
    std::uint16_t const fits[] = {'%', 'Y', '!'};
    EXPECT_EQ("2007!", bytes(s.format(string_t(strhdl_t(fits, 2, sizeof fits)), sampledate())));
    // The result is 1-byte text even though the format came in 2-byte characters.
    EXPECT_EQ(1u, s.getwidth());
}

TEST(DateText, HoldsTextDateAndFormat) {
    datestr_t s(s8("%Y"), sampledate());
    // Construction stores the format and the date but builds no text; that waits for format() or
    // the call operator.
    EXPECT_TRUE(s.gettext().isempty());
    EXPECT_EQ("2007", bytes(s.format()));
    EXPECT_EQ("2007", bytes(s()));
    EXPECT_TRUE(s.getfmtstr() == s8("%Y"));
    EXPECT_TRUE(date_t(s) == sampledate());
    // A date passed to format replaces the stored one and the stored format stays in use. The next
    // call passes both, and the copy below shows that the date was kept.
    EXPECT_EQ("2008", bytes(s.format(at(2008, 1, 1))));
    EXPECT_EQ("01", bytes(s(s8("%m"), at(2008, 1, 1))));
    datestr_t const copy(s);
    EXPECT_EQ("01", bytes(copy.gettext()));
    EXPECT_TRUE(copy.getdate() == at(2008, 1, 1));
    EXPECT_EQ(174, s.getvt());
    packetbuf_t pb(bo_big, true);
    // Date text refuses to be serialized: the call returns false and writes nothing.
    EXPECT_FALSE(s.serialize(pb, true));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(DateText, ComparesDatesThenFormats) {
    datestr_t a(s8("%Y"), at(2007, 1, 1)), b(s8("%Y"), at(2007, 1, 1));
    // Only a has built its text now, and the two still compare equal, so the text plays no part.
    a.format();
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    datestr_t c(s8("%m"), at(2007, 1, 1));
    // The dates are equal, so the formats decide: Y comes before m in character code.
    EXPECT_TRUE(a < c);
    datestr_t d(s8("%A"), at(2006, 1, 1));
    EXPECT_TRUE(d < a);
    EXPECT_EQ(cmp_gt, datestr_t::compare(c, d).getcmp());
}

// A short text is built on the stack, a long one moves to the heap part way:
// texts on either side of that border, and ones that cross it in a name or
// a number, are whole and in order.
TEST(DateText, LongTextsComeOutWholeAcrossTheStackBorder) {
    // The tail expands to 52 characters, so the texts run from 132 to 162. Moving the start by one
    // each time puts the border at a different point of the tail.
    for (std::size_t pad = 80; pad <= 110; ++pad) {
        std::string const lead(pad, '.');
        std::string const fmt = lead + "%A %d %B|%c|%Z";
        std::string const want = lead + "Thursday 15 March|Thu Mar 15 14:05:09 2007| GMT-0500";
        EXPECT_EQ(want, formatted(fmt.c_str(), sampledate())) << pad;
    }
    std::string fmt, want;
    // The comma joins both appends into one loop body. Forty pieces of 11 characters make 440, far
    // longer than the texts above.
    for (int i = 0; i < 40; ++i) fmt += "%B %Y;", want += "March 2007;";
    EXPECT_EQ(want, formatted(fmt.c_str(), sampledate()));
}

// A text is written over the last one: a copy of the last text keeps it, a
// format that shares the text's own block reads whole, a shorter or an
// empty text replaces a longer one, and a refused format leaves no text.
TEST(DateText, ANewTextReplacesTheLastOneWhoeverHoldsIt) {
    datestr_t s(s8("%A %d %B %Y"), sampledate());
    EXPECT_EQ("Thursday 15 March 2007", bytes(s.format()));
    // Takes only the string part of s, as a holder of the text that the next call replaces.
    string_t const kept(s);
    EXPECT_EQ("2008", bytes(s.format(s8("%Y"), at(2008, 1, 1))));
    EXPECT_EQ("Thursday 15 March 2007", bytes(kept));
    EXPECT_EQ(4u, s.getlength());

    // The text itself as the next format: "%Y" read from the text's block.
    s.format(s8("%%Y"), sampledate());
    EXPECT_EQ("%Y", bytes(s));
    // Here s is both the format read and the text written. The format has to stay readable until
    // the new text is complete, or the %Y would be lost halfway.
    EXPECT_EQ("2007", bytes(s.format(s, sampledate())));

    EXPECT_EQ("plain", bytes(s.format(s8("plain"), sampledate())));
    EXPECT_TRUE(s.format(string_t(), sampledate()).isempty());
    std::uint16_t const wide[] = {'%', 'Y', 0x20AC};
    // Puts a text in place first, so that the empty result below shows the refused format clearing
    // it.
    s.format(s8("%Y"), sampledate());
    EXPECT_TRUE(s.format(string_t(strhdl_t(wide, 2, sizeof wide)), sampledate()).isempty());
}
