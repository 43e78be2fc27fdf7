// The CGI response header and its cookies (cgihdr_t).
#include "adt/types/adtnst.h"
#include "net/netcgi.h"

namespace kvn {

namespace {

// The nodes per page of the cookie list.
constexpr std::uint32_t cookieextent = 8;

bool holdslinebreak(string_t const & text) {
    return text.findch(std::uint32_t('\r')) != string_t::npos || text.findch(std::uint32_t('\n')) != string_t::npos;
}

// An expiry date goes into the header as it stands: it may hold no control
// character and no ";", which would end the attribute.
bool isdatetext(string_t const & text) {
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i);
        if (c < 0x20 || c == 0x7F || c == ';') return false;
    }
    return true;
}

void addpair(environ_t & env, string_t const & name, string_t const & value) {
    property_t pair(name);
    string_t const plain(value);
    pair.setdatav(rvalue_t(plain));
    env.addprop(pair, 0);
}

}  // namespace

cgihdr_t const & cgihdr_t::sample() {
    static cgihdr_t const s;
    return s;
}

cgihdr_t::~cgihdr_t() = default;

bool cgihdr_t::setfield(string_t & field, string_t const & text) {
    if (holdslinebreak(text)) return false;
    field = text;
    makedirty();
    return true;
}

void cgihdr_t::setcode(std::int32_t code) {
    nstring_t number;
    setresponse(number.fmti(nstrfmt_t(cgiword(cgw_decimal)), code));
}

environ_t cgihdr_t::getcookienv(cookie_t const & cookie) {
    environ_t env(path_t(), 1);
    addpair(env, cookie.name, cookie.value);
    if (!cookie.expires.isempty()) addpair(env, cgiword(cgw_expires), cookie.expires);
    if (!cookie.path.isempty()) addpair(env, cgiword(cgw_path), cookie.path);
    if (!cookie.domain.isempty()) addpair(env, cgiword(cgw_domain), cookie.domain);
    if (cookie.secure) addpair(env, cgiword(cgw_secure), string_t());
    return env;
}

string_t cgihdr_t::getckenvtext(environ_t const & pairs) {
    string_t out;
    dlist_t const & list = pairs.getlist();
    bool first = true;
    for (pos_t p = list.gethead(); p.isnotnil(); p = list.peepnext(p, true), first = false) {
        property_t const & pair = pairs.getprop(p, 0);
        // A cookie without a name, or a pair that cannot be written, is
        // refused whole rather than written in part.
        if (pair.getname().isempty() || !pair.getdata().hastype(tid_string)) return string_t();
        string_t const & raw = pair.getdata().getvalue();
        string_t value;
        if (!first && pair.getname() == cgiword(cgw_expires)) {
            if (!isdatetext(raw)) return string_t();
            value = raw;
        } else {
            value = cgitext_t::encodetext(raw);
        }
        if (!out.isempty()) out << cgiword(cgw_semicolon);
        out << cgitext_t::encodetext(pair.getname());
        if (!value.isempty()) out << cgiword(cgw_equals) << value;
    }
    return out;
}

pos_t cgihdr_t::addcookienv(environ_t const & pairs) {
    string_t const text = getckenvtext(pairs);
    if (text.isempty()) return pos_t();
    if (!cookies_.hasdata()) cookies_.create(tid_string, 1, cookieextent, false);
    pos_t const at = cookies_.addtail(rvalue_t(text), 0);
    makedirty();
    return at;
}

bool cgihdr_t::delcookie(pos_t & pos) {
    if (!cookies_.isallocd(pos) || !cookies_.remove(pos)) return false;
    makedirty();
    return true;
}

string_t cgihdr_t::compose() const {
    string_t const & crlf = cgiword(cgw_crlf);
    string_t out;
    if (location_.isempty()) {
        if (!pragma_.isempty()) out << cgiword(cgw_pragma) << pragma_ << crlf;
        if (!expires_.isempty()) out << cgiword(cgw_expiresline) << expires_ << crlf;
        if (!response_.isempty()) out << cgiword(cgw_status) << response_ << crlf;
        if (mimetype_.isempty())
            out << cgiword(cgw_texthtml) << crlf;
        else
            out << cgiword(cgw_contenttype) << mimetype_ << crlf;
        for (pos_t p = cookies_.gethead(); p.isnotnil(); p = cookies_.peepnext(p, true)) {
            string_t const & text = cookies_.getelt(p, 0);
            if (!text.isempty()) out << cgiword(cgw_setcookie) << text << crlf;
        }
    } else {
        out << cgiword(cgw_location) << location_ << crlf << cgiword(cgw_status301) << crlf;
    }
    out << crlf;
    return out;
}

bool cgihdr_t::update() {
    string_t::operator=(compose());
    return true;
}

std::uint32_t cgihdr_t::writeto(cgiweb_t & cgi) {
    if (isdirty()) update();
    ucard_t const written = cgi.writestr(*this, string_t::npos);
    std::uint32_t const n = getlength();
    return written >= n ? 0 : n - std::uint32_t(written);
}

bias_t cgihdr_t::comparewith(cgihdr_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    return string_t::compare(isdirty() ? compose() : string_t(*this),
                             other.isdirty() ? other.compose() : string_t(other));
}

}  // namespace kvn
