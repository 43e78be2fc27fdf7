// Helpers of the shared-memory tests: segment names that no other test or
// run uses, and a check run in a child process of the test binary.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "adt/time/adtclk.h"
#include "adt/types/adtstr.h"
#include "posix/osbody.h"

namespace shmkit {

// A fresh name for a segment of this test: what, the process id and a serial.
inline kvn::string_t freshname(char const * what) {
    static std::atomic<std::uint32_t> serial{0};
    std::string const text = std::string("kt-") + what + "-" + std::to_string(kvn::os::threadpid()) + "-" +
                             std::to_string(serial.fetch_add(1));
    return kvn::sysenv_t::fromutf8(text);
}

}  // namespace shmkit

// Runs body, a function answering 0 when all its checks held (else the
// number of the check that failed), in a child process forked at this point
// of the test, and expects the child to end with 0. The child ends at once,
// without the process's clean-up, as a process that simply goes away would.
#define EXPECT_INCHILD(body)                                                 \
    do {                                                                     \
        GTEST_FLAG_SET(death_test_style, "fast");                            \
        EXPECT_EXIT(std::_Exit((body)()), ::testing::ExitedWithCode(0), ""); \
    } while (false)
