// A MIME and mail program for the tests with real peers. The first argument
// picks what it does:
//   mime TYPE FILE     parses FILE as a multipart body of content type TYPE
//                      and writes one line per part, depth first:
//                      "part DEPTH NAME FILENAME TYPE BODY", each field in
//                      hexadecimal ("-" for an empty one); "failed" when the
//                      parse fails
//   send PORT          sends one message with the library's client to the
//                      SMTP server at 127.0.0.1:PORT and writes "sent"
//   serve              serves SMTP on 127.0.0.1 at a port the system
//                      chooses, written as "port N", and writes every
//                      message it accepts as "mail FROM TO DATA" (hex),
//                      until its input ends
// It links the shared library, whose load starts the registry.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "adt/system/adtthd.h"
#include "net/netmai.h"
#include "net/netmim.h"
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

std::string hex(std::string const & s) {
    if (s.empty()) return "-";
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// ---- mime ----

void listparts(mime_t const & tree, pos_t const & node, int depth) {
    for (pos_t c = tree.down(node); c.isnotnil(); c = tree.next(c)) {
        mimepart_t part = tree.getpart(c, 0);
        std::string body;
        part.readbody(body);
        std::string const name = bytesof(part.gethdrparam(s8("content-disposition"), s8("name")));
        std::string const file = bytesof(part.gethdrparam(s8("content-disposition"), s8("filename")));
        std::string const type = trimmed(bytesof(part.gethdrvalue(mhd_contenttype)));
        std::printf("part %d %s %s %s %s\n", depth, hex(name).c_str(), hex(file).c_str(), hex(type).c_str(),
                    hex(body).c_str());
        listparts(tree, c, depth + 1);
    }
}

int mime(std::string const & type, std::string const & path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string const bytes = all.str();
    streak_t input(4096);
    if (!input.setioflags(filer_t::iof_trash, true) || !input.createtempfile()) return 1;
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    ucard_t n = bytes.size();
    if (!input.writeblk(b, n) || !input.flush(false) || !input.rewind()) return 1;
    mime_t tree;
    if (!tree.parse(s8(type), input)) {
        std::printf("failed %u\n", unsigned(tree.getfault()));
        return 0;
    }
    listparts(tree, tree.getroot(), 0);
    return 0;
}

// ---- send ----

class probecli_t : public mailcli_t {
public:
    using mailcli_t::mailcli_t;
    // The reply to a line, which must carry the code.
    bool expect(std::string const & line, std::uint32_t code) {
        mailmsg_t reply;
        bool const got = line.empty() ? awaitfirst(reply) : sendrecv(true, s8(line + "\r\n"), reply);
        if (!got || reply.getcode() != code) {
            std::fprintf(stderr, "after %s: %u %s\n", line.c_str(), unsigned(reply.getcode()),
                         bytesof(reply.getresptext()).c_str());
            return false;
        }
        return true;
    }

private:
    bool awaitfirst(mailmsg_t & reply) {
        reply.setlineidle(getrtimeo());
        return input(reply);
    }
};

int send(int port) {
    csockterm_t term(address_t(string_t(), s8("127.0.0.1"), std::int32_t(port), asp_ipv4, 0), skt_stream);
    probecli_t cli(stream_p(stream_t(terminal_p(term, true), 0), true), period_t(20.0, itv_second));
    if (!cli.connect()) return 1;
    std::string const data =
        "From: a@example.org\r\nTo: b@example.org\r\nSubject: from the library\r\n\r\nfirst line\r\n"
        "..a line that began with a dot\r\nlast line\r\n.\r\n";
    bool const ok = cli.expect("", 220) && cli.expect("EHLO probe", 250) &&
                    cli.expect("MAIL FROM:<a@example.org>", 250) && cli.expect("RCPT TO:<b@example.org>", 250) &&
                    cli.expect("DATA", 354) && cli.expect(data.substr(0, data.size() - 2), 250) &&
                    cli.expect("QUIT", 221);
    cli.disconnect();
    if (!ok) return 1;
    std::printf("sent\n");
    return 0;
}

// ---- serve ----

class probesvr_t : public mailsvr_t {
    KVN_IDENTITY(3102)

public:
    static probesvr_t const & sample() {
        static probesvr_t const s;
        return s;
    }
    probesvr_t() = default;
    explicit probesvr_t(serverinfo_t const & info) : mailsvr_t(info) {}
    probesvr_t(probesvr_t const &) = default;
    probesvr_t & operator=(probesvr_t const &) = default;
    ~probesvr_t() noexcept(false) override { probekit::endnow(*this); }
    server_p createinstance(serverinfo_t const & info) override { return server_p(probesvr_t(info), true); }

protected:
    bool pullrequest() override {
        if (!greeted_ && getstrmptr(true) != nullptr) {
            greeted_ = true;
            reply(mer_ready);
        }
        return mailsvr_t::pullrequest();
    }
    bool reply(mailerr_t code) {
        mailmsg_t const words;
        return textout(s8(std::to_string(code) + " " + bytesof(words.geterrtext(code)) + "\r\n"));
    }
    bool dispatch(mailmsg_t & msg) override {
        switch (msg.getcmdtype()) {
            case mcm_helo:
            case mcm_ehlo:
            case mcm_noop:
            case mcm_rset:
                return reply(mer_ok);
            case mcm_mail:
                from_ = bytesof(msg.getargument());
                return reply(mer_ok);
            case mcm_rcpt:
                to_ = bytesof(msg.getargument());
                return reply(mer_ok);
            case mcm_data: {
                reply(mer_maildata);
                std::string data;
                if (!readdata(data)) return false;
                std::printf("mail %s %s %s\n", hex(from_).c_str(), hex(to_).c_str(), hex(data).c_str());
                std::fflush(stdout);
                return reply(mer_ok);
            }
            case mcm_quit:
                reply(mer_closing);
                setdone(true);
                return true;
            default:
                reply(mer_notimplemented);
                return false;
        }
    }

private:
    // The lines of the mail up to the line of a dot alone.
    bool readdata(std::string & data) {
        std::string line;
        for (;;) {
            buffer_t b;
            ucard_t count = 1;
            if (!readbuf(b, count)) return false;
            if (count == 0) {
                if (pollstream(skr_read, period_t(10.0, itv_second)) == 0) return false;
                continue;
            }
            line += *static_cast<char const *>(b.gethdl());
            if (line.back() != '\n') continue;
            if (line == ".\r\n") return true;
            data += line;
            line.clear();
        }
    }

    bool greeted_ = false;
    std::string from_, to_;
};

int serve() {
    valuedesc_t<probesvr_t, mailsvr_t> const desc;
    probekit::probesvc_t<mailsvc_t> service(probesvr_t::getdt());
    if (!service.control(ctl_start, false)) return 1;
    std::printf("port %u\n", unsigned(service.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    service.control(ctl_stop, false);
    service.join();
    return 0;
}

class probe_t : public thread_t {
public:
    probe_t(int argc, char ** argv) : argc_(argc), argv_(argv) {}
    int result = 2;

    void threadproc() override {
        std::string const mode = argc_ > 1 ? argv_[1] : "";
        if (mode == "mime" && argc_ == 4) {
            result = mime(argv_[2], argv_[3]);
        } else if (mode == "send" && argc_ == 3) {
            result = send(std::atoi(argv_[2]));
        } else if (mode == "serve") {
            result = serve();
        } else {
            std::fprintf(stderr, "usage: mailprobe mime TYPE FILE | send PORT | serve\n");
        }
    }

private:
    int argc_;
    char ** argv_;
};

}  // namespace

int main(int argc, char ** argv) {
    probe_t probe(argc, argv);
    if (!probe.execute()) return 2;
    return probe.result;
}
