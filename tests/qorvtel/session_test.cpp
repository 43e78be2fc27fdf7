// The session object: a new session's defaults, the state flags, the
// session key and its cookie text, copies, the idle test and the release
// check against the listing service of the tests.
#include <gtest/gtest.h>

#include <thread>

#include "kvntest.h"
#include "servicekit.h"
#include "session.h"
#include "textkit.h"

using namespace kvn;
using textkit::s8;
using textkit::std8;

TEST(Session, StartsWithThePageStateDefaults) {
    session_t const s;
    EXPECT_EQ(0u, s.getflags());
    EXPECT_EQ(0u, s.adcount);
    EXPECT_EQ(1u, s.resultpage);
    EXPECT_EQ(1u, s.printpage);
    EXPECT_EQ(-1, s.dialindex);
    EXPECT_EQ(-1, s.hangindex);
    EXPECT_EQ(2u, s.searchmode);
    EXPECT_EQ("on", std8(s.dataset.province));
    EXPECT_EQ("on", std8(s.dataset.community));
    EXPECT_EQ("905", std8(s.dataset.npa));
    EXPECT_EQ("bus", std8(s.dataset.category));
    EXPECT_EQ("on", std8(s.community.getname()));
    EXPECT_EQ("Provincial", std8(s.community.getvalue()));
    EXPECT_TRUE(s.getsessionkey().isempty());
    EXPECT_TRUE(s.getsetcookie().isempty());
    EXPECT_FALSE(s.current.outside);
    EXPECT_FALSE(s.current.headonly);
    EXPECT_EQ(nullptr, s.current.msg);
    EXPECT_EQ(nullptr, s.current.conn);
    EXPECT_EQ(tid_session, s.getvt());
    EXPECT_FALSE(s.hasuser());
    EXPECT_FALSE(s.isbusy());
}

TEST(Session, TheDiaryStartsAtTheCurrentTimeOfTheUser) {
    date_t const before = date_t::getnow(true);
    session_t const s;
    date_t const after = date_t::getnow(true);
    // A new user has no bias: the user's time is the system's.
    EXPECT_FALSE(s.diarydate < before);
    EXPECT_FALSE(after < s.diarydate);
}

TEST(Session, ResettingTheUserClosesItsProject) {
    session_t s;
    s.user.setactivity(user_t::uf_search);
    s.user.setlastquery(s8("name"), s8("smith"));
    EXPECT_TRUE(s.resetuser());
    EXPECT_EQ(0u, s.user.getflags());
    EXPECT_FALSE(s.hasuser());
    EXPECT_FALSE(s.isbusy());
}

TEST(Session, KeepsACopyOfTheConfigurationGiven) {
    config_t cfg;
    session_t const plain;
    session_t const given(cfg);
    EXPECT_EQ(1u, given.resultpage);
    EXPECT_EQ("905", std8(given.dataset.npa));
}

TEST(Session, FlagsAreSetAndClearedByMask) {
    session_t s;
    EXPECT_FALSE(s.hasflag(0));
    s.setflag(session_t::sf_fresh, true);
    EXPECT_FALSE(s.hasflag(0));
    // Mask 6: either bit 2 or bit 4 answers true.
    EXPECT_TRUE(s.hasflag(session_t::sf_fresh | session_t::sf_loggedin));
    s.setflag(session_t::sf_fresh, false);
    s.setflag(session_t::sf_loggedin, true);
    EXPECT_TRUE(s.hasflag(session_t::sf_fresh | session_t::sf_loggedin));
    EXPECT_FALSE(s.hasflag(session_t::sf_fresh));
    s.setflag(session_t::sf_open | session_t::sf_sending | session_t::sf_outdated, true);
    EXPECT_EQ(1u | 4u | 32u | 2048u, s.getflags());
    // A reset's mask leaves the outdated and the sending flags.
    s.setflag(session_t::sf_reset, false);
    EXPECT_EQ(32u | 2048u, s.getflags());
}

TEST(Session, FlagChangesOfTwoThreadsAreBothKept) {
    session_t s;
    std::uint32_t const rounds = kvntest::scaled(20000);
    std::thread other([&] {
        for (std::uint32_t k = 0; k < rounds; ++k) s.setflag(session_t::sf_sending, k % 2 == 0);
    });
    for (std::uint32_t k = 0; k < rounds; ++k) s.setflag(session_t::sf_recorda, k % 2 == 0);
    other.join();
    // Each thread ended by clearing its own bit; had a store of one thread
    // written back a word read before the other's change, a bit would stay.
    s.setflag(session_t::sf_open, true);
    EXPECT_EQ(session_t::sf_open, s.getflags());
}

TEST(Session, TheKeyMakesTheCookieText) {
    session_t s;
    s.setsessionkey(s8("0A1B2C3D"), s8("0123456789ABCDEF"));
    EXPECT_EQ("0123456789ABCDEF", std8(s.getsessionkey()));
    EXPECT_EQ("0A1B2C3D=0123456789ABCDEF; path=/; HttpOnly; SameSite=Strict", std8(s.getsetcookie()));
    s.setsessionkey(s8("0A1B2C3D"), string_t());
    EXPECT_TRUE(s.getsessionkey().isempty());
    EXPECT_TRUE(s.getsetcookie().isempty());
}

TEST(Session, CopiesEveryMember) {
    session_t s;
    s.setflag(session_t::sf_loggedin | session_t::sf_recordb, true);
    s.resultpage = 7;
    s.dialindex = 3;
    s.webhost = s8("example.test");
    s.dataset.npa = s8("613");
    s.searchmode = 1;
    s.diarydate = date_t(2021, 4, 9, 8, 0);
    s.user.setlastquery(s8("name"), s8("jones"));
    s.setsessionkey(s8("00000001"), s8("FEDCBA9876543210"));
    session_t const copy(s);
    session_t assigned;
    assigned = s;
    for (session_t const * c : {&copy, static_cast<session_t const *>(&assigned)}) {
        EXPECT_EQ(s.getflags(), c->getflags());
        EXPECT_EQ(7u, c->resultpage);
        EXPECT_EQ(3, c->dialindex);
        EXPECT_EQ("example.test", std8(c->webhost));
        EXPECT_EQ("613", std8(c->dataset.npa));
        EXPECT_EQ(1u, c->searchmode);
        EXPECT_TRUE(c->diarydate == date_t(2021, 4, 9, 8, 0));
        EXPECT_EQ("jones", std8(c->user.getlastquery().getvalue()));
        EXPECT_EQ("00000001=FEDCBA9876543210; path=/; HttpOnly; SameSite=Strict", std8(c->getsetcookie()));
    }
    session_t & same = assigned;
    assigned = same;
    EXPECT_EQ(7u, assigned.resultpage);
}

TEST(Session, IdleWhenTheLastActivityLiesFurtherBackThanThePeriod) {
    session_t s;
    period_t const hour(1, itv_hour);
    // A period reaching into the future: the last activity lies further
    // back than it at once.
    period_t const behind(-1, itv_hour);
    EXPECT_FALSE(s.isidle(hour));
    EXPECT_TRUE(s.isidle(behind));
    s.markaccessed();
    s.markmodified();
    EXPECT_FALSE(s.isidle(hour));
    EXPECT_TRUE(s.isidle(behind));
    EXPECT_FALSE(s.getactivity().getmaximum(true, true) < s.getactivity().getcdate());
}

TEST(Session, NeverIdleWhileSendingAFile) {
    session_t s;
    s.setflag(session_t::sf_sending, true);
    EXPECT_FALSE(s.isidle(period_t(-1, itv_hour)));
    s.setflag(session_t::sf_sending, false);
    EXPECT_TRUE(s.isidle(period_t(-1, itv_hour)));
}

namespace {

class SessionRelease : public servicekit::ListingService {};

}  // namespace

TEST_F(SessionRelease, TheSameReleaseIsNotOutdatedAndIsAskedOnce) {
    session_t s;
    std::uint32_t const before = calls();
    EXPECT_FALSE(s.isoutdated());
    EXPECT_EQ("2007Q1G", ledrakit::text(s.servertag));
    EXPECT_FALSE(s.hasflag(session_t::sf_outdated));
    EXPECT_FALSE(s.isoutdated());
    EXPECT_EQ(1u, calls() - before);
    // A kept tag answers the flag as it stands.
    s.setflag(session_t::sf_outdated, true);
    EXPECT_TRUE(s.isoutdated());
    EXPECT_EQ(1u, calls() - before);
}

TEST_F(SessionRelease, ANewerReleaseMakesTheSessionOutdated) {
    rdbkit::directory().setversion("2007Q2A");
    session_t s;
    EXPECT_TRUE(s.isoutdated());
    EXPECT_TRUE(s.hasflag(session_t::sf_outdated));
    EXPECT_EQ("2007Q2A", ledrakit::text(s.servertag));
}

TEST_F(SessionRelease, AProgramServingOtherMachinesNeverAsksTheRelease) {
    home.write(servicekit::entry("http", "host=qa.example.net\r\n      &port=8080"));
    initglobals();
    session_t s;
    std::uint32_t const before = calls();
    EXPECT_FALSE(s.isoutdated());
    EXPECT_TRUE(s.servertag.isempty());
    EXPECT_EQ(0u, calls() - before);
}
