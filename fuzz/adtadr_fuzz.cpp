// Parsing network addresses from arbitrary text: the first byte picks the
// separator (a backslash for "\\", else the slash), the rest is the text,
// whose hive is what stands before a ":" that comes before any separator. A parse of another space is refused and
// changes nothing; an accepted address prints a text that parses back into
// the same host, port, user, query and fragment (the path up to its leading
// separators), so an address can never be printed into one that names
// another host.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adt/files/adtadr.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

namespace {

using namespace kvn;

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

string_t itemof(address_t const & a, addritem_t i, bool & present) {
    string_t t;
    present = a.retrieve(i, t);
    return t;
}

void sameitems(address_t const & a, address_t const & b, string_t const & sep) {
    for (addritem_t i : {adi_hive, adi_host, adi_port, adi_user, adi_query, adi_fragment}) {
        bool pa = false, pb = false;
        string_t const ta = itemof(a, i, pa), tb = itemof(b, i, pb);
        kvnfuzz::require(pa == pb && (!pa || ta == tb), "a printed address parses into other items");
    }
    bool pa = false, pb = false;
    string_t ta = itemof(a, adi_path, pa), tb = itemof(b, adi_path, pb);
    while (ta.at(0, sep)) ta.ltrim(sep.getlength());
    while (tb.at(0, sep)) tb.ltrim(sep.getlength());
    kvnfuzz::require(pa == pb && ta == tb, "a printed address parses into another path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    try {
        string_t const sep = kvnfuzz::textof(data[0] == 0x5C ? "\\" : "/", 1);
        string_t const text = kvnfuzz::textof(data + 1, std::uint32_t(size - 1));
        path_t const p = pathof(text, sep);
        address_t a;
        address_t const before(a);
        kvnfuzz::require(!a.setpath(p, asp_ipv6) && a == before, "a refused parse changed the address");
        if (!a.setpath(p, asp_ipv4)) return 0;
        kvnfuzz::require(a.hasspace(asp_ipv4), "a parsed address of another space");
        path_t const printed = a.getpath(sep, adi_all);
        address_t b;
        kvnfuzz::require(b.setpath(pathof(printed.getfulltext(), sep), asp_ipv4), "a printed address does not parse");
        sameitems(a, b, sep);
    } catch (kvn::error_t const &) {}
    return 0;
}

// Address texts with every item, IPv6 literals, users with "@" and ":",
// an "@" in the path, and texts without a host part.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    char const * const texts[] = {
        "/http://ann:pw@example.org:8080/a/b?q=1#frag",
        "/://[::1]:80/x",
        "/https://good.example/login@evil.example/",
        "/:/a#b?c",
        "/rel/path",
        "/ftp://a@b@host:21//p?x#y",
        "\\svc:\\\\host\\share\\file?q",
    };
    for (char const * t : texts) out.emplace_back(t, t + std::string(t).size());
    return out;
}
