// A pseudo-terminal for the console tests: the console driver is pointed at
// its terminal side while the test types into and reads from the other.
#pragma once

#include <string>

#include "adt/files/adtcdv.h"
#include "posix/osbody.h"

namespace kvntest {

class ptykit_t {
public:
    ptykit_t() {
        ok_ = kvn::os::conopenpty(master_, slave_) && kvn::os::consetsize(master_, 24, 80) &&
              kvn::condriver_t::get().usedevices(slave_, slave_);
    }
    ~ptykit_t() {
        kvn::condriver_t::get().usedevices(0, 1);
        kvn::os::conclose(slave_);
        kvn::os::conclose(master_);
    }
    ptykit_t(ptykit_t const &) = delete;
    ptykit_t & operator=(ptykit_t const &) = delete;

    bool ok() const noexcept { return ok_; }
    int master() const noexcept { return master_; }
    // What the user types.
    bool type(std::string const & bytes) const { return kvn::os::conwrite(master_, bytes.data(), bytes.size()); }
    // Everything the program has written so far.
    std::string output() const {
        std::string all;
        char buf[4096];
        for (;;) {
            std::int64_t const n = kvn::os::conread(master_, buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, std::size_t(n));
        }
        return all;
    }
    // Waits (bounded) until the terminal side has input to read.
    bool waitinput() const { return kvn::os::conwait(slave_, 2000000000u); }

private:
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
};

}  // namespace kvntest
