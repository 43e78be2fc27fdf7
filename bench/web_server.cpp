// The HTTP server of the web benchmark (bench/web_bench.sh): a websvc_t on
// 127.0.0.1 whose servers answer every GET with the same small page, "hello,
// world" and a line end as text/plain with its length, as the benchmark's
// nginx does. It writes "port N" on a line of its own once it listens, then
// serves until its input ends.
//
//   web_server [PORT] [host]
//
// PORT 0 (the default) lets the system choose. With "host" the service tells
// its clients apart by host, as the program's web host does: every
// connection of one host goes to that host's one server, in turn; otherwise
// every connection gets a server of its own.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "adt/system/adtthd.h"
#include "net/netweb.h"
#include "registry/adtgen.h"

namespace {

using namespace kvn;

string_t lit(char const * s) { return strhdl_t::init(s, 1, 0); }

class pagesvr_t : public websvr_t {
    KVN_IDENTITY(3102)

public:
    static pagesvr_t const & sample() {
        static pagesvr_t const s;
        return s;
    }
    pagesvr_t() = default;
    explicit pagesvr_t(serverinfo_t const & info) : websvr_t(info) {}
    pagesvr_t(pagesvr_t const &) = default;
    pagesvr_t & operator=(pagesvr_t const &) = default;
    ~pagesvr_t() noexcept(false) override {
        if (isreal() && ishot() && !iscurrent()) {
            cancelqueue();
            control(ctl_kill, true);
            cutoff();
            join();
        }
    }
    server_p createinstance(serverinfo_t const & info) override { return server_p(pagesvr_t(info), true); }

protected:
    bool dispatch(webmsg_t & msg) override {
        if (msg.getreqtype() != wrq_get && msg.getreqtype() != wrq_head) {
            return sendstatus(wer_notimplemented, string_t()) && sendheader(whd_contentlength, lit("0")) &&
                   sendheaderend();
        }
        static string_t const page = lit("hello, world\n");
        return sendstatus(wer_ok, string_t()) && sendheader(whd_contenttype, lit("text/plain")) &&
               sendheader(whd_contentlength, lit("13")) && sendheaderend() && writetext(page);
    }
};

class pagesvc_t : public websvc_t {
public:
    pagesvc_t(std::uint16_t port, bool byhost) : websvc_t(pagesvr_t::getdt(), infoof(byhost)), want_(port) {
        // The benchmark's clients come and go faster than ended servers are
        // reaped: room for them all.
        setmaxservers(4096);
    }
    ~pagesvc_t() noexcept(false) override {
        if (ishot()) {
            control(ctl_stop, false);
            join();
        }
    }
    std::uint16_t port() const { return port_; }

protected:
    static serviceinfo_t infoof(bool byhost) {
        serviceinfo_t info;
        info.peermode = byhost ? pmd_host : pmd_none;
        return info;
    }
    bool renewsocket(socket_t & socket, string_t & phrase) override {
        address_t a = want_ == 0 ? address_t() : address_t(string_t(), lit("127.0.0.1"), want_, asp_ipv4, 0);
        a.setflag(adf_reuse, true);
        socket = socket_t(a, skt_stream, 1024);
        phrase = string_t();
        return true;
    }
    bool serviceinit() override {
        if (!websvc_t::serviceinit()) return false;
        std::uint16_t p = 0;
        if (sock::portof(getsockhdl(false)->getaddress(), p)) port_ = p;
        return true;
    }

private:
    std::uint16_t want_;
    std::uint16_t port_ = 0;
};

class main_t : public thread_t {
public:
    main_t(std::uint16_t port, bool byhost) : port_(port), byhost_(byhost) {}
    int result = 1;
    void threadproc() override {
        valuedesc_t<pagesvr_t, websvr_t> const desc;
        pagesvc_t service(port_, byhost_);
        if (!service.control(ctl_start, false)) {
            std::fprintf(stderr, "the service did not start\n");
            return;
        }
        std::printf("port %u\n", unsigned(service.port()));
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {}
        service.control(ctl_stop, false);
        service.join();
        result = 0;
    }

private:
    std::uint16_t port_;
    bool byhost_;
};

}  // namespace

int main(int argc, char ** argv) {
    main_t m(argc > 1 ? std::uint16_t(std::atoi(argv[1])) : 0, argc > 2 && std::string(argv[2]) == "host");
    if (!m.execute()) return 1;
    return m.result;
}
