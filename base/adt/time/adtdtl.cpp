// Date lines: three dates, their comparisons and the serialised form.
#include "adt/time/adtdtl.h"

#include "adt/types/adtpkt.h"

namespace kvn {

// Keeps three dates in an array indexed by when_t, so the enumerator values, the constructor's
// order and the serialised order must agree. Members that take a selector pass it through chkwhen
// before indexing. Comparison and serialisation hand each date to date_t and combine the results.
dateline_t const & dateline_t::sample() {
    static dateline_t const shared;
    return shared;
}

// The single reading goes to the private constructor that copies it into all three places, so a
// new line starts with equal dates; three separate readings could differ.
dateline_t::dateline_t() : dateline_t(date_t::getnow(true)) {}

dateline_t::dateline_t(date_t const & created, date_t const & accessed, date_t const & modified) noexcept
    : dates_{created, accessed, modified} {}

dateline_t::~dateline_t() = default;

void dateline_t::chkwhen(when_t which) {
    if (static_cast<std::uint32_t>(which) > when_modified) KVN_RAISE(err_range);
}

date_t const & dateline_t::getdate(when_t which) const {
    chkwhen(which);
    return dates_[which];
}

void dateline_t::setdate(date_t const & d, when_t which) {
    chkwhen(which);
    dates_[which] = d;
}

void dateline_t::setdates(date_t const & created, date_t const & accessed, date_t const & modified) noexcept {
    dates_[when_created] = created;
    dates_[when_accessed] = accessed;
    dates_[when_modified] = modified;
}

void dateline_t::getdates(date_t & created, date_t & accessed, date_t & modified) const noexcept {
    created = dates_[when_created];
    accessed = dates_[when_accessed];
    modified = dates_[when_modified];
}

bias_t dateline_t::comparedate(when_t a, when_t b) const {
    chkwhen(a);
    chkwhen(b);
    // Both selectors are checked before this shortcut, so an invalid pair raises even when a and b
    // are the same.
    if (a == b) return bias_t(cmp_eq);
    return dates_[a].comparewith(dates_[b]);
}

void dateline_t::chkhasbias(when_t a, when_t b, bias_t const & expected) const {
    if (!hasbias(a, b, expected)) KVN_RAISE(err_traits);
}

// Returns a reference into this object, so a later setter call changes what the caller sees
// through it.
date_t const & dateline_t::getmaximum(bool accessed, bool modified) const noexcept {
    if (accessed && modified) {
        date_t const & a = dates_[when_accessed];
        date_t const & m = dates_[when_modified];
        return a >= m ? a : m;
    }
    if (accessed) return dates_[when_accessed];
    if (modified) return dates_[when_modified];
    return dates_[when_created];
}

date_t const & dateline_t::getminimum(bool accessed, bool modified) const noexcept {
    if (accessed && modified) {
        date_t const & a = dates_[when_accessed];
        date_t const & m = dates_[when_modified];
        return a <= m ? a : m;
    }
    if (accessed) return dates_[when_accessed];
    if (modified) return dates_[when_modified];
    return dates_[when_created];
}

bias_t dateline_t::comparewith(dateline_t const & other) const noexcept {
    bias_t r = dates_[when_modified].comparewith(other.dates_[when_modified]);
    // An older date is consulted only while the result so far is equal; the first other outcome
    // stands.
    if (r.eq()) r = dates_[when_accessed].comparewith(other.dates_[when_accessed]);
    if (r.eq()) r = dates_[when_created].comparewith(other.dates_[when_created]);
    return r;
}

bool dateline_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    for (date_t const & d : dates_)
        if (!d.serialize(pb, true)) return false;
    return true;
}

bool dateline_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // Reading goes into a copy and a local position, so a failure at the second or third date
    // leaves this line and pos untouched.
    dateline_t read(*this);
    std::uint32_t at = pos;
    for (date_t & d : read.dates_)
        if (!d.deserialize(pb, at)) return false;
    *this = read;
    pos = at;
    return true;
}

}  // namespace kvn
