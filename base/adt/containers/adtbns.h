// binset_t: an ordered set of values of one registered type, kept as a
// height-balanced (AVL) search tree of grade 1. A set may own a universe, a
// second (itself universal) set listing every value the set may hold;
// complement, fullness and the walks over non-members are taken within it.
// Without one the set is universal: any value of its type may be a member.
// The balance of every node lives in a bit string beside the store, two bits
// per node at twice the node's identifier: 1 even, 2 left taller, 3 right
// taller. The state-machine scripts keep their sets of states in it.
#pragma once

#include <cstdint>
#include <memory>

#include "adt/containers/adtbit.h"
#include "adt/containers/adtbnt.h"

namespace kvn {

class bitset_t;
class string_t;
class vector_t;

class KVN_API binset_t : public srchtree_t {
    KVN_IDENTITY(tid_binset)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static binset_t const & sample();
    // The inclusion order of comparewith.
    static bias_t compare(binset_t const & a, binset_t const & b) { return a.comparewith(b); }
    // The store extent of a default set.
    static constexpr std::uint32_t defaultextent = 25;

    // ---- construction ----
    // An empty universal set of xword_t.
    binset_t();
    binset_t(typeid_t t, std::uint32_t extent);
    // A universal set of xword_t holding a .. b (either order).
    binset_t(std::uint32_t a, std::uint32_t b);
    // A universal set of v's type holding v.
    binset_t(rvalue_t const & v, std::uint32_t extent);
    // A copy (its universe copied too), complemented when flip is set.
    binset_t(binset_t const & s, bool flip);
    binset_t(binset_t const & s) : binset_t(s, false) {}
    // A universal set of r's values.
    explicit binset_t(rseries_t const & r);
    // A set within a copy of u of those of r's values that u holds.
    binset_t(rseries_t const & r, binset_t const & u);
    // A universal set of xword_t over b's range: all of it, or b's members.
    binset_t(bitset_t const & b, bool members);
    // An empty universal set of xword_t, then s's character codes.
    explicit binset_t(string_t const & s);
    ~binset_t() override;
    binset_t & operator=(binset_t const & other);

    // A new empty store of t, grade 1; the balances cleared, the universe
    // kept.
    void create(typeid_t t, std::uint32_t extent);
    // This set has a store and both stores have equal traits (err_traits).
    bool hastraits(binset_t const & s) const noexcept { return hasdata() && list_t::hastraits(s); }
    void chkhastraits(binset_t const & s) const;

    // ---- universe ----
    bool isuniversal() const noexcept { return !universe_; }
    binset_t const & getuniverse() const noexcept { return universe_ ? *universe_ : *this; }
    // s another set: a copy of s (made universal) becomes the universe and
    // the set takes all of it (full) or is emptied; s this set: the
    // universe is dropped, and the set emptied unless full. err_traits for
    // another element type. Always true.
    bool setuniverse(binset_t const & s, bool full);
    void makeuniversal() { setuniverse(*this, true); }
    // v may be a member: of the element type (universal), or in the
    // universe.
    bool ishosting(rvalue_t const & v) const;
    bool isfull() const noexcept { return universe_ && getsize() == universe_->getsize(); }
    // All ones when universal.
    std::uint32_t getcapacity() const noexcept { return universe_ ? universe_->getsize() : nolimit; }
    // The universe's least and greatest (err_position when it is empty).
    rvalue_t getminval() const { return getuniverse().getminm(); }
    rvalue_t getmaxval() const { return getuniverse().getmaxm(); }

    // ---- members ----
    std::uint32_t getsize() const noexcept { return countnodes(); }
    bool hasmember(rvalue_t const & v) const;
    // A value not hosted: false when tolerant, else err_index. A member
    // already there: the tolerant flag. A new member: true.
    bool include(rvalue_t const & v, bool tolerant);
    std::uint32_t include(binset_t const & s, bool tolerant);
    // err_type for a run of another type; the number that gave true.
    std::uint32_t include(rseries_t const & r, bool tolerant);
    // Every member of the universe.
    void include();
    bool reinclude(rvalue_t const & v);
    std::uint32_t reinclude(rseries_t const & r);
    bool exclude(rvalue_t const & v);
    std::uint32_t exclude(binset_t const & s);
    std::uint32_t exclude(rseries_t const & r);
    void exclude();
    std::uint32_t setelements(rseries_t const & r);
    std::uint32_t setelements(rseries_t const & r, binset_t const & s);
    void flip(rvalue_t const & v);
    // The complement within the universe; a universal set is emptied.
    void flip();

    // ---- order queries: each rvalue_t refers into the set ----
    // err_position on an empty set.
    rvalue_t getminm() const;
    rvalue_t getmaxm() const;
    // The n-th smallest (largest) from 1.
    bool getsmallest(std::uint32_t n, rvalue_t & out) const;
    bool getlargest(std::uint32_t n, rvalue_t & out) const;
    // The greatest member (member true) or non-member of the universe not
    // greater than v; false when there is none.
    bool getmaxle(rvalue_t const & v, rvalue_t & out, bool member) const;
    bool getminge(rvalue_t const & v, rvalue_t & out, bool member) const;
    std::uint32_t getmembers(vector_t & out) const;
    std::uint32_t getnonmembers(vector_t & out) const;

    // ---- walks ----
    kvn::stack_t incrstart() const { return instart(root_, nolimit); }
    kvn::stack_t decrstart() const { return rtlinstart(root_, nolimit); }
    kvn::stack_t incrstart(rvalue_t const & v) const;
    kvn::stack_t decrstart(rvalue_t const & v) const;
    bool incrnext(kvn::stack_t & s, rvalue_t & out) const;
    bool decrnext(kvn::stack_t & s, rvalue_t & out) const;

    // ---- set algebra: err_traits between sets of other traits ----
    binset_t & operator|=(binset_t const & s);
    binset_t & operator^=(binset_t const & s);
    binset_t & operator&=(binset_t const & s);
    binset_t & operator-=(binset_t const & s);
    binset_t operator~() const { return binset_t(*this, true); }
    void partition(binset_t const & s, std::uint32_t & mine, std::uint32_t & both, std::uint32_t & theirs) const;
    void partition(binset_t const & s, binset_t & mine, binset_t & both, binset_t & theirs) const;
    // 2 equal, 1 a proper subset of s, 3 a proper superset, 0 neither.
    bias_t comparewith(binset_t const & s) const;
    bool isequal(binset_t const & s) const { return comparewith(s).eq(); }
    bool operator==(binset_t const & s) const { return isequal(s); }
    bool operator!=(binset_t const & s) const { return !isequal(s); }
    bool issubset(binset_t const & s) const { return comparewith(s).lt(); }
    bool operator<(binset_t const & s) const { return issubset(s); }
    bool issuperset(binset_t const & s) const { return comparewith(s).gt(); }
    bool operator>(binset_t const & s) const { return issuperset(s); }
    bool issubseq(binset_t const & s) const;
    bool operator<=(binset_t const & s) const { return issubseq(s); }
    bool issuperseq(binset_t const & s) const { return s.issubseq(*this); }
    bool operator>=(binset_t const & s) const { return issuperseq(s); }
    bool isdisjoint(binset_t const & s) const;
    bool isjoint(binset_t const & s) const { return !isdisjoint(s); }
    bool isloose(binset_t const & s) const;
    bool iscouple(binset_t const & s) const;
    using list_t::isloose;

    // ---- serialised form: the tree, the balances, the universal flag and
    // the universe when there is one ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // Takes what it read only when the whole is a balanced set: grade 1,
    // keys strictly increasing, every balance matching the heights, a
    // universe that is itself universal, of the same traits and holding
    // every member. On false the set and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

    // The balance of node p, and the check of every balance and height
    // (true when the tree is an AVL tree whose balances say so).
    std::uint32_t readbf(pos_t const & p) const;
    bool isbalanced() const;

protected:
    // An empty set of a's type and extent within the union of both
    // universes.
    binset_t(binset_t const & a, binset_t const & b);

    bool getmaxnle(rvalue_t const & v, rvalue_t & out) const;
    bool getminnge(rvalue_t const & v, rvalue_t & out) const;
    pos_t dofind(rvalue_t const & v) const { return find(v); }
    pos_t dofindmin() const noexcept { return findmin(); }
    pos_t dofindmax() const noexcept { return findmax(); }
    rvalue_t dolookup(pos_t const & p, std::uint32_t slot) const { return getelt(p, slot); }
    bool doinsert(rvalue_t const & v, bool tolerant);
    bool doremovev(rvalue_t const & v);
    void doremoven(pos_t & p);
    void dorelocate(pos_t const & p, pos_t const & q);
    void writebf(pos_t const & p, std::uint32_t value);
    void expandbf();
    // The balance-keeping rotations at p: the child along side rises
    // (rotate1), or that child's inner child rises twice, over the child
    // and then over p (rotate2). The balances of the nodes moved follow.
    bool rotate1(pos_t const & p, std::uint32_t side);
    bool rotate2(pos_t const & p, std::uint32_t side);
    bool balinsert(pos_t const & n);
    bool balremove(pos_t const & p, bool fromleft);
    void copyuniverse(binset_t const & s);
    void assgndata(binset_t const & s);
    static binset_t unify(binset_t const & a, binset_t const & b);

private:
    // Members of the union of both universes, each with the two tests.
    template <class F>
    void eachunified(binset_t const & s, F && f) const;
    template <class F>
    void eachmember(F && f) const;
    // This set made the set over the union of both universes of every value
    // for which keep(in this set, in s) holds; where either set is empty,
    // the other as it stands (keep answers true for a value in one set
    // alone). Both universal and keep(true, true): the whole universe.
    template <class Keep>
    binset_t & combine(binset_t const & s, Keep && keep);
    // Removes every member that is (theirs) or is not a member of s.
    void removewhere(binset_t const & s, bool theirs);
    // The greatest member not greater than v (below) or the least not less;
    // nil when there is none or a comparison cannot decide.
    pos_t nearest(rvalue_t const & v, bool below) const;
    // The same among the universe's non-members (false when there is none,
    // or no universe), its value into out.
    bool nearestnonmember(rvalue_t const & v, bool below, rvalue_t & out) const;
    // The n-th member from 1, counted from the least (from the greatest
    // when down); false when n is 0 or above the size.
    bool getnth(std::uint32_t n, bool down, rvalue_t & out) const;
    // p's in-order neighbour: the one below when down, else the one above.
    pos_t neighbour(pos_t const & p, bool down) const noexcept { return down ? predof(p) : succof(p); }
    // The key of node p into out; false for nil.
    bool readkey(pos_t const & p, rvalue_t & out) const;
    // The node of member v; nil when v is no member.
    pos_t memberat(rvalue_t const & v) const { return hasmember(v) ? find(v) : pos_t(); }

    bool readset(packetbuf_t const & pb, std::uint32_t & pos, bool withuniverse);

    std::unique_ptr<binset_t> universe_;
    bitstr_t bits_;
};

// A copy of the left operand with the compound operation applied.
KVN_API binset_t operator|(binset_t const & a, binset_t const & b);
KVN_API binset_t operator&(binset_t const & a, binset_t const & b);
KVN_API binset_t operator^(binset_t const & a, binset_t const & b);
KVN_API binset_t operator-(binset_t const & a, binset_t const & b);

}  // namespace kvn
