// streamcount_t: the positions of a terminal without random access (pipes,
// sockets). Nothing moves on a seek; the counters only record where reads
// and writes have got to, so that the buffered file can ask.
#pragma once

#include "adt/types/adtdef.h"

namespace kvn {

struct streamcount_t {
    ucard_t position = 0;  // moved by transfers and seeks
    ucard_t lastio = 0;    // where the last transfer ended
    ucard_t extent = 0;    // the highest position reached or set

    // A transfer of n bytes.
    void moved(ucard_t n) noexcept {
        position += n;
        lastio = position;
        if (extent < position) extent = position;
    }
    // Always true: the position is recorded, no data moves.
    bool fseek(ucard_t const & to, ucard_t & result) noexcept {
        position = result = to;
        if (extent < to) extent = to;
        return true;
    }
    // False when back passes the start.
    bool rseek(ucard_t const & back, ucard_t & result) noexcept {
        if (back > extent) return false;
        position = result = extent - back;
        return true;
    }
    bool resize(ucard_t const & size) noexcept {
        extent = size;
        return true;
    }
};

}  // namespace kvn
