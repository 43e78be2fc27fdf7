// Helpers of the HTTP tests: a loopback connection whose two ends the test
// holds (the accepted end as the service makes it), a client that sends raw
// bytes and reads what comes back, a waiter that tells when a parse starts
// to wait, and the text of a message's parts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "adt/files/adtskt.h"
#include "linkkit.h"
#include "net/netweb.h"
#include "netkit.h"
#include "svckit.h"

namespace webkit {

using namespace std::chrono_literals;

inline kvn::string_t webtext(std::string const & s) {
    return s.empty() ? kvn::string_t() : kvn::string_t(kvn::strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}

// A connection on 127.0.0.1: the client's terminal and the accepted stream.
using link_t = linkkit::link_t;

// A waiter of no wake line that counts the waits of a parse, so that a test
// sends the rest of a message once the parse waits for it.
class waitcount_t : public kvn::webwait_t {
public:
    kvn::sockwake_t * getwake() const override {
        {
            std::lock_guard<std::mutex> hold(m_);
            ++waits_;
        }
        cv_.notify_all();
        return nullptr;
    }
    bool isover() const override { return false; }
    // Until the parse has begun its n-th wait.
    bool await(std::uint32_t n, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock<std::mutex> hold(m_);
        return cv_.wait_for(hold, limit, [&] { return waits_ >= n; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    mutable std::uint32_t waits_ = 0;
};

// The bytes of a message's file from its cursor to the end.
inline std::string rest(kvn::webmsg_t & m) {
    std::string out;
    kvn::string_t s;
    kvn::ucard_t const n = m.readstr(s, 0xFFFFFFFFu, false);
    if (n != 0 && n != ~kvn::ucard_t(0)) out = netkit::text(s);
    return out;
}

}  // namespace webkit
