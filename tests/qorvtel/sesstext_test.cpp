// The session's text helpers: the province and query labels, the calendar
// options, the listings summary, the footnote by where the program serves,
// the client's address for the log and the address of the program's own
// web service.
#include <gtest/gtest.h>

#include <string>

#include "filekit.h"
#include "ledrakit.h"
#include "net/netweb.h"
#include "servicekit.h"
#include "session.h"
#include "textkit.h"

using namespace kvn;
using textkit::s8;
using textkit::std8;

// A new session starts with Ontario. The codes are matched in lower case only, so "ON" is as
// unknown as "xx" and gives an empty label.
TEST(SessionText, ProvinceLabelOfTheDataSet) {
    session_t s;
    EXPECT_EQ("Ontario (Toronto)", std8(s.getprovincelabel()));
    s.dataset.province = s8("qc");
    // The literal is broken after each \xE9 because a hexadecimal escape takes in every hex digit
    // that follows. Joined up, the "be" of "bec" would become part of the character's number.
    EXPECT_EQ(
        "Qu\xE9"
        "bec (Qu\xE9"
        "bec City)",
        std8(s.getprovincelabel()));
    s.dataset.province = s8("nl");
    EXPECT_EQ("Newfoundland and Labrador (St. John's)", std8(s.getprovincelabel()));
    for (char const * code : {"ON", "xx", ""}) {
        s.dataset.province = s8(code);
        EXPECT_TRUE(s.getprovincelabel().isempty()) << code;
    }
}

TEST(SessionText, AdvertFrameAndTagline) {
    session_t const s;
    std::string const frame = std8(s.getadframe());
    EXPECT_EQ(0u, frame.find("<iframe src=\"../adverts/noadvert.htm\""));
    // The parts are looked for one by one, so their order within the frame's markup is left open.
    for (char const * part :
         {"width=\"100%\"", "height=\"100%\"", "frameborder=\"0\"", "scrolling=\"no\"", "name=\"adframe\"",
          "id=\"adframe\"", "This website requires a browser that supports inlined frames.", "</iframe>"})
        EXPECT_NE(std::string::npos, frame.find(part)) << part;
    EXPECT_NE(std::string::npos, std8(s.gettagline()).find("Canadian"));
}

// Under "localhost" the user already sits at the machine that runs the program, and the note
// offers no setup files. Under another host name both appear. The privacy link is there either
// way.
TEST(SessionText, FootnoteByWhereTheProgramServes) {
    session_t const s;
    {
        ledrakit::home_t home("localhost");
        std::string const note = std8(s.getfootnote());
        EXPECT_EQ(std::string::npos, note.find("setup.exe")) << note;
        EXPECT_NE(std::string::npos, note.find("target=\"_blank\"")) << note;
        EXPECT_NE(std::string::npos, note.find("<br>")) << note;
        EXPECT_NE(std::string::npos, note.find("href=\"privacy.htm\" target=\"_blank\"")) << note;
    }
    {
        ledrakit::home_t home("qa.example.net");
        std::string const note = std8(s.getfootnote());
        EXPECT_NE(std::string::npos, note.find("href=\"setup.exe\" target=\"blackhole\"")) << note;
        EXPECT_NE(std::string::npos, note.find("href=\"setup.zip\" target=\"blackhole\"")) << note;
        EXPECT_NE(std::string::npos, note.find("href=\"privacy.htm\" target=\"_blank\"")) << note;
    }
}

namespace {

// A second call with the same name makes the new value the one that is read, and the address test
// relies on this. The assertion ends only this function on failure, not the test that called it.
void header(webmsg_t & msg, char const * name, char const * value) {
    ASSERT_TRUE(msg.insheader(s8(name), s8(value), true));
}

}  // namespace

// The steps build on each other in the same message: first the peer alone, then a forwarded value
// of "unknown", which is passed over in favour of the peer, and last a real name, which wins and
// is put in lower case.
TEST(ClientAddr, ForwardedForInLowerCaseElseThePeer) {
    webmsg_t msg;
    ASSERT_TRUE(msg.createheaders());
    session_t s;
    // The session only points to the message, so the message is declared first and outlives it.
    s.current.msg = &msg;
    header(msg, "x-peer", "127.0.0.1");
    EXPECT_EQ("127.0.0.1", std8(s.getclientaddr(false)));
    header(msg, "x-forwarded-for", "unknown");
    EXPECT_EQ("127.0.0.1", std8(s.getclientaddr(false)));
    header(msg, "x-forwarded-for", "Proxy.Example.NET");
    EXPECT_EQ("proxy.example.net", std8(s.getclientaddr(false)));
}

// The percent sign needs both the argument true and a session without a key. Once the key is set,
// the two forms are equal.
TEST(ClientAddr, MarkedWhileTheSessionHasNoKey) {
    webmsg_t msg;
    ASSERT_TRUE(msg.createheaders());
    session_t s;
    s.current.msg = &msg;
    header(msg, "x-peer", "10.0.0.7");
    EXPECT_EQ("%10.0.0.7", std8(s.getclientaddr(true)));
    s.setsessionkey(s8("00000001"), s8("0123456789ABCDEF"));
    EXPECT_EQ("10.0.0.7", std8(s.getclientaddr(true)));
    EXPECT_EQ("10.0.0.7", std8(s.getclientaddr(false)));
}

// With true the request's host comes first, and the settings step in while it is empty. A host
// that has a port keeps it, and one without gets the configured port: "front.example" becomes
// "front.example:8080".
TEST(SessionText, HostUrlFromTheRequestOrTheSettings) {
    session_t s;
    s.webhost = s8("dialer.local");
    s.webport = s8("8080");
    EXPECT_EQ("http://dialer.local:8080/", std8(s.makehosturl(true)));
    s.reqhost = s8("front.example:81");
    EXPECT_EQ("http://front.example:81/", std8(s.makehosturl(true)));
    EXPECT_EQ("http://dialer.local:8080/", std8(s.makehosturl(false)));
    s.reqhost = s8("front.example");
    EXPECT_EQ("http://front.example:8080/", std8(s.makehosturl(true)));
    s.webhost = s8("127.0.0.1:9000");
    EXPECT_EQ("http://127.0.0.1:9000/", std8(s.makehosturl(false)));
}

// Both conditions must hold: the program serves its own machine, and setup.new lies in the home
// folder. The file is looked for at each call, so the answer changes as soon as it appears.
TEST(SessionUpdate, WaitingWhenTheNewSetupStandsInTheHomeOfALocalProgram) {
    session_t const s;
    {
        ledrakit::home_t home("127.0.0.1");
        EXPECT_FALSE(s.updatewaiting());
        kvntest::putfile(home.path("setup.new"), "setup");
        EXPECT_TRUE(s.updatewaiting());
    }
    {
        // Served to other machines: the update is theirs to fetch.
        ledrakit::home_t home("qa.example.net");
        kvntest::putfile(home.path("setup.new"), "setup");
        EXPECT_FALSE(s.updatewaiting());
    }
}

// A value given with a name is shown in full, and an empty value is replaced by the name. Without
// a name, more than 8 characters are cut to 8 and followed by dots, so 9 digits are cut and 8 are
// not. The cut comes before the escaping: "<script>" is 8 characters as typed, and no entity is
// cut in two.
TEST(SessionText, QueryLabelOfTheLastQuery) {
    struct {
        char const * name;
        char const * value;
        char const * label;
    } const cases[] = {
        {"name", "smith", " [ smith ]"},
        {"phone", "", " [ phone ]"},
        {"", "123456789", " [ 12345678... ]"},
        {"", "12345678", " [ 12345678 ]"},
        {"", "1234567", " [ 1234567 ]"},
        {"", "", " [  ]"},
        // The query is what the user typed: it reaches the page escaped.
        {"name", "<b onclick='x'>", " [ &lt;b onclick=&#39;x&#39;&gt; ]"},
        {"", "<script>alert", " [ &lt;script&gt;... ]"},
    };
    for (auto const & c : cases) {
        session_t s;
        s.user.setlastquery(s8(c.name), s8(c.value));
        EXPECT_EQ(c.label, std8(s.getquerylabel())) << c.name << "/" << c.value;
    }
}

// A new session's user has no calendars, and the name asked for does not matter then: "None" is
// the one option, and it is selected.
TEST(SessionText, CalendarListWithoutCalendarsIsOneSelectedNone) {
    session_t s;
    EXPECT_EQ("<OPTION  VALUE=\"\" selected >None</OPTION>", std8(s.makecalendarlist(s8("Work"))));
    EXPECT_EQ("<OPTION  VALUE=\"\" selected >None</OPTION>", std8(s.makecalendarlist(string_t())));
}

TEST(SessionText, CalendarOptionsEscapeTheNamesAndMarkTheSelectedOne) {
    slist_t names(tid_string, 1, 25, false);
    for (char const * name : {"Work", "Home & Garden", "<script>\"x\"</script>", "it's"})
        ASSERT_TRUE(names.addtail(rvalue_t(s8(name)), 0).isnotnil());
    // The attribute carries the name itself (the writer makes it safe
    // there), the element text carries it escaped.
    std::string const expected =
        "<OPTION  VALUE=\"Work\">Work</OPTION>"
        "<OPTION  VALUE=\"Home &amp; Garden\">Home & Garden</OPTION>"
        "<OPTION  VALUE=\"<script>&quot;x&quot;</script>\">&lt;script&gt;&quot;x&quot;&lt;/script&gt;</OPTION>"
        "<OPTION  VALUE=\"it's\" selected >it&#39;s</OPTION>";
    // The name to select is compared with the plain name in the list, before any escaping.
    EXPECT_EQ(expected, std8(session_t::makecalendaroptions(names, s8("it's"))));
    // No name matches: none is selected, and no "None" is added.
    std::string const none = std8(session_t::makecalendaroptions(names, s8("Holidays")));
    EXPECT_EQ(std::string::npos, none.find("selected")) << none;
    EXPECT_EQ(std::string::npos, none.find("None")) << none;
    // The escaped form of a name does not select it.
    EXPECT_EQ(std::string::npos, std8(session_t::makecalendaroptions(names, s8("it&#39;s"))).find("selected"));
}

// The list has one entry, but its variant holds no text. "None" therefore depends on whether a
// name was written, and not on whether the list is empty.
TEST(SessionText, CalendarOptionsPassOverWhatIsNotAName) {
    slist_t mixed(tid_variant, 1, 25, false);
    ASSERT_TRUE(mixed.addtail(rvalue_t(variant_t()), 0).isnotnil());
    EXPECT_EQ("<OPTION  VALUE=\"\" selected >None</OPTION>", std8(session_t::makecalendaroptions(mixed, string_t())));
    EXPECT_EQ("<OPTION  VALUE=\"\" selected >None</OPTION>",
              std8(session_t::makecalendaroptions(slist_t(), s8("Work"))));
}

// The text comes back with its angle brackets as they are, unlike the query label, which is
// escaped.
TEST(SessionText, TheDoNotCallNumberIsTheUsers) {
    session_t s;
    EXPECT_EQ("<improvise>", std8(s.getdncno()));
}

namespace {

// Gives the shared fixture a name of its own for these tests. The date file, the number of
// listings and the client all come from the base class.
class ListingsInfo : public servicekit::Listings {};

}  // namespace

// Mode 7 is none of the session's modes. It changes the label alone, and the count and the month
// are still shown.
TEST_F(ListingsInfo, LabelCountAndMonthOfTheDataSet) {
    datefile(2019, 3);
    struct {
        std::uint32_t mode;
        char const * label;
    } const cases[] = {
        {session_t::sm_disc, "My Disc Listings: "},
        {session_t::sm_internet, "The Internet Listings: "},
        {session_t::sm_harddisk, "My Computer Listings: "},
        {7, "Unknown Listings: "},
    };
    for (auto const & c : cases) {
        session_t s;
        s.searchmode = c.mode;
        EXPECT_EQ(std::string(c.label) + std::to_string(listings) + "&nbsp;Date: Mar 2019", std8(s.makelistingsinfo()));
    }
}

// The label follows the session's own search mode, so it stays "The Internet Listings" even though
// the client is switched to another mode to make the count fail. The count is then shown as 0 and
// no error reaches the page.
TEST_F(ListingsInfo, AFailedCountShowsNone) {
    session_t s;
    s.searchmode = session_t::sm_internet;
    s.dataset.npa = s8("416");
    ASSERT_TRUE(client().setsearchmode(1));
    std::string const info = std8(s.makelistingsinfo());
    // The client is set back before the text is checked, so a failed check does not leave it in
    // the mode that makes counts fail.
    ASSERT_TRUE(client().setsearchmode(2));
    EXPECT_EQ(0u, info.find("The Internet Listings: 0&nbsp;Date: ")) << info;
}
