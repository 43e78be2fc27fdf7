// The static helpers of system_t and the one raise path of the library.
#include "adt/types/adtsys.h"

#include "adt/types/adterr.h"
#include "adt/types/adtstr.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// Set while raise builds a file name on this thread. The name is a string,
// and a string takes memory: when the heap refuses it, the raise of that
// refusal must not build a name again, or the two would call each other
// until the stack runs out.
thread_local bool naming = false;

}  // namespace

void system_t::raise(char const * file, std::uint32_t line, std::uint32_t code, std::uint32_t msgid) {
    string_t name;
    if (!naming) {
        naming = true;
        try {
            name = string_t(strhdl_t(file ? file : "", 1, 0));
        } catch (...) {
            // No room for the name: the error goes without it, its code and
            // line intact.
        }
        naming = false;
    }
    error_t::raise(name, line, code, msgid);
}

std::uint32_t system_t::b2xw(unsigned char const * bytes, std::uint32_t n) {
    if (bytes == nullptr || n > 4) KVN_RAISE(err_index);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    return v;
}

unsigned char * system_t::xw2b(std::uint32_t value, unsigned char * bytes, std::uint32_t n) {
    if (bytes == nullptr || n > 4) KVN_RAISE(err_index);
    for (std::uint32_t i = n; i > 0; --i) {
        bytes[i - 1] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

ucard_t system_t::b2uc(unsigned char const * bytes, std::uint32_t n) {
    if (bytes == nullptr || n > 8) KVN_RAISE(err_index);
    ucard_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    return v;
}

unsigned char * system_t::uc2b(ucard_t value, unsigned char * bytes, std::uint32_t n) {
    if (bytes == nullptr || n > 8) KVN_RAISE(err_index);
    for (std::uint32_t i = n; i > 0; --i) {
        bytes[i - 1] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

std::uint32_t system_t::getwdmask(std::uint32_t n) noexcept {
    return n >= 4 ? 0xFFFFFFFFu : (std::uint32_t(1) << (8 * n)) - 1;
}

bool system_t::powotxw(std::uint32_t v) noexcept { return (v & (v - 1)) == 0; }

bool system_t::powotxi(std::int32_t v) noexcept {
    std::uint32_t m = v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v);
    return powotxw(m);
}

bool system_t::powotcard(ucard_t v) noexcept { return (v & (v - 1)) == 0; }

std::uint32_t system_t::abscountxw(std::uint32_t a, std::uint32_t b) noexcept { return (a > b ? a - b : b - a) + 1u; }

std::uint32_t system_t::abscountxi(std::int32_t a, std::int32_t b) noexcept {
    std::uint32_t ua = std::uint32_t(a), ub = std::uint32_t(b);
    return (a > b ? ua - ub : ub - ua) + 1u;
}

ucard_t system_t::abscountcard(ucard_t a, ucard_t b) noexcept { return (a > b ? a - b : b - a) + 1u; }

bool system_t::getuptime(ucard_t & ms) noexcept {
    ms = os::uptimems();
    return true;
}

}  // namespace kvn
