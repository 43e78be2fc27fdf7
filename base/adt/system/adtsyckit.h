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

// The parties of a barrier: 2 for 0, at most most.
inline std::uint32_t partiesof(std::uint32_t n, std::uint32_t most) noexcept {
    if (n == 0) return 2;
    return n > most ? most : n;
}

// A barrier: the release condition (the barrier itself), the entry gate that
// lets arrivals in one at a time, the condition that is true once the
// threads of the last round have all left, and the count of the threads
// inside the round, which carries the mark released once the round's last
// party has arrived.
template <class Cond, class Gate, class Atom>
struct barrier_t {
    Cond & release;
    Gate & entry;
    Cond & done;
    Atom & count;
    std::uint32_t parties;
    std::uint32_t released;

    // Passes the entry gate, arrives, and waits for the round's release:
    // true once released. mayrelease() answers whether the caller may
    // complete a round.
    template <class M>
    bool await(std::uint64_t until, M && mayrelease) {
        if (!waituntil(until, [&](auto const &... limit) { return entry.awaitopen(limit...); })) return false;
        std::uint32_t const before = arrive(mayrelease());
        if (before == refused) {
            entry.setopen();
            return false;
        }
        if ((before & ~released) + 1 >= parties) return lastarrival();
        if (!done.setfalse() || !entry.setopen()) return false;
        if (waituntil(until, [&](auto const &... limit) { return release.awaittrue(limit...); }))
            return leavereleased();
        if (release.iscancelled() || entry.iscancelled() || done.iscancelled()) return false;
        // Timed out: leave the round, unless its last party has just arrived.
        if (giveup()) return false;
        return leavereleased();
    }

    bool cancel() {
        if (!release.cancel()) return false;
        if (!entry.cancel()) return false;
        return done.cancel();
    }

private:
    static constexpr std::uint32_t refused = ~std::uint32_t(0);

    // Arrives: the count before, or refused when this arrival would complete
    // a round it may not release. The last party sets the mark in the same
    // step, so a party that gives up at that moment sees it and goes with
    // the round instead of leaving it.
    std::uint32_t arrive(bool mayrelease) {
        std::uint32_t now = count.getnumb();
        for (;;) {
            std::uint32_t const inside = (now & ~released) + 1;
            bool const last = inside >= parties;
            if (last && !mayrelease) return refused;
            std::uint32_t const was = count.test(now, last ? (inside | released) : inside);
            if (was == now) return now;
            now = was;
        }
    }

    // A party that gave up leaves the round; false when the round was
    // released meanwhile (it then leaves as a released party).
    bool giveup() {
        std::uint32_t now = count.getnumb();
        for (;;) {
            if ((now & released) != 0) return false;
            std::uint32_t const was = count.test(now, now - 1);
            if (was == now) return true;
            now = was;
        }
    }

    // The last of the released parties to leave tells the last arrival that
    // the round is over.
    bool leavereleased() {
        std::uint32_t const before = count.decrement() & ~released;
        if (before == 2) return done.settrue();
        return true;
    }

    // Releases the round, waits until the others have left and makes the
    // barrier ready for the next round.
    bool lastarrival() {
        if (!release.settrue()) return false;
        if (!done.awaittrue()) return false;
        count.exchange(std::uint32_t(0));
        if (!release.setfalse()) return false;
        return entry.setopen();
    }
};

}  // namespace kvn::syckit
