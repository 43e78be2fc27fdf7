// The variant reader: an item count checked against the bytes that remain,
// then each item in the union's form (a type from outside, checked before
// anything of it is built, and its value).
#include "adt/containers/adtvnt.h"
#include "adt/types/adtstr.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

variant_t primed() {
    variant_t v;
    v.appendval(rvalue_t(std::int32_t(1)));
    v.appendval(rvalue_t(strhdl_t::init("two", 1, 0)));
    v.appendnil();
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    variant_t target = primed();
    checkread(target, in.packet, in.order, [] { return primed(); });
    return 0;
}

// Variants of plain values, strings, empty items, nested variants and
// vectors, and an empty one.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    variant_t nested = primed();
    nested.appendval(rvalue_t(primed()));
    vector_t v(0, 1, tid_xword);
    nested.appendval(rvalue_t(v));
    variant_t const values[] = {primed(), nested, variant_t()};
    for (byteorder_t order : {bo_native, bo_big, bo_little})
        for (variant_t const & x : values) out.push_back(input_t::make(order, 0, formof(x, order)));
    return out;
}
