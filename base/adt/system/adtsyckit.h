// What the semaphore and the barrier share with their forms in shared memory
// (adtshl.h): deadlines on the wait clock, and the logic of each written once
// over the gate, condition, mutex and atom it stands on, so that the local
// objects and the shared ones wait, count and release alike. Private to
// adtsem.cpp, adtbar.cpp and adtshl.cpp.
#pragma once

#include <cstdint>

#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn::syckit {

// A deadline on the wait clock, in nanoseconds; all ones for none.
inline constexpr std::uint64_t nodeadline = ~std::uint64_t(0);

// The deadline limit after now; one short of none when it lies beyond.
inline std::uint64_t deadlineof(period_t const & limit) {
    std::uint64_t const nanos = limit.getnanosec();
    std::uint64_t const now = os::waitclockns();
    return nanos >= nodeadline - now ? nodeadline - 1 : now + nanos;
}

// wait() without a deadline, else wait(the period left): false once the
// deadline has passed. A wait is a call such as
// [&](auto const &... limit) { return gate.awaitopen(limit...); }.
template <class W>
bool waituntil(std::uint64_t until, W && wait) {
    if (until == nodeadline) return wait();
    std::uint64_t const now = os::waitclockns();
    return now < until && wait(period_t(double(until - now) / 1e6, itv_millisec));
}

// The maximum of a semaphore: the larger of max and initial, 1 when that
// is 0.
inline std::uint32_t maxof(std::uint32_t max, std::uint32_t initial) noexcept {
    std::uint32_t const most = initial > max ? initial : max;
    return most == 0 ? 1 : most;
}

// A semaphore: the gate, open while units are free (the semaphore itself),
// the count of free units, and the mutex that the waits and releases pass
// through (and that a cancel cancels). The count changes only by exchanges
// that expect the value read, so a form that takes or gives a unit without
// the mutex (the local semaphore's quick paths) and these never lose one
// another's change.
template <class Gate, class Atom, class Mutex>
struct semaphore_t {
    Gate & gate;
    Atom & count;
    Mutex & mutex;

    // Takes one unit when there is one: the count before, 0 when none.
    std::uint32_t takeunit() {
        std::uint32_t units = count.getnumb();
        while (units > 0) {
            std::uint32_t const was = count.test(units, units - 1);
            if (was == units) break;
            units = was;
        }
        return units;
    }

    // Adds units (0 counts as 1) up to max.
    void addunits(std::uint32_t max, std::uint32_t units) {
        std::uint32_t const wanted = units == 0 ? 1 : units;
        std::uint32_t now = count.getnumb();
        for (;;) {
            std::uint32_t const room = max > now ? max - now : 0;
            std::uint32_t const was = count.test(now, now + (wanted < room ? wanted : room));
            if (was == now) return;
            now = was;
        }
    }

    // Several waiters may pass the gate for one unit: a leave can open it
    // while a waiter that passed before is still on its way to the count.
    // One that then finds no unit left goes back to the gate, which the one
    // that passed last has closed, instead of counting below zero.
    bool enter(std::uint64_t until) {
        for (;;) {
            if (!waituntil(until, [&](auto const &... limit) { return gate.awaitopen(limit...); })) return false;
            if (!mutex.awaitlock()) return false;
            std::uint32_t const units = takeunit();
            if (units > 1) gate.setopen();
            mutex.unlock();
            if (units > 0) return true;
        }
    }

    // Gives back units (0 counts as 1) up to max, and opens the gate.
    bool leave(std::uint32_t max, std::uint32_t units) {
        if (!mutex.awaitlock()) return false;
        addunits(max, units);
        bool const opened = gate.setopen();
        mutex.unlock();
        return opened;
    }

    // Only a holder can cancel the mutex, so cancel takes it first: the
    // answer says whether the whole semaphore is cancelled.
    bool cancel() {
        if (!gate.cancel()) return false;
        if (mutex.iscancelled()) return true;
        if (!mutex.awaitlock()) return mutex.iscancelled();
        return mutex.cancel();
    }
};

// The round word of a barrier, the number word of its count: the round's
// generation in the upper half, the parties inside the round in the lower
// half, and all ones once the barrier is cancelled (never a live value: the
// parties inside stay below the parties, which are fewer than the lower
// half holds).
inline constexpr std::uint32_t insidemask = 0x0000FFFFu;
inline constexpr std::uint32_t generationmask = 0xFFFF0000u;
inline constexpr std::uint32_t generationstep = 0x00010000u;
inline constexpr std::uint32_t roundcancelled = 0xFFFFFFFFu;
inline constexpr std::uint32_t mostparties = insidemask;

// The parties of a barrier: 2 for 0, at most most.
inline std::uint32_t partiesof(std::uint32_t n, std::uint32_t most) noexcept {
    if (n == 0) return 2;
    return n > most ? most : n;
}

// The parties inside the round a round word shows.
inline std::uint32_t insideof(std::uint32_t word) noexcept { return word == roundcancelled ? 0 : word & insidemask; }

// A barrier: the release condition (the barrier itself, whose owner alone
// may complete a round when it has one), the entry gate and the done
// condition (kept open and true; the barrier is cancelled when any of the
// three is), and the round word on the count, a lock. An arrival raises the
// parties inside by an exchange that wakes nobody; the last one of a round
// moves the word to the next generation with no one inside, in the same
// exchange, and wakes the waiters, which wait for the generation to leave
// the one they arrived in. So a round costs one exchange per party and one
// wake, and a party that is slow to wake may find the next round already
// under way: it leaves by its own round's generation, not by the word's
// state (only a party that stays asleep while 65536 further rounds pass,
// run by other threads, would find its generation back and wait on for the
// next one). Round is the count's lock with arrive (an exchange that expects
// the value read and wakes nobody), release (the same, waking every
// waiter), cancel and awaitleave.
template <class Cond, class Gate, class Round>
struct barrier_t {
    Cond & release;
    Gate & entry;
    Cond & done;
    Round round;
    std::uint32_t parties;

    // Arrives and waits for the round's release: true once released.
    // mayrelease() answers whether the caller may complete a round.
    template <class M>
    bool await(std::uint64_t until, M && mayrelease) {
        if (release.iscancelled() || entry.iscancelled() || done.iscancelled()) return false;
        std::uint32_t now = round.getnumb();
        for (;;) {
            if (now == roundcancelled) return false;
            if ((now & insidemask) + 1 >= parties) {
                // The last party: the next generation, with no one inside.
                if (!mayrelease()) return false;
                std::uint32_t const was = round.release(now, (now & generationmask) + generationstep);
                if (was == now) return true;
                now = was;
                continue;
            }
            std::uint32_t const was = round.arrive(now, now + 1);
            if (was == now) break;
            now = was;
        }
        if (waituntil(until, [&](auto const &... limit) {
                return round.awaitleave(now, generationmask, roundcancelled, limit...);
            }))
            return true;
        return giveup(now);
    }

    bool cancel() {
        if (!release.cancel()) return false;
        round.cancel();
        if (!entry.cancel()) return false;
        return done.cancel();
    }

private:
    // A party that arrived at the word arrived and waited in vain: false,
    // leaving the round, when cancelled or while its round is still under
    // way; true when the round was released meanwhile (it then goes with
    // it).
    bool giveup(std::uint32_t arrived) {
        std::uint32_t now = round.getnumb();
        for (;;) {
            if (now == roundcancelled) return false;
            if (((now ^ arrived) & generationmask) != 0) return true;
            std::uint32_t const was = round.arrive(now, now - 1);
            if (was == now) return false;
            now = was;
        }
    }
};

}  // namespace kvn::syckit
