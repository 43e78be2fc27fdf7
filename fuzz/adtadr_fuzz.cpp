// Network addresses from arbitrary bytes, printed and parsed again. The
// first byte picks the form of the rest:
// - "U": the rest is a run of updates, each an item byte (its value modulo
//   8 picks the item), a length byte and that many bytes of text; every
//   item the address takes must come back from its printed text, with the
//   user and port only beside a host, the password never, and an empty
//   hive or lone path where the text has to give them;
// - a backslash: the rest is an address text with "\" as its separator;
// - anything else: the rest is an address text with "/".
// An address text's hive is what stands before a ":" that comes before any
// separator. A parse of another space is refused and changes nothing; an
// accepted parse prints a text that parses back into exactly the same items
// but the password, so an address can never be printed into one that names
// another host, port or path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adt/files/adtadr.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

namespace {

using namespace kvn;

addritem_t const items[] = {adi_hive, adi_user, adi_password, adi_host, adi_port, adi_path, adi_query, adi_fragment};

path_t pathof(string_t const & text, string_t const & sep) {
    std::uint32_t const colon = text.findch(':');
    std::uint32_t const first = text.find(sep);
    string_t hive, track = text;
    if (colon != string_t::npos && (first == string_t::npos || colon < first)) {
        hive = colon == 0 ? string_t() : text.left(colon);
        track = colon + 1 < text.getlength() ? text.mid(colon + 1) : string_t();
    }
    return path_t(hive, track, sep, path_t::getstddot(), path_t::getstdcut());
}

// What the parse of a's printed text must hold for item i: present and
// the text, when expected says so.
bool expected(address_t const & a, addritem_t i, string_t & text) {
    bool const host = a.hasitem(adi_host);
    if (i == adi_password || ((i == adi_user || i == adi_port) && !host)) return false;
    if (a.retrieve(i, text)) return true;
    text.empty();
    if (i == adi_hive) return true;
    return i == adi_path && (a.hasitem(adi_query) || a.hasitem(adi_fragment));
}

void parsesback(address_t const & a, string_t const & sep) {
    path_t const printed = a.getpath(sep, adi_all);
    address_t b;
    kvnfuzz::require(b.setpath(pathof(printed.getfulltext(), sep), asp_ipv4), "a printed address does not parse");
    for (addritem_t i : items) {
        string_t want, got;
        bool const present = expected(a, i, want);
        bool const there = b.retrieve(i, got);
        kvnfuzz::require(present == there && (!present || want == got), "a printed address parses into other items");
    }
    kvnfuzz::require(b.getpath(sep, adi_all).gettrack() == printed.gettrack(), "a parsed address prints another text");
}

void updates(std::uint8_t const * data, std::size_t size) {
    address_t a;
    for (std::size_t at = 0; at + 2 <= size;) {
        addritem_t const item = items[data[at] % 8];
        std::size_t const n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
        a.update(item, kvnfuzz::textof(data + at + 2, std::uint32_t(n)));
        at += 2 + n;
    }
    parsesback(a, path_t::getstdsep());
}

void parses(std::uint8_t const * data, std::size_t size, string_t const & sep) {
    string_t const text = kvnfuzz::textof(data, std::uint32_t(size));
    path_t const p = pathof(text, sep);
    address_t a;
    address_t const before(a);
    kvnfuzz::require(!a.setpath(p, asp_ipv6) && a == before, "a refused parse changed the address");
    if (!a.setpath(p, asp_ipv4)) return;
    kvnfuzz::require(a.hasspace(asp_ipv4), "a parsed address of another space");
    parsesback(a, sep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    try {
        if (data[0] == 'U')
            updates(data + 1, size - 1);
        else
            parses(data + 1, size - 1, kvnfuzz::textof(data[0] == 0x5C ? "\\" : "/", 1));
    } catch (kvn::error_t const &) {}
    return 0;
}

// Address texts with every item, IPv6 literals, users with "@" and ":",
// an "@" in the path, and texts without a host part; runs of updates with
// awkward characters in every item.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    char const * const texts[] = {
        "/http://ann:pw@example.org:8080/a/b?q=1#frag",
        "/://[::1]:80/x",
        "/https://good.example/login@evil.example/",
        "/:/a#b?c",
        "/rel/path",
        "/ftp://a@b@host:21/p?x#y",
        "/http://h/?q#f?g",
        "\\svc:\\\\host\\share\\file?q",
    };
    for (char const * t : texts) out.emplace_back(t, t + std::string(t).size());
    // item, length, text: hive, user, host, port, path, query, fragment.
    std::string const run = std::string("U") + '\0' + '\4' + "http" + '\1' + '\3' + "a@b" + '\3' + '\3' + "::1" + '\4' +
                            '\2' + "80" + '\6' + '\3' + "q?r" + '\5' + '\3' + "p#x" + '\7' + '\3' + "f?#";
    out.emplace_back(run.begin(), run.end());
    std::string const awkward = std::string("U") + '\3' + '\21' + "evil.example@good" + '\1' + '\3' + "a/b" + '\6' +
                                '\1' + "#" + '\4' + '\6' + "80?q#f";
    out.emplace_back(awkward.begin(), awkward.end());
    return out;
}
