// The session's documents: request paths confined to the document tree;
// documents and static content read from the site depot block by block;
// templates with raw and escaped values, unknown tags, tags split across
// blocks; the alert and script writers; HEAD; the fixed pages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adt/types/adterr.h"
#include "net/netkit.h"
#include "replykit.h"

using namespace kvn;
using replykit::s8;
using replykit::served_t;
using replykit::site_t;
using replykit::steady;
using replykit::t8;

namespace {

// Full header block expected of page replies, with a fixed mark where the date goes, so replies
// have to pass through steady() before they are compared. There is no content-length: the body
// ends where the connection closes. The text ends in the blank line, so an expected body can be
// appended directly.
std::string const pagehead =
    "HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\nconnection: close\r\n"
    "content-type: text/html; charset=ISO-8859-1\r\nexpires: 0\r\npragma: no-cache\r\ncache-control: no-cache\r\n\r\n";

std::string cachehead(std::string const & type) {
    return "HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\nconnection: close\r\n"
           "content-type: " +
           type + "\r\n\r\n";
}

// One byte of each value from 0 to 255, so an image body holds NUL, CR, LF and bytes above 0x7F.
// Cutting at a NUL, translating line ends or changing the character set would all show up in the
// comparison.
std::string allbytes() {
    std::string b;
    for (int i = 0; i < 256; ++i) b += char(i);
    return b;
}

// ---- paths ----

TEST(DocumentPath, RequestPathsInsideTheFolderMapOntoTheTree) {
    // The uri is what the client asks for, the path its name in the tree: "/velmoran/" gives way
    // to "lite/". The query and fragment are cut off first, so the "/../" inside a query does no
    // harm. Escapes are decoded before segments are judged, which is why "%2e" alone counts as "."
    // and vanishes. Empty segments vanish too, but a trailing slash stays.
    struct row_t {
        char const * uri;
        char const * path;
    } const rows[] = {
        {"/velmoran/documents/dhtml/index.htm", "lite/documents/dhtml/index.htm"},
        {"/velmoran/documents/index.htm?user=x&y=/../z#top", "lite/documents/index.htm"},
        {"/velmoran//documents/./css//a.css", "lite/documents/css/a.css"},
        {"/velmoran/documents/", "lite/documents/"},
        {"/velmoran/documents/dhtml/", "lite/documents/dhtml/"},
        {"/velmoran/documents/a%20b.htm", "lite/documents/a b.htm"},
        {"/velmoran/documents/%2e/a.htm", "lite/documents/a.htm"},
        {"/velmoran/documents/%41.htm", "lite/documents/A.htm"},
        {"/velmoran/documents/%E9t%E9.htm", "lite/documents/\xE9t\xE9.htm"},
    };
    for (row_t const & r : rows) {
        string_t path;
        EXPECT_TRUE(session_t::mapdocpath(s8(r.uri), path)) << r.uri;
        EXPECT_EQ(r.path, netkit::text(path)) << r.uri;
    }
}

// A ".." segment is refused even where the result would stay in the tree, as in
// "dhtml/../index.htm", and so are encoded slashes and backslashes, control characters and broken
// escapes. The prefix is matched by exact case and as a whole segment, so "/Velmoran/" and
// "/velmoranx/" both fail.
TEST(DocumentPath, PathsThatLeaveOrHideAreRefused) {
    char const * const uris[] = {
        "/velmoran/documents/dhtml/../index.htm",
        "/velmoran/documents/..",
        "/velmoran/../velmoran/documents/a.htm",
        "/velmoran/documents/%2e%2e/%2e%2e/etc/passwd",
        "/velmoran/documents/%2E%2e/x",
        "/velmoran/documents/.%2e/x",
        "/velmoran/documents/a%2fb.htm",
        "/velmoran/documents/a%2F..%2F..%2Fx",
        "/velmoran/documents/a%5cb.htm",
        "/velmoran/documents/a\\b.htm",
        "/velmoran/documents/..\\..\\x",
        "/velmoran/documents/a%00.htm",
        "/velmoran/documents/a%0d%0aset-cookie:x",
        "/velmoran/documents/a%zz.htm",
        "/velmoran/documents/a%4",
        "/velmoran/documents/a%",
        "/velmoran/documents/a\x01.htm",
        "/velmoran/documents/a\x7F.htm",
        // Not under the document root.
        "/velmoran/documents",
        "/velmoran/",
        "/velmoran/other/a.htm",
        "/velmoran/x.htm",
        "/Velmoran/documents/a.htm",
        "/velmoranx/documents/a.htm",
        // Outside the folder, or not a path.
        "/favicon.ico",
        "/",
        "",
        "velmoran/documents/a.htm",
        "http://qa.example.net/velmoran/documents/a.htm",
        "*",
    };
    for (char const * uri : uris) {
        // Preset to a value so that the second check means something: a refusal has to empty the
        // output, not just leave it alone. A caller that overlooks the result then holds no stale
        // path.
        string_t path = s8("before");
        EXPECT_FALSE(session_t::mapdocpath(s8(uri), path)) << uri;
        EXPECT_TRUE(path.isempty()) << uri;
    }
    // A character above 0xFF, also one whose low byte is a dot or a slash.
    for (std::u32string const & uri :
         {std::u32string(U"/velmoran/documents/a\u0101.htm"), std::u32string(U"/velmoran/documents/\u012E\u012E/x"),
          std::u32string(U"/velmoran/documents/a\u012Fb")}) {
        // The low bytes matter because U+012E ends in 0x2E, a dot, and U+012F in 0x2F, a slash. If
        // such characters were let through and later narrowed to one byte, two of U+012E would
        // turn into "..".
        string_t path;
        EXPECT_FALSE(session_t::mapdocpath(netkit::fromcodes(uri, 2), path));
    }
}

// mapunder() appends a request path to a folder given by the caller, under the same rules: the
// query is cut off, and parent segments, encoded slashes and backslashes are refused. The folder
// itself has to lie under the document root, hence the refusal of "lite/" at the end.
TEST(DocumentPath, ScreenshotPathsStayInTheirFolder) {
    string_t const folder = s8("lite/documents/default/images");
    string_t path;
    ASSERT_TRUE(session_t::mapunder(folder, s8("/qorvtelshot1.gif"), path));
    EXPECT_EQ("lite/documents/default/images/qorvtelshot1.gif", netkit::text(path));
    ASSERT_TRUE(session_t::mapunder(folder, s8("/qorvtelshots/a.png?x=1"), path));
    EXPECT_EQ("lite/documents/default/images/qorvtelshots/a.png", netkit::text(path));
    // At the first of these, path still holds the result of the successful call above, so the
    // isempty() check shows that a refusal clears it.
    for (char const * uri : {"/qorvtelshot/../../../index.htm", "/qorvtelshot%2f..%2f..%2fx", "/qorvtelshot/%2e%2e/x",
                             "/qorvtelshot\\..\\x"}) {
        EXPECT_FALSE(session_t::mapunder(folder, s8(uri), path)) << uri;
        EXPECT_TRUE(path.isempty()) << uri;
    }
    // A folder outside the document root gives nothing.
    EXPECT_FALSE(session_t::mapunder(s8("lite/"), s8("/x.htm"), path));
}

TEST(DocumentPath, DocumentNamesTheSendersTake) {
    // isdocpath() judges a finished tree name and decodes nothing. Dots are refused when they make
    // up a whole segment, so "..a" and "b..c" pass. Blanks and one trailing slash are allowed.
    for (char const * name : {"lite/documents/index.htm", "lite/documents/dhtml/message.htm", "lite/documents/",
                              "lite/documents/a b/c.htm", "lite/documents/..a/b..c"})
        EXPECT_TRUE(session_t::isdocpath(s8(name))) << name;
    // Unlike mapdocpath(), this check does not tidy: "./" and "//" are dropped from a request path
    // but make a finished name invalid. The root is compared by exact case and needs its slash,
    // and a name that starts with the request prefix "velmoran" is no tree name.
    for (char const * name :
         {"lite/documents", "lite/", "", "/lite/documents/a.htm", "lite/documents/../x", "lite/documents/a/../../x",
          "lite/documents/./a", "lite/documents//a", "lite/documents//", "lite/documents/a//", "lite/documents/a\\b",
          "lite/documents/a\r\nb", "lite/Documents/a.htm", "velmoran/documents/a.htm", "lite/documents/a/.."})
        EXPECT_FALSE(session_t::isdocpath(s8(name))) << name;
    // U+0100 has a low byte of zero, so narrowing it would put a NUL into the name.
    EXPECT_FALSE(session_t::isdocpath(netkit::fromcodes(U"lite/documents/\u0100", 2)));
}

// ---- documents ----

class DocumentTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a site that
    // was not set up.
    void SetUp() override { ASSERT_TRUE(site.ok()); }

    // Ten lines of 15 bytes and thirty of 16 make 630 bytes, which is 90 blocks at the fixture's
    // block size of 7. A lost, repeated or reordered block changes the text, since each line
    // carries its number.
    static std::string longpage() {
        std::string page;
        for (int i = 0; i < 40; ++i) page += "<p>line " + std::to_string(i) + "</p>\r\n";
        return page;
    }

    // The document by that name sent on the fixture's request: the result
    // is sent, the client gets the page's headers alone, and nothing is
    // logged.
    void expectheadersalone(char const * name, bool sent) {
        // A failed ASSERT returns from this helper and not from the test that calls it, so callers
        // should do nothing after it that relies on its success.
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(sent, s.session.senddocument(s8(name), false));
        EXPECT_EQ(pagehead, steady(s.link.finish()));
        EXPECT_TRUE(replykit::loglines().empty());
    }

    // Small blocks, so that documents and templates come in many.
    site_t site{{{"index.htm", longpage()},
                 {"blank.htm", "<html><body></body></html>\r\n"},
                 {"dhtml/message.htm", "<p class=\"msg\">[{message}]</p>\r\n"},
                 {"dhtml/busydata.htm", "p=[{province}] b=[(isbusy)] h=[{onhold}]\r\n"},
                 {"images/all.gif", allbytes()},
                 {"css/site.css", "p { color: red; }\r\n"},
                 {"scripts/a.js", "var a = 1;\r\n"},
                 {"empty.htm", ""},
                 {"tpl/tags.htm",
                  "<h1>[(title)]</h1>\r\n<p>[{title}]</p>\r\n<i>[(missing)]</i>[{ missing }]\r\n"
                  "[{title}] and [(title)] and [{ \t\xA0title\xA0\t }]\r\n"},
                 {"tpl/split.htm",
                  "before [(\r\n  title\r\n  )] after [{ti\r\ntle}]\r\n"
                  "[{title}][(title)]\r\nend"},
                 {"tpl/open.htm", "start [{title}] then [( never closed\r\nmore text\r\n"}},
                7};
    // Held by pointer: the session's destructor may raise, which a
    // fixture's may not.
    std::unique_ptr<served_t> held = std::make_unique<served_t>();
    // Members are initialised in order of declaration, so this reference has to come after held.
    // For the same reason site comes first: it is built before the session and destroyed after it.
    served_t & s = *held;
};

// The body is fetched in 90 blocks and has to arrive as one unbroken text, with nothing added
// between blocks or at the end.
TEST_F(DocumentTest, DocumentGoesOutUnchangedUnderThePageHeaders) {
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.senddocument(s8("lite/documents/index.htm"), false));
    EXPECT_EQ(pagehead + longpage(), steady(s.link.finish()));
}

TEST_F(DocumentTest, StaticContentGoesOutUnderTheCacheHeaders) {
    struct row_t {
        // A pointer to member lets one loop drive all three senders, which share this signature.
        // Each row gets a served_t of its own, because finish() ends the exchange on a link.
        bool (session_t::*send)(string_t const &, bool);
        char const * name;
        std::string type;
        std::string body;
    } const rows[] = {
        {&session_t::sendimage, "lite/documents/images/all.gif", "image/gif", allbytes()},
        {&session_t::sendstyle, "lite/documents/css/site.css", "text/css; charset=ISO-8859-1", "p { color: red; }\r\n"},
        {&session_t::sendscript, "lite/documents/scripts/a.js", "text/javascript; charset=ISO-8859-1",
         "var a = 1;\r\n"},
    };
    for (row_t const & r : rows) {
        served_t one;
        ASSERT_TRUE(one.ok());
        // The inner parentheses are required: a call binds tighter than .* and the expression
        // would not compile without them.
        EXPECT_TRUE((one.session.*r.send)(s8(r.name), false)) << r.name;
        EXPECT_EQ(cachehead(r.type) + r.body, steady(one.link.finish())) << r.name;
    }
}

// The headers go out before the document is looked up, so a missing one still shows status 200 to
// the client. The caller learns of it from the false result alone, as nothing is logged either.
TEST_F(DocumentTest, MissingDocumentGetsTheHeadersAndNoBody) {
    expectheadersalone("lite/documents/nothere.htm", false);
}

// To the client this looks like a missing document: headers, no body, result false. The difference
// is in the log, where this case leaves a warning and a missing name leaves none.
TEST_F(DocumentTest, DocumentWithoutBlocksIsLogged) {
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.session.senddocument(s8("lite/documents/noblocks.htm"), false));
    EXPECT_EQ(pagehead, steady(s.link.finish()));
    std::vector<std::string> const lines = replykit::loglines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(" warning  %10.1.2.3   Unable to fetch depot blob data", lines[0]);
    // A template alike.
    served_t one;
    ASSERT_TRUE(one.ok());
    EXPECT_FALSE(one.session.sendtemplate(s8("lite/documents/noblocks.htm"), &session_t::writepair,
                                          lvalue_t(one.session.startform), false, nullptr));
    EXPECT_EQ(pagehead, steady(one.link.finish()));
    // Reading the log does not clear it: the first request's line is still there, so the
    // template's own line makes two.
    EXPECT_EQ(2u, replykit::loglines().size());
}

// Two of these names would lead to index.htm, which the site holds, if the sender tidied them. An
// empty body therefore shows that the name is refused as it stands.
TEST_F(DocumentTest, NameOutsideTheTreeIsNeverLookedUp) {
    for (char const * name :
         {"lite/documents/../documents/index.htm", "lite/other/index.htm", "lite/documents//index.htm"}) {
        served_t one;
        ASSERT_TRUE(one.ok());
        EXPECT_FALSE(one.session.senddocument(s8(name), false)) << name;
        EXPECT_EQ(pagehead, steady(one.link.finish())) << name;
    }
}

// An empty document and a missing one look the same to the client. The result tells them apart:
// true here, false for the missing one.
TEST_F(DocumentTest, EmptyDocumentIsAnEmptyBody) { expectheadersalone("lite/documents/empty.htm", true); }

TEST_F(DocumentTest, HeadSendsTheHeadersAloneAndReadsNoDepot) {
    {
        served_t one;
        ASSERT_TRUE(one.ok());
        one.session.current.headonly = true;
        EXPECT_TRUE(one.session.senddocument(s8("lite/documents/index.htm"), false));
        EXPECT_EQ(pagehead, steady(one.link.finish()));
    }
    {
        // The depot is not asked: a document it lacks makes no difference.
        served_t one;
        ASSERT_TRUE(one.ok());
        one.session.current.headonly = true;
        EXPECT_TRUE(one.session.sendtemplate(s8("lite/documents/nothere.htm"), &session_t::writepair,
                                             lvalue_t(one.session.startform), false, nullptr));
        EXPECT_EQ(pagehead, steady(one.link.finish()));
        EXPECT_TRUE(replykit::loglines().empty());
    }
    // HEAD, then GET on the same session on a new connection: the body as
    // well.
    ASSERT_TRUE(s.ok());
    s.session.current.headonly = true;
    EXPECT_TRUE(s.session.senddocument(s8("lite/documents/index.htm"), false));
    EXPECT_EQ(pagehead, steady(s.link.finish()));
    replykit::link_t next;
    ASSERT_TRUE(next.ok());
    // The session holds a plain pointer to the connection and does not own it. To serve another
    // request, both the connection and headonly have to be set anew, since headonly keeps its
    // value from the HEAD request.
    s.session.current.conn = &next.server();
    s.session.current.headonly = false;
    EXPECT_TRUE(s.session.senddocument(s8("lite/documents/index.htm"), false));
    EXPECT_EQ(pagehead + longpage(), steady(next.finish()));
    // The link next is local to this test body and is destroyed before the fixture's session.
    // Without this line the session would be left pointing at a dead connection.
    s.session.current.conn = nullptr;
}

TEST_F(DocumentTest, DepotErrorPassesOnAfterTheHeaders) {
    // The second depot is not opened: its calls raise.
    ASSERT_TRUE(s.ok());
    // The last argument picks the depot: true is the second one, which this setup leaves unopened.
    // The error comes out of the sender unchanged, but the headers are already on their way, so
    // the client sees a normal reply with no body.
    EXPECT_THROW(s.session.sendimage(s8("lite/documents/adverts/adimages/a.gif"), true), kvn::error_t);
    EXPECT_EQ(cachehead("image/gif"), steady(s.link.finish()));
}

TEST_F(DocumentTest, HeaderBlockThatFailsEndsBeforeTheDepot) {
    ASSERT_TRUE(s.ok());
    // The client drops the connection before anything is written, so the header write is the first
    // to fail and the sender has to return false there. The log check looks for the word "depot"
    // alone and does not fix how many lines the lost client leaves.
    ASSERT_TRUE(s.link.reset());
    EXPECT_FALSE(s.session.senddocument(s8("lite/documents/index.htm"), false));
    // No depot line: only the lost client.
    for (std::string const & l : replykit::loglines()) EXPECT_EQ(std::string::npos, l.find("depot")) << l;
}

// ---- templates ----

cgienv_t titlepairs() {
    cgienv_t pairs;
    pairs.includepair(s8("title"), s8("<b>A & B</b> 'x' \"y\""));
    pairs.includepair(s8("title"), s8("second"));
    return pairs;
}

std::string const rawtitle = "<b>A & B</b> 'x' \"y\"";
// Four characters are escaped: both angle brackets and both quotes. The ampersand goes out as it
// is, so an entity already present in a value reaches the browser as an entity. Escaping it as
// well would break these comparisons.
std::string const esctitle = "&lt;b&gt;A & B&lt;/b&gt; &#39;x&#39; &quot;y&quot;";

// Round brackets write the value raw and curly ones write it escaped. Blanks, tabs and 0xA0 bytes
// around a name are trimmed before the lookup, and a name without a pair leaves nothing behind. At
// 7 bytes a block, a tag such as "[{title}]" with its 9 bytes cannot fit into one.
TEST_F(DocumentTest, TemplateReplacesRawAndEscapedTagsAndDropsUnknownOnes) {
    ASSERT_TRUE(s.ok());
    cgienv_t pairs = titlepairs();
    EXPECT_TRUE(s.session.sendtemplate(s8("lite/documents/tpl/tags.htm"), &session_t::writepair, lvalue_t(pairs), false,
                                       nullptr));
    EXPECT_EQ(pagehead + "<h1>" + rawtitle + "</h1>\r\n<p>" + esctitle + "</p>\r\n<i></i>\r\n" + esctitle + " and " +
                  rawtitle + " and " + esctitle + "\r\n",
              steady(s.link.finish()));
}

// Line breaks at the edges of a name are trimmed like blanks, so the first tag still finds title.
// The file ends in "end" without a line break, so that text arrives only if the held-back rest is
// written after the last block.
TEST_F(DocumentTest, TagsSplitAcrossBlocksAndLinesAreWhole) {
    ASSERT_TRUE(s.ok());
    cgienv_t pairs = titlepairs();
    EXPECT_TRUE(s.session.sendtemplate(s8("lite/documents/tpl/split.htm"), &session_t::writepair, lvalue_t(pairs),
                                       false, nullptr));
    // A line break inside a name is part of it: "ti\r\ntle" names no pair.
    EXPECT_EQ(pagehead + "before " + rawtitle + " after \r\n" + esctitle + rawtitle + "\r\nend",
              steady(s.link.finish()));
}

// The template still counts as sent: an unclosed tag is no error. All text after its opening, line
// breaks included, is taken as part of the name and dropped.
TEST_F(DocumentTest, TagThatNeverClosesSwallowsTheRest) {
    ASSERT_TRUE(s.ok());
    cgienv_t pairs = titlepairs();
    EXPECT_TRUE(s.session.sendtemplate(s8("lite/documents/tpl/open.htm"), &session_t::writepair, lvalue_t(pairs), false,
                                       nullptr));
    EXPECT_EQ(pagehead + "start " + esctitle + " then ", steady(s.link.finish()));
}

TEST_F(DocumentTest, MissingTemplateGetsTheHeadersAndNoBody) {
    ASSERT_TRUE(s.ok());
    cgienv_t pairs;
    // A closing writer is passed, but with no x-alert pair it would write nothing, so the empty
    // body does not tell whether it was called. What this test fixes is the false result.
    EXPECT_FALSE(s.session.sendtemplate(s8("lite/documents/tpl/none.htm"), &session_t::writepair, lvalue_t(pairs),
                                        false, &session_t::writealertscript));
    EXPECT_EQ(pagehead, steady(s.link.finish()));
}

TEST_F(DocumentTest, PairsOfAnotherTypeAreRefused) {
    ASSERT_TRUE(s.ok());
    string_t notpairs = s8("x");
    // The pairs travel as an untyped lvalue_t, so the compiler cannot catch a wrong type. The
    // mismatch shows at run time, as an error raised once the template is processed.
    EXPECT_THROW(s.session.sendtemplate(s8("lite/documents/tpl/tags.htm"), &session_t::writepair,
                                        static_cast<lvalue_t>(notpairs), false, nullptr),
                 kvn::error_t);
}

// A session whose own pair writer notes the names it is asked for and
// fails at one of them; and a closing writer that fails.
class noting_t : public session_t {
public:
    // Matches the signature of a pair writer. The name is noted before anything can fail, so the
    // list also holds the tag at which the template stopped. The suffix is "!" for a raw tag and
    // "?" for an escaped one.
    bool note(string_t const & name, bool verbatim, lvalue_t const & pairs) {
        names.push_back(netkit::text(name) + (verbatim ? "!" : "?"));
        if (netkit::text(name) == failat) return false;
        // The test of gone comes before the call because calling an empty std::function throws.
        // Dropping the client here, ahead of writepair(), makes the write of this very value the
        // first to fail.
        if (netkit::text(name) == goneat && gone) gone();
        return writepair(name, verbatim, pairs);
    }
    bool refuse(lvalue_t const &) { return false; }
    std::vector<std::string> names;
    // At this name note() returns false without writing a value, which has to end the template.
    std::string failat;
    // Called before the value of the tag named goneat is written.
    std::string goneat;
    std::function<void()> gone;
};

TEST_F(DocumentTest, OwnPairWriterSeesEachTagInOrderAndCanStopTheTemplate) {
    replykit::link_t link;
    ASSERT_TRUE(link.ok());
    noting_t n;
    n.current.conn = &link.server();
    // The request is borrowed from the fixture's session, while the reply goes to the link made in
    // this test. The fixture outlives n, so the pointer stays valid.
    n.current.msg = &s.msg;
    cgienv_t pairs = titlepairs();
    // A pointer to a member of the derived class does not convert to one of the base class by
    // itself, hence the cast. Calling through it is valid only on an object that really is a
    // noting_t, as n is.
    auto const writer = static_cast<session_t::pairwriter_t>(&noting_t::note);
    EXPECT_TRUE(n.sendtemplate(s8("lite/documents/tpl/tags.htm"), writer, lvalue_t(pairs), false, nullptr));
    // Names arrive already trimmed, one call for each of the seven tags in the file. Unknown names
    // are asked for as well, since it is the writer, not the scanner, that decides what a name
    // means.
    EXPECT_EQ((std::vector<std::string>{"title!", "title?", "missing!", "missing?", "title?", "title!", "title?"}),
              n.names);
    link.finish();

    replykit::link_t again;
    ASSERT_TRUE(again.ok());
    n.current.conn = &again.server();
    n.names.clear();
    n.failat = "missing";
    // Text ahead of the failing tag has been written by then, so the output stops right after
    // "<i>". Nothing is taken back, and a false result can go with a partial page.
    EXPECT_FALSE(n.sendtemplate(s8("lite/documents/tpl/tags.htm"), writer, lvalue_t(pairs), false, nullptr));
    EXPECT_EQ(pagehead + "<h1>" + rawtitle + "</h1>\r\n<p>" + esctitle + "</p>\r\n<i>", steady(again.finish()));
}

TEST_F(DocumentTest, ClientGoneInTheMiddleEndsTheTemplateAtOnce) {
    replykit::link_t link;
    ASSERT_TRUE(link.ok());
    noting_t n;
    n.current.conn = &link.server();
    n.current.msg = &s.msg;
    n.goneat = "title";
    n.gone = [&link] { EXPECT_TRUE(link.reset()); };
    cgienv_t pairs = titlepairs();
    EXPECT_FALSE(n.sendtemplate(s8("lite/documents/tpl/tags.htm"),
                                static_cast<session_t::pairwriter_t>(&noting_t::note), lvalue_t(pairs), false,
                                &session_t::writealertscript));
    // The first value's write failed: no other tag was asked for.
    EXPECT_EQ((std::vector<std::string>{"title!"}), n.names);
    // One lost client gives one line. Going on after the failed write would risk further lines, so
    // the count also guards the early stop.
    std::vector<std::string> const lines = replykit::loglines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(" warning  10.1.2.3   Lost connection to client.", lines[0]);
}

// The closing writer runs after the whole template is out. Its failure decides the result but
// cannot change the text the client already has.
TEST_F(DocumentTest, ClosingWriterThatFailsFailsTheTemplate) {
    replykit::link_t link;
    ASSERT_TRUE(link.ok());
    noting_t n;
    n.current.conn = &link.server();
    n.current.msg = &s.msg;
    cgienv_t pairs = titlepairs();
    EXPECT_FALSE(n.sendtemplate(s8("lite/documents/blank.htm"), &session_t::writepair, lvalue_t(pairs), false,
                                static_cast<session_t::closewriter_t>(&noting_t::refuse)));
    EXPECT_EQ(pagehead + "<html><body></body></html>\r\n", steady(link.finish()));
}

// The template fed in two blocks split at every place gives what it gives
// in one block.
TEST(TemplateScan, EverySplitIntoBlocksGivesTheSameText) {
    std::string const tpl = "a[(title)]b\r\n[{ title }]\r\n[(\r\ntitle\r\n)][{x}]c[(title)]\r";
    cgienv_t pairs = titlepairs();
    std::string const whole = rawtitle + "b\r\n" + esctitle + "\r\n" + rawtitle + "c" + rawtitle + "\r";
    // The template is 55 bytes long, so there are 56 cuts, from an empty first block to an empty
    // second one. A cut of 2, for example, ends the first block at "a[" and starts the second with
    // "(". Opening and closing marks, names and CR LF pairs are all cut through in the same way.
    for (std::size_t cut = 0; cut <= tpl.size(); ++cut) {
        served_t one;
        ASSERT_TRUE(one.ok());
        // The scan state and the pending text carry everything from one block to the next. Both
        // have to start fresh for each template and be handed to each call for it.
        session_t::tplscan_t scan;
        string_t pending;
        buffer_t const first(tpl.data(), std::uint32_t(cut)), second(tpl.data() + cut, std::uint32_t(tpl.size() - cut));
        EXPECT_TRUE(one.session.feedtemplate(scan, pending, first, &session_t::writepair, lvalue_t(pairs)));
        EXPECT_TRUE(one.session.feedtemplate(scan, pending, second, &session_t::writepair, lvalue_t(pairs)));
        // Has to follow the last block, since the text after the last line break is still pending.
        // Here that covers the third line of the template and its lone CR at the end.
        EXPECT_TRUE(one.session.endtemplate(scan, pending, &session_t::writepair, lvalue_t(pairs)));
        EXPECT_EQ("a" + whole, one.link.finish()) << cut;
    }
}

TEST(TemplateScan, HoldsBackOnlyTheTextAfterTheLastLineBreak) {
    served_t one;
    ASSERT_TRUE(one.ok());
    session_t::tplscan_t scan;
    string_t pending;
    cgienv_t pairs;
    std::string const text = "one\r\ntwo\r\nthr";
    EXPECT_TRUE(one.session.feedtemplate(scan, pending, buffer_t(text.data(), std::uint32_t(text.size())),
                                         &session_t::writepair, lvalue_t(pairs)));
    // The unfinished line waits because a tag mark might be cut at the block's end. Complete lines
    // have already moved into the scan text.
    EXPECT_EQ("thr", netkit::text(pending));
    EXPECT_EQ("one\r\ntwo\r\n", netkit::text(scan.text));
    // A tag open at the end of a piece is carried by the scan state.
    std::string const open = "\r\nx [{ na";
    // The pending "thr" is joined with the new block: "thr" and its line break are now a complete
    // line and go out, while "x [{ na" takes its place.
    EXPECT_TRUE(one.session.feedtemplate(scan, pending, buffer_t(open.data(), std::uint32_t(open.size())),
                                         &session_t::writepair, lvalue_t(pairs)));
    EXPECT_EQ("x [{ na", netkit::text(pending));
    EXPECT_TRUE(one.session.endtemplate(scan, pending, &session_t::writepair, lvalue_t(pairs)));
    EXPECT_EQ(2u, scan.tag);
    EXPECT_EQ(0u, scan.verbatim);
    // The name is still untrimmed, with its leading blank: trimming waits until the closing mark
    // is found. The output checked below has "x " but nothing of the open tag.
    EXPECT_EQ(" na", netkit::text(scan.name));
    EXPECT_EQ("}]", netkit::text(scan.closing));
    EXPECT_EQ("one\r\ntwo\r\nthr\r\nx ", one.link.finish());
}

TEST(TemplateScan, NearestOpeningWinsAndTheFirstOfTheTableAtATie) {
    session_t::tplscan_t scan;
    scan.text = s8("ab [{ x }] [( y )]");
    // The result is the position of the opening bracket, and the scan state is filled with the
    // kind of tag and the closing mark to look for. The search starts at the given index: from 4
    // the bracket at 3 is behind it and the one at 11 is found, and from 12 that one is behind it
    // too.
    EXPECT_EQ(3u, session_t::findtemplatetag(scan, 0));
    EXPECT_EQ(2u, scan.tag);
    EXPECT_EQ(0u, scan.verbatim);
    EXPECT_EQ(11u, session_t::findtemplatetag(scan, 4));
    EXPECT_EQ(0u, scan.tag);
    EXPECT_EQ(1u, scan.verbatim);
    EXPECT_EQ(")]", netkit::text(scan.closing));
    EXPECT_EQ(string_t::npos, session_t::findtemplatetag(scan, 12));
}

TEST(TemplateWriters, EscapedValuesCarryNoMarkupEvenFromWideCharacters) {
    served_t one;
    ASSERT_TRUE(one.ok());
    // Values may hold 16-bit characters but go out as single bytes, so escaping has to look at the
    // byte that will be sent. Judged by its full code, U+013C is no "<" and would reach the page
    // as a bare one.
    cgienv_t pairs;
    // U+013C and U+013E go out as their low bytes "<" and ">".
    pairs.includepair(s8("v"), netkit::fromcodes(U"\u013Cscript\u013E\u0127\u0122", 2));
    pairs.includepair(s8("w"), netkit::fromcodes(U"\u00E9\u20AC", 2));
    EXPECT_TRUE(one.session.writepair(s8("v"), false, lvalue_t(pairs)));
    EXPECT_TRUE(one.session.writepair(s8("w"), false, lvalue_t(pairs)));
    EXPECT_TRUE(one.session.writepair(s8("v"), true, lvalue_t(pairs)));
    // A name without a pair writes nothing and still returns true. A false result would stop the
    // whole template at the first unknown tag.
    EXPECT_TRUE(one.session.writepair(s8("none"), true, lvalue_t(pairs)));
    EXPECT_EQ("&lt;script&gt;&#39;&quot;\xE9\xAC<script>'\"", one.link.finish());
}

TEST(TemplateWriters, AlertScriptEscapesItsMessageForAScriptString) {
    // An apostrophe turns into a plain double quote, which cannot end the single-quoted string. A
    // "<" becomes \x3C, so neither "</script" nor "<!--" appears inside the block. U+2028 and
    // U+2029 have to be caught before narrowing, as their low bytes are just "(" and ")". The last
    // literal is split because "bec" are hex digits and would otherwise be read as part of \xE9.
    struct row_t {
        std::u32string message;
        std::string script;
    } const rows[] = {
        {U"Can't dial", "<script>alert('Can\"t dial'); </script>"},
        {U"a\\b", "<script>alert('a\\\\b'); </script>"},
        {U"say \"hi\"", "<script>alert('say \\\"hi\\\"'); </script>"},
        {U"one\r\ntwo", "<script>alert('one\\r\\ntwo'); </script>"},
        {U"x</script><script>evil()</script>",
         "<script>alert('x\\x3C/script>\\x3Cscript>evil()\\x3C/script>'); </script>"},
        {U"<!--", "<script>alert('\\x3C!--'); </script>"},
        {U"tab\there\u0001", "<script>alert('tab\\x09here\\x01'); </script>"},
        {U"line\u2028para\u2029", "<script>alert('line\\u2028para\\u2029'); </script>"},
        // Wide characters go out as their low bytes: escaped as those.
        {U"\u015C\u0127\u010A\u013C/", "<script>alert('\\\\\"\\n\\x3C/'); </script>"},
        {U"Qu\u00E9bec",
         "<script>alert('Qu\xE9"
         "bec'); </script>"},
    };
    for (row_t const & r : rows) {
        served_t one;
        ASSERT_TRUE(one.ok());
        cgienv_t pairs;
        pairs.includepair(s8("x-alert"), netkit::fromcodes(r.message, 2));
        EXPECT_TRUE(one.session.writealertscript(lvalue_t(pairs)));
        EXPECT_EQ(r.script, one.link.finish()) << netkit::text(netkit::fromcodes(r.message, 2));
    }
    // No message, or an empty one: nothing.
    for (bool given : {false, true}) {
        // Without the pair and with an empty one the writer returns true and writes no script
        // element, so it can serve as the closing writer of pages that have no message.
        served_t one;
        ASSERT_TRUE(one.ok());
        cgienv_t pairs;
        if (given) pairs.includepair(s8("x-alert"), string_t());
        EXPECT_TRUE(one.session.writealertscript(lvalue_t(pairs)));
        EXPECT_EQ("", one.link.finish());
    }
}

// The first call has no x-jsblock pair and writes nothing, so the output holds the block once. The
// value is sent without escaping or added script tags: whoever sets the pair has to supply
// finished markup.
TEST(TemplateWriters, ScriptBlockIsWrittenAsItIs) {
    served_t one;
    ASSERT_TRUE(one.ok());
    cgienv_t pairs;
    EXPECT_TRUE(one.session.writejsblock(lvalue_t(pairs)));
    pairs.includepair(s8("x-jsblock"), s8("<script>go(1);</script>"));
    EXPECT_TRUE(one.session.writejsblock(lvalue_t(pairs)));
    EXPECT_EQ("<script>go(1);</script>", one.link.finish());
}

// ---- the fixed pages ----

TEST_F(DocumentTest, BlankPageAloneAndWithAnAlert) {
    {
        served_t one;
        ASSERT_TRUE(one.ok());
        EXPECT_TRUE(one.session.sendblank());
        EXPECT_EQ(pagehead + "<html><body></body></html>\r\n", steady(one.link.finish()));
    }
    {
        served_t one;
        ASSERT_TRUE(one.ok());
        // The script follows the complete blank document, after its closing tag, because closing
        // writers run last. An empty message gives the same bytes as sendblank().
        EXPECT_TRUE(one.session.sendalert(s8("It's done")));
        EXPECT_EQ(pagehead + "<html><body></body></html>\r\n<script>alert('It\"s done'); </script>",
                  steady(one.link.finish()));
    }
    served_t one;
    ASSERT_TRUE(one.ok());
    EXPECT_TRUE(one.session.sendalert(string_t()));
    EXPECT_EQ(pagehead + "<html><body></body></html>\r\n", steady(one.link.finish()));
}

TEST_F(DocumentTest, MessagePageEscapesItsMessage) {
    ASSERT_TRUE(s.ok());
    // The message reaches the page through the escaped tag of dhtml/message.htm. Changing that tag
    // to round brackets would let markup in a message through.
    EXPECT_TRUE(s.session.sendmessage(s8("Line <1> is \"busy\"")));
    EXPECT_EQ(pagehead + "<p class=\"msg\">Line &lt;1&gt; is &quot;busy&quot;</p>\r\n", steady(s.link.finish()));
}

TEST_F(DocumentTest, BusyPageTellsTheProvinceTheEngineAndTheHold) {
    {
        served_t one;
        ASSERT_TRUE(one.ok());
        one.session.dataset.province = s8("qc");
        // getbusydhtm() supplies no hold value, so that tag is dropped and "h=" stays empty.
        // sendbusy() does supply one and writes 1 or 0. An empty value and "0" are therefore
        // different answers to the reader of this data.
        EXPECT_TRUE(one.session.getbusydhtm());
        EXPECT_EQ(pagehead + "p=qc b=0 h=\r\n", steady(one.link.finish()));
    }
    for (bool onhold : {true, false}) {
        served_t one;
        ASSERT_TRUE(one.ok());
        EXPECT_TRUE(one.session.sendbusy(onhold));
        // No province is set on these sessions, and the page then shows "on".
        EXPECT_EQ(pagehead + "p=on b=0 h=" + (onhold ? "1" : "0") + "\r\n", steady(one.link.finish()));
    }
    // The province comes from outside the program's own text: escaped.
    served_t one;
    ASSERT_TRUE(one.ok());
    one.session.dataset.province = s8("<x>");
    EXPECT_TRUE(one.session.getbusydhtm());
    EXPECT_EQ(pagehead + "p=&lt;x&gt; b=0 h=\r\n", steady(one.link.finish()));
}

}  // namespace
