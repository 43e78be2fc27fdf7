// POSIX bodies of the file streams (open, read, write, rewind and cut, and
// close) and of the terminals, each through the system-call seam.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include <cerrno>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

int fileopen(std::string const & path, bool write) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    int const flags = (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC;
    for (;;) {
        int const fd = sys::open(path.c_str(), flags, mode_t(0666));
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

std::int64_t fileread(int fd, void * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const got = sys::read(fd, p, n);
        if (got >= 0) return std::int64_t(got);
        if (errno != EINTR) return -1;
    }
}

std::int64_t filewrite(int fd, void const * p, std::size_t n) noexcept {
    auto const * q = static_cast<unsigned char const *>(p);
    std::size_t done = 0;
    while (done < n) {
        ssize_t const put = sys::write(fd, q + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return done == 0 ? -1 : std::int64_t(done);
        done += std::size_t(put);
    }
    return std::int64_t(done);
}

bool fileclean(int fd) noexcept {
    if (sys::lseek(fd, 0, SEEK_SET) < 0) return false;
    for (;;) {
        if (sys::ftruncate(fd, 0) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool fileclose(int fd) noexcept {
    // Linux releases the descriptor even when close is interrupted, so an
    // interrupted close is done and must not be repeated.
    return sys::close(fd) == 0 || errno == EINTR;
}

}  // namespace kvn::os

// ---- terminals -------------------------------------------------------------------
//
// POSIX bodies of the terminals: the standard descriptors, files opened by
// path with whole-file advisory locks standing for share modes, and byte
// ranges locked with open-file-description locks, which (unlike process
// record locks) also keep out other opens within this process, as range
// locks do where they are the system's own.

namespace kvn::os {

namespace {

// The instant nanos nanoseconds from now on the monotonic clock, or false
// when the clock cannot be read.
bool deadline(std::uint64_t nanos, timespec & at) noexcept {
    if (sys::clock_gettime(CLOCK_MONOTONIC, &at) != 0) return false;
    std::uint64_t const total = std::uint64_t(at.tv_nsec) + nanos % 1000000000u;
    at.tv_sec += time_t(nanos / 1000000000u + total / 1000000000u);
    at.tv_nsec = decltype(at.tv_nsec)(total % 1000000000u);
    return true;
}

// What is left until at; zero once it has passed.
timespec remaining(timespec const & at) noexcept {
    timespec now{};
    timespec left{0, 0};
    if (sys::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return left;
    if (now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec >= at.tv_nsec)) return left;
    left.tv_sec = at.tv_sec - now.tv_sec;
    left.tv_nsec = at.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000;
        --left.tv_sec;
    }
    return left;
}

}  // namespace

int termstd(std::uint32_t which) noexcept {
    if (which > 2) return -1;
    int const fd = int(which);
    return sys::fcntl(fd, F_GETFD, 0) < 0 ? -1 : fd;
}

int termopen(std::string const & path, bool read, bool write, termcreate_t how) noexcept {
    if (!read && !write) return -1;
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    flags |= O_CLOEXEC;
    if (how == tc_always) flags |= O_CREAT;
    if (how == tc_private) flags |= O_CREAT | O_EXCL;
    mode_t const mode = how == tc_private ? mode_t(0600) : mode_t(0666);
    for (;;) {
        int const fd = sys::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool termshare(int fd, bool exclusive) noexcept {
    int const op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (sys::flock(fd, op) == 0) return true;
        if (errno != EINTR) return false;
    }
}

termkind_t termkind(int fd) noexcept {
    struct stat st {};
    if (fd < 0 || sys::fstat(fd, &st) != 0) return tk_none;
    if (S_ISREG(st.st_mode)) return tk_disk;
    if (S_ISCHR(st.st_mode)) return tk_char;
    return tk_other;
}

bool termsync(int fd) noexcept {
    for (;;) {
        if (sys::fsync(fd) == 0) return true;
        if (errno == EINTR) continue;
        // Pipes, sockets and terminals have nothing to sync.
        return errno == EINVAL || errno == EROFS || (fd >= 0 && termkind(fd) != tk_disk && termkind(fd) != tk_none);
    }
}

bool termdatasync(int fd) noexcept {
    for (;;) {
        if (sys::fdatasync(fd) == 0) return true;
        if (errno == EINTR) continue;
        return errno == EINVAL || errno == EROFS || (fd >= 0 && termkind(fd) != tk_disk && termkind(fd) != tk_none);
    }
}

bool termseek(int fd, std::uint64_t offset, bool fromend, std::uint64_t & result) noexcept {
    if (offset > std::uint64_t(INT64_MAX)) return false;
    off_t const where = fromend ? -off_t(offset) : off_t(offset);
    off_t const at = sys::lseek(fd, where, fromend ? SEEK_END : SEEK_SET);
    if (at < 0) return false;
    result = std::uint64_t(at);
    return true;
}

bool termresize(int fd, std::uint64_t size) noexcept {
    if (size > std::uint64_t(INT64_MAX)) return false;
    for (;;) {
        if (sys::ftruncate(fd, off_t(size)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool termlock(int fd, std::uint64_t pos, std::uint64_t length, bool lock) noexcept {
    if (length == 0) return true;
    if (pos > std::uint64_t(INT64_MAX) || length > std::uint64_t(INT64_MAX) - pos) return false;
    struct flock range {};
    range.l_type = lock ? F_WRLCK : F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(pos);
    range.l_len = off_t(length);
    range.l_pid = 0;
    for (;;) {
        if (sys::fcntllock(fd, F_OFD_SETLK, &range) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool termcapture(int fd, std::uint32_t which) noexcept {
    if (which > 2 || fd < 0) return false;
    for (;;) {
        if (sys::dup2(fd, int(which)) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

bool termwait(int fd, bool write, std::uint64_t nanos) noexcept {
    if (fd < 0) return false;
    timespec at{};
    bool const limited = nanos != ~std::uint64_t(0);
    if (limited && !deadline(nanos, at)) return false;
    for (;;) {
        pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
        timespec left{};
        if (limited) left = remaining(at);
        int const r = sys::ppoll(&p, 1, limited ? &left : nullptr, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // Ready to move bytes; a hang-up with nothing left to read, an error
        // or a closed descriptor never will be.
        if ((p.revents & (write ? POLLOUT : POLLIN)) != 0 && (p.revents & (POLLERR | POLLNVAL)) == 0) return true;
        return false;
    }
}

}  // namespace kvn::os
