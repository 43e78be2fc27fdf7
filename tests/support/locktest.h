// Helpers of the lock tests: a library thread that runs a function, and a
// bounded wait for a state that another thread brings about.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adt/system/adtlck.h"
#include "adt/text/adtprd.h"
#include "adt/system/adtthd.h"
#include "support/kvnthread.h"

namespace locktest {

// A library thread running a function: start() runs it, join() waits
// until it has ended, and the destructor joins.
using runner_t = kvntest::threadrun_t;

// Gives up the processor until done() is true; false when that takes longer
// than a generous bound (a fault: the state never came).
template <class F>
bool eventually(F && done) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Until n threads sleep on the lock.
inline bool sleeping(kvn::basiclock_t const & lock, std::uint32_t n) {
    return eventually([&] { return lock.countsleepers() >= n; });
}

inline kvn::period_t ms(double n) { return kvn::period_t(n, kvn::itv_millisec); }

// Milliseconds that f takes.
template <class F>
double timed(F && f) {
    auto const start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs f on a thread that has no library thread object.
template <class F>
void onplainthread(F && f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

}  // namespace locktest
