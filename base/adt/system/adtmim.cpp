// The shared record of memory blocks: one reservation whose first page (the
// header page) holds the record and the cloak, the data area starting at
// the page after it. Range checks never raise; every operation that writes
// checks its ranges first and then makes the block private, so that the
// other holders keep the old bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "adt/system/adtmem.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

// The record and the cloak share the header page, so the cloak would overwrite the end of a record
// longer than 64 bytes. With 8-byte pointers, the four pointers and three 32-bit fields take 48.
static_assert(sizeof(memoryimpl_t) <= memoryimpl_t::cloakoffset, "the cloak starts after the record");

namespace {

std::uintptr_t addressof_(void const * p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// ---- making and releasing -----------------------------------------------------

memoryimpl_t * memoryimpl_t::createimpl(std::uint32_t capacity, std::uint32_t flags) {
    // The sum is made in size_t, so that with 64-bit sizes a capacity close to 4 GiB does not
    // wrap. Capacity 5000 asks for 9096 bytes: the header page and the data area after it.
    void * const base = os::pagereserve(std::size_t(capacity) + pagesz);
    if (base == nullptr) KVN_RAISE(err_noblock);
    if (os::pagecommit(base, pagesz) != base) {
        os::pagerelease(base);
        KVN_RAISE(err_noblock);
    }
    // The record is built in place at the start of the header page. Its members start without
    // values, so each field is set below before the block is handed out.
    memoryimpl_t * const r = ::new (base) memoryimpl_t;
    r->base_ = static_cast<unsigned char *>(base);
    r->cloakstart_ = nullptr;
    r->cloakend_ = nullptr;
    r->data_ = r->base_ + pagesz;
    r->refc_.store(1, std::memory_order_release);
    r->capacity_ = capacity;
    r->flags_ = flags;
    return r;
}

void memoryimpl_t::destroyimpl(memoryimpl_t *& block) noexcept {
    memoryimpl_t * const b = block;
    block = nullptr;
    if (b == nullptr) return;
    // base_ lies in the memory about to be released, so it is copied out before the record's life
    // ends.
    void * const base = b->base_;
    b->~memoryimpl_t();
    os::pagerelease(base);
}

memoryimpl_t * memoryimpl_t::make(std::uint32_t capacity, bool sharable, bool growable) {
    if (capacity == 0) return nullptr;
    return createimpl(capacity, (growable ? flag_growable : 0) | (sharable ? flag_sharable : 0));
}

memoryimpl_t * memoryimpl_t::cloneimpl(memoryimpl_t const * block) {
    if (block == nullptr) return nullptr;
    // The clone starts with count 1 and no cloak; what the source's cloak holds is not copied.
    memoryimpl_t * r = createimpl(block->capacity_, block->flags_);
    // Every committed run is copied, not only the one at the data start:
    // pages committed further on hold data too.
    for (std::uint32_t at = 0; at < block->capacity_;) {
        // The data area starts on a page boundary and a run ends on one or at the capacity, so at
        // stays on page starts until the loop ends. With capacity 12288 and only the first and
        // third pages committed, at takes 0, 4096 and 8192: copy, skip, copy.
        std::uint32_t const run = getcrange(block, block->data_ + at);
        if (run == 0) {
            at += pagesz;
            continue;
        }
        if (os::pagecommit(r->data_ + at, run) != r->data_ + at) {
            destroyimpl(r);
            KVN_RAISE(err_noblock);
        }
        oscopydata(r->data_ + at, block->data_ + at, run);
        at += run;
    }
    return r;
}

memoryimpl_t * memoryimpl_t::addref(memoryimpl_t * block) {
    if (block == nullptr) return nullptr;
    if ((block->flags_ & flag_sharable) == 0) return cloneimpl(block);
    block->refc_.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void memoryimpl_t::subref(memoryimpl_t *& block) noexcept {
    memoryimpl_t * b = block;
    block = nullptr;
    if (b == nullptr) return;
    // A count that is already 0 stays 0.
    std::uint32_t c = b->refc_.load(std::memory_order_relaxed);
    // A failed exchange reloads c, and after a successful one c still holds the value before the
    // decrement. So c of 1 means that this call gave up the last hold, and just one thread
    // destroys the block. The acq_rel order makes the other holders' earlier writes happen before
    // the pages are released.
    while (c != 0 && !b->refc_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {}
    if (c == 1) destroyimpl(b);
}

void memoryimpl_t::assign(memoryimpl_t *& block, memoryimpl_t * other) {
    if (block == other) return;
    // The new hold is taken before the old one is dropped: addref can raise when it has to clone,
    // and block then still has its old hold.
    memoryimpl_t * const held = addref(other);
    subref(block);
    block = held;
}

void memoryimpl_t::divorce(memoryimpl_t *& block) {
    // Count 1 means that there is no other holder, so the block can be written in place. A block
    // that is not sharable stays at 1, because addref clones it instead of counting.
    if (block == nullptr || block->refc_.load(std::memory_order_acquire) == 1) return;
    memoryimpl_t * const own = cloneimpl(block);
    subref(block);
    block = own;
}

// ---- queries --------------------------------------------------------------------

bool memoryimpl_t::issharable(memoryimpl_t const * block) noexcept {
    return block == nullptr || (block->flags_ & flag_sharable) != 0;
}

bool memoryimpl_t::isgrowable(memoryimpl_t const * block) noexcept {
    return block != nullptr && (block->flags_ & flag_growable) != 0;
}

std::uint32_t memoryimpl_t::getrefc(memoryimpl_t const * block) noexcept {
    return block ? block->refc_.load(std::memory_order_acquire) : 0;
}

std::uint32_t memoryimpl_t::getcapacity(memoryimpl_t const * block) noexcept { return block ? block->capacity_ : 0; }

std::uint32_t memoryimpl_t::getcrange(memoryimpl_t const * block) noexcept {
    return block ? getcrange(block, block->data_) : 0;
}

std::uint32_t memoryimpl_t::getcrange(memoryimpl_t const * block, void const * addr) noexcept {
    if (!testhandle(block, addr)) return 0;
    std::size_t run = 0;
    if (!os::pagecrange(addr, run) || run == 0) return 0;
    // The run counts from the start of addr's page, and stops at the end of
    // the data area.
    std::size_t const inpage = addressof_(addr) % pagesz;
    std::size_t const left = block->capacity_ - (addressof_(addr) - addressof_(block->data_));
    // With capacity 5000, both data pages committed and addr 100 bytes in, run is 8192, inpage 100
    // and left 4900, so 8092 is cut to 4900.
    return std::uint32_t(std::min(run - inpage, left));
}

unsigned char * memoryimpl_t::gettrail(memoryimpl_t const * block) noexcept {
    // For a block committed to its end this is data_ + capacity_, one past the data area, which
    // testhandle refuses. That is how commit at the trail and the growing operations find a full
    // block.
    return block ? block->data_ + getcrange(block) : nullptr;
}

void const * memoryimpl_t::gethdl(memoryimpl_t const * block, std::uint32_t off) noexcept {
    return block ? block->data_ + off : nullptr;
}

void * memoryimpl_t::getptr(memoryimpl_t *& block, std::uint32_t off) {
    divorce(block);
    return block ? block->data_ + off : nullptr;
}

std::uint32_t memoryimpl_t::getspot(memoryimpl_t const * block, void const * addr) {
    if (!testhandle(block, addr)) KVN_RAISE(err_index);
    return std::uint32_t(addressof_(addr) - addressof_(block->data_));
}

bool memoryimpl_t::testhandle(memoryimpl_t const * block, void const * addr) noexcept {
    if (block == nullptr) return false;
    std::uintptr_t const a = addressof_(addr), d = addressof_(block->data_);
    return a >= d && a - d < block->capacity_;
}

bool memoryimpl_t::testrange(memoryimpl_t const * block, void const * addr, std::uint32_t n) noexcept {
    if (n == 0 || !testhandle(block, addr)) return false;
    // n is compared with the bytes left, so no end address is formed that could wrap. With
    // capacity 5000 and addr at offset 4096, n may be at most 904.
    return n <= block->capacity_ - (addressof_(addr) - addressof_(block->data_));
}

bool memoryimpl_t::testchandle(memoryimpl_t const * block, void const * addr) noexcept {
    return getcrange(block, addr) != 0;
}

bool memoryimpl_t::testcrange(memoryimpl_t const * block, void const * addr, std::uint32_t n) noexcept {
    // testrange turns away n of 0, which the test against the committed range alone would let
    // through. Fills, copies and compares of no bytes are therefore refused.
    return testrange(block, addr, n) && getcrange(block, addr) >= n;
}

// ---- the cloak ------------------------------------------------------------------

void * memoryimpl_t::cloak(memoryimpl_t * block, std::uint32_t n, bool zero) noexcept {
    // A cloakstart_ that is not null marks the cloak as out. The header page is committed from the
    // start, so no commit is needed here. The block is not made private, so the holders of a
    // shared block have one cloak between them.
    if (block == nullptr || block->cloakstart_ != nullptr || n == 0 || n > cloakroom) return nullptr;
    block->cloakstart_ = block->base_ + cloakoffset;
    block->cloakend_ = block->cloakstart_ + n;
    if (zero) osfilldata(block->cloakstart_, n, 0);
    return block->cloakstart_;
}

bool memoryimpl_t::uncloak(memoryimpl_t * block, void const * addr, std::uint32_t n) noexcept {
    if (block == nullptr) return false;
    if (block->cloakstart_ == nullptr) return addr == nullptr && n == 0;
    if (addr != block->cloakstart_ || n != std::uint32_t(block->cloakend_ - block->cloakstart_)) return false;
    block->cloakstart_ = nullptr;
    block->cloakend_ = nullptr;
    return true;
}

// ---- committing -----------------------------------------------------------------

namespace {

// The offset of an address of the block's data area, kept across divorce.
std::uint32_t offsetin(unsigned char const * data, void const * addr) noexcept {
    return std::uint32_t(addressof_(addr) - addressof_(data));
}

}  // namespace

void * memoryimpl_t::commit(memoryimpl_t *& block) {
    if (block == nullptr) return nullptr;
    divorce(block);
    return os::pagecommit(block->data_, block->capacity_) != nullptr ? block->data_ : nullptr;
}

void * memoryimpl_t::commit(memoryimpl_t *& block, std::uint32_t size) {
    if (block == nullptr) return nullptr;
    return commit(block, gettrail(block), size);
}

void * memoryimpl_t::commit(memoryimpl_t *& block, void * addr, std::uint32_t size) {
    if (!testrange(block, addr, size)) return nullptr;
    // The offset is taken while block still names the old block. After divorce addr may point into
    // the block the other holders keep, and the page to commit is the one at the same offset in
    // the clone.
    std::uint32_t const off = offsetin(block->data_, addr);
    divorce(block);
    unsigned char * const at = block->data_ + off;
    return os::pagecommit(at, size) != nullptr ? at : nullptr;
}

bool memoryimpl_t::decommit(memoryimpl_t *& block) {
    if (block == nullptr || getcrange(block) < block->capacity_) return false;
    divorce(block);
    return os::pagedecommit(block->data_, block->capacity_);
}

bool memoryimpl_t::decommit(memoryimpl_t *& block, std::uint32_t size) {
    // The last size bytes of the committed run, the end the heaps grow and
    // shrink at.
    std::uint32_t const run = getcrange(block);
    // Without a block run is 0, so every size is refused here and block->data_ is not reached.
    // With run 8192 and size 100 the address is data_ + 8092; its whole page goes and the run
    // becomes 4096.
    if (size == 0 || size > run) return false;
    return decommit(block, block->data_ + (run - size), size);
}

bool memoryimpl_t::decommit(memoryimpl_t *& block, void * addr, std::uint32_t size) {
    if (!testcrange(block, addr, size)) return false;
    std::uint32_t const off = offsetin(block->data_, addr);
    divorce(block);
    return os::pagedecommit(block->data_ + off, size);
}

// ---- the committed bytes --------------------------------------------------------

bool memoryimpl_t::filldata(memoryimpl_t *& block, unsigned char b) {
    if (block == nullptr || getcrange(block) < block->capacity_) return false;
    divorce(block);
    osfilldata(block->data_, block->capacity_, b);
    return true;
}

bool memoryimpl_t::filldata(memoryimpl_t *& block, void * addr, std::uint32_t n, unsigned char b) {
    if (!testcrange(block, addr, n)) return false;
    std::uint32_t const off = offsetin(block->data_, addr);
    divorce(block);
    osfilldata(block->data_ + off, n, b);
    return true;
}

bool memoryimpl_t::copydata(memoryimpl_t *& block, void * dst, void const * src, std::uint32_t n) {
    if (!testcrange(block, dst, n) || !testcrange(block, src, n)) return false;
    // Both places are offsets in this block, so both move to the clone. cloneimpl copies every
    // committed run, so the source bytes are found there too.
    std::uint32_t const to = offsetin(block->data_, dst), from = offsetin(block->data_, src);
    divorce(block);
    oscopydata(block->data_ + to, block->data_ + from, n);
    return true;
}

bool memoryimpl_t::copydata(memoryimpl_t *& block, void * dst, memoryimpl_t const * other, void const * src,
                            std::uint32_t n) {
    if (!testcrange(block, dst, n) || !testcrange(other, src, n)) return false;
    // A source in this very block stays readable: when the block is shared,
    // the other holders keep the old one.
    std::uint32_t const to = offsetin(block->data_, dst);
    divorce(block);
    oscopydata(block->data_ + to, src, n);
    return true;
}

bias_t memoryimpl_t::comparedata(memoryimpl_t const * block, void const * a, void const * b, std::uint32_t n) noexcept {
    return comparedata(block, a, block, b, n);
}

bias_t memoryimpl_t::comparedata(memoryimpl_t const * block, void const * a, memoryimpl_t const * other, void const * b,
                                 std::uint32_t n) noexcept {
    if (!testcrange(block, a, n) || !testcrange(other, b, n)) return bias_t();
    return bias_t(oscomparedata(a, b, n));
}

bool memoryimpl_t::reverse(memoryimpl_t *& block) {
    if (block == nullptr || getcrange(block) < block->capacity_) return false;
    return reverse(block, block->data_, block->capacity_);
}

bool memoryimpl_t::reverse(memoryimpl_t *& block, void * addr) {
    std::uint32_t const n = getcrange(block, addr);
    return n != 0 && reverse(block, addr, n);
}

bool memoryimpl_t::reverse(memoryimpl_t *& block, void * addr, std::uint32_t n) {
    if (!testcrange(block, addr, n)) return false;
    std::uint32_t const off = offsetin(block->data_, addr);
    divorce(block);
    std::reverse(block->data_ + off, block->data_ + off + n);
    return true;
}

bool memoryimpl_t::flip(memoryimpl_t *& block, std::uint32_t unit) {
    if (block == nullptr || unit == 0) return false;
    std::uint32_t const n = getcrange(block);
    if (n % unit != 0) return false;
    // A run of 0 gives true here, while the form with addr answers false for it. A run of 4096
    // with unit 4 makes 1024 units; with unit 3 one byte is left over and nothing is changed.
    return n == 0 || flip(block, block->data_, unit, n / unit);
}

bool memoryimpl_t::flip(memoryimpl_t *& block, void * addr, std::uint32_t unit) {
    std::uint32_t const n = getcrange(block, addr);
    if (n == 0 || unit == 0 || n % unit != 0) return false;
    return flip(block, addr, unit, n / unit);
}

bool memoryimpl_t::flip(memoryimpl_t *& block, void * addr, std::uint32_t unit, std::uint32_t count) {
    if (unit == 0) return false;
    if (count == 0) return true;
    // The product is made in 64 bits: 65536 units of 65536 bytes would wrap to 0 in 32.
    std::uint64_t const n = std::uint64_t(unit) * count;
    if (n > 0xFFFFFFFFu || !testcrange(block, addr, std::uint32_t(n))) return false;
    std::uint32_t const off = offsetin(block->data_, addr);
    divorce(block);
    for (unsigned char *p = block->data_ + off, *end = p + n; p != end; p += unit) std::reverse(p, p + unit);
    return true;
}

// ---- growing --------------------------------------------------------------------

namespace {

// What appending and prepending settle before anything moves, in this
// order: without the other block nothing is added; an empty block takes the
// other's run whole; for n of 0 nothing is added; a range outside the
// other's run, or n bytes that do not fit behind this block's run, are
// refused. Otherwise the block is made its own and is ready to grow by n.
enum class growth_t : std::uint8_t { added, refused, ready };

growth_t begingrowth(memoryimpl_t *& block, memoryimpl_t * other, void const * addr, std::uint32_t n) {
    if (other == nullptr) return growth_t::added;
    if (block == nullptr) {
        // addr and n play no part here: the block is taken as assign takes it, shared or cloned.
        memoryimpl_t::assign(block, other);
        return growth_t::added;
    }
    if (n == 0) return growth_t::added;
    // With capacity 12288 and a run of 4096, the trail leaves room for 8192 bytes. Both tests come
    // before divorce, so a refused growth costs no clone.
    if (!memoryimpl_t::testcrange(other, addr, n) || !memoryimpl_t::testrange(block, memoryimpl_t::gettrail(block), n))
        return growth_t::refused;
    memoryimpl_t::divorce(block);
    return growth_t::ready;
}

}  // namespace

bool memoryimpl_t::append(memoryimpl_t *& block, memoryimpl_t * other, void const * addr, std::uint32_t n) {
    growth_t const growth = begingrowth(block, other, addr, n);
    if (growth != growth_t::ready) return growth == growth_t::added;
    // The trail is asked for only after begingrowth, because divorce may have put a clone in
    // block.
    unsigned char * const trail = gettrail(block);
    // Pages are committed whole: 10 bytes added to a run of 4096 bring the run to 8192, or to the
    // capacity if that is lower, and the next append starts there.
    if (os::pagecommit(trail, n) == nullptr) return false;
    oscopydata(trail, addr, n);
    return true;
}

bool memoryimpl_t::prepend(memoryimpl_t *& block, memoryimpl_t * other, void const * addr, std::uint32_t n) {
    growth_t const growth = begingrowth(block, other, addr, n);
    if (growth != growth_t::ready) return growth == growth_t::added;
    std::uint32_t const run = getcrange(block);
    unsigned char * const data = block->data_;
    if (os::pagecommit(data + run, n) == nullptr) return false;
    // A source inside this block's run moves up with it.
    unsigned char const * src = static_cast<unsigned char const *>(addr);
    // With n of 16, a source at offset 100 is found at 116 after the move. When divorce made a
    // clone, addr still points into the old block, testhandle answers false and src is left as it
    // is.
    if (testhandle(block, src)) src += n;
    // The run moves first, since writing the new bytes first would overwrite its beginning. The
    // two ranges overlap when n is below run, which the copy allows.
    oscopydata(data + n, data, run);
    oscopydata(data, src, n);
    return true;
}

}  // namespace kvn
