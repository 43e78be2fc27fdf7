// POSIX bodies of the serial ports: termios in raw mode, exclusive opens,
// the modem lines and line errors through the serial ioctls, and the
// pseudo-terminals that stand for a port in tests and in the modem
// simulator. A control that a device lacks (modem lines, break on a
// pseudo-terminal) answers ENOTTY or EINVAL; such a control succeeds with no
// effect, and a line status that cannot be read reads as CTS and DSR on.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "posix/osbody.h"
#include "posix/oscall.h"
#include "posix/oswait.h"

namespace kvn::os {

namespace {

// A control the device does not have.
bool lacking(int error) noexcept { return error == ENOTTY || error == EINVAL; }

// An interrupted request is issued again. Every other failure returns with errno untouched,
// because callers hand errno to lacking to tell a missing control from a real error.
int ioctlretry(int fd, std::uint32_t request, void * arg) noexcept {
    for (;;) {
        int const r = sys::ioctl(fd, request, arg);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Callers subtract two readings to get the time spent. The monotonic clock keeps a change of the
// wall clock from stretching or cutting a limit.
std::uint64_t nowns() noexcept {
    timespec t{};
    if (sys::clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

// The termios speed of a rate in bits per second; B0 for one without.
speed_t speedof(std::uint32_t bps) noexcept {
    struct rate_t {
        std::uint32_t bps;
        speed_t code;
    };
    static constexpr rate_t rates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    // The match is exact, with no rounding to a neighbour: 9600 gives B9600, while 9601 runs
    // through the table and ends as B0, which ttyconfigure refuses.
    for (rate_t const & r : rates)
        if (r.bps == bps) return r.code;
    return B0;
}

}  // namespace

// Answers a descriptor that the caller must close, or -1. On success the port is locked and in
// exclusive mode, but its line settings are still those it had; ttyconfigure sets them.
int ttyopen(std::string const & path, bool read, bool write) noexcept {
    if (!read && !write) return -1;
    // c_str would end at an embedded zero character, so a different, shorter path would be opened.
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    // O_NONBLOCK keeps the open from waiting for a carrier, and it stays set afterwards: ttyread
    // and ttywrite count on EAGAIN instead of blocking. O_NOCTTY keeps the port from becoming the
    // controlling terminal of the process.
    int const flags = (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd;
    for (;;) {
        fd = sys::open(path.c_str(), flags, mode_t(0));
        if (fd >= 0 || errno != EINTR) break;
    }
    if (fd < 0) return -1;
    termios t{};
    // The settings read here are not used. The call fails on anything that is not a terminal, so a
    // plain file is turned away before it is locked.
    bool ok = sys::tcgetattr(fd, &t) == 0;
    // The advisory lock first: it also keeps out this process and the
    // privileged, whom the device's own exclusive mode lets in.
    for (; ok;) {
        if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EINTR) ok = false;
    }
    if (ok && ioctlretry(fd, TIOCEXCL, nullptr) != 0) ok = false;
    if (!ok) {
        // close may overwrite errno, so the cause of the failure is kept across it for the caller.
        int const saved = errno;
        sys::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool ttypresent(std::string const & path) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat st {};
    // Just a missing path counts as absent. A stat that fails for another reason, such as EACCES
    // on a directory, still answers true, since the port may well exist.
    if (sys::stat(path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    return S_ISCHR(st.st_mode);
}

// Ends the exclusive mode set by ttyopen and leaves the descriptor open. The advisory lock belongs
// to the open file and is not dropped here.
bool ttyrelease(int fd) noexcept { return ioctlretry(fd, TIOCNXCL, nullptr) == 0; }

// Starts from the device's current settings and changes a copy, so a refused speed, size or parity
// returns false before anything has reached the port.
bool ttyconfigure(int fd, ttyattr_t const & attr) noexcept {
    termios t{};
    if (sys::tcgetattr(fd, &t) != 0) return false;
    speed_t const speed = speedof(attr.speed);
    if (speed == B0) return false;
    tcflag_t size;
    switch (attr.databits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    if (attr.parity > 4) return false;
    // Raw: bytes pass as they come, both ways.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                           IXANY | IMAXBEL | IUCLC);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CREAD turns the receiver on. CLOCAL makes the driver ignore the carrier line, so a device
    // that never raises it can still be used.
    t.c_cflag |= size | CREAD | CLOCAL;
    // PARENB alone is even parity, and PARODD makes it odd. CMSPAR turns the parity bit into a
    // constant: with PARODD it is 1 (mark, 3), without it 0 (space, 4). Value 0 leaves parity off.
    switch (attr.parity) {
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 4:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (attr.check) t.c_iflag |= INPCK;
    // As IGNPAR is cleared above, a byte received with a detected parity error arrives as the
    // three bytes FF 00 and itself, and a genuine FF arrives doubled. Whoever reads the port must
    // undo this.
    if (attr.mark) t.c_iflag |= PARMRK;
    if (attr.twostop) t.c_cflag |= CSTOPB;
    if (attr.rtscts) t.c_cflag |= CRTSCTS;
    // The two directions are separate: IXOFF sends the stop and start characters to hold back the
    // other side, IXON obeys those that arrive and removes them from the input.
    if (attr.xonin) t.c_iflag |= IXOFF;
    if (attr.xonout) t.c_iflag |= IXON;
    t.c_cc[VSTART] = cc_t(attr.xonchar);
    t.c_cc[VSTOP] = cc_t(attr.xoffchar);
    // With both at 0 a read returns at once with whatever is queued, even nothing. Waiting is left
    // to ttywaitinput and ttywaitany.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    for (;;) {
        if (sys::tcsetattr(fd, TCSANOW, &t) == 0) break;
        if (errno != EINTR) return false;
    }
    // tcsetattr succeeds when any part took; the speed must have.
    termios back{};
    if (sys::tcgetattr(fd, &back) != 0) return false;
    return cfgetospeed(&back) == speed;
}

// 0 means that no bytes came now, not that the port has failed; failures give -1 with errno set.
std::int64_t ttyread(int fd, void * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const got = sys::read(fd, p, n);
        if (got >= 0) return std::int64_t(got);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Answers how many bytes the driver accepted, which may be fewer than n. If 60 of 100 are taken
// and then the limit passes or an error strikes, the answer is 60; -1 is kept for an error before
// the first byte. A limit of 0 writes what fits without waiting.
std::int64_t ttywrite(int fd, void const * p, std::size_t n, std::uint64_t nanos) noexcept {
    auto const * q = static_cast<unsigned char const *>(p);
    std::size_t done = 0;
    std::uint64_t const start = nowns();
    while (done < n) {
        ssize_t const put = sys::write(fd, q + done, n - done);
        if (put > 0) {
            done += std::size_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done == 0 ? -1 : std::int64_t(done);
        // The queue is full: wait for room within what is left of the limit.
        std::uint64_t const spent = nowns() - start;
        // The comparison comes first because the subtraction is unsigned: with spent beyond nanos
        // it would wrap to an enormous wait.
        if (spent >= nanos || !termwait(fd, true, nanos - spent)) break;
    }
    return std::int64_t(done);
}

// Polls the count of unsent bytes, since tcdrain takes no time limit. The queue is looked at
// before the clock, so a limit of 0 still answers true for an empty queue.
bool ttydrain(int fd, std::uint64_t nanos) noexcept {
    std::uint64_t const start = nowns();
    for (;;) {
        int queued = 0;
        if (ioctlretry(fd, TIOCOUTQ, &queued) != 0) return false;
        if (queued <= 0) return true;
        if (nowns() - start >= nanos) return false;
        threadnap(1000000);
    }
}

bool ttypurge(int fd, bool input, bool output) noexcept {
    if (!input && !output) return true;
    int const which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return sys::tcflush(fd, which) == 0;
}

bool ttyflow(int fd, bool resume) noexcept { return sys::tcflow(fd, resume ? TCOON : TCOOFF) == 0; }

// TIOCMBIS and TIOCMBIC change just the bits passed, so setting DTR leaves RTS as it was. A
// request naming neither line is refused.
bool ttysetline(int fd, std::uint32_t line, bool on) noexcept {
    int bits = 0;
    if ((line & tl_dtr) != 0) bits |= TIOCM_DTR;
    if ((line & tl_rts) != 0) bits |= TIOCM_RTS;
    if (bits == 0) return false;
    if (ioctlretry(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    return lacking(errno);
}

// The break condition lasts until a second call with on false; nothing here times it.
bool ttybreak(int fd, bool on) noexcept {
    if (ioctlretry(fd, on ? TIOCSBRK : TIOCCBRK, nullptr) == 0) return true;
    return lacking(errno);
}

bool ttylines(int fd, std::uint32_t & lines) noexcept {
    int bits = 0;
    if (ioctlretry(fd, TIOCMGET, &bits) != 0) {
        if (!lacking(errno)) return false;
        lines = tl_cts | tl_dsr;
        return true;
    }
    lines = 0;
    if ((bits & TIOCM_CTS) != 0) lines |= tl_cts;
    if ((bits & TIOCM_DSR) != 0) lines |= tl_dsr;
    if ((bits & TIOCM_RNG) != 0) lines |= tl_ring;
    if ((bits & TIOCM_CAR) != 0) lines |= tl_rlsd;
    if ((bits & TIOCM_DTR) != 0) lines |= tl_dtr;
    if ((bits & TIOCM_RTS) != 0) lines |= tl_rts;
    return true;
}

// The driver's counts are running totals, so new errors show as the difference between two calls.
// Unlike ttylines, a device without these counters answers false, and counts is left as it was.
bool ttycounts(int fd, ttycount_t & counts) noexcept {
    serial_icounter_struct ic{};
    if (ioctlretry(fd, TIOCGICOUNT, &ic) != 0) return false;
    counts.breaks = std::uint32_t(ic.brk);
    counts.frame = std::uint32_t(ic.frame);
    counts.parity = std::uint32_t(ic.parity);
    counts.overrun = std::uint32_t(ic.overrun);
    counts.bufoverrun = std::uint32_t(ic.buf_overrun);
    return true;
}

bool ttyqueues(int fd, std::uint32_t & input, std::uint32_t & output) noexcept {
    int in = 0, out = 0;
    // Both queues are read before either answer is written, so a failure changes neither.
    if (ioctlretry(fd, TIOCINQ, &in) != 0 || ioctlretry(fd, TIOCOUTQ, &out) != 0) return false;
    input = in > 0 ? std::uint32_t(in) : 0;
    output = out > 0 ? std::uint32_t(out) : 0;
    return true;
}

bool ttywaitinput(int fd, std::uint64_t nanos) noexcept { return termwait(fd, false, nanos); }

// Answers the master side and puts the path of the other side, which ttyopen or ptyhold can open,
// in port. grantpt and unlockpt must come first, as the other side cannot be opened while locked.
int ptyopen(std::string & port) noexcept {
    int const fd = sys::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    char name[128];
    bool ok = sys::grantpt(fd) == 0 && sys::unlockpt(fd) == 0 && sys::ptsname_r(fd, name, sizeof name) == 0;
    if (ok) {
        // F_SETFL replaces the status flags as a set, so the present ones are read and passed back
        // along with O_NONBLOCK.
        int const flags = sys::fcntl(fd, F_GETFL, 0);
        ok = flags >= 0 && sys::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    if (!ok) {
        int const saved = errno;
        sys::close(fd);
        errno = saved;
        return -1;
    }
    // Copying the name may run out of memory. An exception leaving this noexcept function would
    // end the program, and the descriptor must not be left open.
    try {
        port = name;
    } catch (...) {
        sys::close(fd);
        return -1;
    }
    return fd;
}

// Takes neither the lock nor the exclusive mode, so ttyopen can still open the same port. While
// this descriptor stays open, the master sees no hang-up when a user closes the port.
int ptyhold(std::string const & port) noexcept {
    if (port.empty() || port.find('\0') != std::string::npos) return -1;
    int fd;
    for (;;) {
        fd = sys::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, mode_t(0));
        if (fd >= 0 || errno != EINTR) break;
    }
    if (fd < 0) return -1;
    termios t{};
    bool ok = sys::tcgetattr(fd, &t) == 0;
    if (ok) {
        // Raw, as a port's users set it, so nothing the host sends is echoed
        // back to it or edited before a user has opened the port.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        for (;;) {
            if (sys::tcsetattr(fd, TCSANOW, &t) == 0) break;
            if (errno != EINTR) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        int const saved = errno;
        sys::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The wake is a pipe: a byte in it means raised, an empty pipe means lowered. Both ends must be
// non-blocking, or wakeraise would stall on a full pipe and wakelower on an empty one.
bool wakeopen(wakefds_t & fds) noexcept {
    int ends[2];
    if (sys::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    fds.wait = ends[0];
    fds.raise = ends[1];
    return true;
}

void wakeclose(wakefds_t & fds) noexcept {
    if (fds.wait >= 0) sys::close(fds.wait);
    if (fds.raise >= 0) sys::close(fds.raise);
    // With both ends at -1 a second close does nothing, and wakeraise and wakelower answer false
    // instead of touching a reused descriptor number.
    fds.wait = fds.raise = -1;
}

bool wakeraise(wakefds_t const & fds) noexcept {
    if (fds.raise < 0) return false;
    unsigned char const mark = 1;
    for (;;) {
        ssize_t const put = sys::write(fds.raise, &mark, 1);
        if (put == 1) return true;
        if (put < 0 && errno == EINTR) continue;
        // A full pipe is a wake raised many times over.
        return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Empties the pipe, so many raises end as one wake. After 70 raises it reads 64 marks, then 6,
// then meets EAGAIN and answers true. A read of 0, when no writer is left, answers false.
bool wakelower(wakefds_t const & fds) noexcept {
    if (fds.wait < 0) return false;
    unsigned char marks[64];
    for (;;) {
        ssize_t const got = sys::read(fds.wait, marks, sizeof marks);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The wake is reported but not consumed: the caller lowers it with wakelower, or the next wait
// returns at once. A negative wakefd leaves the wake out.
int ttywaitany(int fd, int wakefd, std::uint64_t nanos) noexcept {
    if (fd < 0) return wa_failed;
    pollfd p[2] = {{fd, POLLIN, 0}, {wakefd, POLLIN, 0}};
    nfds_t const count = wakefd >= 0 ? 2 : 1;
    int const r = pollwait(p, count, nanos);
    if (r < 0) return wa_failed;
    if (r == 0) return wa_timeout;
    if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // A terminal that hung up reads as readable too: only the bytes
        // still queued before the hang-up make input.
        int queued = 0;
        bool const left = (p[0].revents & POLLIN) != 0 && ioctlretry(fd, TIOCINQ, &queued) == 0 && queued > 0;
        return left ? wa_input : wa_hangup;
    }
    // Input wins when both are ready. The mark stays in the pipe, so the wake is not lost, merely
    // reported by a later wait.
    if ((p[0].revents & POLLIN) != 0) return wa_input;
    return wa_woken;
}

}  // namespace kvn::os
