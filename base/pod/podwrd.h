// The storage classes' packet words: one unsigned 32-bit word packed into a
// packet buffer or read from it. Internal to base/pod; the table, its nodes
// and the wattle share it so every stored word has the same form.
#pragma once

#include <cstdint>

#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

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

}  // namespace kvn::podwrd
