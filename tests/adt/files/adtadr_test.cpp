// The network address: the parse of URI-like paths into items, the printed
// text form, the detail constructor, the failures that leave it unchanged,
// the host an "@" in the path must not move, the password kept out of the
// text, and the order of addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtadr.h"
#include "adt/time/adtclk.h"
#include "kvntest.h"
#include "support/textkit.h"

namespace {

using kvn::address_t;
using kvn::path_t;
using kvn::string_t;
using textkit::s8;

// EXPECT_TRUE does not end the function, so a text that fails to convert marks the running test as
// failed and whatever out holds is still returned for the comparison.
std::string adrbytes(string_t const & s) {
    std::string out;
    EXPECT_TRUE(kvn::sysenv_t::toutf8(s, out));
    return out;
}

// The hive and the track are handed over apart, so a case gives "http" and "//host" and the colon
// between them is seen only in the printed text.
path_t track(char const * hive, char const * t) {
    return path_t(s8(hive), s8(t), path_t::getstdsep(), path_t::getstddot(), path_t::getstdcut());
}

// The item's text, "-" when it is missing.
std::string item(address_t const & a, kvn::addritem_t i) {
    // A missing item and a stored empty one must stay apart: "//host/" gives the path "", "//host"
    // would give "-". An item whose stored text is "-" would look missing here, so no case uses
    // that text.
    string_t t;
    return a.retrieve(i, t) ? adrbytes(t) : "-";
}

std::string printed(address_t const & a) { return adrbytes(a.getpath().getfulltext()); }

// An address without items still carries flags and a space, so isempty speaks of the items alone.
TEST(Address, DefaultHasFlagsThreeSpaceThreeAndNoItems) {
    address_t const a;
    EXPECT_EQ(a.getflags(), 3u);
    EXPECT_TRUE(a.hasspace(kvn::asp_ipv4));
    EXPECT_TRUE(a.isempty());
    path_t const p = a.getpath();
    EXPECT_TRUE(p.gettrack().isempty());
    EXPECT_TRUE(p.gethive().isempty());
}

struct parsecase_t {
    char const * hive;
    // The hive is left out of this text: a case with hive "" and track "//host:80" has an empty
    // hive, not a missing one, and therefore prints a leading colon, "://host:80".
    char const * track;
    // hive, user, host, port, path, query, fragment ("-" missing)
    char const * items[7];
    char const * printed;
};

TEST(Address, ParsesTracksIntoItemsAndPrintsThemBack) {
    // In the first row the text is cut at "?" into the query part and at "#" into the fragment; of
    // the rest, "//" opens the host part, "@" ends the user, ":" starts the port and the next "/"
    // starts the path, which is stored without that "/".
    parsecase_t const cases[] = {
        {"http",
         "//ann@host:81/a/b?q=1#top",
         {"http", "ann", "host", "81", "a/b", "q=1", "top"},
         "http://ann@host:81/a/b?q=1#top"},
        {"", "//host:80", {"", "-", "host", "80", "-", "-", "-"}, "://host:80"},
        {"", "/a/b?q", {"", "-", "-", "-", "a/b", "q", "-"}, ":/a/b?q"},
        // The query is found first, the fragment only after it.
        {"", "/a#b?c", {"", "-", "-", "-", "a#b", "c", "-"}, ":/a#b?c"},
        {"", "/p#f", {"", "-", "-", "-", "p", "-", "f"}, ":/p#f"},
        {"", "a/b", {"", "-", "-", "-", "-", "-", "-"}, ":"},
        {"", "//host/", {"", "-", "host", "-", "", "-", "-"}, "://host/"},
        {"", "//", {"", "-", "", "-", "-", "-", "-"}, "://"},
        // An "@" in the path never moves the host.
        {"http",
         "//good.example/x@evil.example/",
         {"http", "-", "good.example", "-", "x@evil.example/", "-", "-"},
         "http://good.example/x@evil.example/"},
        // The user part ends at the last "@" of the host part.
        {"", "//a@b@host/p", {"", "a@b", "host", "-", "p", "-", "-"}, "://a@b@host/p"},
        {"", "//good:1/p?u=a@b", {"", "-", "good", "1", "p", "u=a@b", "-"}, "://good:1/p?u=a@b"},
        // The brackets belong to the text; the host is the name inside.
        {"", "//[::1]:8080/r", {"", "-", "::1", "8080", "r", "-", "-"}, "://[::1]:8080/r"},
        // A query without a path is printed behind the path's separator.
        {"http", "//h/?q", {"http", "-", "h", "-", "", "q", "-"}, "http://h/?q"},
        {"", "/p?q#a?b", {"", "-", "-", "-", "p", "q", "a?b"}, ":/p?q#a?b"},
    };
    // The order must match the columns of parsecase_t::items, as both are walked with one index.
    // The password has no column; NeverPrintsThePassword covers it.
    kvn::addritem_t const order[] = {kvn::adi_hive, kvn::adi_user,  kvn::adi_host,    kvn::adi_port,
                                     kvn::adi_path, kvn::adi_query, kvn::adi_fragment};
    for (parsecase_t const & c : cases) {
        SCOPED_TRACE(std::string(c.hive) + "|" + c.track);
        address_t a;
        ASSERT_TRUE(a.setpath(track(c.hive, c.track), kvn::asp_ipv4));
        for (int i = 0; i < 7; ++i) EXPECT_EQ(item(a, order[i]), c.items[i]) << "item " << order[i];
        EXPECT_EQ(printed(a), c.printed);
    }
}

TEST(Address, RefusesTextsThatWouldPrintIntoOtherItems) {
    // The flag tells whether update takes the text. The refused texts hold a character that would
    // end the item early or start another one when read back: a path "a?b" would return as path
    // "a" and query "b".
    struct {
        kvn::addritem_t item;
        char const * text;
        bool stored;
    } const cases[] = {
        {kvn::adi_user, "a/b", false},     {kvn::adi_user, "a:b", false},
        {kvn::adi_user, "a?b", false},     {kvn::adi_user, "", false},
        {kvn::adi_user, "a@b", true},      {kvn::adi_host, "evil.example@good", false},
        {kvn::adi_host, "h/x", false},     {kvn::adi_host, "h?q", false},
        {kvn::adi_host, "h#f", false},     {kvn::adi_host, "[::1]x", false},
        {kvn::adi_host, "::1", true},      {kvn::adi_host, "", true},
        {kvn::adi_port, "80?q#f", false},  {kvn::adi_port, "8@0", false},
        {kvn::adi_port, "", false},        {kvn::adi_port, "-1", true},
        {kvn::adi_path, "/abs", false},    {kvn::adi_path, "a?b", false},
        {kvn::adi_path, "a#b", false},     {kvn::adi_path, "a@b:c/", true},
        {kvn::adi_query, "a#b", false},    {kvn::adi_query, "a?b/c@d", true},
        {kvn::adi_fragment, "a?b", false}, {kvn::adi_fragment, "a#b/c", true},
        {kvn::adi_hive, "a:b", false},     {kvn::adi_hive, "a/b", false},
        {kvn::adi_hive, "", true},         {kvn::adi_password, "p@ss:/?#", true},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + c.text);
        address_t a;
        // The address starts with a hive so that the hive rows replace a value: after a refused
        // "a:b" the item must not have become that text.
        ASSERT_TRUE(a.update(kvn::adi_hive, s8("http")));
        EXPECT_EQ(c.stored, a.update(c.item, s8(c.text)));
        // Both halves are needed. A refused hive leaves hasitem true because "http" is still
        // there, and only the text comparison shows the refusal; for the other refused items
        // hasitem is already false.
        EXPECT_EQ(c.stored, a.hasitem(c.item) && item(a, c.item) == c.text);
    }
    // Beside a query, a "#" in the path and a "?" in the fragment read back.
    address_t a;
    // The query has to be stored first, because the same path "a#b" and fragment "a?b" are refused
    // on an address without one. Read back, "/a#b?q#a?b" is cut at its first "?" into "a#b" and
    // "q#a?b", and the second part at its "#" into "q" and "a?b".
    ASSERT_TRUE(a.update(kvn::adi_query, s8("q")));
    EXPECT_TRUE(a.update(kvn::adi_path, s8("a#b")));
    EXPECT_TRUE(a.update(kvn::adi_fragment, s8("a?b")));
    // No colon leads the text here: this address never got a hive, while the parsed ones above
    // hold an empty one.
    EXPECT_EQ(printed(a), "/a#b?q#a?b");
    // The detail constructor refuses such a host too, and a bracketed
    // literal is stored without its brackets.
    address_t b;
    EXPECT_FALSE(b.setdetail(s8("http"), s8("evil.example@good"), 80, kvn::asp_ipv4, 0));
    // The refusal is all or nothing: the valid hive "http" and port 80 given in the same call are
    // not kept either.
    EXPECT_TRUE(b.isempty());
    ASSERT_TRUE(b.setdetail(s8("http"), s8("[::1]"), 80, kvn::asp_ipv6, 0));
    EXPECT_EQ(item(b, kvn::adi_host), "::1");
    // Printing puts the brackets back, which keeps the colon before the port apart from the colons
    // of the host.
    EXPECT_EQ(printed(b), "http://[::1]:80");
}

TEST(Address, RefusesTextsWhoseItemsWouldNotPrintBack) {
    // Several of these would need items that update refuses too: "h?q" as a host, "80?q#f" as a
    // port, "[::1]x" as a host, and a path "/p" that begins with the separator.
    for (char const * t : {"//h?q", "//h:80?q#f", "//u?x@h/", "//h//p", "//[::1]x/", "//[::1"}) {
        SCOPED_TRACE(t);
        address_t a;
        EXPECT_FALSE(a.setpath(track("http", t), kvn::asp_ipv4));
        // Not even the hive, which is fine by itself, may remain from a refused text.
        EXPECT_TRUE(a.isempty());
    }
}

// Addresses built from random items of awkward characters: whatever the
// setters store, the printed text parses back into the same items.
TEST(Address, PrintedAddressesParseBackIntoTheSameItems) {
    // The draw below takes an index modulo 15, the count of these pieces, so the two must change
    // together.
    char const * const pieces[] = {"a", "b", "@", "/", ":", "?", "#", "[", "]", "::1", "%2F", "", ".", "..", " "};
    kvn::addritem_t const items[] = {kvn::adi_hive, kvn::adi_user, kvn::adi_password, kvn::adi_host,
                                     kvn::adi_port, kvn::adi_path, kvn::adi_query,    kvn::adi_fragment};
    // The fixed seed gives the same number sequence on each run; std::shuffle may still use it
    // differently from one standard library to another.
    std::mt19937 gen(77);
    std::uint32_t rich = 0;
    for (int run = 0; run < 3000; ++run) {
        address_t a;
        std::vector<kvn::addritem_t> order(std::begin(items), std::end(items));
        // The order of the updates matters, since what update accepts depends on the items already
        // held, as with a "#" in a path before or after the query is set.
        std::shuffle(order.begin(), order.end(), gen);
        for (kvn::addritem_t i : order) {
            if (gen() % 4 == 0) continue;
            std::string t;
            for (int n = int(gen() % 4); n-- > 0;) t += pieces[gen() % 15];
            // The answer is ignored on purpose: a refused text is a fair outcome, and only what
            // the address really stored is compared later.
            a.update(i, s8(t.c_str()));
        }
        path_t const p = a.getpath();
        SCOPED_TRACE(adrbytes(p.getfulltext()));
        address_t b;
        // A refusal is a failure here, because each text an address prints must be one that
        // setpath takes.
        ASSERT_TRUE(b.setpath(p, kvn::asp_ipv4));
        bool const host = a.hasitem(kvn::adi_host);
        // A query or fragment without a path is printed behind the path's separator, so the reader
        // finds an empty path where the writer had none.
        bool const alone = a.hasitem(kvn::adi_query) || a.hasitem(kvn::adi_fragment);
        std::uint32_t count = 0;
        for (kvn::addritem_t i : items) {
            std::string const mine = item(a, i), theirs = item(b, i);
            count += mine != "-";
            // The items that cannot come back as they were: the password is not printed, and a
            // user or port has no place in the text without a host. A missing hive reads back as
            // "", and so does a missing path beside a query or fragment.
            if (i == kvn::adi_password || ((i == kvn::adi_user || i == kvn::adi_port) && !host))
                EXPECT_EQ("-", theirs) << i;
            else if (mine == "-" && (i == kvn::adi_hive || (i == kvn::adi_path && alone)))
                EXPECT_EQ("", theirs) << i;
            else
                EXPECT_EQ(mine, theirs) << i;
        }
        // The tracks are compared and not the full texts, because a missing hive comes back as an
        // empty one and that adds a leading colon.
        EXPECT_EQ(adrbytes(p.gettrack()), adrbytes(b.getpath().gettrack()));
        // The comparison adds one for each run whose address held five or more items, the password
        // included.
        rich += count >= 5;
    }
    // Most runs hold several items, so the property is tried on full texts.
    EXPECT_GT(rich, 300u);
}

TEST(Address, NeverPrintsThePassword) {
    address_t a;
    ASSERT_TRUE(a.setpath(track("ftp", "//ann:s3cret@host:21/f"), kvn::asp_ipv4));
    EXPECT_EQ(item(a, kvn::adi_user), "ann");
    EXPECT_EQ(item(a, kvn::adi_password), "s3cret");
    EXPECT_EQ(printed(a), "ftp://ann@host:21/f");
    // Even a mask that asks for all items must not bring the password into the text.
    EXPECT_EQ(adrbytes(a.getpath(kvn::adi_all).getfulltext()).find("s3cret"), std::string::npos);
    // The password still tells two addresses apart.
    address_t b;
    ASSERT_TRUE(b.setpath(track("ftp", "//ann:other@host:21/f"), kvn::asp_ipv4));
    EXPECT_FALSE(a == b);
}

TEST(Address, MasksAndSeparatorsChooseThePrintedItems) {
    address_t a;
    ASSERT_TRUE(a.setpath(track("http", "//ann@host:81/a/b?q#f"), kvn::asp_ipv4));
    // The "//" comes with the host and the leading "/" with the path, so each mask yields a text
    // that starts properly. The colon belongs to the hive and goes with it.
    EXPECT_EQ(adrbytes(a.getpath(kvn::adi_host | kvn::adi_port).getfulltext()), "//host:81");
    EXPECT_EQ(adrbytes(a.getpath(kvn::adi_path | kvn::adi_query).getfulltext()), "/a/b?q");
    // The given separator replaces the printed marks before host and path only; the "/" within
    // "a/b" is part of the stored item and stays.
    EXPECT_EQ(adrbytes(a.getpath(s8("\\"), kvn::adi_host | kvn::adi_path).getfulltext()), "\\\\host\\a/b");
}

TEST(Address, RefusedParsesLeaveTheAddressUnchanged) {
    address_t a;
    ASSERT_TRUE(a.setpath(track("http", "//host:80/x"), kvn::asp_ipv4));
    address_t const before(a);
    EXPECT_FALSE(a.setpath(track("", "//other/y"), kvn::asp_ipv6));
    EXPECT_TRUE(a == before);
    EXPECT_EQ(item(a, kvn::adi_host), "host");
}

TEST(Address, ANewTextKeepsItemsItDoesNotGive) {
    address_t a;
    // The port is stored before any host exists; the text parsed next gives no port, so 8080 must
    // survive it.
    ASSERT_TRUE(a.update(kvn::adi_port, s8("8080")));
    ASSERT_TRUE(a.setpath(track("", "//host/p"), kvn::asp_ipv4));
    EXPECT_EQ(item(a, kvn::adi_port), "8080");
    EXPECT_EQ(item(a, kvn::adi_host), "host");
}

TEST(Address, DetailBuildsHostPortAndService) {
    address_t const a(s8("http"), s8("example.org"), 8080, kvn::asp_ipv4, 4);
    EXPECT_EQ(item(a, kvn::adi_hive), "http");
    EXPECT_EQ(item(a, kvn::adi_host), "example.org");
    EXPECT_EQ(item(a, kvn::adi_port), "8080");
    EXPECT_EQ(a.getflags(), 4u);
    EXPECT_EQ(printed(a), "http://example.org:8080");
    address_t b(a);
    ASSERT_TRUE(b.setdetail(s8(""), s8("h"), -1, kvn::asp_ipv6, 0));
    // The number -1 is stored as the text "-1", which update takes as well; it does not mean that
    // the port is missing.
    EXPECT_EQ(item(b, kvn::adi_port), "-1");
    EXPECT_TRUE(b.hasspace(kvn::asp_ipv6));
}

TEST(Address, UpdateRetrieveResetAndFlags) {
    address_t a;
    string_t t;
    EXPECT_FALSE(a.retrieve(kvn::adi_query, t));
    ASSERT_TRUE(a.update(kvn::adi_query, s8("x")));
    ASSERT_TRUE(a.update(kvn::adi_query, s8("y")));
    EXPECT_EQ(item(a, kvn::adi_query), "y");
    a.setflag(kvn::adf_reuse, true);
    a.setflag(kvn::adf_port0, false);
    // From the default 3, setting adf_reuse adds 4 and clearing adf_port0 takes away 2, which
    // leaves 5.
    EXPECT_EQ(a.getflags(), 5u);
    // One set bit of the mask is enough: adf_port0 was just cleared.
    EXPECT_TRUE(a.getflag(kvn::adf_reuse | kvn::adf_port0));
    a.reset();
    EXPECT_FALSE(a.retrieve(kvn::adi_query, t));
    // A reset drops the items but keeps the flags.
    EXPECT_EQ(a.getflags(), 5u);
}

TEST(Address, OrdersBySpaceThenText) {
    // The hosts are chosen against the expected order: "z" would sort after "a", so the ipv4
    // address can come first only if the space is compared before the text.
    address_t four(s8(""), s8("z"), 1, kvn::asp_ipv4, 0);
    address_t six(s8(""), s8("a"), 1, kvn::asp_ipv6, 0);
    EXPECT_TRUE(four.comparewith(six).lt());
    EXPECT_TRUE(six.comparewith(four).gt());
    address_t other(s8(""), s8("y"), 1, kvn::asp_ipv4, 0);
    EXPECT_TRUE(other.comparewith(four).lt());
    // The static compare finds no order between different spaces, whereas comparewith orders the
    // same pair; code that sorts mixed addresses depends on the latter.
    EXPECT_TRUE(address_t::compare(four, six).nd());
}

TEST(Address, ChecksRaise) {
    address_t const a;
    // The code 0 expects that nothing is raised: an address without items is still legal, and it
    // has the ipv4 space by default.
    EXPECT_RAISES(0, a.chkislegal());
    EXPECT_RAISES(0, a.chkhasspace(kvn::asp_ipv4));
    EXPECT_RAISES(kvn::err_traits, a.chkhasspace(kvn::asp_ipv6));
}

}  // namespace
