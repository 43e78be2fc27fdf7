// Making the platform layer's system calls fail for the length of a test,
// through the seam of posix/osbody.h, so that the failure paths of the layer
// and of the library over it run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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

// The descriptors this process holds open, by number.
inline std::set<std::string> opendescriptors() {
    std::vector<kvn::os::fsentry_t> entries;
    EXPECT_TRUE(kvn::os::fslist("/proc/self/fd", entries));
    std::set<std::string> open;
    for (kvn::os::fsentry_t const & e : entries) open.insert(e.name);
    return open;
}

// The descriptors open now that were not open at before: what the code
// between them left open. One closed meanwhile does not count (a waiter
// thread that an earlier test left may close its own at any time).
inline std::vector<std::string> leakedsince(std::set<std::string> const & before) {
    std::vector<std::string> leaked;
    for (std::string const & fd : opendescriptors())
        if (before.count(fd) == 0) leaked.push_back(fd);
    return leaked;
}

}  // namespace kvntest
