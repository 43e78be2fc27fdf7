// What the harnesses of the HTTP readers share: a connection that hands over
// its bytes in pieces of a size the input picks, with reads that find
// nothing between them as a socket's do, and the checks on every message
// read from it: a message read whole kept its header block within the bound
// and its body within its length and the limit, holds exactly the bytes it
// was read from (what follows it handed on), and files its headers under
// lower-case names with trimmed values and no line end; a message refused is
// bad and says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adt/containers/adtuni.h"
#include "adt/files/adtskt.h"
#include "fuzzkit.h"
#include "net/netweb.h"
#include "registry/adtgen.h"

namespace kvnfuzz {

// A connection over bytes in memory: each read gives at most one piece,
// every so many reads find nothing, and once every byte is gone the peer
// has closed.
class pieceterm_t : public kvn::terminal_t {
    KVN_IDENTITY(kvn::typeid_t(3301))

public:
    static pieceterm_t const & sample() {
        static pieceterm_t const s;
        return s;
    }
    static kvn::bias_t compare(pieceterm_t const &, pieceterm_t const &) noexcept { return kvn::bias_t(); }

    std::vector<unsigned char> bytes;
    std::size_t piece = 1;
    std::uint32_t gapevery = 0;  // every n-th read finds nothing (0: none)
    std::size_t taken = 0;

    bool isopened() const override { return open_; }
    bool open(std::uint32_t &, std::uint32_t &) override { return open_ = true; }
    bool close() override {
        open_ = false;
        return true;
    }
    bool read(void * to, kvn::ucard_t & n) override {
        if (n >= maxtransfer) return false;
        ++reads_;
        if (taken == bytes.size()) return false;
        if (gapevery != 0 && reads_ % gapevery == 0) {
            n = 0;
            return true;
        }
        std::size_t give = bytes.size() - taken;
        if (give > piece) give = piece;
        if (give > n) give = std::size_t(n);
        std::memcpy(to, bytes.data() + taken, give);
        taken += give;
        n = give;
        return true;
    }
    bool write(void const *, kvn::ucard_t & n) override { return n < maxtransfer; }
    bool ioctlget(std::uint32_t code, kvn::lvalue_t const & value) override {
        if (code != kvn::sko_alive) return false;
        static_cast<kvn::bool1_t &>(value) = taken < bytes.size();
        return true;
    }
    std::uint32_t poll(std::uint32_t events, kvn::period_t const &) override {
        return taken < bytes.size() ? (events & kvn::skr_read) : 0;
    }
    bool awaitio(bool, kvn::period_t const &) override { return taken < bytes.size(); }
    bool isdirect() const override { return true; }

    static void registerit() { static kvn::valuedesc_t<pieceterm_t, kvn::terminal_t> const desc; }

private:
    bool open_ = false;
    std::uint32_t reads_ = 0;
};

// The message's header map, opened up for the checks.
class webprobe_t : public kvn::webmsg_t {
public:
    using kvn::webmsg_t::gethdrs;
};

[[noreturn]] inline void webbroken(char const * what) {
    std::fprintf(stderr, "web reader: %s\n", what);
    std::abort();
}

inline std::string webbytes(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i) & 0xFF);
    return out;
}

// The head of an input: the piece size, the gaps, the limit and the header
// bound; the message's bytes follow.
constexpr std::size_t webhead = 3;

inline void checkweb(std::uint8_t const * data, std::size_t size) {
    if (size < webhead || size > 300000) return;
    static std::size_t const pieces[] = {1, 2, 3, 7, 16, 100, 1000, 1u << 20};
    static std::uint32_t const limits[] = {0, 1, 10, 100, 4096};
    static std::uint32_t const bounds[] = {0, 32, 64, 200, 1024};
    pieceterm_t::registerit();
    pieceterm_t t;
    t.bytes.assign(data + webhead, data + size);
    t.piece = pieces[data[0] % 8];
    t.gapevery = data[0] / 8 % 4;
    std::uint32_t const limit = limits[data[1] % 5];
    std::uint32_t const bound = bounds[data[2] % 5];
    kvn::terminal_p handle(t, true);
    auto * term = static_cast<pieceterm_t *>(handle.getobjptr());
    kvn::stream_t conn(handle, 0);
    if (!conn.open(kvn::acc_read | kvn::acc_write, 0)) webbroken("the connection does not open");

    webprobe_t msg;
    msg.setlimit(limit);
    msg.sethdrbytes(bound);
    msg.sethdrtimeo(kvn::period_t(2.0, kvn::itv_second));
    msg.setbodyidle(kvn::period_t(2.0, kvn::itv_second));
    kvn::buffer_t carry;
    bool const ok = msg.parse(conn, carry, nullptr);
    std::size_t const delivered = term->taken;
    if (!ok) {
        if (!msg.isbad() || msg.getfault() == kvn::wft_none) webbroken("a refused message is not marked");
        if (msg.getfault() == kvn::wft_nothing && delivered != 0) webbroken("nothing read, yet bytes were taken");
        return;
    }
    if (msg.isbad() || msg.getfault() != kvn::wft_none) webbroken("a message read whole is marked bad");

    // The body from the cursor, then the file whole.
    std::string body;
    {
        kvn::string_t s;
        kvn::ucard_t const n = msg.readstr(s, 0xFFFFFFFFu, false);
        if (n != 0 && n != ~kvn::ucard_t(0)) body = webbytes(s);
    }
    if (msg.getlinesize() == ~kvn::ucard_t(0)) webbroken("a message read whole has no first line");
    kvn::ucard_t filesize = 0;
    if (!msg.getcapacity(filesize)) webbroken("no file to measure");
    if (!msg.seektoline()) webbroken("the file does not rewind");
    std::string file;
    {
        kvn::string_t s;
        kvn::ucard_t const n = msg.readstr(s, 0xFFFFFFFFu, false);
        if (n != 0 && n != ~kvn::ucard_t(0)) file = webbytes(s);
    }
    if (file.size() != filesize || file.size() < body.size()) webbroken("the file's size is not what it holds");
    std::size_t const block = file.size() - body.size();
    std::size_t const effective = bound == 0 ? kvn::webmsg_t::defaulthdrbytes : bound;
    if (block > effective) webbroken("a header block past the bound was taken");
    if (block < 2 || file[block - 1] != '\n') webbroken("the header block does not end with a line end");

    // The file and what was handed on are the last bytes taken; only empty
    // lines come before them.
    std::string const handed(static_cast<char const *>(carry.getsize() ? carry.gethdl() : ""), carry.getsize());
    std::string const own = file + handed;
    std::string const input(t.bytes.begin(), t.bytes.begin() + std::ptrdiff_t(delivered));
    if (own.size() > input.size() || input.compare(input.size() - own.size(), own.size(), own) != 0)
        webbroken("the message does not hold the bytes it was read from");
    for (std::size_t i = 0; i < input.size() - own.size(); ++i)
        if (input[i] != '\r' && input[i] != '\n') webbroken("bytes before the message were dropped");

    // The length and the limit.
    if (limit != 0 && body.size() >= limit && !(msg.isresponse() && body.size() == limit))
        webbroken("a body at or past the limit was taken");
    if (msg.isrequest()) {
        std::string const given = webbytes(msg.gethdrvalue(kvn::whd_contentlength));
        if (given.empty() && !body.empty()) webbroken("a request without a length kept a body");
        kvn::webreq_t const type = msg.getreqtype();
        if (type <= kvn::wrq_connect && kvn::webmsg_t::getreqname(type) != msg.getreqmethod())
            webbroken("a method named by the wrong entry");
    } else if (msg.getreqtype() != kvn::wrq_notareq) {
        webbroken("a response taken for a request");
    }

    // The headers: lower-case names, trimmed values, no line end in either.
    kvn::map_t const & headers = msg.gethdrs();
    if (!headers.hasdata()) webbroken("a message read whole has no header map");
    kvn::union_t key, value;
    kvn::pospos_t cursor = headers.movefirst(key, value);
    while (cursor.isnotnil()) {
        std::string const name = webbytes(static_cast<kvn::string_t const &>(key.getvalue()));
        std::string const text = webbytes(static_cast<kvn::string_t const &>(value.getvalue()));
        for (char c : name)
            if ((c >= 'A' && c <= 'Z') || c == '\n' || c == ':') webbroken("a header name not as filed");
        if (text.find('\n') != std::string::npos) webbroken("a header value with a line end");
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t'))
            webbroken("a header value not trimmed");
        if (!headers.movenext(cursor, key, value)) break;
    }
}

// Inputs of a message in a few piece sizes and bounds.
inline std::vector<bytes_t> webseeds(std::vector<std::string> const & messages) {
    std::vector<bytes_t> out;
    for (std::string const & m : messages)
        for (unsigned char head : {7, 0, 1, 11, 26})
            for (unsigned char lim : {0, 4})
                for (unsigned char bound : {0, 4}) {
                    bytes_t b{head, lim, bound};
                    b.insert(b.end(), m.begin(), m.end());
                    out.push_back(b);
                }
    return out;
}

}  // namespace kvnfuzz
