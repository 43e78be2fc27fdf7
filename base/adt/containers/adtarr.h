// array_t: the library's typed array of any number of dimensions, each with
// its own bounds, over one shared arrayimpl_t block (copied on the first
// change). It offers every operation of the store with argument checks in
// front, and is the base of vector_t, matrix_t and lattix_t; an array of
// array_t elements (type 58) is a nested array. Arrays are not comparable
// through their descriptor and not serialisable; comparewith compares them.
//
// Errors: err_empty for an operation that needs a block on an empty array,
// err_index for a dimension number outside 1 .. n (always, when empty),
// err_type for a value or operand of another element type, and the store's
// own codes (adtaim.h), which pass through unchanged.
#pragma once

#include "adt/containers/adtaim.h"
#include "adt/containers/adtjar.h"

namespace kvn {

class KVN_API array_t : public jar_t {
    KVN_ROOT_IDENTITY(tid_array)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared empty array.
    static array_t const & sample();

    // ---- construction ----
    array_t() noexcept : impl_(nullptr) {}
    // Shares the other's block.
    array_t(array_t const & other) noexcept : jar_t(other), impl_(arrayimpl_t::reference(other.impl_)) {}
    array_t(array_t && other) noexcept : jar_t(other), impl_(other.impl_) { other.impl_ = nullptr; }
    // From a series (arrayimpl_t::fromrange); with cols or pages 0 empty.
    explicit array_t(rseries_t const & s);
    array_t(rseries_t const & s, std::uint32_t cols);
    array_t(rseries_t const & s, std::uint32_t cols, std::uint32_t pages);
    // n dimensions of {lbound, ubound} pairs, every element t's default.
    array_t(std::uint32_t n, std::uint32_t const bounds[], typeid_t t);
    virtual ~array_t();

    // Shares the other's block (an empty other releases this one's). A
    // nested array cannot be given to one of its own elements: that would
    // make it hold itself (err_state).
    array_t & operator=(array_t const & other);
    array_t & operator=(array_t && other) noexcept;

    // Release, then as the constructors.
    void create(rseries_t const & s);
    void create(rseries_t const & s, std::uint32_t cols);
    void create(rseries_t const & s, std::uint32_t cols, std::uint32_t pages);
    void create(std::uint32_t n, std::uint32_t const bounds[], typeid_t t);
    void destroy() noexcept { arrayimpl_t::freearray(impl_); }
    // Makes the block private; nothing when empty.
    void divorce() { arrayimpl_t::divorce(impl_); }
    // append(other).
    array_t & operator+=(array_t const & other) {
        append(other);
        return *this;
    }

    // ---- queries (0 on an empty array) ----
    bool hasdata() const noexcept { return impl_ != nullptr; }
    std::uint32_t getcapacity() const noexcept { return arrayimpl_t::getcapacity(impl_); }
    std::uint32_t getvolume() const noexcept { return arrayimpl_t::getvolume(impl_); }
    std::uint32_t getgrade() const noexcept { return arrayimpl_t::getgrade(impl_); }
    std::uint32_t getdepth() const noexcept { return arrayimpl_t::getdepth(impl_); }
    typeid_t getencltypeid() const noexcept { return arrayimpl_t::getencltypeid(impl_); }
    // 0 when empty; err_index for k outside 1 .. n otherwise.
    std::uint32_t getscope(std::uint32_t k) const;
    std::uint32_t getrefc() const noexcept { return arrayimpl_t::getrefc(impl_); }
    std::uint32_t getpitch() const noexcept { return arrayimpl_t::getpitch(impl_); }
    std::uint32_t getamplitude() const noexcept { return arrayimpl_t::getamplitude(impl_); }
    typeid_t gettypeid() const noexcept { return arrayimpl_t::gettypeid(impl_); }
    bool hastype(typeid_t t) const noexcept { return gettypeid() == t; }
    // err_index for k outside 1 .. n, so always on an empty array.
    std::uint32_t getlbound(std::uint32_t k) const;
    std::uint32_t getubound(std::uint32_t k) const;
    // Both empty, or both not and equaltraits (adtaim.h).
    bool hastraits(array_t const & other) const noexcept;
    // The other has fewer dimensions.
    bool hasmoredim(array_t const & other) const noexcept { return other.getamplitude() < getamplitude(); }

    // ---- checks ----
    void chkhasdata() const;                         // err_empty
    void chkhasnodata() const;                       // err_state
    void chkhastype(typeid_t t) const;               // err_type
    void chkdimension(std::uint32_t k) const;        // err_index
    void chkhastraits(array_t const & other) const;  // err_traits

    // ---- elements (need a block: err_empty) ----
    rvalue_t getelt(std::uint32_t const idx[]) const;
    // Divorces and assigns a copy of value (err_type for another type).
    void setelt(rvalue_t const & value, std::uint32_t const idx[]);
    void const * getaddr() const;
    void const * getaddrof(std::uint32_t const idx[]) const;
    rseries_t getasrange() const noexcept { return arrayimpl_t::getasrange(impl_); }
    stride_t getstride(std::uint32_t k, bool vertical);

    // ---- bounds and shape ----
    void setbounds(std::uint32_t k, std::uint32_t l, std::uint32_t u);
    void setshape(array_t const & shape);
    void setshape(std::uint32_t n, std::uint32_t const bounds[]);
    void clear(std::uint32_t const idx[]);
    void clear(std::uint32_t k, std::uint32_t first, std::uint32_t count);
    void fill(std::uint32_t const idx[], rvalue_t const & value);
    void fill(std::uint32_t k, std::uint32_t first, std::uint32_t count, rvalue_t const & value);

    // ---- shape queries: new arrays (need a block) ----
    array_t getshade() const;
    array_t getshape(std::uint32_t k) const;
    array_t getframe(std::uint32_t k) const;
    array_t getpacket(std::uint32_t k) const;

    // ---- new arrays; an empty array gives an empty one ----
    array_t transpose() const;
    array_t commutate(rseries_t const & perm) const;
    array_t take(array_t const & shape, array_t const & offsets = sample()) const;
    array_t fence(std::uint32_t k, bool vertical) const;
    array_t parthorz(std::uint32_t k, rseries_t const & mask) const;
    array_t partvert(std::uint32_t k, rseries_t const & mask) const;

    // ---- in-place reshaping and nesting ----
    // Nothing on an empty array; an empty fill means reset.
    void drop(array_t const & shape, array_t const & fill = sample());
    void encase(std::uint32_t k);
    void enclose(std::uint32_t k);
    void disclose(array_t const & shape);
    void raze();
    void ravel();
    void waive();
    void atomize();
    void amplify(array_t const & shape);
    // k in 1 .. n (err_index).
    void amplify(std::uint32_t k, array_t const & shape);
    void abridge(std::uint32_t first, std::uint32_t count);

    // ---- joins: an empty array becomes a copy of the other, an empty other
    // changes nothing ----
    void annex(array_t const & other);
    void append(array_t const & other);
    void patch(array_t const & other);
    void latch(array_t const & other);
    void stitch(array_t const & other);
    void overlay(array_t const & other);
    void laminate(array_t const & other);

    // ---- slices and element moves ----
    void insert(std::uint32_t k, std::uint32_t at, std::uint32_t count);
    void remove(std::uint32_t k, std::uint32_t at, std::uint32_t count);
    void reversevert(std::uint32_t k);
    void reversehorz(std::uint32_t k);
    void rotatevert(std::uint32_t k, array_t const & counts);
    void rotatehorz(std::uint32_t k, array_t const & counts);
    void shiftleft(std::uint32_t n, std::uint32_t const idx[]);
    void shiftright(std::uint32_t n, std::uint32_t const idx[]);
    void swap(std::uint32_t const idx1[], std::uint32_t const idx2[]);
    void swap(std::uint32_t k, std::uint32_t first1, std::uint32_t first2, std::uint32_t count);
    void move(std::uint32_t k, std::uint32_t to, std::uint32_t from, std::uint32_t count);

    // ---- sorting and searching, in storage order ----
    // Heap sort of every element by the array's testelts in the order (1
    // increasing, 2 decreasing). False for an array of fewer than two
    // elements.
    bool sort(srtorder_t order);
    // From idx to the last element: order 0 finds the first equal element
    // one by one, any other order searches an array sorted in it by halves.
    // A match's indices are written into idx. False when empty or no match.
    bool search(rvalue_t const & value, srtorder_t order, std::uint32_t idx[]) const;
    // The same from the element at from to the one at to; a match goes into
    // from.
    bool search(rvalue_t const & value, srtorder_t order, std::uint32_t from[], std::uint32_t const to[]) const;

    // ---- comparison ----
    // Both empty equal, an empty one first; otherwise the store's compare.
    bias_t comparewith(array_t const & other) const;
    // Arrays are not comparable through their descriptor: undetermined.
    static bias_t compare(array_t const &, array_t const &) noexcept { return bias_t(); }
    bool operator==(array_t const & other) const;
    bool operator!=(array_t const & other) const { return !(*this == other); }

    // Raises unless the elements of an array of type t can be read from
    // data: err_typeid for a type without descriptor, err_noserial for one
    // that is not serialisable or whose values write nothing at all (a
    // callback): the data would hold no trace of them, so no count of them
    // could be checked against it.
    static void chkreadable(typeid_t t);

    // Not serialisable: both do nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // Takes over the block (its count is the new holder's).
    explicit array_t(arrayimpl_t * p) noexcept : impl_(p) {}
    void create(arrayimpl_t * p) noexcept;
    arrayimpl_t * getimpl() const noexcept { return impl_; }
    arrayimpl_t *& getholder() noexcept { return impl_; }
    void * getrefaddr();
    void * getrefaddrof(std::uint32_t const idx[]);
    std::uint32_t calcoffset(std::uint32_t const idx[]) const;
    void calcindices(std::uint32_t offset, std::uint32_t idx[]) const;

    bool heapsort(srtorder_t order, std::uint32_t first, std::uint32_t last);
    void heapify(srtorder_t order, std::uint32_t root, std::uint32_t end);
    bool seqfind(rvalue_t const & value, std::uint32_t from, std::uint32_t to, std::uint32_t & at) const;
    bool binfind(rvalue_t const & value, srtorder_t order, std::uint32_t from, std::uint32_t to,
                 std::uint32_t & at) const;

    // The serialised forms of the fixed-dimension arrays share these. Every
    // element in storage order packed behind out's content, each in its
    // type's form; nothing for a type that is not serialisable. False when
    // an element cannot be packed.
    bool packelements(packetbuf_t & out) const;
    // Every element read in storage order at pos (a plain type as one run);
    // false at the first that fails, pos then where it was. Nothing is read
    // for a type that is not serialisable. REQUIRES: a private block.
    bool unpackelements(packetbuf_t const & pb, std::uint32_t & pos);
    // Whether count elements of t can come from what pb holds from pos: the
    // storage must fit 32 bits, a plain element needs its width and any
    // other one a byte at least. REQUIRES: t registered and serialisable.
    static bool fitsdata(packetbuf_t const & pb, std::uint32_t pos, std::uint64_t count, typeid_t t);
    // The end of those reads: under the nesting guard a fresh array made by
    // make() takes the elements at at, then replaces self, and pos moves
    // past them. False, self and pos unchanged, where an element cannot be
    // read or the data nests too deep.
    template <class A, class Make>
    static bool readfresh(A & self, packetbuf_t const & pb, std::uint32_t & pos, std::uint32_t at, Make && make);

    // The element at a linear offset, read-only and writable (made private).
    void const * eltaddr(std::uint32_t offset) const noexcept { return arrayimpl_t::getptrofelt(impl_, offset); }
    void * refeltaddr(std::uint32_t offset);

private:
    friend struct aimkit_t;
    arrayimpl_t * impl_;
};

}  // namespace kvn
