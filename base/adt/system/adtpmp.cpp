// Pump threads: the seven controls, their acknowledgements and the loop
// framing on the pump thread.
#include "adt/system/adtpmp.h"

#include <cassert>

#include "adt/time/adtprd.h"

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
      ackms_(other.ackms_.load()) {}

pump_t & pump_t::operator=(pump_t const & other) noexcept {
    if (this == &other) return *this;
    thread_t::operator=(other);
    ackgate_ = other.ackgate_;
    stopcond_ = other.stopcond_;
    pausecond_ = other.pausecond_;
    ctlstate_ = other.ctlstate_;
    ackms_.store(other.ackms_.load());
    return *this;
}

pump_t::~pump_t() noexcept(false) {
    // Only the object that started the thread owns it; a copy, or the pump's
    // own thread, leaves it alone (thread_t's destructor decides).
    if (isreal() && ishot() && !iscurrent() && thread_t::getcurrent() != nullptr) {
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

bool pump_t::awaitack(period_t const & p) {
    if (iscold()) return false;
    return ackgate_.awaitopen(p);
}

period_t pump_t::ackperiod() const { return period_t(double(ackms_.load()), itv_millisec); }

// A pump that already reads stopped or paused has its loop leaving (or
// gone) or held at its top: no further opening is sure to come, and the
// control answers true whether one comes or not, so it does not wait for
// one. A started loop goes on cycling and opens the gate at its next top.
bool pump_t::conclude(bool requested, bool nowait, std::uint32_t bit) {
    assert(bit == st_started || bit == st_paused || bit == st_stopped);
    if (requested && bit != st_started && getctlstate(bit)) {
        settle(bit);
        return true;
    }
    if (requested && awaitack(nowait)) {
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
    return conclude(stopped && released, nowait, st_stopped);
}

bool pump_t::stop(bool nowait) {
    if (haspaused() || !canstop()) return false;
    setctlstate(st_stopping, true);
    return conclude(stopcond_.settrue(), nowait, st_stopped);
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
// over: a new run's start waits for that run's own first loop top.
bool pump_t::launch() {
    assert(iscold());
    ackgate_.setclose();
    return execute();
}

bool pump_t::start(bool nowait) {
    if (haspaused() || !canstart()) return false;
    setctlstate(st_starting, true);
    if (!awaitleft()) return false;
    if (!stopcond_.setfalse()) return false;
    if (iscold() && !launch()) {
        stopcond_.settrue();
        return false;
    }
    if (!awaitack(nowait)) {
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
    if (!awaitleft()) return settleifread(st_started);
    bool const cleared = stopcond_.setfalse() && pausecond_.setfalse();
    bool const running = cleared && (!iscold() || launch());
    return conclude(running, nowait, st_started);
}

bool pump_t::pause(bool nowait) {
    if (hasstopped() || !canpause()) return false;
    setctlstate(st_pausing, true);
    return conclude(pausecond_.settrue(), nowait, st_paused);
}

bool pump_t::resume(bool nowait) {
    if (!haspaused() || !canresume()) return false;
    return conclude(pausecond_.setfalse(), nowait, st_started);
}

// The wait for the old thread's end is bounded by the acknowledgement time:
// a loop that never comes back to its top fails the restart instead of
// holding every controller for ever.
bool pump_t::restart(bool nowait) {
    bool const r = stop(nowait);
    onstopped(r, nowait);
    if (!r) return false;
    if (!join(ackperiod())) return false;
    bool const r2 = start(nowait);
    onstarted(r2, nowait);
    return r2;
}

// ---- the loop ----------------------------------------------------------------
//
// The acknowledgements. A controller posts its request, then waits for an
// opening of the acknowledgement gate, and one opening lets one controller
// through. A start takes the opening at the top of the loop, and the next
// controller may post its request at any moment after that, before the loop
// has tested the conditions again. So the loop never blocks and never ends
// without an opening made after it read what holds or ends it:
//
//   invariant: the gate is opened at the top of each cycle, where the loop
//   finds the pause condition set (before it blocks on it), once more when
//   the pause lets it go, and when the loop is left (loopend). A request
//   posted between a start and the loop's next test finds one of these
//   openings still to come.

bool pump_t::loopstart() {
    if (!iscurrent()) return false;
    ackgate_.setopen();
    if (stopcond_.testtrue()) return false;
    if (!dorest()) return false;
    if (!holdwhilepaused()) return false;
    ackgate_.setopen();
    return !stopcond_.testtrue();
}

// The loop blocks only on a pause it has found set, and acknowledges it
// first: a pause posted after the top's opening was taken is acknowledged
// here, and the control after it by the opening once it is let go.
bool pump_t::holdwhilepaused() {
    assert(iscurrent());
    if (!pausecond_.testtrue()) return true;
    ackgate_.setopen();
    return pausecond_.awaitfalse();
}

// The stop that ended the loop may have been posted after the last opening
// was taken: this one acknowledges it.
void pump_t::loopend() {
    assert(iscurrent());
    stopcond_.settrue();
    settle(st_stopped);
    ackgate_.setopen();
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
