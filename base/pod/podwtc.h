// watcache_t: the fixed set of page objects through which a wattle reaches
// its nodes. The pages are made once (populate) and reused; the page asked
// for is found among those in use or takes over the victim, which is a free
// page while there are free pages and afterwards the least recently
// assigned one, written back first when it holds a valid page.
//
// Order: the pages in use come first, the most recently assigned at the
// head; the free ones after them. Before each operation the wattle declares
// how many page loads follow (initassign); the cache raises err_noroom
// beyond them, and never takes over a page assigned since that declaration,
// so an operation may hold every page it loaded. Asking again for a page
// assigned since the declaration costs no load.
//
// The list holds watpage_p handles; a handle held elsewhere too (a copy of
// the wattle shares its cache's handles) raises err_shared at its next use.
//
// Errors: err_noroom for a load past the declared number, err_range when the
// page taken over cannot be written back, err_index for unassign of a page
// not in use, err_shared for a shared page handle, err_type for a page type
// that is not a watpage_t.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/handles/adttpl.h"
#include "pod/podwtp.h"

namespace kvn {

class dbase_t;
class watdir_t;

class KVN_API watcache_t : public dlist_t {
    KVN_IDENTITY(tid_watcache)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static watcache_t const & sample();
    static bias_t compare(watcache_t const &, watcache_t const &) noexcept { return bias_t(); }

    // The least number of pages a wattle's cache holds.
    static constexpr std::uint32_t minpages = 8;

    watcache_t() noexcept;
    watcache_t(typeid_t pagetype, std::uint32_t rank, std::uint32_t count);
    // The other's page handles, shared (see above), its order, victim and
    // budget.
    watcache_t(watcache_t const & other);
    watcache_t & operator=(watcache_t const & other);
    ~watcache_t() override;

    // ---- building ----
    // count page objects of the page type, each given the rank; every page
    // free. err_type when the type is not watpage_t or derived from it.
    void populate(typeid_t pagetype, std::uint32_t rank, std::uint32_t count);
    void depopulate();
    bool ispopulated() const noexcept { return !pages_.empty(); }
    std::uint32_t getnpages() const noexcept { return std::uint32_t(pages_.size()); }
    // The pages in use (before the victim).
    std::uint32_t getninuse() const noexcept { return victim_; }

    // ---- the declared loads ----
    bool initassign(std::uint32_t n) noexcept;
    std::uint32_t getbudget() const noexcept { return budget_; }

    // ---- pages ----
    // The page object for vpage, now the most recently used. With fresh the
    // victim is taken at once (the caller builds the page); without, a page
    // in use that holds vpage is answered as it is. A page taken over is
    // invalid and holds vpage.
    watpage_t & assign(pos_t const & vpage, bool fresh, dbase_t & db, watdir_t & dir);
    // The page in use goes to the free end, its content dropped unwritten.
    void unassign(watpage_t & page);
    // The valid pages of dir's version written, then freed; false at the
    // first write that fails (the pages before it are freed, the rest stay).
    bool flush(watdir_t & dir, dbase_t & db);
    // The pages of dir's version freed unwritten.
    void discard(watdir_t const & dir);
    // The valid pages of dir's version, for inspection.
    std::uint32_t countvalid(watdir_t const & dir) const;
    // The page in use that holds vpage, or null.
    watpage_t const * find(pos_t const & vpage) const noexcept;

    // A new page of the type (err_type unless it is a watpage_t).
    static watpage_p makepage(typeid_t pagetype, std::uint32_t rank);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    // The page at order place i (err_shared when its handle is shared).
    watpage_t & pageat(std::uint32_t i);
    // Moves the page at place i to place j, the pages between shifting.
    void moveto(std::uint32_t i, std::uint32_t j);
    // Frees the page at place i: invalid, after the pages in use.
    void release(std::uint32_t i);

    // Head first: places 0 .. victim_-1 in use, the rest free.
    std::vector<watpage_p> pages_;
    // Placed since the last initassign: taking one over would pull a page
    // from under the operation.
    std::vector<std::uint32_t> epochs_;
    std::uint32_t victim_;
    std::uint32_t budget_;
    std::uint32_t epoch_;
};

}  // namespace kvn
