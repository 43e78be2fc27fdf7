// arrayimpl_t: the shared storage block behind every typed array (array_t,
// and the vectors, matrices, lattices and variants built on it). One block
// holds a rectangular array of any number of dimensions, each with its own
// lower and upper bound, over elements of one registered type; an array of
// array_t elements (type 58) is a nested array, so arrays nest to any depth.
//
// The block is a plain record handled only by the static operations below,
// which take the block, or a reference to the holder's block pointer when
// they may replace it. Blocks are counted and shared; every operation that
// changes an array first makes the holder's block private (copy on write),
// and a reading operation never does. Elements are built, copied, compared
// and destroyed only through the element type's descriptor; an element that
// only changes place is moved as raw bytes, so every element type must be
// relocatable by byte copy (the library's values hold pointers to shared
// blocks, never into themselves).
//
// Terms used throughout: the scope of a dimension is ubound - lbound + 1 in
// wrapping 32-bit arithmetic (a dimension whose upper bound is one below its
// lower bound, such as [0, 0xFFFFFFFF], has scope 0); the capacity is the
// product of the scopes; the grade is the product of the scopes of
// dimensions 2 to n; the head and tail capacities of dimension k are the
// products of the scopes before and after k. The last dimension varies
// fastest. Indices are absolute (they include the lower bound) and
// dimension numbers count from 1. A shape is an array of xword_t with two
// dimensions whose second has scope 2: one {lower, upper} row per dimension.
//
// The count of a block changes atomically, so copies of one array may be made,
// read and dropped on several threads; changing an array while another thread
// uses the same block still needs a lock.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>

#include "adt/types/adtbia.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtval.h"

namespace kvn {

class stride_t;
struct aimkit_t;

// One dimension: its lower and upper bound.
struct arrayinfo_t {
    std::uint32_t lbound;
    std::uint32_t ubound;
};

class KVN_API arrayimpl_t {
public:
    // The largest number of elements, and of bytes of storage, a block holds.
    static constexpr std::uint32_t maxstorage = 0xFFFFFFFFu;

    // ---- creation -------------------------------------------------------
    // A block of n dimensions with the given bounds (n {lbound, ubound}
    // pairs, dimension 1 first), every element the type's default, count 1.
    // Raises err_index for n = 0, err_typeid for a type without descriptor,
    // err_bounds for a dimension whose upper bound lies more than one below
    // its lower bound (a scope that would wrap past zero), and err_noroom
    // when the capacity or the storage in bytes passes 32 bits. When an
    // element's construction raises, nothing is left allocated.
    static arrayimpl_t * makearray(std::uint32_t n, std::uint32_t const bounds[], typeid_t t);
    static arrayimpl_t * makearray(std::uint32_t n, arrayinfo_t const info[], typeid_t t);
    // From a series, in order: one dimension [0, count - 1]; two dimensions
    // [0, ceiling(count / cols) - 1] x [0, cols - 1]; three dimensions
    // [0, ceiling(count / (cols x pages)) - 1] x [0, cols - 1] x [0, pages -
    // 1]. Elements past the series are defaults. Null when cols or pages is
    // 0. Raises as makearray.
    static arrayimpl_t * fromrange(rseries_t const & s);
    static arrayimpl_t * fromrange(rseries_t const & s, std::uint32_t cols);
    static arrayimpl_t * fromrange(rseries_t const & s, std::uint32_t cols, std::uint32_t pages);

    // ---- sharing --------------------------------------------------------
    // Adds a holder; null stays null.
    static arrayimpl_t * reference(arrayimpl_t * p) noexcept;
    static arrayimpl_t * fakearray(arrayimpl_t * p) noexcept { return reference(p); }
    // The holder lets go of its block and shares p.
    static void copyarray(arrayimpl_t *& holder, arrayimpl_t * p) noexcept;
    // The holder's pointer becomes null; the last holder destroys the block.
    static void dereference(arrayimpl_t *& holder) noexcept;
    static void freearray(arrayimpl_t *& holder) noexcept { dereference(holder); }
    // A shared block is replaced by a private copy (each element copied by
    // the descriptor); nothing for null or a private block.
    static void divorce(arrayimpl_t *& holder);

    // ---- fields and derived quantities (0 for null) ---------------------
    static std::uint32_t getrefc(arrayimpl_t const * p) noexcept;
    static void const * getaddr(arrayimpl_t const * p) noexcept { return p ? p->addr_ : nullptr; }
    static std::uint32_t getpitch(arrayimpl_t const * p) noexcept { return p ? p->pitch_ : 0; }
    static std::uint32_t getamplitude(arrayimpl_t const * p) noexcept { return p ? p->amplitude_ : 0; }
    static typeid_t gettypeid(arrayimpl_t const * p) noexcept { return p ? p->typeid_ : tid_none; }
    static std::uint32_t getcapacity(arrayimpl_t const * p) noexcept;
    static std::uint32_t getvolume(arrayimpl_t const * p) noexcept { return p ? getscope(p, 1) : 0; }
    static std::uint32_t getgrade(arrayimpl_t const * p) noexcept { return p ? gettailcap(p, 1) : 0; }
    // REQUIRES: p not null, 1 <= k <= the number of dimensions.
    static std::uint32_t getscope(arrayimpl_t const * p, std::uint32_t k) noexcept;
    static std::uint32_t getlbound(arrayimpl_t const * p, std::uint32_t k) noexcept;
    static std::uint32_t getubound(arrayimpl_t const * p, std::uint32_t k) noexcept;
    // Products of the scopes of dimensions 1 .. k - 1 and k + 1 .. n.
    // REQUIRES: p not null.
    static std::uint32_t getheadcap(arrayimpl_t const * p, std::uint32_t k) noexcept;
    static std::uint32_t gettailcap(arrayimpl_t const * p, std::uint32_t k) noexcept;
    // Nesting depth: 0 for a block that is not nested or has no elements,
    // else one more than the deepest element (an element without a block
    // counts 0).
    static std::uint32_t getdepth(arrayimpl_t const * p) noexcept;
    // The common element type of a nested block's elements, ignoring those
    // without a block: 0 when none has one or the block is not nested,
    // union_t (59) as soon as two differ.
    static typeid_t getencltypeid(arrayimpl_t const * p) noexcept;

    // ---- indices and addresses -------------------------------------------
    // The linear offset of the element at absolute indices idx[0 .. n - 1];
    // err_bounds when one lies outside its dimension. REQUIRES: p not null.
    static std::uint32_t calcoffset(arrayimpl_t const * p, std::uint32_t const idx[]);
    // The absolute indices of a linear offset. REQUIRES: p not null,
    // offset below the capacity.
    static void calcindices(arrayimpl_t const * p, std::uint32_t offset, std::uint32_t idx[]) noexcept;
    // The element's address, read-only (calcoffset's checks).
    static void const * getaddrof(arrayimpl_t const * p, std::uint32_t const idx[]);
    static void const * getptrofelt(arrayimpl_t const * p, std::uint32_t offset) noexcept {
        assert(p != nullptr);
        return static_cast<unsigned char const *>(p->addr_) + std::size_t(offset) * p->pitch_;
    }

    // ---- fast paths of a one-dimensional block of a plain type ----------
    // A plain element is nothing but its bytes, and its default is all
    // zero bytes, so these reach the storage without the descriptor. Each
    // answers false, changing nothing, where its case does not hold; the
    // caller then takes the general operation, which raises as it always
    // does. Each tests the case and the index together, from one field
    // where it can, so that a call in a loop has few branches and loads.
    //
    // The element at absolute index i into e, read-only: false for more
    // than one dimension, a type that is not plain or i outside the
    // bounds. REQUIRES: p not null.
    static bool plaineltat(arrayimpl_t const * p, std::uint32_t i, void const *& e) noexcept {
        assert(p != nullptr);
        // An index below plainupto_ is its own relative index; any other is
        // taken from the lower bound and tested against the reach.
        std::uint32_t rel = i;
        if (i >= p->plainupto_) [[unlikely]] {
            std::uint64_t const span = p->plainspan_;
            rel = i - std::uint32_t(span);
            if (rel >= std::uint32_t(span >> 32)) return false;
        }
        // The storage's bytes fit 32 bits, so the offset of an element in
        // reach does too.
        e = static_cast<unsigned char const *>(p->addr_) + rel * p->pitch_;
        return true;
    }
    // The same for writing, only where there is a block and it is private
    // already. The count is read first, as its change by another holder
    // must be seen before any field.
    static bool plainrefat(arrayimpl_t * p, std::uint32_t i, void *& e) noexcept {
        void const * at = nullptr;
        if (!isprivate(p) || !plaineltat(p, i, at)) return false;
        e = const_cast<void *>(at);
        return true;
    }
    // n defaults added at the end of a private one-dimensional block of a
    // plain type whose room holds them, the upper bound moving up by n;
    // false for no block, where the room is short or where the upper bound
    // would pass 32 bits.
    static bool plaingrow(arrayimpl_t * p, std::uint32_t n) noexcept {
        if (!isprivate(p)) return false;
        // In the case of the paths in line, the span holds the lower bound
        // and the count; outside it the case test below refuses.
        std::uint64_t const span = p->plainspan_;
        auto * const base = static_cast<unsigned char *>(p->addr_);
        std::size_t const pitch = p->plainpitch_;
        std::uint32_t const count = std::uint32_t(span >> 32);
        std::uint64_t const newcount = std::uint64_t(count) + n;
        bool const fits = (newcount <= p->room_) & (std::uint64_t(std::uint32_t(span)) + newcount - 1 <= 0xFFFFFFFFu);
        if (!(isflatplain(p) & fits)) return false;
        // Room past the count may hold the bytes of elements dropped before.
        curator_t::plainzero(base + count * pitch, n * pitch);
        p->single_.ubound += n;
        // A count of 2^32 wraps the reach to 0, as notecase gives for the
        // whole 32-bit range: the paths in line then refuse it.
        p->plainspan_ = span + (std::uint64_t(n) << 32);
        // Only a vector from 0 reads through plainupto_; for any other it
        // stays 0.
        if (std::uint32_t(span) == 0) p->plainupto_ = std::uint32_t(newcount);
        return true;
    }

    // Divorce, then the storage's or the element's address for writing.
    static void * getrefaddr(arrayimpl_t *& holder);
    static void * getrefaddrof(arrayimpl_t *& holder, std::uint32_t const idx[]);
    // {storage, capacity, type} over every element; an empty series for null.
    static rseries_t getasrange(arrayimpl_t const * p) noexcept;
    // Divorce, then a view of the block around dimension k (see stride_t).
    static stride_t getstride(arrayimpl_t *& holder, std::uint32_t k, bool vertical);

    // ---- bounds and shape -------------------------------------------------
    // New bounds l, u for dimension k; err_bounds when l > u. Elements keep
    // their relative position along k: a smaller scope destroys the slices
    // at the end of k, a larger one opens default slices there.
    static void setbounds(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t l, std::uint32_t u);
    // New dimensions and bounds, elements keeping their linear offsets
    // (trailing elements destroyed or constructed). err_bounds for a pair
    // with lbound above ubound, err_shape for an argument that is no shape.
    static void setshape(arrayimpl_t *& holder, arrayimpl_t const * shape);
    static void setshape(arrayimpl_t *& holder, std::uint32_t n, std::uint32_t const bounds[]);

    // ---- clearing and filling ----------------------------------------------
    // One element (calcoffset's checks), or the slab of every element whose
    // index k lies in [first, first + count - 1] (err_bounds when that run
    // leaves the bounds or count is 0), reset to the default or given a copy
    // of value. REQUIRES: holder not null.
    static void clear(arrayimpl_t *& holder, std::uint32_t const idx[]);
    static void clear(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first, std::uint32_t count);
    static void fill(arrayimpl_t *& holder, std::uint32_t const idx[], rvalue_t const & value);
    static void fill(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first, std::uint32_t count,
                     rvalue_t const & value);

    // ---- comparison and argument tests -----------------------------------
    // Undetermined unless equaltraits and the capacities agree; then the
    // elements in storage order by the descriptor, the first that differs
    // deciding; equal when all are. REQUIRES: a and b not null.
    static bias_t compare(arrayimpl_t const * a, arrayimpl_t const * b);
    // Same number of dimensions, same type, same bounds in every dimension
    // but the first. REQUIRES: a and b not null.
    static bool equaltraits(arrayimpl_t const * a, arrayimpl_t const * b) noexcept;
    static bool isshape(arrayimpl_t const * b) noexcept;
    // Raises err_shape unless isshape(b).
    static void chkisshape(arrayimpl_t const * b);
    // A series of xword_t holding n values, each of 1 .. n exactly once.
    static bool ispermutation(std::uint32_t n, rseries_t const & s) noexcept;
    // The partitions of a mask of n xword_t values: zeros separate and are
    // dropped; inside a run a value smaller than the one before starts a new
    // one. err_shape for another type or length.
    static std::uint32_t getpartitioncount(rseries_t const & s, std::uint32_t n);
    static constexpr std::uint32_t ceiling(std::uint32_t a, std::uint32_t b) noexcept {
        return std::uint32_t((std::uint64_t(a) + b - 1) / b);
    }
    // (b div c) x a + b mod c.
    static constexpr std::uint32_t moddiv(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
        return (b / c) * a + b % c;
    }

    // ---- shape queries (new blocks) ----------------------------------------
    // The bounds of dimensions k + 1 .. n, one row each; a single row {0, 0}
    // when k >= n. REQUIRES: b not null.
    static arrayimpl_t * getshape(arrayimpl_t const * b, std::uint32_t k);
    // The bounds of dimensions 1 .. min(k, n); a single row {0, 0} for k 0.
    static arrayimpl_t * getframe(arrayimpl_t const * b, std::uint32_t k);
    // The shape enveloping a nested array's elements; null when b is not
    // nested. With no element holding a block: [0, 0xFFFFFFFF] x [0, 1].
    static arrayimpl_t * getshade(arrayimpl_t const * b);
    // Item k along dimension 1, k counting from 0 (err_bounds outside).
    static arrayimpl_t * getpacket(arrayimpl_t const * b, std::uint32_t k);

    // ---- new arrays from an array (the source is never changed) -----------
    // All dimensions reversed; a one-dimensional b is shared.
    static arrayimpl_t * transpose(arrayimpl_t const * b);
    // Dimension j takes the bounds of source dimension perm[j] (1-based);
    // err_shape when perm is no permutation. A one-dimensional b is shared.
    static arrayimpl_t * commutate(arrayimpl_t const * b, rseries_t const & perm);
    // A window with the shape's bounds in its first dimensions, defaults
    // where the source has nothing; offsets (xword_t, or null) move a smaller
    // source further inside a larger window. err_shape for a shape or
    // offsets of the wrong form, err_index for more rows than dimensions.
    static arrayimpl_t * take(arrayimpl_t const * b, arrayimpl_t const * shape, arrayimpl_t const * offsets);
    // b split along dimension k into a nested array of its slices (vertical
    // false) or of its lines (vertical true). A one-dimensional b is shared.
    static arrayimpl_t * fence(arrayimpl_t const * b, std::uint32_t k, bool vertical);
    static arrayimpl_t * fencehorz(arrayimpl_t const * b, std::uint32_t k);
    static arrayimpl_t * fencevert(arrayimpl_t const * b, std::uint32_t k);
    // Every line along k (partvert), or every slice across k (parthorz),
    // split into the partitions of mask; err_shape for a mask of the wrong
    // type or length or without a partition.
    static arrayimpl_t * partvert(arrayimpl_t const * b, std::uint32_t k, rseries_t const & mask);
    static arrayimpl_t * parthorz(arrayimpl_t const * b, std::uint32_t k, rseries_t const & mask);

    // ---- in-place reshaping and nesting (REQUIRES: holder not null) ------
    // Resets, or refills cyclically from fill (null: reset), every element
    // inside the window the shape gives. err_shape, err_index as take;
    // err_type for a fill of another type.
    static void drop(arrayimpl_t *& holder, arrayimpl_t const * shape, arrayimpl_t const * fill);
    // The first k dimensions become a frame of nested cells; err_index for
    // k above the number of dimensions.
    static void enclose(arrayimpl_t *& holder, std::uint32_t k);
    static void encase(arrayimpl_t *& holder, std::uint32_t k);
    // A nested array becomes a flat one of frame x cell dimensions, the cell
    // dimensions from the shape; nothing when no element holds a block.
    // err_shape for no shape, err_bounds for a row with lower above upper.
    static void disclose(arrayimpl_t *& holder, arrayimpl_t const * shape);
    // The one-dimensional run of every atom, depth first; a block that is
    // not nested is ravelled; the holder becomes null when nothing is left.
    static void raze(arrayimpl_t *& holder);
    // One dimension, or two, same elements in the same order.
    static void ravel(arrayimpl_t *& holder);
    static void waive(arrayimpl_t *& holder);
    // One more leading dimension [0, 0] when dimension 1 has more than one
    // index.
    static void atomize(arrayimpl_t *& holder);
    // More dimensions from the shape's rows, at the end or from dimension k
    // (1 .. n + 1; err_index otherwise); elements keep their linear offsets.
    static void amplify(arrayimpl_t *& holder, arrayimpl_t const * shape);
    static void amplify(arrayimpl_t *& holder, std::uint32_t k, arrayimpl_t const * shape);
    // Dimensions first .. first + count - 1 removed; err_index for count 0
    // or a dimension outside 1 .. n; the holder becomes null without any.
    static void abridge(arrayimpl_t *& holder, std::uint32_t first, std::uint32_t count);

    // ---- catenation (REQUIRES: holder and b not null) -----------------------
    // Each raises err_type when b's element type is not the holder's, and
    // err_bounds when the holder's array has no room along the joined
    // dimension (a scope 0 elsewhere) yet b brings elements. b may be the
    // holder's own block.
    //
    // b's elements, in storage order, as new items along dimension 1.
    static void annex(arrayimpl_t *& holder, arrayimpl_t const * b);
    // b's items as new items, each cut or filled to the holder's item size.
    static void append(arrayimpl_t *& holder, arrayimpl_t const * b);
    // b's rows as new columns; patch adds rows when b has more, latch keeps
    // the holder's rows. A one-dimensional array becomes [l, u] x [0, 0].
    static void patch(arrayimpl_t *& holder, arrayimpl_t const * b);
    static void latch(arrayimpl_t *& holder, arrayimpl_t const * b);
    // b's elements as new positions at the end of every line along the last
    // dimension.
    static void stitch(arrayimpl_t *& holder, arrayimpl_t const * b);
    // A new first dimension: the holder's array is layer 0, b's elements fill
    // layers 1 .. L (overlay) or exactly layer 1 (laminate).
    static void overlay(arrayimpl_t *& holder, arrayimpl_t const * b);
    static void laminate(arrayimpl_t *& holder, arrayimpl_t const * b);

    // ---- slices and element moves (REQUIRES: holder not null) ------------
    // count default slices before index at of dimension k, or count slices
    // from at removed (the holder null when that is every index); err_bounds
    // unless at .. at + count - 1 lies in the bounds and count >= 1.
    static void insert(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t at, std::uint32_t count);
    static void remove(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t at, std::uint32_t count);
    // Every line along k, or every slice across k, reversed.
    static void reversevert(arrayimpl_t *& holder, std::uint32_t k);
    static void reversehorz(arrayimpl_t *& holder, std::uint32_t k);
    // Every line along k (by line number), or every slice across k (by its
    // index along k), rotated by its count, counts taken cyclically from an
    // array of xint_t (err_shape otherwise, or when it holds no count).
    static void rotatevert(arrayimpl_t *& holder, std::uint32_t k, arrayimpl_t const * counts);
    static void rotatehorz(arrayimpl_t *& holder, std::uint32_t k, arrayimpl_t const * counts);
    // Elements from idx to the end moved down (the n before idx destroyed,
    // n defaults at the end) or up (the last n destroyed, n defaults at
    // idx), in storage order. err_bounds for idx outside, err_index for n
    // outside 1 .. capacity or a shift past the first or last element.
    static void shiftleft(arrayimpl_t *& holder, std::uint32_t n, std::uint32_t const idx[]);
    static void shiftright(arrayimpl_t *& holder, std::uint32_t n, std::uint32_t const idx[]);
    // Two elements exchanged by the descriptor (calcoffset's checks).
    static void swap(arrayimpl_t *& holder, std::uint32_t const idx1[], std::uint32_t const idx2[]);
    // Two runs of count slices of dimension k exchanged; err_bounds for a
    // run outside, count 0, or a run whose first index lies in the other.
    static void swap(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first1, std::uint32_t first2,
                     std::uint32_t count);
    // The run of count slices at from moved to start at to (the runs may
    // overlap); err_bounds for a run outside or count 0.
    static void move(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t to, std::uint32_t from, std::uint32_t count);

    // Copies the fields as they stand, leaving the count alone; the bounds
    // of a one-dimensional block are its own copy.
    arrayimpl_t() noexcept = default;
    arrayimpl_t(arrayimpl_t const & other) noexcept;
    arrayimpl_t & operator=(arrayimpl_t const & other) noexcept;
    ~arrayimpl_t() = default;

protected:
    // A zeroed header with count 0.
    static arrayimpl_t * createimpl();
    // The bounds and zeroed storage of p for n dimensions of descriptor c,
    // the capacity answered; nothing is constructed.
    static std::uint32_t createblock(arrayimpl_t * p, std::uint32_t n, arrayinfo_t const info[], curator_t const & c);
    // Assigns the series' values to the first elements.
    static void rangefill(arrayimpl_t * p, rseries_t const & s);
    // Frees storage, bounds and header, destroying nothing.
    static void destroyblock(arrayimpl_t *& p) noexcept;
    // Destroys every element, then the block.
    static void destroyimpl(arrayimpl_t *& p) noexcept;

private:
    friend struct aimkit_t;

    static bool isprivate(arrayimpl_t const * p) noexcept {
        return p != nullptr && p->refc_.load(std::memory_order_acquire) == 1;
    }
    // One dimension of a plain type: the case of the fast paths.
    // REQUIRES: p not null.
    static bool isflatplain(arrayimpl_t const * p) noexcept { return p->plainpitch_ != 0; }
    // Brings plainpitch_ and plainspan_ in step with the number of
    // dimensions, the type, the pitch and the bounds, after any of them
    // changes.
    static void notecase(arrayimpl_t * p) noexcept {
        bool const flat = p->amplitude_ == 1 && curator_t::isplain(p->typeid_);
        arrayinfo_t const & d = p->single_;
        std::uint32_t const reach = flat ? d.ubound - d.lbound + 1 : 0;
        p->plainpitch_ = flat ? p->pitch_ : 0;
        p->plainspan_ = spanof(d.lbound, reach);
        p->plainupto_ = uptoof(d.lbound, reach);
    }
    // The plainspan_ of a lower bound and a reach.
    static std::uint64_t spanof(std::uint32_t lbound, std::uint32_t reach) noexcept {
        return std::uint64_t(reach) << 32 | lbound;
    }
    // The plainupto_ of a lower bound and a reach.
    static std::uint32_t uptoof(std::uint32_t lbound, std::uint32_t reach) noexcept { return lbound == 0 ? reach : 0; }

    void * addr_ = nullptr;
    std::atomic<std::uint32_t> refc_{0};
    std::uint32_t pitch_ = 0;
    std::uint32_t amplitude_ = 0;
    typeid_t typeid_ = tid_none;
    arrayinfo_t * info_ = nullptr;
    // The elements the storage has room for (at least the capacity), so that
    // growing at the end does not move the storage each time.
    std::uint32_t room_ = 0;
    // A one-dimensional block keeps its bounds here, info_ pointing at them,
    // so that the paths in line reach them without first loading info_.
    arrayinfo_t single_{0, 0};
    // The pitch in the case of the paths in line (one dimension, a plain
    // type, whose pitch is never 0), else 0: one field gives them both the
    // case and the pitch. Set by notecase wherever amplitude_, typeid_ or
    // pitch_ changes.
    std::uint32_t plainpitch_ = 0;
    // The lower bound of the one dimension (low half) and the number of
    // relative indices the paths in line reach (high half): the scope of
    // that dimension in their case, else 0. A read tests the case and the
    // index at once with the one load of this field. Set by notecase, and
    // wherever the bounds change, with them.
    std::uint64_t plainspan_ = 0;
    // The reach of the paths in line when the lower bound is 0, else 0: an
    // index below it is its own relative index, so the read of a vector
    // from 0, the common case, tests it with one compare and subtracts
    // nothing. Set with plainspan_.
    std::uint32_t plainupto_ = 0;
};

// A two-dimensional view of an array around one of its dimensions k: not
// vertical, its rows are the indices of k and its columns the positions of a
// slice across k (head-major); vertical, the other way round. It holds no
// reference to the block: it stays valid only while its array is neither
// resized nor released.
class KVN_API stride_t {
public:
    stride_t() noexcept = default;
    stride_t(bool vertical, void * data, std::uint32_t block, std::uint32_t tail, std::uint32_t head,
             std::uint32_t pitch, std::uint32_t scope) noexcept
        : vertical_(vertical), data_(data), block_(block), tail_(tail), head_(head), pitch_(pitch), scope_(scope) {}

    bool isvertical() const noexcept { return vertical_; }
    std::uint32_t getrowcount() const noexcept { return vertical_ ? head_ * tail_ : scope_; }
    std::uint32_t getcolcount() const noexcept { return vertical_ ? scope_ : head_ * tail_; }
    std::uint32_t getpitch() const noexcept { return pitch_; }
    // The element's address; err_index for a row or column outside.
    void const * operator()(std::uint32_t row, std::uint32_t col) const { return getdata(row, col); }
    void * getat(std::uint32_t row, std::uint32_t col) { return getdata(row, col); }

    bool operator==(stride_t const & o) const noexcept {
        return vertical_ == o.vertical_ && data_ == o.data_ && block_ == o.block_ && tail_ == o.tail_ &&
               head_ == o.head_ && pitch_ == o.pitch_ && scope_ == o.scope_;
    }
    bool operator!=(stride_t const & o) const noexcept { return !(*this == o); }

protected:
    void * getdata(std::uint32_t row, std::uint32_t col) const;
    // The element at position pos of the slice that starts at base.
    void * getdata(std::uint32_t pos, unsigned char * base) const;

private:
    bool vertical_ = false;
    void * data_ = nullptr;
    std::uint32_t block_ = 0;
    std::uint32_t tail_ = 0;
    std::uint32_t head_ = 0;
    std::uint32_t pitch_ = 0;
    std::uint32_t scope_ = 0;
};

}  // namespace kvn
