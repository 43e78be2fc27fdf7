// The CGI response header: the lines it composes and their order, the
// redirection, the cookie texts, the refusal of line breaks and of cookies
// without a name, and the dirty and clean states.
#include <gtest/gtest.h>

#include <string>

#include "kvntest.h"
#include "net/netcgi.h"
#include "netkit.h"

using namespace kvn;
using netkit::s8;
using netkit::text;

namespace {

std::string composed(cgihdr_t & h) {
    EXPECT_TRUE(h.update());
    return text(h.retrieve());
}

cookie_t cookie(char const * name, char const * value) {
    cookie_t c;
    c.name = s8(name);
    c.value = s8(value);
    return c;
}

// The cookie text of one cookie as the header writes it, empty when it is
// refused.
std::string cookietext(cookie_t const & c) {
    cgihdr_t h;
    if (h.addcookie(c).isnil()) return "";
    std::string const all = composed(h);
    std::string const head = "Content-Type: text/html\r\nSet-Cookie: ";
    EXPECT_EQ(head, all.substr(0, head.size()));
    return all.substr(head.size(), all.size() - head.size() - 4);
}

}  // namespace

TEST(CgiHeader, ADefaultHeaderNamesHtml) {
    cgihdr_t h;
    EXPECT_TRUE(h.isdirty());
    EXPECT_EQ("Content-Type: text/html\r\n\r\n", composed(h));
    EXPECT_FALSE(h.isdirty());
}

TEST(CgiHeader, ComposesItsLinesInOrder) {
    cgihdr_t h;
    EXPECT_TRUE(h.setmimetype(s8("text/plain")));
    EXPECT_TRUE(h.setpragma(s8("no-cache")));
    EXPECT_TRUE(h.setexpires(s8("0")));
    h.setcode(404);
    EXPECT_EQ("404", text(h.getresponse()));
    h.addcookie(cookie("a", "1"));
    h.addcookie(cookie("b", "2"));
    EXPECT_EQ(
        "Pragma: no-cache\r\nExpires: 0\r\nStatus: 404\r\nContent-Type: text/plain\r\n"
        "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n",
        composed(h));
    h.setcode(-7);
    EXPECT_EQ("-7", text(h.getresponse()));
}

TEST(CgiHeader, ARedirectionLeavesEverythingElseOut) {
    cgihdr_t h;
    h.setpragma(s8("no-cache"));
    h.setresponse(s8("200 OK"));
    h.setmimetype(s8("text/plain"));
    h.addcookie(cookie("a", "1"));
    EXPECT_TRUE(h.setlocation(s8("/login?next=%2F")));
    EXPECT_EQ("Location: /login?next=%2F\r\nStatus: 301\r\n\r\n", composed(h));
}

TEST(CgiHeader, WritesCookiesWithEncodedValuesAndTheDateAsItStands) {
    cookie_t c = cookie("sid", "42");
    c.path = s8("/");
    c.expires = s8("Thu, 01 Jan 2026 00:00:00 GMT");
    c.secure = true;
    EXPECT_EQ("sid=42;expires=Thu, 01 Jan 2026 00:00:00 GMT;path=/;secure", cookietext(c));
    cookie_t d = cookie("my name", "a;b=c\r\nSet-Cookie: x");
    d.domain = s8("example.com");
    d.path = s8("/a b");
    EXPECT_EQ("my%20name=a%3Bb%3Dc%0D%0ASet-Cookie:%20x;path=/a%20b;domain=example.com", cookietext(d));
    cookie_t e = cookie("flag", "");
    e.secure = true;
    EXPECT_EQ("flag;secure", cookietext(e));
    EXPECT_EQ("only", cookietext(cookie("only", "")));
}

// A cookie without a name, or with a date that would end its attribute or
// its line, is refused whole: no part of it is written.
TEST(CgiHeader, RefusesCookiesItCannotWriteWhole) {
    cookie_t nameless = cookie("", "v");
    nameless.path = s8("/");
    nameless.secure = true;
    cookie_t injected = cookie("a", "1");
    injected.expires = s8("Thu, 01 Jan 2026; path=/admin");
    cookie_t broken = cookie("a", "1");
    broken.expires = s8("Thu\r\nSet-Cookie: evil=1");
    for (cookie_t const & c : {nameless, cookie("", ""), injected, broken}) {
        cgihdr_t h;
        h.update();
        EXPECT_TRUE(h.addcookie(c).isnil());
        EXPECT_FALSE(h.isdirty());
        EXPECT_EQ(0u, h.getcookiecount());
    }
    // Pairs given directly: one without a name or with a value that is no
    // string refuses the cookie too.
    environ_t pairs = cgihdr_t::getcookienv(cookie("a", "1"));
    property_t number(s8("max-age"));
    std::int32_t const age = 60;
    number.setdatav(rvalue_t(age));
    pairs.addprop(number, 0);
    cgihdr_t h;
    EXPECT_TRUE(h.addcookienv(pairs).isnil());
    EXPECT_FALSE(h.addcookienv(cgihdr_t::getcookienv(cookie("a", "1"))).isnil());
}

TEST(CgiHeader, GivesACookieAsPairs) {
    cookie_t c = cookie("n", "v");
    c.domain = s8("d");
    c.secure = true;
    environ_t const pairs = cgihdr_t::getcookienv(c);
    ASSERT_EQ(3u, pairs.getcount());
    EXPECT_EQ("n", text(pairs.getpropat(0, 0).getname()));
    EXPECT_EQ("domain", text(pairs.getpropat(1, 0).getname()));
    EXPECT_EQ("secure", text(pairs.getpropat(2, 0).getname()));
    EXPECT_EQ("", text(static_cast<string_t const &>(pairs.getpropat(2, 0).getdata().getvalue())));
}

// A header value never carries a line break: the setters refuse such text
// and keep what they held.
TEST(CgiHeader, RefusesLineBreaksInEveryValue) {
    cgihdr_t h;
    for (char const * bad : {"x\r\nSet-Cookie: a=b", "x\ny", "x\r", "\n"}) {
        EXPECT_FALSE(h.setlocation(s8(bad)));
        EXPECT_FALSE(h.setpragma(s8(bad)));
        EXPECT_FALSE(h.setexpires(s8(bad)));
        EXPECT_FALSE(h.setresponse(s8(bad)));
        EXPECT_FALSE(h.setmimetype(s8(bad)));
    }
    EXPECT_TRUE(h.getlocation().isempty());
    EXPECT_TRUE(h.getmimetype().isempty());
    EXPECT_EQ("Content-Type: text/html\r\n\r\n", composed(h));
    EXPECT_TRUE(h.setmimetype(s8("text/csv")));
    EXPECT_FALSE(h.setmimetype(s8("text/html\r\nX: y")));
    EXPECT_EQ("text/csv", text(h.getmimetype()));
}

TEST(CgiHeader, BecomesDirtyOnEveryChangeAndCleanWhenComposed) {
    cgihdr_t h;
    EXPECT_TRUE(h.retrieve().isempty());
    h.update();
    EXPECT_FALSE(h.isdirty());
    h.setpragma(s8("p"));
    EXPECT_TRUE(h.isdirty());
    EXPECT_TRUE(h.retrieve().isempty());
    h.update();
    pos_t at = h.addcookie(cookie("a", "1"));
    EXPECT_TRUE(h.isdirty());
    h.update();
    EXPECT_TRUE(h.delcookie(at));
    EXPECT_TRUE(h.isdirty());
    h.update();
    pos_t none;
    EXPECT_FALSE(h.delcookie(none));
    EXPECT_FALSE(h.isdirty());
}

TEST(CgiHeader, RemovingACookieKeepsTheOthersInOrder) {
    cgihdr_t h;
    h.addcookie(cookie("a", "1"));
    pos_t b = h.addcookie(cookie("b", "2"));
    h.addcookie(cookie("c", "3"));
    ASSERT_TRUE(h.delcookie(b));
    EXPECT_EQ("Content-Type: text/html\r\nSet-Cookie: a=1\r\nSet-Cookie: c=3\r\n\r\n", composed(h));
    EXPECT_EQ(2u, h.getcookiecount());
}

TEST(CgiHeader, ComparesAsTheTextsItWouldCompose) {
    cgihdr_t a, b;
    EXPECT_TRUE(a == b);
    a.setpragma(s8("x"));
    EXPECT_TRUE(a != b);  // both dirty, yet they would write different texts
    b.setpragma(s8("x"));
    b.update();
    EXPECT_TRUE(a == b);
    EXPECT_EQ(cmp_eq, cgihdr_t::compare(a, b).getcmp());
    b.setcode(500);
    EXPECT_EQ((~cgihdr_t::compare(a, b)).getcmp(), cgihdr_t::compare(b, a).getcmp());
    cgihdr_t const copy(b);
    EXPECT_TRUE(copy == b);
    EXPECT_EQ("500", text(copy.getresponse()));
}
