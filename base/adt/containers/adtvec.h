// vector_t, matrix_t and lattix_t: typed arrays of one, two (rows x columns)
// and three (pages x rows x columns) dimensions on array_t, adding element
// access by plain indices with index tests, growth and shrinking at either
// end or in the middle, whole row, column and page operations, and a
// serialised form each. vector_t is the library's workhorse: variants, map
// nodes and tag lists derive from it, and many classes pass vectors of
// results. Matrices and lattices are made with every lower bound 0, so their
// counts are their scopes; a vector's bounds are free.
//
// The operations of array_t that would change the number of dimensions are
// not offered by these classes. Errors: err_index for an index or count that
// fails a test of these classes, err_bounds where the store finds an index
// outside its bounds, err_type for a value of another element type, err_empty
// for access to an empty value.
#pragma once

#include "adt/containers/adtarr.h"
#include "adt/containers/adtpos.h"

namespace kvn {

// The array members that would give a fixed-dimension array another number
// of dimensions, withheld from vector_t, matrix_t and lattix_t.
#define KVN_FIXED_DIMENSIONS \
    using array_t::setshape; \
    using array_t::encase;   \
    using array_t::enclose;  \
    using array_t::disclose; \
    using array_t::raze;     \
    using array_t::ravel;    \
    using array_t::waive;    \
    using array_t::atomize;  \
    using array_t::amplify;  \
    using array_t::abridge;  \
    using array_t::overlay;  \
    using array_t::laminate

class KVN_API vector_t : public array_t {
    KVN_IDENTITY(tid_vector)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static vector_t const & sample();
    static bias_t compare(vector_t const & a, vector_t const & b) { return a.comparewith(b); }

    // ---- construction ----
    vector_t() noexcept = default;
    vector_t(vector_t const & other) noexcept = default;
    vector_t(vector_t && other) noexcept = default;
    // Bounds [0, count - 1], the series' values in order.
    explicit vector_t(rseries_t const & s);
    // Every element the default of t; upper = lower - 1 gives a vector of
    // type t without elements.
    vector_t(std::uint32_t lower, std::uint32_t upper, typeid_t t);
    ~vector_t() override;
    vector_t & operator=(vector_t const & other) = default;
    vector_t & operator=(vector_t && other) noexcept = default;
    void create(rseries_t const & s);
    void create(std::uint32_t lower, std::uint32_t upper, typeid_t t);
    // The other's elements after this one's (array_t::append).
    vector_t & operator+=(vector_t const & other) {
        append(other);
        return *this;
    }

    // ---- counts and bounds ----
    std::uint32_t getcount() const noexcept { return getcapacity(); }
    bool isempty() const noexcept { return getcount() == 0; }
    // err_index on an empty vector.
    std::uint32_t getlbound() const { return array_t::getlbound(1); }
    std::uint32_t getubound() const { return array_t::getubound(1); }
    // err_index unless lower <= i <= upper.
    void chkindex(std::uint32_t i) const;

    // ---- elements: err_empty when empty, err_bounds outside ----
    // The element of a plain type is read, and written in a private block,
    // in line, straight from the storage; any other case takes the general
    // path through the jar.
    rvalue_t geteltat(std::uint32_t i) const {
        void const * e;
        if (plainread(i, e)) [[likely]]
            return rvalue_t(e, arrayimpl_t::gettypeid(getimpl()));
        rvalue_t const r = geteltgeneral(i);
        // The general read changes nothing, so the read in line fails again
        // and r is the answer. Asking again after the call lets a loop of
        // reads keep the block's address in a register: the compiler then
        // finds the holder's field read on every path into the next read.
        if (plainread(i, e)) return rvalue_t(e, arrayimpl_t::gettypeid(getimpl()));
        return r;
    }
    // With check set, false when out's type is not the element type;
    // otherwise the element is copied into out (err_type on a mismatch).
    bool geteltat(std::uint32_t i, lvalue_t const & out, bool check) const;
    // After divorce.
    lvalue_t geteltref(std::uint32_t i);
    // A copy of value, which must be of the element type (err_type).
    void seteltat(std::uint32_t i, rvalue_t const & value) {
        arrayimpl_t * p = getimpl();
        void * e;
        if (arrayimpl_t::plainrefat(p, i, e) && value.gettypeid() == arrayimpl_t::gettypeid(p) &&
            value.getdata() != nullptr) [[likely]] {
            curator_t::plaincopy(e, value.getdata(), arrayimpl_t::getpitch(p));
            return;
        }
        seteltgeneral(i, value.getdata(), value.gettypeid());
    }

    // ---- resizing ----
    // 0 empties the vector; otherwise bounds [lower, lower + n - 1]
    // (err_index on an empty vector: create it first).
    void setcount(std::uint32_t n);
    // New bounds keeping the other one; elements keep their relative
    // position (err_bounds when lower would be above upper).
    void setlbound(std::uint32_t l);
    void setubound(std::uint32_t u);
    void setbounds(std::uint32_t l, std::uint32_t u);

    // ---- moves ----
    void swap(std::uint32_t i, std::uint32_t j);
    void shiftleft(std::uint32_t i, std::uint32_t n);
    void shiftright(std::uint32_t i, std::uint32_t n);
    // n defaults before at (at in lower .. upper + 1, err_index; below the
    // lower bound err_bounds, with nothing changed). Without keep the vector
    // grows by n; with keep its last n elements fall off instead. The bound
    // is checked before the vector grows, so a call that raises leaves the
    // vector as it was.
    void insertat(std::uint32_t at, std::uint32_t n, bool keep);
    void inserthead(std::uint32_t n, bool keep);
    // Growing a private vector of a plain type within its room is done in
    // line (arrayimpl_t::plaingrow); the rest as insertat at the tail.
    void inserttail(std::uint32_t n, bool keep) {
        if (!keep && arrayimpl_t::plaingrow(getimpl(), n)) [[likely]]
            return;
        inserttailgeneral(n, keep);
    }
    // n elements from at (in lower .. upper, err_index) removed; those after
    // move down. Without keep the vector shrinks; with keep defaults fill
    // the end (and a run reaching the end is left alone).
    void removeat(std::uint32_t at, std::uint32_t n, bool keep);
    void removehead(std::uint32_t n, bool keep);
    void removetail(std::uint32_t n, bool keep);
    // Only the first, or only the last, element kept.
    void remexclhead(bool keep);
    void remexcltail(bool keep);

    // ---- search (array_t::search: order 0 one by one, else by halves) ----
    // From pos to the upper bound; a match goes into pos.
    bool findvalue(rvalue_t const & value, srtorder_t order, std::uint32_t & pos) const;
    // From from to the index in pos; pos receives the match, or from.
    bool findvalue(rvalue_t const & value, srtorder_t order, std::uint32_t from, std::uint32_t & pos) const;

    // ---- serialised form: type; lower and upper bound; elements ----
    // Only in append mode; a failure leaves the buffer as it was.
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the vector and pos unchanged, for a cut header, bounds
    // that wrap, more elements than the bytes left could hold, or an
    // element that cannot be read. An element type that cannot be read
    // from data raises (array_t::chkreadable), also leaving both alone.
    // Type 0 empties the vector.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // The element operation of the jar, beside the indexed form above.
    using jar_t::geteltref;
    // A vector does not redirect its element handling, so that the paths
    // in line above give what the jar would.
    curator_t & getcurator(typeid_t t) const final { return jar_t::getcurator(t); }
    rvalue_t geteltval(void const * p, typeid_t t) const final { return jar_t::geteltval(p, t); }
    void seteltval(void * p, rvalue_t const & v, typeid_t t) final { jar_t::seteltval(p, v, t); }
    explicit vector_t(arrayimpl_t * p) noexcept : array_t(p) {}
    void const * getaddrof(std::uint32_t i) const;
    void * getrefaddrof(std::uint32_t i);

private:
    KVN_FIXED_DIMENSIONS;
    using array_t::latch;
    using array_t::patch;
    using array_t::stitch;
    // The read in line of geteltat: false where it does not apply.
    bool plainread(std::uint32_t i, void const *& e) const noexcept {
        arrayimpl_t const * p = getimpl();
        return p != nullptr && arrayimpl_t::plaineltat(p, i, e);
    }
    // The general forms of the members above that have a path in line.
    rvalue_t geteltgeneral(std::uint32_t i) const;
    // The value comes apart, so that a caller's value need not lie in
    // memory for the path in line.
    void seteltgeneral(std::uint32_t i, void const * data, typeid_t t);
    void inserttailgeneral(std::uint32_t n, bool keep);
};

class KVN_API matrix_t : public array_t {
    KVN_IDENTITY(tid_matrix)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static matrix_t const & sample();
    static bias_t compare(matrix_t const &, matrix_t const &) noexcept { return bias_t(); }

    matrix_t() noexcept = default;
    matrix_t(matrix_t const & other) noexcept = default;
    matrix_t(matrix_t && other) noexcept = default;
    // [0, rows - 1] x [0, cols - 1] of defaults; empty when either is 0.
    // err_noroom when rows x cols elements do not fit.
    matrix_t(std::uint32_t rows, std::uint32_t cols, typeid_t t);
    ~matrix_t() override;
    matrix_t & operator=(matrix_t const & other) = default;
    matrix_t & operator=(matrix_t && other) noexcept = default;
    void create(std::uint32_t rows, std::uint32_t cols, typeid_t t);
    // The other's rows, each cut or filled to this matrix's columns.
    matrix_t & operator+=(matrix_t const & other) {
        append(other);
        return *this;
    }

    std::uint32_t getrowcount() const noexcept;
    std::uint32_t getcolcount() const noexcept;
    bool isempty() const noexcept { return getrowcount() == 0; }
    bool hasonerow() const noexcept { return getrowcount() == 1; }
    bool hasonecol() const noexcept { return getcolcount() == 1; }
    bool hasrow(std::uint32_t row) const noexcept { return row < getrowcount(); }
    bool hascol(std::uint32_t col) const noexcept { return col < getcolcount(); }
    bool hascell(std::uint32_t row, std::uint32_t col) const noexcept { return hasrow(row) && hascol(col); }
    bool hasrange(std::uint32_t row1, std::uint32_t col1, std::uint32_t row2, std::uint32_t col2) const noexcept {
        return hascell(row1, col1) && hascell(row2, col2);
    }
    // err_index when the test fails; a run of n needs its first and last
    // index inside.
    void chkhasrow(std::uint32_t row) const;
    void chkhascol(std::uint32_t col) const;
    void chkhascell(std::uint32_t row, std::uint32_t col) const;
    void chkhasrange(std::uint32_t row1, std::uint32_t col1, std::uint32_t row2, std::uint32_t col2) const;
    void chkisrowrange(std::uint32_t row, std::uint32_t n) const;
    void chkiscolrange(std::uint32_t col, std::uint32_t n) const;

    rvalue_t operator()(std::uint32_t row, std::uint32_t col) const { return geteltat(row, col); }
    rvalue_t geteltat(std::uint32_t row, std::uint32_t col) const;
    bool geteltat(std::uint32_t row, std::uint32_t col, lvalue_t const & out, bool check) const;
    lvalue_t geteltref(std::uint32_t row, std::uint32_t col);
    void seteltat(std::uint32_t row, std::uint32_t col, rvalue_t const & value);

    // Copies of a row ([0, cols - 1]) or column ([0, rows - 1]).
    vector_t getrowvector(std::uint32_t row) const;
    vector_t getcolvector(std::uint32_t col) const;
    // The first elements of v assigned into the row or column.
    void setrowvector(std::uint32_t row, vector_t const & v);
    void setcolvector(std::uint32_t col, vector_t const & v);

    // n defaults at the end; the old count (err_index when empty).
    std::uint32_t addrows(std::uint32_t n);
    std::uint32_t addcols(std::uint32_t n);
    // The store's insert; answers at.
    std::uint32_t insertrows(std::uint32_t at, std::uint32_t n);
    std::uint32_t insertcols(std::uint32_t at, std::uint32_t n);
    // The last n removed; all of them empties the matrix, more err_index.
    void droprows(std::uint32_t n);
    void dropcols(std::uint32_t n);
    void removerows(std::uint32_t at, std::uint32_t n);
    void removecols(std::uint32_t at, std::uint32_t n);
    void swaprows(std::uint32_t a, std::uint32_t b, std::uint32_t n);
    void swapcols(std::uint32_t a, std::uint32_t b, std::uint32_t n);
    void moverows(std::uint32_t to, std::uint32_t from, std::uint32_t n);
    void movecols(std::uint32_t to, std::uint32_t from, std::uint32_t n);
    void clearcell(std::uint32_t row, std::uint32_t col);
    void clearrows(std::uint32_t first, std::uint32_t n);
    void clearcols(std::uint32_t first, std::uint32_t n);
    // Every element; nothing on an empty matrix.
    void clearall();
    void fillrows(std::uint32_t first, rvalue_t const & value, std::uint32_t n);
    void fillcols(std::uint32_t first, rvalue_t const & value, std::uint32_t n);
    void fillall(rvalue_t const & value);

    // ---- serialised form: type; rows and columns; elements row by row ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // As vector_t's; the product of the counts is checked too, and a count
    // of 0 gives an empty matrix.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    using jar_t::geteltref;

private:
    KVN_FIXED_DIMENSIONS;
    using array_t::setbounds;
};

class KVN_API lattix_t : public array_t {
    KVN_IDENTITY(tid_lattix)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static lattix_t const & sample();
    static bias_t compare(lattix_t const &, lattix_t const &) noexcept { return bias_t(); }

    lattix_t() noexcept = default;
    lattix_t(lattix_t const & other) noexcept = default;
    lattix_t(lattix_t && other) noexcept = default;
    // [0, pages - 1] x [0, rows - 1] x [0, cols - 1] of defaults; empty when
    // any is 0; err_noroom when the product does not fit.
    lattix_t(std::uint32_t pages, std::uint32_t rows, std::uint32_t cols, typeid_t t);
    ~lattix_t() override;
    lattix_t & operator=(lattix_t const & other) = default;
    lattix_t & operator=(lattix_t && other) noexcept = default;
    void create(std::uint32_t pages, std::uint32_t rows, std::uint32_t cols, typeid_t t);
    lattix_t & operator+=(lattix_t const & other) {
        append(other);
        return *this;
    }

    std::uint32_t getpagecount() const noexcept;
    std::uint32_t getrowcount() const noexcept;
    std::uint32_t getcolcount() const noexcept;
    bool isempty() const noexcept { return getpagecount() == 0; }
    bool hasonepage() const noexcept { return getpagecount() == 1; }
    bool hasonerow() const noexcept { return getrowcount() == 1; }
    bool hasonecol() const noexcept { return getcolcount() == 1; }
    bool haspage(std::uint32_t page) const noexcept { return page < getpagecount(); }
    bool hasrow(std::uint32_t row) const noexcept { return row < getrowcount(); }
    bool hascol(std::uint32_t col) const noexcept { return col < getcolcount(); }
    bool hascell(std::uint32_t page, std::uint32_t row, std::uint32_t col) const noexcept {
        return haspage(page) && hasrow(row) && hascol(col);
    }
    bool hasregion(std::uint32_t p1, std::uint32_t r1, std::uint32_t c1, std::uint32_t p2, std::uint32_t r2,
                   std::uint32_t c2) const noexcept {
        return hascell(p1, r1, c1) && hascell(p2, r2, c2);
    }
    void chkhaspage(std::uint32_t page) const;
    void chkhasrow(std::uint32_t row) const;
    void chkhascol(std::uint32_t col) const;
    void chkhascell(std::uint32_t page, std::uint32_t row, std::uint32_t col) const;
    void chkhasregion(std::uint32_t p1, std::uint32_t r1, std::uint32_t c1, std::uint32_t p2, std::uint32_t r2,
                      std::uint32_t c2) const;
    void chkispagerange(std::uint32_t page, std::uint32_t n) const;
    void chkisrowrange(std::uint32_t row, std::uint32_t n) const;
    void chkiscolrange(std::uint32_t col, std::uint32_t n) const;

    rvalue_t operator()(std::uint32_t page, std::uint32_t row, std::uint32_t col) const {
        return geteltat(page, row, col);
    }
    rvalue_t geteltat(std::uint32_t page, std::uint32_t row, std::uint32_t col) const;
    bool geteltat(std::uint32_t page, std::uint32_t row, std::uint32_t col, lvalue_t const & out, bool check) const;
    lvalue_t geteltref(std::uint32_t page, std::uint32_t row, std::uint32_t col);
    void seteltat(std::uint32_t page, std::uint32_t row, std::uint32_t col, rvalue_t const & value);

    std::uint32_t addpages(std::uint32_t n);
    std::uint32_t addrows(std::uint32_t n);
    std::uint32_t addcols(std::uint32_t n);
    std::uint32_t insertpages(std::uint32_t at, std::uint32_t n);
    std::uint32_t insertrows(std::uint32_t at, std::uint32_t n);
    std::uint32_t insertcols(std::uint32_t at, std::uint32_t n);
    void droppages(std::uint32_t n);
    void droprows(std::uint32_t n);
    void dropcols(std::uint32_t n);
    void removepages(std::uint32_t at, std::uint32_t n);
    void removerows(std::uint32_t at, std::uint32_t n);
    void removecols(std::uint32_t at, std::uint32_t n);
    void swappages(std::uint32_t a, std::uint32_t b, std::uint32_t n);
    void swaprows(std::uint32_t a, std::uint32_t b, std::uint32_t n);
    void swapcols(std::uint32_t a, std::uint32_t b, std::uint32_t n);
    void movepages(std::uint32_t to, std::uint32_t from, std::uint32_t n);
    void moverows(std::uint32_t to, std::uint32_t from, std::uint32_t n);
    void movecols(std::uint32_t to, std::uint32_t from, std::uint32_t n);
    void clearcell(std::uint32_t page, std::uint32_t row, std::uint32_t col);
    void clearpages(std::uint32_t first, std::uint32_t n);
    void clearrows(std::uint32_t first, std::uint32_t n);
    void clearcols(std::uint32_t first, std::uint32_t n);
    void clearall();
    void fillpages(std::uint32_t first, rvalue_t const & value, std::uint32_t n);
    void fillrows(std::uint32_t first, rvalue_t const & value, std::uint32_t n);
    void fillcols(std::uint32_t first, rvalue_t const & value, std::uint32_t n);
    void fillall(rvalue_t const & value);

    // ---- walking by position: the element's linear offset as a pos_t ----
    // err_bounds outside, err_empty when empty.
    pos_t getpos(std::uint32_t page, std::uint32_t row, std::uint32_t col) const;
    // The element at pos, then pos moves on by one; err_index at or past the
    // capacity.
    rvalue_t getnextelt(pos_t & pos) const;
    bool getnextelt(pos_t & pos, lvalue_t const & out, bool check) const;
    void setnextelt(pos_t & pos, rvalue_t const & value);

    // ---- serialised form: type; pages, rows, columns; elements ----
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    using jar_t::geteltref;

private:
    KVN_FIXED_DIMENSIONS;
    using array_t::setbounds;
    std::uint32_t linearof(pos_t const & pos) const;
};

}  // namespace kvn

#undef KVN_FIXED_DIMENSIONS
