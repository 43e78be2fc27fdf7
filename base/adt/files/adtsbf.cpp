// The stream buffer: the window's fields and the rules that keep mark at or
// above count and every cursor position set since the window last moved.
#include "adt/files/adtsbf.h"

#include <cassert>

namespace kvn {

strmbuf_t const & strmbuf_t::sample() {
    static strmbuf_t const s;
    return s;
}

strmbuf_t::strmbuf_t(std::uint32_t size, ucard_t const & fpos)
    : buffer_t(size), count_(0), mark_(0), flags_(0), bpos_(0), fpos_(fpos) {}

strmbuf_t::strmbuf_t(buffer_t const & bytes, ucard_t const & fpos) noexcept
    : buffer_t(bytes), count_(bytes.getsize()), mark_(bytes.getsize()), flags_(0), bpos_(0), fpos_(fpos) {}

strmbuf_t::~strmbuf_t() = default;

std::uint32_t strmbuf_t::getmask(std::uint32_t n) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so n is checked before the shift;
    // n = 5 gives 0x20.
    if (n >= 32) KVN_RAISE(err_index);
    return std::uint32_t(1) << n;
}

void strmbuf_t::setflag(std::uint32_t n, bool on) {
    std::uint32_t const m = getmask(n);
    flags_ = on ? (flags_ | m) : (flags_ & ~m);
}

void strmbuf_t::chkindex(std::uint32_t i) const {
    if (!isindex(i)) KVN_RAISE(err_index);
}

unsigned char strmbuf_t::getbyte(std::uint32_t i) const {
    chkindex(i);
    return getfhdl()[i];
}

// The limit is mark, not the window size: a write here cannot extend the valid bytes, so
// setcount() or setbpos() must raise mark first.
void strmbuf_t::setbyte(std::uint32_t i, unsigned char b) {
    chkindex(i);
    getfptr()[i] = b;
}

void strmbuf_t::setsize(std::uint32_t n) {
    allocate(n);
    // The positions never point past the window.
    if (count_ > n) count_ = n;
    // With count 10 and bpos and mark 80, n = 50 gives 10, 50 and 50; one common limit keeps mark
    // at or above both.
    if (bpos_ > n) bpos_ = n;
    if (mark_ > n) mark_ = n;
}

bool strmbuf_t::setcount(std::uint32_t n) noexcept {
    if (n > getsize()) return false;
    count_ = n;
    if (mark_ < n) mark_ = n;
    return true;
}

bool strmbuf_t::setbpos(std::uint32_t n) noexcept {
    if (n > getsize()) return false;
    bpos_ = n;
    if (mark_ < n) mark_ = n;
    return true;
}

void strmbuf_t::setfpos(ucard_t const & p) noexcept {
    if (p == fpos_) return;
    mark_ = largerxw(count_, bpos_);
    fpos_ = p;
}

bool strmbuf_t::setfbpos(ucard_t const & p, std::uint32_t n) noexcept {
    // The cursor goes first because setfpos() works mark out from it. With count 0 and bpos and
    // mark 80, n = 10 and a new p end with mark 10; the other order would leave 80.
    if (!setbpos(n)) return false;
    setfpos(p);
    return true;
}

void strmbuf_t::place(ucard_t const & fpos, std::uint32_t count) noexcept {
    assert(count <= getsize());
    fpos_ = fpos;
    count_ = count;
    mark_ = count;
    bpos_ = 0;
}

bool strmbuf_t::forward(std::uint32_t n) noexcept {
    // Comparing n with the room left, not bpos_ + n with the size, keeps a huge n from wrapping
    // the sum.
    if (n > getroom()) return false;
    return setbpos(bpos_ + n);
}

bool strmbuf_t::backward(std::uint32_t n) noexcept {
    if (n > bpos_) return false;
    bpos_ -= n;
    return true;
}

}  // namespace kvn
