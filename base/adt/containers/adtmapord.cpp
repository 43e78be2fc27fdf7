// The recording of a map's leaf order by its walks, and the places their
// crossings take from it.
#include "adt/containers/adtmapord.h"

#include <new>

namespace kvn {

namespace {

// The order and the place of this thread's last crossing, so that a crossing
// finds its place as the one beside without a table of places by leaf.
struct lastcrossing_t {
    mapleaforder_t const * order = nullptr;
    std::uint32_t place = 0;
};
thread_local lastcrossing_t lastcrossing;

}  // namespace

// A thread's last crossing may name an order gone since, or another one
// made where it lay: a place is taken only when it holds the leaf reached,
// so such a crossing costs a look and nothing more.
mapleaforder_t::~mapleaforder_t() { delete[] slots_; }

void mapleaforder_t::startwalk(std::uint32_t from, std::uint32_t nodes, bool forward) const noexcept {
    if (nodes < minnodes || from == 0 || from >= nodes) return;
    std::uint32_t state = state_.load(std::memory_order_acquire);
    if (state == kept) {
        lastcrossing = lastcrossing_t{this, forward ? 0 : count_ - 1};
        return;
    }
    if (state != none || !forward) return;
    if (!state_.compare_exchange_strong(state, starting, std::memory_order_acquire)) return;
    // The claim is this walk's alone: no other reads the storage until the
    // state says recording, and no walk of an earlier order reads it since
    // the change that forgot it.
    if (size_ < nodes) {
        delete[] slots_;
        size_ = 0;
        slots_ = new (std::nothrow) std::atomic<std::uint32_t>[nodes]();
        if (slots_ == nullptr) {
            state_.store(none, std::memory_order_relaxed);
            return;
        }
        size_ = nodes;
    }
    count_ = 0;
    slots_[0].store(from, std::memory_order_relaxed);
    frontier_.store(std::uint64_t(1) << 32 | from, std::memory_order_relaxed);
    state_.store(recording, std::memory_order_release);
}

std::uint32_t mapleaforder_t::crossed(std::uint32_t from, std::uint32_t here, bool last, bool forward) const noexcept {
    std::uint32_t const state = state_.load(std::memory_order_acquire);
    if (state != kept) {
        if (state == recording && forward) record(from, here, last);
        return noplace;
    }
    lastcrossing_t & memo = lastcrossing;
    if (memo.order != this) return noplace;
    std::uint32_t const place = forward ? memo.place + 1 : memo.place - 1;
    if (place < count_ && slots_[place].load(std::memory_order_relaxed) == here) {
        memo.place = place;
        return place;
    }
    // The same crossing made again, by a step that starts over from its
    // cursor when a union could not take a value in place.
    if (memo.place < count_ && slots_[memo.place].load(std::memory_order_relaxed) == here) return memo.place;
    memo.order = nullptr;
    return noplace;
}

void mapleaforder_t::record(std::uint32_t from, std::uint32_t here, bool last) const noexcept {
    std::uint64_t f = frontier_.load(std::memory_order_acquire);
    if (std::uint32_t(f) != from) return;
    std::uint64_t const count = f >> 32;
    // More leaves than the store had nodes would mean a change that did not
    // forget the order: nothing more is recorded.
    if (count >= size_ || here == 0) return;
    if (!frontier_.compare_exchange_strong(f, (count + 1) << 32 | here, std::memory_order_acq_rel)) return;
    slots_[count].store(here, std::memory_order_relaxed);
    if (last) {
        count_ = std::uint32_t(count + 1);
        state_.store(kept, std::memory_order_release);
    }
}

}  // namespace kvn
