// The constant strings of the host, HTML escaping and the search modes'
// error texts.
#include "hosttext.h"

#include <array>

#include "adt/types/adtsys.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }
string_t s16(char16_t const * text) { return strhdl_t::init(text, 2, 0); }

using strconsts_t = std::array<string_t, strconstcount>;

strconsts_t makestrconsts() {
    strconsts_t t;
    t[2] = s8("lite/documents/dhtml/");
    t[3] = s8("velmoran/");
    t[4] = s8("lite/");
    t[5] = s8("documents");
    t[6] = s8("lite/documents/images/");
    t[7] = s8(" ");
    t[8] = s8("HTTP/1.1");
    t[9] = s8("%d");
    t[10] = s8("\r\n");
    t[11] = s8(":");
    t[12] = s8("lite/documents/");
    t[13] = s8("velmoran/documents/");
    t[14] = s8("&");
    t[15] = s8("=");
    // The markers of the template placeholders.
    t[16] = s16(u"[(");
    t[17] = s16(u")]");
    t[18] = s16(u"[{");
    t[19] = s16(u"}]");
    // The white space the pages trim from form values, the no-break space
    // among it.
    t[20] = s16(u" \t\r\n\u00A0");
    t[21] = s16(u": ");
    t[22] = s8("lite/documents/css/");
    t[23] = s8("lite/documents/scripts/");
    t[24] = s8("lite/documents/adverts/adimages/");
    t[25] = s8("%X");
    t[26] = s8("lite/documents/default/");
    t[27] = s8("lite/documents/default/images/");
    t[28] = s8("lite/documents/default/css/");
    return t;
}

struct escape_t {
    string_t from;
    string_t to;
};

}  // namespace

string_t const & getstrconst(std::uint32_t index) {
    // Built once, on first use, whichever session thread comes first.
    static strconsts_t const table = makestrconsts();
    return table[index < strconstcount ? index : 0];
}

string_t getdocumentroot() { return getstrconst(12); }
string_t getmakerdocroot() { return getstrconst(13); }
string_t getmakerfolder() { return getstrconst(3); }

string_t htmlescape(string_t const & text) {
    static std::array<escape_t, 4> const escapes = {{
        {s8("<"), s8("&lt;")},
        {s8(">"), s8("&gt;")},
        {s8("\""), s8("&quot;")},
        {s8("'"), s8("&#39;")},
    }};
    string_t out = text;
    for (escape_t const & e : escapes) out.replaceach(e.from, e.to);
    return out;
}

string_t getsearchmodeerror(std::uint32_t mode) {
    switch (mode) {
        case 0:
            return s8("Unable to set disc search mode");
        case 1:
            return s8("Unable to set internet search mode");
        case 2:
            return s8("Unable to set hard disk search mode");
        default:
            KVN_RAISE(err_range);
    }
}

std::string bytesof(string_t const & text) {
    std::uint32_t const n = text.getlength();
    std::string out(n, '\0');
    for (std::uint32_t i = 0; i < n; ++i) out[i] = char(text.getord(i) & 0xFF);
    return out;
}

string_t textof(std::string const & bytes) {
    return bytes.empty() ? string_t() : strhdl_t::init(bytes.data(), 1, std::uint32_t(bytes.size()));
}

std::string asciilower(std::string bytes) {
    for (char & c : bytes)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return bytes;
}
