// The worker frame of the devices: construction, the numbering of commands
// and the delivery of replies, the command queue and the wake line, and the
// start and stop of the worker.
#include "cti/ctidvp.h"

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

// ---- construction ----------------------------------------------------------------

devpump_t::devpump_t(std::uint32_t stacksize, std::uint32_t devno)
    : pump_t(stacksize, devno, false),
      devno_(devno),
      commands_(tid_variant, string_t()),
      events_(tid_variant, string_t()),
      hints_(tid_variant, string_t()) {}

devpump_t::devpump_t(devpump_t const & other)
    : pump_t(other),
      lastcmdno_(other.lastcmdno_),
      devno_(other.devno_),
      commands_(other.commands_),
      events_(other.events_),
      hints_(other.hints_) {}

devpump_t & devpump_t::operator=(devpump_t const & other) {
    if (this == &other) return *this;
    pump_t::operator=(other);
    lastcmdno_ = other.lastcmdno_;
    devno_ = other.devno_;
    commands_ = other.commands_;
    events_ = other.events_;
    hints_ = other.hints_;
    return *this;
}

// Each device stops its worker in its own destructor (haltworker), while
// the slots the worker calls are still its own.
devpump_t::~devpump_t() noexcept(false) = default;

void devpump_t::haltworker() noexcept {
    try {
        // As the pump's own destructor does, but while the slots the worker
        // calls are still those of the class that runs this. A copy shares
        // the thread without owning it, and ends none.
        if (isreal() && ownsthread() && !iscurrent() && thread_t::getcurrent() != nullptr) {
            if (control(ctl_kill, true)) join();
        }
    } catch (...) {}
}

// ---- numbering and replies --------------------------------------------------------

ucard_t devpump_t::getnextcmdno() {
    if (!lockmutex()) KVN_RAISE(err_range);
    ucard_t const n = ++lastcmdno_;
    unlockmutex();
    return n;
}

bool devpump_t::deliver(ucard_t number, variant_t const & command, lvalue_t const & result) {
    if (result.hastype(tid_variant)) {
        *static_cast<variant_t *>(result.getdata()) = command;
        return true;
    }
    if (result.hastype(tid_ucard)) {
        *static_cast<ucard_t *>(result.getdata()) = number;
        return postcmdnochk(command);
    }
    return false;
}

variant_t devpump_t::words(std::initializer_list<std::uint32_t> values) {
    variant_t list;
    for (std::uint32_t v : values) {
        xword_t const x = v;
        list.appendval(rvalue_t(x));
    }
    return list;
}

// ---- the command queue and the wake line --------------------------------------------

bool devpump_t::postcmdnochk(variant_t const & command) {
    if (!commands_.enqueue(rvalue_t(command), true)) return false;
    wakeworker();
    return true;
}

void devpump_t::wakeworker() noexcept { wake_.settrue(); }

bool devpump_t::controlpending() noexcept {
    return isbreaking() || getstopcond().testtrue() || getpausecond().testtrue() || requestpending();
}

bool devpump_t::awaitwork(period_t const & period) {
    // Lowered before the queue is looked at: a command posted (or a control
    // sent) after the look raises it again, so the wait below cannot sleep
    // through it; a control that raised it just before is pending.
    wake_.setfalse();
    if (hascommand() || controlpending()) return true;
    wake_.awaittrue(period);
    return true;
}

// ---- the worker --------------------------------------------------------------------------

bool devpump_t::awaitack(bool nowait) {
    wakeworker();
    return pump_t::awaitack(nowait);
}

bool devpump_t::awaitack(period_t const & p) {
    if (!pump_t::awaitack(p)) return false;
    return !initfailed_.load();
}

void devpump_t::threadproc() {
    initfailed_.store(false);
    if (!workerinit()) {
        // The controller that started the worker learns it now, not when
        // the thread has ended or its acknowledgement time is up: the run
        // is published as left, and the look that says so answers the
        // start, which then reads the failed opening.
        initfailed_.store(true);
        loopend();
        return;
    }
    try {
        workerloop();
    } catch (...) {
        loopend();
        workertini();
        throw;
    }
    loopend();
    workertini();
}

}  // namespace kvn
