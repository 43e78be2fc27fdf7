// The connection server's reading of a request's Cookie header, as a
// browser or anyone else may send it.
//
// Every pair the reader gives is a token of the header (trimmed of blanks,
// TAB, CR and LF) made of 8 hexadecimal digits, "=" and 16 characters, with
// the identity those digits read as. A server holding two sessions finds
// one exactly when the header holds a token equal to that session's cookie
// (its identity's digits in any case), and then the first such session in
// the order of the header; nothing raises.
//
// Input: the header's bytes. A zero byte stands for the first session's
// cookie and the byte 0x01 for the second's, so the fuzzer reaches matches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adtcfg.h"
#include "dbautl.h"
#include "fuzzkit.h"
#include "hostsvr.h"
#include "session.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }
string_t bytes(std::string const & s) {
    return s.empty() ? string_t() : string_t(strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}
std::string narrow(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i) & 0xFF);
    return out;
}

void fail(char const * what) { kvnfuzz::require(false, what); }

std::string trimmed(std::string const & s) {
    std::size_t a = 0, b = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::vector<std::string> tokens(std::string const & header) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t const end = header.find(';', from);
        out.push_back(trimmed(header.substr(from, end == std::string::npos ? std::string::npos : end - from)));
        if (end == std::string::npos) return out;
        from = end + 1;
    }
}

bool ishex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string upper(std::string s) {
    for (char & c : s)
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    return s;
}

// The server and its two sessions, made once; the log stays quiet, as the
// configured web host is this computer.
struct fixture_t {
    hostsvr_t * server = nullptr;
    session_p first, second;
    std::string cookie[2];

    fixture_t() {
        std::string const dir = kvnfuzz::scratchfolder("hostcookie");
        kvnfuzz::putfile(dir + "/qorvtel.cfg",
                         "section main\r\n{\r\n   entry path\r\n   {\r\n      base=\r\n   }\r\n"
                         "   entry http\r\n   {\r\n      host=127.0.0.1\r\n   }\r\n}\r\n");
        sethomepath(path_t(s8(dir.c_str()), false));
        config_t cfg;
        cfg.addsection(s8("main"), false);
        cfg.addentry(s8("main"), s8("http"), s8("host=127.0.0.1&port=8080"), true);
        serverinfo_t info;
        info.extra += rvalue_t(cfg);
        server = new hostsvr_t(info);
        webmsg_t none;
        none.createheaders();
        if (!server->newsession(none, first) || !server->newsession(none, second)) fail("no sessions");
        session_p const * s[2] = {&first, &second};
        for (int k = 0; k < 2; ++k) {
            std::string const set = narrow((*s[k])->getsetcookie());
            cookie[k] = set.substr(0, set.find(';'));
        }
    }
};

fixture_t & fixture() {
    static fixture_t * const f = new fixture_t();
    return *f;
}

void checkparse(std::string const & header) {
    std::vector<std::string> const all = tokens(header);
    std::size_t next = 0;
    for (hostsvr_t::cookie_t const & c : hostsvr_t::parsecookies(header)) {
        std::string const key = narrow(c.key);
        // The pair is a later token of the header than the last one.
        bool found = false;
        while (next < all.size() && !found) {
            std::string const & t = all[next++];
            found = t.size() == 25 && t[8] == '=' && t.substr(9) == key;
            for (std::size_t i = 0; found && i < 8; ++i) found = ishex(t[i]);
            if (found && std::stoul(t.substr(0, 8), nullptr, 16) != c.identity) fail("identity misread");
        }
        if (!found) fail("a pair that is no token of the header");
        if (key.size() != 16) fail("a key not 16 characters");
    }
    // Every well-formed token gave a pair.
    std::size_t wellformed = 0;
    for (std::string const & t : all) {
        bool ok = t.size() == 25 && t[8] == '=';
        for (std::size_t i = 0; ok && i < 8; ++i) ok = ishex(t[i]);
        wellformed += ok ? 1 : 0;
    }
    if (wellformed != hostsvr_t::parsecookies(header).size()) fail("a well-formed token dropped");
}

void checkfind(std::string const & header) {
    fixture_t & f = fixture();
    webmsg_t msg;
    msg.createheaders();
    msg.insheader(s8("cookie"), bytes(header), true);
    session_p found;
    bool const hit = f.server->findsession(msg, found);
    int expected = -1;
    for (std::string const & t : tokens(header)) {
        for (int k = 0; k < 2 && expected < 0; ++k) {
            std::string const & c = f.cookie[k];
            if (t.size() == c.size() && t.substr(8) == c.substr(8) && upper(t.substr(0, 8)) == c.substr(0, 8))
                expected = k;
        }
        if (expected >= 0) break;
    }
    if (hit != (expected >= 0)) fail("a session found or missed against its cookie");
    if (hit && found.getobjhdl() != (expected == 0 ? f.first : f.second).getobjhdl()) fail("the wrong session");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fixture_t & f = fixture();
    std::string header;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            header += f.cookie[0];
        else if (data[i] == 1)
            header += f.cookie[1];
        else
            header += char(data[i]);
    }
    checkparse(header);
    checkfind(header);
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (std::string const & s : {std::string("a=b"), std::string(1, '\0'), std::string("x=1; \x01; ", 8),
                                  std::string("0A1B2C3D=0123456789ABCDEF;\t\x01\r\n", 29),
                                  std::string("0a1b2c3d=0123456789abcdef; 12345678=", 36)})
        out.push_back(bytes_t(s.begin(), s.end()));
    return out;
}
