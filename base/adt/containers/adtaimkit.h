// What the three sources of the nested array store share: bounds and
// capacity arithmetic with its overflow checks, the nested elements' blocks,
// shapes, and the one way the store changes an array's storage (rebuild and
// its end-of-storage forms), which moves kept elements as raw bytes and
// builds or destroys the rest through the descriptor. Private to the store.
#pragma once

#include <cassert>
#include <cstring>
#include <vector>

#include "adt/containers/adtaim.h"
#include "adt/containers/adtarr.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"

namespace kvn {

struct aimkit_t {
    // Where one element of a rebuilt storage comes from: a default built
    // fresh, an element of the old storage moved as it is, or a copy of an
    // element elsewhere.
    struct eltsrc_t {
        enum class kind_t : std::uint8_t { fresh, kept, cloned };
        kind_t kind;
        std::uint32_t off;
        void const * from;

        static eltsrc_t fresh() noexcept { return {kind_t::fresh, 0, nullptr}; }
        static eltsrc_t kept(std::uint32_t off) noexcept { return {kind_t::kept, off, nullptr}; }
        static eltsrc_t cloned(void const * from) noexcept { return {kind_t::cloned, 0, from}; }
    };

    // Bounds lists that the store installs after the storage is ready: the
    // memory is taken first, so installing cannot fail.
    class newinfo_t {
    public:
        explicit newinfo_t(std::vector<arrayinfo_t> const & dims);
        ~newinfo_t();
        newinfo_t(newinfo_t const &) = delete;
        newinfo_t & operator=(newinfo_t const &) = delete;
        void install(arrayimpl_t * p) noexcept;

    private:
        arrayinfo_t * mem_ = nullptr;  // more than one dimension
        arrayinfo_t one_{0, 0};        // the only one
        std::uint32_t n_;
    };

    // The second array of a join, held for the join's whole length; made
    // after the type test and before the holder is made private.
    class joinref_t {
    public:
        joinref_t(arrayimpl_t *& holder, arrayimpl_t const * b);
        ~joinref_t();
        joinref_t(joinref_t const &) = delete;
        joinref_t & operator=(joinref_t const &) = delete;
        arrayimpl_t const * get() const noexcept { return b_; }

    private:
        arrayimpl_t * b_ = nullptr;
    };

    // Relative indices in storage order, last dimension fastest.
    class walker_t {
    public:
        explicit walker_t(arrayimpl_t const * p) : rel_(p->amplitude_, 0), scope_(p->amplitude_) {
            for (std::uint32_t k = 0; k < p->amplitude_; ++k) scope_[k] = scopeof(p->info_[k]);
        }
        std::uint32_t operator[](std::uint32_t k) const noexcept { return rel_[k]; }
        // Steps to the next element; past the last one every index is 0.
        void next() noexcept {
            for (std::size_t k = rel_.size(); k-- > 0;) {
                if (++rel_[k] < scope_[k]) return;
                rel_[k] = 0;
            }
        }

    private:
        std::vector<std::uint32_t> rel_;
        std::vector<std::uint32_t> scope_;
    };

    // ---- arithmetic ----
    static std::uint32_t scopeof(arrayinfo_t const & d) noexcept { return d.ubound - d.lbound + 1; }
    // The product of the scopes; a value above 32 bits only says "too many".
    static std::uint64_t capacityof(std::vector<arrayinfo_t> const & dims) noexcept;
    // err_bounds for a dimension whose upper bound lies more than one below
    // its lower bound.
    static void checkbounds(std::vector<arrayinfo_t> const & dims);
    // err_noroom unless cap elements of pitch bytes fit 32 bits; cap.
    static std::uint32_t checkcapacity(std::uint64_t cap, std::uint32_t pitch);
    // The upper bound of a dimension of the scope from lbound; err_bounds
    // when it would pass 0xFFFFFFFF.
    static std::uint32_t growbound(std::uint32_t lbound, std::uint64_t scope);
    // err_index unless 1 <= k <= the number of dimensions.
    static void chkdim(arrayimpl_t const * p, std::uint32_t k);
    // The relative index of first along k after the slab test (err_bounds).
    static std::uint32_t slabstart(arrayimpl_t const * p, std::uint32_t k, std::uint32_t first, std::uint32_t count);
    // Head, scope and tail capacity of dimension k.
    static void resolvelines(arrayimpl_t const * p, std::uint32_t k, std::uint32_t & head, std::uint32_t & scope,
                             std::uint32_t & tail) noexcept;

    // ---- storage ----
    static void * allocstorage(std::uint32_t cap, std::uint32_t pitch);
    static unsigned char * eltat(arrayimpl_t const * p, std::uint32_t off) noexcept {
        return static_cast<unsigned char *>(p->addr_) + std::size_t(off) * p->pitch_;
    }
    static std::vector<arrayinfo_t> dimsof(arrayimpl_t const * p);
    // Room for newcap elements, growing the storage by half at least. The
    // bytes past the count are left as they are, not zeroed.
    static void reserve(arrayimpl_t * p, std::uint32_t newcap);
    // Resizes at the end: new trailing elements are defaults, dropped ones
    // are destroyed. The bounds are the caller's to install.
    static void resizetail(arrayimpl_t * p, curator_t & c, std::uint32_t newcap);
    static void shrinktail(arrayimpl_t * p, curator_t & c, std::uint32_t newcap) noexcept;
    static void fillfrom(arrayimpl_t * p, rseries_t const & s);

    // Adds elements at the end, newcap in all, element j from src(j). When
    // one cannot be built, those built are destroyed and the error passes
    // on with the array as it was.
    template <class F>
    static void growtail(arrayimpl_t * p, curator_t & c, std::uint32_t newcap, F && src) {
        std::uint32_t const oldcap = arrayimpl_t::getcapacity(p);
        assert(newcap >= oldcap);
        reserve(p, newcap);
        std::uint32_t j = oldcap;
        try {
            for (; j < newcap; ++j) build(c, eltat(p, j), src(j));
        } catch (...) {
            for (std::uint32_t i = oldcap; i < j; ++i) c.dtorelt(eltat(p, i));
            throw;
        }
    }

    // Replaces p's storage by newcap elements, element j from src(j): kept
    // elements move as raw bytes, the others are built, and the old elements
    // no one kept are destroyed. src is asked twice for the elements it
    // builds, so it must answer the same each time. When an element cannot
    // be built the array stays as it was and the error passes on.
    template <class F>
    static void rebuild(arrayimpl_t * p, curator_t & c, std::uint32_t newcap, F && src) {
        std::uint32_t const oldcap = arrayimpl_t::getcapacity(p);
        std::uint32_t const pitch = p->pitch_;
        std::vector<bool> used(oldcap, false);
        void * fresh = allocstorage(newcap, pitch);
        auto * to = static_cast<unsigned char *>(fresh);
        std::uint32_t j = 0;
        try {
            for (; j < newcap; ++j) {
                eltsrc_t const s = src(j);
                if (s.kind != eltsrc_t::kind_t::kept) build(c, to + std::size_t(j) * pitch, s);
            }
        } catch (...) {
            for (std::uint32_t i = 0; i < j; ++i)
                if (src(i).kind != eltsrc_t::kind_t::kept) c.dtorelt(to + std::size_t(i) * pitch);
            bufferimpl_t::osfreeblock(fresh);
            throw;
        }
        for (j = 0; j < newcap; ++j) {
            eltsrc_t const s = src(j);
            if (s.kind != eltsrc_t::kind_t::kept) continue;
            assert(s.off < oldcap && !used[s.off]);
            std::memcpy(to + std::size_t(j) * pitch, eltat(p, s.off), pitch);
            used[s.off] = true;
        }
        for (std::uint32_t i = 0; i < oldcap; ++i)
            if (!used[i]) c.dtorelt(eltat(p, i));
        bufferimpl_t::osfreeblock(p->addr_);
        p->addr_ = fresh;
        p->room_ = newcap;
    }

    // The same storage, its elements in another order: element j of the new
    // order is the old element at from(j).
    template <class F>
    static void permute(arrayimpl_t * p, curator_t & c, F && from) {
        rebuild(p, c, arrayimpl_t::getcapacity(p), [&](std::uint32_t j) { return eltsrc_t::kept(from(j)); });
    }

    static void build(curator_t & c, void * at, eltsrc_t const & s) {
        if (s.kind == eltsrc_t::kind_t::cloned)
            c.clonelt(at, s.from);
        else
            c.ctorelt(at);
    }

    // ---- nested elements ----
    // The block an array_t element holds (null for an empty one), and a
    // block given to an element, which drops what it held.
    static arrayimpl_t * blockof(void const * elt) noexcept;
    static void setblockof(void * elt, arrayimpl_t * b) noexcept;
    static arrayimpl_t * makeblock(std::vector<arrayinfo_t> const & dims, typeid_t t);

    // ---- shapes ----
    // A shape of the given rows (none: [0, 0xFFFFFFFF] x [0, 1]).
    static arrayimpl_t * makeshape(std::vector<arrayinfo_t> const & rows);
    // The rows of a shape; err_shape when it is none.
    static std::vector<arrayinfo_t> rowsof(arrayimpl_t const * shape);
    // err_bounds for a row whose lower bound is above its upper bound.
    static void chkrowsordered(std::vector<arrayinfo_t> const & rows);
    // The partition of each of a mask's n positions (-1 for a dropped
    // zero) and their count; err_shape for another type or length.
    static std::vector<std::int64_t> partitionsof(rseries_t const & s, std::uint32_t n, std::uint32_t & count);
};

}  // namespace kvn
