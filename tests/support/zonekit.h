// Tests that read the local zone set the one they need: a scoped TZ that
// puts the old value (or its absence) back at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "posix/osbody.h"

namespace kvntest {

class scopedzone_t {
public:
    explicit scopedzone_t(char const * tz) {
        had_ = kvn::os::envget("TZ", old_);
        EXPECT_TRUE(kvn::os::envset("TZ", tz));
    }
    ~scopedzone_t() {
        if (had_)
            kvn::os::envset("TZ", old_);
        else
            kvn::os::envunset("TZ");
    }
    scopedzone_t(scopedzone_t const &) = delete;
    scopedzone_t & operator=(scopedzone_t const &) = delete;

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace kvntest
