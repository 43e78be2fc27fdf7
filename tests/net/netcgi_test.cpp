// The CGI text pool and the variables of a CGI program. The programs run
// here are children made from the test probe (cgiprobe.cpp) with an
// environment and an input of the test's choosing: the dump, the request
// body and its limit, and writing through the standard streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "adt/process/adtpss.h"
#include "adt/time/adtclk.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbuf.h"
#include "kvntest.h"
#include "net/netcgi.h"
#include "netkit.h"

using namespace kvn;
using netkit::s8;
using netkit::text;

namespace {

using vars_t = std::vector<std::pair<char const *, std::string>>;

period_t const patience(30, itv_second);

// The probe run as a CGI program in mode, with exactly these variables,
// fed input; answers what it wrote. Its exit code goes to code.
std::string runprobe(char const * mode, vars_t const & vars, std::string const & input = "",
                     std::uint32_t * code = nullptr) {
    environ_t env(path_t(), 1);
    for (auto const & [name, value] : vars) {
        property_t p(s8(name));
        // The variables are text: their bytes are read as UTF-8.
        p.setdatav(rvalue_t(sysenv_t::fromutf8(value)));
        env.addprop(p, 0);
    }
    program_t probe(s8(KVN_CGIPROBE), s8(mode));
    probe.setenv(env);
    EXPECT_TRUE(probe.spawn(program_t::recvpipe | program_t::sendpipe));
    std::string out;
    std::size_t sent = 0;
    // The inputs are smaller than what a pipe holds, so they go in before
    // the probe reads them, or is done without.
    while (sent < input.size()) {
        buffer_t const chunk(input.data() + sent, std::uint32_t(std::min<std::size_t>(input.size() - sent, 4096)));
        std::uint64_t n = chunk.getsize();
        if (!probe.sendbuf(chunk, n)) break;
        sent += std::size_t(n);
    }
    probe.closesend();
    while (probe.awaitrecv(patience)) {
        buffer_t b;
        std::uint64_t n = 4096;
        if (!probe.recvbuf(b, n)) break;
        out.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    EXPECT_TRUE(probe.awaitexit());
    if (code != nullptr) *code = probe.getexitcode();
    return out;
}

std::string const header = "Content-Type: text/html\r\n\r\n";
std::string const tablestart = "<TABLE  WIDTH=\"100%\" BORDER=\"0\" CELLSPACING=\"2\" CELLPADDING=\"2\">";

std::string row(std::string const & name, std::string const & value) {
    return "<TR><TD>" + name + "</TD><TD>" + value + "</TD></TR>";
}

// A class that opens the number reading of the variables to the tests.
struct numbers_t : cgiweb_t {
    using cgiweb_t::makenumber;
};

}  // namespace

TEST(CgiPool, HoldsTheWordsOfTheCgiClasses) {
    struct case_t {
        std::uint32_t index;
        char const * word;
    };
    for (case_t const & c : {case_t{0, ""},
                             {1, "POST"},
                             {2, "expires"},
                             {6, "="},
                             {7, ";"},
                             {9, "Status: 301"},
                             {14, "Content-Type: text/html"},
                             {16, "\r\n"},
                             {17, "%d"},
                             {18, "%"},
                             {19, "%02X"},
                             {21, "+"},
                             {22, " "},
                             {23, "[("},
                             {24, ")]"},
                             {25, "[{"},
                             {26, "}]"},
                             {28, "&"}})
        EXPECT_EQ(c.word, text(cgiword(c.index))) << c.index;
    EXPECT_EQ(U" \t\r\n\u00a0", netkit::codesof(cgiword(cgw_trim)));
    for (std::uint32_t i = cgw_empty + 1; i < cgw_count; ++i) EXPECT_EQ(2u, cgiword(i).getwidth()) << i;
    for (std::uint32_t past : {29u, 30u, 1000u, 0xFFFFFFFFu}) EXPECT_TRUE(cgiword(past).isempty()) << past;
}

TEST(CgiPool, ThePlainCharactersHoldTwoTabs) {
    string_t const & plain = cgiword(cgw_plain);
    EXPECT_EQ(2u, plain.counteach(s8("\t")));
    EXPECT_EQ(plain.findch(std::uint32_t('a')) - 1, plain.findch(std::uint32_t('\t')));
    EXPECT_EQ(plain.findch(std::uint32_t('A')) - 1, plain.rfindch(std::uint32_t('\t')));
    EXPECT_EQ(7u + 10u + 1u + 26u + 1u + 26u, plain.getlength());
}

TEST(CgiWeb, NamesEveryVariableByItsKey) {
    for (std::uint32_t k = 1; k <= cgk_last; ++k) {
        string_t const name = cgiweb_t::key2name(cgikey_t(k));
        EXPECT_FALSE(name.isempty()) << k;
        EXPECT_EQ(cgikey_t(k), cgiweb_t::name2key(name)) << text(name);
    }
    EXPECT_EQ("CONTENT_LENGTH", text(cgiweb_t::key2name(cgk_contentlength)));
    EXPECT_EQ("QUERY_STRING", text(cgiweb_t::key2name(cgk_querystring)));
    EXPECT_EQ("POST_STRING", text(cgiweb_t::key2name(cgk_poststring)));
    EXPECT_TRUE(cgiweb_t::key2name(cgk_unknown).isempty());
    EXPECT_TRUE(cgiweb_t::key2name(cgikey_t(35)).isempty());
    for (char const * no : {"CGI_UNKNOWN", "", "query_string", "QUERY_STRING ", "X"})
        EXPECT_EQ(cgk_unknown, cgiweb_t::name2key(s8(no))) << no;
}

TEST(CgiWeb, ReadsContentLengthAsADecimalNumberOnly) {
    struct case_t {
        char const * text;
        bool ok;
        std::uint32_t number;
    };
    for (case_t const & c : {case_t{"", true, 0},
                             {"0", true, 0},
                             {"123", true, 123},
                             {"007", true, 7},
                             {"4294967295", true, 0xFFFFFFFFu},
                             {"4294967296", false, 0},
                             {"99999999999", false, 0},
                             {" 5", false, 0},
                             {"5 ", false, 0},
                             {"-1", false, 0},
                             {"+1", false, 0},
                             {"1e3", false, 0},
                             {"0x10", false, 0}}) {
        std::uint32_t n = 77;
        EXPECT_EQ(c.ok, numbers_t::makenumber(s8(c.text), n)) << c.text;
        EXPECT_EQ(c.ok ? c.number : 77u, n) << c.text;
    }
}

// Every program has POST_STRING and UNIQUE_ID after its own variables, an
// empty body outside a POST; the searches find the first of a name.
TEST(CgiWeb, AddsTheBodyAndAnIdAfterTheProcessVariables) {
    ASSERT_TRUE(sysenv_t::setvar(s8("REQUEST_METHOD"), s8("GET")));
    ASSERT_TRUE(sysenv_t::setvar(s8("DOCUMENT_ROOT"), s8("/srv/www")));
    cgiweb_t cgi;
    EXPECT_EQ(cgiweb_t::defaultlimit, cgi.getlimit());
    EXPECT_EQ(cgb_none, cgi.getbodystate());
    pos_t last = cgi.getfirstpos(), before;
    for (pos_t p = last; p.isnotnil(); p = cgi.getnextpos(p)) before = last, last = p;
    EXPECT_EQ("UNIQUE_ID", text(cgi.getnameat(last)));
    EXPECT_EQ("", text(cgi.getvalueat(last)));
    EXPECT_EQ("POST_STRING", text(cgi.getnameat(before)));
    EXPECT_TRUE(cgi.haskey(cgk_poststring));
    EXPECT_EQ("", text(cgi.getkeyval(cgk_poststring)));
    EXPECT_EQ("GET", text(cgi.getkeyval(cgk_requestmethod)));
    EXPECT_EQ(cgi.findkey(cgk_requestmethod), cgi.findname(s8("REQUEST_METHOD")));
    EXPECT_EQ("/srv/www", text(cgi.getdocroot().getfulltext()));
    EXPECT_FALSE(cgi.hasname(s8("request_method")));
    EXPECT_EQ("", text(cgi.getnameval(s8("NO_SUCH_VARIABLE"))));
    EXPECT_EQ(cgi.findkey(cgk_documentroot), cgi.findvalue(s8("/srv/www")));
    EXPECT_FALSE(cgi.hasvalue(s8("/srv/www/")));

    cgi.setkeyval(cgk_documentroot, s8("/other"));
    EXPECT_EQ("/other", text(cgi.getkeyval(cgk_documentroot)));
    cgi.setnameat(cgi.findkey(cgk_documentroot), s8("ROOT"));
    EXPECT_FALSE(cgi.haskey(cgk_documentroot));
    EXPECT_RAISES(err_position, cgi.setnameval(s8("NO_SUCH_VARIABLE"), s8("x")));
    cgiweb_t const copy(cgi);
    EXPECT_EQ("/other", text(copy.getnameval(s8("ROOT"))));
    sysenv_t::delvar(s8("REQUEST_METHOD"));
    sysenv_t::delvar(s8("DOCUMENT_ROOT"));
}

// The dump of a program run with a chosen environment: the default header,
// then one row for every variable in order, each name and value escaped.
TEST(CgiWeb, DumpsItsVariablesAsAnEscapedTable) {
    std::string const out =
        runprobe("dump", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=1&b=<i>"}, {"HTTP_USER_AGENT", "\"x\" 'y'"}});
    EXPECT_EQ(header + tablestart + row("REQUEST_METHOD", "GET") + row("QUERY_STRING", "a=1&amp;b=&lt;i&gt;") +
                  row("HTTP_USER_AGENT", "&quot;x&quot; &#39;y&#39;") + row("POST_STRING", "") + row("UNIQUE_ID", "") +
                  "</TABLE>",
              out);
}

TEST(CgiWeb, DumpsABodyAndTextPastAsciiSafely) {
    std::string const out =
        runprobe("dump", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "9"}, {"NAME", "Jos\xc3\xa9 \xe2\x82\xac"}},
                 "<b>&x</b>");
    EXPECT_EQ(header + tablestart + row("REQUEST_METHOD", "POST") + row("CONTENT_LENGTH", "9") +
                  row("NAME", "Jos&#233; &#8364;") + row("POST_STRING", "&lt;b&gt;&amp;x&lt;/b&gt;") +
                  row("UNIQUE_ID", "") + "</TABLE>",
              out);
}

// A UNIQUE_ID of the environment comes first, and is the one found.
TEST(CgiWeb, KeepsAUniqueIdOfTheEnvironmentFirst) {
    std::string const out = runprobe("dump", {{"UNIQUE_ID", "abc"}});
    EXPECT_EQ(
        header + tablestart + row("UNIQUE_ID", "abc") + row("POST_STRING", "") + row("UNIQUE_ID", "") + "</TABLE>",
        out);
}

TEST(CgiWeb, TakesAPostBodyOnlyWhenItCameWholeWithinTheLimit) {
    struct case_t {
        char const * method;
        char const * length;
        std::string body;
        std::string expected;
    };
    std::string const most(cgiweb_t::defaultlimit, 'a');
    std::string const over(20000, 'b');
    for (case_t const & c : {
             case_t{"POST", "7", "a=1&b=2", "1:a=1&b=2"},
             {"POST", "3", "a=1&b=2", "1:a=1"},
             {"POST", "16384", most, "1:" + most},
             // Announced past the limit: refused unread, whatever follows.
             {"POST", "20000", over, "2:"},
             {"POST", "16385", most + "c", "2:"},
             // The input ends before the announced length.
             {"POST", "10", "a=1", "3:"},
             {"POST", "12x", "a=1", "4:"},
             {"POST", "-1", "a=1", "4:"},
             {"POST", "4294967296", "a=1", "4:"},
             {"POST", "0", "a=1", "0:"},
             {"POST", "", "a=1", "0:"},
             // Only the method written exactly "POST" has a body.
             {"post", "3", "a=1", "0:"},
             {"GET", "3", "a=1", "0:"},
         }) {
        vars_t vars{{"REQUEST_METHOD", c.method}};
        if (*c.length != '\0') vars.emplace_back("CONTENT_LENGTH", c.length);
        EXPECT_EQ(c.expected, runprobe("body", vars, c.body)) << c.method << " " << c.length;
    }
}

TEST(CgiWeb, WritesHeaderAndTextThroughTheStandardStreams) {
    std::uint32_t code = 9;
    EXPECT_EQ("Status: 404\r\nContent-Type: text/html\r\nSet-Cookie: sid=a%20b;path=/\r\n\r\n",
              runprobe("header", {}, "", &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(
        "a+b%41\n"
        "a%20bA",
        runprobe("echo", {}, "a+b%41", &code));
    EXPECT_EQ(0u, code);
    // Nothing to read: the text stays as it was, and the probe says so.
    runprobe("echo", {}, "", &code);
    EXPECT_EQ(1u, code);
}
