// What the list harnesses share: the layout of an input, the report of a
// broken check, and the checks of a list read from data. The shared main has
// started the registry before any of them runs.
//
// An input is three head bytes, then the packet: byte 0 is the byte order
// (modulo 3), byte 1 the read position (modulo the packet's size plus 2, so
// the exact end and one past it come up too), byte 2 chooses the target. The
// packet is given as data from outside arrives: its bits clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"

namespace listfuzz {

using bytes_t = std::vector<unsigned char>;

// A broken check is a finding: reported, then the process aborts so that
// libFuzzer keeps the input.
[[noreturn]] inline void broken(char const * what) {
    std::fprintf(stderr, "broken check: %s\n", what);
    std::abort();
}

inline void check(bool ok, char const * what) {
    if (!ok) broken(what);
}

struct input_t {
    kvn::byteorder_t order = kvn::bo_native;
    std::uint32_t pos = 0;
    unsigned char choice = 0;
    kvn::packetbuf_t packet;
};

inline input_t readinput(std::uint8_t const * data, std::size_t size) {
    input_t in;
    std::size_t const head = 3;
    unsigned char const b0 = size > 0 ? data[0] : 0, b1 = size > 1 ? data[1] : 0;
    in.choice = size > 2 ? data[2] : 0;
    in.order = kvn::byteorder_t(b0 % 3);
    std::uint32_t const n = size > head ? std::uint32_t(size - head) : 0;
    if (n != 0) in.packet = kvn::packetbuf_t(data + head, n);
    in.packet.setorder(in.order);
    in.pos = b1 % (n + 2);
    return in;
}

// The input that reads as the order, position byte, choosing byte and packet.
inline bytes_t makeinput(kvn::byteorder_t order, unsigned char pos, unsigned char choice, bytes_t const & packet) {
    bytes_t in{static_cast<unsigned char>(order), pos, choice};
    in.insert(in.end(), packet.begin(), packet.end());
    return in;
}

inline bytes_t bytesof(kvn::buffer_t const & b) {
    if (!b.hasdata()) return {};
    auto const * p = static_cast<unsigned char const *>(b.gethdl());
    return bytes_t(p, p + b.getsize());
}

// The serialised form of x in the order; writing a value that was read must
// work.
template <class T>
bytes_t serialised(T const & x, kvn::byteorder_t order) {
    kvn::packetbuf_t pb(order, true);
    check(x.serialize(pb, true), "a value read could not be written back");
    return bytesof(pb);
}

inline kvn::packetbuf_t packetof(bytes_t const & b, kvn::byteorder_t order) {
    kvn::packetbuf_t pb(order, true);
    if (!b.empty()) pb.injectbuf(kvn::buffer_t(b.data(), std::uint32_t(b.size())), true);
    return pb;
}

// Writing what was read, reading that back and writing it again gives the
// same bytes, and the second reading takes all of them.
template <class T>
void roundtrip(T const & x, kvn::byteorder_t order) {
    bytes_t const once = serialised(x, order);
    T again;
    std::uint32_t pos = 0;
    check(again.deserialize(packetof(once, order), pos), "a value written back did not read again");
    check(pos == once.size(), "a value written back read short");
    check(serialised(again, order) == once, "a value written back changed on the second round");
}

// Reads target from the input at its position. A refused read must leave
// the position where it was and the target as it was: kept(target) (the
// harness's own test, such as a store still shared with a copy) and the same
// serialised form, else the finding is changed. An accepted read must end
// inside the packet. Answers whether the read was taken.
template <class T, class Kept>
bool readchecked(T & target, input_t const & in, char const * changed, Kept && kept) {
    bytes_t const before = serialised(target, in.order);
    std::uint32_t pos = in.pos;
    if (!target.deserialize(in.packet, pos)) {
        check(pos == in.pos, "a refused read moved the position");
        check(kept(target) && serialised(target, in.order) == before, changed);
        return false;
    }
    check(pos > in.pos && pos <= in.packet.getsize(), "an accepted read out of the packet");
    return true;
}

// The store's counts agree with its nodes, walked in page order.
inline void storeok(kvn::list_t const & l) {
    if (!l.hasdata()) return;
    std::uint32_t allocated = 0, linked = 0;
    for (kvn::pos_t p = l.pickfirst(); p.isnotnil(); p = l.pickafter(p)) {
        ++allocated;
        if (l.getdegree(p) != 0) ++linked;
        check(l.getnode(l.getid(p)) == p, "a node identifier that does not name its node");
    }
    check(allocated == l.nallocnodes(), "an allocated count that is not the nodes");
    check(linked == l.nlinkdnodes(), "a linked count that is not the nodes");
    check(l.nallocnodes() + l.nfreenodes() == l.getcapacity(), "counts that do not add up");
}

// The invariants of a linked list: the one chain from the head to the tail
// through every node, the tail's link, previous links.
inline void chainok(kvn::slist_t const & l) {
    storeok(l);
    kvn::pos_t const head = l.gethead(), tail = l.gettail();
    check(head.isnil() == tail.isnil(), "one end of a list nil");
    if (head.isnil()) {
        check(l.getcount() == 0, "an empty list with nodes");
        return;
    }
    bool const twoway = l.getdimen() == 2;
    kvn::pos_t prev = l.getcircular() ? tail : kvn::pos_t();
    kvn::pos_t p = head;
    std::uint32_t seen = 1;
    for (;;) {
        check(l.isallocd(p), "a chain through a node that is not allocated");
        if (twoway) check(l.peep(p, 1) == prev, "a previous link that is not the node before");
        if (p == tail) break;
        kvn::pos_t const next = l.peep(p, 0);
        check(next.isnotnil() && ++seen <= l.getcount(), "a chain that does not reach the tail");
        prev = p;
        p = next;
    }
    check(seen == l.getcount(), "nodes off the chain");
    check(l.peep(tail, 0) == (l.getcircular() ? head : kvn::pos_t()), "the tail's link");
}

}  // namespace listfuzz
