// The console control signals: SIGINT, SIGTERM and SIGHUP reach the library
// through a self-pipe. The handler only writes the signal's number into the
// pipe; whoever reads the console signal queue drains the pipe and turns the
// numbers into events, outside signal context.
//
// A second pipe carries the ready mark: it holds one byte exactly while the
// mark is raised. A waiter polls both pipes and reads neither, so no drain of
// the signal pipe by another thread can take a waiter's wake-up away.
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "posix/osbody.h"
#include "posix/oscall.h"
#include "posix/oswait.h"

namespace kvn::os {

namespace {

// The signal pipe's two ends; -1 until made. Plain loads of a lock-free
// atomic are safe in a signal handler.
std::atomic<int> readend{-1};
std::atomic<int> writeend{-1};
// The mark pipe's ends; the handler never touches them.
std::atomic<int> markread{-1};
std::atomic<int> markwrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int signalcount = sizeof(signals) / sizeof(signals[0]);

// Attach and detach run on ordinary threads only.
std::mutex & attachlock() {
    static std::mutex m;
    return m;
}
std::atomic<bool> installed{false};
struct sigaction saved[signalcount];

// Made once and never closed: a handler may still be writing while the
// library detaches, and a late byte is harmless. Both pipes or neither; a
// making the system refused is tried again at the next call.
bool makepipe() noexcept {
    if (readend.load() >= 0) return true;
    static std::mutex making;
    std::lock_guard<std::mutex> hold(making);
    if (readend.load() >= 0) return true;
    int fds[2];
    int marks[2];
    if (sys::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    if (sys::pipe2(marks, O_NONBLOCK | O_CLOEXEC) != 0) {
        sys::close(fds[0]);
        sys::close(fds[1]);
        return false;
    }
    // The read end last: whoever sees it sees the others too.
    markread.store(marks[0]);
    markwrite.store(marks[1]);
    writeend.store(fds[1]);
    readend.store(fds[0]);
    return true;
}

extern "C" void onsignal(int number) {
    int keep = errno;
    int fd = writeend.load(std::memory_order_relaxed);
    if (fd >= 0) {
        unsigned char b = static_cast<unsigned char>(number);
        // A full pipe drops the byte: the queue holds at most a hundred and
        // one events anyway.
        ssize_t n = sys::write(fd, &b, 1);
        (void)n;
    }
    errno = keep;
}

std::uint32_t codeof(int number) noexcept {
    switch (number) {
        case SIGHUP:
            return 1;
        case SIGINT:
            return 2;
        case SIGTERM:
            return 5;
        default:
            return 0;
    }
}

}  // namespace

bool sigattach() noexcept {
    std::lock_guard<std::mutex> hold(attachlock());
    if (installed) return true;
    if (!makepipe()) return false;
    struct sigaction act {};
    act.sa_handler = onsignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    for (int i = 0; i < signalcount; ++i) {
        if (sys::sigaction(signals[i], &act, &saved[i]) != 0) {
            while (i-- > 0) sys::sigaction(signals[i], &saved[i], nullptr);
            return false;
        }
    }
    installed.store(true);
    return true;
}

// Every disposition is put back that the system allows; when it refuses one,
// the handler counts as attached still (its byte is harmless), so that a
// later detach tries again, and the answer is false.
bool sigdetach() noexcept {
    std::lock_guard<std::mutex> hold(attachlock());
    if (!installed) return true;
    bool all = true;
    for (int i = 0; i < signalcount; ++i) all = sys::sigaction(signals[i], &saved[i], nullptr) == 0 && all;
    if (all) installed.store(false);
    return all;
}

bool sigattached() noexcept { return installed.load(); }

std::uint32_t sigdrain(sigitem_t * items, std::uint32_t n) noexcept {
    int fd = readend.load();
    if (fd < 0 || items == nullptr) return 0;
    std::uint32_t count = 0;
    unsigned char bytes[64];
    while (count < n) {
        std::uint32_t room = n - count;
        ssize_t got = sys::read(fd, bytes, room < sizeof(bytes) ? room : sizeof(bytes));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            std::uint32_t code = codeof(bytes[i]);
            if (code != 0) items[count++] = {code, bytes[i]};
        }
    }
    return count;
}

bool sigmark(bool on) noexcept {
    if (!makepipe()) return false;
    unsigned char b = 0;
    for (;;) {
        ssize_t const n = on ? sys::write(markwrite.load(), &b, 1) : sys::read(markread.load(), &b, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool sigready(std::uint64_t nanos) noexcept {
    if (!makepipe()) return false;
    pollfd p[2] = {{readend.load(), POLLIN, 0}, {markread.load(), POLLIN, 0}};
    if (pollwait(p, 2, nanos) <= 0) return false;
    return ((p[0].revents | p[1].revents) & POLLIN) != 0;
}

}  // namespace kvn::os
