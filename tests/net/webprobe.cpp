// An HTTP program for the tests with real clients and servers. The first
// argument picks what it does:
//   serve              serves on 127.0.0.1 at a port the system chooses,
//                      which it writes as "port N" on a line of its own,
//                      until its input ends:
//                        GET or HEAD /hello  200, "hello, world" and a line end
//                        POST /echo          200 with the request's body
//                        GET /big            200 with 100000 bytes
//                        GET /close          200, then the connection closes
//                        anything else       404 with a short body
//   fetch PORT URI     fetches the URI from 127.0.0.1:PORT with the library's
//                      client and writes "status CODE", "length N" and the
//                      body; exits 1 when no response came
// It links the shared library, whose load starts the registry.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "adt/system/adtthd.h"
#include "net/netweb.h"
#include "probesvc.h"
#include "registry/adtgen.h"

namespace {

using namespace kvn;

string_t s8(std::string const & s) {
    return s.empty() ? string_t() : string_t(strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}

std::string bytesof(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

class probesvr_t : public websvr_t {
    KVN_IDENTITY(3101)

public:
    static probesvr_t const & sample() {
        static probesvr_t const s;
        return s;
    }
    probesvr_t() = default;
    explicit probesvr_t(serverinfo_t const & info) : websvr_t(info) {}
    probesvr_t(probesvr_t const &) = default;
    probesvr_t & operator=(probesvr_t const &) = default;
    ~probesvr_t() noexcept(false) override { probekit::endnow(*this); }
    server_p createinstance(serverinfo_t const & info) override { return server_p(probesvr_t(info), true); }

protected:
    bool reply(weberr_t code, std::string const & body, bool close = false) {
        return sendstatus(code, string_t()) && sendheader(whd_contenttype, s8("text/plain")) &&
               sendheader(whd_contentlength, s8(std::to_string(body.size()))) &&
               (!close || sendheader(whd_connection, s8("close"))) && sendheaderend() && writetext(s8(body));
    }
    bool dispatch(webmsg_t & msg) override {
        std::string const path = bytesof(msg.getrequri());
        webreq_t const method = msg.getreqtype();
        bool const get = method == wrq_get || method == wrq_head;
        if (get && path == "/hello") return reply(wer_ok, "hello, world\n");
        if (get && path == "/big") return reply(wer_ok, std::string(100000, 'x'));
        if (get && path == "/close") return reply(wer_ok, "bye\n", true);
        if (method == wrq_post && path == "/echo") {
            string_t body;
            ucard_t const n = msg.readstr(body, 0xFFFFFFFFu, false);
            return reply(wer_ok, n == 0 || n == ~ucard_t(0) ? std::string() : bytesof(body));
        }
        return reply(wer_notfound, "no such page\n");
    }
};

class probe_t : public thread_t {
public:
    probe_t(int argc, char ** argv) : argc_(argc), argv_(argv) {}
    int result = 2;

    void threadproc() override {
        std::string const mode = argc_ > 1 ? argv_[1] : "";
        if (mode == "serve") {
            result = serve();
        } else if (mode == "fetch" && argc_ == 4) {
            result = fetch(std::atoi(argv_[2]), argv_[3]);
        } else {
            std::fprintf(stderr, "usage: webprobe serve | fetch PORT URI\n");
        }
    }

private:
    static int serve() {
        valuedesc_t<probesvr_t, websvr_t> const desc;
        probekit::probesvc_t<websvc_t> service(probesvr_t::getdt());
        if (!service.control(ctl_start, false)) return 1;
        std::printf("port %u\n", unsigned(service.port()));
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {}
        service.control(ctl_stop, false);
        service.join();
        return 0;
    }
    static int fetch(int port, std::string const & uri) {
        webmsg_t response;
        if (!webcli_t::fetch(s8(uri), period_t(20.0, itv_second), s8("127.0.0.1"), std::uint32_t(port), response))
            return 1;
        string_t body;
        ucard_t const n = response.readstr(body, 0xFFFFFFFFu, false);
        std::string const b = n == 0 || n == ~ucard_t(0) ? std::string() : bytesof(body);
        std::printf("status %s\nlength %zu\n", bytesof(response.getrespcode()).c_str(), b.size());
        std::fwrite(b.data(), 1, b.size(), stdout);
        return 0;
    }

    int argc_;
    char ** argv_;
};

}  // namespace

int main(int argc, char ** argv) {
    probe_t probe(argc, argv);
    if (!probe.execute()) return 2;
    return probe.result;
}
