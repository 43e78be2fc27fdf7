// Cookie headers from outside, parsed into lists with "=" and ";", and the
// response headers made from what they held: every cookie is set again
// with parts of the input as its attributes, and the input's pieces go into
// the header's other values. A header line never breaks inside a value, a
// refused value or cookie changes nothing, and each cookie written reads
// back as the name and the value it was set with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzkit.h"
#include "net/netcgi.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

bool hasbreak(string_t const & t) {
    return t.findch(std::uint32_t('\r')) != string_t::npos || t.findch(std::uint32_t('\n')) != string_t::npos;
}

bool isdate(string_t const & t) {
    for (std::uint32_t i = 0; i < t.getlength(); ++i) {
        std::uint32_t const c = t.getord(i);
        if (c < 0x20 || c == 0x7F || c == ';') return false;
    }
    return true;
}

// The composed text is lines ending in CR LF, none breaking elsewhere, the
// last one empty; answers the lines without their ends.
std::vector<string_t> linesof(string_t const & text) {
    std::vector<string_t> lines;
    string_t const crlf = cgiword(cgw_crlf);
    std::uint32_t from = 0;
    while (from < text.getlength()) {
        std::uint32_t const at = text.find(crlf, from);
        require(at != string_t::npos, "a header that does not end in CR LF");
        string_t const line = text.mid(from, at - from);
        require(!hasbreak(line), "a line break inside a header line");
        lines.push_back(line);
        from = at + 2;
    }
    require(!lines.empty() && lines.back().isempty(), "a header without its empty last line");
    return lines;
}

void checkcookie(cgihdr_t & header, cookie_t const & c) {
    std::uint32_t const before = header.getcookiecount();
    pos_t const at = header.addcookie(c);
    bool const writable = !c.name.isempty() && isdate(c.expires);
    require(at.isnotnil() == writable, "a cookie refused or taken wrongly");
    if (at.isnil()) {
        require(header.getcookiecount() == before, "a refused cookie was kept");
        return;
    }
    // The cookie's text reads back into its name and value first.
    string_t const & text = header.getcookies().getelt(at, 0);
    cgienv_t const back(cgitext_t(text, true), cgiword(cgw_equals), cgiword(cgw_semicolon));
    require(back.getcount() != 0, "a cookie text without pairs");
    pos_t const first = back.getfirstpos();
    string_t value = c.value;
    value.trimin(cgiword(cgw_trim));
    require(back.getnameat(first) == c.name, "a cookie name that does not read back");
    require(back.getvalueat(first) == value, "a cookie value that does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    string_t const raw = textof(data, std::uint32_t(size));
    cgienv_t const jar(cgitext_t(raw, true), cgiword(cgw_equals), cgiword(cgw_semicolon));
    for (pos_t p = jar.getfirstpos(); p.isnotnil(); p = jar.getnextpos(p))
        require(!jar.getnameat(p).isempty(), "a cookie without a name");

    cgihdr_t header;
    // The input's halves as the header's values: refused exactly when they
    // hold a line break.
    std::uint32_t const half = raw.getlength() / 2;
    string_t const a = raw.left(half), b = raw.mid(half);
    require(header.setpragma(a) != hasbreak(a), "a pragma taken or refused wrongly");
    require(header.setresponse(b) != hasbreak(b), "a status taken or refused wrongly");
    require(header.setmimetype(b) != hasbreak(b), "a type taken or refused wrongly");
    require(header.setexpires(a) != hasbreak(a), "an expiry taken or refused wrongly");

    for (pos_t p = jar.getfirstpos(); p.isnotnil(); p = jar.getnextpos(p)) {
        cookie_t c;
        c.name = jar.getnameat(p);
        c.value = jar.getvalueat(p);
        c.path = c.value;
        c.domain = c.name;
        c.expires = b;
        c.secure = (c.name.getlength() & 1) != 0;
        checkcookie(header, c);
        c.expires.empty();
        checkcookie(header, c);
    }
    checkcookie(header, cookie_t{string_t(), a, string_t(), string_t(), string_t(), true});

    header.update();
    std::vector<string_t> const lines = linesof(header.retrieve());
    std::uint32_t const values =
        !header.getpragma().isempty() + !header.getexpires().isempty() + !header.getresponse().isempty();
    require(lines.size() == values + 1 + header.getcookiecount() + 1, "a header of other lines than its values");
    require(header.setlocation(a) != hasbreak(a), "a location taken or refused wrongly");
    header.update();
    std::size_t const redirect = header.getlocation().isempty() ? lines.size() : 3;
    require(linesof(header.retrieve()).size() == redirect, "a redirection of other lines");
    cgihdr_t const copy(header);
    require(cgihdr_t::compare(copy, header).eq(), "a copy differs");
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * s : {"sid=0A1B2C3D; theme=dark", " a=1;  b=x%3Dy ; c", "n=%0D%0ASet-Cookie:%20x=1",
                           "x=1; expires=Thu, 01 Jan 2026 00:00:00 GMT; path=/", "=v;;a=b=c\r\nX: y"}) {
        std::string const t(s);
        out.emplace_back(t.begin(), t.end());
    }
    return out;
}
