// The phone-line service with the port it listens on in reach, started and
// stopped by the tests and by their probe program.
#pragma once

#include <atomic>
#include <cstdint>

#include "rphsvr.h"
#include "svckit.h"

// The service with its port in reach.
class testsvc_t : public rphsvc_t {
public:
    testsvc_t() { setackperiod(kvn::period_t(2000.0, kvn::itv_millisec)); }
    ~testsvc_t() noexcept(false) override { finish(); }
    bool begin() { return control(kvn::ctl_start, false); }
    bool finish() {
        if (iscold()) return true;
        bool const stopped = control(kvn::ctl_stop, false);
        join();
        return stopped;
    }
    std::uint16_t port() const { return port_.load(); }

protected:
    bool serviceinit() override {
        bool const ok = rphsvc_t::serviceinit();
        if (ok) port_.store(svckit::portof(*getsockhdl(false)));
        return ok;
    }

private:
    std::atomic<std::uint16_t> port_{0};
};
