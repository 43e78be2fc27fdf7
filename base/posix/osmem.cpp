// POSIX bodies of memory pages and process-heap blocks.
//
// Pages: a reservation is an anonymous private mapping without access;
// committing makes pages readable and writable, decommitting discards their
// contents (MADV_DONTNEED, so they read as zero when committed again) and
// takes the access away. munmap needs a length and the committed-range query
// needs per-page state, neither of which the kernel answers cheaply, so the
// reservations and their committed pages are kept in a table here.
//
// The table's lock guards only the map from base addresses to reservations,
// and commits, decommits and queries hold it shared just long enough to find
// their reservation; each reservation has a lock of its own over its page
// flags and the calls that change its pages. So heaps in different
// reservations commit and decommit at once, each on its own lock.
//
// Heap blocks: malloc cannot say how long a block was asked to be, and a
// resize must zero exactly the added bytes, so every block carries a small
// header with its requested size in front of the bytes handed out.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

std::uint32_t pagesize() noexcept {
    static std::uint32_t const size = [] {
        auto const v = sys::sysconf(_SC_PAGESIZE);
        return v > 0 ? std::uint32_t(v) : std::uint32_t(4096);
    }();
    return size;
}

namespace {

struct reservation_t {
    explicit reservation_t(std::size_t size, std::size_t pages) : bytes(size), committed(pages, false) {}

    std::size_t const bytes;
    std::mutex lock;                    // the page flags, and the calls that change the pages
    std::atomic<bool> released{false};  // set under the lock once the range is unmapped
    std::vector<bool> committed;        // one flag per page
};

using holder_t = std::shared_ptr<reservation_t>;

struct pagetable_t {
    std::shared_mutex lock;                     // the map alone
    std::map<std::uintptr_t, holder_t> ranges;  // by base address
};

pagetable_t & pagetable() {
    static pagetable_t * const table = new pagetable_t;  // lives to the very end
    return *table;
}

std::size_t roundup(std::size_t size, std::size_t page) noexcept { return (size + page - 1) / page * page; }

// The reservation holding [addr, addr + size) wholly, and its base; null
// when there is none. The holder keeps the record alive once the table's
// lock is let go; the record's flag tells whether the range is still mapped.
// A range unmapped a moment ago may still be in the map, overlapping a new
// one the system has placed there since, so released ones are passed over.
holder_t findrange(std::uintptr_t addr, std::size_t size, std::uintptr_t & base) {
    pagetable_t & t = pagetable();
    std::shared_lock<std::shared_mutex> hold(t.lock);
    auto it = t.ranges.upper_bound(addr);
    do {
        if (it == t.ranges.begin()) return nullptr;
        --it;
    } while (it->second->released.load(std::memory_order_acquire));
    base = it->first;
    std::size_t const bytes = it->second->bytes;
    if (addr - base >= bytes || size > bytes - (addr - base)) return nullptr;
    return it->second;
}

// The reservation that starts at base, null when none does.
holder_t findbase(void const * base) {
    pagetable_t & t = pagetable();
    std::shared_lock<std::shared_mutex> hold(t.lock);
    auto it = t.ranges.find(reinterpret_cast<std::uintptr_t>(base));
    return it != t.ranges.end() ? it->second : nullptr;
}

}  // namespace

void * pagereserve(std::size_t size) noexcept {
    if (size == 0) return nullptr;
    std::size_t const page = pagesize();
    if (size > SIZE_MAX - page) return nullptr;
    std::size_t const bytes = roundup(size, page);
    void * p = sys::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    try {
        holder_t made = std::make_shared<reservation_t>(bytes, bytes / page);
        pagetable_t & t = pagetable();
        std::unique_lock<std::shared_mutex> hold(t.lock);
        // A range released a moment ago may still hold this address while
        // its release finishes; the new reservation takes the address over.
        t.ranges[reinterpret_cast<std::uintptr_t>(p)] = std::move(made);
    } catch (...) {
        sys::munmap(p, bytes);
        return nullptr;
    }
    return p;
}

// The reservation is marked released and unmapped under its own lock, so a
// commit that found it a moment before either ends first or sees the flag
// and touches nothing; only then does it leave the map. A refused munmap
// keeps the reservation as it was.
bool pagerelease(void * base) noexcept {
    holder_t const r = findbase(base);
    if (r == nullptr) return false;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        if (r->released.load(std::memory_order_relaxed)) return false;
        if (sys::munmap(base, r->bytes) != 0) return false;
        r->released.store(true, std::memory_order_release);
    }
    pagetable_t & t = pagetable();
    std::unique_lock<std::shared_mutex> hold(t.lock);
    auto it = t.ranges.find(reinterpret_cast<std::uintptr_t>(base));
    if (it != t.ranges.end() && it->second == r) t.ranges.erase(it);
    return true;
}

bool pagespan(void const * base, std::size_t & length) noexcept {
    holder_t const r = findbase(base);
    if (r == nullptr || r->released.load(std::memory_order_acquire)) return false;
    length = r->bytes;
    return true;
}

namespace {

// Commits (or decommits) every page that [addr, addr + size) touches, size
// above 0, and records it in the table. False, nothing recorded, when the
// range does not lie wholly inside one reservation or the kernel refuses.
bool setcommitted(void * addr, std::size_t size, bool commit) noexcept {
    std::size_t const page = pagesize();
    std::uintptr_t const a = reinterpret_cast<std::uintptr_t>(addr);
    std::uintptr_t base = 0;
    holder_t const r = findrange(a, size, base);
    if (r == nullptr) return false;
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->released.load(std::memory_order_relaxed)) return false;
    std::uintptr_t const first = a / page * page;
    std::uintptr_t const end = (a + size - 1) / page * page + page;
    void * p = reinterpret_cast<void *>(first);
    if (commit) {
        if (sys::mprotect(p, end - first, PROT_READ | PROT_WRITE) != 0) return false;
    } else {
        if (sys::madvise(p, end - first, MADV_DONTNEED) != 0) return false;
        if (sys::mprotect(p, end - first, PROT_NONE) != 0) return false;
    }
    std::size_t const i0 = (first - base) / page, i1 = (end - base) / page;
    for (std::size_t i = i0; i < i1; ++i) r->committed[i] = commit;
    return true;
}

}  // namespace

void * pagecommit(void * addr, std::size_t size) noexcept {
    if (size == 0) return addr;
    return setcommitted(addr, size, true) ? addr : nullptr;
}

bool pagedecommit(void * addr, std::size_t size) noexcept {
    if (size == 0) return true;
    return setcommitted(addr, size, false);
}

bool pagecrange(void const * addr, std::size_t & size) noexcept {
    size = 0;
    std::size_t const page = pagesize();
    std::uintptr_t const a = reinterpret_cast<std::uintptr_t>(addr);
    std::uintptr_t base = 0;
    holder_t const r = findrange(a, 1, base);
    if (r == nullptr) return true;
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->released.load(std::memory_order_relaxed)) return true;
    std::vector<bool> const & c = r->committed;
    std::size_t i = (a - base) / page;
    std::size_t n = 0;
    while (i + n < c.size() && c[i + n]) ++n;
    size = n * page;
    return true;
}

namespace {

// In front of every heap block: its requested size, padded so the bytes
// handed out keep the alignment malloc gives.
constexpr std::size_t heaphead = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                 : sizeof(std::size_t);

unsigned char * headof(void * block) noexcept { return static_cast<unsigned char *>(block) - heaphead; }

std::size_t sizeof_(void * block) noexcept {
    std::size_t n;
    std::memcpy(&n, headof(block), sizeof n);
    return n;
}

void setsize(unsigned char * base, std::size_t n) noexcept { std::memcpy(base, &n, sizeof n); }

}  // namespace

void * heapalloc(std::size_t size, bool zero) noexcept {
    if (size > SIZE_MAX - heaphead) return nullptr;
    void * base = zero ? sys::calloc(1, size + heaphead) : sys::malloc(size + heaphead);
    if (base == nullptr) return nullptr;
    setsize(static_cast<unsigned char *>(base), size);
    return static_cast<unsigned char *>(base) + heaphead;
}

bool heaprealloc(void *& block, std::size_t size, bool movable, bool zero) noexcept {
    if (block == nullptr || size > SIZE_MAX - heaphead) return false;
    unsigned char * base = headof(block);
    std::size_t const old = sizeof_(block);
    if (size + heaphead <= malloc_usable_size(base)) {
        if (zero && size > old) std::memset(static_cast<unsigned char *>(block) + old, 0, size - old);
        setsize(base, size);
        return true;
    }
    if (!movable) return false;
    void * moved = sys::realloc(base, size + heaphead);
    if (moved == nullptr) return false;
    base = static_cast<unsigned char *>(moved);
    if (zero && size > old) std::memset(base + heaphead + old, 0, size - old);
    setsize(base, size);
    block = base + heaphead;
    return true;
}

void heapfree(void * block) noexcept {
    if (block != nullptr) std::free(headof(block));
}

}  // namespace kvn::os
