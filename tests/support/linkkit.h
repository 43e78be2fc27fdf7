// A loopback connection whose two ends a test holds: the client's terminal
// and the accepted stream, as a service's listener hands it on; and the
// bounded read of what reaches a client terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "svckit.h"

namespace linkkit {

// What reaches the client within the wait, until n bytes came or the other
// side closed; closed (when given) tells whether the other side closed.
inline std::string receive(kvn::csockterm_t & client, std::size_t n, std::chrono::milliseconds limit,
                           bool * closed = nullptr) {
    std::string got;
    char buf[4096];
    auto const end = std::chrono::steady_clock::now() + limit;
    while (got.size() < n) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= end) break;
        double const ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (client.poll(kvn::skr_read, kvn::period_t(ms, kvn::itv_millisec)) == 0) break;
        kvn::ucard_t count = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        if (!client.read(buf, count) || count == 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, std::size_t(count));
    }
    return got;
}

// Everything that reaches the client until the other side closes or the
// wait ends.
inline std::string receiveall(kvn::csockterm_t & client, std::chrono::milliseconds limit, bool * closed = nullptr) {
    return receive(client, std::string::npos, limit, closed);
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
    // The client goes away with a reset, and the accepted end has seen it
    // when this returns, so the next write on it fails.
    bool reset() {
        kvn::ucard_t const linger = kvn::ucard_t(1) << 32;
        if (!client_.ioctlset(kvn::sko_linger, kvn::rvalue_t(linger))) return false;
        client_.close();
        return accepted_.poll(kvn::skr_read, kvn::period_t(5.0, kvn::itv_second)) != 0;
    }
    // What reaches the client within the wait, until n bytes came or the
    // server's side closed.
    std::string receive(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return linkkit::receive(client_, n, limit, &closed_);
    }
    // Everything that reaches the client until the server's side closes
    // (or the wait ends).
    std::string reply(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return receiveall(client_, limit, &closed_);
    }
    // The server's end closes, as the session thread does after a reply,
    // and everything the client received until then.
    std::string finish() {
        accepted_.close();
        return reply();
    }
    // Whether a read ended because the server's side closed.
    bool closed() const { return closed_; }

private:
    kvn::socket_p listener_;
    kvn::csockterm_t client_;
    kvn::stream_t accepted_;
    bool ok_ = false;
    bool closed_ = false;
};

}  // namespace linkkit
