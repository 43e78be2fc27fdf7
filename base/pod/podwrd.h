// What the table and the wattle share in their stored forms: one unsigned
// 32-bit word packed into a packet buffer or read from it, a directory's
// statistics words, its items, and the test and release of a cell a
// directory names. Internal to base/pod.
#pragma once

#include <cstdint>

#include "adt/containers/adtvnt.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"

namespace kvn::podwrd {

// Packs w as a word; answers false where the buffer refuses it.
inline bool packword(packetbuf_t & pb, std::uint32_t w) { return pb.packfrom(rvalue_t(xword_t(w)), true); }

// Reads a word at pos into w and moves pos past it; answers false, with w
// untouched, where the packet holds no word there.
inline bool readword(packetbuf_t const & pb, std::uint32_t & pos, std::uint32_t & w) {
    xword_t x;
    if (!pb.unpackinto(lvalue_t(x), pos)) return false;
    w = x;
    return true;
}

// Packs the info's statistics words, Info::nwords of them in order.
template <typename Info>
bool packinfowords(packetbuf_t & pb, Info const & info) {
    for (std::uint32_t i = 0; i < Info::nwords; ++i)
        if (!packword(pb, info.getword(i))) return false;
    return true;
}

// Reads Info::nwords statistics words at pos into info; false at the first
// word the packet does not hold (the words read so far are set).
template <typename Info>
bool readinfowords(packetbuf_t const & pb, std::uint32_t & pos, Info & info) {
    for (std::uint32_t i = 0; i < Info::nwords; ++i) {
        std::uint32_t w = 0;
        if (!readword(pb, pos, w)) return false;
        info.setword(i, xword_t(w));
    }
    return true;
}

// Item i of a directory's items into value: an empty item reads as the
// value type's default; false when the item holds another type.
inline bool dlsvalue(variant_t const & dls, std::uint32_t i, lvalue_t const & value) {
    union_t item = dls[i];
    if (!item.hasdata()) item.create(value.gettypeid());
    if (item.gettypeid() != value.gettypeid()) return false;
    return item.getvalue(value, true);
}

// The order of two stores by their databases alone: a store with none
// before one with one, two different databases in their own order; eq when
// both have none or the same one (the caller then orders by id).
inline bias_t comparedbases(dbase_p const & a, dbase_p const & b) {
    bool const mine = a.isnotnil();
    bool const theirs = b.isnotnil();
    if (mine != theirs) return bias_t(mine ? cmp_gt : cmp_lt);
    if (mine && a.getobjhdl() != b.getobjhdl()) return dbase_t::compare(a.getobj(), b.getobj());
    return bias_t(cmp_eq);
}

// Whether db names an open database whose workspace no other holds open.
inline bool islivedb(dbase_p const & db) {
    dbase_t const * d = db.getobjhdl(true);
    return d != nullptr && d->isopened() && !d->hasdups();
}

// Reads a store header's tail at pos: the user data, the name, then what
// extra reads; false when one does not read, a type number or width in the
// data that names nothing readable included.
template <typename Extra>
bool readheadtail(packetbuf_t const & packet, std::uint32_t & pos, union_t & data, string_t & name, Extra && extra) {
    try {
        return packet.unpackinto(lvalue_t(data), pos) && packet.unpackinto(lvalue_t(name), pos) && extra();
    } catch (error_t const &) {
        return false;
    }
}

// Makes a store in db, a database made for it just before: when make
// answers false or raises, the database goes again (closed where it cannot
// be purged) and the answer or the error stands.
template <typename Make>
bool createindbase(dbase_t & db, Make && make) {
    auto undo = [&db] {
        try {
            db.purge();
        } catch (error_t const &) {
            db.close();
        }
    };
    try {
        if (make()) return true;
    } catch (error_t const &) {
        undo();
        throw;
    }
    undo();
    return false;
}

// Whether spot names a cell the database holds: neither 0 nor all ones
// (no cell), and of some size.
inline bool holdscell(dbase_t & db, ucard_t const & spot) {
    return spot != 0 && spot != ~ucard_t(0) && db.getsizeof(spot) != 0;
}

// Frees the cell at spot when the database holds one (err_range when the
// database refuses to free it).
inline void dropcell(dbase_t & db, ucard_t spot) {
    if (holdscell(db, spot) && !db.deallocate(spot)) KVN_RAISE(err_range);
}

}  // namespace kvn::podwrd
