// thread_t: thread objects, the per-thread block and its records.
//
// The per-thread block is a heap whose object lives in the header page of
// its own 1 MiB range; its records say which thread object the thread runs
// now, newest first. Only its own thread touches it, so nothing in it is
// locked.
//
// The token of a thread object is set and cleared by the object's own
// thread while other threads ask whether it is hot, so it is read and
// changed only under the object's small token lock; what a token holds is
// released outside that lock. The same lock makes execute()'s claim on an
// idle object one step, and guards the object's synchronisation guard.
//
// That guard lives on the process heap, not in the per-thread block, which
// goes when the thread ends: other threads may still wait for the guard
// then. The ending thread cancels it, so every waiter wakes and is refused,
// and whoever lets go of it last frees it.
#include "adt/system/adtthd.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "adt/system/adthea.h"
#include "adt/system/adtsyc.h"
#include "adt/system/adtthdkit.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "posix/osbody.h"

namespace kvn {

thread_local constinit thread_t * thdkit::current = nullptr;

namespace {

constexpr std::uint32_t blocksize = 0x100000;
constexpr std::uint64_t nolimit = ~std::uint64_t(0);
constexpr std::uint32_t tidmask = tok_thread - 1;

// Record flags.
constexpr std::uint32_t rec_job = 1;
constexpr std::uint32_t rec_running = 2;
constexpr std::uint32_t rec_base = 4;  // the record a started thread begins with

}  // namespace

struct threadrec_t {
    std::uint32_t flags;
    void const * handle;
    std::uint32_t tid;
    thread_t * object;
    threadrec_t * next;  // older
    threadrec_t * prev;  // newer
    // Executions of the same object opened on top of this one on this
    // thread: they add no record and leave the nesting count alone.
    std::uint32_t reentries;
};

struct threadblock_t : public heap_t {
    std::uint32_t nesting = 0;
    threadrec_t * head = nullptr;

    explicit threadblock_t(heapmem_t * mem) noexcept : heap_t(mem) {}

    static threadblock_t * make() noexcept {
        heapmem_t * mem = nullptr;
        void * const place = makecloaked(blocksize, sizeof(threadblock_t), mem);
        if (place == nullptr) return nullptr;
        threadblock_t * const block = new (place) threadblock_t(mem);
        if (!block->iscreated()) {
            unmake(block);
            return nullptr;
        }
        return block;
    }

    // The block object lives inside the range it lets go of.
    static void unmake(threadblock_t * block) noexcept {
        heapmem_t * const mem = block->detachmem();
        block->~threadblock_t();
        releasemem(mem);
    }

    threadrec_t * push(thread_t * object, void const * handle, std::uint32_t tid) noexcept {
        threadrec_t * const r = static_cast<threadrec_t *>(allocate(sizeof(threadrec_t)));
        if (r == nullptr) return nullptr;
        r->flags = 0;
        r->handle = handle;
        r->tid = tid;
        r->object = object;
        r->next = head;
        r->prev = nullptr;
        r->reentries = 0;
        if (head != nullptr) head->prev = r;
        head = r;
        return r;
    }

    void pop() noexcept {
        threadrec_t * const r = head;
        head = r->next;
        if (head != nullptr) head->prev = nullptr;
        void * p = r;
        deallocate(p);
    }
};

namespace {

thread_local threadblock_t * tl_block = nullptr;

// The object getcurrent() answers, read again from the block after every
// change of its newest record or that record's running mark.
void refreshcurrent() noexcept {
    threadblock_t const * const block = tl_block;
    threadrec_t const * const r = block != nullptr ? block->head : nullptr;
    thdkit::current = r != nullptr && (r->flags & rec_running) != 0 ? r->object : nullptr;
}

// Frees a block still left when its thread exits.
struct blockreaper_t {
    bool armed = false;
    ~blockreaper_t() {
        if (tl_block != nullptr) {
            threadblock_t::unmake(tl_block);
            tl_block = nullptr;
            thdkit::current = nullptr;
        }
    }
};

void freeblock() noexcept {
    if (tl_block == nullptr) return;
    threadblock_t::unmake(tl_block);
    tl_block = nullptr;
    thdkit::current = nullptr;
}

// What the start routine of a created thread knows about its object: once
// the object has let go of its token it may be destroyed at any moment, and
// the start routine must not touch it again.
struct threadmain_t {
    thread_t * object;
    bool released;
};

thread_local threadmain_t * tl_main = nullptr;

}  // namespace

// The guard of a running procedure, held by the object and its copies and by
// every caller inside synchronize() or unsynchronize().
struct threadsync_t {
    guard_t guard;
    std::atomic<std::uint32_t> holds{1};
    thread_t const * opener;  // the object whose run it belongs to

    explicit threadsync_t(thread_t const * o) noexcept : opener(o) {}

    void drop() noexcept {
        if (holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // Cancels the guard whoever holds it: the owner word becomes the
    // cancelled mark, the depth 0, and every waiter wakes and answers false.
    void cancel() noexcept {
        guard.exchange(static_cast<void const *>(&guard));
        guard.exchange(std::uint32_t(0));
    }
};

// How an execute() goes on, decided in one step under the token lock.
enum class thread_t::entry_t : std::uint8_t {
    refuse,   // the object runs on another thread, or is being started
    start,    // a real idle object: start a thread for it
    attach,   // a wrapping idle object: it now runs on the calling thread
    nest,     // it runs on the calling thread, another object's procedure on top
    reenter,  // entered again from inside its own procedure
};

// The start handshake: lives on the creator's stack until the new thread
// has set the object's token up.
struct threadstart_t {
    thread_t * object;
    std::mutex lock;
    std::condition_variable done;
    bool released = false;
    bool started = false;

    explicit threadstart_t(thread_t * o) noexcept : object(o) {}

    // The creator may return and drop this record as soon as the lock is
    // given back, so the wake is sent while the lock is held.
    void release(bool ok) noexcept {
        std::lock_guard<std::mutex> hold(lock);
        started = ok;
        released = true;
        done.notify_one();
    }

    bool wait() noexcept {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [this] { return released; });
        return started;
    }
};

// ---- construction ----------------------------------------------------------------

thread_t const & thread_t::sample() {
    static thread_t const s;
    return s;
}

thread_t::thread_t() noexcept : thread_t(0, 0, true) {}

thread_t::thread_t(std::uint32_t stacksize, std::uint32_t threadno, bool fake) noexcept
    : block_(nullptr),
      token_(),
      threadno_(threadno),
      stacksize_(stacksize),
      flags_(fake ? flag_fake : 0),
      claims_(0),
      sync_(nullptr) {}

thread_t::thread_t(thread_t const & other, std::uint32_t threadno, bool fake) noexcept
    : block_(other.block_.load()),
      token_(other.copytoken()),
      threadno_(threadno),
      stacksize_(other.stacksize_),
      flags_(fake ? flag_fake : 0),
      claims_(0),
      sync_(other.holdsync()) {}

thread_t::thread_t(thread_t const & other) noexcept
    : object_t(other),
      block_(other.block_.load()),
      token_(other.copytoken()),
      threadno_(other.threadno_),
      stacksize_(other.stacksize_),
      flags_(other.flags_),
      claims_(0),
      sync_(other.holdsync()) {}

thread_t & thread_t::operator=(thread_t const & other) noexcept {
    if (this == &other) return *this;
    token_t copy = other.copytoken();
    threadsync_t * sync = other.holdsync();
    locktoken();
    token_.swap(copy);
    std::swap(sync_, sync);
    unlocktoken();
    if (sync != nullptr) sync->drop();
    block_.store(other.block_.load());
    threadno_ = other.threadno_;
    stacksize_ = other.stacksize_;
    flags_ = other.flags_;
    return *this;
}

thread_t::~thread_t() noexcept(false) {
    // While another exception unwinds the stack, a raise would end the
    // process: the object goes without the check then.
    if (std::uncaught_exceptions() == 0) chkiscold();
    if (sync_ != nullptr) sync_->drop();
}

void thread_t::chkiscold() const {
    // Only the object that opened the token owns the thread: a copy may go
    // while the thread runs on.
    if (ownsthread()) KVN_RAISE(err_active);
}

bool thread_t::ownsthread() const noexcept {
    locktoken();
    void const * const h = token_.gethandle();
    bool const hot = h != nullptr && token_.getowner() == this && os::threadalive(h);
    unlocktoken();
    return hot;
}

thread_t thread_t::fakecurrent() noexcept { return thread_t(); }

void thread_t::threadproc() {}

bias_t thread_t::comparewith(thread_t const & other) const noexcept {
    if (this == &other) return bias_t(cmp_eq);
    token_t const mine = copytoken();
    token_t const theirs = other.copytoken();
    return mine.comparewith(theirs);
}

// ---- the token -------------------------------------------------------------------

void thread_t::locktoken() const noexcept {
    while (tokenlock_.test_and_set(std::memory_order_acquire)) os::threadyield();
}

void thread_t::unlocktoken() const noexcept { tokenlock_.clear(std::memory_order_release); }

void thread_t::settoken(tokendata_t const & data) noexcept {
    token_t fresh(data);
    locktoken();
    token_.swap(fresh);
    unlocktoken();
}

token_t thread_t::copytoken() const noexcept {
    locktoken();
    token_t copy(token_);
    unlocktoken();
    return copy;
}

// Ends one execution; the last one clears the token, and the object is
// idle from there: another thread may start it again, or destroy it.
void thread_t::release() noexcept {
    token_t old;
    locktoken();
    if (claims_ > 0) --claims_;
    bool const idle = claims_ == 0;
    if (idle) token_.swap(old);
    unlocktoken();
    if (idle && tl_main != nullptr && tl_main->object == this) tl_main->released = true;
    // old goes here, waking every join() on the thread.
}

// Ends every execution at once: the thread that runs them is ending.
void thread_t::cleartoken() noexcept {
    token_t old;
    locktoken();
    claims_ = 0;
    token_.swap(old);
    unlocktoken();
    if (tl_main != nullptr && tl_main->object == this) tl_main->released = true;
}

// ---- state -----------------------------------------------------------------------

bool thread_t::iscold() const noexcept {
    locktoken();
    void const * const h = token_.gethandle();
    bool const alive = h != nullptr && os::threadalive(h);
    unlocktoken();
    return !alive;
}

bool thread_t::iscurrent() const noexcept {
    locktoken();
    bool const held = token_.isnotnil();
    std::uint32_t const knob = token_.getknob();
    unlocktoken();
    return held && (knob & tidmask) == os::threadid();
}

bool thread_t::hasctx() const noexcept { return block_.load() != nullptr; }

std::uint32_t thread_t::getosid() const noexcept {
    locktoken();
    std::uint32_t const id = token_.isnotnil() ? token_.getknob() & tidmask : 0;
    unlocktoken();
    return id;
}

bool thread_t::getexitcode(std::uint32_t & code) const noexcept {
    locktoken();
    void const * const h = token_.gethandle();
    bool const ended = h != nullptr && os::threadexitcode(h, code);
    unlocktoken();
    return ended;
}

thread_t * thread_t::getcurrent() noexcept { return thdkit::current; }

hdloff_t thread_t::getid() const noexcept { return hdloff_t(this, os::threadpid()); }

hdloff_t thread_t::getcurrentid() noexcept {
    thread_t const * const current = getcurrent();
    return current != nullptr ? current->getid() : hdloff_t();
}

std::uint32_t thread_t::getcurrentosid() noexcept { return os::threadid(); }

heap_t * thread_t::osgetlocal() noexcept {
    threadblock_t * const block = tl_block;
    if (block == nullptr || block->head == nullptr || (block->head->flags & rec_running) == 0) return nullptr;
    return block;
}

std::int32_t thread_t::getpriority() const noexcept {
    locktoken();
    bool const mine = token_.isnotnil() && token_.getowner() == this;
    std::uint32_t const tid = token_.getknob() & tidmask;
    unlocktoken();
    std::int32_t priority = 0;
    if (!mine || !os::threadgetpriority(tid, priority)) return 0;
    return priority;
}

bool thread_t::setpriority(std::int32_t priority) noexcept {
    locktoken();
    bool const mine = token_.isnotnil() && token_.getowner() == this;
    std::uint32_t const tid = token_.getknob() & tidmask;
    unlocktoken();
    return mine && os::threadsetpriority(tid, priority);
}

void thread_t::setthreadf(std::uint32_t mask, bool on) noexcept { setthreadf(on ? mask : 0u, on ? 0u : mask); }

void thread_t::setthreadf(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t now = flags_.echo();
    for (;;) {
        std::uint32_t const was = flags_.test(now, (now | on) & ~off);
        if (was == now) return;
        now = was;
    }
}

// ---- running ---------------------------------------------------------------------

// True when the newest record of the calling thread is this object's and
// its procedure runs: execute() is entered again from inside it.
bool thread_t::isrunninghere() const noexcept {
    threadblock_t const * const block = tl_block;
    if (block == nullptr || block->head == nullptr) return false;
    return block->head->object == this && (block->head->flags & rec_running) != 0;
}

// A wrapping object that claims the idle object takes fresh as its token
// and hands the old one back in fresh, to be let go outside the lock.
thread_t::entry_t thread_t::claim(token_t & fresh, std::uint32_t tid) noexcept {
    locktoken();
    void const * const h = token_.gethandle();
    bool const hot = h != nullptr && os::threadalive(h);
    bool const here = hot && (token_.getknob() & tidmask) == tid;
    entry_t entry = entry_t::refuse;
    if (claims_ == 0 && !hot) {
        claims_ = 1;
        if (isreal()) {
            entry = entry_t::start;
        } else {
            token_.swap(fresh);
            entry = entry_t::attach;
        }
    } else if (here) {
        if (isrunninghere()) {
            entry = entry_t::reenter;
        } else {
            ++claims_;
            entry = entry_t::nest;
        }
    }
    unlocktoken();
    return entry;
}

// A start that never got a thread gives its claim back.
void thread_t::unclaim() noexcept {
    locktoken();
    claims_ = 0;
    unlocktoken();
}

bool thread_t::execute() {
    std::uint32_t const tid = os::threadid();
    token_t fresh;
    if (isfake()) {
        // The token a wrapping object holds while it runs here.
        void const * const h = os::threadself();
        if (h == nullptr) return false;
        token_t(tokendata_t{this, h, tok_thread | tid}).swap(fresh);
    }
    entry_t const entry = claim(fresh, tid);
    {
        token_t done;
        done.swap(fresh);  // the token let go of, or the one not taken
    }
    switch (entry) {
        case entry_t::start:
            return osexecute();
        case entry_t::reenter:
            return doexecute();
        case entry_t::attach:
        case entry_t::nest:
            return runclaimed();
        case entry_t::refuse:
            break;
    }
    return false;
}

// Runs the procedure under a claim of this call; whatever way it ends, the
// claim goes with it.
bool thread_t::runclaimed() {
    struct release_t {
        thread_t * object;
        bool armed;
        ~release_t() {
            if (armed) object->release();
        }
    } guard{this, true};
    if (!doexecute()) return false;
    guard.armed = false;
    return shutdown();
}

// The run of a started thread, under the claim its creator took.
bool thread_t::runstarted() {
    if (!doexecute()) return false;
    return shutdown();
}

bool thread_t::osexecute() noexcept {
    threadstart_t start(this);
    if (!os::threadstart(stacksize_, &thread_t::osthreadmain, &start)) {
        unclaim();
        return false;
    }
    // A thread that fails before the handshake gives the claim back itself.
    return start.wait();
}

void thread_t::osthreadmain(void * arg) {
    threadstart_t * const start = static_cast<threadstart_t *>(arg);
    thread_t * const object = start->object;
    threadmain_t main{object, false};
    tl_main = &main;
    // Runs when the procedure is done, also while a thread exit unwinds.
    struct ending_t {
        threadmain_t & main;
        threadstart_t * start;
        ~ending_t() {
            if (start != nullptr) start->release(false);
            freeblock();
            if (!main.released) main.object->cleartoken();
            tl_main = nullptr;
        }
    } ending{main, start};

    void const * const h = os::threadself();
    if (h == nullptr) return;
    std::uint32_t const tid = os::threadid();
    object->settoken(tokendata_t{object, h, tok_thread | tid});
    if (threadblock_t * const block = osgetblock()) {
        if (threadrec_t * const r = block->push(object, h, tid)) {
            r->flags |= rec_base;
            block->nesting = 1;
        }
    }
    ending.start = nullptr;
    start->release(true);  // the creator's execute() returns from here
    object->runstarted();
}

threadblock_t * thread_t::osgetblock() noexcept {
    if (tl_block == nullptr) {
        tl_block = threadblock_t::make();
        if (tl_block != nullptr) {
            static thread_local blockreaper_t reaper;
            reaper.armed = true;
        }
    }
    return tl_block;
}

bool thread_t::osbegin() {
    threadblock_t * const block = osgetblock();
    if (block == nullptr) return false;
    if (!opensync()) return false;
    threadrec_t * r = block->head;
    if (r != nullptr && r->object == this) {
        if ((r->flags & rec_running) != 0) ++r->reentries;
    } else {
        bool const first = r == nullptr;
        r = block->push(this, os::threadself(), os::threadid());
        if (r == nullptr) {
            if (first && block->nesting == 0) freeblock();
            return false;
        }
        // The record's handle is only a name of the thread: no hold is kept.
        if (r->handle != nullptr) os::threadrelease(r->handle);
        block->nesting = first ? 1 : block->nesting + 1;
    }
    r->flags |= rec_running;
    refreshcurrent();

    typeid_t const vt = getvt();
    if (vt == tid_job) {
        r->flags |= rec_job;
    } else if (vt != tid_thread && curator_t::isvalid(tid_job) && curator_t::isvalid(vt)) {
        try {
            if (curator_t::lookup(tid_job).isbaseof(vt)) r->flags |= rec_job;
        } catch (error_t const &) {
            // A type whose bases cannot be walked is not a job.
        }
    }
    block_.store(block);
    return true;
}

bool thread_t::osend() noexcept {
    threadblock_t * const block = tl_block;
    if (block == nullptr) return false;
    threadrec_t * const r = block->head;
    if (r == nullptr || r->object != this) return false;
    if (r->reentries > 0) {
        --r->reentries;
        return true;
    }
    // An outer execution of the same object on this thread, with other
    // objects' procedures between, goes on with the block and the guard.
    bool outer = false;
    for (threadrec_t const * o = r->next; o != nullptr && !outer; o = o->next)
        outer = o->object == this && (o->flags & rec_running) != 0;
    if (!outer) {
        block_.store(nullptr);
        closesync();
    }
    if ((r->flags & rec_base) != 0) {
        r->flags &= ~rec_running;
        refreshcurrent();
        return true;
    }
    if (--block->nesting > 0) {
        block->pop();
        refreshcurrent();
    } else {
        freeblock();
    }
    return true;
}

bool thread_t::doexecute() {
    if (!osbegin()) return false;
    struct end_t {
        thread_t * object;
        ~end_t() { object->osend(); }
    } const end{this};
    for (;;) {
        try {
            threadproc();
            return true;
        } catch (error_t const & e) {
            std::uint32_t const code = e.geterrcode();
            if (code == err_rerun) continue;
            if (code == err_quiet) return true;
            if (!resilient()) throw;
        } catch (...) {
            // A thread that the system is ending unwinds through here: it
            // must go on unwinding, resilient or not.
            os::passforcedunwind();
            if (!resilient()) throw;
        }
    }
}

bool thread_t::shutdown() {
    if (noreturn()) {
        token_t const mine = copytoken();
        if (mine.isnil() || mine.getowner() != this) KVN_RAISE(err_range);
        cleartoken();
        exitcurrent(0);
    }
    release();
    return true;
}

void thread_t::exitcurrent(std::uint32_t code) {
    os::threadexit(code);
    KVN_RAISE(err_state);
}

bool thread_t::awaitcold(std::uint64_t nanos) noexcept {
    if (iscurrent()) return false;
    std::uint64_t const start = nanos == nolimit ? 0 : os::waitclockns();
    for (;;) {
        locktoken();
        void const * const h = token_.gethandle();
        if (h != nullptr) os::threadaddref(h);
        unlocktoken();
        if (h == nullptr) return true;
        // The stamp first: an end that comes after it moves it, so the wait
        // below cannot sleep through an end that the liveness test missed.
        std::uint32_t const stamp = os::threadstamp(h);
        if (!os::threadalive(h)) {
            os::threadrelease(h);
            return true;
        }

        std::uint64_t left = nolimit;
        if (nanos != nolimit) {
            std::uint64_t const spent = os::waitclockns() - start;
            left = spent >= nanos ? 0 : nanos - spent;
        }
        bool const moved = left != 0 && os::threadawait(h, stamp, left);
        os::threadrelease(h);
        if (!moved) return iscold();
    }
}

bool thread_t::join() noexcept { return awaitcold(nolimit); }

bool thread_t::join(period_t const & limit) { return awaitcold(limit.getnanosec()); }

bool thread_t::yield() noexcept {
    if (!iscurrent()) return false;
    return yieldcurrent();
}

bool thread_t::yieldcurrent() noexcept {
    os::threadyield();
    return true;
}

// ---- synchronisation -------------------------------------------------------------

threadsync_t * thread_t::holdsync() const noexcept {
    locktoken();
    threadsync_t * const sync = sync_;
    if (sync != nullptr) sync->holds.fetch_add(1, std::memory_order_relaxed);
    unlocktoken();
    return sync;
}

// A run that begins gets a fresh guard; one that is entered again, or runs
// nested in its own, keeps the guard it has. A copy of a running object
// holds the guard of the original's run and gets its own. Only the object's
// own thread sets or clears sync_ while it runs, so the test outside the
// lock holds.
bool thread_t::opensync() noexcept {
    threadsync_t * const now = sync_;
    if (now != nullptr && now->opener == this && !now->guard.iscancelled()) return true;
    threadsync_t * const fresh = new (std::nothrow) threadsync_t(this);
    if (fresh == nullptr) return false;
    locktoken();
    sync_ = fresh;
    unlocktoken();
    if (now != nullptr) now->drop();
    return true;
}

// The run ends: nobody finds the guard any more, and whoever waits for it or
// still holds it is let go.
void thread_t::closesync() noexcept {
    locktoken();
    threadsync_t * const sync = sync_;
    sync_ = nullptr;
    unlocktoken();
    if (sync == nullptr) return;
    sync->cancel();
    sync->drop();
}

bool thread_t::synchronize(bool nowait) noexcept {
    threadsync_t * const sync = holdsync();
    if (sync == nullptr) return false;
    bool const ok = nowait ? sync->guard.tryup() : sync->guard.awaitup();
    sync->drop();
    return ok;
}

bool thread_t::unsynchronize() noexcept {
    threadsync_t * const sync = holdsync();
    if (sync == nullptr) return false;
    bool const ok = sync->guard.down();
    sync->drop();
    return ok;
}

}  // namespace kvn
