// tuple_t: a fixed list of typed slots whose types are chosen at run time, a
// record whose layout is a list of type numbers; pair_t (head, tail) and
// triple_t (head, body, tail) are tuples with named access. Maps keep their
// entries as triples, tag lists keep pairs, and the database layer uses
// tuples as table records. Copies share one counted block (tupleimpl_t)
// holding every slot's value; any change goes to a private copy.
//
// Errors: err_empty for slot access on a tuple without data, err_index for a
// slot index at or above the count (or an empty list of types), err_format
// for types given as something other than typeid_t, err_type for a value or
// place of another type than the slot's, err_traits for tuples whose traits
// must agree, err_typeid for a slot type without descriptor, err_noserial
// for serialising a slot whose type is not serialisable.
#pragma once

#include <atomic>
#include <cassert>
#include <initializer_list>

#include "adt/containers/adtjar.h"

namespace kvn {

class vector_t;

// One slot of a block: where its value lies in the data block, and its type.
struct tupleslot_t {
    std::uint32_t offset;
    typeid_t type;
};

// The shared block of a tuple: the slot table, the data block holding every
// slot's value (each always constructed), the count of holders, the number
// of slots (at least 1) and the data size, the sum of the slots' element
// sizes. Each value lies at its type's natural alignment, so the data block
// may be a little larger than the data size.
class KVN_API tupleimpl_t {
public:
    // A block of default values of the listed types. err_index for no type,
    // err_format for a vector or run of another type than typeid_t,
    // err_typeid for a type without descriptor, err_noroom for a data block
    // past 32 bits. Nothing is left when a value cannot be built.
    static tupleimpl_t * makev(vector_t const & types);
    static tupleimpl_t * makes(rseries_t const & types);
    // n slots of type t (err_format when t has no descriptor); null for 0.
    static tupleimpl_t * maken(std::uint32_t n, typeid_t t);
    // Adds a holder; null stays null.
    static tupleimpl_t * make(tupleimpl_t * p) noexcept;
    // The holder's pointer becomes null; the last holder destroys the block.
    static void unmake(tupleimpl_t *& p) noexcept;
    static void assign(tupleimpl_t *& p, tupleimpl_t * q) noexcept;
    static void divorce(tupleimpl_t *& p);
    // Both null, or equal counts, data sizes and slot types.
    static bool equaltraits(tupleimpl_t const * p, tupleimpl_t const * q) noexcept;
    // Counts, then data sizes, then slot by slot the types and the values
    // (undetermined for a type without descriptor or not comparable).
    // REQUIRES: p and q not null.
    static bias_t comparedata(tupleimpl_t const * p, tupleimpl_t const * q);

    static std::uint32_t getcount(tupleimpl_t const * p) noexcept { return p ? p->count_ : 0; }
    static std::uint32_t getrefc(tupleimpl_t const * p) noexcept;
    static std::uint32_t getdatasize(tupleimpl_t const * p) noexcept { return p ? p->size_ : 0; }
    // Fills types with the slot types; the count (0, types untouched, for
    // null).
    static std::uint32_t gettids(tupleimpl_t const * p, vector_t & types);
    // 0 for null. REQUIRES: i below the count when p is not null.
    static typeid_t gettypeof(tupleimpl_t const * p, std::uint32_t i) noexcept;
    // The value of slot i, shared and private. REQUIRES: p not null, i below
    // the count.
    static void const * getaddrof(tupleimpl_t const * p, std::uint32_t i) noexcept;
    static void * getrefaddrof(tupleimpl_t *& p, std::uint32_t i);
    // The slots i and j trade places, types included (made private first).
    static void swap(tupleimpl_t *& p, std::uint32_t i, std::uint32_t j);

protected:
    static void chkvrange(vector_t const & types);
    static void chkrange(rseries_t const & types);
    static void chkindex(tupleimpl_t const * p, std::uint32_t i);
    static tupleimpl_t * createimpl();
    // The block of the given types with every value built.
    static tupleimpl_t * createblock(typeid_t const * types, std::uint32_t n);
    static tupleimpl_t * createvblock(vector_t const & types);
    static tupleimpl_t * createsblock(rseries_t const & types);
    static tupleimpl_t * createnblock(std::uint32_t n, typeid_t t);
    // Frees the table, the data and the record, destroying no value.
    static void destroyblock(tupleimpl_t *& p) noexcept;
    static void subref(tupleimpl_t *& p) noexcept;
    static tupleimpl_t * addref(tupleimpl_t * p) noexcept;

private:
    tupleslot_t * slots_ = nullptr;
    void * data_ = nullptr;
    std::atomic<std::uint32_t> refc_{0};
    std::uint32_t count_ = 0;
    std::uint32_t size_ = 0;
    // The bytes of the data block, alignment included.
    std::uint32_t room_ = 0;
};

class KVN_API tuple_t : public jar_t {
    KVN_ROOT_IDENTITY(tid_tuple)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static tuple_t const & sample();

    // ---- construction ----
    // Without data.
    tuple_t() noexcept : impl_(nullptr) {}
    tuple_t(tuple_t const & other) noexcept : jar_t(other), impl_(tupleimpl_t::make(other.impl_)) {}
    tuple_t(tuple_t && other) noexcept : jar_t(other), impl_(other.impl_) { other.impl_ = nullptr; }
    // Default values of the listed types, or of n slots of type t (no data
    // for n 0); raise as tupleimpl_t's makers.
    explicit tuple_t(vector_t const & types) : impl_(tupleimpl_t::makev(types)) {}
    explicit tuple_t(rseries_t const & types) : impl_(tupleimpl_t::makes(types)) {}
    tuple_t(std::uint32_t n, typeid_t t) : impl_(tupleimpl_t::maken(n, t)) {}
    virtual ~tuple_t();

    tuple_t & operator=(tuple_t const & other) noexcept;
    tuple_t & operator=(tuple_t && other) noexcept;
    // Release, then as the constructors; when the new block cannot be made
    // the tuple is left without data.
    void create(vector_t const & types);
    void create(rseries_t const & types);
    void create(std::uint32_t n, typeid_t t);
    void destroy() noexcept { tupleimpl_t::unmake(impl_); }
    void divorce() { tupleimpl_t::divorce(impl_); }

    // ---- queries and checks ----
    bool hasdata() const noexcept { return impl_ != nullptr; }
    std::uint32_t getcount() const noexcept { return tupleimpl_t::getcount(impl_); }
    std::uint32_t getrefc() const noexcept { return tupleimpl_t::getrefc(impl_); }
    bool isindex(std::uint32_t i) const noexcept { return i < getcount(); }
    // 0 without data or for an index outside.
    typeid_t gettypeof(std::uint32_t i) const noexcept;
    bool hastype(std::uint32_t i, typeid_t t) const noexcept { return isindex(i) && gettypeof(i) == t; }
    std::uint32_t gettids(vector_t & types) const { return tupleimpl_t::gettids(impl_, types); }
    // s must be a run of typeid_t (err_type): one entry per slot, each the
    // slot's type.
    bool hastids(rseries_t const & s) const;
    bool hastraits(tuple_t const & other) const noexcept { return tupleimpl_t::equaltraits(impl_, other.impl_); }
    void chkhasdata() const;
    void chkhastype(std::uint32_t i, typeid_t t) const;
    void chkhastraits(tuple_t const & other) const;

    // ---- slots: err_index outside, err_empty without data ----
    rvalue_t geteltat(std::uint32_t i) const;
    // The value of slot i read in place, without the checks of geteltat:
    // for containers that hold tuples of a known shape on their hot paths.
    // REQUIRES: data, and i below the count.
    rvalue_t peekat(std::uint32_t i) const noexcept {
        assert(impl_ != nullptr && i < getcount());
        return rvalue_t(tupleimpl_t::getaddrof(impl_, i), tupleimpl_t::gettypeof(impl_, i));
    }
    // Made private first.
    lvalue_t getrefat(std::uint32_t i);
    // The slot's value copied into d when d carries its type; else err_type,
    // or false with quiet set.
    bool geteltat(std::uint32_t i, lvalue_t const & d, bool quiet) const;
    // v must carry the slot's type (err_type).
    void seteltat(std::uint32_t i, rvalue_t const & v);
    // The slots trade places, types included; copies made before keep theirs.
    void exchange(std::uint32_t i, std::uint32_t j);

    // ---- comparison: no data first; then slot counts, data sizes, types and
    // values slot by slot ----
    bias_t comparewith(tuple_t const & other) const;
    static bias_t compare(tuple_t const & a, tuple_t const & b) { return a.comparewith(b); }
    bool operator==(tuple_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(tuple_t const & other) const { return !comparewith(other).eq(); }

    // ---- serialised form: the slot count, every slot type, every value ----
    // Only in append mode; a failure leaves the buffer as it was.
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the tuple and pos unchanged, for a count the bytes left
    // cannot hold or a value that cannot be read. A slot type without
    // descriptor raises err_typeid and one that is not serialisable (whose
    // value could not have been written) err_noserial, also leaving both
    // alone. A count of 0 leaves the tuple without data.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    void const * getaddrof(std::uint32_t i) const;
    void * getrefaddrof(std::uint32_t i);
    // deserialize for a class of a fixed slot count (0: any): data of
    // another count is refused as false.
    bool deserializeas(packetbuf_t const & pb, std::uint32_t & pos, std::uint32_t slots);
    // Replaces the block by p, which the tuple takes over.
    void take(tupleimpl_t * p) noexcept;
    // A new block of the given types holding the given values (null: the
    // type's default); raises as the makers and seteltat.
    static tupleimpl_t * makeof(std::initializer_list<typeid_t> types, std::initializer_list<rvalue_t const *> values);

private:
    tupleimpl_t * impl_;
};

class KVN_API pair_t : public tuple_t {
    KVN_IDENTITY(tid_pair)

public:
    static pair_t const & sample();

    pair_t() noexcept = default;
    pair_t(pair_t const & other) noexcept = default;
    pair_t(pair_t && other) noexcept = default;
    // The slots get the given types (a value's own type) and then the given
    // values.
    pair_t(typeid_t head, typeid_t tail) { create(head, tail); }
    pair_t(rvalue_t const & head, typeid_t tail) { create(head, tail); }
    pair_t(typeid_t head, rvalue_t const & tail) { create(head, tail); }
    pair_t(rvalue_t const & head, rvalue_t const & tail) { create(head, tail); }
    ~pair_t() override;
    pair_t & operator=(pair_t const & other) noexcept = default;
    pair_t & operator=(pair_t && other) noexcept = default;

    void create(typeid_t head, typeid_t tail);
    void create(rvalue_t const & head, typeid_t tail);
    void create(typeid_t head, rvalue_t const & tail);
    void create(rvalue_t const & head, rvalue_t const & tail);

    typeid_t getheadtype() const noexcept { return gettypeof(0); }
    typeid_t gettailtype() const noexcept { return gettypeof(1); }
    bool hastypes(typeid_t head, typeid_t tail) const noexcept;
    void chkhastypes(typeid_t head, typeid_t tail) const;
    lvalue_t getheadref() { return getrefat(0); }
    lvalue_t gettailref() { return getrefat(1); }
    rvalue_t getheadval() const { return geteltat(0); }
    rvalue_t gettailval() const { return geteltat(1); }
    bool getheadval(lvalue_t const & d, bool quiet) const { return geteltat(0, d, quiet); }
    bool gettailval(lvalue_t const & d, bool quiet) const { return geteltat(1, d, quiet); }
    void setheadval(rvalue_t const & v) { seteltat(0, v); }
    void settailval(rvalue_t const & v) { seteltat(1, v); }
    void setval(rvalue_t const & head, rvalue_t const & tail);
    // Head and tail trade places.
    void swap() { exchange(0, 1); }

    // The tuple's form; data of another slot count than 2 is refused.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return deserializeas(pb, pos, 2); }
};

class KVN_API triple_t : public tuple_t {
    KVN_IDENTITY(tid_triple)

public:
    static triple_t const & sample();

    triple_t() noexcept = default;
    triple_t(triple_t const & other) noexcept = default;
    triple_t(triple_t && other) noexcept = default;
    triple_t(typeid_t head, typeid_t body, typeid_t tail) { create(head, body, tail); }
    triple_t(rvalue_t const & head, rvalue_t const & body, rvalue_t const & tail) { create(head, body, tail); }
    ~triple_t() override;
    triple_t & operator=(triple_t const & other) noexcept = default;
    triple_t & operator=(triple_t && other) noexcept = default;

    void create(typeid_t head, typeid_t body, typeid_t tail);
    void create(rvalue_t const & head, rvalue_t const & body, rvalue_t const & tail);

    typeid_t getheadtype() const noexcept { return gettypeof(0); }
    typeid_t getbodytype() const noexcept { return gettypeof(1); }
    typeid_t gettailtype() const noexcept { return gettypeof(2); }
    bool hastypes(typeid_t head, typeid_t body, typeid_t tail) const noexcept;
    void chkhastypes(typeid_t head, typeid_t body, typeid_t tail) const;
    lvalue_t getheadref() { return getrefat(0); }
    lvalue_t getbodyref() { return getrefat(1); }
    lvalue_t gettailref() { return getrefat(2); }
    rvalue_t getheadval() const { return geteltat(0); }
    rvalue_t getbodyval() const { return geteltat(1); }
    rvalue_t gettailval() const { return geteltat(2); }
    bool getheadval(lvalue_t const & d, bool quiet) const { return geteltat(0, d, quiet); }
    bool getbodyval(lvalue_t const & d, bool quiet) const { return geteltat(1, d, quiet); }
    bool gettailval(lvalue_t const & d, bool quiet) const { return geteltat(2, d, quiet); }
    void setheadval(rvalue_t const & v) { seteltat(0, v); }
    void setbodyval(rvalue_t const & v) { seteltat(1, v); }
    void settailval(rvalue_t const & v) { seteltat(2, v); }
    void setval(rvalue_t const & head, rvalue_t const & body, rvalue_t const & tail);
    // Head and body, head and tail, body and tail trade places.
    void shwbody() { exchange(0, 1); }
    void shwtail() { exchange(0, 2); }
    void sbwtail() { exchange(1, 2); }

    // The tuple's form; data of another slot count than 3 is refused.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return deserializeas(pb, pos, 3); }
};

}  // namespace kvn
