// The HTML element model reads no HTML: its outside input is the text a
// page puts into elements and attributes, and the packets its classes and
// their handles may be asked to read. So this harness writes the input as
// an element's character data and as an attribute value, and holds what
// comes out to the rules of where it stands:
//  - text and values come out as ASCII in which "<", ">" and the quotes
//    never stand and every "&" begins a reference, and the references read
//    back as the input;
//  - a script's text keeps no "</" and no "<!--", and is otherwise the
//    input;
//  - what shipout writes to a stream is what textify gives.
// And it reads packets into the attribute, element, document and
// vocabulary classes and their handles through checkreads: none of them
// can be read, so every read is refused and changes nothing, but the nil
// handle's record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "memterm.h"
#include "net/nethtm.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;

// An attribute that writes its string value.
class textattr_t : public htmlprop_t {
    KVN_IDENTITY(typeid_t(3041))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static textattr_t const & sample() {
        static textattr_t const s;
        return s;
    }
    static bias_t compare(textattr_t const & a, textattr_t const & b) { return a.comparewith(b); }

    textattr_t() = default;
    explicit textattr_t(string_t const & value) {
        setrawid(htp_title);
        setdataval(rvalue_t(value));
    }
    static void registerit() { static valuedesc_t<textattr_t, htmlprop_t> const desc; }

protected:
    bool convert(rvalue_t const & v, htmlelem_t const &, string_t & out) const override {
        out = static_cast<string_t const &>(v);
        return true;
    }
};

std::u32string codesof(string_t const & s) {
    std::u32string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char32_t(s.getord(i));
    return out;
}

bool isdecimal(char32_t c) { return c >= '0' && c <= '9'; }

// Reads the references of written text back; a "&" that begins none, or a
// character that should have been one, is a finding.
std::u32string unescape(std::u32string const & w) {
    std::u32string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t const c = w[i];
        require(c != '<' && c != '>' && c != '"' && c != '\'', "a markup character written as it is");
        require(c <= '~', "a character past ASCII written as it is");
        if (c != '&') {
            out += c;
            continue;
        }
        std::size_t const end = w.find(U';', i);
        require(end != std::u32string::npos, "an ampersand that begins no reference");
        std::u32string const ref = w.substr(i + 1, end - i - 1);
        if (ref == U"amp") {
            out += U'&';
        } else if (ref == U"lt") {
            out += U'<';
        } else if (ref == U"gt") {
            out += U'>';
        } else if (ref == U"quot") {
            out += U'"';
        } else {
            require(ref.size() >= 2 && ref[0] == '#', "an unknown reference");
            std::uint64_t code = 0;
            for (std::size_t k = 1; k < ref.size(); ++k) {
                require(isdecimal(ref[k]) && k < 12, "a broken character reference");
                code = code * 10 + (ref[k] - '0');
            }
            out += char32_t(code);
        }
        i = end;
    }
    return out;
}

std::u32string between(string_t const & written, std::u32string const & open, std::u32string const & close) {
    std::u32string const w = codesof(written);
    require(w.size() >= open.size() + close.size() && w.compare(0, open.size(), open) == 0 &&
                w.compare(w.size() - close.size(), close.size(), close) == 0,
            "an element written with other tags");
    return w.substr(open.size(), w.size() - open.size() - close.size());
}

htmlelem_t element(htmleid_t tag) {
    htmlelem_t e(strhdl_t::init("e", 1, 0), 1);
    e.reset(tag);
    e.graduate(1);
    return e;
}

// What shipout writes equals textify's text.
void shipsastext(htmlelem_t const & e, string_t const & text) {
    memterm_t * term = nullptr;
    streak_t s(makememterm(nullptr, 0, term), 1, 64);
    require(s.createopen(acc_read | acc_write, 0), "a memory stream that does not open");
    ucard_t const n = e.shipout(poslot_t(), htmldoc_t::sample(), 0, s);
    require(s.close(), "a memory stream that does not close");
    require(n == text.getlength() && term->bytes.size() == n, "shipout counted otherwise than textify");
    for (std::uint32_t i = 0; i < n; ++i) require(term->bytes[i] == text.getord(i), "shipout wrote otherwise");
}

void checkwriting(string_t const & input) {
    std::u32string const codes = codesof(input);
    htmldoc_t const & none = htmldoc_t::sample();

    htmlelem_t p = element(hte_p);
    p.setpcdata(input);
    string_t const ptext = p.textify(poslot_t(), none, 0);
    require(unescape(between(ptext, U"<P>", U"</P>")) == codes, "element text that reads back otherwise");
    shipsastext(p, ptext);

    htmlelem_t a = element(hte_p);
    a.addprop(htmlprop_p(textattr_t(input), false), 0);
    string_t const atext = a.textify(poslot_t(), none, 0);
    if (input.isempty()) {
        require(codesof(atext) == U"<P TITLE></P>", "an empty value written");
    } else {
        require(unescape(between(atext, U"<P TITLE=\"", U"\"></P>")) == codes, "a value that reads back otherwise");
    }
    shipsastext(a, atext);

    htmlelem_t s = element(hte_script);
    s.setpcdata(input);
    std::u32string const body = between(s.textify(poslot_t(), none, 0), U"<SCRIPT>", U"</SCRIPT>");
    require(body.find(U"</") == std::u32string::npos && body.find(U"<!--") == std::u32string::npos,
            "a script's text that could end it");
    if (codes.find(U"</") == std::u32string::npos && codes.find(U"<!--") == std::u32string::npos)
        require(body == codes, "a script's text changed");
}

typeid_t const menu[] = {tid_htmlprop,   tid_htmlelem,   tid_htmldoc,   tid_htmlinfo,
                         tid_htmlprop_p, tid_htmlelem_p, tid_htmldoc_p, tid_htmlinfo_p};
constexpr std::uint32_t menusize = sizeof menu / sizeof menu[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    textattr_t::registerit();
    fuzzinput_t const in(data, size, headsize);
    std::uint32_t const n = std::uint32_t(size);
    try {
        switch (in.choice(0) % 4) {
            case 0:
                checkwriting(textof(data, n));
                break;
            case 1:
                if (n >= 2) checkwriting(string_t(strhdl_t(data, 2, n & ~1u)));
                break;
            case 2:
                // Codes of any width, surrogates and codes past the planes
                // included.
                if (n >= 4) checkwriting(string_t(strhdl_t(data, 4, n & ~3u)));
                break;
            default:
                checkreads(value(menu[in.choice(1) % menusize]), in.packet(), in.pos());
        }
    } catch (kvn::error_t const &) {
        finding("writing raised");
    }
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * s :
         {"a < b & c > d", "</script><!-- x", "\"q\" 'a' &amp; &#39;", "caf\xc3\xa9 \xe2\x82\xac", ""}) {
        std::string const t(s);
        out.emplace_back(t.begin(), t.end());
    }
    htmlelem_t e = element(hte_td);
    e.setpcdata(strhdl_t::init("5", 1, 0));
    for (byteorder_t order : orders)
        for (std::uint32_t i = 0; i < menusize; ++i) {
            out.push_back(
                fuzzinput_t::make(order, 0, {3, static_cast<unsigned char>(i)},
                                  packed(order, [](packetbuf_t & pb) { return htmlelem_p().serialize(pb, true); })));
            out.push_back(
                fuzzinput_t::make(order, 0, {3, static_cast<unsigned char>(i)}, serialised(menu[i], order, false)));
        }
    return out;
}
