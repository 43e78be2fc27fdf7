// array_t: the checks in front of the store's operations, element access,
// sorting and searching, and comparison.
#include "adt/containers/adtarr.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <vector>

#include "adt/containers/adtaimkit.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// True when addr lies in the storage of b or of a block nested in it: an
// array object there is part of b, and giving it b would make b hold itself.
bool holdsplace(arrayimpl_t const * b, void const * addr) noexcept {
    // Ends the recursion: an empty block or one whose elements are not arrays has nothing nested
    // in it. Its own storage is not tested either, since an array object can't be an element
    // there.
    if (b == nullptr || arrayimpl_t::gettypeid(b) != tid_array) return false;
    auto const * lo = static_cast<unsigned char const *>(arrayimpl_t::getaddr(b));
    std::uint32_t const cap = arrayimpl_t::getcapacity(b);
    auto const * at = static_cast<unsigned char const *>(addr);
    // The range is half open. With 3 elements at a pitch of 8, offsets 0 to 23 count as inside and
    // 24 is already outside. The size_t cast keeps the product from wrapping in 32 bits.
    if (at >= lo && at < lo + std::size_t(cap) * arrayimpl_t::getpitch(b)) return true;
    // Each element is itself an array, so its block is searched the same way. On a miss the whole
    // nested tree is walked, so the cost grows with the number of nested arrays.
    for (std::uint32_t i = 0; i < cap; ++i)
        if (holdsplace(aimkit_t::blockof(arrayimpl_t::getptrofelt(b, i)), addr)) return true;
    return false;
}

}  // namespace

// One empty array shared by all callers, built on the first call. It comes back by const
// reference, so nobody may change it through this.
array_t const & array_t::sample() {
    static array_t const empty;
    return empty;
}

// The new block belongs to impl_ from here on, and the destructor gives it back through freearray.
array_t::array_t(rseries_t const & s) : impl_(arrayimpl_t::fromrange(s)) {}

array_t::array_t(rseries_t const & s, std::uint32_t cols) : impl_(arrayimpl_t::fromrange(s, cols)) {}

array_t::array_t(rseries_t const & s, std::uint32_t cols, std::uint32_t pages)
    : impl_(arrayimpl_t::fromrange(s, cols, pages)) {}

array_t::array_t(std::uint32_t n, std::uint32_t const bounds[], typeid_t t)
    : impl_(arrayimpl_t::makearray(n, bounds, t)) {}

array_t::~array_t() { arrayimpl_t::freearray(impl_); }

array_t & array_t::operator=(array_t const & other) {
    // Comparing blocks rather than addresses covers self-assignment, two arrays that already share
    // a block, and two empty arrays.
    if (impl_ == other.impl_) return *this;
    // This must come before copyarray touches impl_. If a holds arrays, a[0] = a puts this inside
    // a's own storage, and going on would make the block contain itself.
    if (holdsplace(other.impl_, this)) KVN_RAISE(err_state);
    arrayimpl_t::copyarray(impl_, other.impl_);
    return *this;
}

array_t & array_t::operator=(array_t && other) noexcept {
    // Without this test a self-move would free the block and then null the pointer, losing the
    // content.
    if (this != &other) {
        arrayimpl_t::freearray(impl_);
        impl_ = other.impl_;
        // Ownership has moved, so the source must forget the block or both destructors would free
        // it. The source is left empty.
        other.impl_ = nullptr;
    }
    return *this;
}

// The new block is built in full before the private create() frees the old one. An error raised
// while building leaves the array as it was, and a series that reads from this array's own storage
// is still readable.
void array_t::create(rseries_t const & s) { create(arrayimpl_t::fromrange(s)); }

void array_t::create(rseries_t const & s, std::uint32_t cols) { create(arrayimpl_t::fromrange(s, cols)); }

void array_t::create(rseries_t const & s, std::uint32_t cols, std::uint32_t pages) {
    create(arrayimpl_t::fromrange(s, cols, pages));
}

void array_t::create(std::uint32_t n, std::uint32_t const bounds[], typeid_t t) {
    create(arrayimpl_t::makearray(n, bounds, t));
}

// Takes over p, which must carry a reference of its own, because the destructor will later free
// it. A null p leaves the array empty.
void array_t::create(arrayimpl_t * p) noexcept {
    arrayimpl_t::freearray(impl_);
    impl_ = p;
}

// ---- queries and checks ------------------------------------------------------

std::uint32_t array_t::getscope(std::uint32_t k) const {
    // An empty array answers 0 whatever k is, while getlbound and getubound go straight to the
    // dimension check.
    if (impl_ == nullptr) return 0;
    chkdimension(k);
    return arrayimpl_t::getscope(impl_, k);
}

std::uint32_t array_t::getlbound(std::uint32_t k) const {
    chkdimension(k);
    return arrayimpl_t::getlbound(impl_, k);
}

std::uint32_t array_t::getubound(std::uint32_t k) const {
    chkdimension(k);
    return arrayimpl_t::getubound(impl_, k);
}

bool array_t::hastraits(array_t const & other) const noexcept {
    // At least one side is null here, so comparing the pointers yields true just when both are
    // empty.
    if (impl_ == nullptr || other.impl_ == nullptr) return impl_ == other.impl_;
    return arrayimpl_t::equaltraits(impl_, other.impl_);
}

void array_t::chkhasdata() const {
    if (impl_ == nullptr) KVN_RAISE(err_empty);
}

void array_t::chkhasnodata() const {
    if (impl_ != nullptr) KVN_RAISE(err_state);
}

void array_t::chkhastype(typeid_t t) const {
    if (!hastype(t)) KVN_RAISE(err_type);
}

void array_t::chkdimension(std::uint32_t k) const {
    // Dimensions count from 1. With an amplitude of 2, k may be 1 or 2, while 0 and 3 raise
    // err_index. Methods that call this without chkhasdata rely on the amplitude of an empty array
    // being 0.
    if (k == 0 || k > getamplitude()) KVN_RAISE(err_index);
}

void array_t::chkhastraits(array_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

// ---- elements ------------------------------------------------------------

rvalue_t array_t::getelt(std::uint32_t const idx[]) const {
    chkhasdata();
    // Reading goes through the const address and does not divorce, so a shared block stays shared.
    return geteltval(arrayimpl_t::getaddrof(impl_, idx), gettypeid());
}

void array_t::setelt(rvalue_t const & value, std::uint32_t const idx[]) {
    chkhasdata();
    // The offset and the type are both checked before refeltaddr divorces the block, so a refused
    // write doesn't split a shared one. A position is kept rather than an address because
    // divorcing may replace the block.
    std::uint32_t const offset = calcoffset(idx);
    value.chkhastype(gettypeid());
    seteltval(refeltaddr(offset), value, gettypeid());
}

void const * array_t::getaddr() const {
    chkhasdata();
    return arrayimpl_t::getaddr(impl_);
}

void const * array_t::getaddrof(std::uint32_t const idx[]) const {
    chkhasdata();
    return arrayimpl_t::getaddrof(impl_, idx);
}

void * array_t::getrefaddr() {
    chkhasdata();
    return arrayimpl_t::getrefaddr(impl_);
}

void * array_t::getrefaddrof(std::uint32_t const idx[]) {
    chkhasdata();
    return arrayimpl_t::getrefaddrof(impl_, idx);
}

void * array_t::refeltaddr(std::uint32_t offset) {
    // Divorce first, then take the address: an address taken earlier could point into the block
    // that other arrays still use. The offset is not checked here, so callers must keep it below
    // the capacity.
    arrayimpl_t::divorce(impl_);
    return const_cast<void *>(arrayimpl_t::getptrofelt(impl_, offset));
}

std::uint32_t array_t::calcoffset(std::uint32_t const idx[]) const {
    chkhasdata();
    return arrayimpl_t::calcoffset(impl_, idx);
}

void array_t::calcindices(std::uint32_t offset, std::uint32_t idx[]) const {
    chkhasdata();
    // Valid offsets run from 0 to capacity - 1. With a capacity of 6, offset 5 passes and 6 raises
    // err_index.
    if (offset >= getcapacity()) KVN_RAISE(err_index);
    arrayimpl_t::calcindices(impl_, offset, idx);
}

stride_t array_t::getstride(std::uint32_t k, bool vertical) {
    chkdimension(k);
    return arrayimpl_t::getstride(impl_, k, vertical);
}

// ---- bounds and shape ------------------------------------------------------

void array_t::setbounds(std::uint32_t k, std::uint32_t l, std::uint32_t u) {
    chkdimension(k);
    arrayimpl_t::setbounds(impl_, k, l, u);
}

void array_t::setshape(array_t const & shape) {
    chkhasdata();
    // Just this array is checked for data. An empty shape reaches the store as a null block.
    arrayimpl_t::setshape(impl_, shape.impl_);
}

void array_t::setshape(std::uint32_t n, std::uint32_t const bounds[]) {
    chkhasdata();
    arrayimpl_t::setshape(impl_, n, bounds);
}

void array_t::clear(std::uint32_t const idx[]) {
    chkhasdata();
    arrayimpl_t::clear(impl_, idx);
}

void array_t::clear(std::uint32_t k, std::uint32_t first, std::uint32_t count) {
    chkdimension(k);
    arrayimpl_t::clear(impl_, k, first, count);
}

void array_t::fill(std::uint32_t const idx[], rvalue_t const & value) {
    chkhasdata();
    value.chkhastype(gettypeid());
    arrayimpl_t::fill(impl_, idx, value);
}

void array_t::fill(std::uint32_t k, std::uint32_t first, std::uint32_t count, rvalue_t const & value) {
    chkdimension(k);
    // The type is checked before the store writes anything, so a wrong value leaves the elements
    // untouched.
    value.chkhastype(gettypeid());
    arrayimpl_t::fill(impl_, k, first, count, value);
}

// ---- shape queries and new arrays -----------------------------------------

array_t array_t::getshade() const {
    chkhasdata();
    // The store returns a new block and the array_t wrapped around it becomes its owner, as in the
    // other methods here that return an array.
    return array_t(arrayimpl_t::getshade(impl_));
}

array_t array_t::getshape(std::uint32_t k) const {
    chkhasdata();
    // k is handed to the store without a dimension check, unlike in fence, parthorz and partvert.
    return array_t(arrayimpl_t::getshape(impl_, k));
}

array_t array_t::getframe(std::uint32_t k) const {
    chkhasdata();
    return array_t(arrayimpl_t::getframe(impl_, k));
}

array_t array_t::getpacket(std::uint32_t k) const {
    chkhasdata();
    return array_t(arrayimpl_t::getpacket(impl_, k));
}

array_t array_t::transpose() const {
    // An empty array yields an empty result instead of raising err_empty, and the same goes for
    // commutate and take.
    if (impl_ == nullptr) return array_t();
    return array_t(arrayimpl_t::transpose(impl_));
}

array_t array_t::commutate(rseries_t const & perm) const {
    if (impl_ == nullptr) return array_t();
    return array_t(arrayimpl_t::commutate(impl_, perm));
}

array_t array_t::take(array_t const & shape, array_t const & offsets) const {
    if (impl_ == nullptr) return array_t();
    return array_t(arrayimpl_t::take(impl_, shape.impl_, offsets.impl_));
}

array_t array_t::fence(std::uint32_t k, bool vertical) const {
    chkdimension(k);
    return array_t(arrayimpl_t::fence(impl_, k, vertical));
}

array_t array_t::parthorz(std::uint32_t k, rseries_t const & mask) const {
    chkdimension(k);
    return array_t(arrayimpl_t::parthorz(impl_, k, mask));
}

array_t array_t::partvert(std::uint32_t k, rseries_t const & mask) const {
    chkdimension(k);
    return array_t(arrayimpl_t::partvert(impl_, k, mask));
}

// ---- in-place reshaping and nesting ------------------------------------------

void array_t::drop(array_t const & shape, array_t const & fill) {
    // Dropping from an empty array is a no-op, whereas the nesting methods below raise err_empty
    // for one.
    if (impl_ == nullptr) return;
    arrayimpl_t::drop(impl_, shape.impl_, fill.impl_);
}

void array_t::encase(std::uint32_t k) {
    chkhasdata();
    arrayimpl_t::encase(impl_, k);
}

void array_t::enclose(std::uint32_t k) {
    chkhasdata();
    arrayimpl_t::enclose(impl_, k);
}

void array_t::disclose(array_t const & shape) {
    chkhasdata();
    arrayimpl_t::disclose(impl_, shape.impl_);
}

void array_t::raze() {
    chkhasdata();
    arrayimpl_t::raze(impl_);
}

void array_t::ravel() {
    chkhasdata();
    arrayimpl_t::ravel(impl_);
}

void array_t::waive() {
    chkhasdata();
    arrayimpl_t::waive(impl_);
}

void array_t::atomize() {
    chkhasdata();
    arrayimpl_t::atomize(impl_);
}

void array_t::amplify(array_t const & shape) {
    chkhasdata();
    arrayimpl_t::amplify(impl_, shape.impl_);
}

void array_t::amplify(std::uint32_t k, array_t const & shape) {
    chkdimension(k);
    arrayimpl_t::amplify(impl_, k, shape.impl_);
}

void array_t::abridge(std::uint32_t first, std::uint32_t count) {
    // Just the first dimension is checked here; count goes to the store as given.
    chkdimension(first);
    arrayimpl_t::abridge(impl_, first, count);
}

// ---- joins -------------------------------------------------------------

namespace {

// The rule every join shares: an empty array becomes a copy of the other, an
// empty other changes nothing; otherwise the store joins.
template <class F>
void join(arrayimpl_t *& self, arrayimpl_t * other, F && op) {
    // Testing other first means that joining two empty arrays leaves self empty without calling
    // the store.
    if (other == nullptr) return;
    if (self == nullptr) {
        arrayimpl_t::copyarray(self, other);
        return;
    }
    // self is passed by reference so that the store can put a new block into impl_. In a.append(a)
    // both arguments name the same block, so an operation must allow for that.
    op(self, other);
}

}  // namespace

void array_t::annex(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::annex); }
void array_t::append(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::append); }
void array_t::patch(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::patch); }
void array_t::latch(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::latch); }
void array_t::stitch(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::stitch); }
void array_t::overlay(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::overlay); }
void array_t::laminate(array_t const & other) { join(impl_, other.impl_, arrayimpl_t::laminate); }

// ---- slices and element moves ------------------------------------------------

void array_t::insert(std::uint32_t k, std::uint32_t at, std::uint32_t count) {
    chkdimension(k);
    // Only k has been checked at this point; the position and the count are left to the store.
    arrayimpl_t::insert(impl_, k, at, count);
}

void array_t::remove(std::uint32_t k, std::uint32_t at, std::uint32_t count) {
    chkdimension(k);
    arrayimpl_t::remove(impl_, k, at, count);
}

void array_t::reversevert(std::uint32_t k) {
    chkdimension(k);
    arrayimpl_t::reversevert(impl_, k);
}

void array_t::reversehorz(std::uint32_t k) {
    chkdimension(k);
    arrayimpl_t::reversehorz(impl_, k);
}

void array_t::rotatevert(std::uint32_t k, array_t const & counts) {
    chkdimension(k);
    arrayimpl_t::rotatevert(impl_, k, counts.impl_);
}

void array_t::rotatehorz(std::uint32_t k, array_t const & counts) {
    chkdimension(k);
    arrayimpl_t::rotatehorz(impl_, k, counts.impl_);
}

void array_t::shiftleft(std::uint32_t n, std::uint32_t const idx[]) {
    chkhasdata();
    arrayimpl_t::shiftleft(impl_, n, idx);
}

void array_t::shiftright(std::uint32_t n, std::uint32_t const idx[]) {
    chkhasdata();
    arrayimpl_t::shiftright(impl_, n, idx);
}

void array_t::swap(std::uint32_t const idx1[], std::uint32_t const idx2[]) {
    chkhasdata();
    arrayimpl_t::swap(impl_, idx1, idx2);
}

void array_t::swap(std::uint32_t k, std::uint32_t first1, std::uint32_t first2, std::uint32_t count) {
    chkdimension(k);
    arrayimpl_t::swap(impl_, k, first1, first2, count);
}

void array_t::move(std::uint32_t k, std::uint32_t to, std::uint32_t from, std::uint32_t count) {
    chkdimension(k);
    arrayimpl_t::move(impl_, k, to, from, count);
}

// ---- sorting and searching ---------------------------------------------------

bool array_t::sort(srtorder_t order) {
    if (impl_ == nullptr) return false;
    std::uint32_t const cap = getcapacity();
    // Without this, cap - 1 would wrap to 4294967295 and the sort would run far past the storage.
    if (cap == 0) return false;
    // The result tells whether a sort ran, not whether anything moved: one element gives false,
    // and two elements already in order give true.
    return heapsort(order, 0, cap - 1);
}

// Sorts the positions first to last, both included. It first builds a heap with the greatest
// element under order at the root, then repeatedly moves that root behind the shrinking heap.
bool array_t::heapsort(srtorder_t order, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return false;
    // Separates the block before any element moves, so other arrays sharing it keep their order.
    divorce();
    // Testing before decrementing lets an unsigned r reach first even when that is 0. For 0 to 3
    // the roots visited are 3, 2, 1 and 0, so the subtrees below a root are heaps before it is
    // sifted.
    for (std::uint32_t r = last + 1; r-- > first;) heapify(order, r, last);
    typeid_t const t = gettypeid();
    for (std::uint32_t p = last; p > first; --p) {
        // The root is the greatest element left, so it goes to its final place p, and the heap
        // then ends at p - 1. With 9 5 7 the first swap gives 7 5 9, and 9 is not touched again.
        swapelts(refeltaddr(first), refeltaddr(p), t);
        heapify(order, first, p - 1);
    }
    return true;
}

// The children of position r are 2r and 2r + 1, so position 0 has the
// single child 1 and the heap is a tree rooted at 0.
void array_t::heapify(srtorder_t order, std::uint32_t root, std::uint32_t end) {
    typeid_t const t = gettypeid();
    // Doubled in 64 bits, because a root above 2147483647 would wrap in 32 bits and appear to have
    // a child near the start.
    while (std::uint64_t(root) * 2 <= end) {
        std::uint32_t child = root * 2;
        if (child + 1 <= end && testelts(order, eltaddr(child + 1), eltaddr(child), t).gt()) ++child;
        // child equals root just at position 0, when position 1 lies past end or is not greater.
        // Otherwise the element stops sinking once it is not less than its greater child.
        if (child == root || !testelts(order, eltaddr(root), eltaddr(child), t).lt()) return;
        swapelts(refeltaddr(root), refeltaddr(child), t);
        root = child;
    }
}

// Scans from and to inclusive and reports the lowest matching position. at is written only on a
// match.
bool array_t::seqfind(rvalue_t const & value, std::uint32_t from, std::uint32_t to, std::uint32_t & at) const {
    typeid_t const t = gettypeid();
    for (std::uint32_t i = from; i <= to; ++i) {
        if (testvalue(sod_none, eltaddr(i), value, t).eq()) {
            at = i;
            return true;
        }
        // Leaves before the increment: if to were the largest 32-bit value, i would wrap to 0 and
        // the loop would never end.
        if (i == to) break;
    }
    return false;
}

// The range must already be sorted by the same order. With 2 4 7 9 increasing and 7 wanted, mid 1
// holds 4, so low becomes 2, and mid 2 matches. Among duplicates it returns whichever mid meets
// first: 5 5 5 5 gives position 1, not 0.
bool array_t::binfind(rvalue_t const & value, srtorder_t order, std::uint32_t from, std::uint32_t to,
                      std::uint32_t & at) const {
    typeid_t const t = gettypeid();
    std::uint32_t low = from;
    std::uint32_t high = to;
    while (low <= high) {
        // The sum is taken in 64 bits, since two large positions such as 3000000000 and 3500000000
        // add up to more than 32 bits hold.
        std::uint32_t const mid = std::uint32_t((std::uint64_t(low) + high) / 2);
        bias_t r = testvalue(order, eltaddr(mid), value, t);
        // This inversion and the choice between lt() and gt() below belong together; changing one
        // alone would send the search to the wrong half.
        if (order != sod_increasing) r = ~r;
        if (r.eq()) {
            at = mid;
            return true;
        }
        bool const right = order == sod_increasing ? r.lt() : r.gt();
        if (right) {
            low = mid + 1;
        } else {
            // mid - 1 would wrap to 4294967295 at position 0 and keep the loop going beyond the
            // array.
            if (mid == 0) break;
            high = mid - 1;
        }
    }
    return false;
}

bool array_t::search(rvalue_t const & value, srtorder_t order, std::uint32_t idx[]) const {
    if (impl_ == nullptr) return false;
    // idx works both ways: it gives the position to start from, and on a match it is overwritten
    // with the indices found.
    std::uint32_t const from = arrayimpl_t::calcoffset(impl_, idx);
    std::uint32_t at = 0;
    std::uint32_t const last = getcapacity() - 1;
    bool const found = order == sod_none ? seqfind(value, from, last, at) : binfind(value, order, from, last, at);
    if (found) arrayimpl_t::calcindices(impl_, at, idx);
    return found;
}

bool array_t::search(rvalue_t const & value, srtorder_t order, std::uint32_t from[], std::uint32_t const to[]) const {
    if (impl_ == nullptr) return false;
    std::uint32_t const first = arrayimpl_t::calcoffset(impl_, from);
    std::uint32_t const last = arrayimpl_t::calcoffset(impl_, to);
    // Both ends are compared as storage offsets, so the search covers one contiguous run of
    // elements between them, not a box of indices. A reversed range finds nothing.
    if (first > last) return false;
    std::uint32_t at = 0;
    bool const found = order == sod_none ? seqfind(value, first, last, at) : binfind(value, order, first, last, at);
    // The match is written back into from; to is left alone.
    if (found) arrayimpl_t::calcindices(impl_, at, from);
    return found;
}

// ---- serialised elements ------------------------------------------------------

namespace {

// The array's storage as a series of its element type, for the packet
// buffer's run forms.
class storagerun_t : public rseries_t {
public:
    storagerun_t(typeid_t t, void const * data, std::uint32_t n) noexcept : rseries_t(t, data, n) {}
};

// The writable counterpart, through which unpackelements has plain elements read straight into the
// storage.
class refstoragerun_t : public lseries_t {
public:
    refstoragerun_t(typeid_t t, void * data, std::uint32_t n) noexcept : lseries_t(t, data, n) {}
};

}  // namespace

bool array_t::packelements(packetbuf_t & out) const {
    std::uint32_t const cap = getcapacity();
    typeid_t const t = gettypeid();
    // True here means nothing went wrong, not that bytes were written: an array with no elements,
    // or with elements that can't be serialised, adds nothing to the packet. unpackelements skips
    // the same cases, which keeps the two in step.
    if (cap == 0 || !curator_t::lookup(t).serializable()) return true;
    return out.packfrom(storagerun_t(t, arrayimpl_t::getaddr(impl_), cap), true);
}

bool array_t::unpackelements(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t const cap = getcapacity();
    typeid_t const t = gettypeid();
    if (cap == 0 || !curator_t::lookup(t).serializable()) return true;
    // The caller must pass an array that shares its block with no other, because the elements are
    // overwritten in place.
    assert(getrefc() == 1);
    if (curator_t::isplain(t)) return pb.unpackinto(refstoragerun_t(t, getrefaddr(), cap), pos);
    // One by one: the array is a fresh one that a failure discards, so the
    // elements need no backup.
    std::uint32_t at = pos;
    for (std::uint32_t i = 0; i < cap; ++i)
        if (!pb.unpackinto(lvalue_t(refeltaddr(i), t), at)) return false;
    // pos moves only once all elements have been read. If the third of five fails, the first two
    // are already overwritten but pos still marks the start.
    pos = at;
    return true;
}

namespace {

// Whether the values of t write at least one byte, judged once per type by
// its default value: 0 not judged yet, 1 they do, 2 they write nothing.
bool writesbytes(curator_t & c) {
    // Relaxed order is enough because a verdict stands alone and guards no other data. Two threads
    // may judge the same type at once, and each then stores its own finding.
    static std::atomic<std::uint8_t> judged[tid_reserved_end] = {};
    typeid_t const t = c.gettypeid();
    // Types outside the table are not judged and simply count as writing bytes.
    if (t <= 0 || t >= tid_reserved_end) return true;
    std::uint8_t known = judged[t].load(std::memory_order_relaxed);
    if (known == 0) {
        // Units of max_align_t give the value suitable alignment, and the extra one rounds the
        // size up. Where a unit is 16 bytes, a 24-byte element gets 2 units, or 32 bytes.
        std::vector<std::max_align_t> raw(c.geteltsz() / sizeof(std::max_align_t) + 1);
        // Stays false if serialize fails or raises error_t, so such a type is judged as writing
        // bytes. The catch also lets control reach dtorelt, which must match the ctorelt call.
        bool empty = false;
        c.ctorelt(raw.data());
        try {
            packetbuf_t pb(bo_native, true);
            empty = c.serialize(pb, c.geteltval(raw.data()), true) && pb.getsize() == 0;
        } catch (error_t const &) {}
        c.dtorelt(raw.data());
        known = empty ? 2 : 1;
        judged[t].store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

}  // namespace

void array_t::chkreadable(typeid_t t) {
    // The id must be known to be valid before lookup uses it.
    if (!curator_t::isvalid(t)) KVN_RAISE(err_typeid);
    curator_t & c = curator_t::lookup(t);
    c.chkserializable();
    // fitsdata counts on at least one byte per element for types that are not plain. A type that
    // writes nothing would break that bound, as no amount of data would limit its count.
    if (!writesbytes(c)) KVN_RAISE(err_noserial);
}

bool array_t::fitsdata(packetbuf_t const & pb, std::uint32_t pos, std::uint64_t count, typeid_t t) {
    curator_t const & c = curator_t::lookup(t);
    std::uint64_t const pitch = c.geteltsz();
    // The count is bounded before it is multiplied, so a huge count read from a packet is refused
    // without relying on the product.
    if (count > arrayimpl_t::maxstorage || count * pitch > arrayimpl_t::maxstorage) return false;
    std::uint32_t const size = pb.getsize();
    // Must precede the subtraction, which is unsigned and would wrap to a huge remainder.
    if (pos > size) return false;
    std::uint64_t const left = size - pos;
    // Plain elements take their full size in the packet. With 100 bytes left, 12 elements of 8
    // bytes fit in 96, while 13 would need 104 and are refused.
    if (curator_t::isplain(t)) return count * pitch <= left;
    // For other types this is just an upper limit of one element per byte, so reading can still
    // fail after it passes.
    return count <= left;
}

// ---- comparison ------------------------------------------------------------

bias_t array_t::comparewith(array_t const & other) const {
    // An empty array sorts before any array with a block, and two empty ones are equal.
    if (impl_ == nullptr) return bias_t(other.impl_ == nullptr ? cmp_eq : cmp_lt);
    if (other.impl_ == nullptr) return bias_t(cmp_gt);
    return arrayimpl_t::compare(impl_, other.impl_);
}

bool array_t::operator==(array_t const & other) const {
    // With a null on either side the pointers are equal only if both are null, which agrees with
    // comparewith.
    if (impl_ == nullptr || other.impl_ == nullptr) return impl_ == other.impl_;
    return arrayimpl_t::compare(impl_, other.impl_).eq();
}

}  // namespace kvn
