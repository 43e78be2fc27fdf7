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
#include "linkkit.h"
#include "net/netweb.h"
#include "replykit.h"
#include "svckit.h"
#include "textkit.h"

namespace sessionkit {

using namespace std::chrono_literals;

// A connection on 127.0.0.1: the client's terminal and the accepted stream,
// with the request the client sent parsed from the accepted end.
class link_t : public linkkit::link_t {
public:
    kvn::webmsg_t & request() { return msg_; }

    // The client sends the bytes, and the accepted end parses them.
    bool ask(std::string const & bytes) { return send(bytes) && msg_.parse(server()); }

private:
    kvn::webmsg_t msg_;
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

// The reply to the request's bytes, served on the test's thread as the
// session thread serves it, with its date line steadied; result, when
// given, receives what the handling answered.
inline std::string serve(session_t & session, std::string const & bytes, bool * result = nullptr) {
    link_t l;
    EXPECT_TRUE(l.ok());
    EXPECT_TRUE(l.ask(bytes));
    bool done = false;
    if (session.beginrequest(l.request(), l.server())) done = session.handlerequest();
    if (result != nullptr) *result = done;
    session.current = reqstate_t();
    return replykit::steady(l.finish());
}

// A reply's status line.
inline std::string statusline(std::string const & reply) { return reply.substr(0, reply.find("\r\n")); }

}  // namespace sessionkit
