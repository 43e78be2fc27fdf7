// The system-call seam: the fixed-type forms of the calls that need one and
// the by-name access to the table of oscall.h that tests use.
#include "posix/oscall.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <cstring>

namespace kvn::os {

namespace sys {

// The second futex address and the last value are fixed at null and 0, so op must be one that
// needs neither.
int sysfutex(std::uint32_t * word, int op, std::uint32_t value, timespec const * limit) noexcept {
    return int(::syscall(SYS_futex, word, op, value, limit, nullptr, 0));
}

int sysfcntl(int fd, int cmd, int arg) noexcept { return ::fcntl(fd, cmd, arg); }

// The mode is always passed on; the system ignores it unless flags can create a file.
int sysopen(char const * path, int flags, mode_t mode) noexcept { return ::open(path, flags, mode); }

int sysfcntllock(int fd, int cmd, struct flock * lock) noexcept { return ::fcntl(fd, cmd, lock); }

int sysioctl(int fd, std::uint32_t request, void * arg) noexcept { return ::ioctl(fd, request, arg); }
int syswinsize(int fd, bool set, struct winsize * size) noexcept {
    return set ? ::ioctl(fd, TIOCSWINSZ, size) : ::ioctl(fd, TIOCGWINSZ, size);
}

}  // namespace sys

namespace {

// The by-name view of one entry: its name and what can be done to it, each
// written once for every call by the templates below.
struct entryview_t {
    char const * name;
    sys::callindex_t index;
    syscallfn_t (*get)() noexcept;
    void (*set)(syscallfn_t fn) noexcept;  // null: the system's own
    void (*usestandin)() noexcept;
};

template <auto & Entry, auto Fn>
syscallfn_t getentry() noexcept {
    // The cast erases the call's type, so the pointer must be cast back to that type before it is
    // called.
    return reinterpret_cast<syscallfn_t>(Entry.load(std::memory_order_relaxed));
}

template <auto & Entry, auto Fn>
void setentry(syscallfn_t fn) noexcept {
    // Null selects Fn, so an entry never becomes null here and callers need no test. The compiler
    // cannot check that fn really has the call's type.
    Entry.store(fn != nullptr ? reinterpret_cast<decltype(Fn)>(fn) : Fn, std::memory_order_release);
}

template <auto & Entry, auto Fn, sys::callindex_t I, sys::failure_t How>
void usestandin() noexcept {
    Entry.store(&sys::standin_t<Fn, I, How>::call, std::memory_order_release);
}

// Rows follow the order of KVN_SYSCALLS, as callindex_t does, so a row's position equals its
// index: clock_gettime is 0, getrandom 1.
constexpr entryview_t views[] = {
#define KVN_SYSCALL_VIEW(name, fn, fails)                                                           \
    {#name, sys::call_##name, &getentry<sys::name##_entry, &fn>, &setentry<sys::name##_entry, &fn>, \
     &usestandin<sys::name##_entry, &fn, sys::call_##name, sys::failure_t::fails>},
    KVN_SYSCALLS(KVN_SYSCALL_VIEW)
#undef KVN_SYSCALL_VIEW
};
static_assert(sizeof(views) / sizeof(views[0]) == sys::callcount);

// The result points into views, which lets nextsyscall step to the neighbouring row.
entryview_t const * find(char const * name) noexcept {
    if (name == nullptr) return nullptr;
    for (entryview_t const & v : views)
        if (std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

void clearplan(sys::plan_t & plan) noexcept {
    plan.pass.store(0, std::memory_order_relaxed);
    plan.fail.store(0, std::memory_order_relaxed);
    plan.calls.store(0, std::memory_order_relaxed);
    plan.error.store(0, std::memory_order_relaxed);
}

}  // namespace

syscallfn_t getsyscall(char const * name) noexcept {
    entryview_t const * const v = find(name);
    return v != nullptr ? v->get() : nullptr;
}

// The entry's plan stays as it was, so syscallcount still gives the old count afterwards.
bool setsyscall(char const * name, syscallfn_t fn) noexcept {
    entryview_t const * const v = find(name);
    if (v == nullptr) return false;
    v->set(fn);
    return true;
}

// Null starts the walk and the last row ends it with null; an unknown name gives null too.
char const * nextsyscall(char const * name) noexcept {
    if (name == nullptr) return views[0].name;
    entryview_t const * const v = find(name);
    if (v == nullptr || v + 1 == std::end(views)) return nullptr;
    return v[1].name;
}

// For "read" with EIO, fail 2 and pass 1, the first call reaches the system, the next two return
// -1 with EIO, and the fourth reaches the system again.
bool failsyscall(char const * name, int error, std::uint32_t fail, std::uint32_t pass) noexcept {
    entryview_t const * const v = find(name);
    if (v == nullptr) return false;
    sys::plan_t & plan = sys::plans[v->index];
    // The plan is whole before the stand-in can read it.
    plan.error.store(error, std::memory_order_relaxed);
    plan.pass.store(pass, std::memory_order_relaxed);
    plan.fail.store(fail, std::memory_order_relaxed);
    plan.calls.store(0, std::memory_order_relaxed);
    // This replaces a function set by setsyscall; calls the plan lets through go to the system's
    // function, not to that one.
    v->usestandin();
    return true;
}

std::uint32_t syscallcount(char const * name) noexcept {
    entryview_t const * const v = find(name);
    return v != nullptr ? sys::plans[v->index].calls.load(std::memory_order_relaxed) : 0;
}

// Counts are cleared too, so a test must read syscallcount first.
void resetsyscalls() noexcept {
    for (entryview_t const & v : views) {
        v.set(nullptr);
        clearplan(sys::plans[v.index]);
    }
}

}  // namespace kvn::os
