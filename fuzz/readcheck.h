// What the harnesses of the container readers share: the registry started
// once, as the library's load starts it; an input cut into its head (the
// byte order, one choosing byte) and the packet; and the check every reader
// must pass:
//  - a refused read (false, or a library error) leaves the position and the
//    target as they were;
//  - an accepted read stays inside the packet, and what the value writes
//    reads back whole into a fresh target, which writes the same bytes
//    again. (What it writes need not be the bytes it consumed: a matrix or
//    lattix with a type and a count of 0 reads as the empty one, which
//    writes its type 0 alone.)
//  - the consumed bytes cut short are refused: no read succeeds on a
//    truncated value.
// A broken check is a finding: reported on standard error, then abort, so
// libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "registry/adtini.h"

namespace kvnread {

using bytes_t = std::vector<unsigned char>;

[[noreturn]] inline void finding(char const * what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

inline void require(bool ok, char const * what) {
    if (!ok) finding(what);
}

// The registry, started once unless the program's own main started it.
inline void start() {
    if (kvn::curator_t::isvalid(kvn::tid_vector)) return;
    require(kvn::initregistry(), "the registry did not start");
}

// An input: byte 0 the byte order (modulo 3), byte 1 the harness's choice,
// the rest the packet, given as data from outside arrives (its bits clear).
struct input_t {
    kvn::byteorder_t order = kvn::bo_native;
    unsigned char choice = 0;
    bytes_t packet;

    input_t(std::uint8_t const * data, std::size_t size) {
        if (size > 0) order = kvn::byteorder_t(data[0] % 3);
        if (size > 1) choice = data[1];
        if (size > 2) packet.assign(data + 2, data + size);
    }

    // The input that reads as the given head and packet.
    static bytes_t make(kvn::byteorder_t order, unsigned char choice, bytes_t const & packet) {
        bytes_t in{static_cast<unsigned char>(order), choice};
        in.insert(in.end(), packet.begin(), packet.end());
        return in;
    }
};

inline kvn::packetbuf_t packetof(bytes_t const & bytes, kvn::byteorder_t order) {
    kvn::packetbuf_t pb(bytes.data(), std::uint32_t(bytes.size()));
    pb.setorder(order);
    return pb;
}

inline bytes_t bytesof(kvn::buffer_t const & b) {
    if (!b.hasdata()) return {};
    auto const * p = static_cast<unsigned char const *>(b.gethdl());
    return bytes_t(p, p + b.getsize());
}

// What v writes, in the order; a value that cannot be written is a finding.
template <class T>
bytes_t formof(T const & v, kvn::byteorder_t order) {
    kvn::packetbuf_t pb(order, true);
    bool written = false;
    try {
        written = v.serialize(pb, true);
    } catch (kvn::error_t const &) {
        written = false;
    }
    require(written, "a value the reader holds cannot be written");
    return bytesof(pb);
}

// The reader of T into target; false for a refusal by error as well.
template <class T>
bool readinto(T & target, kvn::packetbuf_t const & pb, std::uint32_t & pos) {
    try {
        return target.deserialize(pb, pos);
    } catch (kvn::error_t const &) {
        return false;
    }
}

// The check of one read into target (see the top of this file). fresh makes
// a new target of the same kind.
template <class T, class F>
void checkread(T & target, bytes_t const & packet, kvn::byteorder_t order, F && fresh) {
    kvn::packetbuf_t const pb = packetof(packet, order);
    bytes_t const before = formof(target, order);
    std::uint32_t pos = 0;
    if (!readinto(target, pb, pos)) {
        require(pos == 0, "a refused read moved the position");
        require(formof(target, order) == before, "a refused read changed the target");
        return;
    }
    require(pos <= packet.size(), "a read passed the end of the packet");
    bytes_t const consumed(packet.begin(), packet.begin() + pos);
    bytes_t const once = formof(target, order);

    T again = fresh();
    std::uint32_t at = 0;
    require(readinto(again, packetof(once, order), at), "what a value writes does not read back");
    require(at == once.size(), "reading back consumed another length");
    require(formof(again, order) == once, "what was read back writes other bytes");

    // Cut short: every length for small values, a few for large ones.
    std::vector<std::uint32_t> cuts;
    if (pos <= 64) {
        for (std::uint32_t n = 0; n < pos; ++n) cuts.push_back(n);
    } else {
        cuts = {0, 1, pos / 2, pos - 2, pos - 1};
    }
    for (std::uint32_t n : cuts) {
        T cut = fresh();
        bytes_t const before = formof(cut, order);
        std::uint32_t p = 0;
        bytes_t const part(consumed.begin(), consumed.begin() + n);
        bool const read = readinto(cut, packetof(part, order), p);
        require(!read, "a truncated value was accepted");
        require(p == 0, "a refused truncated read moved the position");
        require(formof(cut, order) == before, "a refused truncated read changed the target");
    }
}

}  // namespace kvnread

namespace kvnfuzz {
// The harness's seed inputs: real serialised values, in the input layout
// above, from which fuzzing starts.
std::vector<std::vector<unsigned char>> seeds();
}  // namespace kvnfuzz
