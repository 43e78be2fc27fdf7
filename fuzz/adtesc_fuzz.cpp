// The keyboard terminal's decoder of terminal bytes: any bytes, fed in any
// pieces, decode to the same events as when fed whole; every key is a press
// and its release; mouse cells are never before the first; what waits for
// more bytes stays within the longest sequence; and the default key map
// takes every key the decoder makes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adt/files/adtesc.h"
#include "adt/files/adtkbd.h"
#include "fuzzkit.h"

namespace {

using namespace kvn;

bool same(std::vector<cinevent_t> const & a, std::vector<cinevent_t> const & b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].getflags() != b[i].getflags() || a[i].getdetail() != b[i].getdetail()) return false;
    return true;
}

void checkevents(std::vector<cinevent_t> const & events) {
    keymap_t map;
    for (std::size_t i = 0; i < events.size(); ++i) {
        cinevent_t const & e = events[i];
        if (e.getkind() == cik_key) {
            if (i + 1 >= events.size() || events[i + 1].getkind() != cik_key) std::abort();
            cinkey_t press = e.getdetail().getkey();
            cinkey_t const release = events[i + 1].getdetail().getkey();
            if ((press.state & 1u) == 0 || (release.state & 1u) != 0) std::abort();
            if ((press.scan | 0x80u) != release.scan || press.ch != release.ch) std::abort();
            if (!map.mapkey(press) || press.printable > 1) std::abort();
            ++i;
        } else if (e.getkind() == cik_mouse) {
            if (std::int32_t(e.getdetail().words[0]) < 0 || std::int32_t(e.getdetail().words[1]) < 0) std::abort();
            if (e.getdetail().words[3] > 7) std::abort();
        } else {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<cinevent_t> whole;
    esckeys_t one;
    one.feed(data, size, whole);
    if (one.getpending() > esckeys_t::maxsequence + 8) std::abort();
    one.flush(whole);
    if (one.haspending()) std::abort();
    checkevents(whole);

    // The same bytes in pieces whose lengths come from the bytes themselves.
    std::vector<cinevent_t> pieces;
    esckeys_t two;
    std::size_t at = 0;
    while (at < size) {
        std::size_t const n = std::size_t(data[at] % 7) + 1;
        std::size_t const take = n < size - at ? n : size - at;
        two.feed(data + at, take, pieces);
        if (two.getpending() > esckeys_t::maxsequence + 8) std::abort();
        at += take;
    }
    two.flush(pieces);
    if (!same(whole, pieces)) std::abort();
    return 0;
}

// What terminals send: typing, cursor and function keys with modifiers,
// Alt and Ctrl, UTF-8 text, SGR and byte-form mouse reports.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * s : {"Hello, World!\r", "\x1b[A\x1b[B\x1b[C\x1b[D", "\x1b[1;5C\x1b[1;2H\x1b[3~\x1b[5;3~",
                           "\x1bOP\x1bOQ\x1b[15~\x1b[24~", "\x1bx\x01\x7f\t\x1b[Z", "caf\xc3\xa9 \xe2\x82\xac",
                           "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m\x1b[<64;1;1M", "\x1b[M #$\x1b[M`!!", "\x1b"}) {
        bytes_t b(s, s + std::strlen(s));
        out.push_back(b);
    }
    return out;
}
