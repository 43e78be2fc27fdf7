// The bodies of the shared segments: the lock of the headers across fork.
#include <gtest/gtest.h>

#include <string>

#include "adt/files/adtshl.h"
#include "adt/time/adtprd.h"
#include "kvnthread.h"
#include "posix/osbody.h"
#include "shmkit.h"

using namespace kvn;

// A child made while another thread holds the lock of the headers does not
// keep it: once that thread gives it back, the child can take it.
TEST(OsHeadLock, AChildForkedWhileAnotherThreadHoldsItDoesNotKeepIt) {
    std::string const name =
        "/kvn" + std::to_string(os::fsuid()) + "$" + "kt-headlock-" + std::to_string(os::threadpid());
    string_t const forked = shmkit::freshname("forked");
    shmcond_t isforked(forked, false, false);
    // Both sides signal through objects attached before the lock is taken:
    // attaching takes the lock.
    shmcond_t istaken(shmkit::freshname("taken"), false, false);
    bool held = false;
    kvntest::threadrun_t holder([&] {
        held = os::headlock(name, 5000000000u);
        istaken.settrue();
        isforked.awaittrue(period_t(10000, itv_millisec));
        if (held) os::headunlock();
    });
    ASSERT_TRUE(holder.start());
    ASSERT_TRUE(istaken.awaittrue(period_t(10000, itv_millisec)));
    EXPECT_INCHILD([&] {
        if (!isforked.settrue()) return 1;
        if (!os::headlock(name, 5000000000u)) return 2;
        os::headunlock();
        return 0;
    });
    holder.join();
    EXPECT_TRUE(held);
    os::shmunlink(name);
}
