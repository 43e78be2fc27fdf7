// What a serial port receives while parity is checked, and the port setting
// that names a device: the marks are undone the same whatever the reads'
// lengths, never give more bytes than came, and a doubled plain text comes
// back as it was; a setting that names a port is an absolute path without
// control characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adttty.h"
#include "fuzzkit.h"

namespace {

// Decodes data in reads of the lengths that the cut bytes give.
std::string decoded(std::string data, unsigned char const * cuts, std::size_t ncuts, bool replace,
                    std::uint32_t & errors, bool & pending) {
    kvn::ttyunmark_t u;
    std::string out;
    std::size_t at = 0, k = 0;
    while (at < data.size()) {
        std::size_t n = ncuts == 0 ? data.size() - at : std::size_t(cuts[k++ % ncuts] % 17) + 1;
        if (n > data.size() - at) n = data.size() - at;
        auto * p = reinterpret_cast<unsigned char *>(data.data() + at);
        std::size_t const got = u.decode(p, n, replace, '?', errors);
        if (got > n) __builtin_trap();
        out.append(data.data() + at, got);
        at += n;
    }
    pending = u.pending();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    bool const replace = (data[0] & 1) != 0;
    std::size_t const ncuts = data[0] >> 4;
    if (size < 1 + ncuts) return 0;
    unsigned char const * cuts = data + 1;
    std::string const body(reinterpret_cast<char const *>(data + 1 + ncuts), size - 1 - ncuts);

    std::uint32_t whole = 0, pieces = 0;
    bool pendwhole = false, pendpieces = false;
    std::string const a = decoded(body, nullptr, 0, replace, whole, pendwhole);
    std::string const b = decoded(body, cuts, ncuts, replace, pieces, pendpieces);
    if (a != b || whole != pieces || pendwhole != pendpieces) __builtin_trap();
    if (a.size() > body.size() || whole > body.size()) __builtin_trap();

    // The port doubles every plain \377: undoing that gives the text back.
    std::string doubled;
    for (char const c : body) {
        doubled += c;
        if (static_cast<unsigned char>(c) == 0xFF) doubled += c;
    }
    std::uint32_t errors = 0;
    bool pending = false;
    if (decoded(doubled, cuts, ncuts, replace, errors, pending) != body || errors != 0 || pending) __builtin_trap();

    if (kvn::ttyterm_t::ispathsetting(body)) {
        if (body[0] != '/') __builtin_trap();
        for (char const c : body)
            if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
    }
    return 0;
}

// Marked input as a checked port gives it (plain bytes, doubled \377,
// errored bytes, a break), cut at various lengths, and port settings.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    auto make = [](unsigned char head, std::string const & cuts, std::string const & body) {
        bytes_t b{head};
        b.insert(b.end(), cuts.begin(), cuts.end());
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    return {
        make(0x00, "", "ATZ\r\nOK\r\n"),
        make(0x01, "",
             std::string("a\xff\xff"
                         "b\xff\0x\xff\0\0",
                         10)),
        make(0x30, "\x01\x02\x03", std::string("\xff\0\x10\xff\xff\xff\0\xff", 8)),
        make(0x21, "\x00\x05", std::string(300, '\xff')),
        make(0x00, "", "/dev/ttyS0"),
        make(0x00, "", "/dev/pts/7"),
    };
}
