// thread_t: the library's thread object. A derived class overrides the
// thread procedure; execute() either starts a new system thread that runs it
// (a real object) or runs it on the calling thread (a wrapping object, made
// by the default constructor: the main program and the test main run under
// one). Every wait object of the library asks getcurrent() for the calling
// thread's object and refuses to work on a thread that has none.
//
// A thread that runs under execute() has a per-thread block: a private 1 MiB
// heap (osgetlocal) holding the records that tell which thread object the
// thread runs now. While the procedure runs, the object also has a guard
// that other threads raise through synchronize(); it outlives the thread,
// which cancels it as it ends.
//
// An object runs on one thread at a time: execute() claims it under the
// object's token lock, so of two threads executing one idle object at once
// one wins and the other answers false.
#pragma once

#include "adt/containers/adtpos.h"
#include "adt/system/adtatm.h"
#include "adt/system/adttok.h"

namespace kvn {

class heap_t;
class period_t;
struct threadblock_t;
struct threadsync_t;

class KVN_API thread_t : public object_t {
    KVN_ROOT_IDENTITY(tid_thread)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared wrapping object that never runs.
    static thread_t const & sample();

    // ---- construction and identity ----

    // A wrapping object: stack size 0, thread number 0.
    thread_t() noexcept;
    // stacksize 0 asks for the platform's default; threadno is the caller's
    // own number (the library never reads it); fake makes a wrapping object.
    thread_t(std::uint32_t stacksize, std::uint32_t threadno, bool fake) noexcept;
    // The block pointer, token (duplicated) and stack size of other, with the
    // given number and wrapping flag.
    thread_t(thread_t const & other, std::uint32_t threadno, bool fake) noexcept;
    // Copy every field; the token's handle is duplicated.
    thread_t(thread_t const & other) noexcept;
    thread_t & operator=(thread_t const & other) noexcept;
    // Raises err_active when the object's thread still runs (ishot()),
    // unless another exception is unwinding the stack: a destructor never
    // raises then.
    virtual ~thread_t() noexcept(false);

    // The thread procedure; does nothing here.
    virtual void threadproc();
    // True: the thread ends at once when its procedure is done (shutdown()).
    virtual bool noreturn() const { return false; }
    // True: the procedure runs again after any error it raises.
    virtual bool resilient() const { return false; }

    // A new wrapping object (stack size 0, thread number 0).
    static thread_t fakecurrent() noexcept;

    // Comparisons are those of the tokens.
    bias_t comparewith(thread_t const & other) const noexcept;
    static bias_t compare(thread_t const & a, thread_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(thread_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(thread_t const & o) const noexcept { return !comparewith(o).eq(); }

    // ---- state ----

    // Cold: the token is empty, or the thread it names has ended. Liveness
    // is kept by the platform beside the exit code, so no exit code makes a
    // finished thread look alive.
    bool iscold() const noexcept;
    bool ishot() const noexcept { return !iscold(); }
    bool isfake() const noexcept { return getthreadf(flag_fake); }
    bool isreal() const noexcept { return !isfake(); }
    // The token names the calling thread.
    bool iscurrent() const noexcept;
    // This object started the thread its token names and that thread runs;
    // a copy shares the token but owns nothing.
    bool ownsthread() const noexcept;
    // The per-thread block is set: the procedure runs under execute().
    bool hasctx() const noexcept;
    // The system id of the object's thread; 0 when the token is empty.
    std::uint32_t getosid() const noexcept;
    // The object's identity across processes: {this object's address, the
    // current process id}. The shared locks record their holders by it.
    hdloff_t getid() const noexcept;
    // The exit code of the thread the token names once that thread has
    // ended; false while it runs or when the token is empty. A started
    // object's own token is cleared when its thread ends, so a copy made
    // while it ran is what still tells the code afterwards.
    bool getexitcode(std::uint32_t & code) const noexcept;

    std::uint32_t getthreadno() const noexcept { return threadno_; }
    std::uint32_t getstacksize() const noexcept { return stacksize_; }

    // The object the calling thread runs now, null on a thread that runs no
    // procedure under execute(). Reads only the thread-local block, its
    // newest record and that record's flags.
    static thread_t * getcurrent() noexcept;
    // getcurrent() as an identity across processes: {that object, the
    // current process id}, or nil ({0, 0}) when getcurrent() is null.
    static hdloff_t getcurrentid() noexcept;
    // The system id of the calling thread.
    static std::uint32_t getcurrentosid() noexcept;
    // The calling thread's private heap while a procedure runs under
    // execute() on it, else null. Only its own thread touches it.
    static heap_t * osgetlocal() noexcept;

    // The platform's scheduling priority of the thread (its nice value
    // here); 0 unless the token was opened by this object.
    std::int32_t getpriority() const noexcept;
    // False unless the token was opened by this object, or when the system
    // refuses (raising a thread's priority needs the privilege to).
    bool setpriority(std::int32_t priority) noexcept;

    // ---- running ----

    // Real object, cold: starts a new thread running the procedure; true
    // when it started. Real object, hot: on its own thread runs the
    // procedure there; from another thread false. Wrapping object: runs the
    // procedure on the calling thread; true when it ran to its end; false,
    // running nothing, while it runs on another thread. An error that passes
    // out of a wrapping object's procedure leaves it cold. Of several threads
    // that execute one idle object at once, one starts or runs it and the
    // others answer false.
    bool execute();
    // Waits, without a time limit, until the object is cold; false at once
    // when called on the object's own thread.
    bool join() noexcept;
    // The same, giving up after the period: false when still hot then.
    // Raises err_range for a period of an unknown unit.
    bool join(period_t const & limit);
    // On the object's own thread gives up the time slice; else false.
    bool yield() noexcept;
    // Gives up the rest of the calling thread's time slice; true.
    static bool yieldcurrent() noexcept;

protected:
    static constexpr std::uint32_t flag_fake = 1;

    // The procedure with its restart rules: err_rerun runs it again,
    // err_quiet ends it with true, other errors (and anything else thrown)
    // run it again for a resilient thread and otherwise pass on. False
    // without running it when the thread has no per-thread block.
    bool doexecute();
    // noreturn(): ends the calling thread at once (exit code 0) when this
    // object opened the token, else raises err_range; raises err_state on a
    // thread the library did not start, which it cannot end. Otherwise ends
    // this execution of the procedure and, unless an outer execution of the
    // same object on this thread still runs, clears the token (the object
    // reads cold from here); true.
    bool shutdown();
    // Ends the calling thread at once with the exit code; the thread's
    // cleanup runs as it unwinds. Raises err_state on a thread the library
    // did not start.
    [[noreturn]] static void exitcurrent(std::uint32_t code);

    // Raises err_active while the thread this object started or wraps still
    // runs (the destructor's check). A copy never raises: the thread is not
    // its own.
    void chkiscold() const;

    // Raises the guard of the running procedure (tryup with nowait, else
    // awaitup without limit); false when the procedure does not run. A thread
    // that ends cancels the guard, so a caller still waiting for it then, or
    // asking later, is refused.
    bool synchronize(bool nowait) noexcept;
    // Lowers it; false when the caller does not hold it or the procedure
    // has ended.
    bool unsynchronize() noexcept;

    std::uint32_t getthreadf() const noexcept { return flags_.echo(); }
    bool getthreadf(std::uint32_t mask) const noexcept { return (flags_.echo() & mask) != 0; }
    // Each change is one compare-exchange of the whole word, tried again
    // until no other change came between: bits that other threads change
    // meanwhile are kept.
    void setthreadf(std::uint32_t mask, bool on) noexcept;
    void setthreadf(std::uint32_t on, std::uint32_t off) noexcept;

private:
    enum class entry_t : std::uint8_t;

    entry_t claim(token_t & fresh, std::uint32_t tid) noexcept;
    void unclaim() noexcept;
    bool runclaimed();
    bool runstarted();
    bool osexecute() noexcept;
    bool osbegin();
    bool osend() noexcept;
    static void osthreadmain(void * start);
    static threadblock_t * osgetblock() noexcept;
    bool isrunninghere() const noexcept;
    bool awaitcold(std::uint64_t nanos) noexcept;
    void settoken(tokendata_t const & data) noexcept;
    token_t copytoken() const noexcept;
    void release() noexcept;
    void cleartoken() noexcept;
    void locktoken() const noexcept;
    void unlocktoken() const noexcept;
    threadsync_t * holdsync() const noexcept;
    bool opensync() noexcept;
    void closesync() noexcept;

    std::atomic<threadblock_t *> block_;
    token_t token_;
    std::uint32_t threadno_;
    std::uint32_t stacksize_;
    atomval_t flags_;
    // The executions of the procedure open on the object's thread (a start
    // under way counts as one); 0 when the object is idle. Under tokenlock_.
    std::uint32_t claims_;
    // The guard of the running procedure, shared with copies made meanwhile;
    // null when the procedure does not run. Under tokenlock_.
    threadsync_t * sync_;
    // Guards token_, claims_ and sync_, which the object's own thread sets
    // and clears while others read them.
    mutable std::atomic_flag tokenlock_;
};

}  // namespace kvn
