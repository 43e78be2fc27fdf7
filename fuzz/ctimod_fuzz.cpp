// Arbitrary bytes as what a voice modem says, read by the voice modem's
// reply reader: lines with their shielded event codes, voice data with its
// DLE pairs, the wait for a final result, the wait for the end of voice
// receive and caller-identification packets.
// The first byte picks the reader (and a count or a result mask); the rest is
// the line, read from a file so that its end is the modem falling silent.
//
// What every reader must give is checked against a plain decoding of the
// same bytes: the data characters (a DLE pair is one DLE, DLE SUB two, a DLE
// and any other byte a code, a DLE at the very end nothing), less those that
// a packet (codes X to .) takes, come out in order, whole, once; each packet
// character is one event of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adt/files/adtfil.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtftm.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "cti/ctimod.h"
#include "fuzzkit.h"
#include "posix/osbody.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

// The reader's routines, called on the harness's thread.
class reader_t : public vmodem_t {
public:
    using vmodem_t::attachterminal;
    using vmodem_t::awaitvoiceend;
    using vmodem_t::inputwaiting;
    using vmodem_t::readln;
    using vmodem_t::readstr;
    using vmodem_t::respmatch;
    using vmodem_t::setflags;
    using vmodem_t::stream;
};

// What the bytes say, decoded plainly.
struct decoded_t {
    std::string data;    // the data characters outside packets
    std::string packet;  // the data characters inside them, in order
    std::uint32_t packets = 0;
    // How many data characters came before the first end-of-data code.
    std::size_t etx = std::string::npos;
};

decoded_t decode(std::uint8_t const * p, std::size_t n) {
    decoded_t d;
    bool inpacket = false;
    auto put = [&](char c) { (inpacket ? d.packet : d.data) += c; };
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0x10) {
            put(char(p[i]));
            continue;
        }
        if (++i == n) break;
        std::uint8_t const c = p[i];
        if (c == 0x10) {
            put('\x10');
        } else if (c == 0x1A) {
            put('\x10');
            put('\x10');
        } else if (c == 'X') {
            inpacket = true;
        } else if (c == '.') {
            inpacket = false;
            ++d.packets;
        } else if (c == 0x03 && d.etx == std::string::npos) {
            d.etx = d.data.size();
        }
    }
    return d;
}

std::string plain(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

// The events the reading posted: the packet characters one each, and the
// number of packet ends.
void checkevents(reader_t & m, decoded_t const & d) {
    std::string chars;
    std::uint32_t ends = 0;
    lineevent_t e;
    while (m.fetchevent(e, true)) {
        if (e.evclass == lec_device && e.code == lde_cedrr) {
            string_t one;
            if (e.data.getcount() != 1 || !e.data.getvalueat(0, lvalue_t(one), true) || one.getlength() != 1)
                broken("a packet event of other than one character");
            chars += plain(one);
        }
        if (e.evclass == lec_device && e.code == lde_cedre) ++ends;
    }
    if (chars != d.packet) broken("packet characters lost, added or reordered");
    if (ends != d.packets) broken("packet ends miscounted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    std::uint8_t const choice = data[0];
    std::uint8_t const * line = data + 1;
    std::size_t const n = size - 1;
    std::string const path = "/tmp/kvnfuzz-modem-" + std::to_string(os::threadpid()) + ".bin";
    int const fd = os::fileopen(path, true);
    if (fd < 0) return 0;
    os::fileclean(fd);
    if (n != 0) os::filewrite(fd, line, n);
    os::fileclose(fd);

    decoded_t const d = decode(line, n);
    try {
        reader_t m;
        m.setcharwait(0);
        m.setreplytimeout(5000);
        file_t const file(path_t(strhdl_t::init("/tmp", 1, 0), true), strhdl_t::init(path.substr(5).c_str(), 1, 0));
        m.attachterminal(terminal_p(fileterm_t(diskfs_t(), file), true));
        if (!m.stream().open(acc_read, 0)) return 0;
        std::string got;
        switch (choice % 4) {
            case 0: {
                // Lines until the modem falls silent.
                while (m.inputwaiting()) {
                    std::uint32_t term = '\n';
                    string_t s;
                    if (!m.readln(term, s)) continue;
                    std::string const t = plain(s);
                    if (t.empty()) broken("a line read with nothing in it");
                    std::size_t const lf = t.find('\n');
                    if (lf != std::string::npos && lf + 1 != t.size()) broken("a line past its line feed");
                    got += t;
                }
                break;
            }
            case 1: {
                // Voice data in pieces of a count.
                std::uint32_t const most = (choice >> 2) + 1;
                for (;;) {
                    std::uint32_t count = most;
                    string_t s;
                    if (!m.readstr(count, s)) {
                        if (!m.inputwaiting()) break;
                        continue;
                    }
                    if (count != s.getlength() || count > most + 1) broken("voice data of the wrong count");
                    got += plain(s);
                }
                break;
            }
            case 3: {
                // The end of voice receive: the result counts only after the
                // end-of-data code, whatever the sound before it holds.
                m.setflags(vmodem_t::vmf_recording, true);
                std::uint32_t const asked = ((choice >> 2) & 3) | 1;
                std::uint32_t mask = asked;
                string_t reply;
                bool const found = m.awaitvoiceend(reply, mask);
                got = plain(reply);
                if (found) {
                    if (d.etx == std::string::npos) broken("an end of voice without its code");
                    std::uint32_t const at = m.getmodeminfo().etxpos;
                    if (at != d.etx) broken("the end-of-data code's place is wrong");
                    char const * token = mask == 1 ? "OK\r\n" : "ERROR\r\n";
                    if ((mask & asked) == 0 || got.find(token, at) == std::string::npos)
                        broken("a result that is not after the end of data");
                } else if (!m.getflags(vmodem_t::vmf_wedged)) {
                    broken("no end of voice and not wedged");
                }
                while (m.inputwaiting()) {
                    std::uint32_t term = '\n';
                    string_t s;
                    if (m.readln(term, s)) got += plain(s);
                }
                break;
            }
            default: {
                // The wait for a final result.
                std::uint32_t const asked = ((choice >> 2) & 7) | 1;
                std::uint32_t mask = asked;
                string_t reply;
                bool const found = m.respmatch(reply, mask);
                got = plain(reply);
                if (found) {
                    if ((mask & asked) == 0 || (mask & (mask - 1)) != 0) broken("a result outside the mask");
                    char const * token = mask == 1 ? "OK\r\n" : mask == 2 ? "ERROR\r\n" : "CONNECT";
                    if (got.find(token) == std::string::npos) broken("a result that is not in the reply");
                    if (d.data.compare(0, got.size(), got) != 0) broken("a reply that is not what came");
                } else if (!m.getflags(vmodem_t::vmf_wedged)) {
                    broken("no result and not wedged");
                }
                // What came after the result stays for the next reader.
                while (m.inputwaiting()) {
                    std::uint32_t term = '\n';
                    string_t s;
                    if (m.readln(term, s)) got += plain(s);
                }
                break;
            }
        }
        if (got != d.data) broken("data characters lost, added or reordered");
        checkevents(m, d);
        m.stream().close();
    } catch (kvn::error_t const &) {
        broken("the reader raised");
    }
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    auto of = [](std::uint8_t choice, std::string const & s) {
        bytes_t b{choice};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    std::string const dle(1, '\x10');
    return {
        of(2, "\r\nOK\r\n"),
        of(2 | (6 << 2), "\r\nCONNECT\r\n"),
        of(2, "ATE0\r\r\nERROR\r\n\r\nOK\r\n"),
        of(2, "\r\nQuorvia\r\n\r\nOK\r\n"),
        of(0, "RING\r\n" + dle + "R\r\nRING\r\n"),
        of(0, "x" + dle + "XNMBR=5551234\r\nNAME=Q" + dle + ".y\r\n"),
        of(1 | (7 << 2), "ab" + dle + dle + "cd" + dle + "\x1A" + "ef" + dle + "\x03" + dle + "b"),
        of(1, dle + "/" + dle + "5" + dle + "5" + dle + "~" + dle + "r" + dle + "$" + dle + "Z" + dle),
        of(0, dle + "\x01" + dle + "\x7F" + dle + "\xFF" + "\r\n"),
        of(3, "ab\r\nOK\r\ncd" + dle + dle + dle + "\x03" + "\r\nOK\r\n"),
        of(3 | (1 << 2), "\r\nERROR\r\n" + dle + "5" + dle + "\x03" + "\r\nERROR\r\n"),
    };
}
