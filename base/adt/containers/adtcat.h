// dicotree_t, binmap_t and catalog_t: keyed trees of records.
//
// dicotree_t is a binary search tree whose every node holds one tuple_t, the
// record, in slot 0; the record's field 0 is its key, of the tree's key type,
// and cannot be written in place. binmap_t keeps records {key, data} of two
// fixed types balanced by the red-black rules, the colours in a bit string
// beside the store (one bit per node identifier, 1 red, a missing bit
// black). catalog_t maps names to at most one value of each type: for every
// name an inner binmap_t from type identifier to union_t. Displays, depots
// and the store service keep lookup tables in binmap_t; jobs keep their named
// values in a catalog_t.
#pragma once

#include <cstdint>

#include "adt/containers/adtbit.h"
#include "adt/containers/adtbnt.h"
#include "adt/containers/adttag.h"
#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/types/adtstr.h"

namespace kvn {

class KVN_API dicotree_t : public bintree_t {
    KVN_IDENTITY(tid_dicotree)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static dicotree_t const & sample();
    static bias_t compare(dicotree_t const &, dicotree_t const &) noexcept { return bias_t(); }

    // ---- construction and traits ----
    dicotree_t() noexcept = default;
    // A store of records (grade 1) with the key type.
    dicotree_t(typeid_t key, std::uint32_t extent);
    dicotree_t(dicotree_t const & other) noexcept = default;
    // A copy of d's subtree at p.
    dicotree_t(dicotree_t const & d, pos_t const & p);
    // A copy of d, then every record of e inserted.
    dicotree_t(dicotree_t const & d, dicotree_t const & e);
    ~dicotree_t() override;
    dicotree_t & operator=(dicotree_t const & other) noexcept;
    void create(typeid_t key, std::uint32_t extent);
    dicotree_t getsubtree(pos_t const & p) const { return dicotree_t(*this, p); }

    typeid_t getkeytid() const noexcept { return keytid_; }
    std::uint32_t getsize() const noexcept { return countnodes(); }
    bool haskeytid(typeid_t t) const noexcept { return keytid_ == t; }
    bool hastraits(dicotree_t const & d) const noexcept { return keytid_ == d.keytid_ && list_t::hastraits(d); }
    // err_type / err_traits / err_nofield (for field 0).
    void chkhaskeytid(typeid_t t) const;
    void chkhastraits(dicotree_t const & d) const;
    static void chkisfield(std::uint32_t f);

    // ---- reading: err_position for a node that is not there ----
    using list_t::getelt;
    tuple_t getelt(pos_t const & p) const;
    tuple_t getoffelt(std::uint32_t n) const { return getelt(getnodeat(n)); }
    tuple_t getoffelt(std::uint32_t n, pos_t const & p) const { return getelt(getnodeat(n, p)); }
    rvalue_t getkey(pos_t const & p) const { return getrval(p, 0); }
    rvalue_t getoffkey(std::uint32_t n) const { return getkey(getnodeat(n)); }
    rvalue_t getoffkey(std::uint32_t n, pos_t const & p) const { return getkey(getnodeat(n, p)); }
    rvalue_t getrval(pos_t const & p, std::uint32_t f) const { return recordof(p).geteltat(f); }
    rvalue_t getoffrval(std::uint32_t n, std::uint32_t f) const { return getrval(getnodeat(n), f); }
    rvalue_t getoffrval(std::uint32_t n, pos_t const & p, std::uint32_t f) const { return getrval(getnodeat(n, p), f); }
    // Writable references and writes; err_nofield for field 0.
    lvalue_t getlval(pos_t const & p, std::uint32_t f);
    lvalue_t getofflval(std::uint32_t n, std::uint32_t f) { return getlval(getnodeat(n), f); }
    lvalue_t getofflval(std::uint32_t n, pos_t const & p, std::uint32_t f) { return getlval(getnodeat(n, p), f); }
    void setval(pos_t const & p, rvalue_t const & v, std::uint32_t f);
    void setoffval(std::uint32_t n, rvalue_t const & v, std::uint32_t f) { setval(getnodeat(n), v, f); }
    void setoffval(std::uint32_t n, pos_t const & p, rvalue_t const & v, std::uint32_t f) {
        setval(getnodeat(n, p), v, f);
    }

    // ---- insertion: err_type unless field 0 is of the key type ----
    // A copy of r; false with where on the equal node for a present key.
    bool inserte(tuple_t const & r, pos_t & where);
    pos_t inserte(tuple_t const & r);
    // The same under the duplicate policy d: 0 admits the duplicate as the
    // equal node's right child, 1 raises err_duplicate, 2 and 3 refuse, any
    // other raises err_range.
    bool inserta(tuple_t const & r, dup_t d, pos_t & where);
    pos_t inserta(tuple_t const & r, dup_t d);
    // The records of d's subtree at p down to level max, breadth first, by
    // inserte; the number inserted. err_traits on other traits.
    std::uint32_t insertt(dicotree_t const & d, pos_t const & p, std::uint32_t max);

    // ---- search: nil when absent; err_type for a key of another type,
    // err_unordered for keys that cannot be compared ----
    pos_t findkey(rvalue_t const & k) const;
    pos_t findpred(rvalue_t const & k) const;
    pos_t findsucc(rvalue_t const & k) const;
    pos_t findmin() const { return isempty() ? pos_t() : locatemin(root_); }
    pos_t findmax() const { return isempty() ? pos_t() : locatemax(root_); }

    // ---- removal and rotation; positions of other nodes stay valid ----
    // Frees node p keeping the order and nils p.
    bool extractn(pos_t & p);
    bool extractk(rvalue_t const & k);
    // x rotated up over its parent: lrotate needs x to be a right child,
    // rrotate a left child; false, nothing changed, otherwise.
    bool lrotate(pos_t const & x);
    bool rrotate(pos_t const & x);

    // ---- serialised form: the binary tree's, then the key type ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // Takes the tree only when every record is a tuple whose field 0 is of
    // the key type and the in-order keys never decrease.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    dicotree_t(bintree_t const & t, typeid_t key) : bintree_t(t), keytid_(key) {}
    tuple_t const & recordof(pos_t const & p) const { return static_cast<tuple_t const &>(list_t::getelt(p, 0)); }
    tuple_t & geteltref(pos_t const & p) { return static_cast<tuple_t &>(list_t::geteltref(p, 0)); }
    pos_t locatemin(pos_t const & p) const { return getleftmost(p); }
    pos_t locatemax(pos_t const & p) const { return getrightmost(p); }
    // The descent: the last node compared, b how k stands to it.
    pos_t bsearch(rvalue_t const & k, bias_t & b) const;
    // Sets a node's record, the store's tuple slot.
    void putrecord(pos_t const & p, tuple_t const & r) { seteltnochks(p, rvalue_t(r), 0); }
    // The record checks of deserialize, for the derived maps too.
    bool recordsok(std::uint32_t fields, typeid_t data) const;
    // The in-order keys strictly increase (or never decrease).
    bool orderok(bool strict) const;

    typeid_t keytid_ = tid_none;
};

class KVN_API binmap_t : public dicotree_t {
    KVN_IDENTITY(tid_binmap)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static binmap_t const & sample();
    static bias_t compare(binmap_t const &, binmap_t const &) noexcept { return bias_t(); }
    // The extent of a new map's store.
    static constexpr std::uint32_t mapextent = 25;

    binmap_t() noexcept = default;
    binmap_t(typeid_t key, typeid_t data);
    explicit binmap_t(pair_t const & p);
    binmap_t(rvalue_t const & k, rvalue_t const & d);
    binmap_t(binmap_t const & other) = default;
    ~binmap_t() override;
    binmap_t & operator=(binmap_t const & other);
    void create(typeid_t key, typeid_t data);

    typeid_t getktype() const noexcept { return keytid_; }
    typeid_t getdtype() const noexcept { return datatid_; }
    bool hasktype(typeid_t t) const noexcept { return keytid_ == t; }
    bool hasdtype(typeid_t t) const noexcept { return datatid_ == t; }
    bool hastraits(binmap_t const & m) const noexcept { return datatid_ == m.datatid_ && dicotree_t::hastraits(m); }
    void chkhasktype(typeid_t t) const { chkhaskeytid(t); }
    void chkhasdtype(typeid_t t) const;
    void chkhastraits(binmap_t const & m) const;

    // ---- content ----
    // Inserts {k, d} and rebalances; false for a key or data of another
    // type; true also when the key is present (its record left alone).
    bool include(rvalue_t const & k, rvalue_t const & d);
    bool include(pair_t const & p);
    // Every record of m in increasing key order; the number of inclusions
    // that answered true, keys present already counted (the count for m
    // this map). err_traits on other traits.
    std::uint32_t include(binmap_t const & m);
    bool exclude(rvalue_t const & k);
    bool exclude(pair_t const & p);
    void exclude(pos_t & p);
    std::uint32_t exclude(binmap_t const & m);
    void replace(pos_t const & p, rvalue_t const & d) { setval(p, d, 1); }
    // findkey, and when absent with create the record {k, initial data}.
    pos_t findkeyex(rvalue_t const & k, bool create);
    rvalue_t lookup(pos_t const & p) const { return getrval(p, 1); }
    lvalue_t locate(pos_t const & p) { return getlval(p, 1); }
    bool lookup(rvalue_t const & k, rvalue_t & out) const;
    bool locate(rvalue_t const & k, lvalue_t & out);
    // Walks over the keys in increasing or decreasing order.
    stack_t incrstart() const { return isempty() ? stack_t() : instart(root_, nolimit); }
    stack_t decrstart() const { return isempty() ? stack_t() : rtlinstart(root_, nolimit); }
    stack_t incrstart(rvalue_t const & k) const;
    stack_t decrstart(rvalue_t const & k) const;
    bool incrnext(stack_t & s, rvalue_t & key) const;
    bool decrnext(stack_t & s, rvalue_t & key) const;
    // The keys only this map holds, both hold, only m holds: counted, or
    // as maps of this map's types (both's records from this map).
    void partition(binmap_t const & m, std::uint32_t & mine, std::uint32_t & both, std::uint32_t & theirs) const;
    void partition(binmap_t const & m, binmap_t & mine, binmap_t & both, binmap_t & theirs) const;

    // ---- serialised form: the dictionary's, the colours, the data type ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // Takes the map only when its records are {key, data} of its types in
    // strictly increasing key order and its colours keep the red-black rules.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

    // The colour of a node: true for red; a missing node is black.
    bool isred(pos_t const & p) const noexcept { return readcl(p); }

protected:
    bool maketuple(rvalue_t const & k, tuple_t & out) const;
    bool maketuple(rvalue_t const & k, rvalue_t const & d, tuple_t & out) const;
    bool doinsert(tuple_t const & r) {
        pos_t where;
        return doinsert(r, where);
    }
    bool doinsert(tuple_t const & r, pos_t & where);
    void doremoven(pos_t & p);
    bool readcl(pos_t const & p) const noexcept;
    void writecl(pos_t const & p, bool red);
    void expandcl();
    void balinsert(pos_t x);
    void balremove(pos_t x, pos_t parent, bool xisleft);
    // One repair step; true when the repair is done.
    bool balremside(pos_t & x, pos_t & parent, std::uint32_t side);
    void balreloc(pos_t const & p);
    // The red-black rules hold for the colours given.
    static bool coloursok(dicotree_t const & t, bitstr_t const & colours);

    bitstr_t colours_;
    typeid_t datatid_ = tid_none;

private:
    void mustrotate(bool done);
    // f(source, p) for every record p of a snapshot of m (so m may be this
    // map) in key order; the number f answers true for. err_traits for a map
    // of other traits.
    template <class F>
    std::uint32_t counteach(binmap_t const & m, F && f);
};

class KVN_API catalog_t : public binmap_t {
    KVN_IDENTITY(tid_catalog)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static catalog_t const & sample();
    static bias_t compare(catalog_t const &, catalog_t const &) noexcept { return bias_t(); }

    catalog_t() noexcept = default;
    catalog_t(catalog_t const & other) = default;
    ~catalog_t() override;
    catalog_t & operator=(catalog_t const & other);
    bool hastraits(catalog_t const & other) const noexcept { return binmap_t::hastraits(other); }
    void chkhastraits(catalog_t const & other) const { binmap_t::chkhastraits(other); }

    // Stores u under n when no value of its type is there; else gives u
    // the stored value, storing u in its place first when replace is true.
    bool allocate(string_t const & n, union_t & u, bool replace);
    bool contains(string_t const & n, typeid_t t) const;
    // u receives a copy of the value of its type under n; false, u
    // unchanged, when there is none.
    bool retrieve(string_t const & n, union_t & u) const;
    // Replaces the value of u's type under n; false when there is none.
    bool replace(string_t const & n, union_t const & u);
    // Removes the value of type t under n; the name stays.
    bool release(string_t const & n, typeid_t t);
    using binmap_t::replace;

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    // The inner map of n, or null.
    binmap_t const * innerof(string_t const & n) const;
};

}  // namespace kvn
