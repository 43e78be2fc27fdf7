// cache_t: a self-adjusting (splay) search tree. Every insertion and every
// successful lookup rotates the node concerned up to the root, so recently
// used keys are found in few steps; walks and positional queries leave the
// shape alone. Keys live in slot 0 and the other slots hold the record cached
// under the key; an equal key is never inserted. The file depots keep their
// cache of loaded blobs in it.
#pragma once

#include <cstdint>

#include "adt/containers/adtbnt.h"

namespace kvn {

// Option bits of a cache.
using cacheopt_t = std::uint32_t;
// An unsuccessful lookup splays the last node it compared as well.
constexpr cacheopt_t cop_optim = 1;

class KVN_API cache_t : public srchtree_t {
    KVN_IDENTITY(tid_cache)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static cache_t const & sample();
    static bias_t compare(cache_t const &, cache_t const &) noexcept { return bias_t(); }

    cache_t() noexcept = default;
    cache_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, std::uint32_t options)
        : srchtree_t(t, grade, extent), options_(options) {}
    // Shares the store and the root, copies the options.
    cache_t(cache_t const & other) noexcept = default;
    // A copy of a, then import(b).
    cache_t(cache_t const & a, cache_t const & b);
    ~cache_t() override;
    cache_t & operator=(cache_t const & other) noexcept;
    cache_t & operator+=(cache_t const & other) {
        import(other);
        return *this;
    }
    // The cache seen as a constant search tree.
    srchtree_t const & getrawdata() const noexcept { return *this; }

    // ---- options ----
    std::uint32_t getoptions() const noexcept { return options_; }
    void setoptions(std::uint32_t options) noexcept { options_ = options; }
    bool getoption(cacheopt_t o) const noexcept { return (options_ & o) != 0; }
    bool setoption(cacheopt_t o, bool on) noexcept {
        options_ = on ? options_ | o : options_ & ~o;
        return true;
    }
    bool isoptim() const noexcept { return getoption(cop_optim); }

    // ---- content: each splays what it finds or inserts ----
    std::uint32_t getcount() const noexcept { return countnodes(); }
    // An equal key is splayed instead and refuses (false).
    bool insertv(rvalue_t const & v, pos_t & where);
    pos_t insertv(rvalue_t const & v) {
        pos_t where;
        insertv(v, where);
        return where;
    }
    pos_t find(rvalue_t const & v);
    // find(v), then its neighbour, not splayed.
    pos_t findpred(rvalue_t const & v) { return predof(find(v)); }
    pos_t findsucc(rvalue_t const & v) { return succof(find(v)); }
    pos_t findmin() { return splaymin(root_); }
    pos_t findmax() { return splaymax(root_); }
    // Removes p and nils it.
    bool extractn(pos_t & p);
    bool extractv(rvalue_t const & v);
    // err_traits for other traits. An empty cache becomes a copy of other
    // (options too) and answers its count; otherwise other's keys are
    // inserted breadth first, with their records when new. Answers the
    // number inserted.
    std::uint32_t import(cache_t const & other);
    // The values of slot of other's nodes as keys; err_type unless other
    // holds this cache's element type.
    std::uint32_t import(cache_t const & other, std::uint32_t slot);
    // getalttree as a cache with the same options.
    cache_t getaltcache(std::uint32_t k) const;
    // A cache of the records of the n smallest (largest) keys, inserted in
    // increasing (decreasing) order.
    cache_t getsmallest(std::uint32_t n) const;
    cache_t getlargest(std::uint32_t n) const;

    // ---- walks in order, without splaying ----
    kvn::stack_t incrstart() const { return instart(root_, nolimit); }
    kvn::stack_t decrstart() const { return rtlinstart(root_, nolimit); }
    kvn::stack_t incrstart(pos_t const & p) const { return instart(p, nolimit); }
    kvn::stack_t decrstart(pos_t const & p) const { return rtlinstart(p, nolimit); }
    pos_t incrnext(kvn::stack_t & s) const { return innext(s, nolimit); }
    pos_t decrnext(kvn::stack_t & s) const { return rtlinnext(s, nolimit); }

    // A cache is not serialised: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // Rotates x up to the root.
    void splay(pos_t const & x);
    // One zig, zig-zig or zig-zag step; false at the root.
    bool zigzag(pos_t const & x);
    // The descent; the last node compared is splayed when it is equal or
    // when the option asks for it.
    pos_t splaysearch(rvalue_t const & v, std::uint32_t slot, bias_t & b);
    pos_t splaymin(pos_t const & p);
    pos_t splaymax(pos_t const & p);

private:
    // A rotation that lifts x over its parent.
    bool rotateup(pos_t const & x) { return isleft(x) ? rrotate(x) : lrotate(x); }
    cache_t ordered(std::uint32_t n, bool increasing) const;

    std::uint32_t options_ = 0;
};

}  // namespace kvn
