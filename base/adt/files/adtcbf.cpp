// cellbuf_t: the buffer of a cell, with its spot and its dirty and valid bits.
#include "adt/files/adtcbf.h"

namespace kvn {

cellbuf_t const & cellbuf_t::sample() {
    static cellbuf_t const s;
    return s;
}

cellbuf_t::~cellbuf_t() = default;

cellbuf_t & cellbuf_t::operator=(cellbuf_t const & other) noexcept {
    if (this == &other) return *this;
    buffer_t::operator=(other);
    attrs_ = other.attrs_;
    spot_ = other.spot_;
    return *this;
}

}  // namespace kvn
