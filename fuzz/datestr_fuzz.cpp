// Date text from a format string from outside: any bytes as the format, in
// characters of one or two bytes, over a date whose fields and bias come
// from the input too. The text is made without a fault and is the same
// every time; a format without "%" gives itself; a format holding a
// character past one byte gives no text; every code's text is bounded, so
// the text is never more than 30 characters for each character of the
// format.
//
// Input: a flags byte (bit 0: two-byte characters), the date's year (4 bytes
// little-endian), month, day, hour, minute, second, the bias in minutes (a
// signed byte times 8), then the format's characters.
#include <cstring>
#include <string>
#include <vector>

#include "adt/text/adtdst.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t headsize = 11;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    bool const wide = (data[0] & 1) != 0;
    std::int32_t year = 0;
    std::memcpy(&year, data + 1, 4);
    date_t d(year, data[5], data[6], data[7], data[8], data[9], 0);
    d.setbias(static_cast<signed char>(data[10]) * 8 / 1440.0);
    string_t const fmt = charsof(data + headsize, size - headsize, wide);

    datestr_t s(fmt, d);
    string_t const first = s.format();
    string_t const second = datestr_t(fmt, d).format();
    require(first == second, "two texts of one format and date differ");
    std::uint32_t const n = fmt.getlength();
    require(first.getlength() <= 30 * n, "a text longer than its codes can make");
    bool narrow = true, hascode = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = fmt.getord(i);
        if (c > 0xFF) narrow = false;
        if (c == '%') hascode = true;
    }
    if (!narrow) require(first.isempty(), "a format past one byte gave text");
    if (narrow && !hascode) {
        require(first.getlength() == n, "a format without codes changed its length");
        for (std::uint32_t i = 0; i < n; ++i)
            require(first.getord(i) == fmt.getord(i), "a format without codes changed");
    }
    return 0;
}

// Every code, the formats the system uses, and dates of the far past and
// the far future.
std::vector<bytes_t> kvnfuzz::seeds() {
    char const * const formats[] = {"%a %A %b %h %B %c %d %e %H %I %j %m %M %p %S %U %w %W %x %X %y %Y %Z %z %% %q %",
                                    "%d%b%Y@%H:%M",
                                    "%Y%m%d",
                                    "%a, %d %b %Y %H:%M:%S GMT",
                                    "%A, %d %B %Y",
                                    "no codes"};
    std::int32_t const years[] = {2007, -44, 2147483647, -2147483647};
    std::vector<bytes_t> out;
    for (char const * f : formats) {
        for (std::int32_t y : years) {
            bytes_t b(headsize);
            std::memcpy(&b[1], &y, 4);
            b[5] = 3, b[6] = 15, b[7] = 14, b[8] = 5, b[9] = 9, b[10] = static_cast<unsigned char>(-37);
            b.insert(b.end(), f, f + std::strlen(f));
            out.push_back(b);
        }
    }
    return out;
}
