// memoryimpl_t: the platform operations behind large memory blocks (the
// per-thread heaps, the memory heaps and the memory block class): address
// ranges reserved in whole pages and committed in parts, and the byte fill,
// copy and compare those blocks use. The process-heap blocks of buffers,
// arrays and lists are bufferimpl_t's (adtbuf.h).
#pragma once

#include "adt/types/adtdef.h"

namespace kvn {

class KVN_API memoryimpl_t {
public:
    // The system's page size; the library starts only when it is 4096.
    static std::uint32_t osgetpagesize() noexcept;
    // Reserves size bytes raised to whole pages, with no access; null for 0
    // or when the system refuses.
    static void * osreserve(std::uint32_t size) noexcept;
    // Releases the whole reservation that starts at base.
    static bool osrelease(void * base) noexcept;
    // Commits the pages holding [addr, addr + size) read-write inside a
    // reservation (pages never committed read as zero); answers addr, null
    // when refused. Size 0 answers addr at once.
    static void * oscommit(void * addr, std::uint32_t size) noexcept;
    // Takes the pages holding [addr, addr + size) back to reserved; their
    // contents are lost. True for size 0.
    static bool osdecommit(void * addr, std::uint32_t size) noexcept;
    // size receives the committed read-write run of a reservation from the
    // page holding addr on, 0 when that page is not committed. False when
    // the query fails.
    static bool osgetcrange(void const * addr, std::uint32_t & size) noexcept;

    // The same three for callers that name the reservation's base as well:
    // the range must then lie inside the reservation that starts at base.
    // The flag of oscommit is not used.
    static void * oscommit(void * base, void * addr, std::uint32_t size, std::uint32_t flag) noexcept;
    static bool osdecommit(void * base, void * addr, std::uint32_t size) noexcept;
    static bool osgetcrange(void const * base, void const * addr, std::uint32_t & size) noexcept;

    // The byte operations, as bufferimpl_t's.
    static void osfilldata(void * p, std::uint32_t n, unsigned char b) noexcept;
    static void oscopydata(void * dst, void const * src, std::uint32_t n) noexcept;
    // 0 equal, -1 when a's first differing byte is lower, 1 when higher.
    static std::int32_t oscomparedata(void const * a, void const * b, std::uint32_t n) noexcept;
};

}  // namespace kvn
