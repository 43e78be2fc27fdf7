// POSIX bodies of the shared-memory segments, their locks and the file
// mappings: shm_open objects private to the user, flock for the locks that
// must not outlive a process, and futexes on words of shared memory.
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "posix/osbody.h"
#include "posix/oscall.h"
#include "posix/oswait.h"

namespace kvn::os {

namespace {

// A name the system takes as one object of its shared-memory folder.
bool isobjectname(std::string const & name) noexcept {
    if (name.size() < 2 || name.size() > 250 || name[0] != '/') return false;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\0') return false;
    return name != "/." && name != "/..";
}

void closequietly(int fd) noexcept {
    int const saved = errno;
    sys::close(fd);
    errno = saved;
}

// The object on fd is a regular object of the process's user that nobody
// else may read or write.
bool isprivate(int fd) noexcept {
    struct stat st {};
    if (sys::fstat(fd, &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

timespec spanof(std::uint64_t nanos) noexcept {
    timespec ts{};
    ts.tv_sec = time_t(nanos / 1000000000u);
    ts.tv_nsec = decltype(ts.tv_nsec)(nanos % 1000000000u);
    return ts;
}

}  // namespace

int shmopen(std::string const & name, bool create, std::uint64_t size, bool & created) noexcept {
    created = false;
    if (!isobjectname(name)) {
        errno = EINVAL;
        return -1;
    }
    int fd = sys::shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode_t(0600));
    if (fd < 0 && errno == ENOENT && create) {
        // Made whole (its size set) before the caller writes into it; a
        // creator that fails removes it again.
        fd = sys::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(0600));
        if (fd < 0) return -1;
        if (sys::fchmod(fd, mode_t(0600)) != 0 || sys::ftruncate(fd, off_t(size)) != 0) {
            int const saved = errno;
            sys::close(fd);
            sys::shm_unlink(name.c_str());
            errno = saved;
            return -1;
        }
        created = true;
    }
    if (fd < 0) return -1;
    if (!isprivate(fd)) {
        closequietly(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool shmunlink(std::string const & name) noexcept { return isobjectname(name) && sys::shm_unlink(name.c_str()) == 0; }

bool fdsize(int fd, std::uint64_t & size) noexcept {
    struct stat st {};
    if (sys::fstat(fd, &st) != 0 || st.st_size < 0) return false;
    size = std::uint64_t(st.st_size);
    return true;
}

void * fdmap(int fd, std::uint64_t offset, std::size_t size, bool write, bool shared) noexcept {
    if (size == 0) return nullptr;
    int const prot = PROT_READ | (write ? PROT_WRITE : 0);
    void * p = sys::mmap(nullptr, size, prot, shared ? MAP_SHARED : MAP_PRIVATE, fd, off_t(offset));
    return p == MAP_FAILED ? nullptr : p;
}

bool fdunmap(void * addr, std::size_t size) noexcept { return addr != nullptr && sys::munmap(addr, size) == 0; }

bool fdflush(void * addr, std::size_t size) noexcept { return addr != nullptr && sys::msync(addr, size, MS_SYNC) == 0; }

bool fdlock(int fd, bool exclusive, std::uint64_t nanos) noexcept {
    int const op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // flock has no time-out of its own: the locks it guards are held for a
    // few instructions, so the tries rest a little longer each time, up to a
    // millisecond, until the time is out.
    std::uint64_t const start = waitclockns();
    std::uint64_t rest = 20000;
    for (;;) {
        if (sys::flock(fd, op) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        std::uint64_t const spent = waitclockns() - start;
        if (nanos == 0 || (nanos != ~std::uint64_t(0) && spent >= nanos)) return false;
        std::uint64_t nap = rest;
        if (nanos != ~std::uint64_t(0) && nanos - spent < nap) nap = nanos - spent;
        threadnap(nap);
        if (rest < 1000000) rest *= 2;
    }
}

bool fdunlock(int fd) noexcept { return sys::flock(fd, LOCK_UN) == 0; }

namespace {

// The threads of this process take turns at the header lock through
// inprocess; the descriptor of the lock's object stays open for the
// process's life, since closing any descriptor of it would drop the
// process's record lock.
std::atomic<bool> inprocess{false};
std::atomic<int> headfd{-1};

void freeinchild() noexcept { inprocess.store(false); }
[[maybe_unused]] int const headforkhook = pthread_atfork(nullptr, nullptr, &freeinchild);

bool recordlock(int fd, bool take) noexcept {
    struct flock fl {};
    fl.l_type = take ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    return sys::fcntllock(fd, F_SETLK, &fl) == 0;
}

// Tries f until it succeeds or nanos have passed, resting a little longer
// each time, up to a millisecond.
template <class F>
bool retry(F && f, std::uint64_t start, std::uint64_t nanos) noexcept {
    std::uint64_t rest = 20000;
    for (;;) {
        if (f()) return true;
        std::uint64_t const spent = waitclockns() - start;
        if (spent >= nanos) return false;
        threadnap(nanos - spent < rest ? nanos - spent : rest);
        if (rest < 1000000) rest *= 2;
    }
}

}  // namespace

bool headlock(std::string const & name, std::uint64_t nanos) noexcept {
    std::uint64_t const start = waitclockns();
    if (!retry([] { return !inprocess.exchange(true); }, start, nanos)) return false;
    int fd = headfd.load();
    if (fd < 0) {
        bool created = false;
        fd = shmopen(name, true, 0, created);
        if (fd < 0 && errno == EEXIST) fd = shmopen(name, false, 0, created);
        if (fd >= 0) headfd.store(fd);
    }
    if (fd >= 0 && retry([fd] { return recordlock(fd, true); }, start, nanos)) return true;
    inprocess.store(false);
    return false;
}

void headunlock() noexcept {
    int const fd = headfd.load();
    if (fd >= 0) recordlock(fd, false);
    inprocess.store(false);
}

int fdopenfile(std::string const & path, bool write, bool create) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    return sys::open(path.c_str(), flags, mode_t(0600));
}

bool fdresize(int fd, std::uint64_t size) noexcept { return sys::ftruncate(fd, off_t(size)) == 0; }

void sharedwordwait(std::uint32_t * word, std::uint32_t expected, std::uint64_t nanos) noexcept {
    // Not private: the word lies in memory other processes map.
    timespec const ts = spanof(nanos);
    sys::futex(word, FUTEX_WAIT, expected, &ts);
}

void sharedwordwakeall(std::uint32_t * word) noexcept { sys::futex(word, FUTEX_WAKE, std::uint32_t(INT_MAX), nullptr); }

bool threadlives(std::uint32_t pid, std::uint32_t tid) noexcept {
    if (pid == 0 || tid == 0) return true;
    return !(sys::tgkill(pid_t(pid), pid_t(tid), 0) != 0 && errno == ESRCH);
}

void threadnap(std::uint64_t nanos) noexcept { pollwait(nullptr, 0, nanos); }

}  // namespace kvn::os
