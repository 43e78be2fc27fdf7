// The vector reader: an element type from outside (checked for a descriptor
// and a serialisable type before anything is built), bounds whose count is
// checked against the bytes that remain, then the elements.
//
// Choice bit 0: the target holds integers (0) or strings (1) before the read.
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtstr.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

vector_t primed(bool strings) {
    if (strings) {
        vector_t v(1, 2, tid_string);
        v.seteltat(2, rvalue_t(strhdl_t::init("kept", 1, 0)));
        return v;
    }
    vector_t v(2, 4, tid_int4);
    for (std::uint32_t i = 2; i <= 4; ++i) v.seteltat(i, rvalue_t(std::int32_t(i * 11)));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    vector_t target = primed((in.choice & 1) != 0);
    checkread(target, in.packet, in.order, [] { return primed(false); });
    return 0;
}

// Vectors of integers, strings, unions and vectors, and empty ones, in each
// order.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    vector_t nested(0, 1, tid_vector);
    nested.seteltat(1, rvalue_t(primed(false)));
    vector_t unions(0, 1, tid_union);
    union_t const u{rvalue_t(std::int32_t(7))};
    unions.seteltat(0, rvalue_t(u));
    vector_t const values[] = {primed(false), primed(true), nested, unions, vector_t(3, 2, tid_int4), vector_t()};
    for (byteorder_t order : {bo_native, bo_big, bo_little})
        for (vector_t const & v : values) out.push_back(input_t::make(order, 0, formof(v, order)));
    return out;
}
