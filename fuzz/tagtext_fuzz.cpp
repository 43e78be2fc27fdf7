// The text form of tag lists: a text from outside cut at a separator from
// outside, with or without doubled separators and under each duplicate
// policy. A cut that raises (a duplicate under the strict policy, nothing
// else) leaves the list as it was; without doubling and duplicates the items
// joined again give the text back; doubling only ever folds pieces into
// fewer items; under a refusing or strict policy no item occurs twice.
//
// Input: a flags byte (bit 0 doubled, bits 1-2 the policy, bit 3 characters
// of two bytes), the separator's length in characters (modulo 4), then the
// separator's characters and the text's.
#include <cstring>
#include <vector>

#include "adt/containers/adttag.h"
#include "adt/types/adtstr.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

// count characters of width from p (two-byte ones little-endian).
string_t textof(unsigned char const * p, std::uint32_t count, std::uint32_t width) {
    if (count == 0) return string_t();
    if (width == 1) return strhdl_t::init(p, 1, count);
    std::vector<char16_t> wide(count);
    for (std::uint32_t i = 0; i < count; ++i) wide[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    return strhdl_t::init(wide.data(), 2, count * 2);
}

tags_t primed() {
    return tags_t(strhdl_t::init("keep,me", 1, 0), strhdl_t::init(",", 1, 0), false, tid_int4, dup_allow);
}

std::vector<string_t> itemsof(tags_t const & t) {
    std::vector<string_t> out;
    for (std::uint32_t i = 0; i < t.getcount(); ++i) out.push_back(t.getitem(i));
    return out;
}

bool sameitems(std::vector<string_t> const & a, std::vector<string_t> const & b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    if (size < 2) return 0;
    bool const doubled = (data[0] & 1) != 0;
    dup_t const dup = (data[0] >> 1) & 3;
    std::uint32_t const width = (data[0] & 8) != 0 ? 2 : 1;
    std::uint32_t const chars = std::uint32_t(size - 2) / width;
    std::uint32_t const seplen = data[1] % 4 < chars ? data[1] % 4 : chars;
    string_t const sep = textof(data + 2, seplen, width);
    string_t const text = textof(data + 2 + seplen * width, chars - seplen, width);

    tags_t list = primed();
    std::vector<string_t> const before = itemsof(list);
    try {
        list.settext(text, sep, doubled, tid_int4, dup);
    } catch (kvn::error_t const & e) {
        require(e.geterrcode() == err_duplicate && dup == dup_raise,
                "a cut raised for another reason than a duplicate");
        require(sameitems(itemsof(list), before), "a cut that raised changed the list");
        return 0;
    }
    require(list.getitemtype() == tid_string && list.gettagtype() == tid_int4, "the cut list has other types");
    std::vector<string_t> const items = itemsof(list);
    if (dup != dup_allow)
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                require(!(items[i] == items[j]), "an item occurs twice under a refusing policy");

    string_t const joined = list.gettext(sep, true);
    require(list.gettext(sep, false).getlength() <= joined.getlength(), "leaving empty items out made a longer text");
    if (dup != dup_allow) return 0;
    if (!doubled) {
        require(joined == text, "the items joined again are not the text");
        return 0;
    }
    tags_t const single(text, sep, false, tid_int4, dup_allow);
    require(list.getcount() <= single.getcount(), "doubling made more items");
    require(joined.getlength() <= text.getlength(), "doubling made a longer text");
    return 0;
}

// Texts with single, doubled and leading or trailing separators, of one
// and two characters, in both widths.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    auto add = [&](unsigned char flags, char const * sep, char const * text) {
        bytes_t in{flags, static_cast<unsigned char>(std::strlen(sep))};
        std::uint32_t const width = (flags & 8) != 0 ? 2 : 1;
        for (char const * p : {sep, text})
            for (; *p != 0; ++p) {
                in.push_back(static_cast<unsigned char>(*p));
                if (width == 2) in.push_back(0);
            }
        out.push_back(in);
    };
    for (unsigned char flags : {0, 1, 2, 3, 4, 5, 8, 9}) {
        add(flags, ",", "a,b,,c");
        add(flags, ",", ",,a,,,b,");
        add(flags, "::", "x::y:z::::w");
        add(flags, ";", "p;q;p;;p");
        add(flags, "", "abc");
    }
    return out;
}
