/*
 * Carries a stored function onto a library thread, where threadproc catches library errors before
 * they leave the thread; runonthread starts and joins it in one call.
 */
#include "kvnthread.h"

#include <gtest/gtest.h>

#include "adt/types/adterr.h"

namespace kvntest {

threadrun_t::threadrun_t(std::function<void()> f) : kvn::thread_t(0, 0, false), f_(std::move(f)) {}

// Joining here keeps f_ alive until the thread has finished running it, since members are
// destroyed after this body.
threadrun_t::~threadrun_t() { join(); }

void threadrun_t::threadproc() {
    try {
        f_();
    } catch (kvn::error_t const & e) {
        ADD_FAILURE() << "library error 0x" << std::hex << e.geterrcode() << " left a test thread";
    }
}

bool runonthread(std::function<void()> f) {
    threadrun_t run(std::move(f));
    if (!run.start()) return false;
    return run.join();
}

}  // namespace kvntest
