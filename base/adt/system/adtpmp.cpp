// Pump threads: the seven controls, their acknowledgements and the loop
// framing on the pump thread.
#include "adt/system/adtpmp.h"

#include <cassert>

#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn {

pump_t const & pump_t::sample() {
    static pump_t const s;
    return s;
}

pump_t::pump_t() noexcept : pump_t(0, 0, true) {}

pump_t::pump_t(std::uint32_t stacksize, std::uint32_t threadno, bool fake) noexcept
    : thread_t(stacksize, threadno, fake) {}

pump_t::pump_t(thread_t const & thread) noexcept : thread_t(thread) {}

pump_t::pump_t(pump_t const & other) noexcept
    : thread_t(other),
      ackgate_(other.ackgate_),
      stopcond_(other.stopcond_),
      pausecond_(other.pausecond_),
      ctlstate_(other.ctlstate_),
      ackms_(other.ackms_.load()),
      posted_(other.posted_.load()),
      heard_(other.heard_.load()),
      loopheard_(other.loopheard_.load()),
      holding_(other.holding_.load()),
      left_(other.left_.load()) {}

pump_t & pump_t::operator=(pump_t const & other) noexcept {
    if (this == &other) return *this;
    thread_t::operator=(other);
    ackgate_ = other.ackgate_;
    stopcond_ = other.stopcond_;
    pausecond_ = other.pausecond_;
    ctlstate_ = other.ctlstate_;
    ackms_.store(other.ackms_.load());
    posted_.store(other.posted_.load());
    heard_.store(other.heard_.load());
    loopheard_.store(other.loopheard_.load());
    holding_.store(other.holding_.load());
    left_.store(other.left_.load());
    return *this;
}

pump_t::~pump_t() noexcept(false) {
    // Only the object that started the thread owns it; a copy, or the pump's
    // own thread, leaves it alone (thread_t's destructor decides).
    if (isreal() && ownsthread() && !iscurrent() && thread_t::getcurrent() != nullptr) {
        if (control(ctl_kill, true)) join();
    }
}

void pump_t::setackperiod(period_t const & p) { ackms_.store(p.getmillisec()); }

// ---- state -------------------------------------------------------------------

std::uint32_t pump_t::getctlstate() const noexcept {
    std::uint32_t const word = ctlstate_.echo();
    if (!iscold()) return word;
    return (word & ~(st_started | st_paused)) | st_stopped;
}

void pump_t::setctlstate(std::uint32_t mask, bool on) noexcept { setctlonoff(on ? mask : 0u, on ? 0u : mask); }

void pump_t::setctlonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t now = ctlstate_.echo();
    for (;;) {
        std::uint32_t const was = ctlstate_.test(now, (now & ~off) | (on & ~off));
        if (was == now) return;
        now = was;
    }
}

bool pump_t::settleifread(std::uint32_t bit) noexcept {
    if (!getctlstate(bit)) return false;
    settle(bit);
    return true;
}

void pump_t::chkhaspaused() const {
    if (!haspaused()) KVN_RAISE(err_notopen);
}
void pump_t::chkhasstarted() const {
    if (!hasstarted()) KVN_RAISE(err_notopen);
}
void pump_t::chkhasstopped() const {
    if (!hasstopped()) KVN_RAISE(err_notopen);
}
void pump_t::chknotpaused() const {
    if (haspaused()) KVN_RAISE(err_active);
}
void pump_t::chknotstarted() const {
    if (hasstarted()) KVN_RAISE(err_active);
}
void pump_t::chknotstopped() const {
    if (hasstopped()) KVN_RAISE(err_active);
}

ctl_t pump_t::getstate() const {
    std::uint32_t const s = getctlstate();
    if ((s & st_started) != 0) return ctl_start;
    if ((s & st_paused) != 0) return ctl_pause;
    if ((s & st_stopped) != 0) return ctl_stop;
    KVN_RAISE(err_range);
}

// ---- control -----------------------------------------------------------------

bool pump_t::control(ctl_t code, bool nowait) {
    if (iscurrent()) return false;
    if (!ctlgate_.awaitopen()) return false;
    // Whatever way the control ends, its request bits go and the gate opens
    // for the next controller.
    struct release_t {
        pump_t * pump;
        ~release_t() {
            pump->setctlstate(st_requests, false);
            pump->ctlgate_.setopen();
        }
    } const release{this};
    return runcontrol(code, nowait);
}

bool pump_t::runcontrol(ctl_t code, bool nowait) {
    // One control at a time: the state word's request bits and the two
    // conditions are the controller's alone while it holds the gate.
    assert(ctlgate_.getnumb() == gate_t::closed);
    bool r = false;
    switch (code) {
        case ctl_kill:
            r = kill(nowait);
            onstopped(r, nowait);
            break;
        case ctl_wake:
            r = wake(nowait);
            onstarted(r, nowait);
            break;
        case ctl_stop:
            r = stop(nowait);
            onstopped(r, nowait);
            break;
        case ctl_start:
            r = start(nowait);
            onstarted(r, nowait);
            break;
        case ctl_pause:
            r = pause(nowait);
            onpaused(r, nowait);
            break;
        case ctl_resume:
            r = resume(nowait);
            onresumed(r, nowait);
            break;
        case ctl_restart:
            r = restart(nowait);
            break;
    }
    return r;
}

bool pump_t::awaitack(bool nowait) {
    if (nowait) return true;
    return awaitack(ackperiod());
}

// An opening of the gate says only that the loop has looked since it was
// last taken: one that nobody took may come from a look made before the
// request was posted. So the waiter goes by the numbers, and takes an
// opening only to sleep until the next look. A thread that has ended looks
// no more; a look it made before it ended still counts.
bool pump_t::awaitack(period_t const & p) {
    std::uint32_t const mine = posted_.load();
    std::uint64_t const limit = p.getnanosec();
    std::uint64_t const from = os::waitclockns();
    for (;;) {
        if (heard(mine)) return true;
        if (iscold()) return heard(mine);
        std::uint64_t const spent = os::waitclockns() - from;
        if (spent >= limit) return false;
        if (!ackgate_.awaitopen(period_t(double(limit - spent) / 1e6, itv_millisec))) return heard(mine);
    }
}

period_t pump_t::ackperiod() const { return period_t(double(ackms_.load()), itv_millisec); }

// Some states the loop enters without looking again: it leaves (loopend
// settles stopped and marks the run left) or it holds on a pause (marked
// held). It publishes each before it looks, and a controller tests them
// after it has posted its request: either the test finds the state, or the
// look made after it sees the request.
//
// So a stop or kill finds a pump that reads stopped, and a pause one that
// reads paused or holds, done at once. A pause or resume that finds the run
// left, or that only the run's end heard, has failed.
bool pump_t::conclude(bool requested, std::uint32_t mine, bool nowait, std::uint32_t bit) {
    assert(bit == st_started || bit == st_paused || bit == st_stopped);
    if (!requested) return settleifread(bit);
    if (bit != st_started && (getctlstate(bit) || (bit == st_paused && holding_.load()))) {
        settle(bit);
        return true;
    }
    bool const needsloop = bit != st_stopped && !nowait;
    if (needsloop && left_.load() && !heardinloop(mine)) return settleifread(bit);
    if (awaitack(nowait) && (!needsloop || heardinloop(mine))) {
        settle(bit);
        return true;
    }
    return settleifread(bit);
}

bool pump_t::kill(bool nowait) {
    if (!canstop()) return false;
    setctlstate(st_stopping, true);
    bool const stopped = stopcond_.settrue();
    bool const released = pausecond_.setfalse();
    return conclude(stopped && released, post(), nowait, st_stopped);
}

bool pump_t::stop(bool nowait) {
    if (haspaused() || !canstop()) return false;
    setctlstate(st_stopping, true);
    bool const stopped = stopcond_.settrue();
    return conclude(stopped, post(), nowait, st_stopped);
}

// A stop or kill that has settled while the thread still runs leaves the
// stop condition true, so that thread leaves its loop at its next top (or
// has left it already). A start that merely cleared the condition might be
// acknowledged by that last top and then find the thread gone: so such a
// thread is waited for first, within the acknowledgement time, with the
// stop condition still true, and the start then runs a fresh one.
bool pump_t::awaitleft() {
    if (iscold() || (ctlstate_.echo() & st_stopped) == 0) return true;
    return join(ackperiod());
}

// An opening left in the acknowledgement gate belongs to a run that is
// over: closed, it cannot wake the new run's start for nothing.
bool pump_t::launch() {
    assert(iscold());
    ackgate_.setclose();
    left_.store(false);
    return execute();
}

// A start or wake has reached a running loop when the loop heard it at its
// top or pause. A run that left without that: one it launched left before
// its loop (its set-up failed), and the control fails; an older one was
// leaving on its own, and the control goes to a fresh run once that one
// has ended.
pump_t::reach_t pump_t::reach(bool nowait, bool wake) {
    if (!awaitleft()) return reach_t::failed;
    if (!stopcond_.setfalse()) return reach_t::failed;
    if (wake && !pausecond_.setfalse()) return reach_t::failed;
    std::uint32_t const mine = post();
    bool const fresh = iscold();
    if (fresh && !launch()) return reach_t::failed;
    if (!nowait && !fresh && left_.load() && !heardinloop(mine)) return reach_t::left;
    if (!awaitack(nowait)) return reach_t::failed;
    if (nowait || heardinloop(mine)) return reach_t::heard;
    return fresh ? reach_t::failed : reach_t::left;
}

pump_t::reach_t pump_t::reachfresh(bool nowait, bool wake) {
    reach_t const r = reach(nowait, wake);
    if (r != reach_t::left) return r;
    if (!join(ackperiod())) return reach_t::failed;
    return reach(nowait, wake) == reach_t::heard ? reach_t::heard : reach_t::failed;
}

bool pump_t::start(bool nowait) {
    if (haspaused() || !canstart()) return false;
    setctlstate(st_starting, true);
    if (reachfresh(nowait, false) != reach_t::heard) {
        stopcond_.settrue();
        return false;
    }
    settle(st_started);
    return true;
}

bool pump_t::wake(bool nowait) {
    bool const cold = iscold();
    if (cold ? !canstart() : !canresume()) return false;
    setctlstate(st_starting, true);
    if (reachfresh(nowait, true) != reach_t::heard) return settleifread(st_started);
    settle(st_started);
    return true;
}

bool pump_t::pause(bool nowait) {
    if (hasstopped() || !canpause()) return false;
    setctlstate(st_pausing, true);
    bool const paused = pausecond_.settrue();
    return conclude(paused, post(), nowait, st_paused);
}

bool pump_t::resume(bool nowait) {
    if (!haspaused() || !canresume()) return false;
    bool const released = pausecond_.setfalse();
    return conclude(released, post(), nowait, st_started);
}

// The wait for the old thread's end is bounded by the acknowledgement time:
// a loop that never comes back to its top fails the restart instead of
// holding every controller for ever.
bool pump_t::restart(bool nowait) {
    bool const r = stop(nowait);
    onstopped(r, nowait);
    if (!r) return false;
    if (!join(ackperiod())) return false;
    // The stop is over: the new run must not read it as still under way.
    setctlstate(st_stopping, false);
    bool const r2 = start(nowait);
    onstarted(r2, nowait);
    return r2;
}

// ---- the loop ----------------------------------------------------------------
//
// The acknowledgements. A controller makes its request (sets the
// conditions), then posts it (counts it), then waits until the loop has
// looked at it. The loop looks (hear) by reading the count before it tests
// the conditions, and opens the acknowledgement gate for the waiter: a look
// that has read a request's number sees what the request set. The loop may
// also act on a request whose number it has not read yet; where it then
// goes on, a later look comes, and where it stops looking (it holds on a
// pause or leaves) it first publishes that, for the controller to find
// (see conclude):
//
//   invariant: the loop looks at the top of each cycle, where it finds the
//   pause condition set (after it has marked itself held, before it blocks
//   on it), once more when the pause lets it go, and when it is left
//   (loopend, after it has settled stopped and marked the run left).
//
// An opening that nobody takes stays; the count tells a waiter whether the
// look behind it came after its request.

void pump_t::hear(bool inloop) noexcept {
    std::uint32_t const n = posted_.load();
    if (inloop) loopheard_.store(n);
    heard_.store(n);
    ackgate_.setopen();
}

bool pump_t::loopstart() {
    if (!iscurrent()) return false;
    // A resilient procedure that runs again after an error has a loop again.
    left_.store(false);
    hear(true);
    if (stopcond_.testtrue()) return false;
    if (!dorest()) return false;
    if (!holdwhilepaused()) return false;
    return !stopcond_.testtrue();
}

// The loop blocks only on a pause it has found set, and looks first: a
// pause posted after the top's look is acknowledged here (or finds the
// loop held), and the control that lets it go by the look after the wait.
// A pause set again as the wait ended holds the loop once more.
bool pump_t::holdwhilepaused() {
    assert(iscurrent());
    while (pausecond_.testtrue()) {
        holding_.store(true);
        hear(true);
        bool const waited = pausecond_.awaitfalse();
        holding_.store(false);
        if (!waited) return false;
        hear(true);
    }
    return true;
}

// The stop that ended the loop may have been posted after the last look:
// this one acknowledges it.
void pump_t::loopend() {
    assert(iscurrent());
    stopcond_.settrue();
    settle(st_stopped);
    left_.store(true);
    hear(false);
}

// The stop request, not the settled state, ends the loop: the first cycle of
// a start runs before the start has settled to started.
//
// A pump resting on its own takes the pause's request bit only while it
// moves there: no control is under way to clear it afterwards.
bool pump_t::dorest() {
    if (stopcond_.testtrue()) return false;
    if (haspaused() || !permitrest()) return true;
    setctlstate(st_pausing, true);
    if (!pausecond_.settrue()) {
        setctlstate(st_pausing, false);
        return false;
    }
    setctlonoff(st_paused, (st_settled & ~st_paused) | st_pausing);
    return true;
}

}  // namespace kvn
