// The hold on SIGPIPE of the platform layer's writes, private to its bodies.
// A write to a pipe or a socket whose reader has gone raises SIGPIPE, which
// ends the process unless the program said otherwise; the library takes no
// signal disposition of the process, so it holds the signal back for the
// calling thread around each such write instead.
#pragma once

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace kvn::os {

class pipehold_t {
public:
    pipehold_t() noexcept {
        sigemptyset(&pipeonly_);
        sigaddset(&pipeonly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        waspending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeonly_, &old_);
    }
    // A signal the held writes raised is taken before the mask is put back,
    // so it is never delivered; one that was pending before is left.
    ~pipehold_t() {
        if (raised_ && !waspending_) {
            timespec const zero{0, 0};
            while (sigtimedwait(&pipeonly_, nullptr, &zero) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    pipehold_t(pipehold_t const &) = delete;
    pipehold_t & operator=(pipehold_t const &) = delete;

    // A held write failed with this error: EPIPE means it raised the signal.
    void failed(int error) noexcept {
        if (error == EPIPE) raised_ = true;
    }

private:
    sigset_t pipeonly_;
    sigset_t old_;
    bool waspending_ = false;
    bool raised_ = false;
};

}  // namespace kvn::os
