// The string's operations that take a character set: the conversion of a
// string's codes into a bit set or a balanced set, searches for a character
// of a set, removal of every character of a set, and trimming and spanning
// by a set.
//
// Each operation builds the set of the set string's codes once: a bit set
// over the smallest to the largest code, or, for codes spread so far apart
// that such a bit set would be large (4-byte text can hold any code), the
// sorted codes themselves, searched by halves. Either answers the same.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "adt/containers/adtbns.h"
#include "adt/containers/adtset.h"
#include "adt/text/adtstrkit.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace {

constexpr std::uint32_t notfound = string_t::npos;
// The widest range of codes a set is held for as a bit set: 8 KiB of bits.
constexpr std::uint32_t densecodes = 0x10000;

// The codes of a set string.
class codeset_t {
public:
    explicit codeset_t(string_t const & set) {
        std::uint32_t lo = 0, hi = 0;
        if (set.getminmax(lo, hi) == 0) return;
        if (hi - lo < densecodes) {
            set.shatter(bits_);
            dense_ = true;
            lo_ = lo;
            hi_ = hi;
            p_ = bits_.getbitsdata();
        } else {
            for (std::uint32_t i = 0; i < set.getlength(); ++i) sparse_.push_back(set.getord(i));
            std::sort(sparse_.begin(), sparse_.end());
            sparse_.erase(std::unique(sparse_.begin(), sparse_.end()), sparse_.end());
        }
        empty_ = false;
    }

    bool isempty() const noexcept { return empty_; }
    bool has(std::uint32_t code) const noexcept {
        if (dense_) return code >= lo_ && code <= hi_ && bitstr_t::getbitof(p_, code - lo_);
        return std::binary_search(sparse_.begin(), sparse_.end(), code);
    }

private:
    bool empty_ = true;
    bool dense_ = false;
    std::uint32_t lo_ = 0, hi_ = 0;
    bitset_t bits_;
    unsigned char const * p_ = nullptr;
    std::vector<std::uint32_t> sparse_;
};

using strkit::chars_t;
using strkit::charsof;
using strkit::window;

}  // namespace

bool string_t::shatter(bitset_t & set) const {
    std::uint32_t lo = 0, hi = 0;
    if (getminmax(lo, hi) == 0) return false;
    set.setuniverse(lo, hi, false);
    std::uint32_t const n = getlength(), w = getwidth(), mask = getwdmask(w);
    char const * p = chars();
    for (std::uint32_t i = 0; i < n; ++i) set.include(getordfrom(p + std::size_t(i) * w, mask));
    return true;
}

std::uint32_t string_t::findch(string_t const & set, std::uint32_t from, std::uint32_t to) const {
    chars_t const c = charsof(*this, chars());
    std::uint32_t last;
    if (!window(c.n, from, to, last)) return notfound;
    codeset_t const codes(set);
    if (codes.isempty()) return notfound;
    for (std::uint32_t i = from; i <= last; ++i) {
        if (codes.has(c.code(i))) return i;
    }
    return notfound;
}

std::uint32_t string_t::rfindch(string_t const & set, std::uint32_t from, std::uint32_t to) const {
    chars_t const c = charsof(*this, chars());
    std::uint32_t last;
    if (!window(c.n, from, to, last)) return notfound;
    codeset_t const codes(set);
    if (codes.isempty()) return notfound;
    for (std::uint32_t i = last + 1; i-- > from;) {
        if (codes.has(c.code(i))) return i;
    }
    return notfound;
}

std::uint32_t string_t::removeachars(string_t const & set) {
    if (isempty() || set.isempty()) return 0;
    codeset_t const codes(set);
    std::uint32_t const n = getlength();
    std::uint32_t first = 0;
    {
        chars_t const c = charsof(*this, chars());
        while (first < n && !codes.has(c.code(first))) ++first;
    }
    if (first == n) return 0;
    widenself(std::max(getwidth(), set.getwidth()));
    std::uint32_t const w = getwidth();
    char * d = static_cast<char *>(access());
    chars_t const c = charsof(*this, d);
    std::uint32_t out = first;
    for (std::uint32_t i = first + 1; i < n; ++i) {
        if (codes.has(c.code(i))) continue;
        std::memmove(d + std::size_t(out) * w, d + std::size_t(i) * w, w);
        ++out;
    }
    if (out == 0)
        empty();
    else
        truncate(out);
    return n - out;
}

string_t & string_t::trimspan(string_t const & set, bool trim, bool left, bool ex) {
    std::uint32_t const n = getlength();
    if (n == 0) return *this;
    codeset_t const codes(set);
    chars_t const c = charsof(*this, chars());
    // The run of characters that are in the set (ex: that are not) at the
    // chosen end.
    std::uint32_t run = 0;
    if (left) {
        while (run < n && codes.has(c.code(run)) != ex) ++run;
    } else {
        while (run < n && codes.has(c.code(n - 1 - run)) != ex) ++run;
    }
    std::uint32_t const keep = trim ? n - run : run;
    if (keep == n) return *this;
    if (keep == 0) return empty();
    widenself(std::max(getwidth(), set.getwidth()));
    // Trimming on the left and spanning on the right drop the front.
    if (trim == left) {
        remove(0, n - keep);
    } else {
        truncate(keep);
    }
    return *this;
}

string_t & string_t::span(string_t const & set, bool ex) {
    if (ex && set.isempty()) return *this;
    string_t right(*this);
    trimspan(set, false, true, ex);
    right.trimspan(set, false, false, ex);
    return append(right);
}

// The set of a string's characters, as numbers of type xword.
bool string_t::shatter(binset_t & set) const {
    std::uint32_t const n = getlength();
    if (n == 0) return false;
    set.create(tid_xword, 127);
    for (std::uint32_t i = 0; i < n; ++i) set.include(rvalue_t(xword_t(getord(i))), true);
    return true;
}

}  // namespace kvn
