/*
 * Times 200 rounds of making, initializing and destroying a webmsg_t, first empty, then with 11
 * bytes written and flushed, and prints the mean milliseconds per round. Only initialize is
 * checked; no time limit is asserted.
 */
#include <gtest/gtest.h>
#include <chrono>
#include "webkit.h"
TEST(Dbg, Init) {
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        kvn::webmsg_t m;
        ASSERT_TRUE(m.initialize());
    }
    auto d = std::chrono::steady_clock::now() - t;
    printf("init+close empty: %.3f ms\n", std::chrono::duration<double, std::milli>(d).count() / 200);
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        kvn::webmsg_t m;
        ASSERT_TRUE(m.initialize());
        m.writestr(kvn::strhdl_t::init("hello there", 1, 0), 11);
        m.flush(false);
    }
    d = std::chrono::steady_clock::now() - t;
    printf("init+write+close: %.3f ms\n", std::chrono::duration<double, std::milli>(d).count() / 200);
}
