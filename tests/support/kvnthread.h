// Running a piece of a test on a new library thread.
#pragma once

#include <functional>

#include "adt/system/adtthd.h"

namespace kvntest {

// A library thread that runs a function once. A library error that leaves
// the function is recorded as a test failure and ends the thread. The
// destructor joins the thread.
class threadrun_t : public kvn::thread_t {
public:
    explicit threadrun_t(std::function<void()> f);
    ~threadrun_t() override;
    threadrun_t(threadrun_t const &) = delete;
    threadrun_t & operator=(threadrun_t const &) = delete;

    // Starts the thread; false when it did not start.
    bool start() { return execute(); }

    void threadproc() override;

private:
    std::function<void()> f_;
};

// Runs f on a new library thread and waits for it to end; false when the
// thread did not start.
bool runonthread(std::function<void()> f);

}  // namespace kvntest
