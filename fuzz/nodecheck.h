// The checks of a table node read from a packet, shared by the harnesses
// that read nodes: the node packet itself and the database packet that
// holds one.
//  - the read never raises;
//  - a refused read leaves the node exactly as it was;
//  - an accepted node keeps to its rank and its links (counts inside the
//    rank's bounds, an inner node's children all named and none of them
//    the node itself), holds keys and values of the fixed types, walks and
//    searches without fault, and packs again into bytes that read back to
//    the same node;
//  - its plain packet cut anywhere before its end is refused.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"
#include "pod/podtbn.h"

namespace nodefuzz {

using kvnfuzz::bytes_t;
using kvnfuzz::require;

// The node classes, ranks, vnodes and fixed types a harness picks from.
inline constexpr std::uint32_t ranks[] = {7, 7, 8, 16, 107, 0, 1, 2, 0x60000000u};
inline constexpr kvn::typeid_t types[] = {kvn::tid_none,  kvn::tid_xword, kvn::tid_string,   kvn::tid_int4,
                                          kvn::tid_union, kvn::tid_ucard, kvn::tid_workspace};

inline kvn::packetbuf_t packetof(bytes_t const & bytes, kvn::byteorder_t order) {
    kvn::packetbuf_t pb(bytes.data(), std::uint32_t(bytes.size()));
    pb.setorder(order);
    return pb;
}

// The packed form of a node, in the order, as its class packs it or (plain)
// uncompressed; empty when it cannot be packed.
inline bytes_t formof(kvn::tblnode_t const & n, kvn::typeid_t kt, kvn::typeid_t dt, kvn::byteorder_t order,
                      bool plain = false) {
    kvn::packetbuf_t pb(order, true);
    bool packed = false;
    try {
        packed = plain ? n.kvn::tblnode_t::packinto(kt, dt, pb) : n.packinto(kt, dt, pb);
    } catch (kvn::error_t const &) {
        kvnfuzz::finding("packing a node raised");
    }
    return packed ? kvnfuzz::bytesof(pb) : bytes_t{};
}

// Everything of a node that a read may change; the stored-form version a
// read leaves in the flags too unless anyversion.
inline bool samenode(kvn::tblnode_t const & a, kvn::tblnode_t const & b, kvn::byteorder_t order,
                     bool anyversion = false) {
    std::uint32_t const mask = anyversion ? ~kvn::tblnode_t::versionmask : ~0u;
    return a.getct() == b.getct() && (a.getflags() & mask) == (b.getflags() & mask) &&
           a.getprevnum() == b.getprevnum() && a.getnextnum() == b.getnextnum() && a.getcount() == b.getcount() &&
           formof(a, kvn::tid_none, kvn::tid_none, order, true) == formof(b, kvn::tid_none, kvn::tid_none, order, true);
}

inline bool readnode(kvn::tblnode_t & n, kvn::typeid_t kt, kvn::typeid_t dt, kvn::packetbuf_t const & pb) {
    try {
        return n.unpackfrom(kt, dt, pb);
    } catch (kvn::error_t const &) {
        kvnfuzz::finding("reading a node raised");
    }
}

// The accepted node's own rules, and a walk and searches over it.
inline void shapeok(kvn::tblnode_t const & n, kvn::typeid_t kt, kvn::typeid_t dt) {
    std::uint32_t const ct = n.getct();
    require(ct <= n.getmaxct(), "more entries than the rank allows");
    require(ct == 0 || ct >= n.getminct(), "fewer entries than the rank needs");
    require(ct <= n.getcount(), "entries beyond the storage");
    if (ct == 0) return;
    require(n.getversion() <= kvn::tblnode_t::storedversion, "entries under an unknown version");
    std::uint32_t const self = n.getvnode().getoffset();
    bool const known = n.getvnode().isnotnil() && self != 0;
    if (known) require(n.getprevnum() != self && n.getnextnum() != self, "a node linked to itself");
    std::uint32_t values = 0;
    for (std::uint32_t i = 0; i < ct; ++i) {
        if (kt != kvn::tid_none) require(n.getkey(i).gettypeid() == kt, "a key of another type than the fixed one");
        if (!n.isleaf()) {
            require(n.getndata(i) == 0, "an inner entry with values");
            continue;
        }
        kvn::vector_t const & v = n.getvect(i);
        for (std::uint32_t j = 0; j < v.getcount(); ++j) {
            kvn::union_t const & u = static_cast<kvn::union_t const &>(v.geteltat(v.getlbound() + j));
            require(u.hasdata(), "an empty value");
            if (dt != kvn::tid_none) require(u.gettypeid() == dt, "a value of another type than the fixed one");
        }
        values += v.getcount();
    }
    if (!n.isleaf()) {
        for (std::uint32_t c = 0; c <= ct; ++c) {
            std::uint32_t const child = n.getlchild(c).getoffset();
            require(child != 0, "an inner node without a child");
            require(!known || child != self, "a node that is its own child");
        }
    }
    // Every step of a walk leaves the node within entries plus values steps.
    kvn::union_t key, value;
    std::uint32_t steps = 0;
    for (kvn::pos_t p = n.movefirst(key, value); p.getsegment() != kvn::tblnode_t::noentry; n.movenext(p, key, value))
        require(++steps <= ct + values, "a walk that does not end");
    for (std::uint32_t i = 0; i < ct; ++i) {
        std::uint32_t index = 0;
        kvn::union_t const k(n.getkey(i));
        try {
            n.bsearch(kvn::sod_increasing, k.getvalue(), index);
        } catch (kvn::error_t const &) {
            kvnfuzz::finding("searching a node raised");
        }
        require(index < ct, "a search answered an index outside the node");
    }
}

// The check of one read of the packet into node (see the top of this file).
inline void checknode(kvn::tblnode_t & node, kvn::tblnode_t & fresh, kvn::typeid_t kt, kvn::typeid_t dt,
                      kvn::packetbuf_t const & pb) {
    kvn::byteorder_t const order = pb.getorder();
    kvn::tblnode_t const before = node;
    if (!readnode(node, kt, dt, pb)) {
        require(samenode(node, before, order), "a refused read changed the node");
        return;
    }
    shapeok(node, kt, dt);
    bytes_t const again = formof(node, kt, dt, order);
    require(!again.empty(), "an accepted node does not pack again");
    require(readnode(fresh, kt, dt, packetof(again, order)), "what a node writes does not read back");
    require(samenode(node, fresh, order, true), "what was read back is another node");
    require(fresh.getversion() == kvn::tblnode_t::storedversion, "a node was written in another version");

    // The plain packet cut short.
    bytes_t const plain = formof(node, kt, dt, order, true);
    std::vector<std::size_t> cuts;
    if (plain.size() <= 64) {
        for (std::size_t n = 0; n < plain.size(); ++n) cuts.push_back(n);
    } else {
        cuts = {0, 15, 16, plain.size() / 2, plain.size() - 1};
    }
    for (std::size_t n : cuts) {
        kvn::tblnode_t cut(node.getrank(), node.getvnode());
        bytes_t const part(plain.begin(), plain.begin() + std::ptrdiff_t(n));
        require(!readnode(cut, kt, dt, packetof(part, order)), "a truncated node was accepted");
        require(cut.getct() == 0 && cut.getflags() == 0, "a refused truncated read changed the node");
    }
}

}  // namespace nodefuzz
