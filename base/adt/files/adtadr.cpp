// The network address: its items in a map keyed by item code, the parse of
// a URI-like path into items and the text form printed back from them.
#include "adt/files/adtadr.h"

#include <string>

#include "adt/containers/adtuni.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

string_t ascii(std::string const & s) {
    if (s.empty()) return string_t();
    return strhdl_t::init(s.data(), 1, std::uint32_t(s.size()));
}

// The characters of s in [from, to), empty when the range is.
string_t slice(string_t const & s, std::uint32_t from, std::uint32_t to) {
    std::uint32_t const n = s.getlength();
    if (to > n) to = n;
    if (from >= to) return string_t();
    return s.mid(from, to - from);
}

string_t const & colon() { return address_t::gettoken(1); }

// Whether text holds any of the characters of set.
bool holds(string_t const & text, char const * set) { return text.findch(ascii(set)) != string_t::npos; }

// A host holding a colon is printed in brackets, so that its colons are
// never taken for the one before the port.
bool needsbrackets(string_t const & host) { return host.findch(':') != string_t::npos; }

}  // namespace

string_t const & address_t::gettoken(std::uint32_t i) {
    static string_t const tokens[] = {string_t(), ascii(":"), ascii("@"), ascii("?"), ascii("#")};
    return i < 5 ? tokens[i] : tokens[0];
}

address_t const & address_t::sample() {
    static address_t const s;
    return s;
}

address_t::address_t() : flags_(adf_anyaddr | adf_port0), space_(asp_ipv4) {}

address_t::address_t(addrspace_t space, std::uint32_t flags) : flags_(flags), space_(space) {}

address_t::address_t(path_t const & path, addrspace_t space, std::uint32_t flags) : flags_(flags), space_(space) {
    setpath(path, space);
}

address_t::address_t(string_t const & service, string_t const & host, std::int32_t port, addrspace_t space,
                     std::uint32_t flags)
    : flags_(0), space_(asp_ipv4) {
    setdetail(service, host, port, space, flags);
}

address_t::~address_t() = default;

void address_t::chkislegal() const {
    if (!islegal()) KVN_RAISE(err_state);
}

void address_t::chkhasspace(addrspace_t space) const {
    if (!hasspace(space)) KVN_RAISE(err_traits);
}

void address_t::setflag(std::uint32_t mask, bool on) {
    if (on)
        flags_ |= mask;
    else
        flags_ &= ~mask;
}

void address_t::reset() { purgemap(); }

bool address_t::update(addritem_t item, string_t const & text) {
    string_t value(text);
    if (item == adi_host && value.getlength() >= 2 && value[0] == '[' && value[value.getlength() - 1] == ']')
        value = slice(value, 1, value.getlength() - 1);
    if (!fits(item, value)) return false;
    if (!hasdata() && !createmap(sod_increasing, seq_unique, 0)) return false;
    return insert(int4_t(item), value, true);
}

// What each item may hold so that the printed text reads back as the same
// item: nothing that would end it there or start the next one.
bool address_t::fits(addritem_t item, string_t const & text) const {
    switch (item) {
        case adi_hive:
            return !holds(text, ":/?#@");
        case adi_user:
            // The user part ends at the last "@", so the user may hold one.
            return !text.isempty() && !holds(text, "/:?#");
        case adi_host:
            return !holds(text, "/@?#[]");
        case adi_port:
            return !text.isempty() && !holds(text, "/@?#");
        case adi_path:
            // The fragment is looked for only after the query's "?".
            if (holds(text, "?") || text.at(0, path_t::getstdsep())) return false;
            return !holds(text, "#") || hasitem(adi_query);
        case adi_query:
            return !holds(text, "#");
        case adi_fragment:
            // Without a query, a "?" in the fragment would start one.
            return !holds(text, "?") || hasitem(adi_query);
        default:
            return true;
    }
}

bool address_t::retrieve(addritem_t item, string_t & text) const {
    if (!hasdata()) return false;
    union_t d;
    if (findfirst(int4_t(item), d).isnil() || !d.hastype(tid_string)) return false;
    text = static_cast<string_t const &>(d.getvalue());
    return true;
}

bool address_t::hasitem(addritem_t item) const {
    string_t t;
    return retrieve(item, t);
}

bool address_t::setdetail(string_t const & service, string_t const & host, std::int32_t port, addrspace_t space,
                          std::uint32_t flags) {
    address_t a(space, flags);
    if (!a.update(adi_host, host) || !a.update(adi_port, ascii(std::to_string(port))) || !a.update(adi_hive, service))
        return false;
    *this = a;
    return true;
}

// ---- parsing ---------------------------------------------------------------------

bool address_t::setpath(path_t const & path, addrspace_t space) {
    if (space != asp_ipv4) return false;
    string_t const & sep = path.getsep();
    if (sep.isempty()) return false;
    address_t work(*this);
    // The hive is the scheme or service; a trailing ":" is the printed
    // form's, not the name's.
    string_t hive = path.gethive();
    if (hive.atend(colon())) hive.rtrim(1);
    if (!work.update(adi_hive, hive)) return false;
    string_t rest;
    if (!work.parsehost(path.gettrack(), sep, rest) || !work.parserest(rest, sep)) return false;
    work.space_ = asp_ipv4;
    *this = work;
    return true;
}

// The host part lies between the two separators that open the track and the
// next separator; its user part ends at the last "@" inside it, so the host
// itself never holds one. An "@" further on belongs to the path and never
// moves the host.
bool address_t::parsehost(string_t const & track, string_t const & sep, string_t & rest) {
    string_t const twice(sep, sep);
    if (!track.at(0, twice)) {
        rest = track;
        return true;
    }
    std::uint32_t const start = twice.getlength();
    std::uint32_t end = track.find(sep, start);
    if (end == string_t::npos) end = track.getlength();
    string_t const authority = slice(track, start, end);
    rest = slice(track, end, track.getlength());

    string_t userpart, hostpart = authority;
    std::uint32_t const at = authority.rfind(gettoken(2));
    if (at != string_t::npos) {
        userpart = slice(authority, 0, at);
        hostpart = slice(authority, at + 1, authority.getlength());
    }
    string_t user = userpart, password;
    std::uint32_t const uc = userpart.find(colon());
    if (uc != string_t::npos) {
        user = slice(userpart, 0, uc);
        password = slice(userpart, uc + 1, userpart.getlength());
    }
    // A bracketed IPv6 literal holds colons of its own; the port's colon
    // follows the closing bracket.
    std::uint32_t from = 0;
    if (hostpart.getlength() > 0 && hostpart[0] == '[') {
        std::uint32_t const close = hostpart.findch(']');
        if (close != string_t::npos) from = close + 1;
    }
    string_t host = hostpart, port;
    std::uint32_t const hc = hostpart.find(colon(), from);
    if (hc != string_t::npos) {
        host = slice(hostpart, 0, hc);
        port = slice(hostpart, hc + 1, hostpart.getlength());
    }
    if (!update(adi_host, host)) return false;
    if (!port.isempty() && !update(adi_port, port)) return false;
    if (!user.isempty()) {
        if (!update(adi_user, user)) return false;
        if (!password.isempty() && !update(adi_password, password)) return false;
    }
    return true;
}

// The query starts at the first "?" after the leading separator, the
// fragment at the first "#" after that "?" (or after the separator).
// The query is stored before the fragment and the path, which may hold a
// "?" or a "#" only beside one. A path that would begin with a second
// separator is refused: printed again it would lose it.
bool address_t::parserest(string_t const & rest, string_t const & sep) {
    if (!rest.at(0, sep)) return true;
    std::uint32_t const n = sep.getlength();
    std::uint32_t const q = rest.find(gettoken(3), n);
    std::uint32_t const f = rest.find(gettoken(4), q != string_t::npos ? q + 1 : n);
    std::uint32_t const pathend = q != string_t::npos ? q : f;
    if (q != string_t::npos && !update(adi_query, slice(rest, q + 1, f))) return false;
    if (f != string_t::npos && !update(adi_fragment, slice(rest, f + 1, rest.getlength()))) return false;
    string_t const path = slice(rest, n, pathend);
    if (path.at(0, sep)) return false;
    return update(adi_path, path);
}

// ---- the text form -------------------------------------------------------------------

path_t address_t::getpath(std::uint32_t mask) const { return buildpath(path_t::getstdsep(), mask, false); }

path_t address_t::getpath(string_t const & separator, std::uint32_t mask) const {
    return buildpath(separator, mask, false);
}

path_t address_t::buildpath(string_t const & sep, std::uint32_t mask, bool withpassword) const {
    string_t item;
    string_t hive;
    if ((mask & adi_hive) != 0 && retrieve(adi_hive, item)) hive = string_t(item, colon());
    string_t track;
    string_t host;
    if ((mask & adi_host) != 0 && retrieve(adi_host, host)) {
        string_t userpart;
        if ((mask & adi_user) != 0 && retrieve(adi_user, userpart) && withpassword && (mask & adi_password) != 0 &&
            retrieve(adi_password, item)) {
            userpart.append(colon()).append(item);
        }
        if (!userpart.isempty()) userpart.append(gettoken(2));
        if (needsbrackets(host)) host = string_t(string_t(ascii("["), host), ascii("]"));
        track.append(sep).append(sep).append(userpart).append(host);
        if ((mask & adi_port) != 0 && retrieve(adi_port, item)) track.append(colon()).append(item);
    }
    string_t path, query, fragment;
    bool const haspath = (mask & adi_path) != 0 && retrieve(adi_path, path);
    bool const hasquery = (mask & adi_query) != 0 && retrieve(adi_query, query);
    bool const hasfragment = (mask & adi_fragment) != 0 && retrieve(adi_fragment, fragment);
    // A query or a fragment needs the separator that opens the path even
    // without one: behind the host it would read as part of the host.
    if (haspath || hasquery || hasfragment) {
        if (!path.at(0, sep)) track.append(sep);
        track.append(path);
    }
    if (hasquery) track.append(gettoken(3)).append(query);
    if (hasfragment) track.append(gettoken(4)).append(fragment);
    return path_t(hive, track, sep, path_t::getstddot(), path_t::getstdcut());
}

// Two different addresses never compare equal: the full texts are compared
// character by character, not reduced as file paths would be.
bias_t address_t::comparewith(address_t const & other) const {
    if (space_ != other.space_) return bias_t::order(std::uint32_t(space_), std::uint32_t(other.space_));
    path_t const a = buildpath(path_t::getstdsep(), adi_all, true);
    path_t const b = other.buildpath(path_t::getstdsep(), adi_all, true);
    return a.getfulltext().comparewith(b.getfulltext());
}

}  // namespace kvn
