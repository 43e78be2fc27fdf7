// task_t and job_t: cooperative tasks, each with a stack of its own, run one
// at a time on the one system thread of a job. A task gives up the thread
// only by yielding, sleeping, being suspended or ending; the job's scheduler
// then picks the next task by its clock (a countdown from its priority, so
// a smaller priority means a more frequent turn) and switches stacks, with
// no call to the kernel and no lock. The tasks of one job share its
// job-local store of named values. For programs that want many light
// activities on one thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "adt/containers/adtcat.h"
#include "adt/handles/adttpl.h"
#include "adt/system/adtthd.h"
#include "adt/time/adtdte.h"
#include "adt/types/adtbuf.h"

namespace kvn {

namespace os {
struct taskctx_t;
}

class job_t;
class union_t;

enum taskstat_t : std::uint32_t {
    tks_made = 0,        // not yet given to a job
    tks_ready = 1,       // waits for its turn
    tks_suspended = 2,   // passed over until resumed
    tks_active = 3,      // the one running
    tks_ended = 4,       // its procedure has returned
    tks_terminated = 5,  // told to end; runs on until it notices
    tks_aborted = 6,     // told to end while it ran, from another thread
    tks_sleeping = 7,    // waits for its wake date
};

class KVN_API task_t {
    KVN_ROOT_IDENTITY(tid_task)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static task_t const & sample();
    static bias_t compare(task_t const &, task_t const &) noexcept { return bias_t(); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The smallest stack a task gets, and the step its size is rounded to.
    static constexpr std::uint32_t minstack = 0x40000;
    static constexpr std::uint32_t stackstep = 32;

    // Everything 0, status made.
    task_t() noexcept;
    // Clock 0, status ready, no context yet.
    task_t(std::uint32_t stacksize, std::uint32_t priority) noexcept;
    // Every field. A task whose context has never run gets a fresh context
    // of its own, prepared as the original's was; a task that has started
    // cannot be copied (its stack holds addresses of itself): raises
    // err_active.
    task_t(task_t const & other);
    task_t & operator=(task_t const & other);
    // Releases the context.
    virtual ~task_t();

    // The task's work; does nothing here. Exceptions that leave it end the
    // task quietly.
    virtual void taskproc();

    // ---- status ----
    taskstat_t getstatus() const noexcept { return taskstat_t(status_.load(std::memory_order_acquire)); }
    // The wake date lies before now.
    bool isdue() const;
    bool issuspd() const noexcept { return getstatus() == tks_suspended; }
    bool isactive() const noexcept { return getstatus() == tks_active; }
    bool istermd() const noexcept { return getstatus() == tks_terminated; }
    bool isabrtd() const noexcept { return getstatus() == tks_aborted; }
    bool isended() const noexcept { return getstatus() == tks_ended; }
    // Ready, active, terminated, aborted or sleeping: the scheduler looks
    // at it.
    bool istickable() const noexcept;
    // A sleeping task whose wake date has not come.
    bool isdozing() const;
    // False when terminated, aborted or not tickable; else suspended, true.
    // The task runs on until it next yields.
    bool suspend() noexcept;
    // A suspended task becomes ready, true; false for any other status.
    bool resume() noexcept;
    // Takes effect at the next clock reset.
    void setpriority(std::uint32_t p) noexcept { priority_ = p; }
    std::uint32_t getpriority() const noexcept { return priority_; }
    std::uint32_t getclock() const noexcept { return clock_; }
    date_t const & getwakedate() const noexcept { return wake_; }
    // The requested stack size, and the size of the stack the task got (0
    // without one of its own).
    std::uint32_t getstacksize() const noexcept { return stacksize_; }
    std::uint32_t getstackroom() const noexcept { return context_.getsize(); }
    // The bytes left on the task's stack below its saved stack pointer,
    // less one word; 0 without a stack of its own.
    std::uint32_t getstackspace() const noexcept;

    // The stack size a request gets: at least minstack, rounded up to a
    // multiple of stackstep. Raises err_noroom when that overflows.
    static std::uint32_t roundstack(std::uint32_t requested);
    static bool hasupstack() noexcept { return false; }
    static bool hasdnstack() noexcept { return true; }

protected:
    // False when the calling thread runs no job or this task is terminated
    // or aborted: the task's signal to leave its procedure. Otherwise lets
    // the job's other tasks run and answers true when this task's turn
    // comes again.
    bool yield();
    // Sleeps until the date, or for the period, letting the others run.
    bool sleeptill(date_t const & when);
    bool sleepfor(period_t const & p);
    // Raises err_noroom when the stack space is n bytes or less.
    void chkstackspace(std::uint32_t n) const;

    // The job-local store of the calling thread's job; false without one.
    static bool jlshas(string_t const & name, typeid_t type);
    static bool jlsfree(string_t const & name, typeid_t type);
    static bool jlsget(string_t const & name, union_t & u);
    static bool jlsset(string_t const & name, union_t const & u);
    static bool jlsalloc(string_t const & name, union_t & u, bool replace);
    // The robin counter of the calling thread's job; 0 without one.
    static std::uint32_t getrobin();

private:
    friend class job_t;

    // Resets the clock and makes the context: a stack of its own (own) or
    // the thread's (a job's own context). False when it cannot be made.
    bool preparectx(bool own);
    void freectx() noexcept;
    void resetclock() noexcept { clock_ = priority_ == 0 ? 1 : priority_; }
    // Only for a task no other thread can reach yet, and for the end,
    // after which nothing changes the status again.
    void setstatus(taskstat_t s) noexcept { status_.store(s, std::memory_order_release); }
    // from becomes to in one compare-exchange; false, changing nothing,
    // when the status is not from.
    bool movestatus(taskstat_t from, taskstat_t to) noexcept;
    // Switches from this task to `to`, the scheduler's step 1, 2 and the
    // switch itself; false when the switch failed.
    bool activatectx(task_t & to);
    static void entryproc(void * self);

    date_t wake_;
    std::uint32_t clock_;
    std::uint32_t priority_;
    std::uint32_t stacksize_;
    buffer_t context_;  // the task's stack
    std::atomic<std::uint32_t> status_;
    os::taskctx_t * ctx_;
    bool ownstack_;
    bool started_;
};

using task_p = handle_t<task_t>;

class KVN_API job_t : public thread_t {
    KVN_IDENTITY(tid_job)

public:
    static constexpr bool memsetable() noexcept { return false; }
    // Jobs have no order for containers: the static compare answers
    // undetermined, while comparewith orders them as threads.
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static job_t const & sample();
    bias_t comparewith(job_t const & other) const noexcept { return thread_t::comparewith(other); }
    static bias_t compare(job_t const &, job_t const &) noexcept { return bias_t(); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // As thread_t's.
    job_t() noexcept;
    job_t(std::uint32_t stacksize, std::uint32_t threadno, bool fake) noexcept;
    // The thread part of other; no tasks.
    job_t(job_t const & other, std::uint32_t threadno, bool fake) noexcept;
    // The thread part, the counter and the store. The tasks are not copied
    // once the job has made its own context: they would share its stacks.
    job_t(job_t const & other);
    job_t & operator=(job_t const & other);
    ~job_t() noexcept(false) override;

    // When the job has tasks, runs them until none is left to run but the
    // job's own context; then the procedure returns.
    void threadproc() override;
    // Called on every scheduler pass over the job's own context.
    virtual void doidle();
    // The scheduler: picks the next task and switches to it, or lets the
    // running one go on.
    virtual void dotaskswitch();

    // Adds a copy of t (of its actual class, made by its type's descriptor)
    // with a stack of its own; its position, nil when it could not be
    // made. The first spawn also makes the job's own context.
    // REQUIRES: t has not started; called on the job's thread, or before
    // the job runs.
    pos_t spawn(task_t const & t);
    // Marks the task at p to end: terminated, or aborted when it is the
    // running task and the caller another thread. A task that aborts itself
    // ends at once. False, changing nothing, for a task that has ended,
    // without tasks, for an unknown position or while the job's own context
    // runs.
    bool abort(pos_t & p);

    // The job the calling thread runs now; null when none.
    static job_t * lookup() noexcept;

    bool hastasks() const noexcept { return !tasks_.empty(); }
    std::uint32_t getrobin() const noexcept { return robin_; }
    pos_t getfirsttask() const noexcept { return posof(first_); }
    pos_t getactivetask() const noexcept { return posof(active_.load(std::memory_order_acquire)); }
    pos_t gettaskat(std::uint32_t n) const noexcept { return posof(n); }
    pos_t gettaskafter(pos_t const & p) const noexcept;
    pos_t findtask(std::uint32_t id) const noexcept { return posof(id); }
    std::uint32_t gettaskid(pos_t const & p) const noexcept { return p.getoffset(); }
    task_t const * gettaskhdl(pos_t const & p) const noexcept;
    std::uint32_t getstksize(pos_t const & p) const noexcept;
    std::uint32_t getstkspace(pos_t const & p) const noexcept;
    taskstat_t getstatus(pos_t const & p) const noexcept;

    // ---- the job-local store ----
    bool lshas(string_t const & name, typeid_t type) const { return store_.contains(name, type); }
    bool lsfree(string_t const & name, typeid_t type) { return store_.release(name, type); }
    bool lsget(string_t const & name, union_t & u) const { return store_.retrieve(name, u); }
    bool lsset(string_t const & name, union_t const & u) { return store_.replace(name, u); }
    bool lsalloc(string_t const & name, union_t & u, bool replace) { return store_.allocate(name, u, replace); }

protected:
    // The task handle at p; raises err_position when p names none.
    task_p gettask(pos_t const & p) const;
    task_t & gettaskref(pos_t const & p) const;

private:
    friend class task_t;
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    struct node_t {
        task_p handle;
        task_t * task;
    };

    pos_t posof(std::uint32_t i) const noexcept { return i < tasks_.size() ? pos_t(0, i) : pos_t(); }
    std::uint32_t indexof(pos_t const & p) const noexcept;
    std::uint32_t nextof(std::uint32_t i) const noexcept { return i + 1 == tasks_.size() ? 0 : i + 1; }
    // One walk of the ring from the active task: the chosen task (none when
    // nothing was chosen) and whether another walk is wanted.
    std::uint32_t walkring(bool & again, bool & dozing);
    // Sleeps the thread until the first wake date of a dozing task.
    void awaitwake() const;
    void switchto(std::uint32_t cur, std::uint32_t next);

    std::atomic<std::uint32_t> active_;
    std::uint32_t first_;
    std::uint32_t robin_;
    std::vector<node_t> tasks_;
    catalog_t store_;
    // Guards the list against abort() from another thread while spawn adds.
    mutable std::mutex listlock_;
};

}  // namespace kvn
