// Making the platform layer's system calls fail for the length of a test,
// through the seam of posix/osbody.h, so that the failure paths of the layer
// and of the library over it run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "posix/osbody.h"

namespace kvntest {

// While it lives, the call name fails as os::failsyscall plans it: after
// pass calls that reach the system, fail calls fail with error (by default
// every call). A fault with fail 0 only counts the calls. At its end the
// call reaches the system again.
class syscallfault_t {
public:
    static constexpr std::uint32_t always = ~std::uint32_t(0);

    syscallfault_t(char const * name, int error, std::uint32_t fail = always, std::uint32_t pass = 0) : name_(name) {
        EXPECT_TRUE(kvn::os::failsyscall(name, error, fail, pass)) << name << " is not in the table";
    }
    ~syscallfault_t() { kvn::os::setsyscall(name_, nullptr); }
    syscallfault_t(syscallfault_t const &) = delete;
    syscallfault_t & operator=(syscallfault_t const &) = delete;

    // The calls made since the fault was put in place, failed or passed.
    std::uint32_t calls() const { return kvn::os::syscallcount(name_); }

private:
    char const * name_;
};

// A test after which every system call reaches the system again, whatever
// the test left behind.
class faulttest_t : public ::testing::Test {
protected:
    void TearDown() override { kvn::os::resetsyscalls(); }
};

}  // namespace kvntest
