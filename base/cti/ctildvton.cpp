// Tones: the four kinds, their setters and their order.
#include "cti/ctildv.h"

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

tone_t const & tone_t::sample() {
    static tone_t const s;
    return s;
}

tone_t::tone_t(string_t const & text, std::uint32_t index, std::uint32_t duration) {
    text.chkisindex(index);
    setdigit(text.getord(index), text.getwidth(), duration);
}

void tone_t::setsilence(std::uint32_t duration) noexcept {
    kind_ = silence;
    duration_ = duration;
    first_ = 0;
    second_ = 0;
}

void tone_t::setsingle(std::uint32_t frequency, std::uint32_t duration) noexcept {
    if (frequency == 0) {
        setsilence(duration);
        return;
    }
    kind_ = single;
    duration_ = duration;
    first_ = frequency;
    second_ = 0;
}

void tone_t::setdigit(std::uint32_t code, std::uint32_t width, std::uint32_t duration) noexcept {
    kind_ = digit;
    duration_ = duration;
    first_ = code;
    second_ = width;
}

void tone_t::setdual(std::uint32_t frequency1, std::uint32_t frequency2, std::uint32_t duration) noexcept {
    if (frequency1 == 0) {
        setsingle(frequency2, duration);
        return;
    }
    if (frequency2 == 0) {
        setsingle(frequency1, duration);
        return;
    }
    kind_ = dual;
    duration_ = duration;
    first_ = frequency1;
    second_ = frequency2;
}

bias_t tone_t::comparewith(tone_t const & other) const noexcept {
    auto const order = [](auto a, auto b) { return bias_t(a < b ? cmp_lt : a > b ? cmp_gt : cmp_eq); };
    if (kind_ != other.kind_) return order(std::int32_t(kind_), std::int32_t(other.kind_));
    if (first_ != other.first_) return order(first_, other.first_);
    return order(second_, other.second_);
}

}  // namespace kvn
