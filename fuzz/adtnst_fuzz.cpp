// Number formatting with arbitrary format texts: the first 8 bytes are the
// value (read as an integer and as a double), the rest is the format.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adt/text/adtnst.h"
#include "adt/types/adterr.h"
#include "adt/types/adtini.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    static bool const started = kvn::initregistry();
    if (!started || size < 8 || size > 256) return 0;
    using namespace kvn;
    std::int32_t i;
    double d;
    std::memcpy(&i, data, 4);
    std::memcpy(&d, data, 8);
    nstrfmt_t const f(string_t(strhdl_t(data + 8, 1, std::uint32_t(size - 8))));
    try {
        nstring_t n(f, i);
        if (n.getlength() != n.getmaxbsz(n.getflags(), n.getfwidth(), n.getprecision(), n.getmodifier(),
                                          n.getoutput()) &&
            !n.isempty()) {
            __builtin_trap();
        }
    } catch (kvn::error_t const &) {
    }
    try {
        nstring_t n(f, d);
        (void)n.fmt();
    } catch (kvn::error_t const &) {
    }
    return 0;
}
