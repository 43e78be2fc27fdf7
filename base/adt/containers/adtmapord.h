// mapleaforder_t: the order of a map's leaves, recorded by a walk so that the
// walks after it can ask for leaves several ahead. A map's leaves lie anywhere
// in its store and each is found only through the link in the one before it,
// so without the order a walk waits on memory at every crossing. The order is
// a hint and nothing more: the walks still follow the links, and a place the
// order gives is taken only when it holds the leaf the walk has reached.
#pragma once

#include <atomic>
#include <cstdint>

#include "adt/types/adtdef.h"

namespace kvn {

class KVN_API mapleaforder_t {
public:
    // The node count below which no order is recorded: a store that small
    // stays in the caches, and its walks do not wait on their links.
    static constexpr std::uint32_t minnodes = 4096;
    // The place of no leaf.
    static constexpr std::uint32_t noplace = 0xFFFFFFFFu;

    mapleaforder_t() noexcept = default;
    // A copy, and what is assigned over, start with no order: the next walk
    // from the first leaf records one.
    mapleaforder_t(mapleaforder_t const &) noexcept {}
    mapleaforder_t & operator=(mapleaforder_t const &) noexcept {
        forget();
        return *this;
    }
    ~mapleaforder_t();

    // The order given up, after a change that may have taken, given back or
    // relinked leaves. Changes run alone, with no walk beside them: only
    // after forget does a walk take new storage for the order.
    void forget() noexcept { state_.store(none, std::memory_order_relaxed); }

    // A walk starting at leaf from of a store of nodes nodes, the first leaf
    // going forward (else the last going backward). With the whole order
    // kept, this thread's crossings take their places from it from here on;
    // without one, a walk from the first leaf starts recording it. Storage
    // refused leaves the map without an order, as it was.
    void startwalk(std::uint32_t from, std::uint32_t nodes, bool forward) const noexcept;
    // A walk's crossing from leaf from to leaf here, forward (else backward;
    // last: here is the map's last leaf or first leaf). Answers here's place
    // in the whole order when this thread's last crossing of this map was at
    // the place beside it (or at here itself, the same crossing made again),
    // and noplace otherwise, which leaves this thread's walk without places
    // until it starts again. A forward crossing from the
    // last leaf recorded records here, so that walks side by side record the
    // order together, and the order is whole at the last leaf.
    std::uint32_t crossed(std::uint32_t from, std::uint32_t here, bool last, bool forward) const noexcept;

    // Whether the order of every leaf is kept.
    bool whole() const noexcept { return state_.load(std::memory_order_acquire) == kept; }
    // The leaf at place i of the whole order; 0 outside it.
    // REQUIRES: whole(), as crossed found it.
    std::uint32_t leafat(std::int64_t i) const noexcept {
        return i >= 0 && i < count_ ? slots_[i].load(std::memory_order_relaxed) : 0;
    }

private:
    enum state_t : std::uint32_t { none, starting, recording, kept };

    void record(std::uint32_t from, std::uint32_t here, bool last) const noexcept;

    // none until a walk from the first leaf claims the recording; starting
    // while that walk readies the storage; recording while the walks cross
    // the leaves; kept once the last leaf is reached. Only forget, which a
    // change calls, goes back to none.
    mutable std::atomic<std::uint32_t> state_{none};
    // The count of leaves recorded in the high half, the last of them in
    // the low half.
    mutable std::atomic<std::uint64_t> frontier_{0};
    // Room for size_ leaves, the first count_ of them recorded in order once
    // the order is whole.
    mutable std::atomic<std::uint32_t> * slots_ = nullptr;
    mutable std::uint32_t size_ = 0;
    mutable std::uint32_t count_ = 0;
};

}  // namespace kvn
