// streamcount_t: the positions of a terminal without random access (pipes,
// serial ports, sockets). Nothing moves on a seek; the counters only record
// where reads and writes have got to, so that the buffered file can ask.
// streamterm_t: what every such terminal shares on top of them.
#pragma once

#include "adt/files/adttrm.h"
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

// A terminal without random access: the buffered file works unbuffered over
// it, its position and extent are the counters, a seek or resize only moves
// them, commit has nothing to write, and no byte range can be locked. Not a
// class of the type table; each terminal derived from it is.
class KVN_API streamterm_t : public terminal_t {
public:
    streamterm_t() = default;
    streamterm_t(streamterm_t const & other) = default;
    streamterm_t & operator=(streamterm_t const & other) = default;
    ~streamterm_t() override = default;

    ucard_t getposition() const noexcept { return counts_.position; }
    ucard_t getlastio() const noexcept { return counts_.lastio; }
    ucard_t getextent() const noexcept { return counts_.extent; }

    bool isdirect() const override { return true; }
    bool commit() override { return true; }
    bool resize(ucard_t const & size, bool) override { return counts_.resize(size); }
    bool fseek(ucard_t const & position, ucard_t & result) override { return counts_.fseek(position, result); }
    bool rseek(ucard_t const & offset, ucard_t & result) override { return counts_.rseek(offset, result); }
    bool lock(ucard_t const &, ucard_t const &, std::uint32_t &, bool) override { return false; }
    bool unlock(ucard_t const &, ucard_t const &, std::uint32_t &, bool) override { return false; }

protected:
    // The counters, which the transfers move on.
    streamcount_t & counts() noexcept { return counts_; }

private:
    streamcount_t counts_;
};

}  // namespace kvn
