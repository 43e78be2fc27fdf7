// Random bytes from the platform layer's source, and the comparison of
// secrets that reads every character whatever it finds.
#include "adt/system/adtrnd.h"

#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

bool drawrandom(void * to, std::size_t count) noexcept { return count == 0 || os::randomfill(to, count); }

std::uint32_t drawrandom32() {
    std::uint32_t n = 0;
    if (!drawrandom(&n, sizeof n)) KVN_RAISE(err_state);
    return n;
}

bool equalsecret(string_t const & a, string_t const & b) noexcept {
    std::uint32_t const na = a.getlength(), nb = b.getlength();
    // Every character of a is read and compared with one of b (or with
    // nothing past b's end), so the loop's time follows the lengths only.
    std::uint32_t diff = na ^ nb;
    for (std::uint32_t i = 0; i < na; ++i) {
        std::uint32_t const ca = a[i];
        std::uint32_t const cb = i < nb ? std::uint32_t(b[i]) : ~ca;
        diff |= ca ^ cb;
    }
    return diff == 0;
}

}  // namespace kvn
