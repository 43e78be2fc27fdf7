// What the tests of the session thread and the dispatch share: a loopback
// connection whose accepted end carries one parsed request, as the
// connection server hands it to a session, and whose client end reads the
// reply; and the configuration a session opens from.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "adt/files/adtcfg.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "net/netweb.h"
#include "svckit.h"
#include "textkit.h"

namespace sessionkit {

using namespace std::chrono_literals;

// A connection on 127.0.0.1: the client's terminal and the accepted stream,
// with the request the client sent parsed from the accepted end.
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
    kvn::webmsg_t & request() { return msg_; }

    // The client sends the bytes, and the accepted end parses them.
    bool ask(std::string const & bytes) {
        kvn::ucard_t n = bytes.size();
        if (!client_.write(bytes.data(), n) || n != bytes.size()) return false;
        return msg_.parse(accepted_);
    }
    // Everything that reaches the client until the server's side closes
    // (or the wait ends).
    std::string reply(std::chrono::milliseconds limit = 20s) {
        std::string got;
        char buf[4096];
        auto const end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto const now = std::chrono::steady_clock::now();
            if (now >= end) break;
            double const ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (client_.poll(kvn::skr_read, kvn::period_t(ms, kvn::itv_millisec)) == 0) break;
            kvn::ucard_t count = sizeof buf;
            if (!client_.read(buf, count) || count == 0) {
                closed_ = true;
                break;
            }
            got.append(buf, std::size_t(count));
        }
        return got;
    }
    // The server's end closes, as the session thread does after a reply,
    // and everything the client received until then.
    std::string finish() {
        accepted_.close();
        return reply();
    }
    // Whether the last reply() ended because the server's side closed.
    bool closed() const { return closed_; }

private:
    kvn::socket_p listener_;
    kvn::csockterm_t client_;
    kvn::stream_t accepted_;
    kvn::webmsg_t msg_;
    bool ok_ = false;
    bool closed_ = false;
};

// A request of the method for the URI, with the extra header lines (each
// ending in CR LF) and the body.
inline std::string request(std::string const & method, std::string const & uri, std::string const & headers = "",
                           std::string const & body = "") {
    std::string r = method + " " + uri + " HTTP/1.1\r\nhost: 127.0.0.1:8080\r\nx-peer: 127.0.0.1\r\n" + headers;
    if (!body.empty()) r += "content-length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// A configuration of section "main" with the given entries, each a name and
// its "&"-joined items.
inline kvn::config_t configof(std::initializer_list<std::pair<char const *, char const *>> entries) {
    kvn::config_t cfg;
    EXPECT_TRUE(cfg.addsection(textkit::s8("main"), false));
    for (auto const & e : entries)
        EXPECT_TRUE(cfg.addentry(textkit::s8("main"), textkit::s8(e.first), textkit::s8(e.second), false));
    return cfg;
}

}  // namespace sessionkit
