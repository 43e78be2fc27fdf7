// POSIX bodies of the file streams (open, read, write, rewind and cut, and
// close) and of the terminals, each through the system-call seam.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "posix/osbody.h"
#include "posix/oscall.h"
#include "posix/osphd.h"
#include "posix/oswait.h"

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

namespace {

std::int64_t writeall(int fd, unsigned char const * q, std::size_t n, pipehold_t * hold) noexcept {
    std::size_t done = 0;
    while (done < n) {
        ssize_t const put = sys::write(fd, q + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            int const error = errno;
            if (put < 0 && hold != nullptr) hold->failed(error);
            errno = error;
            return done == 0 ? -1 : std::int64_t(done);
        }
        done += std::size_t(put);
    }
    return std::int64_t(done);
}

}  // namespace

std::int64_t filewrite(int fd, void const * p, std::size_t n) noexcept {
    auto const * q = static_cast<unsigned char const *>(p);
    // Only a pipe or a socket raises SIGPIPE, so only those pay for the
    // hold: a file opened by name may be a named pipe.
    if (termkind(fd) != tk_other) return writeall(fd, q, n, nullptr);
    pipehold_t hold;
    return writeall(fd, q, n, &hold);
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

bool termfileid(int fd, std::uint64_t & device, std::uint64_t & inode) noexcept {
    struct stat st {};
    if (fd < 0 || sys::fstat(fd, &st) != 0) return false;
    device = std::uint64_t(st.st_dev);
    inode = std::uint64_t(st.st_ino);
    return true;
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

std::int64_t termreadat(int fd, std::uint64_t offset, void * p, std::size_t n) noexcept {
    if (offset > std::uint64_t(INT64_MAX) || n > std::uint64_t(INT64_MAX) - offset) return -1;
    auto * q = static_cast<unsigned char *>(p);
    std::size_t done = 0;
    while (done < n) {
        ssize_t const got = sys::pread(fd, q + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

std::int64_t termwriteat(int fd, std::uint64_t offset, void const * p, std::size_t n) noexcept {
    if (offset > std::uint64_t(INT64_MAX) || n > std::uint64_t(INT64_MAX) - offset) return -1;
    auto const * q = static_cast<unsigned char const *>(p);
    std::size_t done = 0;
    while (done < n) {
        ssize_t const put = sys::pwrite(fd, q + done, n - done, off_t(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return done == 0 ? -1 : std::int64_t(done);
        done += std::size_t(put);
    }
    return std::int64_t(done);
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

bool termblocks(int fd) noexcept {
    termkind_t const kind = termkind(fd);
    if (kind == tk_none || kind == tk_disk) return false;
    // Flags that cannot be read count as blocking: waiting first is then
    // only a wait more.
    int const flags = sys::fcntl(fd, F_GETFL, 0);
    return flags < 0 || (flags & O_NONBLOCK) == 0;
}

// A blocking write of at most PIPE_BUF bytes to a pipe that has room for one
// more buffer never waits.
static_assert(termwritechunk == PIPE_BUF);

bool termwait(int fd, bool write, std::uint64_t nanos) noexcept {
    if (fd < 0) return false;
    pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
    if (pollwait(&p, 1, nanos) <= 0) return false;
    // Ready to move bytes; a hang-up with nothing left to read, an error or
    // a closed descriptor never will be.
    return (p.revents & (write ? POLLOUT : POLLIN)) != 0 && (p.revents & (POLLERR | POLLNVAL)) == 0;
}

}  // namespace kvn::os
