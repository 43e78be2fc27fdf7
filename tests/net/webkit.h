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
#include "net/netweb.h"
#include "netkit.h"
#include "svckit.h"

namespace webkit {

using namespace std::chrono_literals;

inline kvn::string_t s8(std::string const & s) {
    return s.empty() ? kvn::string_t() : kvn::string_t(kvn::strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}

// A connection on 127.0.0.1: the client's terminal and the accepted stream.
class link_t {
public:
    link_t() {
        listener_ = kvn::socket_p(kvn::socket_t(svckit::loopback(), kvn::skt_stream, 8), true);
        if (!listener_->open()) return;
        client_ = kvn::csockterm_t(svckit::loopback(svckit::portof(*listener_)), kvn::skt_stream);
        std::uint32_t access = kvn::acc_read | kvn::acc_write, share = 0;
        if (!client_.open(access, share)) return;
        if (listener_->poll(kvn::skr_read, kvn::period_t(5.0, kvn::itv_second)) == 0) return;
        accepted_ = kvn::stream_t(kvn::terminal_p(kvn::asockterm_t(listener_), true), 0);
        ok_ = accepted_.open(kvn::acc_read | kvn::acc_write, 0);
    }
    link_t(link_t const &) = delete;
    link_t & operator=(link_t const &) = delete;

    bool ok() const { return ok_; }
    kvn::stream_t & server() { return accepted_; }

    bool send(std::string const & bytes) {
        kvn::ucard_t n = bytes.size();
        return client_.write(bytes.data(), n) && n == bytes.size();
    }
    // The client's side closes.
    void hangup() { client_.close(); }
    // What reaches the client within the wait, until n bytes came or the
    // server's side closed.
    std::string receive(std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::string got;
        char buf[4096];
        auto const end = std::chrono::steady_clock::now() + limit;
        while (got.size() < n) {
            auto const now = std::chrono::steady_clock::now();
            if (now >= end) break;
            double const ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (client_.poll(kvn::skr_read, kvn::period_t(ms, kvn::itv_millisec)) == 0) break;
            kvn::ucard_t count = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
            if (!client_.read(buf, count) || count == 0) break;
            got.append(buf, std::size_t(count));
        }
        return got;
    }

private:
    kvn::socket_p listener_;
    kvn::csockterm_t client_;
    kvn::stream_t accepted_;
    bool ok_ = false;
};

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
