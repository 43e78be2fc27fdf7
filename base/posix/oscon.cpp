// The console terminal: raw mode, size, reads that never wait, writes that
// finish, and SIGWINCH through a self-pipe.
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "posix/osbody.h"
#include "posix/oscall.h"
#include "posix/oswait.h"

namespace kvn::os {

namespace {

std::mutex & modelock() {
    static std::mutex m;
    return m;
}

// The mode found before the first switch to raw, and whether one is held.
termios savedmode{};
bool modesaved = false;

// The size-change pipe and counter: the handler only counts and writes a
// byte (a full pipe drops it, the count still tells).
std::atomic<int> winchread{-1};
std::atomic<int> winchwrite{-1};
std::atomic<std::uint32_t> winchcount{0};
std::atomic<bool> winchinstalled{false};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

extern "C" void onwinch(int) {
    int const saved = errno;
    winchcount.fetch_add(1, std::memory_order_relaxed);
    int const fd = winchwrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
        char const b = 1;
        ssize_t const r = ::write(fd, &b, 1);
        (void)r;
    }
    errno = saved;
}

void drainwinch() noexcept {
    int const fd = winchread.load();
    if (fd < 0) return;
    char buf[64];
    while (sys::read(fd, buf, sizeof buf) > 0) {}
}

}  // namespace

bool conisterminal(int fd) noexcept { return fd >= 0 && ::isatty(fd) == 1; }

bool conrawmode(int fd, bool raw) noexcept {
    std::lock_guard<std::mutex> hold(modelock());
    if (!raw) {
        if (!modesaved) return true;
        if (sys::tcsetattr(fd, TCSANOW, &savedmode) != 0) return false;
        modesaved = false;
        return true;
    }
    termios mode{};
    if (sys::tcgetattr(fd, &mode) != 0) return false;
    termios const before = mode;
    mode.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~tcflag_t(OPOST);
    mode.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (sys::tcsetattr(fd, TCSANOW, &mode) != 0) return false;
    if (!modesaved) {
        savedmode = before;
        modesaved = true;
    }
    return true;
}

bool consize(int fd, std::uint32_t & rows, std::uint32_t & columns) noexcept {
    winsize ws{};
    if (sys::winsize(fd, false, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

bool consetsize(int fd, std::uint32_t rows, std::uint32_t columns) noexcept {
    if (rows > 0xFFFF || columns > 0xFFFF) return false;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    return sys::winsize(fd, true, &ws) == 0;
}

bool conwrite(int fd, void const * p, std::size_t n) noexcept {
    auto const * at = static_cast<char const *>(p);
    while (n > 0) {
        ssize_t const r = sys::write(fd, at, n);
        if (r > 0) {
            at += r;
            n -= std::size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{fd, POLLOUT, 0};
            if (pollwait(&pf, 1, waitforever) < 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::int64_t conread(int fd, void * p, std::size_t n) noexcept {
    pollfd pf{fd, POLLIN, 0};
    int const ready = pollwait(&pf, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    if ((pf.revents & POLLIN) == 0) return (pf.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
    for (;;) {
        ssize_t const r = sys::read(fd, p, n);
        if (r > 0) return r;
        if (r == 0) return -1;  // the other end is gone
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

bool conwait(int fd, std::uint64_t nanos) noexcept {
    pollfd pf[2] = {{fd, POLLIN, 0}, {winchread.load(), POLLIN, 0}};
    nfds_t const count = pf[1].fd >= 0 ? 2 : 1;
    if (pollwait(pf, count, nanos) <= 0) return false;
    if (count == 2 && (pf[1].revents & POLLIN)) drainwinch();
    return true;
}

bool conwatchsize() noexcept {
    static std::mutex once;
    std::lock_guard<std::mutex> hold(once);
    if (winchinstalled.load()) return true;
    if (winchread.load() < 0) {
        int fds[2];
        if (sys::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        winchread.store(fds[0]);
        winchwrite.store(fds[1]);
    }
    struct sigaction sa {};
    sa.sa_handler = onwinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sys::sigaction(SIGWINCH, &sa, nullptr) != 0) return false;
    winchinstalled.store(true);
    return true;
}

std::uint32_t consizechanges() noexcept { return winchcount.load(std::memory_order_relaxed); }

bool condiscard(int fd) noexcept { return sys::tcflush(fd, TCIFLUSH) == 0; }

bool conopenpty(int & master, int & slave) noexcept {
    int const m = sys::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    char name[128];
    if (sys::grantpt(m) != 0 || sys::unlockpt(m) != 0 || sys::ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return false;
    }
    int const s = sys::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
    if (s < 0) {
        ::close(m);
        return false;
    }
    master = m;
    slave = s;
    return true;
}

void conclose(int fd) noexcept {
    if (fd >= 0) ::close(fd);
}

}  // namespace kvn::os
