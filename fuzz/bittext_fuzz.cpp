// The text forms of bit strings and bit sets, and the character-set
// operations of strings, over text from outside. The first byte chooses the
// width of the text (8 or 16 bits) and where the set string ends; the second
// and third choose the places and counts of the bit moves. Checks:
//  - a bit string read from text has a bit per character, "1" and "0" set
//    theirs and other characters leave theirs 0; its text reads back to it
//    and its serialised form to an equal string;
//  - rotations keep the number of set bits, shifts keep the size;
//  - a bit set read from text holds exactly the text's codes, and its
//    member text "{ 1, 5, 7 }" lists them in order;
//  - trimming by a set leaves no set character at either end of a part of
//    the text, removal leaves none at all, and the set searches find the
//    first and last set character.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "adt/containers/adtbit.h"
#include "adt/containers/adtset.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "fuzzkit.h"

using namespace kvn;
using kvnfuzz::require;

namespace {

// The bytes as characters of the width (two bytes, low first, for 16 bits).
string_t textof(std::uint8_t const * p, std::size_t n, std::uint32_t width) {
    std::size_t const chars = n / width;
    if (chars == 0) return string_t();
    return string_t(strhdl_t(p, width, std::uint32_t(chars * width)));
}

void checkbits(string_t const & text, unsigned char places, unsigned char counts) {
    std::uint32_t const n = text.getlength();
    if (n == 0) return;
    bitstr_t const b(text);
    require(b.getsize() == n, "a bit string from text has not a bit per character");
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = text[n - 1 - i];
        require(b.getbit(i) == (c == 0x31), "a bit from text is not the character's");
    }
    string_t const back = b.gettext();
    require(back.getlength() == n, "a bit string's text has not a character per bit");
    require(bitstr_t(back) == b && bitstr_t(back).gettext() == back, "a bit string's text does not read back");

    packetbuf_t pb(bo_big, true);
    require(b.serialize(pb, true), "a bit string does not serialise");
    bitstr_t r(1, false);
    std::uint32_t pos = 0;
    require(r.deserialize(pb, pos) && pos == pb.getsize() && r == b, "a bit string does not read back its form");

    std::uint32_t const ones = b.counteach(true);
    std::uint32_t const start = places % n, count = counts;
    bitstr_t m(b);
    m.rotatelt(start, count);
    require(m.counteach(true) == ones && m.getsize() == n, "a left rotation changed the bits it holds");
    m.rotatert(start, count);
    require(m.counteach(true) == ones && m.getsize() == n, "a right rotation changed the bits it holds");
    m.shiftlt(start, count, true);
    m.shiftrt(start, count, false);
    require(m.getsize() == n, "a shift changed the size");
    bitstr_t const pattern(b, start, 1 + count % n);
    std::uint32_t const at = b.find(pattern);
    require(at != bitstr_t::npos && at <= start && bitstr_t(b, at, pattern.getsize()) == pattern,
            "a pattern cut from a string is not found in it");
    require(b.rfind(pattern) >= at, "the last occurrence lies below the first");
}

void checkset(string_t const & text) {
    std::set<std::uint32_t> codes;
    for (std::uint32_t i = 0; i < text.getlength(); ++i) codes.insert(text[i]);
    bitset_t const s(text);
    require(s.getsize() == codes.size(), "a set from text does not hold each code once");
    for (std::uint32_t c : codes) require(s.hasmember(c), "a set from text lacks a code");
    string_t listed;
    require(s.getmembers(listed) == codes.size(), "a member text does not count the members");
    std::string expected = "{ ";
    for (std::uint32_t c : codes) expected += std::to_string(c) + ", ";
    if (!codes.empty()) expected.resize(expected.size() - 2);
    expected += " }";
    std::string got;
    for (std::uint32_t i = 0; i < listed.getlength(); ++i) got += char(listed[i]);
    require(got == expected, "a member text does not list the members");
}

void checksets(string_t const & set, string_t const & text) {
    std::set<std::uint32_t> codes;
    for (std::uint32_t i = 0; i < set.getlength(); ++i) codes.insert(set[i]);
    auto in = [&codes](std::uint32_t c) { return codes.count(c) != 0; };
    std::uint32_t const n = text.getlength();
    std::uint32_t first = string_t::npos, last = string_t::npos;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!in(text[i])) continue;
        if (first == string_t::npos) first = i;
        last = i;
    }
    require(text.findch(set) == first, "findch missed the first set character");
    require(text.rfindch(set) == last, "rfindch missed the last set character");

    string_t t(text);
    t.trimin(set);
    if (t.getlength() != 0) {
        require(!in(t[0]) && !in(t[t.getlength() - 1]), "a trim left a set character at an end");
        require(text.find(t) != string_t::npos, "a trim made what the text does not hold");
    }
    string_t r(text);
    std::uint32_t const removed = r.removeachars(set);
    require(removed + r.getlength() == n, "a removal lost characters it did not count");
    require(r.findch(set) == string_t::npos, "a removal left a set character");
    string_t sp(text);
    sp.spanex(set);
    require(sp.getlength() <= 2 * n, "a span grew past twice the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 3 || size > 4096) return 0;
    std::uint32_t const width = (data[0] & 0x80) != 0 ? 2 : 1;
    std::size_t const body = size - 3;
    std::size_t const split = body == 0 ? 0 : std::size_t(data[0] & 0x7F) % (body + 1);
    std::uint8_t const * p = data + 3;
    try {
        string_t const whole = textof(p, body, width);
        checkbits(whole, data[1], data[2]);
        checkset(whole);
        checksets(textof(p, split, width), textof(p + split, body - split, width));
    } catch (kvn::error_t const & e) {
        kvnfuzz::finding("library error " + std::to_string(e.geterrcode()) + " raised over text");
    }
    return 0;
}

// Bit texts with other characters among the digits, words and blanks to
// trim, wide text with codes far apart, each with its set in front.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    struct seed_t {
        unsigned char head[3];
        std::string text;
    };
    seed_t const seeds[] = {
        {{0, 3, 9}, "0110100111010110010101"},
        {{0, 5, 60}, "1x01 1111 0000 2222 1010101010101010101010101010101010101010101010101010101010101"},
        {{2, 0, 1}, " \t  padded words\t "},
        {{10, 7, 3}, "0123456789ab12cd3"},
        {{0x80 | 4, 1, 1}, std::string("a\0b\0 \0 \0x\0y\0 \0", 14)},
        {{0x80 | 2, 2, 2}, std::string("\xff\xff\x01\x00\x01\x00m\x00\xff\xff", 10)},
    };
    std::vector<bytes_t> out;
    for (seed_t const & s : seeds) {
        bytes_t in(s.head, s.head + 3);
        in.insert(in.end(), s.text.begin(), s.text.end());
        out.push_back(in);
    }
    return out;
}
