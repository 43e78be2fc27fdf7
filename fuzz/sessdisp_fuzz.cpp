// The dispatch's reading of a request from outside: the request parsed from
// the bytes, its URI mapped onto the document tree, its Host, Origin and
// Referer checked against the configured host, and the answer chosen by
// method, path, page and login. Nothing raises, and the choice keeps the
// rules that protect the program:
//
// - a method other than GET, HEAD and POST is answered 501 and nothing else;
// - a request for another host is refused before its path is looked at;
// - HEAD, and only HEAD, is answered with headers alone;
// - every document answered is a document path under "lite/documents/",
//   from the second depot only under the advert images;
// - a page runs only after a login, or when it is one of the public pages,
//   and a POST or a page that acts only when it came from the program's own
//   pages;
// - an accepted Host names the configured host; an accepted origin too.
//
// Input: byte 0 bit 0 logged in; the rest is the request as it comes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "memterm.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

using answer_t = session_t::answer_t;

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

bool intable(std::vector<session_t::pageop_t> const & table, session_t::pageop_t const * op) {
    for (session_t::pageop_t const & row : table)
        if (&row == op) return true;
    return false;
}

void checkroute(session_t::reqinfo_t const & info, session_t::route_t const & r) {
    bool const served = info.method == wrq_get || info.method == wrq_head || info.method == wrq_post;
    require(r.headonly == (info.method == wrq_head), "headers alone for another method than HEAD");
    if (!served) {
        require(r.answer == answer_t::notimpl || (info.method == wrq_notareq && r.answer == answer_t::badrequest),
                "a method the program does not serve got another answer than 501");
        return;
    }
    if (!info.hostok) {
        require(r.answer == answer_t::badrequest, "a request for another host was served");
        return;
    }
    switch (r.answer) {
        case answer_t::document:
        case answer_t::image:
        case answer_t::style:
        case answer_t::script:
            require(session_t::isdocpath(r.path), "a document answer names no document path");
            require(info.method != wrq_post, "a POST answered with a document");
            if (r.seconddepot)
                require(r.path.at(0, s8("lite/documents/adverts/adimages/")), "the second depot outside its folder");
            break;
        case answer_t::page:
            require(r.op != nullptr, "a page answer without its row");
            if (!info.loggedin)
                require(intable(session_t::getpublicgets(), r.op) || intable(session_t::getpublicposts(), r.op),
                        "a page that needs a login ran without one");
            if (r.op->acts || info.method == wrq_post) require(info.fromown, "a command from another site ran");
            require(!info.outside, "a page outside the maker's folder");
            break;
        case answer_t::gologin:
            require(!info.loggedin, "the login answer after a login");
            break;
        case answer_t::nocontent:
            require(info.loggedin, "204 before a login");
            break;
        default:
            break;
    }
    if (info.method == wrq_post && r.answer != answer_t::badrequest && r.answer != answer_t::notimpl)
        require(info.fromown || r.answer == answer_t::forbidden, "a POST from another site was not refused");
}

void checkhost(string_t const & value) {
    if (!session_t::ishostof(value, s8("127.0.0.1"), s8("8080"))) return;
    std::string v;
    for (std::uint32_t i = 0; i < value.getlength(); ++i) v += char(value.getord(i) & 0xFF);
    for (char & c : v) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    require(v == "127.0.0.1:8080" || v == "localhost:8080" || v == "[::1]:8080", "another host accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0) return 0;
    static std::uint8_t const none = 0;
    memterm_t * term = nullptr;
    stream_t conn(makememterm(size > 1 ? data + 1 : &none, size - 1, term), 0);
    require(conn.open(acc_read | acc_write, 0), "the memory stream does not open");
    webmsg_t msg;
    try {
        if (!msg.parse(conn) || !msg.isrequest()) return 0;
        session_t::reqinfo_t info;
        info.method = msg.getreqtype();
        info.uri = msg.getrequri();
        string_t path;
        if (!session_t::mappath(info.uri, path, info.docpath, info.outside)) return 0;
        if (!info.docpath.isempty()) require(session_t::isdocpath(info.docpath), "a mapped path is no document path");
        if (info.outside) require(info.docpath.isempty(), "a path outside the folder was mapped");
        string_t const host = msg.gethdrvalue(whd_host);
        checkhost(host);
        info.hostok = session_t::ishostof(host, s8("127.0.0.1"), s8("8080"));
        string_t const origin = msg.getxhdrvalue(s8("origin")), referer = msg.gethdrvalue(whd_referer);
        info.fromown = session_t::isfromown(origin, referer, s8("127.0.0.1"), s8("8080"));
        if (info.fromown && !origin.isempty()) checkhost(origin.mid(origin.getlength() > 7 ? 7 : 0));
        info.loggedin = (data[0] & 1) != 0;
        checkroute(info, session_t::selectroute(info));
    } catch (kvn::error_t const &) {
        require(false, "the dispatch's reading raised");
    }
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::string const head = " HTTP/1.1\r\nhost: 127.0.0.1:8080\r\n";
    for (char const * line :
         {"GET /velmoran/documents/dhtml/resulthtm", "HEAD /velmoran/documents/index.htm", "GET /", "GET /favicon.ico",
          "GET /qorvtelshot/../x.gif", "PUT /velmoran/documents/x", "BREW /robots.txt",
          "GET /velmoran/documents/dhtml/makecall?id=1", "GET /velmoran/documents/adverts/adimages/a.gif",
          "POST /velmoran/documents/dhtml/dologin", "POST /velmoran/documents/dhtml/quit"}) {
        for (std::uint8_t login : {0, 1}) {
            out.push_back(headed({login}, std::string(line) + head + "\r\n"));
            out.push_back(headed({login}, std::string(line) + head + "origin: http://127.0.0.1:8080\r\n\r\n"));
            out.push_back(headed({login}, std::string(line) + head +
                                              "referer: http://localhost:8080/velmoran/documents/index.htm\r\n\r\n"));
        }
    }
    out.push_back(headed({1}, "GET /velmoran/documents/index.htm HTTP/1.1\r\nhost: evil.example:8080\r\n\r\n"));
    out.push_back(headed({1},
                         "POST /velmoran/documents/dhtml/search HTTP/1.1\r\nhost: [::1]:8080\r\n"
                         "content-length: 3\r\norigin: null\r\n\r\na=1"));
    return out;
}
