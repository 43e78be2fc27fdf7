// SMTP replies and commands from outside read by the mail message one after
// another from a connection whose bytes come in pieces of the input's
// choosing: multi-line replies, code-only lines, broken-off replies, long
// lines, and, when the input asks, header lines and a body by content
// length under a limit. Each parse takes from the connection exactly the
// bytes its file holds, never more; a good message has a code of its first
// line or a command word without a blank, and no more reply lines than the
// bound; a failed one says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/netmai.h"
#include "webcheck.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t head = 3;

std::size_t count(std::string const & s, char const * what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < head || size > 100000) return 0;
    static std::size_t const pieces[] = {1, 2, 5, 64, 1u << 20};
    static std::uint32_t const lines[] = {16, 80, 1000};
    pieceterm_t::registerit();
    pieceterm_t t;
    t.bytes.assign(data + head, data + size);
    t.piece = pieces[data[0] % 5];
    t.gapevery = data[0] / 5 % 3;
    terminal_p handle(t, true);
    auto * term = static_cast<pieceterm_t *>(handle.getobjptr());
    stream_t conn(handle, 0);
    if (!conn.open(acc_read | acc_write, 0)) broken("the connection does not open");

    std::uint32_t const maxline = lines[data[1] % 3];
    std::uint32_t const maxlines = 1 + data[1] / 3 % 8;
    bool const headers = (data[2] & 1) != 0;
    for (int round = 0; round < 8 && term->taken < term->bytes.size(); ++round) {
        mailmsg_t msg;
        msg.setbounds(maxline, maxlines, 256);
        msg.setlimit(data[2] >> 1);
        msg.setlineidle(period_t(1.0, itv_second));
        msg.setbodyidle(period_t(1.0, itv_second));
        msg.setxpectation(mailmsg_t::xpect_headers, headers);
        std::size_t const before = term->taken;
        bool const ok = msg.parse(conn);
        if (ok != (msg.getfault() == mlf_none) || ok == msg.isbad())
            broken("the answer, the flag and the fault disagree");
        if (!ok) break;
        ucard_t stored = 0;
        if (!msg.getcapacity(stored)) broken("a parsed message has no file");
        if (stored != term->taken - before) broken("the file does not hold what the parse took");
        std::string const first = webbytes(msg.getcommand());
        if (msg.isresponse()) {
            if (first.empty() || first[0] < '0' || first[0] > '9') broken("a reply without its code");
            if (count(webbytes(msg.getresptext()), "\r\n") >= maxlines) broken("more reply lines than the bound");
        } else if (first.find(' ') != std::string::npos) {
            broken("a command word with a blank");
        }
        if (msg.getcmdtype() == mcm_notacmd && msg.iscommand()) broken("a command taken for a reply");
    }
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<std::string> const inputs = {
        "220 ready\r\n250-First\r\n250-Second\r\n250 Last\r\n",
        "250-OK\r\n250\r\n550 no-such user\r\n",
        "MAIL FROM:<a>\r\nquit\r\nRCPT TO:<b> x\r\n\r\n",
        "250-half\r\nQUIT\r\n",
        "DATA\r\nSubject: hi\r\n\tthere\r\ncontent-length: 00012\r\n\r\n0123456789abNOOP\r\n",
        "354 go\r\nX: 1\r\ncontent-length: 99999999999\r\n\r\n",
        std::string(300, 'x') + "\r\n",
    };
    std::vector<bytes_t> out;
    for (std::string const & in : inputs)
        for (unsigned char piece : {0, 1, 4, 7})
            for (unsigned char bound : {2, 5, 23})
                for (unsigned char hdr : {0, 1, 41}) {
                    bytes_t b{piece, bound, hdr};
                    b.insert(b.end(), in.begin(), in.end());
                    out.push_back(b);
                }
    return out;
}
