// The program's control socket as a peer meets it: the input is what one
// peer sends before it closes its side. Whatever it sends, the server
// answers and goes on serving, and a message reaches the main thread only
// for a first line that is exactly "quit" or "restart" (with LF or CR LF),
// within the line bound.
#include <string>

#include "apphost.h"
#include "fuzzkit.h"
#include "posix/osbody.h"

using namespace kvnfuzz;

namespace {

struct served_t {
    traybox_t box;
    controlsvr_t svr{box};
    std::string path;
    served_t() {
        path = scratchfolder("ctlline") + "/qorvtel.ctl";
        if (!svr.begin(path)) finding("the control socket does not open");
    }
};

served_t & served() {
    static served_t s;
    return s;
}

// What the server must make of the bytes.
std::uint32_t expected(std::string const & sent) {
    std::size_t const eol = sent.find('\n');
    if (eol == std::string::npos || eol + 1 > maxcontrolline) return 0;
    std::string const line = sent.substr(0, eol);
    if (line == "quit" || line == "quit\r") return tm_quit;
    if (line == "restart" || line == "restart\r") return tm_restart;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    served_t & s = served();
    std::string const sent(reinterpret_cast<char const *>(data), size);
    int const fd = kvn::os::socknew(kvn::os::sf_local, 3);
    kvn::os::sockname_t name;
    name.family = kvn::os::sf_local;
    name.path = s.path;
    if (fd < 0 || !kvn::os::sockconnect(fd, name, 5000000000ull)) finding("the control socket takes no peer");
    // What the server takes before it answers; the rest may be refused.
    for (std::size_t at = 0; at < sent.size();) {
        std::int64_t const n = kvn::os::socksend(fd, sent.data() + at, sent.size() - at);
        if (n > 0) {
            at += std::size_t(n);
        } else if (n == kvn::os::sio_wouldblock) {
            if (kvn::os::sockwait(fd, 3, 5000000000ull) == 0) finding("the control socket stops reading");
        } else {
            break;  // the server answered and closed already
        }
    }
    kvn::os::sockshutdown(fd, true);
    std::string reply;
    while (reply.size() < 64) {
        char buffer[64];
        std::int64_t const n = kvn::os::sockrecv(fd, buffer, sizeof buffer, false);
        if (n > 0) {
            reply.append(buffer, std::size_t(n));
            continue;
        }
        if (n == 0 || n == kvn::os::sio_failed || kvn::os::sockwait(fd, 1, 5000000000ull) == 0) break;
    }
    kvn::os::fileclose(fd);
    std::uint32_t const want = expected(sent);
    traymsg_t got = tm_quit;
    bool const posted = s.box.get(got, 0);
    if (reply != (want != 0 ? "ok\n" : "refused\n")) finding("the control socket's answer does not fit the command");
    if (posted != (want != 0) || (posted && std::uint32_t(got) != want))
        finding("the control socket posted what the peer did not ask for");
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * text : {"quit\n", "restart\r\n", "quit", "restart now\n", "\n", "quit\nrestart\n"})
        out.emplace_back(text, text + std::char_traits<char>::length(text));
    return out;
}
