// The platform layer's wait on descriptors with a time limit: ppoll, with
// the limit kept as a deadline on the monotonic clock.
#include "posix/oswait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "posix/oscall.h"

namespace kvn::os {

namespace {

constexpr std::uint64_t billion = 1000000000u;
// A limit beyond this is as good as none, and the deadline of any shorter
// one cannot overflow.
constexpr std::uint64_t farthest = std::uint64_t(1) << 62;

bool monotonic(std::uint64_t & nanos) noexcept {
    timespec t{};
    if (sys::clock_gettime(CLOCK_MONOTONIC, &t) != 0) return false;
    nanos = std::uint64_t(t.tv_sec) * billion + std::uint64_t(t.tv_nsec);
    return true;
}

timespec spanof(std::uint64_t nanos) noexcept {
    timespec t{};
    t.tv_sec = time_t(nanos / billion);
    t.tv_nsec = decltype(t.tv_nsec)(nanos % billion);
    return t;
}

}  // namespace

int pollwait(pollfd * fds, nfds_t count, std::uint64_t nanos) noexcept {
    bool const limited = nanos < farthest;
    // A look without waiting needs no deadline.
    bool const timed = limited && nanos != 0;
    std::uint64_t end = 0;
    if (timed) {
        if (!monotonic(end)) return -1;
        end += nanos;
    }
    timespec left = spanof(limited ? nanos : 0);
    for (;;) {
        int const r = sys::ppoll(fds, count, limited ? &left : nullptr, nullptr);
        if (r > 0) return r;
        if (r < 0 && errno != EINTR) return -1;
        if (!limited) continue;
        // Interrupted by a signal, or back before the limit: the wait goes
        // on for what is left of it. After an interruption at the limit one
        // last look without waiting still tells what is ready.
        std::uint64_t rest = 0;
        if (timed) {
            std::uint64_t now = 0;
            if (!monotonic(now)) return -1;
            rest = now < end ? end - now : 0;
        }
        if (r == 0 && rest == 0) return 0;
        left = spanof(rest);
    }
}

}  // namespace kvn::os
