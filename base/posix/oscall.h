// The system-call table of the platform layer, private to its bodies: one
// entry for every call that can fail, through which the bodies make the call
// (sys::mmap(...) instead of mmap(...)). An entry is the function the call
// goes to now, the system's own unless a test put another in its place
// through the seam of osbody.h; the entries start at the system's functions
// before any code runs, so even the load-time start calls through them.
// A call costs one relaxed load more than a direct one.
//
// Each call is listed once, below, with how it reports a failure; the typed
// call, the entry, its planned-fault stand-in and the entry's name come from
// that one list.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "posix/osbody.h"

// The C library's attributes on its declarations (nonnull,
// warn_unused_result) do not carry over into a pointer's type when the type
// is a template argument, and the compiler says so for every entry. The
// warning stays off for the rest of each source that includes this header,
// and only the layer's own sources do.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace kvn::os::sys {

// How a call reports failure: -1, a null pointer or MAP_FAILED with errno
// set, or (the pthread calls) the error number as its result.
enum class failure_t : std::uint8_t { minusone, null, mapfailed, errorcode };

// Calls whose own declaration cannot go in the table (variadic, or reached
// through syscall), each with a fixed type of its own.
// sysfutex(word, op, value, limit): a wait or wake on word; -1 with errno.
int sysfutex(std::uint32_t * word, int op, std::uint32_t value, timespec const * limit) noexcept;
// fcntl(fd, cmd, arg) for the commands that take an int or nothing.
int sysfcntl(int fd, int cmd, int arg) noexcept;
// open(path, flags, mode).
int sysopen(char const * path, int flags, mode_t mode) noexcept;
// fcntl(fd, cmd, lock) for the record-lock commands.
int sysfcntllock(int fd, int cmd, struct flock * lock) noexcept;
// ioctl(fd, request, arg) for the requests that take a pointer or nothing.
int sysioctl(int fd, std::uint32_t request, void * arg) noexcept;
// pidfd_open(pid, flags) and pidfd_send_signal(pidfd, sig, info, flags),
// reached through syscall (the C library's header lacks C linkage).
int syspidfdopen(pid_t pid, unsigned int flags) noexcept;
int syspidfdsignal(int pidfd, int sig, siginfo_t * info, unsigned int flags) noexcept;
// ioctl(fd, TIOCSWINSZ when set, else TIOCGWINSZ, size): a terminal's
// window size.
int syswinsize(int fd, bool set, struct winsize * size) noexcept;

// The table: the entry's name (the call's own), its function, its failure.
#define KVN_SYSCALLS(X)                                                  \
    X(clock_gettime, ::clock_gettime, minusone)                          \
    X(getrandom, ::getrandom, minusone)                                  \
    X(gmtime_r, ::gmtime_r, null)                                        \
    X(localtime_r, ::localtime_r, null)                                  \
    X(setenv, ::setenv, minusone)                                        \
    X(unsetenv, ::unsetenv, minusone)                                    \
    X(futex, ::kvn::os::sys::sysfutex, minusone)                         \
    X(sysconf, ::sysconf, minusone)                                      \
    X(mmap, ::mmap, mapfailed)                                           \
    X(munmap, ::munmap, minusone)                                        \
    X(mprotect, ::mprotect, minusone)                                    \
    X(madvise, ::madvise, minusone)                                      \
    X(malloc, ::malloc, null)                                            \
    X(calloc, ::calloc, null)                                            \
    X(realloc, ::realloc, null)                                          \
    X(pipe2, ::pipe2, minusone)                                          \
    X(eventfd, ::eventfd, minusone)                                      \
    X(posix_spawn, ::posix_spawn, errorcode)                             \
    X(pidfd_open, ::kvn::os::sys::syspidfdopen, minusone)                \
    X(pidfd_send_signal, ::kvn::os::sys::syspidfdsignal, minusone)       \
    X(waitid, ::waitid, minusone)                                        \
    X(sigaction, ::sigaction, minusone)                                  \
    X(read, ::read, minusone)                                            \
    X(write, ::write, minusone)                                          \
    X(ppoll, ::ppoll, minusone)                                          \
    X(tcgetattr, ::tcgetattr, minusone)                                  \
    X(tcsetattr, ::tcsetattr, minusone)                                  \
    X(tcflush, ::tcflush, minusone)                                      \
    X(tcflow, ::tcflow, minusone)                                        \
    X(ioctl, ::kvn::os::sys::sysioctl, minusone)                         \
    X(posix_openpt, ::posix_openpt, minusone)                            \
    X(grantpt, ::grantpt, minusone)                                      \
    X(unlockpt, ::unlockpt, minusone)                                    \
    X(ptsname_r, ::ptsname_r, errorcode)                                 \
    X(flock, ::flock, minusone)                                          \
    X(dup2, ::dup2, minusone)                                            \
    X(fcntllock, ::kvn::os::sys::sysfcntllock, minusone)                 \
    X(pthread_attr_init, ::pthread_attr_init, errorcode)                 \
    X(pthread_attr_setstacksize, ::pthread_attr_setstacksize, errorcode) \
    X(pthread_attr_destroy, ::pthread_attr_destroy, errorcode)           \
    X(pthread_create, ::pthread_create, errorcode)                       \
    X(pthread_join, ::pthread_join, errorcode)                           \
    X(pthread_detach, ::pthread_detach, errorcode)                       \
    X(getpriority, ::getpriority, minusone)                              \
    X(setpriority, ::setpriority, minusone)                              \
    X(dlopen, ::dlopen, null)                                            \
    X(dlclose, ::dlclose, minusone)                                      \
    X(dlinfo, ::dlinfo, minusone)                                        \
    X(fcntl, ::kvn::os::sys::sysfcntl, minusone)                         \
    X(close, ::close, minusone)                                          \
    X(open, ::kvn::os::sys::sysopen, minusone)                           \
    X(lseek, ::lseek, minusone)                                          \
    X(pread, ::pread, minusone)                                          \
    X(pwrite, ::pwrite, minusone)                                        \
    X(ftruncate, ::ftruncate, minusone)                                  \
    X(stat, ::stat, minusone)                                            \
    X(lstat, ::lstat, minusone)                                          \
    X(fstat, ::fstat, minusone)                                          \
    X(statx, ::statx, minusone)                                          \
    X(statvfs, ::statvfs, minusone)                                      \
    X(unlink, ::unlink, minusone)                                        \
    X(mkdir, ::mkdir, minusone)                                          \
    X(rmdir, ::rmdir, minusone)                                          \
    X(rename, ::rename, minusone)                                        \
    X(renameat2, ::renameat2, minusone)                                  \
    X(opendir, ::opendir, null)                                          \
    X(readdir, ::readdir, null)                                          \
    X(closedir, ::closedir, minusone)                                    \
    X(chmod, ::chmod, minusone)                                          \
    X(fchmod, ::fchmod, minusone)                                        \
    X(utimensat, ::utimensat, minusone)                                  \
    X(readlink, ::readlink, minusone)                                    \
    X(symlink, ::symlink, minusone)                                      \
    X(getcwd, ::getcwd, null)                                            \
    X(chdir, ::chdir, minusone)                                          \
    X(fsync, ::fsync, minusone)                                          \
    X(fdatasync, ::fdatasync, minusone)                                  \
    X(shm_open, ::shm_open, minusone)                                    \
    X(shm_unlink, ::shm_unlink, minusone)                                \
    X(tgkill, ::tgkill, minusone)                                        \
    X(msync, ::msync, minusone)                                          \
    X(socket, ::socket, minusone)                                        \
    X(bind, ::bind, minusone)                                            \
    X(listen, ::listen, minusone)                                        \
    X(accept4, ::accept4, minusone)                                      \
    X(connect, ::connect, minusone)                                      \
    X(getsockname, ::getsockname, minusone)                              \
    X(getsockopt, ::getsockopt, minusone)                                \
    X(setsockopt, ::setsockopt, minusone)                                \
    X(recv, ::recv, minusone)                                            \
    X(send, ::send, minusone)                                            \
    X(shutdown, ::shutdown, minusone)                                    \
    X(sendfile, ::sendfile, minusone)                                    \
    X(getaddrinfo, ::getaddrinfo, errorcode)                             \
    X(getnameinfo, ::getnameinfo, errorcode)                             \
    X(getcontext, ::getcontext, minusone)                                \
    X(swapcontext, ::swapcontext, minusone)                              \
    X(winsize, ::kvn::os::sys::syswinsize, minusone)

enum callindex_t : std::uint32_t {
#define KVN_SYSCALL_INDEX(name, fn, fails) call_##name,
    KVN_SYSCALLS(KVN_SYSCALL_INDEX)
#undef KVN_SYSCALL_INDEX
        callcount
};

// The planned faults of one entry (failsyscall): pass calls reach the
// system, then fail calls fail with error (all ones: every call); calls
// counts every call that reached the stand-in. Lock-free atomics only, so
// the stand-in may run in a signal handler.
struct plan_t {
    static constexpr std::uint32_t always = ~std::uint32_t(0);
    std::atomic<std::uint32_t> pass{0};
    std::atomic<std::uint32_t> fail{0};
    std::atomic<std::uint32_t> calls{0};
    std::atomic<int> error{0};

    // Counts the call; true, with the error to report, when it must fail.
    bool take(int & code) noexcept {
        calls.fetch_add(1, std::memory_order_relaxed);
        std::uint32_t p = pass.load(std::memory_order_relaxed);
        while (p != 0)
            if (pass.compare_exchange_weak(p, p - 1, std::memory_order_relaxed)) return false;
        std::uint32_t f = fail.load(std::memory_order_relaxed);
        while (f != 0) {
            if (f == always || fail.compare_exchange_weak(f, f - 1, std::memory_order_relaxed)) {
                code = error.load(std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

inline constinit plan_t plans[callcount]{};

// The entries: the function each call goes to, typed as the call is.
#define KVN_SYSCALL_ENTRY(name, fn, fails) inline constinit std::atomic<decltype(&fn)> name##_entry{&fn};
KVN_SYSCALLS(KVN_SYSCALL_ENTRY)
#undef KVN_SYSCALL_ENTRY

// The typed calls the bodies make.
#define KVN_SYSCALL_CALL(name, fn, fails)                                              \
    template <class... A>                                                              \
    inline decltype(auto) name(A &&... args) {                                         \
        return name##_entry.load(std::memory_order_relaxed)(std::forward<A>(args)...); \
    }
KVN_SYSCALLS(KVN_SYSCALL_CALL)
#undef KVN_SYSCALL_CALL

// What a failing stand-in answers, as the system would.
template <class R, failure_t How>
R failed(int code) noexcept {
    if constexpr (How == failure_t::errorcode) {
        return R(code);
    } else {
        errno = code;
        if constexpr (How == failure_t::minusone)
            return R(-1);
        else if constexpr (How == failure_t::null)
            return R(nullptr);
        else
            return R(MAP_FAILED);
    }
}

// The stand-in of entry I, of the call's own type: fails as its plan says,
// else calls the system's function.
template <auto Fn, callindex_t I, failure_t How, class F = decltype(Fn)>
struct standin_t;
template <auto Fn, callindex_t I, failure_t How, class R, class... A>
struct standin_t<Fn, I, How, R (*)(A...) noexcept> {
    static R call(A... args) noexcept {
        int code = 0;
        if (plans[I].take(code)) return failed<R, How>(code);
        return Fn(args...);
    }
};
template <auto Fn, callindex_t I, failure_t How, class R, class... A>
struct standin_t<Fn, I, How, R (*)(A...)> {
    static R call(A... args) {
        int code = 0;
        if (plans[I].take(code)) return failed<R, How>(code);
        return Fn(args...);
    }
};

}  // namespace kvn::os::sys
