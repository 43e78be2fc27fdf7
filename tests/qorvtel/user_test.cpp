// The user workspace: a new workspace, its flags, the last query, the time
// zone and the user's dates, copies, closing, the answers while no project
// is open, and the listing date, listing count and release check asked of
// the database client against a collection of generated listings.
#include <gtest/gtest.h>

#include <string>

#include "adt/containers/adtsdl.h"
#include "adt/text/adtdst.h"
#include "kvntest.h"
#include "servicekit.h"
#include "textkit.h"
#include "user.h"

using namespace kvn;
using textkit::s8;
using textkit::std8;

namespace {

// A text of 2-byte characters.
string_t s16(char16_t const * text) { return strhdl_t::init(text, 2, 0); }

// The system zone's offset as the hours text settimezone reads.
std::string systemhours(double shift) { return std::to_string(date_t::getsystz() * 24.0 + shift); }

// Writes a date to the minute, so the zone tests compare text in which a shift over midnight or a
// month's end shows at once.
std::string monthyear(date_t const & d) {
    datestr_t text(s8("%b %Y %H:%M"), d);
    return std8(text.format());
}

}  // namespace

TEST(User, ANewWorkspaceIsEmpty) {
    user_t const u;
    EXPECT_FALSE(u.isopen());
    EXPECT_EQ(-1, u.getcurrent());
    EXPECT_EQ(0u, u.getflags());
    EXPECT_TRUE(u.getlastquery().getname().isempty());
    EXPECT_TRUE(u.getlastquery().getvalue().isempty());
    EXPECT_TRUE(u.nolastquery());
    EXPECT_EQ(0.0, u.getbias());
    EXPECT_FALSE(u.isenginehot());
    EXPECT_EQ(user_t::stddevcount, u.getdevcount());
    EXPECT_TRUE(u.getcallstate().getname().isempty());
    EXPECT_TRUE(u.getcallstate().getvalue().isempty());
    EXPECT_EQ(tid_user, u.getvt());
    // Asked as "not earlier", so that two equal clock readings pass; only a last check later than
    // now fails.
    EXPECT_FALSE(date_t::getnow(true) < u.getlastcheck());
}

TEST(User, AnActivityClearsTheOthers) {
    user_t u;
    u.setactivity(user_t::uf_filter);
    EXPECT_EQ(user_t::uf_filter, u.getflags());
    u.setactivity(user_t::uf_search);
    EXPECT_EQ(user_t::uf_search, u.getflags());
    // Bits above the activity mask stay.
    u.setflags(0x40 | 0x08, true);
    // The flags hold uf_search, 0x40 and 0x08 here. The expected value keeps just 0x40 beside the
    // new activity, so whatever else was set under the mask is gone.
    u.setactivity(user_t::uf_calling);
    EXPECT_EQ(0x40u | user_t::uf_calling, u.getflags());
    u.setflags(0x40, false);
    EXPECT_EQ(user_t::uf_calling, u.getflags());
}

TEST(User, TheLastQueryResetsTheCurrentRecord) {
    user_t u;
    u.setlastquery(s8("name"), s8("smith"));
    EXPECT_EQ("name", std8(u.getlastquery().getname()));
    EXPECT_EQ("smith", std8(u.getlastquery().getvalue()));
    EXPECT_FALSE(u.nolastquery());
    EXPECT_EQ(-1, u.getcurrent());
    u.setlastquery(string_t(), s8("value alone"));
    // nolastquery goes by the name: with an empty name there is no last query, although a value
    // was stored with it.
    EXPECT_TRUE(u.nolastquery());
}

TEST(User, TheSystemsOwnZoneGivesNoBias) {
    user_t u;
    u.settimezone(s8(systemhours(0).c_str()));
    // std::to_string writes six decimals, so an offset of whole, half or quarter hours, say
    // 5.750000, comes back well within this tolerance of a day.
    EXPECT_NEAR(0.0, u.getbias(), 1e-9);
    date_t const d(2020, 6, 15, 12, 30);
    EXPECT_EQ(monthyear(d), monthyear(u.localdate(d)));
}

TEST(User, TheBiasShiftsTheUsersDatesBothWays) {
    user_t u;
    // The user lives an hour behind the system's zone.
    u.settimezone(s8(systemhours(-1).c_str()));
    // The bias is the system's offset less the user's, in days: one hour behind gives plus 1/24.
    // localdate takes it off a date and systemdate adds it.
    EXPECT_NEAR(1.0 / 24.0, u.getbias(), 1e-9);
    // Half past midnight on the first of a month: one hour back lands in the month before, at
    // 23:30 on 31 January.
    date_t const d(2020, 2, 1, 0, 30);
    EXPECT_EQ("Jan 2020 23:30", monthyear(u.localdate(d)));
    EXPECT_EQ("Feb 2020 01:30", monthyear(u.systemdate(d)));
    EXPECT_EQ("Feb 2020 00:30", monthyear(u.localdate(u.systemdate(d))));
    // formatdate applies the user's shift by itself, so the unshifted February date prints as
    // January.
    EXPECT_EQ("Jan 2020", std8(u.formatdate(d, s8("%b %Y"))));
}

TEST(User, TheHoursAreReadAsTheCLibraryReadsANumber) {
    double const sys = date_t::getsystz();
    // The bias is what getbias should answer, in days. Reading stops where the number ends, so
    // "2.5 hours" counts as 2.5 and gives sys - 2.5 / 24. Text without a usable number counts as
    // zero hours, which leaves the system's own offset. Of the edge values, -24 is accepted and
    // 24.5 is not.
    struct {
        string_t text;
        double bias;
    } const cases[] = {
        {s8("2.5 hours"), sys - 2.5 / 24.0},
        {s8("-3"), sys + 3.0 / 24.0},
        {s8("east"), sys},
        {s8(""), sys},
        // No time zone lies this far: read as no number.
        {s8("inf"), sys},
        {s8("-nan"), sys},
        {s8("1e300"), sys},
        {s8("24.5"), sys},
        {s8("-24"), sys + 1.0},
        // Not one byte a character: no bias at all.
        {s16(u"5\u0100"), 0.0},
    };
    // This date goes through both shifts in every case. An infinite or NaN bias would lose it,
    // since infinity less infinity is not a number.
    date_t const d(2020, 6, 15, 12, 30);
    for (auto const & c : cases) {
        // A new workspace for each case keeps the bias of one row out of the next: the last row
        // expects 0.0, while the row before it leaves sys + 1.
        user_t u;
        u.settimezone(c.text);
        EXPECT_NEAR(c.bias, u.getbias(), 1e-9) << std8(c.text);
        // Whatever was typed, the user's dates still work.
        EXPECT_TRUE(u.systemdate(u.localdate(d)) == d) << std8(c.text);
    }
}

TEST(User, CopiesCarryTheWorkspace) {
    user_t u;
    u.setlastquery(s8("phone"), s8("555"));
    u.setactivity(user_t::uf_search);
    u.settimezone(s8(systemhours(2).c_str()));
    // The device count is passed apart from the phone list, and the copies must carry both.
    u.setdevinfo(2, s8("5550001;5550002"));
    u.setdataset(true, listid_t(s8("Ottawa"), s8("res"), s8("613"), s8("on")));
    user_t const copy(u);
    user_t assigned;
    assigned = u;
    // The cast gives both pointers one type, without which the braced list has no element type to
    // deduce.
    for (user_t const * c : {&copy, static_cast<user_t const *>(&assigned)}) {
        EXPECT_EQ("555", std8(c->getlastquery().getvalue()));
        EXPECT_EQ(user_t::uf_search, c->getflags());
        // Compared exactly, as a copy takes the bias over and does not compute it again.
        EXPECT_EQ(u.getbias(), c->getbias());
        EXPECT_EQ(2u, c->getdevcount());
        EXPECT_EQ("5550001;5550002", std8(c->getdevphones()));
        EXPECT_EQ("613", std8(c->getdataset().npa));
    }
    // Self-assignment must keep the strings: an assignment that released its own members before
    // reading the source would lose "555".
    user_t & same = assigned;
    assigned = same;
    EXPECT_EQ("555", std8(assigned.getlastquery().getvalue()));
}

TEST(User, ClosingClearsTheFlagsAndTheBias) {
    user_t u;
    u.setactivity(user_t::uf_calling);
    u.settimezone(s8(systemhours(3).c_str()));
    u.setlastquery(s8("name"), s8("kept"));
    // Closing succeeds although no project was opened, and still resets what the calls above have
    // set.
    EXPECT_TRUE(u.close());
    EXPECT_EQ(0u, u.getflags());
    EXPECT_EQ(0.0, u.getbias());
    EXPECT_FALSE(u.isopen());
    EXPECT_TRUE(u.getusername().isempty());
    EXPECT_TRUE(u.getproject().isempty());
    // The last query belongs to the pages, not to the project.
    EXPECT_EQ("kept", std8(u.getlastquery().getvalue()));
}

TEST(User, WithoutAProjectNothingOfTheProjectIsReadOrStored) {
    user_t u;
    EXPECT_EQ("<improvise>", std8(u.getdncno()));
    slist_t list(tid_string, 1, 25, false);
    // One element is put in beforehand, so the count below shows that a refused listing leaves the
    // caller's list alone.
    ASSERT_TRUE(list.addtail(rvalue_t(s8("untouched")), 0).isnotnil());
    EXPECT_FALSE(u.listcalendars(list));
    EXPECT_EQ(1u, list.getcount());
    EXPECT_TRUE(u.stopworkers(true));
    EXPECT_TRUE(u.stopworkers(false));
}

namespace {

// Gives the tests below a suite name of their own over the shared fixture and adds nothing to it.
class UserListings : public servicekit::Listings {};

}  // namespace

TEST_F(UserListings, TheCountIsTheCollectionsListingsOnEitherRoute) {
    EXPECT_EQ(listings, querylistingcount(list));
    std::uint32_t const before = calls();
    ASSERT_TRUE(client().setsearchmode(1));
    EXPECT_EQ(listings, querylistingcount(list));
    // Setting the mode and counting again together cost a single call, and the count equals that
    // of the first route.
    EXPECT_EQ(1u, calls() - before);
    ASSERT_TRUE(client().setsearchmode(2));
}

TEST_F(UserListings, ACollectionThatIsNotThereCountsAllOnes) {
    // Only npa differs from the fixture's collection, so that field alone makes the lookup fail.
    // All ones keeps "no such collection" apart from a count of zero.
    listid_t other = list;
    other.npa = s8("416");
    EXPECT_EQ(0xFFFFFFFFu, querylistingcount(other));
    ASSERT_TRUE(client().setsearchmode(1));
    EXPECT_EQ(0xFFFFFFFFu, querylistingcount(other));
    ASSERT_TRUE(client().setsearchmode(2));
}

TEST_F(UserListings, TheDataDateIsTheCollectionsDate) {
    // Two different dates, so that no fixed answer could satisfy both rounds.
    for (auto const & [year, month, text] : {std::tuple{2019, 3u, "Mar 2019"}, std::tuple{2007, 11u, "Nov 2007"}}) {
        datefile(year, month);
        user_t u;
        // The workspace is new and has a zero bias, so formatdate prints the collection's date
        // unshifted.
        u.setdataset(false, list);
        EXPECT_EQ(text, std8(u.formatdate(u.getdatadate(), s8("%b %Y"))));
        // The static form takes the collection as an argument and must agree with the workspace
        // that holds it.
        EXPECT_EQ(text, std8(u.formatdate(user_t::getdatadate(list), s8("%b %Y"))));
    }
}

TEST_F(UserListings, AReleaseIsNewOnlyWhenItsTagSortsAfterThisOne) {
    struct {
        char const * tag;
        bool newer;
    } const cases[] = {
        {"", false},  // the service's own engine: this program's tag
        {"2007Q1G", false}, {"2007Q2A", true}, {"2007Q1H", true}, {"2007Q1", false}, {"2006Q4Z", false},
    };
    // Tags compare as text against 2007Q1G. 2007Q2A wins at its sixth character, 2007Q1 loses as a
    // mere prefix, and 2006Q4Z loses at its fourth, whatever follows.
    for (auto const & c : cases) {
        rdbkit::directory().setversion(c.tag);
        string_t tag;
        EXPECT_EQ(c.newer, querynewrelease(tag)) << c.tag;
        // The tag is handed back also when it is not newer.
        EXPECT_EQ(*c.tag != 0 ? c.tag : "2007Q1G", std8(tag));
    }
}

TEST_F(UserListings, WithoutTheServiceTheReleaseTagIsEmpty) {
    held.reset();
    // Starts filled, so that the test sees the failed query empty it and not just leave it as it
    // was.
    string_t tag = s8("stale");
    EXPECT_FALSE(querynewrelease(tag));
    EXPECT_TRUE(tag.isempty());
}
