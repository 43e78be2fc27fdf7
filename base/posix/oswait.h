// The one wait of the platform layer on descriptors with a time limit,
// private to its bodies: every body that waits for a descriptor (or only
// sleeps) waits here, so that all of them keep their limits alike.
#pragma once

#include <poll.h>

#include <cstdint>

namespace kvn::os {

// The limit of a wait that lasts until a descriptor is ready.
constexpr std::uint64_t waitforever = ~std::uint64_t(0);

// Waits until one of the count descriptors of fds is ready as its events
// ask, at most nanos nanoseconds (waitforever, or any limit beyond a few
// centuries: no limit). The time left is computed afresh on the monotonic
// clock after every interruption by a signal and after every return before
// the limit, so neither restarts the limit nor cuts it short. Answers the
// number of descriptors ready (their revents set), 0 once the limit has
// passed, -1 (errno set) when the system refuses the wait or the clock
// cannot be read. With count 0 it sleeps out the limit.
int pollwait(pollfd * fds, nfds_t count, std::uint64_t nanos) noexcept;

}  // namespace kvn::os
