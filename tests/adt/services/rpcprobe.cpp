// An RPC end for the wire test that a peer written apart from the library
// runs against (rpcpeer.py). The first argument picks the end:
//   serve PHRASE       an RPC service on 127.0.0.1 with a port the system
//                      chooses, printed as "port N"; it serves until its
//                      standard input ends
//   call PORT PHRASE   a client of 127.0.0.1:PORT that makes a fixed row of
//                      calls and prints a line for each
// The functions of the service: execute 1 (a string s: "hello, " + s),
// execute 2 (an int4 n: the client's execute 10 of n + 1, plus 1000),
// query 3 (the xword 0xC0FFEE). The client answers execute 10 (an int4 n:
// 2n). It links the shared library, whose load starts the registry.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "adt/services/adtrpc.h"
#include "adt/system/adtthd.h"
#include "probesvc.h"
#include "registry/adtgen.h"

namespace {

using namespace kvn;

string_t s8(std::string const & text) { return strhdl_t::init(text.c_str(), 1, 0); }

std::string narrow(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s[i]);
    return out;
}

class probesvr_t : public rpcsvr_t {
    KVN_IDENTITY(3041)

public:
    static probesvr_t const & sample() {
        static probesvr_t const s;
        return s;
    }
    probesvr_t() { declare(); }
    explicit probesvr_t(serverinfo_t const & info) : rpcsvr_t(info) { declare(); }
    probesvr_t(probesvr_t const &) = default;
    probesvr_t & operator=(probesvr_t const &) = default;
    ~probesvr_t() noexcept(false) override { probekit::endnow(*this); }
    server_p createinstance(serverinfo_t const & info) override { return server_p(probesvr_t(info), true); }

protected:
    bool onexecute(std::uint32_t code, union_t const & arg, union_t & result) override {
        if (code == 1) {
            string_t s;
            if (!arg.getvalue(lvalue_t(s), true)) return false;
            result = union_t(rvalue_t(s8("hello, ") + s));
            return true;
        }
        if (code == 2) {
            int4_t n = 0;
            if (!arg.getvalue(lvalue_t(n), true)) return false;
            union_t back;
            int4_t const next = n + 1;
            if (!doexecute(10, rvalue_t(next), back)) return false;
            int4_t m = 0;
            if (!back.getvalue(lvalue_t(m), true)) return false;
            result = union_t(rvalue_t(int4_t(m + 1000)));
            return true;
        }
        return false;
    }
    bool onquery(std::uint32_t, union_t & result) override {
        result = union_t(rvalue_t(xword_t(0xC0FFEEu)));
        return true;
    }

private:
    void declare() {
        addfunction(rpv_execute, 1, tid_string);
        addfunction(rpv_execute, 2, tid_int4);
        addfunction(rpv_query, 3, tid_none);
    }
};

class probecli_t : public rpccli_t {
public:
    probecli_t(stream_p const & s, string_t const & phrase) : rpccli_t(s, phrase) {
        addfunction(rpv_execute, 10, tid_int4);
    }

protected:
    bool onexecute(std::uint32_t code, union_t const & arg, union_t & result) override {
        int4_t n = 0;
        if (code != 10 || !arg.getvalue(lvalue_t(n), true)) return false;
        result = union_t(rvalue_t(int4_t(2 * n)));
        return true;
    }
};

int serve(std::string const & phrase) {
    valuedesc_t<probesvr_t, rpcsvr_t> const desc;
    probekit::probesvc_t<rpcsvc_t> svc(probesvr_t::getdt(), s8(phrase), 8);
    if (!svc.control(ctl_start, false)) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    std::printf("port %u\n", unsigned(svc.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    svc.control(ctl_stop, false);
    svc.join();
    return 0;
}

int call(std::uint16_t port, std::string const & phrase) {
    address_t peer(s8(""), s8("127.0.0.1"), port, asp_ipv4, 0);
    peer.update(adi_port, s8(std::to_string(port)));
    stream_p stream(stream_t(terminal_p(csockterm_t(peer, skt_stream), true), 0), true);
    probecli_t client(stream, s8(phrase));
    client.setrtimeo(period_t(20.0, itv_second));
    std::printf("perform %d\n", client.doperform(7) ? 1 : 0);
    union_t result;
    if (client.doexecute(11, rvalue_t(s8("ping")), result)) {
        string_t s;
        result.getvalue(lvalue_t(s), true);
        std::printf("execute %s\n", narrow(s).c_str());
    } else {
        std::printf("execute failed\n");
    }
    if (client.doexecute(12, rvalue_t(int4_t(5)), result)) {
        int4_t n = 0;
        result.getvalue(lvalue_t(n), true);
        std::printf("callback %d\n", int(n));
    } else {
        std::printf("callback failed\n");
    }
    std::printf("query %d\n", client.doquery(13, result) ? 1 : 0);
    client.disconnect();
    return 0;
}

class probemain_t : public thread_t {
public:
    probemain_t(int argc, char ** argv) : argc_(argc), argv_(argv) {}
    int result = 2;
    void threadproc() override {
        std::string const mode = argc_ > 1 ? argv_[1] : "";
        if (mode == "serve" && argc_ == 3) result = serve(argv_[2]);
        if (mode == "call" && argc_ == 4) result = call(std::uint16_t(std::atoi(argv_[2])), argv_[3]);
    }

private:
    int argc_;
    char ** argv_;
};

}  // namespace

int main(int argc, char ** argv) {
    probemain_t run(argc, argv);
    if (!run.execute()) return 1;
    if (run.result == 2) std::fprintf(stderr, "usage: rpcprobe serve PHRASE | call PORT PHRASE\n");
    return run.result;
}
