// POSIX bodies of the system helpers.
#include <time.h>

#include <cerrno>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

std::uint64_t uptimems() noexcept {
    timespec ts{};
    if (sys::clock_gettime(CLOCK_BOOTTIME, &ts) != 0 && sys::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}

bool randomfill(void * buffer, std::size_t count) noexcept {
    auto * at = static_cast<unsigned char *>(buffer);
    while (count != 0) {
        ssize_t const got = sys::getrandom(at, count, 0u);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += got;
        count -= std::size_t(got);
    }
    return true;
}

}  // namespace kvn::os
