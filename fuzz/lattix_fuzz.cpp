// The lattix reader: an element type from outside, page, row and column
// counts whose product is checked for overflow and against the bytes that
// remain, then the elements page by page.
#include "adt/containers/adtvec.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

lattix_t primed() {
    lattix_t l(2, 1, 2, tid_int2);
    pos_t at = l.getpos(0, 0, 0);
    for (std::int16_t i = 1; i <= 4; ++i) l.setnextelt(at, rvalue_t(i));
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    lattix_t target = primed();
    checkread(target, in.packet, in.order, [] { return primed(); });
    return 0;
}

// Lattices of short integers, of floats and of unions, and an empty one.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    lattix_t const values[] = {primed(), lattix_t(1, 2, 2, tid_float8), lattix_t(2, 2, 1, tid_union), lattix_t()};
    for (byteorder_t order : {bo_native, bo_big, bo_little})
        for (lattix_t const & l : values) out.push_back(input_t::make(order, 0, formof(l, order)));
    return out;
}
