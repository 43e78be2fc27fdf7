// The CGI text pool and the variables of a CGI program (cgiweb_t).
#include "net/netcgi.h"

#include "net/nethtm.h"

namespace kvn {

namespace {

// The pool, by index.
constexpr char16_t const * poolwords[] = {
    u"",
    u"POST",
    u"expires",
    u"path",
    u"domain",
    u"secure",
    u"=",
    u";",
    u"Location: ",
    u"Status: 301",
    u"Pragma: ",
    u"Expires: ",
    u"Status: ",
    u"Content-Type: ",
    u"Content-Type: text/html",
    u"Set-Cookie: ",
    u"\r\n",
    u"%d",
    u"%",
    u"%02X",
    u"@./\\-_:0123456789\tabcdefghijklmnopqrstuvwxyz\tABCDEFGHIJKLMNOPQRSTUVWXYZ",
    u"+",
    u" ",
    u"[(",
    u")]",
    u"[{",
    u"}]",
    u" \t\r\n\u00A0",
    u"&",
};
static_assert(sizeof(poolwords) / sizeof(poolwords[0]) == cgw_count);

// The variable names, by key.
constexpr char16_t const * keynames[] = {
    u"CGI_UNKNOWN",
    u"CONTENT_LENGTH",
    u"CONTENT_TYPE",
    u"DOCUMENT_ROOT",
    u"GATEWAY_INTERFACE",
    u"HTTP_REFERER",
    u"AUTH_TYPE",
    u"HTTP_CONNECTION",
    u"HTTP_HOST",
    u"UNIQUE_ID",
    u"PATH",
    u"PATH_INFO",
    u"HTTP_ACCEPT_ENCODING",
    u"HTTP_ACCEPT_LANGUAGE",
    u"HTTP_USER_AGENT",
    u"QUERY_STRING",
    u"REQUEST_METHOD",
    u"REQUEST_URI",
    u"HTTP_ACCEPT",
    u"HTTP_COOKIE",
    u"REMOTE_ADDR",
    u"REMOTE_HOST",
    u"REMOTE_PORT",
    u"REMOTE_USER",
    u"SCRIPT_FILENAME",
    u"SCRIPT_NAME",
    u"SERVER_ADMIN",
    u"SERVER_NAME",
    u"SERVER_PORT",
    u"SERVER_ADDR",
    u"SERVER_PROTOCOL",
    u"SERVER_SIGNATURE",
    u"SERVER_SOFTWARE",
    u"PATH_TRANSLATED",
    u"POST_STRING",
};
static_assert(sizeof(keynames) / sizeof(keynames[0]) == cgk_last + 1);

// A table of strings made once from its literals.
template <std::size_t N>
struct wordtable_t {
    string_t at[N];
    explicit wordtable_t(char16_t const * const (&literals)[N]) {
        for (std::size_t i = 0; i < N; ++i) at[i] = strhdl_t::init(literals[i], 2, 0);
    }
};

string_t const & keyname(cgikey_t key) {
    static wordtable_t<sizeof(keynames) / sizeof(keynames[0])> const table(keynames);
    return table.at[key];
}

}  // namespace

string_t const & cgiword(std::uint32_t index) {
    static wordtable_t<cgw_count> const table(poolwords);
    return table.at[index < cgw_count ? index : cgw_empty];
}

// ---- cgiweb_t ----------------------------------------------------------------

cgiweb_t const & cgiweb_t::sample() {
    static cgiweb_t const s;
    return s;
}

cgiweb_t::cgiweb_t() : stdio_t(1, true), limit_(defaultlimit) { initenviron(); }

cgiweb_t::cgiweb_t(std::uint32_t limit, std::uint32_t recsz) : stdio_t(recsz, true), limit_(limit) { initenviron(); }

cgiweb_t::cgiweb_t(cgiweb_t const & other)
    : stdio_t(other), limit_(other.limit_), body_(other.body_), vars_(other.vars_) {}

cgiweb_t & cgiweb_t::operator=(cgiweb_t const & other) {
    if (this == &other) return *this;
    stdio_t::operator=(other);
    limit_ = other.limit_;
    body_ = other.body_;
    vars_ = other.vars_;
    return *this;
}

cgiweb_t::~cgiweb_t() = default;

bool cgiweb_t::lookup(cgikey_t & key, string_t & name) {
    if (key != cgk_unknown && key <= cgk_last) {
        name = keyname(key);
        return true;
    }
    if (key == cgk_unknown && !name.isempty()) {
        for (std::uint32_t k = cgk_unknown + 1; k <= cgk_last; ++k) {
            if (keyname(cgikey_t(k)) == name) {
                key = cgikey_t(k);
                return true;
            }
        }
    }
    name.empty();
    key = cgk_unknown;
    return false;
}

string_t cgiweb_t::key2name(cgikey_t key) {
    string_t name;
    lookup(key, name);
    return name;
}

cgikey_t cgiweb_t::name2key(string_t const & name) {
    cgikey_t key = cgk_unknown;
    string_t asked(name);
    lookup(key, asked);
    return key;
}

bool cgiweb_t::makenumber(string_t const & text, std::uint32_t & number) {
    std::uint64_t n = 0;
    std::uint32_t const length = text.getlength();
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint32_t const c = text.getord(i);
        if (c < '0' || c > '9') return false;
        n = n * 10 + string_t::todigit(c, 0);
        if (n > 0xFFFFFFFFu) return false;
    }
    number = std::uint32_t(n);
    return true;
}

cgibody_t cgiweb_t::readbody(string_t & text) {
    std::uint32_t announced = 0;
    if (!makenumber(getkeyval(cgk_contentlength), announced)) return cgb_badlength;
    if (announced == 0) return cgb_none;
    // A body past the limit is refused before anything is read: a part of
    // a form would parse into fields that look whole.
    if (announced > limit_) return cgb_toolong;
    string_t read;
    if (readstr(read, announced, false) < announced) return cgb_short;
    text = read;
    return cgb_whole;
}

bool cgiweb_t::initenviron() {
    if (!vars_.loadfromsys()) return false;
    string_t body;
    body_ = getkeyval(cgk_requestmethod) == cgiword(cgw_post) ? readbody(body) : cgb_none;
    property_t post(keyname(cgk_poststring));
    post.setdatav(rvalue_t(body));
    vars_.addprop(post, 0);
    property_t unique(keyname(cgk_uniqueid));
    unique.setdatav(rvalue_t(string_t()));
    vars_.addprop(unique, 0);
    return body_ == cgb_none || body_ == cgb_whole;
}

string_t const & cgiweb_t::getnameat(pos_t const & pos) const { return varat(pos).getname(); }

string_t const & cgiweb_t::getvalueat(pos_t const & pos) const { return varat(pos).getdata().getvalue(); }

pos_t cgiweb_t::findname(string_t const & name) const { return vars_.findprop(name, false).getpos(); }

pos_t cgiweb_t::findvalue(string_t const & value) const {
    dlist_t const & list = vars_.getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); p = list.peepnext(p, true)) {
        union_t const & data = varat(p).getdata();
        if (data.hastype(tid_string) && static_cast<string_t const &>(data.getvalue()) == value) return p;
    }
    return pos_t();
}

string_t const & cgiweb_t::getnameval(string_t const & name) const {
    pos_t const at = findname(name);
    if (at.isnil()) return string_t::sample();
    union_t const & data = varat(at).getdata();
    return data.hastype(tid_string) ? static_cast<string_t const &>(data.getvalue()) : string_t::sample();
}

void cgiweb_t::setnameat(pos_t const & pos, string_t const & name) { vars_.getpropref(pos, 0).setname(name); }

void cgiweb_t::setvalueat(pos_t const & pos, string_t const & value) {
    vars_.getpropref(pos, 0).setdatav(rvalue_t(value));
}

void cgiweb_t::setnameval(string_t const & name, string_t const & value) { setvalueat(findname(name), value); }

path_t cgiweb_t::getdocroot() const { return path_t(getkeyval(cgk_documentroot), true); }

path_t cgiweb_t::getscriptpath() const { return path_t(getkeyval(cgk_scriptfilename), true); }

string_t cgiweb_t::getdump() const {
    cgihdr_t header;
    header.update();
    string_t out(header.retrieve());
    string_t const attrs = htmlinfo_t::decl(htp_width, 100, cgiword(cgw_escape)) + htmlinfo_t::decl(htp_border, 0) +
                           htmlinfo_t::decl(htp_cellspacing, 2) + htmlinfo_t::decl(htp_cellpadding, 2);
    out << htmlinfo_t::begin(hte_table, attrs);
    dlist_t const & list = vars_.getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); p = list.peepnext(p, true)) {
        property_t const & var = varat(p);
        if (var.getname().isempty() || !var.getdata().hastype(tid_string)) continue;
        string_t const & value = var.getdata().getvalue();
        out << htmlinfo_t::begin(hte_tr) << htmlinfo_t::begin(hte_td) << htmlinfo_t::escape(var.getname())
            << htmlinfo_t::end(hte_td) << htmlinfo_t::begin(hte_td) << htmlinfo_t::escape(value)
            << htmlinfo_t::end(hte_td) << htmlinfo_t::end(hte_tr);
    }
    out << htmlinfo_t::end(hte_table);
    return out;
}

void cgiweb_t::writedump() { writestr(getdump(), string_t::npos); }

}  // namespace kvn
