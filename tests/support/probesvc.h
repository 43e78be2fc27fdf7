// The services and servers of the tests and of the probe programs, which
// real peers (Python, curl) talk to. Needs nothing of the test framework.
#pragma once

#include <atomic>
#include <cstdint>

#include "adt/files/adtskt.h"
#include "adt/services/adtsvc.h"

namespace probekit {

// For a test server's destructor: a loop the server still runs on another
// thread is killed, its connection cut at once (a test does not wait out
// the acknowledgement period), and joined.
inline void endnow(kvn::server_t & server) {
    if (server.isreal() && server.ownsthread() && !server.iscurrent()) {
        server.cancelqueue();
        server.control(kvn::ctl_kill, true);
        server.cutoff();
        server.join();
    }
}

// A service of any class derived from service_t whose socket asks for every
// address, so it listens on the service's bind host (127.0.0.1), at a port
// the system picks.
template <class base>
class probesvc_t : public base {
public:
    explicit probesvc_t(kvn::typeid_t servertype, kvn::string_t phrase = kvn::string_t(), std::uint32_t backlog = 64)
        : base(servertype, kvn::serviceinfo_t()), phrase_(phrase), backlog_(backlog) {}
    ~probesvc_t() noexcept(false) override {
        if (this->ishot()) {
            this->control(kvn::ctl_stop, false);
            this->join();
        }
    }
    // The port the service listens on once it runs; 0 before.
    std::uint16_t port() const { return port_.load(); }

protected:
    bool renewsocket(kvn::socket_t & socket, kvn::string_t & phrase) override {
        socket = kvn::socket_t(kvn::address_t(), kvn::skt_stream, backlog_);
        phrase = phrase_;
        return true;
    }
    bool serviceinit() override {
        if (!base::serviceinit()) return false;
        std::uint16_t p = 0;
        if (kvn::sock::portof(this->getsockhdl(false)->getaddress(), p)) port_.store(p);
        return true;
    }

private:
    kvn::string_t phrase_;
    std::uint32_t backlog_;
    std::atomic<std::uint16_t> port_{0};
};

}  // namespace probekit
