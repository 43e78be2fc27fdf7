// Helpers shared by the test binaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "adt/types/adterr.h"

namespace kvntest {

// Runs f and answers the library error code it raised, or 0 when it raised
// nothing. Anything other than error_t fails the test.
template <class F>
std::uint32_t raisedcode(F && f) {
    try {
        f();
    } catch (kvn::error_t const & e) {
        return e.geterrcode();
    }
    return 0;
}

// The number of steps a long model or stress test takes in this build: n in
// an optimised build, a quarter of it in a build with assertions or the
// address sanitizer, an eighth under the thread sanitizer, never below one.
// The slower builds still run every kind of step, only fewer of them, so
// each test stays well inside its time-out on a loaded machine.
constexpr std::uint32_t scaled(std::uint32_t n) noexcept {
#if defined(__SANITIZE_THREAD__)
    std::uint32_t const divisor = 8;
#elif defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    std::uint32_t const divisor = 4;
#else
    std::uint32_t const divisor = 1;
#endif
    return n / divisor > 0 ? n / divisor : 1;
}

// As scaled, for a model that runs on one thread only: the thread sanitizer
// has nothing to find there and slows it most, so it takes a thirty-second.
constexpr std::uint32_t scaledalone(std::uint32_t n) noexcept {
#if defined(__SANITIZE_THREAD__)
    return n / 32 > 0 ? n / 32 : 1;
#else
    return scaled(n);
#endif
}

// A fresh private temporary folder, removed with its contents at the end.
class tempdir_t {
public:
    tempdir_t();
    ~tempdir_t();
    tempdir_t(tempdir_t const &) = delete;
    tempdir_t & operator=(tempdir_t const &) = delete;
    std::string const & path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kvntest

#define EXPECT_RAISES(code, stmt) EXPECT_EQ(std::uint32_t(code), ::kvntest::raisedcode([&] { stmt; }))
