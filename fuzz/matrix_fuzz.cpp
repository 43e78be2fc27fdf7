// The matrix reader: an element type from outside, a row and a column count
// whose product is checked for overflow and against the bytes that remain,
// then the elements row by row.
#include "adt/containers/adtvec.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

matrix_t primed() {
    matrix_t m(2, 3, tid_int4);
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) m.seteltat(r, c, rvalue_t(std::int32_t(r * 10 + c)));
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    matrix_t target = primed();
    checkread(target, in.packet, in.order, [] { return primed(); });
    return 0;
}

// Matrices of integers, of words and of strings, and an empty one.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    matrix_t strings(1, 2, tid_string);
    strings.seteltat(0, 1, rvalue_t(strhdl_t::init("cell", 1, 0)));
    matrix_t const values[] = {primed(), matrix_t(3, 1, tid_word2), strings, matrix_t()};
    for (byteorder_t order : {bo_native, bo_big, bo_little})
        for (matrix_t const & m : values) out.push_back(input_t::make(order, 0, formof(m, order)));
    return out;
}
