// Memory pages and process-heap blocks over the platform layer, and the
// library's byte fill, copy and compare.
#include "adt/system/adtmem.h"

#include <cstring>

#include "adt/containers/adtbuf.h"
#include "adt/system/adtsys.h"
#include "posix/osbody.h"

namespace kvn {
namespace {

// The byte repeated into a word; n / 4 words first, then the rest one by one.
void fillbytes(void * p, std::uint32_t n, unsigned char b) noexcept {
    unsigned char * q = static_cast<unsigned char *>(p);
    std::uint32_t const word = std::uint32_t(b) * 0x01010101u;
    for (std::uint32_t i = n / 4; i > 0; --i, q += 4) std::memcpy(q, &word, 4);
    for (std::uint32_t i = n % 4; i > 0; --i) *q++ = b;
}

void copybytes(void * dst, void const * src, std::uint32_t n) noexcept {
    if (n != 0 && dst != src) std::memmove(dst, src, n);
}

// memcmp orders unsigned bytes from the first; its sign is the answer.
std::int32_t comparebytes(void const * a, void const * b, std::uint32_t n) noexcept {
    int const r = n == 0 ? 0 : std::memcmp(a, b, n);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

// ---- pages ----------------------------------------------------------------

std::uint32_t memoryimpl_t::osgetpagesize() noexcept { return os::pagesize(); }

void * memoryimpl_t::osreserve(std::uint32_t size) noexcept { return os::pagereserve(size); }

bool memoryimpl_t::osrelease(void * base) noexcept { return os::pagerelease(base); }

void * memoryimpl_t::oscommit(void * addr, std::uint32_t size) noexcept { return os::pagecommit(addr, size); }

bool memoryimpl_t::osdecommit(void * addr, std::uint32_t size) noexcept { return os::pagedecommit(addr, size); }

bool memoryimpl_t::osgetcrange(void const * addr, std::uint32_t & size) noexcept {
    std::size_t n = 0;
    if (!os::pagecrange(addr, n)) return false;
    // A run past 32 bits is reported as the largest whole-page size that fits.
    std::size_t const page = os::pagesize();
    std::size_t const most = std::size_t(0xFFFFFFFFu) / page * page;
    size = std::uint32_t(n > most ? most : n);
    return true;
}

namespace {

// True when [addr, addr + size) lies inside the live reservation at base.
bool within(void const * base, void const * addr, std::uint32_t size) noexcept {
    std::size_t length = 0;
    if (!os::pagespan(base, length)) return false;
    auto const b = reinterpret_cast<std::uintptr_t>(base), a = reinterpret_cast<std::uintptr_t>(addr);
    return a >= b && a - b <= length && size <= length - (a - b);
}

}  // namespace

void * memoryimpl_t::oscommit(void * base, void * addr, std::uint32_t size, std::uint32_t) noexcept {
    if (size == 0) return addr;
    return within(base, addr, size) ? oscommit(addr, size) : nullptr;
}

bool memoryimpl_t::osdecommit(void * base, void * addr, std::uint32_t size) noexcept {
    if (size == 0) return true;
    return within(base, addr, size) && osdecommit(addr, size);
}

bool memoryimpl_t::osgetcrange(void const * base, void const * addr, std::uint32_t & size) noexcept {
    if (!within(base, addr, 1)) {
        size = 0;
        return true;
    }
    return osgetcrange(addr, size);
}

void memoryimpl_t::osfilldata(void * p, std::uint32_t n, unsigned char b) noexcept { fillbytes(p, n, b); }

void memoryimpl_t::oscopydata(void * dst, void const * src, std::uint32_t n) noexcept { copybytes(dst, src, n); }

std::int32_t memoryimpl_t::oscomparedata(void const * a, void const * b, std::uint32_t n) noexcept {
    return comparebytes(a, b, n);
}

// ---- process-heap blocks ----------------------------------------------------

void * bufferimpl_t::osallocblock(std::uint32_t size, bool zero) {
    void * p = os::heapalloc(size, zero);
    if (p == nullptr) KVN_RAISE(err_noroom);
    return p;
}

void * bufferimpl_t::osreallocblock(void *& block, std::uint32_t size, bool movable, bool zero) {
    if (!os::heaprealloc(block, size, movable, zero)) KVN_RAISE(err_noroom);
    return block;
}

bool bufferimpl_t::osfreeblock(void *& block) noexcept {
    os::heapfree(block);
    block = nullptr;
    return true;
}

void bufferimpl_t::osfilldata(void * p, std::uint32_t n, unsigned char b) noexcept { fillbytes(p, n, b); }

void bufferimpl_t::oscopydata(void * dst, void const * src, std::uint32_t n) noexcept { copybytes(dst, src, n); }

std::int32_t bufferimpl_t::oscomparedata(void const * a, void const * b, std::uint32_t n) noexcept {
    return comparebytes(a, b, n);
}

}  // namespace kvn
