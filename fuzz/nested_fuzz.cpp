// Arrays of every kind read by type number, as unions, variants and the
// descriptors read them: the union's form with the type chosen from the
// array family (arrays and tag lists, which are not serialisable and must be
// refused before anything is built, vectors, matrices, lattices, variants),
// so vectors of vectors, variants of matrices and the like nest as deep as
// the data goes. The plain array reader refuses every input, touching
// nothing.
//
// Choice modulo 6: the type whose number goes in front of the packet.
#include "adt/containers/adtarr.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

typeid_t const family[] = {tid_array, tid_vector, tid_matrix, tid_lattix, tid_variant, tid_tags};

// The packet with the type's number in front, in the order.
bytes_t typed(typeid_t t, bytes_t const & rest, byteorder_t order) {
    packetbuf_t pb(order, true);
    require(pb.packfrom(rvalue_t(t), true), "a type number cannot be packed");
    bytes_t out = bytesof(pb);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

union_t primed() { return union_t(rvalue_t(std::int32_t(5))); }

array_t primedarray() {
    std::uint32_t const bounds[2] = {0, 1};
    return array_t(1, bounds, tid_int4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    typeid_t const t = family[in.choice % (sizeof family / sizeof family[0])];
    union_t target = primed();
    checkread(target, typed(t, in.packet, in.order), in.order, [] { return primed(); });

    array_t plain = primedarray();
    std::uint32_t pos = 0;
    require(!plain.deserialize(packetof(in.packet, in.order), pos), "an array was read");
    require(pos == 0 && plain.getcapacity() == 2, "a refused array read changed something");
    return 0;
}

// Nested values of each serialisable kind of the family, with the choice of
// their type.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    vector_t inner(0, 1, tid_int4);
    inner.seteltat(1, rvalue_t(std::int32_t(9)));
    vector_t outer(0, 2, tid_vector);
    outer.seteltat(0, rvalue_t(inner));
    matrix_t m(1, 2, tid_vector);
    m.seteltat(0, 1, rvalue_t(outer));
    lattix_t l(1, 1, 2, tid_union);
    variant_t v;
    v.appendval(rvalue_t(m));
    v.appendval(rvalue_t(l));
    for (byteorder_t order : {bo_native, bo_big, bo_little}) {
        out.push_back(input_t::make(order, 1, formof(outer, order)));
        out.push_back(input_t::make(order, 2, formof(m, order)));
        out.push_back(input_t::make(order, 3, formof(l, order)));
        out.push_back(input_t::make(order, 4, formof(v, order)));
        out.push_back(input_t::make(order, 0, formof(vector_t(), order)));
    }
    return out;
}
