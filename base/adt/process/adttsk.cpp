// Cooperative tasks and their job: contexts on the platform's context
// switch, the round-robin scheduler over the job's ring of tasks, and the
// job-local store.
#include "adt/process/adttsk.h"

#include <algorithm>
#include <cassert>

#include "adt/containers/adtuni.h"
#include "adt/types/adterr.h"
#include "posix/osbody.h"

namespace kvn {

// ---- task_t ----------------------------------------------------------------------

task_t const & task_t::sample() {
    static task_t const s;
    return s;
}

task_t::task_t() noexcept
    : clock_(0), priority_(0), stacksize_(0), status_(tks_made), ctx_(nullptr), ownstack_(false), started_(false) {}

task_t::task_t(std::uint32_t stacksize, std::uint32_t priority) noexcept
    : clock_(0),
      priority_(priority),
      stacksize_(stacksize),
      status_(tks_ready),
      ctx_(nullptr),
      ownstack_(false),
      started_(false) {}

task_t::task_t(task_t const & other)
    : wake_(other.wake_),
      clock_(other.clock_),
      priority_(other.priority_),
      stacksize_(other.stacksize_),
      status_(other.status_.load(std::memory_order_acquire)),
      ctx_(nullptr),
      ownstack_(false),
      started_(false) {
    if (other.started_) KVN_RAISE(err_active);
    if (other.ctx_ != nullptr) {
        std::uint32_t const clock = clock_;
        if (!preparectx(other.ownstack_)) KVN_RAISE(err_noblock);
        clock_ = clock;
    }
}

task_t & task_t::operator=(task_t const & other) {
    if (this == &other) return *this;
    if (started_ || other.started_) KVN_RAISE(err_active);
    freectx();
    wake_ = other.wake_;
    priority_ = other.priority_;
    stacksize_ = other.stacksize_;
    setstatus(other.getstatus());
    if (other.ctx_ != nullptr && !preparectx(other.ownstack_)) KVN_RAISE(err_noblock);
    clock_ = other.clock_;
    return *this;
}

task_t::~task_t() { freectx(); }

void task_t::taskproc() {}

bool task_t::isdue() const { return wake_.haspassed(); }

bool task_t::istickable() const noexcept {
    switch (getstatus()) {
        case tks_ready:
        case tks_active:
        case tks_terminated:
        case tks_aborted:
        case tks_sleeping:
            return true;
        default:
            return false;
    }
}

bool task_t::isdozing() const { return getstatus() == tks_sleeping && !isdue(); }

// Other threads change the status too (suspend, resume, abort) while the
// job's thread switches tasks and a task ends: every change is one
// compare-exchange from the status it was decided on, so none of them can
// undo another, and an ended task, whose status nothing moves again, is
// never brought back to the ring.
bool task_t::suspend() noexcept {
    std::uint32_t s = status_.load(std::memory_order_acquire);
    for (;;) {
        if (s != tks_ready && s != tks_active && s != tks_sleeping) return false;
        if (status_.compare_exchange_weak(s, tks_suspended, std::memory_order_acq_rel)) return true;
    }
}

bool task_t::resume() noexcept { return movestatus(tks_suspended, tks_ready); }

bool task_t::movestatus(taskstat_t from, taskstat_t to) noexcept {
    std::uint32_t expect = from;
    return status_.compare_exchange_strong(expect, to, std::memory_order_acq_rel);
}

std::uint32_t task_t::getstackspace() const noexcept {
    if (!ownstack_ || ctx_ == nullptr) return 0;
    auto const sp = reinterpret_cast<std::uintptr_t>(os::ctxstackptr(ctx_));
    auto const start = reinterpret_cast<std::uintptr_t>(context_.gethdl());
    if (sp < start + sizeof(void *)) return 0;
    return std::uint32_t(sp - start - sizeof(void *));
}

void task_t::chkstackspace(std::uint32_t n) const {
    if (getstackspace() <= n) KVN_RAISE(err_noroom);
}

std::uint32_t task_t::roundstack(std::uint32_t requested) {
    std::uint32_t const size = std::max(requested, minstack);
    if (size > 0xFFFFFFFFu - (stackstep - 1)) KVN_RAISE(err_noroom);
    return (size + stackstep - 1) / stackstep * stackstep;
}

bool task_t::preparectx(bool own) {
    resetclock();
    if (os::ctxstackgrowsup()) return false;
    freectx();
    if (!own) {
        ctx_ = os::ctxnew();
        return ctx_ != nullptr;
    }
    std::uint32_t const size = roundstack(stacksize_);
    context_ = buffer_t(size);
    ctx_ = os::ctxmake(context_.getptr(), size, &task_t::entryproc, this);
    if (ctx_ == nullptr) {
        context_.deallocate();
        return false;
    }
    ownstack_ = true;
    return true;
}

void task_t::freectx() noexcept {
    os::ctxfree(ctx_);
    ctx_ = nullptr;
    ownstack_ = false;
    started_ = false;
    context_.deallocate();
}

// The outgoing task, when still active, becomes ready; the incoming one,
// when ready or sleeping, becomes active. A status that another thread set
// meanwhile (suspended, terminated, aborted) stays: the task runs on until
// it next yields, and the scheduler then reads it.
bool task_t::activatectx(task_t & to) {
    resetclock();
    movestatus(tks_active, tks_ready);
    if (!to.movestatus(tks_ready, tks_active)) to.movestatus(tks_sleeping, tks_active);
    to.started_ = to.ownstack_;
    return os::ctxswitch(ctx_, to.ctx_);
}

void task_t::entryproc(void * self) {
    auto * task = static_cast<task_t *>(self);
    try {
        task->taskproc();
    } catch (...) {}
    // Final: no other change starts from it.
    task->setstatus(tks_ended);
    // An ended task is never chosen again, so the switch below does not
    // come back here.
    for (;;) {
        job_t * job = job_t::lookup();
        assert(job != nullptr);
        if (job == nullptr) std::terminate();
        job->dotaskswitch();
    }
}

bool task_t::yield() {
    job_t * job = job_t::lookup();
    if (job == nullptr || istermd() || isabrtd()) return false;
    job->dotaskswitch();
    return true;
}

// A task suspended by another thread while it runs stays suspended: it
// gives up its turn, and runs on when resumed.
bool task_t::sleeptill(date_t const & when) {
    if (job_t::lookup() == nullptr || istermd() || isabrtd()) return false;
    wake_ = when;
    movestatus(tks_active, tks_sleeping);
    return yield();
}

bool task_t::sleepfor(period_t const & p) { return sleeptill(date_t::getnowplus(p)); }

bool task_t::jlshas(string_t const & name, typeid_t type) {
    job_t * job = job_t::lookup();
    return job != nullptr && job->lshas(name, type);
}

bool task_t::jlsfree(string_t const & name, typeid_t type) {
    job_t * job = job_t::lookup();
    return job != nullptr && job->lsfree(name, type);
}

bool task_t::jlsget(string_t const & name, union_t & u) {
    job_t * job = job_t::lookup();
    return job != nullptr && job->lsget(name, u);
}

bool task_t::jlsset(string_t const & name, union_t const & u) {
    job_t * job = job_t::lookup();
    return job != nullptr && job->lsset(name, u);
}

bool task_t::jlsalloc(string_t const & name, union_t & u, bool replace) {
    job_t * job = job_t::lookup();
    return job != nullptr && job->lsalloc(name, u, replace);
}

std::uint32_t task_t::getrobin() {
    job_t * job = job_t::lookup();
    return job != nullptr ? job->getrobin() : 0;
}

// ---- job_t -----------------------------------------------------------------------

job_t const & job_t::sample() {
    static job_t const s;
    return s;
}

job_t::job_t() noexcept : active_(none), first_(none), robin_(0) {}

job_t::job_t(std::uint32_t stacksize, std::uint32_t threadno, bool fake) noexcept
    : thread_t(stacksize, threadno, fake), active_(none), first_(none), robin_(0) {}

job_t::job_t(job_t const & other, std::uint32_t threadno, bool fake) noexcept
    : thread_t(other, threadno, fake), active_(none), first_(none), robin_(0) {}

job_t::job_t(job_t const & other)
    : thread_t(other), active_(none), first_(none), robin_(other.robin_), store_(other.store_) {}

job_t & job_t::operator=(job_t const & other) {
    if (this == &other) return *this;
    thread_t::operator=(other);
    robin_ = other.robin_;
    store_ = other.store_;
    return *this;
}

job_t::~job_t() noexcept(false) {
    std::lock_guard<std::mutex> const hold(listlock_);
    tasks_.clear();
}

job_t * job_t::lookup() noexcept { return dynamic_cast<job_t *>(thread_t::getcurrent()); }

void job_t::doidle() {}

std::uint32_t job_t::indexof(pos_t const & p) const noexcept {
    if (p.isnil() || p.getsegment() != 0 || p.getoffset() >= tasks_.size()) return none;
    return p.getoffset();
}

pos_t job_t::gettaskafter(pos_t const & p) const noexcept {
    std::uint32_t const i = indexof(p);
    return i == none ? pos_t() : posof(i + 1);
}

task_t const * job_t::gettaskhdl(pos_t const & p) const noexcept {
    std::uint32_t const i = indexof(p);
    return i == none ? nullptr : tasks_[i].task;
}

std::uint32_t job_t::getstksize(pos_t const & p) const noexcept {
    task_t const * t = gettaskhdl(p);
    return t != nullptr ? t->getstackroom() : 0;
}

std::uint32_t job_t::getstkspace(pos_t const & p) const noexcept {
    task_t const * t = gettaskhdl(p);
    return t != nullptr ? t->getstackspace() : 0;
}

taskstat_t job_t::getstatus(pos_t const & p) const noexcept {
    task_t const * t = gettaskhdl(p);
    return t != nullptr ? t->getstatus() : tks_made;
}

task_p job_t::gettask(pos_t const & p) const {
    std::uint32_t const i = indexof(p);
    if (i == none) KVN_RAISE(err_position);
    return tasks_[i].handle;
}

task_t & job_t::gettaskref(pos_t const & p) const {
    std::uint32_t const i = indexof(p);
    if (i == none) KVN_RAISE(err_position);
    return *tasks_[i].task;
}

pos_t job_t::spawn(task_t const & t) {
    assert(!t.started_);
    std::lock_guard<std::mutex> const hold(listlock_);
    if (tasks_.empty()) {
        task_p own(task_t(0, 0), false);
        task_t * ownt = own.getobjptr();
        if (!ownt->preparectx(false)) return pos_t();
        ownt->setstatus(tks_active);
        tasks_.push_back({own, ownt});
        first_ = 0;
        active_.store(0, std::memory_order_release);
    }
    if (first_ == none) return pos_t();
    // The job's copy, of the task's actual class (made by its type's
    // descriptor), with a context of its own made for its own address.
    task_p handle(t, false);
    task_t * task = handle.getobjptr();
    task->setstatus(tks_made);
    bool made = false;
    try {
        made = task->preparectx(true);
    } catch (error_t const &) {
        made = false;
    }
    if (!made) return pos_t();
    task->setstatus(tks_ready);
    tasks_.push_back({handle, task});
    return posof(std::uint32_t(tasks_.size() - 1));
}

// The mark is one compare-exchange from the status it was decided on: an
// abort that races the task's own end either comes first (the task then
// ends all the same) or finds it ended and answers false, and never makes
// an ended task tickable again.
bool job_t::abort(pos_t & p) {
    task_t * task = nullptr;
    bool running = false;
    bool const self = lookup() == this;
    {
        std::lock_guard<std::mutex> const hold(listlock_);
        std::uint32_t const active = active_.load(std::memory_order_acquire);
        if (tasks_.empty() || active == first_) return false;
        std::uint32_t const i = indexof(p);
        if (i == none || i == first_) return false;
        task = tasks_[i].task;
        running = i == active;
        // The running task, aborted from another thread, is marked aborted;
        // every other one terminated.
        taskstat_t const mark = running && !self ? tks_aborted : tks_terminated;
        std::uint32_t s = task->status_.load(std::memory_order_acquire);
        do {
            if (s == tks_made || s == tks_ended) return false;
        } while (!task->status_.compare_exchange_weak(s, mark, std::memory_order_acq_rel));
    }
    if (running && self) {
        dotaskswitch();
        KVN_RAISE(err_range);
    }
    return true;
}

std::uint32_t job_t::walkring(bool & again, bool & dozing) {
    std::uint32_t const active = active_.load(std::memory_order_relaxed);
    std::uint32_t best = 0xFFFFFFFFu;
    std::uint32_t chosen = none;
    again = false;
    for (std::uint32_t p = nextof(active); p != active; p = nextof(p)) {
        if (p == first_) {
            ++robin_;
            try {
                doidle();
            } catch (...) {}
            continue;
        }
        task_t & t = *tasks_[p].task;
        if (!t.istickable()) continue;
        if (t.clock_ > 0) --t.clock_;
        std::uint32_t const ticks = t.clock_;
        if (ticks >= best) continue;
        if (t.isdozing()) {
            again = true;
            dozing = true;
            continue;
        }
        best = ticks;
        chosen = p;
        again = ticks != 0;
        if (ticks == 0) break;
    }
    return chosen;
}

void job_t::awaitwake() const {
    double first = 0;
    bool any = false;
    for (node_t const & n : tasks_)
        if (n.task->isdozing()) {
            double const jd = n.task->wake_.getjdno();
            if (!any || jd < first) first = jd;
            any = true;
        }
    if (!any) return;
    double const ms = (first - date_t::getutcnow().getjdno()) * 86400000.0;
    // At least a millisecond, so that a date a hair ahead is not polled.
    std::uint64_t const wait = ms < 1.0 ? 1 : ms > 60000.0 ? 60000 : std::uint64_t(ms) + 1;
    os::ctxsleep(wait * 1000000u);
}

void job_t::switchto(std::uint32_t cur, std::uint32_t next) {
    assert(cur < tasks_.size() && next < tasks_.size() && cur != next);
    active_.store(next, std::memory_order_release);
    if (!tasks_[cur].task->activatectx(*tasks_[next].task)) {
        // The switch did not happen: cur runs on, as it was.
        active_.store(cur, std::memory_order_release);
        tasks_[cur].task->movestatus(tks_ready, tks_active);
    }
}

void job_t::dotaskswitch() {
    if (tasks_.empty()) return;
    std::uint32_t const cur = active_.load(std::memory_order_relaxed);
    task_t & c = *tasks_[cur].task;
    bool const curown = cur == first_;
    for (;;) {
        bool again = true;
        bool dozing = false;
        std::uint32_t chosen = none;
        while (again) {
            chosen = walkring(again, dozing);
            if (!again) break;
            // The running task goes on while no other task's clock has run
            // down; a sleeper whose date has not come does not.
            if (!curown && c.istickable() && !c.isdozing()) {
                chosen = none;
                break;
            }
            if (chosen != none) break;
            // Only sleepers remain: wait for the first date instead of
            // walking the ring over and over.
            awaitwake();
        }
        if (chosen == none && !curown && c.isdozing()) {
            awaitwake();
            continue;
        }
        if (chosen != none && chosen != cur) {
            switchto(cur, chosen);
        } else if (chosen == none && !curown && !c.istickable()) {
            switchto(cur, first_);
        }
        return;
    }
}

void job_t::threadproc() {
    if (hastasks()) dotaskswitch();
}

}  // namespace kvn
