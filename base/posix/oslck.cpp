// POSIX bodies of the process-local wait objects: a futex on one 32-bit word
// of the lock and the monotonic clock their time-outs count on.
#include <linux/futex.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

std::uint64_t waitclockns() noexcept {
    timespec ts{};
    sys::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

void wordwait(std::uint32_t * word, std::uint32_t expected, std::uint64_t nanos) noexcept {
    // FUTEX_WAIT compares the word with expected inside the kernel, under
    // the same lock a wake takes, so a wake after the caller's last test is
    // never lost. The time-out is relative, on CLOCK_MONOTONIC. Private: the
    // word is never shared with another process.
    timespec ts{};
    timespec * limit = nullptr;
    if (nanos != ~std::uint64_t(0)) {
        ts.tv_sec = time_t(nanos / 1000000000u);
        ts.tv_nsec = decltype(ts.tv_nsec)(nanos % 1000000000u);
        limit = &ts;
    }
    sys::futex(word, FUTEX_WAIT_PRIVATE, expected, limit);
}

void wordwakeall(std::uint32_t * word) noexcept {
    sys::futex(word, FUTEX_WAKE_PRIVATE, std::uint32_t(INT_MAX), nullptr);
}

void wordwakeone(std::uint32_t * word) noexcept { sys::futex(word, FUTEX_WAKE_PRIVATE, 1, nullptr); }

void cpupause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

}  // namespace kvn::os
