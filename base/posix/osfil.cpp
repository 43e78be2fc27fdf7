// POSIX bodies of the file streams: open, read, write, rewind and cut, and
// close, each through the system-call seam.
#include <fcntl.h>
#include <unistd.h>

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
