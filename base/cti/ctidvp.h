// devpump_t: the worker frame that the line device and the wave device
// share. It holds the numbering of commands under its mutex, the three
// queues of variant_t lists (commands in, events out, hints back), the
// wake line on which an idle worker sleeps, the start and end of the
// worker thread around the device's own loop, and the stop of a worker
// that still runs when its device goes. Each device gives the lists their
// meaning (its operations, its events and their list forms) and runs the
// loop that carries its commands out.
#pragma once

#include <atomic>
#include <initializer_list>

#include "adt/containers/adtvnt.h"
#include "adt/system/adtmqu.h"
#include "adt/system/adtpmp.h"
#include "adt/time/adtprd.h"

namespace kvn {

class KVN_API devpump_t : public pump_t {
public:
    // How long an idle worker sleeps at most before it looks again, in
    // milliseconds; a command or a control wakes it at once.
    static constexpr std::uint32_t idletimeoutms = 10000;

    // Until the event queue holds an event, at most limit; false at the limit.
    bool awaitevent(period_t const & limit) { return events_.awaitdata(limit); }
    bool drainhints() noexcept { return hints_.drain(); }
    bool drainevents() noexcept { return events_.drain(); }
    bool draincommands() noexcept { return commands_.drain(); }

protected:
    devpump_t(std::uint32_t stacksize, std::uint32_t devno);
    // Every field: the numbering goes on from the other's, the queues hold
    // copies of its items. The copy's worker is its own, not started.
    devpump_t(devpump_t const & other);
    devpump_t & operator=(devpump_t const & other);
    ~devpump_t() noexcept(false) override;

    std::uint32_t getdevno() const noexcept { return devno_; }

    // ---- the device's slots, on the worker thread ----
    // Opens the device before the loop; false ends the worker at once.
    virtual bool workerinit() = 0;
    // The loop itself, framed by loopstart; it returns when the loop ends.
    virtual void workerloop() = 0;
    // Closes the device after the loop, also when the loop raised.
    virtual void workertini() = 0;
    // Ends the worker's wait early: a command was posted or a control sent.
    virtual void wakeworker() noexcept;

    // ---- the worker ----
    void threadproc() override;
    bool resilient() const override { return true; }
    // Every control's request reaches a waiting worker at once.
    bool awaitack(bool nowait) override;
    // A worker that could not open its device answers its start at once:
    // false.
    bool awaitack(period_t const & p) override;
    // Stops and joins the worker when it runs; the destructors of devices
    // whose slots the worker calls run it first, while those slots are
    // still theirs.
    void haltworker() noexcept;

    // ---- the queues, as lists ----
    // Puts a command on the queue unchecked and wakes the worker.
    bool postcmdnochk(variant_t const & command);
    bool fetchcommand(variant_t & command, bool nowait) { return commands_.dequeue(lvalue_t(command), nowait); }
    bool hascommand() const noexcept { return commands_.countitems() != 0; }
    bool posteventlist(variant_t const & list) { return events_.enqueue(rvalue_t(list), true); }
    bool fetcheventlist(variant_t & list, bool nowait) { return events_.dequeue(lvalue_t(list), nowait); }
    bool posthintlist(variant_t const & list) { return hints_.enqueue(rvalue_t(list), true); }
    bool fetchhintlist(variant_t & list, bool nowait) { return hints_.dequeue(lvalue_t(list), nowait); }
    bool fetchhintlist(variant_t & list, period_t const & limit) { return hints_.dequeue(lvalue_t(list), limit); }

    // A control asks the worker back to the top of its loop: a stop or a
    // pause is under way, one has settled that the loop has not met yet, or
    // a control has posted a request that the loop has not looked at (a
    // wait that lowers the wake line may have taken its wake).
    bool controlpending() noexcept;
    // The idle worker's wait: until a command comes, a control is sent, or
    // period passes. True.
    bool awaitwork(period_t const & period);
    static period_t getitimeo() { return period_t(double(idletimeoutms), itv_millisec); }
    // The data of most answers: a list of xword_t values.
    static variant_t words(std::initializer_list<std::uint32_t> values);

    // ---- numbering and replies ----
    // The next command number; raises err_range when the lock cannot be had.
    ucard_t getnextcmdno();
    bool lockmutex() noexcept { return mutex_.awaitlock(); }
    bool unlockmutex() noexcept { return mutex_.unlock(); }
    // The answer of a public operation by the type of the caller's result
    // variable: a bool1_t receives can; otherwise, when can, build(number)
    // makes the command with the next number, which a variant_t receives
    // unposted and a ucard_t as its number once it is posted. False when
    // the device cannot, for any other type, or when the post fails.
    template <class Build>
    bool replyto(bool can, lvalue_t const & result, Build const & build) {
        if (result.hastype(tid_bool1)) {
            *static_cast<bool1_t *>(result.getdata()) = can;
            return true;
        }
        if (!can) return false;
        ucard_t const number = getnextcmdno();
        return deliver(number, build(number), result);
    }

private:
    bool deliver(ucard_t number, variant_t const & command, lvalue_t const & result);

    ucard_t lastcmdno_ = 0;
    std::uint32_t devno_ = 0;
    mutex_t mutex_;
    mqueue_t commands_;
    mqueue_t events_;
    mqueue_t hints_;
    // Raised by a post or a control, lowered by the worker before it looks
    // at its queue: a worker asleep in awaitwork wakes on it.
    cond_t wake_;
    // Set by a worker whose device did not open, before it lets its start
    // go on.
    std::atomic<bool> initfailed_{false};
};

}  // namespace kvn
