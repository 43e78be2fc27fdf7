// Memory pages and process-heap blocks over the platform layer, the
// library's byte fill, copy and compare, and the memory block value.
#include "adt/system/adtmem.h"

#include <algorithm>
#include <cstring>

#include "adt/types/adtbuf.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {
namespace {

// The byte repeated into a word; n / 4 words first, then the rest one by one.
void fillbytes(void * p, std::uint32_t n, unsigned char b) noexcept {
    unsigned char * q = static_cast<unsigned char *>(p);
    // The product puts b in each of the four bytes, 0xAB giving 0xABABABAB, so the word is the
    // same in either byte order. With n of 11 two words are written, then three single bytes.
    std::uint32_t const word = std::uint32_t(b) * 0x01010101u;
    for (std::uint32_t i = n / 4; i > 0; --i, q += 4) std::memcpy(q, &word, 4);
    for (std::uint32_t i = n % 4; i > 0; --i) *q++ = b;
}

void copybytes(void * dst, void const * src, std::uint32_t n) noexcept {
    // memmove allows the ranges to overlap, which prepending relies on when it shifts a run up
    // inside its own block. The test for 0 keeps null pointers away from the library call when
    // there is nothing to copy.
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
    // With pages of 4096 bytes the limit is 1048575 * 4096 = 0xFFFFF000. A plain cast of a 4 GiB
    // run would give 0 and read as not committed.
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
    // a >= b is tested first so that a - b cannot wrap, and size is held against what is left
    // instead of being added to a, where the sum could wrap. In a reservation of 8192 bytes, an
    // address 4096 bytes in allows a size of up to 4096.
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
    // An address outside the reservation, or a base for which no span is found, counts as not
    // committed: size 0 and true. False comes only from the page query below.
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

// ---- the memory block value ----------------------------------------------------

memory_t const & memory_t::sample() {
    static memory_t const s;
    return s;
}

memory_t::memory_t(std::uint32_t capacity, bool commitnow, bool sharable, bool growable)
    : block_(memoryimpl_t::make(capacity, sharable, growable)) {
    if (commitnow) commit();
}

// block_ has to be null before makedata runs, since makedata drops whatever block it finds there.
memory_t::memory_t(memory_t const & other, void const * addr, std::uint32_t n) : block_(nullptr) {
    makedata(other, addr, n);
}

memory_t::memory_t(memory_t const & other) : block_(memoryimpl_t::make(other.block_)) {}

memory_t & memory_t::operator=(memory_t const & other) {
    if (this != &other) memoryimpl_t::assign(block_, other.block_);
    return *this;
}

memory_t::~memory_t() { destroy(); }

bool memory_t::reserve(std::uint32_t capacity, bool sharable, bool growable) {
    // The old block goes first, so when make raises, the value is left without a block and its
    // hold on the old bytes is gone.
    destroy();
    block_ = memoryimpl_t::make(capacity, sharable, growable);
    return block_ != nullptr;
}

void * memory_t::create(std::uint32_t capacity, bool sharable, bool growable) {
    if (!reserve(capacity, sharable, growable)) return nullptr;
    return commit();
}

void * memory_t::makedata(memory_t const & other, void const * addr, std::uint32_t n) {
    // The new block is made and filled before the old one is dropped: the
    // source may lie in it.
    std::uint32_t const k = std::min(n, other.getcrange(addr));
    memoryimpl_t * made = memoryimpl_t::make(k, other.issharable(), other.isgrowable());
    void * data = nullptr;
    if (made != nullptr) {
        try {
            data = memoryimpl_t::commit(made);
        } catch (...) {
            // block_ does not hold made yet, so it is released here before the exception goes on;
            // the value keeps its old block.
            memoryimpl_t::unmake(made);
            throw;
        }
        if (data != nullptr) memoryimpl_t::oscopydata(data, addr, k);
    }
    memoryimpl_t::unmake(block_);
    block_ = made;
    return data;
}

void memory_t::chkhasdata() const {
    if (block_ == nullptr) KVN_RAISE(err_empty);
}

void const * memory_t::gethdl(std::uint32_t off) const {
    chkhasdata();
    return memoryimpl_t::gethdl(block_, off);
}

void * memory_t::getptr(std::uint32_t off) {
    // The call below makes the block private, so its address can differ from one that gethdl gave
    // before. Writes have to go through the newer address.
    chkhasdata();
    return memoryimpl_t::getptr(block_, off);
}

std::uint32_t memory_t::getspot(void const * addr) const {
    // Without a block this raises err_empty, where memoryimpl_t::getspot alone would raise
    // err_index.
    chkhasdata();
    return memoryimpl_t::getspot(block_, addr);
}

bool memory_t::append(memory_t const & other) {
    // When other has no block, the address and the length come out as null and 0, and the growth
    // answers true before it looks at them.
    return memoryimpl_t::append(block_, other.block_, memoryimpl_t::gethdl(other.block_, 0), other.getcrange());
}

bool memory_t::append(memory_t const & other, void const * addr, std::uint32_t n) {
    return memoryimpl_t::append(block_, other.block_, addr, n);
}

bool memory_t::prepend(memory_t const & other) {
    return memoryimpl_t::prepend(block_, other.block_, memoryimpl_t::gethdl(other.block_, 0), other.getcrange());
}

bool memory_t::prepend(memory_t const & other, void const * addr, std::uint32_t n) {
    return memoryimpl_t::prepend(block_, other.block_, addr, n);
}

bias_t memory_t::comparewith(memory_t const & other) const noexcept {
    // Null blocks are settled before any address is compared. The bytes are not looked at: two
    // blocks with equal contents are still ordered by where they lie.
    if (this == &other || block_ == other.block_) return bias_t(cmp_eq);
    if (block_ == nullptr) return bias_t(cmp_lt);
    if (other.block_ == nullptr) return bias_t(cmp_gt);
    return bias_t::order(reinterpret_cast<std::uintptr_t>(memoryimpl_t::gethdl(block_, 0)),
                         reinterpret_cast<std::uintptr_t>(memoryimpl_t::gethdl(other.block_, 0)));
}

}  // namespace kvn
