// Decoding UTF-8, UTF-16 and UTF-32 from outside: the bytes taken as 1-, 2-
// and 4-byte code units are either refused or stored as UTF-8, and whatever
// is taken in converts to the other two forms and back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "adt/containers/adtutf.h"
#include "fuzzkit.h"

namespace {

using namespace kvn;

void check(string_t const & text, utf_t format) {
    ustring_t u;
    if (!u.fromstring(text, format)) {
        if (!u.isempty() || !u.hasformat(utf_8)) std::abort();
        return;
    }
    if (!u.hasformat(text.isempty() ? format : utf_8)) std::abort();
    if (text.isempty()) return;
    string_t as16, as32, as8;
    if (!u.tostring(utf_16, as16) || !u.tostring(utf_32, as32)) std::abort();
    ustring_t from16(as16, utf_16), from32(as32, utf_32);
    if (!from16.tostring(utf_8, as8) || as8 != u) std::abort();
    if (!from32.tostring(utf_8, as8) || as8 != u) std::abort();
    if (!ustring_t::compare(from16, from32).eq()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::uint32_t const n = std::uint32_t(size);
    check(n != 0 ? strhdl_t::init(data, 1, n) : string_t(), utf_8);
    check(n / 2 != 0 ? strhdl_t::init(data, 2, n / 2 * 2) : string_t(), utf_16);
    check(n / 4 != 0 ? strhdl_t::init(data, 4, n / 4 * 4) : string_t(), utf_32);
    return 0;
}

// Small real texts (ASCII, Latin, Greek and CJK, an emoji that needs a
// surrogate pair) in each of the three forms.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * text :
         {"Hello, world", "Grüße, naïve café", "Καλημέρα κόσμε", "日本語のテキスト", "smile \xF0\x9F\x98\x80 ok"}) {
        ustring_t const u(strhdl_t::init(text, 1, 0), utf_8);
        if (u.isempty()) finding("a small text was not taken in as UTF-8");
        for (utf_t format : {utf_8, utf_16, utf_32}) {
            string_t form;
            if (!u.tostring(format, form)) finding("a small text did not convert");
            out.push_back(bytesof(form.getdata()));
        }
    }
    return out;
}
