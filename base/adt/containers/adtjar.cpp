// The element operations of the jar: each finds the descriptor through the
// virtual getcurator and hands it the rest of the arguments.
#include "adt/containers/adtjar.h"

#include "adt/types/adtddt.h"

namespace kvn {

std::uint32_t jar_t::geteltsz(typeid_t t) const { return getcurator(t).geteltsz(); }

// Nothing is cached, so each operation looks t up again; callers use the returned reference
// untested, so an override with no descriptor for t has to raise.
curator_t & jar_t::getcurator(typeid_t t) const { return curator_t::lookup(t); }

lvalue_t jar_t::geteltref(void * p, typeid_t t) { return getcurator(t).geteltref(p); }

rvalue_t jar_t::geteltval(void const * p, typeid_t t) const { return getcurator(t).geteltval(p); }

void jar_t::seteltval(void * p, rvalue_t const & v, typeid_t t) { getcurator(t).seteltval(p, v); }

void jar_t::zeroelt(void * p, typeid_t t) { getcurator(t).zeroelt(p); }

void jar_t::ctorelt(void * p, typeid_t t) { getcurator(t).ctorelt(p); }

void jar_t::dtorelt(void * p, typeid_t t) { getcurator(t).dtorelt(p); }

void jar_t::asgnelt(void * p, void const * q, typeid_t t) { getcurator(t).asgnelt(p, q); }

void jar_t::clonelt(void * p, void const * q, typeid_t t) { getcurator(t).clonelt(p, q); }

void jar_t::clonval(lvalue_t const & d, void const * q, typeid_t t) const {
    d.chkhastype(t);
    // The lookup comes before the null test, so an unregistered t raises even when d has no
    // address and nothing would be copied.
    curator_t & c = getcurator(t);
    if (d.getdata() == nullptr) return;
    c.asgnelt(d.getdata(), q);
}

void jar_t::swapelts(void * p, void * q, typeid_t t) { getcurator(t).swapelts(p, q); }

bias_t jar_t::testelts(srtorder_t o, void const * p, void const * q, typeid_t t) const {
    // o, p and q go on in the order given: the exchange for order 2 is left to the descriptor, and
    // exchanging here too would cancel it.
    return getcurator(t).testelts(o, p, q);
}

bias_t jar_t::testvalue(srtorder_t o, void const * p, rvalue_t const & v, typeid_t t) const {
    return getcurator(t).testvalue(o, p, v);
}

bias_t jar_t::testvalues(srtorder_t o, rvalue_t const & v, rvalue_t const & w, typeid_t t) const {
    // t alone picks the descriptor; the types v and w carry play no part in the choice.
    return getcurator(t).testvalues(o, v, w);
}

}  // namespace kvn
