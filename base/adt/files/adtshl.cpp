// The shared wait objects: the engine's waits and releases on a shared atom,
// and the layers that choose their values.
#include "adt/files/adtshl.h"

#include "adt/system/adtsyckit.h"
#include "adt/system/adtthd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

using syckit::deadlineof;
using syckit::nodeadline;

constexpr std::uint32_t maxdepth = 0xFFFFFFFFu;

// Puts the prefix in front, so "SEMGATE$" and "N" give "SEMGATE$N". Processes meet at the parts of
// a composite object by building the same names, so a changed prefix would part them.
string_t joined(char const * prefix, string_t const & name) {
    string_t s = strhdl_t::init(prefix, 1, 0);
    s.append(name);
    return s;
}

}  // namespace

// ---- shmlock_t -------------------------------------------------------------------

shmlock_t const & shmlock_t::sample() {
    static shmlock_t const s;
    return s;
}

shmlock_t::~shmlock_t() {}

hdloff_t shmlock_t::callerid() noexcept { return thread_t::getcurrentid(); }

// Each round reads the count of changes first, so a change made after its
// test wakes the sleep that follows it.
template <class R>
bool shmlock_t::rounds(R && round, std::uint64_t deadline) {
    for (;;) {
        // The deadline is tested before the round, so one that has already passed gives false
        // without touching the cell. An untimed wait does not read the clock.
        if (deadline != nodeadline && os::waitclockns() >= deadline) return false;
        std::uint32_t const seen = segment().getchanges();
        switch (round()) {
            case round_t::yes:
                return true;
            case round_t::no:
                return false;
            case round_t::again:
                break;
        }
        // What ended the sleep is not asked: the loop tests the deadline and the cell again, so a
        // wake for some other change in the segment costs one more round and nothing else.
        segment().awaitchange(seen, deadline);
    }
}

// This wait reads the number and leaves it as it is, so one change can let several waiters
// through. want is compared before cancel and wins if both are the same value.
bool shmlock_t::await(std::uint32_t want, std::uint32_t cancel) {
    return rounds(
        [&] {
            std::uint32_t const seen = getnumb();
            return seen == want ? round_t::yes : seen == cancel ? round_t::no : round_t::again;
        },
        nodeadline);
}

bool shmlock_t::await(std::uint32_t want, std::uint32_t cancel, period_t const & limit) {
    // The period becomes a fixed point in time once, before the first round, so repeated wakes do
    // not lengthen the wait.
    std::uint64_t const deadline = deadlineof(limit);
    return rounds(
        [&] {
            std::uint32_t const seen = getnumb();
            return seen == want ? round_t::yes : seen == cancel ? round_t::no : round_t::again;
        },
        deadline);
}

namespace {

// The round of a wait on the address.
template <class L>
auto addrround(L & lock, hdloff_t const & comparand, hdloff_t const & exchange, hdloff_t const & want) {
    // test() gives back the value found, so comparand here means that the exchange took place.
    // want also counts as success, which lets an owner waiting for its own lock pass at once. The
    // answer is an int, 0 yes, 1 no, 2 again, because round_t is private to shmlock_t and cannot
    // be named here.
    hdloff_t const seen = lock.test(comparand, exchange);
    return seen == comparand || seen == want ? 0 : seen.isodd() ? 1 : 2;
}

}  // namespace

bool shmlock_t::await(hdloff_t const & comparand, hdloff_t const & exchange, hdloff_t const & want) {
    return rounds(
        [&] {
            int const r = addrround(*this, comparand, exchange, want);
            return r == 0 ? round_t::yes : r == 1 ? round_t::no : round_t::again;
        },
        nodeadline);
}

bool shmlock_t::await(hdloff_t const & comparand, hdloff_t const & exchange, hdloff_t const & want,
                      period_t const & limit) {
    std::uint64_t const deadline = deadlineof(limit);
    return rounds(
        [&] {
            int const r = addrround(*this, comparand, exchange, want);
            return r == 0 ? round_t::yes : r == 1 ? round_t::no : round_t::again;
        },
        deadline);
}

bool shmlock_t::await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel) {
    return rounds(
        [&] {
            // Finding comparand is success only if it is also want. Otherwise the exchange is made
            // and the wait goes on, which shmgate_t::awaitclose() relies on.
            std::uint32_t const seen = test(comparand, exchange);
            return seen == want ? round_t::yes : seen == cancel ? round_t::no : round_t::again;
        },
        nodeadline);
}

bool shmlock_t::await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel,
                      period_t const & limit) {
    std::uint64_t const deadline = deadlineof(limit);
    return rounds(
        [&] {
            std::uint32_t const seen = test(comparand, exchange);
            return seen == want ? round_t::yes : seen == cancel ? round_t::no : round_t::again;
        },
        deadline);
}

namespace {

template <class L>
auto leaveround(L & lock, std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) {
    // Cancel is looked at first, so a cancelled word does not pass for one that has left. With
    // from 0x10002 and mask 0xFFFF0000, a number of 0x10003 differs below the mask and gives
    // again, while 0x20001 gives yes.
    std::uint32_t const seen = lock.getnumb();
    return seen == cancel ? 1 : ((seen ^ from) & mask) != 0 ? 0 : 2;
}

}  // namespace

bool shmlock_t::awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) {
    return rounds(
        [&] {
            int const r = leaveround(*this, from, mask, cancel);
            return r == 0 ? round_t::yes : r == 1 ? round_t::no : round_t::again;
        },
        nodeadline);
}

bool shmlock_t::awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel, period_t const & limit) {
    std::uint64_t const deadline = deadlineof(limit);
    return rounds(
        [&] {
            int const r = leaveround(*this, from, mask, cancel);
            return r == 0 ? round_t::yes : r == 1 ? round_t::no : round_t::again;
        },
        deadline);
}

bool shmlock_t::unwait(std::uint32_t exchange, std::uint32_t comparand) {
    // test() takes the old value first, the reverse of this method's order. Finding exchange
    // already there is success too, so repeating a set or a release does no harm; with both
    // arguments equal the call is a plain test that changes nothing.
    std::uint32_t const seen = test(comparand, exchange);
    return seen == comparand || seen == exchange;
}

bool shmlock_t::unwait(bool odd, bool nil, hdloff_t const & exchange, hdloff_t const & comparand) {
    hdloff_t const seen = test(comparand, exchange);
    if (seen == comparand || seen == exchange) return true;
    // The odd case needs its own test because a cancelled mark carries a process id: one set by
    // another process need not equal exchange.
    return (odd && seen.isodd()) || (nil && seen.isnil());
}

// With a nil owner any id passes, even nil, so callers check first that the id is not nil.
bool shmlock_t::allows(hdloff_t const & id) {
    hdloff_t const owner = getaddr();
    return owner.isnil() || owner == id;
}

bool shmlock_t::ownedcancel(std::uint32_t cancel) {
    hdloff_t const id = callerid();
    if (id.isnil() || !allows(id)) return false;
    std::uint32_t now = getnumb();
    for (;;) {
        if (now == cancel) return true;
        if (now > 1) return false;
        // If another thread changes the number between the read and the exchange, test() returns
        // the newer value and the loop tries with that. Say 0 was read and became 1: test(0, 2)
        // returns 1, then test(1, 2) returns 1 and the cancel is done.
        std::uint32_t const was = test(now, cancel);
        if (was == now) return true;
        now = was;
    }
}

// ---- shmutex_t -------------------------------------------------------------------

shmutex_t const & shmutex_t::sample() {
    static shmutex_t const s;
    return s;
}

shmutex_t::shmutex_t(string_t const & name) : shmlock_t(name, 0, nilhoff()) {}

shmutex_t::shmutex_t(string_t const & name, bool locked) : shmlock_t(name, 0, nilhoff()) {
    // The result is dropped here. A caller that must know calls trylock() again, where true means
    // that the mutex is its own.
    if (locked) trylock();
}

shmutex_t::~shmutex_t() {}

// Taking the mutex twice keeps no count: the second call finds the caller's own id and succeeds,
// and a single unlock() frees it.
bool shmutex_t::trylock() {
    hdloff_t const id = callerid();
    return id.isnotnil() && unwait(false, true, id, nilhoff());
}

bool shmutex_t::unlock() {
    hdloff_t const id = callerid();
    return id.isnotnil() && unwait(false, true, nilhoff(), id);
}

bool shmutex_t::awaitlock() {
    hdloff_t const id = callerid();
    // The caller's id is both the new value and want, so an owner that waits again returns at once
    // instead of waiting for itself.
    return id.isnotnil() && await(nilhoff(), id, id);
}

bool shmutex_t::awaitlock(period_t const & limit) {
    hdloff_t const id = callerid();
    return id.isnotnil() && await(nilhoff(), id, id, limit);
}

// Once the mark is in place, trylock() and unlock() find neither nil nor the caller's id and
// answer false, so the mutex stays cancelled for them.
bool shmutex_t::cancel() {
    hdloff_t const id = callerid();
    return id.isnotnil() && unwait(true, false, canhoff(), id);
}

bool shmutex_t::iscancelled() { return getaddr().isodd(); }

// ---- shmcond_t -------------------------------------------------------------------

shmcond_t const & shmcond_t::sample() {
    static shmcond_t const s;
    return s;
}

// If the caller has no thread object, callerid() is nil and a condition asked for as owned is made
// without an owner, open to any named thread.
shmcond_t::shmcond_t(string_t const & name, bool owned, bool value)
    : shmlock_t(name, value ? istrue : isfalse, owned ? callerid() : nilhoff()) {}

shmcond_t::~shmcond_t() {}

// True also when the condition was true before. A cancelled one holds 2, matches neither value and
// stays as it is.
bool shmcond_t::settrue() {
    hdloff_t const id = callerid();
    return id.isnotnil() && allows(id) && unwait(istrue, isfalse);
}

bool shmcond_t::setfalse() {
    hdloff_t const id = callerid();
    return id.isnotnil() && allows(id) && unwait(isfalse, istrue);
}

bool shmcond_t::testtrue() { return callerid().isnotnil() && unwait(istrue, istrue); }
bool shmcond_t::testfalse() { return callerid().isnotnil() && unwait(isfalse, isfalse); }
bool shmcond_t::awaittrue() { return callerid().isnotnil() && await(istrue, cancelled); }
bool shmcond_t::awaittrue(period_t const & limit) { return callerid().isnotnil() && await(istrue, cancelled, limit); }
bool shmcond_t::awaitfalse() { return callerid().isnotnil() && await(isfalse, cancelled); }
bool shmcond_t::awaitfalse(period_t const & limit) { return callerid().isnotnil() && await(isfalse, cancelled, limit); }

// Both steps run even if the first fails. Waiters read the number in rounds, so one whose round
// does not fall between the two steps finds false again and sleeps on.
bool shmcond_t::pulse() {
    bool const set = settrue();
    bool const reset = setfalse();
    return set && reset;
}

bool shmcond_t::cancel() { return ownedcancel(cancelled); }

// ---- shmgate_t -------------------------------------------------------------------

shmgate_t const & shmgate_t::sample() {
    static shmgate_t const s;
    return s;
}

shmgate_t::shmgate_t(string_t const & name, bool owned, bool isopen)
    : shmlock_t(name, isopen ? open : closed, owned ? callerid() : nilhoff()) {}

shmgate_t::~shmgate_t() {}

bool shmgate_t::setopen() {
    hdloff_t const id = callerid();
    return id.isnotnil() && allows(id) && unwait(open, closed);
}

bool shmgate_t::setclose() {
    hdloff_t const id = callerid();
    return id.isnotnil() && allows(id) && unwait(closed, open);
}

bool shmgate_t::testopen() { return callerid().isnotnil() && unwait(open, open); }
bool shmgate_t::testclose() { return callerid().isnotnil() && unwait(closed, closed); }

// A waiter may pass between the two steps and close the gate itself; setclose() still answers
// true, since it accepts a gate already closed.
bool shmgate_t::pulse() {
    bool const set = setopen();
    bool const reset = setclose();
    return set && reset;
}

bool shmgate_t::cancel() { return ownedcancel(cancelled); }

// Both waits exchange open for closed in every round, as the local gate's.
bool shmgate_t::awaitopen() { return callerid().isnotnil() && await(open, closed, open, cancelled); }
// The test that finds the gate open closes it in the same exchange, so one opening lets one waiter
// through and the others wait for the next.
bool shmgate_t::awaitopen(period_t const & limit) {
    return callerid().isnotnil() && await(open, closed, open, cancelled, limit);
}
// An open gate is closed by the wait itself: the first round finds 1 and stores 0 but goes on,
// since 1 is not want, and the next finds 0 and returns true.
bool shmgate_t::awaitclose() { return callerid().isnotnil() && await(open, closed, closed, cancelled); }
bool shmgate_t::awaitclose(period_t const & limit) {
    return callerid().isnotnil() && await(open, closed, closed, cancelled, limit);
}

// ---- shmguard_t ------------------------------------------------------------------

shmguard_t const & shmguard_t::sample() {
    static shmguard_t const s;
    return s;
}

shmguard_t::shmguard_t(string_t const & name) : shmlock_t(name, 0, nilhoff()) {}

shmguard_t::shmguard_t(string_t const & name, bool up) : shmlock_t(name, 0, nilhoff()) {
    if (up) tryup();
}

shmguard_t::~shmguard_t() {}

// Runs once the address holds the caller. At maxdepth one more would wrap to 0, so it answers
// false with owner and depth unchanged, and no down() is owed for that call.
bool shmguard_t::raisedepth() {
    std::uint32_t depth = getnumb();
    for (;;) {
        if (depth == maxdepth) return false;
        std::uint32_t const was = test(depth, depth + 1);
        if (was == depth) return true;
        depth = was;
    }
}

// A free guard and one the caller already owns both pass the exchange, and raisedepth() then tells
// them apart: the depth goes from 0 to 1, or from 1 to 2.
bool shmguard_t::tryup() {
    hdloff_t const id = callerid();
    return id.isnotnil() && unwait(false, false, id, nilhoff()) && raisedepth();
}

bool shmguard_t::awaitup() {
    hdloff_t const id = callerid();
    return id.isnotnil() && await(nilhoff(), id, id) && raisedepth();
}

bool shmguard_t::awaitup(period_t const & limit) {
    hdloff_t const id = callerid();
    return id.isnotnil() && await(nilhoff(), id, id, limit) && raisedepth();
}

bool shmguard_t::down() {
    hdloff_t const id = callerid();
    // Only the owner moves the owner away from itself.
    if (id.isnil() || getaddr() != id) return false;
    std::uint32_t depth = getnumb();
    for (;;) {
        if (depth <= 1) {
            // The depth is cleared while the caller still owns the guard. Cleared after the
            // release, it could wipe out the depth of the next owner.
            setnumb(0);
            return unwait(false, false, nilhoff(), id);
        }
        // An inner level lowers the depth and leaves the address alone, so from 3 the guard goes
        // to 2 and stays the caller's.
        std::uint32_t const was = test(depth, depth - 1);
        if (was == depth) return true;
        depth = was;
    }
}

bool shmguard_t::cancel() {
    hdloff_t const id = callerid();
    if (id.isnil()) return false;
    hdloff_t const owner = getaddr();
    if (owner.isodd()) return true;
    if (owner != id) return false;
    // All nested levels are given up at once, again before the address changes. A later down() by
    // the former owner finds the mark instead of its id and answers false.
    setnumb(0);
    return unwait(true, false, canhoff(), id);
}

// ---- shmsema_t -------------------------------------------------------------------

shmsema_t const & shmsema_t::sample() {
    static shmsema_t const s;
    return s;
}

string_t shmsema_t::namegate(string_t const & name) { return joined("SEMGATE$", name); }
string_t shmsema_t::nameatom(string_t const & name) { return joined("SEMATOM$", name); }
string_t shmsema_t::namemutex(string_t const & name) { return joined("SEMMUTE$", name); }

// The gate and the count must exist already, while the mutex is made free when missing.
shmsema_t::shmsema_t(string_t const & name)
    : shmgate_t(namegate(name)), max_(1), count_(nameatom(name)), mutex_(namemutex(name)) {}

// The gate is open exactly when units are there at the start: max 2 with initial 5 gives an open
// gate, a count of 5 and a maximum of 5.
shmsema_t::shmsema_t(string_t const & name, bool owned, std::uint32_t max, std::uint32_t initial)
    : shmgate_t(namegate(name), owned, initial > 0),
      max_(syckit::maxof(max, initial)),
      count_(nameatom(name), initial, nilhoff()),
      mutex_(namemutex(name)) {}

shmsema_t::~shmsema_t() {}

namespace {

using semaparts = syckit::semaphore_t<shmgate_t, shmatom_t, shmutex_t>;

}  // namespace

// As the local semaphore's; a caller without a thread object gets false.
bool shmsema_t::enter() { return callerid().isnotnil() && semaparts{*this, count_, mutex_}.enter(nodeadline); }

bool shmsema_t::enter(period_t const & limit) {
    std::uint64_t const until = deadlineof(limit);
    return callerid().isnotnil() && semaparts{*this, count_, mutex_}.enter(until);
}

bool shmsema_t::leave(std::uint32_t units) {
    // max_ comes from this object and not from a shared cell, so processes must construct the
    // semaphore with the same maximum to pass the same limit.
    return callerid().isnotnil() && semaparts{*this, count_, mutex_}.leave(max_, units);
}

bool shmsema_t::cancel() { return semaparts{*this, count_, mutex_}.cancel(); }

// ---- shmbarr_t -------------------------------------------------------------------

shmbarr_t const & shmbarr_t::sample() {
    static shmbarr_t const s;
    return s;
}

// release picks the condition that is the barrier itself; false picks the done condition. Swapping
// the two would join different objects under one name.
string_t shmbarr_t::namecond(string_t const & name, bool release) {
    return joined(release ? "BARBCOND$" : "BARMCOND$", name);
}
string_t shmbarr_t::nameatom(string_t const & name) { return joined("BARATOM$", name); }
string_t shmbarr_t::namegate(string_t const & name) { return joined("BARGATE$", name); }

namespace {

// The round word on the shared count: every change of a segment wakes its
// waiters, so an arrival and a release are the same exchange.
struct roundword_t {
    shmlock_t & lock;

    std::uint32_t getnumb() { return lock.getnumb(); }
    // Returns the word found, equal to now exactly when next was stored, so the caller can tell a
    // lost race and try again from the newer value.
    std::uint32_t arrive(std::uint32_t now, std::uint32_t next) { return lock.test(now, next); }
    std::uint32_t release(std::uint32_t now, std::uint32_t next) { return lock.test(now, next); }
    // Stored without comparing, so an arrival at the same moment cannot make the cancel fail.
    void cancel() { lock.exchange(syckit::roundcancelled); }
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) {
        return lock.awaitleave(from, mask, cancel);
    }
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel, period_t const & limit) {
        return lock.awaitleave(from, mask, cancel, limit);
    }
};

using barrparts = syckit::barrier_t<shmcond_t, shmgate_t, roundword_t>;

// Raising maxparties beyond what the barrier algorithm allows stops the build here.
static_assert(shmbarr_t::maxparties <= syckit::mostparties);

}  // namespace

shmbarr_t::shmbarr_t(string_t const & name)
    : shmcond_t(namecond(name, true)),
      parties_(2),
      count_(nameatom(name)),
      entry_(namegate(name), false, true),
      done_(namecond(name, false), false, true) {}

// entry_ and done_ are made without an owner, so the parties can change them whichever thread
// comes; ownership rests on the release condition alone.
shmbarr_t::shmbarr_t(string_t const & name, bool owned, std::uint32_t parties)
    : shmcond_t(namecond(name, true), owned, false),
      parties_(syckit::partiesof(parties, maxparties)),
      count_(nameatom(name), 0, nilhoff()),
      entry_(namegate(name), false, true),
      done_(namecond(name, false), false, true) {}

shmbarr_t::~shmbarr_t() {}

bool shmbarr_t::doawait(std::uint64_t until) {
    hdloff_t const id = callerid();
    // The parts are put together anew in every call and refer to this object's members. The owner
    // check goes in as a function, so the owner is read when the algorithm asks for it, not before
    // the call.
    return id.isnotnil() &&
           barrparts{*this, entry_, done_, roundword_t{count_}, parties_}.await(until, [&] { return allows(id); });
}

bool shmbarr_t::awaitopen() { return doawait(nodeadline); }
bool shmbarr_t::awaitopen(period_t const & limit) { return doawait(deadlineof(limit)); }

bool shmbarr_t::cancel() { return barrparts{*this, entry_, done_, roundword_t{count_}, parties_}.cancel(); }

}  // namespace kvn
