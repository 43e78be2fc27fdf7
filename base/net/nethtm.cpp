// The HTML vocabulary: the name tables, the element rules and the tag and
// attribute builders of htmlinfo_t.
#include "net/nethtm.h"

#include <initializer_list>
#include <string>

#include "adt/containers/adtset.h"
#include "adt/types/adtnst.h"
#include "net/nethtmkit.h"

namespace kvn {

namespace htmlkit {

// Answers questions about HTML elements from constant bit sets and builds tag and attribute text
// from two name tables. The builders take names through gettagname and getlabel, which check the
// identifier before indexing, and join them with the marks returned here. The decl overloads that
// carry a value end in the one taking a string, where the value is escaped. Names, marks and full
// sets are function-local statics, built on first call and constant afterwards. An object's own
// state is its document type, which subsumes, canhavepcd and comparewith consult. The initialisers
// below are positional, so their order must follow the members of words_t.
words_t const & words() {
    static words_t const w{
        strhdl_t::init(u"=", 2, 0),      strhdl_t::init(u"\"", 2, 0),
        strhdl_t::init(u"&quot;", 2, 0), strhdl_t::init(u"&", 2, 0),
        strhdl_t::init(u"&amp;", 2, 0),  strhdl_t::init(u"<", 2, 0),
        strhdl_t::init(u"</", 2, 0),     strhdl_t::init(u">", 2, 0),
        strhdl_t::init(u" ", 2, 0),      nstrfmt_t(strhdl_t::init(u"%d", 2, 0)),
        strhdl_t::init(u"</", 2, 0),     strhdl_t::init(u"<\\/", 2, 0),
        strhdl_t::init(u"<!--", 2, 0),   strhdl_t::init(u"<\\!--", 2, 0),
    };
    return w;
}

}  // namespace htmlkit

namespace {

using htmlkit::words;
using htmlkit::words_t;

// The tag names, by element identifier.
constexpr char16_t const * tagnames[] = {
    u"",         u"HTML",    u"HEAD",       u"BODY",    u"FRAMESET", u"BASE",   u"LINK",     u"META",    u"STYLE",
    u"TITLE",    u"ADDRESS", u"BLOCKQUOTE", u"CENTER",  u"DIV",      u"H1",     u"H2",       u"H3",      u"H4",
    u"H5",       u"H6",      u"HR",         u"SCRIPT",  u"NOSCRIPT", u"P",      u"PRE",      u"DL",      u"DT",
    u"DD",       u"LI",      u"OL",         u"UL",      u"MENU",     u"DIR",    u"TABLE",    u"CAPTION", u"COLGROUP",
    u"COL",      u"THEAD",   u"TFOOT",      u"TBODY",   u"TR",       u"TD",     u"TH",       u"FORM",    u"BUTTON",
    u"FIELDSET", u"LEGEND",  u"INPUT",      u"ISINDEX", u"LABEL",    u"SELECT", u"OPTGROUP", u"OPTION",  u"TEXTAREA",
    u"A",        u"APPLET",  u"BASEFONT",   u"BDO",     u"BR",       u"FONT",   u"IFRAME",   u"IMG",     u"MAP",
    u"AREA",     u"OBJECT",  u"PARAM",      u"Q",       u"SPAN",     u"SUB",    u"SUP",      u"ABBR",    u"ACRONYM",
    u"CITE",     u"CODE",    u"DEL",        u"DFN",     u"EM",       u"INS",    u"KBD",      u"SAMP",    u"STRONG",
    u"VAR",      u"B",       u"BIG",        u"I",       u"STRIKE",   u"SMALL",  u"TT",       u"U",       u"FRAME",
    u"NOFRAMES",
};
// Names are found by position, so entry n must belong to identifier n: 91 entries for 0 to 90.
// This checks the count alone; two entries in swapped places would still compile and give wrong
// tags.
static_assert(sizeof(tagnames) / sizeof(tagnames[0]) == hte_last + 1);

// The attribute names, by attribute identifier. ONDBLCLICk keeps its last
// letter in lower case: HTML reads names without regard to case, and the
// text is what pages have always carried.
// clang-format off
constexpr char16_t const * labels[] = {
    u"NONE", u"ABBR", u"ACCEPT-CHARSET", u"ACCEPT", u"ACCESSKEY", u"ACTION", u"ALIGN",
    u"ALINK", u"ALT", u"ARCHIVE", u"AXIS", u"BACKGROUND", u"BGCOLOR", u"BORDER",
    u"CELLPADDING", u"CELLSPACING", u"CHAR", u"CHAROFF", u"CHARSET", u"CHECKED", u"CITE",
    u"CLASS", u"CLASSID", u"CLEAR", u"CODE", u"CODEBASE", u"CODETYPE", u"COLOR",
    u"COLS", u"COLSPAN", u"COMPACT", u"CONTENT", u"COORDS", u"DATA", u"DATETIME",
    u"DECLARE", u"DEFER", u"DIR", u"DISABLED", u"ENCTYPE", u"FACE", u"FOR",
    u"FRAME", u"FRAMEBORDER", u"HEADERS", u"HEIGHT", u"HREF", u"HREFLANG", u"HSPACE",
    u"HTTP-EQUIV", u"ID", u"ISMAP", u"LABEL", u"LANG", u"LANGUAGE", u"LINK",
    u"LONGDESC", u"MARGINHEIGHT", u"MARGINWIDTH", u"MAXLENGTH", u"MEDIA", u"METHOD", u"MULTIPLE",
    u"NAME", u"NOHREF", u"NORESIZE", u"NOSHADE", u"NOWRAP", u"OBJECT", u"PROFILE",
    u"PROMPT", u"READONLY", u"REL", u"REV", u"ROWS", u"ROWSPAN", u"RULES",
    u"SCHEME", u"SCOPE", u"SCROLLING", u"SELECTED", u"SHAPE", u"SIZE", u"SPAN",
    u"SRC", u"STANDBY", u"START", u"STYLE", u"SUMMARY", u"TABINDEX", u"TARGET",
    u"TEXT", u"TITLE", u"TYPE", u"USEMAP", u"VALIGN", u"VALUE", u"VALUETYPE",
    u"VERSION", u"VLINK", u"VSPACE", u"WIDTH", u"ONBLUR", u"ONCHANGE", u"ONCLICK",
    u"ONDBLCLICk", u"ONFOCUS", u"ONKEYDOWN", u"ONKEYPRESS", u"ONKEYUP", u"ONLOAD", u"ONMOUSEDOWN",
    u"ONMOUSEMOVE", u"ONMOUSEOUT", u"ONMOUSEOVER", u"ONMOUSEUP", u"ONRESET", u"ONSELECT", u"ONSUBMIT",
    u"ONUNLOAD", u"BORDERCOLOR",
};
// clang-format on
static_assert(sizeof(labels) / sizeof(labels[0]) == htp_last + 1);

// A set of element identifiers, as four words of bits.
struct eidset_t {
    // Room for identifiers 0 to 127; hte_last is 90.
    std::uint32_t words[4] = {};
    constexpr eidset_t(std::initializer_list<std::uint32_t> members) {
        // The quotient picks the word and the remainder the bit: hte_font is 59, so word 1, bit
        // 27. In the constexpr sets below, an identifier past 127 would fail to compile.
        for (std::uint32_t e : members) words[e / 32] |= 1u << (e % 32);
    }
    // Makes no range check, so callers run chkeid first.
    constexpr bool has(htmleid_t e) const { return (words[e / 32] >> (e % 32)) & 1u; }
};

// The element rules: the elements of the transitional and of the frameset
// type, the deprecated ones, those with no content and no end tag, those
// that take no character data, and the three that take it only outside the
// strict type.
constexpr eidset_t transitionals{hte_center,   hte_menu, hte_dir,    hte_isindex, hte_applet,
                                 hte_basefont, hte_font, hte_iframe, hte_strike,  hte_u};
constexpr eidset_t framesets{hte_frameset, hte_frame, hte_noframes};
// The transitional elements without hte_iframe, which needs the transitional type but is not
// deprecated.
constexpr eidset_t deprecated{hte_center,   hte_menu, hte_dir,    hte_isindex, hte_applet,
                              hte_basefont, hte_font, hte_strike, hte_u};
// Includes hte_none, so canhavectt answers false for "no element" too.
constexpr eidset_t empties{hte_none,    hte_base,     hte_link, hte_meta, hte_hr,   hte_col,   hte_input,
                           hte_isindex, hte_basefont, hte_br,   hte_img,  hte_area, hte_param, hte_frame};
// Holds every member of empties as well. canhavepcd does not look at empties, so an element added
// there must be added here too.
constexpr eidset_t nochardata{hte_none,  hte_html,     hte_head,   hte_frameset, hte_base,     hte_link,  hte_meta,
                              hte_style, hte_hr,       hte_dl,     hte_ol,       hte_ul,       hte_menu,  hte_dir,
                              hte_table, hte_colgroup, hte_col,    hte_thead,    hte_tfoot,    hte_tbody, hte_tr,
                              hte_input, hte_isindex,  hte_select, hte_optgroup, hte_basefont, hte_br,    hte_img,
                              hte_map,   hte_area,     hte_param,  hte_frame};
constexpr eidset_t loosechardata{hte_body, hte_blockquote, hte_form};

// The identifiers are unsigned, so the upper bound is the whole check: 90 passes, 91 raises.
void chkeid(htmleid_t e) {
    if (e > hte_last) KVN_RAISE(err_range);
}

void chkpid(htmlpid_t p) {
    if (p > htp_last) KVN_RAISE(err_range);
}

string_t wide(char16_t const * text) { return strhdl_t::init(text, 2, 0); }

// The length passed on is in bytes, two per character: three characters give 6. Empty text becomes
// a default string_t.
string_t wide(std::u16string const & text) {
    return text.empty() ? string_t() : string_t(strhdl_t(text.data(), 2, std::uint32_t(text.size() * 2)));
}

// The names of one table, each made once from its literal.
template <std::size_t N>
struct names_t {
    string_t at[N];
    explicit names_t(char16_t const * const (&literals)[N]) {
        for (std::size_t i = 0; i < N; ++i) at[i] = wide(literals[i]);
    }
};

// The full set of elements, once for content sets and once for element
// sets.
bitset_t const & fullset(bool content) {
    // Both sets range over element identifiers, also the one geteset returns for an attribute.
    static bitset_t const contents(hte_none, hte_last, true);
    static bitset_t const elements(hte_none, hte_last, true);
    return content ? contents : elements;
}

string_t numbertext(std::int32_t n) {
    nstring_t text;
    return text.fmti(words().decimal, n);
}

}  // namespace

htmlinfo_t const & htmlinfo_t::sample() {
    static htmlinfo_t const s;
    return s;
}

htmlinfo_t::~htmlinfo_t() = default;

bool htmlinfo_t::subsumes(htmldtd_t d) const {
    if (dtd_ > htd_last) KVN_RAISE(err_range);
    return d <= dtd_;
}

string_t const & htmlinfo_t::gettagname(htmleid_t e) {
    chkeid(e);
    // Reached after the check, so a bad identifier raises before the table is indexed. The table
    // lives until the program ends, which keeps the returned references valid.
    static names_t<sizeof(tagnames) / sizeof(tagnames[0])> const table(tagnames);
    return table.at[e];
}

string_t const & htmlinfo_t::getlabel(htmlpid_t p) {
    chkpid(p);
    static names_t<sizeof(labels) / sizeof(labels[0])> const table(labels);
    return table.at[p];
}

// An element in neither set counts as strict: hte_frame gives frameset, hte_iframe transitional,
// hte_p strict, and so does hte_none.
htmldtd_t htmlinfo_t::getedtd(htmleid_t e) {
    chkeid(e);
    if (framesets.has(e)) return htd_frameset;
    return transitionals.has(e) ? htd_transitional : htd_strict;
}

bool htmlinfo_t::deprecates(htmleid_t e) {
    chkeid(e);
    return deprecated.has(e);
}

bool htmlinfo_t::canhavectt(htmleid_t e) {
    chkeid(e);
    return !empties.has(e);
}

bool htmlinfo_t::canhavepcd(htmleid_t e) const {
    chkeid(e);
    if (nochardata.has(e)) return false;
    if (loosechardata.has(e)) return dtd_ != htd_strict;
    if (e == hte_noframes) return dtd_ == htd_transitional;
    return true;
}

// Unlike the other lookups, this and geteset ignore the identifier and raise nothing for one out
// of range.
bitset_t const & htmlinfo_t::getcset(htmleid_t) noexcept { return fullset(true); }

bitset_t const & htmlinfo_t::geteset(htmlpid_t) noexcept { return fullset(false); }

string_t htmlinfo_t::begin(htmleid_t e) {
    words_t const & w = words();
    string_t out(w.open);
    out << gettagname(e) << w.shut;
    return out;
}

// The blank is written whatever attrs holds. As decl texts begin with a blank of their own,
// begin(hte_td, decl(htp_width, 5)) has two blanks before WIDTH, and empty attrs leaves one before
// the closing mark.
string_t htmlinfo_t::begin(htmleid_t e, string_t const & attrs) {
    words_t const & w = words();
    string_t out(w.open);
    out << gettagname(e) << w.blank << attrs << w.shut;
    return out;
}

// Does not consult canhavectt: end(hte_br) still gives a tag, so the caller decides whether one
// belongs.
string_t htmlinfo_t::end(htmleid_t e) {
    words_t const & w = words();
    string_t out(w.close);
    out << gettagname(e) << w.shut;
    return out;
}

string_t htmlinfo_t::decl(htmlpid_t p) {
    string_t out(words().blank);
    out << getlabel(p);
    return out;
}

// Expects raw text. References already in v are escaped again, so "&lt;" from escape would be
// written as "&amp;lt;".
string_t htmlinfo_t::decl(htmlpid_t p, string_t const & v) {
    words_t const & w = words();
    // The ampersand first, so the references made for the quotes stay.
    string_t value(v);
    // For the value a"&b this step gives a"&amp;b and the next a&quot;&amp;b. Both work on the
    // copy, leaving the caller's string as it was.
    value.replaceach(w.amp, w.ampref);
    value.replaceach(w.quote, w.quoteref);
    string_t out(w.blank);
    out << getlabel(p) << w.equals << w.quote << value << w.quote;
    return out;
}

string_t htmlinfo_t::decl(htmlpid_t p, std::int32_t n) { return decl(p, numbertext(n)); }

string_t htmlinfo_t::decl(htmlpid_t p, string_t const & s, std::int32_t n) {
    if (s.isempty()) return decl(p, n);
    // Joined before escaping, so s is escaped with the number: "f" and 3 give the value f3.
    return decl(p, s + numbertext(n));
}

string_t htmlinfo_t::decl(htmlpid_t p, std::int32_t n, string_t const & s) {
    if (s.isempty()) return decl(p, n);
    return decl(p, numbertext(n) + s);
}

string_t htmlinfo_t::escape(string_t const & text) {
    std::u16string out;
    std::uint32_t const n = text.getlength();
    // A lower bound, since each character yields at least one; references make the string grow
    // further.
    out.reserve(n);
    // One pass from text into a separate string, so the "&" of a reference just written is never
    // escaped again.
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = text.getord(i);
        switch (c) {
            case '&':
                out += u"&amp;";
                break;
            case '<':
                out += u"&lt;";
                break;
            case '>':
                out += u"&gt;";
                break;
            case '"':
                out += u"&quot;";
                break;
            case '\'':
                // Numeric because HTML 4.01 defines no named reference for the apostrophe.
                out += u"&#39;";
                break;
            default:
                // Codes up to 126 are copied, control characters such as line breaks included.
                // From 127 on the decimal code is written: 233 becomes "&#233;".
                if (c <= '~') {
                    out += char16_t(c);
                } else {
                    out += u"&#";
                    for (char ch : std::to_string(c)) out += char16_t(ch);
                    out += u';';
                }
        }
    }
    return wide(out);
}

bias_t htmlinfo_t::comparewith(htmlinfo_t const & o) const {
    // Must come before subsumes, which also answers true for equal types and would make them
    // compare as greater. For different types, frameset against strict tests 0 <= 2 and is
    // greater; the reverse tests 2 <= 0 and is less.
    if (dtd_ == o.dtd_) return bias_t(cmp_eq);
    return bias_t(subsumes(o.dtd_) ? cmp_gt : cmp_lt);
}

}  // namespace kvn
