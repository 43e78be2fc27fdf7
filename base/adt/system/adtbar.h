// barr_t: a barrier of the threads of one process. It holds arriving threads
// until a set number of them (the parties) has arrived, then lets them all
// go and makes itself ready for the next round. It is made of the release
// condition (the barrier itself, whose owner alone completes rounds when it
// has one), the count, whose word holds the round's generation and the
// threads inside it and on which the waiters sleep, an entry gate and a
// condition that stay open and true until the barrier is cancelled.
//
// Every operation needs the calling thread to run under a library thread
// object; elsewhere it answers false. A cancelled barrier stays cancelled.
#pragma once

#include "adt/system/adtsyc.h"

namespace kvn {

class period_t;

class KVN_API barr_t : public cond_t {
    KVN_IDENTITY(tid_barr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static barr_t const & sample();

    // The most parties a barrier counts.
    static constexpr std::uint32_t maxparties = 0xFFFFu;

    // Two parties, nothing owned.
    barr_t() noexcept;
    // The release condition owned by the calling thread when owned; parties
    // 2 when given as 0, at most maxparties.
    barr_t(bool owned, std::uint32_t parties) noexcept;
    barr_t(barr_t const & other) noexcept = default;
    barr_t & operator=(barr_t const & other) noexcept = default;
    ~barr_t() override;

    // Arrives and waits until the round's last party has arrived: true then.
    // False when cancelled, or (timed form) when the period, counted from
    // the call, passes first: a party that gives up leaves the round, which
    // then waits for another arrival in its place. When the release is owned
    // by another thread, the arrival that would complete the round is
    // refused (false, not counted): only the owner completes a round.
    bool awaitopen() noexcept;
    bool awaitopen(period_t const & limit);
    // Cancels the release condition, the round word (which wakes every
    // waiter: each answers false), the entry gate and the done condition.
    // False when the release is owned by another thread, or as soon as one
    // of the three refuses.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return cond_t::iscancelled() || entry_.iscancelled() || done_.iscancelled(); }

    std::uint32_t getparties() const noexcept { return parties_; }
    // The threads inside the current round, and those asleep in it.
    std::uint32_t countinside() const noexcept;
    std::uint32_t countsleepers() const noexcept { return count_.countsleepers(); }

    bias_t comparewith(barr_t const &) const noexcept { return bias_t(); }
    static bias_t compare(barr_t const & a, barr_t const & b) noexcept { return a.comparewith(b); }

private:
    bool doawait(std::uint64_t until);

    basiclock_t count_;
    gate_t entry_;
    cond_t done_;
    std::uint32_t parties_;
};

}  // namespace kvn
