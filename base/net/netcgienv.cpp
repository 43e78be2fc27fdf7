// Lists of CGI names and values (cgienv_t): parsing query strings, form
// bodies and cookie headers, look-ups, and joining the pairs back into text.
#include <utility>
#include <vector>

#include "adt/types/adtpkt.h"
#include "net/netcgi.h"

namespace kvn {

namespace {

using pairs_t = std::vector<std::pair<string_t, string_t>>;

// The blank a cookie header puts before its names ("a=1; b=2"). Encoding
// always escapes it, so a name that holds one at its edge keeps it through a
// join.
string_t const & nameblanks() { return cgiword(cgw_blank); }

// Separators are told from the names and values of a join only when they
// hold no character of an escape.
void chkseparator(string_t const & sep) {
    for (std::uint32_t i = 0; i < sep.getlength(); ++i) {
        std::uint32_t const c = sep.getord(i);
        if (c == '%' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) KVN_RAISE(err_range);
    }
}

// The pieces of text between every occurrence of the whole separator; the
// whole text for an empty separator. Empty pieces are dropped. False once
// there are more than most.
bool pieces(string_t const & text, string_t const & sep, std::uint32_t most, std::vector<string_t> & out) {
    std::uint32_t const n = text.getlength(), k = sep.getlength();
    std::uint32_t from = 0;
    while (from < n) {
        std::uint32_t at = k == 0 ? string_t::npos : text.find(sep, from);
        if (at == string_t::npos) at = n;
        if (at > from) {
            if (out.size() == most) return false;
            out.push_back(text.mid(from, at - from));
        }
        from = at + k;
    }
    return true;
}

// The pairs of text, split and decoded as cgienv_t::parse says; false for
// more than cgienv_t::maxpairs of them.
bool splitpairs(cgitext_t const & text, string_t const & namesep, string_t const & pairsep, pairs_t & out) {
    std::vector<string_t> parts;
    if (!pieces(text, pairsep, cgienv_t::maxpairs, parts)) return false;
    bool const encoded = text.isencoded();
    std::uint32_t const k = namesep.getlength();
    for (string_t const & piece : parts) {
        std::uint32_t const at = k == 0 ? string_t::npos : piece.find(namesep);
        string_t name = at == string_t::npos ? piece : piece.left(at);
        // Everything after the first separator is the value, further
        // separators included.
        string_t value = at == string_t::npos ? string_t() : piece.mid(at + k);
        name.trimin(nameblanks());
        if (name.isempty()) continue;
        if (encoded) {
            name = cgitext_t::decodetext(name);
            value = cgitext_t::decodetext(value);
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

}  // namespace

cgienv_t const & cgienv_t::sample() {
    static cgienv_t const s;
    return s;
}

cgienv_t::cgienv_t(cgikey_t const & key, cgiweb_t const & cgi) { makefrom(key, cgi); }

cgienv_t::cgienv_t(cgitext_t const & text, string_t const & namesep, string_t const & pairsep)
    : namesep_(namesep), pairsep_(pairsep) {
    makefrom(text, namesep, pairsep);
}

cgienv_t::~cgienv_t() = default;

string_t const & cgienv_t::getnameat(pos_t const & pos) const { return pairat(pos).getname(); }

string_t cgienv_t::getvalueat(pos_t const & pos) const {
    string_t value = static_cast<string_t const &>(pairat(pos).getdata().getvalue());
    value.trimin(cgiword(cgw_trim));
    return value;
}

string_t cgienv_t::getvalueof(string_t const & name) const {
    pos_t const at = findname(name);
    return at.isnil() ? string_t() : getvalueat(at);
}

pos_t cgienv_t::findname(string_t const & name) const { return findprop(name, false).getpos(); }

pos_t cgienv_t::findvalue(string_t const & value) const {
    dlist_t const & list = getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); p = list.peepnext(p, true)) {
        union_t const & data = pairat(p).getdata();
        if (data.hastype(tid_string) && static_cast<string_t const &>(data.getvalue()) == value) return p;
    }
    return pos_t();
}

void cgienv_t::setnameat(pos_t const & pos, string_t const & name) {
    if (!getlist().isallocd(pos)) KVN_RAISE(err_position);
    getpropref(pos, 0).setname(name);
}

void cgienv_t::setvalueat(pos_t const & pos, string_t const & value) {
    if (!getlist().isallocd(pos)) KVN_RAISE(err_position);
    // A plain string, whatever class the caller's text is of.
    string_t const plain(value);
    getpropref(pos, 0).setdatav(rvalue_t(plain));
}

void cgienv_t::setvalueof(string_t const & name, string_t const & value) { setvalueat(findname(name), value); }

bool cgienv_t::includepair(string_t const & name, string_t const & value) {
    property_t pair(name);
    string_t const plain(value);
    pair.setdatav(rvalue_t(plain));
    return addprop(pair, 0).isnotnil();
}

bool cgienv_t::parse(cgitext_t const & text, string_t const & namesep, string_t const & pairsep) {
    pairs_t pairs;
    if (!splitpairs(text, namesep, pairsep, pairs)) return false;
    for (auto const & [name, value] : pairs) includepair(name, value);
    return true;
}

bool cgienv_t::includehtml(cgitext_t const & text) { return parse(text, namesep_, pairsep_); }

bool cgienv_t::makefrom(cgitext_t const & text, string_t const & namesep, string_t const & pairsep) {
    pairs_t pairs;
    if (!splitpairs(text, namesep, pairsep, pairs)) return false;
    removeall();
    for (auto const & [name, value] : pairs) includepair(name, value);
    namesep_ = namesep;
    pairsep_ = pairsep;
    return true;
}

bool cgienv_t::makefrom(cgikey_t const & key, cgiweb_t const & cgi) {
    std::uint32_t separator;
    switch (key) {
        case cgk_querystring:
        case cgk_poststring:
            separator = cgw_ampersand;
            break;
        case cgk_httpcookie:
            separator = cgw_semicolon;
            break;
        default:
            return false;
    }
    if (!cgi.haskey(key)) return false;
    return makefrom(cgitext_t(cgi.getkeyval(key), true), cgiword(cgw_equals), cgiword(separator));
}

cgitext_t cgienv_t::getastext(string_t const & namesep, string_t const & pairsep) const {
    chkseparator(namesep);
    chkseparator(pairsep);
    string_t const separators = namesep + pairsep;
    string_t out;
    dlist_t const & list = getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); p = list.peepnext(p, true)) {
        string_t const value = getvalueat(p);
        if (!out.isempty()) out << pairsep;
        out << cgitext_t::encodetext(getnameat(p), separators);
        if (!value.isempty()) out << namesep << cgitext_t::encodetext(value, separators);
    }
    return cgitext_t(out, true);
}

bias_t cgienv_t::comparewith(cgienv_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    bias_t b = getname().comparewith(other.getname());
    if (!b.eq()) return b;
    dlist_t const & mine = getlist();
    dlist_t const & theirs = other.getlist();
    pos_t p = mine.gethead(), q = theirs.gethead();
    for (; p.isnotnil() && q.isnotnil(); p = mine.peepnext(p, true), q = theirs.peepnext(q, true)) {
        property_t const & a = pairat(p);
        property_t const & c = other.pairat(q);
        b = a.getname().comparewith(c.getname());
        if (!b.eq()) return b;
        b = union_t::compare(a.getdata(), c.getdata());
        if (!b.eq()) return b;
    }
    return bias_t::order(p.isnotnil(), q.isnotnil());
}

bool cgienv_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return environ_t::serialize(pb, true) && namesep_.serialize(pb, true) && pairsep_.serialize(pb, true);
}

bool cgienv_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    cgienv_t read;
    if (!read.environ_t::deserialize(pb, at) || !read.namesep_.deserialize(pb, at) ||
        !read.pairsep_.deserialize(pb, at))
        return false;
    // A list of pairs: one property a node, each a string value.
    dlist_t const & list = read.getlist();
    if (list.hasdata()) {
        if (list.getgrade() != 1) return false;
        for (pos_t p = list.gethead(); p.isnotnil(); p = list.peepnext(p, true))
            if (!read.pairat(p).getdata().hastype(tid_string)) return false;
    }
    *this = read;
    pos = at;
    return true;
}

}  // namespace kvn
