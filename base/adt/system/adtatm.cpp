// The atomic words.
#include "adt/system/adtatm.h"

namespace kvn {

namespace {

std::uintptr_t number(void const * p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

atomval_t::~atomval_t() {}

atomval_t const & atomval_t::sample() {
    static atomval_t const s;
    return s;
}

bias_t atomval_t::comparewith(atomval_t const & other) const noexcept { return bias_t::order(echo(), other.echo()); }

atomhdl_t::~atomhdl_t() {}

atomhdl_t const & atomhdl_t::sample() {
    static atomhdl_t const s;
    return s;
}

bias_t atomhdl_t::comparewith(atomhdl_t const & other) const noexcept {
    return bias_t::order(number(echo()), number(other.echo()));
}

atom_t::~atom_t() {}

atom_t const & atom_t::sample() {
    static atom_t const s;
    return s;
}

bias_t atom_t::comparewith(atom_t const & other) const noexcept {
    bias_t const byaddr = bias_t::order(number(getaddr()), number(other.getaddr()));
    if (!byaddr.eq()) return byaddr;
    return bias_t::order(getnumb(), other.getnumb());
}

}  // namespace kvn
