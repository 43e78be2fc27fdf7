// POSIX bodies of the system helpers.
#include <time.h>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

std::uint64_t uptimems() noexcept {
    timespec ts{};
    if (sys::clock_gettime(CLOCK_BOOTTIME, &ts) != 0 && sys::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace kvn::os
