// POSIX bodies of threads.
//
// A thread handle is a record shared by every token that names the thread
// and by the thread itself. Liveness is a flag of its own in the record,
// set while the thread runs and cleared just before it lets go of the
// record; the exit code sits beside it and never decides liveness.
//
// pthreads must be joined or detached exactly once. The thread's own hold on
// its record ends last thing; whoever then drops the last hold settles the
// thread: another thread joins it (it has ended its work, so the join only
// waits for it to return), the thread itself detaches itself. Threads the
// library did not start (the main thread, threads of other code) get a
// record on first use, marked ended by a thread-local destructor when they
// exit; they are never joined or detached here.
#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

namespace {

struct threadrecord_t {
    std::atomic<std::uint32_t> holds{1};
    std::atomic<bool> alive{true};
    bool started = false;  // by threadstart: joined or detached at the end
    pthread_t self{};
    std::uint32_t tid = 0;
    std::uint32_t exitcode = 0;
    void (*main)(void *) = nullptr;
    void * arg = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::uint32_t stamp = 0;  // under lock
};

threadrecord_t * recordof(void const * h) noexcept { return static_cast<threadrecord_t *>(const_cast<void *>(h)); }

std::uint32_t systemtid() noexcept { return std::uint32_t(syscall(SYS_gettid)); }

void bump(threadrecord_t * r) noexcept {
    {
        std::lock_guard<std::mutex> hold(r->lock);
        ++r->stamp;
    }
    r->changed.notify_all();
}

// Marks the thread ended and wakes every waiter.
void markended(threadrecord_t * r) noexcept {
    {
        std::lock_guard<std::mutex> hold(r->lock);
        r->alive.store(false, std::memory_order_release);
        ++r->stamp;
    }
    r->changed.notify_all();
}

// Drops one hold; the last one settles a started thread and frees the record.
void drop(threadrecord_t * r) noexcept {
    if (r->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (r->started) {
        if (pthread_equal(r->self, pthread_self()))
            sys::pthread_detach(r->self);
        else
            sys::pthread_join(r->self, nullptr);
    }
    delete r;
}

// The calling thread's record: set by the start routine of a started
// thread, made on first use for any other thread, which the destructor then
// marks ended at the thread's exit.
struct currentthread_t {
    threadrecord_t * record = nullptr;
    bool foreign = false;
    ~currentthread_t() {
        if (record != nullptr && foreign) {
            threadrecord_t * const r = record;
            record = nullptr;
            markended(r);
            drop(r);
        }
    }
};

thread_local currentthread_t current;

// A child process made by fork runs on a copy of the forking thread, whose
// record still holds the parent's thread id; the child's own replaces it.
void refreshtid() noexcept {
    if (current.record != nullptr) current.record->tid = systemtid();
}
[[maybe_unused]] int const forkhook = pthread_atfork(nullptr, nullptr, &refreshtid);

threadrecord_t * currentrecord() noexcept {
    if (current.record == nullptr) {
        threadrecord_t * const r = new (std::nothrow) threadrecord_t;
        if (r == nullptr) return nullptr;
        r->self = pthread_self();
        r->tid = systemtid();
        current.record = r;
        current.foreign = true;
    }
    return current.record;
}

// Ends a started thread's own hold when its start routine leaves, by a
// return or by the unwinding of a thread exit.
struct finisher_t {
    threadrecord_t * record;
    ~finisher_t() {
        current.record = nullptr;
        markended(record);
        drop(record);
    }
};

void * startroutine(void * arg) {
    threadrecord_t * const r = static_cast<threadrecord_t *>(arg);
    r->tid = systemtid();
    current.record = r;
    current.foreign = false;
    finisher_t const finish{r};
    r->main(r->arg);
    return nullptr;
}

}  // namespace

bool threadstart(std::uint32_t stacksize, void (*main)(void *), void * arg) noexcept {
    threadrecord_t * const r = new (std::nothrow) threadrecord_t;
    if (r == nullptr) return false;
    r->started = true;
    r->main = main;
    r->arg = arg;
    // The creator holds the record too until it has stored the thread's
    // pthread_t, which the last holder needs to settle the thread.
    r->holds.store(2, std::memory_order_relaxed);

    pthread_attr_t attr;
    if (sys::pthread_attr_init(&attr) != 0) {
        delete r;
        return false;
    }
    bool ok = true;
    if (stacksize != 0) {
        std::size_t const page = pagesize();
        std::size_t size = stacksize < PTHREAD_STACK_MIN ? std::size_t(PTHREAD_STACK_MIN) : std::size_t(stacksize);
        size = (size + page - 1) / page * page;
        ok = sys::pthread_attr_setstacksize(&attr, size) == 0;
    }
    pthread_t self{};
    if (ok) ok = sys::pthread_create(&self, &attr, &startroutine, r) == 0;
    sys::pthread_attr_destroy(&attr);
    if (!ok) {
        delete r;
        return false;
    }
    r->self = self;
    drop(r);
    return true;
}

void const * threadself() noexcept {
    threadrecord_t * const r = currentrecord();
    if (r == nullptr) return nullptr;
    r->holds.fetch_add(1, std::memory_order_relaxed);
    return r;
}

void const * threadaddref(void const * h) noexcept {
    recordof(h)->holds.fetch_add(1, std::memory_order_relaxed);
    return h;
}

bool threadrelease(void const * h) noexcept {
    drop(recordof(h));
    return true;
}

std::uint32_t threadstamp(void const * h) noexcept {
    threadrecord_t * const r = recordof(h);
    std::lock_guard<std::mutex> hold(r->lock);
    return r->stamp;
}

void threadnotify(void const * h) noexcept { bump(recordof(h)); }

bool threadalive(void const * h) noexcept { return recordof(h)->alive.load(std::memory_order_acquire); }

bool threadexitcode(void const * h, std::uint32_t & code) noexcept {
    threadrecord_t * const r = recordof(h);
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->alive.load(std::memory_order_relaxed)) return false;
    code = r->exitcode;
    return true;
}

bool threadawait(void const * h, std::uint32_t stamp, std::uint64_t nanos) noexcept {
    threadrecord_t * const r = recordof(h);
    std::unique_lock<std::mutex> hold(r->lock);
    auto const moved = [&] { return r->stamp != stamp; };
    if (nanos == ~std::uint64_t(0)) {
        r->changed.wait(hold, moved);
        return true;
    }
    // A limit past any real wait is no limit.
    std::uint64_t const most = std::uint64_t(365) * 24 * 3600 * 1000000000ull;
    return r->changed.wait_for(hold, std::chrono::nanoseconds(nanos > most ? most : nanos), moved);
}

bool threadexit(std::uint32_t code) {
    threadrecord_t * const r = current.record;
    if (r == nullptr || current.foreign) return false;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        r->exitcode = code;
    }
    pthread_exit(nullptr);
}

std::uint32_t threadid() noexcept {
    threadrecord_t * const r = current.record;
    return r != nullptr ? r->tid : systemtid();
}

std::uint32_t threadpid() noexcept { return std::uint32_t(getpid()); }

bool threadsignal(std::uint32_t tid, std::int32_t number) noexcept {
    if (tid == 0 || tid > std::uint32_t(INT_MAX)) return false;
    return sys::tgkill(getpid(), pid_t(tid), number) == 0;
}

void threadyield() noexcept { sched_yield(); }

bool threadgetpriority(std::uint32_t tid, std::int32_t & priority) noexcept {
    // getpriority answers -1 both as a value and as a failure; errno tells.
    errno = 0;
    int const value = sys::getpriority(PRIO_PROCESS, id_t(tid));
    if (value == -1 && errno != 0) return false;
    priority = value;
    return true;
}

bool threadsetpriority(std::uint32_t tid, std::int32_t priority) noexcept {
    return sys::setpriority(PRIO_PROCESS, id_t(tid), priority) == 0;
}

// glibc ends a thread by unwinding its stack with an exception of its own;
// a handler that ends without rethrowing it aborts the process. That
// exception is not a C++ object: the reference a handler binds to it is
// null, which the null check of the undefined-behaviour sanitizer would
// report, so that check is off here.
__attribute__((no_sanitize("null"))) void passforcedunwind() {
    try {
        throw;
    } catch (abi::__forced_unwind const &) {
        throw;
    } catch (...) {}
}

}  // namespace kvn::os
