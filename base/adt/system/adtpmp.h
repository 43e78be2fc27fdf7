// pump_t: the worker thread of the system. A derived class's procedure runs
// a loop framed by loopstart() and loopend(), and other threads steer it
// with control(): kill, wake, stop, start, pause, resume and restart. A
// request travels through two conditions (stop, pause); the pump thread
// acknowledges it by opening the acknowledgement gate once it has looked at
// them (at the top of its next loop cycle, at a pause, or as it leaves), and
// the controller waits for that unless told not to.
//
// A derived pump's procedure is: set up; while loopstart() answers true, do
// one cycle of work; then loopend() and clean up. A procedure whose set-up
// fails calls loopend() too before it returns: the start that launched it
// then answers false at once instead of waiting out the acknowledgement
// time for a loop that never comes. A derived class whose
// procedure touches its own members stops the pump (control kill or stop,
// then join) in its own destructor: by the time the pump's destructor runs,
// which kills and joins a thread still running as a last resort, those
// members are gone.
#pragma once

#include <atomic>
#include <cassert>

#include "adt/system/adtsyc.h"
#include "adt/system/adtthd.h"

namespace kvn {

class period_t;

// The control codes.
enum ctl_t : std::uint32_t {
    ctl_kill = 0,
    ctl_wake = 1,
    ctl_stop = 2,
    ctl_start = 3,
    ctl_pause = 4,
    ctl_resume = 5,
    ctl_restart = 6,
};

class KVN_API pump_t : public thread_t {
    KVN_IDENTITY(tid_pump)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static pump_t const & sample();

    // The bits of the control state. At most one of started, paused and
    // stopped is set; the request bits are set while a control is under way.
    static constexpr std::uint32_t st_started = 1;
    static constexpr std::uint32_t st_paused = 2;
    static constexpr std::uint32_t st_stopped = 4;
    static constexpr std::uint32_t st_starting = 16;
    static constexpr std::uint32_t st_pausing = 32;
    static constexpr std::uint32_t st_stopping = 64;
    static constexpr std::uint32_t st_requests = 16 | 32 | 64 | 128;
    static constexpr std::uint32_t st_settled = st_started | st_paused | st_stopped;

    // How long a controller waits for an acknowledgement unless told
    // otherwise: 10000 milliseconds.
    static constexpr std::uint64_t defaultackms = 10000;

    // On a wrapping thread object.
    pump_t() noexcept;
    // Every pump of the system is made with 0, 0, false.
    pump_t(std::uint32_t stacksize, std::uint32_t threadno, bool fake) noexcept;
    // The thread part copied; gates, conditions and state fresh.
    explicit pump_t(thread_t const & thread) noexcept;
    // Everything copied but the control gate, which a copy has open: a
    // control under way on the other belongs to the other alone.
    pump_t(pump_t const & other) noexcept;
    pump_t & operator=(pump_t const & other) noexcept;
    // A thread still running (a derived class that did not stop it) is
    // killed and joined; see the header's note.
    ~pump_t() noexcept(false) override;

    // ---- control ----

    // Sends a control from another thread and answers its result. False at
    // once on the pump's own thread, on a thread without a library thread
    // object, and for a code outside the seven. One control passes at a
    // time; the others wait for it.
    bool control(ctl_t code, bool nowait);

    // The time a control waits for its acknowledgement (tests lower it).
    // Raises err_range for a period of an unknown unit.
    void setackperiod(period_t const & p);
    std::uint64_t getackms() const noexcept { return ackms_.load(); }

    // ---- state ----
    bool hasstarted() const noexcept { return getctlstate(st_started); }
    bool haspaused() const noexcept { return getctlstate(st_paused); }
    bool hasstopped() const noexcept { return getctlstate(st_stopped); }
    bool isstarting() const noexcept { return getctlstate(st_starting); }
    bool ispausing() const noexcept { return getctlstate(st_pausing); }
    bool isstopping() const noexcept { return getctlstate(st_stopping); }
    bool isbreaking() const noexcept { return getctlstate(st_pausing | st_stopping); }
    bool hasbroken() const noexcept { return getctlstate(st_paused | st_stopped); }

    // err_notopen when the bit is clear / err_active when it is set.
    void chkhaspaused() const;
    void chkhasstarted() const;
    void chkhasstopped() const;
    void chknotpaused() const;
    void chknotstarted() const;
    void chknotstopped() const;

    // ctl_start when started, ctl_pause when paused, ctl_stop when stopped,
    // tested in that order; err_range when none is set.
    ctl_t getstate() const;

    // Comparisons are those of the thread objects.
    bias_t comparewith(pump_t const & other) const noexcept { return thread_t::comparewith(other); }
    static bias_t compare(pump_t const & a, pump_t const & b) noexcept { return a.comparewith(b); }

protected:
    // ---- the controls: the bool is the caller's no-wait flag ----
    virtual bool kill(bool nowait);
    virtual bool wake(bool nowait);
    virtual bool stop(bool nowait);
    virtual bool start(bool nowait);
    virtual bool pause(bool nowait);
    virtual bool resume(bool nowait);
    virtual bool restart(bool nowait);
    // True once the loop has looked at every request posted so far (at
    // once when it already has); false when no such look came within p, or
    // the thread ended without one. Waits on the acknowledgement gate.
    virtual bool awaitack(period_t const & p);
    // True at once when nowait; else awaitack with the acknowledgement time.
    virtual bool awaitack(bool nowait);
    // Whether the pump accepts the controls; all true here.
    virtual bool canstop() { return true; }
    virtual bool canstart() { return true; }
    virtual bool canpause() { return true; }
    virtual bool canresume() { return true; }
    // Called with a control's result and the no-wait flag; nothing here.
    virtual void onpaused(bool, bool) {}
    virtual void onstopped(bool, bool) {}
    virtual void onstarted(bool, bool) {}
    virtual void onresumed(bool, bool) {}
    // Between cycles: false leaves the loop; a pump that permits rest pauses
    // itself here until a resume or wake.
    virtual bool dorest();
    virtual bool permitrest() { return false; }

    // ---- the loop framing, on the pump's own thread ----
    // At the top of each cycle: acknowledges, holds the loop while paused,
    // and answers false once the pump must stop (or on another thread).
    // Every control posted meanwhile is acknowledged: the loop looks at its
    // requests before it blocks on a pause, once the pause lets it go, and
    // when it leaves (loopend).
    bool loopstart();
    // Once when the loop is left, or when the procedure leaves before its
    // loop: the pump reads stopped, and the stop that ended the loop is
    // acknowledged. A start or wake that only this heard found no running
    // loop: it fails when its own run left before its loop, and goes to a
    // fresh run when an older one was leaving on its own.
    // REQUIRES: called on the pump's own thread.
    void loopend();

    // ---- the state word ----
    // The word, except that while the thread is cold started and paused read
    // clear and stopped reads set.
    std::uint32_t getctlstate() const noexcept;
    bool getctlstate(std::uint32_t mask) const noexcept { return (getctlstate() & mask) != 0; }
    // Each change is one compare-exchange loop on the word, so that changes
    // made meanwhile by the pump thread or another controller are kept.
    void setctlstate(std::uint32_t mask, bool on) noexcept;
    void setctlonoff(std::uint32_t on, std::uint32_t off) noexcept;

    // On the pump's own thread, inside a cycle: a control has posted a
    // request that the loop has not looked at yet. A cycle whose waits take
    // posts off a wake line (and so may take a control's) asks this before
    // it sleeps again, and goes to the top of its loop instead.
    bool requestpending() const noexcept { return !heardinloop(posted_.load()); }

    // The channel between controllers and the pump thread, for derived
    // pumps that watch it.
    gate_t & getackgate() noexcept { return ackgate_; }
    cond_t & getstopcond() noexcept { return stopcond_; }
    cond_t & getpausecond() noexcept { return pausecond_; }

private:
    // Clears the other settled bits and sets this one, in one exchange, so
    // that at most one of them is ever set.
    // REQUIRES: bit is st_started, st_paused or st_stopped.
    void settle(std::uint32_t bit) noexcept {
        assert(bit == st_started || bit == st_paused || bit == st_stopped);
        setctlonoff(bit, st_settled & ~bit);
    }
    // The fallback of a control whose request or acknowledgement failed:
    // true, settled to bit, only when the state already reads bit.
    bool settleifread(std::uint32_t bit) noexcept;
    // The end of a control: settled to bit when its request (number mine)
    // was made and acknowledged (awaitack, asked only after a request made),
    // else settleifread. A pause or resume acknowledged only as the loop
    // left has failed.
    bool conclude(bool requested, std::uint32_t mine, bool nowait, std::uint32_t bit);
    // Counts a request that a controller is about to wait for, and answers
    // its number. Called once the request has changed the conditions: a
    // look that has read the number sees what the request changed.
    std::uint32_t post() noexcept { return posted_.fetch_add(1) + 1; }
    // Whether the loop has looked at request n: anywhere (heard), or at its
    // top or pause (heardinloop), not only as it left.
    bool heard(std::uint32_t n) const noexcept { return since(heard_.load(), n); }
    bool heardinloop(std::uint32_t n) const noexcept { return since(loopheard_.load(), n); }
    static bool since(std::uint32_t seen, std::uint32_t n) noexcept { return std::int32_t(seen - n) >= 0; }
    // On the pump's own thread, before it tests its conditions: records the
    // requests posted so far as looked at, and opens the acknowledgement
    // gate for a controller that waits for one of them.
    void hear(bool inloop) noexcept;
    // How a start or wake ended: its request was heard by the loop, it
    // failed, or only the end of the run it met heard it.
    enum class reach_t { heard, failed, left };
    // The steps start and wake share: the stop condition (and for a wake
    // the pause) cleared, a cold thread launched, the loop's look awaited.
    reach_t reach(bool nowait, bool wake);
    // reach, and once more on a fresh run when the run it met was leaving
    // its loop on its own.
    reach_t reachfresh(bool nowait, bool wake);
    // The acknowledgement time as a period.
    period_t ackperiod() const;
    // For start and wake: a thread that has left (or is leaving) its loop
    // after a settled stop is waited for; false when it has not ended within
    // the acknowledgement time.
    bool awaitleft();
    // Executes a cold thread, with no opening of an earlier run left.
    // REQUIRES: the thread is cold (only a controller starts it, and one
    // control runs at a time).
    bool launch();
    // REQUIRES: the caller holds the control gate.
    bool runcontrol(ctl_t code, bool nowait);
    // The hold of loopstart: blocks while the pause condition is true,
    // marked held and after a look; false when the wait fails.
    // REQUIRES: on the pump's own thread.
    bool holdwhilepaused();

    gate_t ackgate_{false, false};
    gate_t ctlgate_{false, true};
    cond_t stopcond_{false, true};
    cond_t pausecond_{false, false};
    atomval_t ctlstate_{st_stopped};
    std::atomic<std::uint64_t> ackms_{defaultackms};
    // The requests posted (numbered, wrapping), and the last number the loop
    // had seen when it last looked at its conditions: anywhere, and at its
    // top or pause. Only the pump's thread moves the last two.
    std::atomic<std::uint32_t> posted_{0};
    std::atomic<std::uint32_t> heard_{0};
    std::atomic<std::uint32_t> loopheard_{0};
    // Set by the pump's thread before it looks: it blocks on a pause now
    // (holding_), its run has left the loop (left_, cleared by a launch and
    // at a loop top).
    std::atomic<bool> holding_{false};
    std::atomic<bool> left_{false};
};

}  // namespace kvn
