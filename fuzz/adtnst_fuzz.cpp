// Number formatting with arbitrary format texts: the first 8 bytes are the
// value (read as an integer and as a double), the rest is the format.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adt/types/adterr.h"
#include "adt/types/adtnst.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 8 || size > 256) return 0;
    using namespace kvn;
    std::int32_t i;
    double d;
    std::memcpy(&i, data, 4);
    std::memcpy(&d, data, 8);
    nstrfmt_t const f(kvnfuzz::textof(data + 8, std::uint32_t(size - 8)));
    try {
        nstring_t n(f, i);
        if (n.getlength() !=
                n.getmaxbsz(n.getflags(), n.getfwidth(), n.getprecision(), n.getmodifier(), n.getoutput()) &&
            !n.isempty()) {
            __builtin_trap();
        }
    } catch (kvn::error_t const &) {}
    try {
        nstring_t n(f, d);
        (void)n.fmt();
    } catch (kvn::error_t const &) {}
    return 0;
}

namespace {

kvnfuzz::bytes_t withvalue(unsigned char const (&value)[8], char const * format) {
    kvnfuzz::bytes_t in(value, value + 8);
    for (char const * c = format; *c != 0; ++c) in.push_back(static_cast<unsigned char>(*c));
    return in;
}

}  // namespace

// Integer formats over an integer's bytes and float formats over a double's,
// each with flags, widths, precisions and size modifiers.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    unsigned char value[8] = {};
    std::int32_t const i = -1234;
    std::memcpy(value, &i, 4);
    for (char const * f :
         {"%d", "%+8d", "%-6u", "%#x", "%08X", "%#o", "%#b", "%hhd", "%hd", "% ld", "%..1d", "n=%5.3d!"})
        out.push_back(withvalue(value, f));
    double const d = 3.14159;
    std::memcpy(value, &d, 8);
    for (char const * f : {"%f", "%08.2f", "%#e", "%-12.4E", "%g", "%#G", "%+.0f", "%hf", "%lf", "x%10.3g%%"})
        out.push_back(withvalue(value, f));
    return out;
}
