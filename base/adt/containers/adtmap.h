// mapnode_t and map_t: the library's ordered map from keys of any registered
// type to one or several data per key, kept as a B+-tree. The configuration,
// HTTP headers, form fields and most lookup tables of the system are maps.
// A node holds a run of tuples {key, data, child} in place; the leaves hold
// every key with its data and are chained in key order, the inner nodes hold
// separator keys and child links. Nodes live in a store inside the map (the
// map is a vector of nodes), addressed by node number; the root lives in the
// map itself as node 0. Splits and merges are made on the way down, so every
// insertion and removal walks down once.
//
// A cursor is a pospos_t {leaf position, slot}, the slot {key index, data
// index}, the data index all ones for a key without data. A cursor holds only
// while the map is not changed.
//
// Errors: err_position for a node that is not of the kind asked for (a leaf
// operation on an inner node), err_index for a tuple index outside the node,
// err_noroom for a node without room, err_state for a slot that names no
// datum of a key that has data, err_range for an option outside the set and
// for a walk that reaches a node that is not valid.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "adt/containers/adtmapord.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/types/adtstr.h"

namespace kvn {

// How the data of one key are kept: one datum (a new one replaces it only
// when asked), several with the newest first, several with the newest last.
enum seqorder_t : std::uint32_t { seq_unique = 0, seq_newestfirst = 1, seq_newestlast = 2 };

// What removing the last datum of a key does: 0 keeps the key without data,
// 1 removes the key with it, 2 refuses it by raising, 3 keeps everything and
// answers true, 4 keeps everything and answers false.
enum keyopt_t : std::uint32_t {
    kop_keepkey = 0,
    kop_purgekey = 1,
    kop_raise = 2,
    kop_ignore = 3,
    kop_refuse = 4,
};

// One key or datum held in a tuple. A plain value of at most eight bytes
// lies in place as its bytes with its type; any other value is a share of a
// union's counted block, its pointer held in the same eight bytes, so that
// a copy counts one more share and a union handed the value out shares the
// block as a copy of a union would. A value takes sixteen bytes, and one
// held in place moves and copies as plain words.
class KVN_API mapvalue_t {
public:
    mapvalue_t() noexcept = default;
    mapvalue_t(mapvalue_t const & other) noexcept : type_(other.type_), boxed_(other.boxed_) {
        if (other.boxed_)
            block_ = unionimpl_t::reference(other.block_);
        else
            std::memcpy(raw_, other.raw_, sizeof raw_);
    }
    // The other is left empty when it held a union (a plain value stays).
    mapvalue_t(mapvalue_t && other) noexcept : type_(other.type_), boxed_(other.boxed_) {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        if (other.boxed_) other.forget();
    }
    mapvalue_t & operator=(mapvalue_t const & other) noexcept {
        if (boxed_ || other.boxed_) return assignboxed(other);
        std::memcpy(raw_, other.raw_, sizeof raw_);
        type_ = other.type_;
        return *this;
    }
    mapvalue_t & operator=(mapvalue_t && other) noexcept {
        if (this == &other) return *this;
        if (boxed_) unbox();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        type_ = other.type_;
        boxed_ = other.boxed_;
        if (other.boxed_) other.forget();
        return *this;
    }
    ~mapvalue_t() {
        if (boxed_) unbox();
    }

    // A copy of v (raises as union_t(v) for a value that is not plain).
    void set(rvalue_t const & v) {
        typeid_t const t = v.gettypeid();
        std::uint32_t const width = plainwidth(t);
        if (width == 0 || v.getdata() == nullptr || boxed_) {
            setboxed(v);
            return;
        }
        // v may lie in this value itself: its bytes are read before any go.
        std::uint64_t word = 0;
        copyplain(&word, v.getdata(), width);
        std::memcpy(raw_, &word, sizeof raw_);
        type_ = t;
    }
    // The union's value, taken over.
    void set(union_t && u);
    void clear() noexcept {
        if (boxed_) unbox();
        type_ = tid_none;
    }
    bool hasdata() const noexcept { return type_ != tid_none; }
    typeid_t gettypeid() const noexcept { return type_; }
    // The value in place; it holds while this value is not changed or moved.
    // REQUIRES: hasdata().
    rvalue_t getvalue() const noexcept {
        assert(hasdata());
        return boxed_ ? unionimpl_t::getvalue(block_) : rvalue_t(raw_, type_);
    }
    // A copy into out (out emptied when this holds nothing). The walks and
    // searches copy into the same out-argument at every step: a plain value
    // into a union already holding its type is written over the held value.
    void copyout(union_t & out) const {
        if (!overwrite(out)) copyanew(out);
    }
    // That write over out alone: false, out untouched, for a value that is
    // not plain or a union holding anything else (an empty value's type 0
    // is held by no union).
    bool overwrite(union_t & out) const noexcept { return !boxed_ && out.overwriteplain(type_, raw_); }
    // What the walks do at every step: that write, or out made a share of
    // a value that is not plain (its old value dropped); false, out
    // untouched, only for a plain value out cannot take in place.
    [[gnu::always_inline]] bool copyquick(union_t & out) const noexcept {
        if (!boxed_) return out.overwriteplain(type_, raw_);
        shareinto(out);
        return true;
    }
    // The block's count asked for, to be written, ahead of a walk's step
    // that will share it: the count of each key's block lies elsewhere in
    // memory, and the step's locked add would otherwise wait for its line.
    // A prefetch reads nothing and cannot fault.
    // In line, always, as every function that only prefetches must be: a
    // call of one is dropped as a call without effects.
    [[gnu::always_inline]] void aheadshare() const noexcept {
        if (boxed_) __builtin_prefetch(block_, 1);
    }

private:
    // copyout into a union that takes the value anew.
    void copyanew(union_t & out) const;
    // The width of a plain type's value, 0 for any other type.
    static constexpr std::uint32_t plainwidth(typeid_t t) noexcept {
        switch (t) {
#define KVN_PLAIN(n, name) \
    case n:                \
        return sizeof(name##_t) <= 8 ? std::uint32_t(sizeof(name##_t)) : 0;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
            default:
                return 0;
        }
    }
    // width (1, 2, 4 or 8) bytes from from to to.
    static void copyplain(void * to, void const * from, std::uint32_t width) noexcept {
        switch (width) {
            case 1:
                std::memcpy(to, from, 1);
                return;
            case 2:
                std::memcpy(to, from, 2);
                return;
            case 4:
                std::memcpy(to, from, 4);
                return;
            default:
                std::memcpy(to, from, 8);
                return;
        }
    }
    // The slow paths, for values held in blocks.
    mapvalue_t & assignboxed(mapvalue_t const & other) noexcept;
    void setboxed(rvalue_t const & v);
    // The block (a share this value takes over) held in place of whatever
    // this value held. REQUIRES: p not null.
    void takeblock(unionimpl_t * p) noexcept;
    // The share of the block let go; the bytes are stale until set.
    void unbox() noexcept;
    // The share handed on elsewhere: this value becomes empty.
    void forget() noexcept {
        boxed_ = false;
        type_ = tid_none;
    }
    // out made one more holder of the block, its old block let go after.
    // REQUIRES: boxed_.
    void shareinto(union_t & out) const noexcept {
        assert(boxed_);
        unionimpl_t * old = union_t::blockof(out.getword());
        if (old == block_) return;
        out.setblock(unionimpl_t::reference(block_));
        if (old != nullptr) unionimpl_t::freeunion(old);
    }

    // The bytes of a plain value (zero past its width: copyout hands all
    // eight on), or this value's share of a union block, as boxed_ says.
    union {
        alignas(std::uint64_t) unsigned char raw_[8] = {};
        unionimpl_t * block_;
    };
    typeid_t type_ = tid_none;
    bool boxed_ = false;
};

// The data of one key of a leaf, in the map's sequence order. The first
// datum lies in place and the others in a run after it, so a key with one
// datum takes no allocation beyond what its value needs.
class KVN_API mapdata_t {
public:
    mapdata_t() noexcept = default;
    mapdata_t(mapdata_t const & other);
    mapdata_t(mapdata_t && other) noexcept = default;
    mapdata_t & operator=(mapdata_t const & other);
    mapdata_t & operator=(mapdata_t && other) noexcept = default;
    ~mapdata_t() = default;

    std::uint32_t getcount() const noexcept { return n_; }
    // REQUIRES: j below the count.
    mapvalue_t const & at(std::uint32_t j) const noexcept {
        assert(j < n_);
        return j == 0 ? one_ : (*rest_)[j - 1];
    }
    void setat(std::uint32_t j, rvalue_t const & v);
    // v before datum j; REQUIRES: j at most the count.
    void insertat(std::uint32_t j, rvalue_t const & v);
    void insertat(std::uint32_t j, mapvalue_t && v);
    // REQUIRES: j below the count.
    void removeat(std::uint32_t j);
    // The data become {v}.
    void setone(rvalue_t const & v) {
        one_.set(v);
        rest_.reset();
        n_ = 1;
    }
    void clear() noexcept;
    // The data as a vector of unions (bounds 0 to count - 1; no data for none).
    vector_t getvect() const;
    // A copy of datum j into out, out emptied when j is all ones.
    // REQUIRES: j all ones or below the count.
    void copyout(std::uint32_t j, union_t & out) const {
        if (j == 0xFFFFFFFFu)
            out.destroy();
        else
            at(j).copyout(out);
    }

private:
    std::uint32_t n_ = 0;
    mapvalue_t one_;
    std::unique_ptr<std::vector<mapvalue_t>> rest_;
};

struct mapprobe_t;

// One tuple of a node: the key, its data (none in inner nodes) and the child
// to the right of the key (0 in leaves). A key of a plain integer type also
// keeps its value as a number, so the search compares it without its
// descriptor, and a string key keeps its order prefix there (prefixof), so
// that most probes decide without reaching the string; the key is
// therefore changed only through setkey. The number comes first and the
// key's type right after it, and a tuple is aligned to a cache line of its
// own size, so that one probe of the search reads one cache line and a walk
// reads one line a key (the runs' storage is aligned as the tuple is).
struct KVN_API maptuple_t {
    // The value of a key of a plain integer type (numeric set), the order
    // prefix of a string key as its bits, 0 for any other key.
    alignas(64) std::int64_t number = 0;
    mapvalue_t key;
    std::uint32_t tail = 0;
    bool numeric = false;
    mapdata_t data;

    void setkey(rvalue_t const & k);
    void setkey(mapvalue_t const & k);
    void setkey(union_t && k);
    // The key of a search made ready for it, whose number the probe holds
    // already. REQUIRES: probe made for k.
    void setkey(rvalue_t const & k, mapprobe_t const & probe);
    // The value of a key of a plain integer type (false for any other).
    static bool numberof(rvalue_t const & k, std::int64_t & out) noexcept;
    // Eight bytes that order as s does among strings, read big-endian: the
    // codes of its first characters written as UTF-8 (extended to 32 bits)
    // in the first seven, zeros past the end, and in the last the count of
    // bytes the whole string writes when it is below prefixlong, else
    // prefixlong plus the eighth byte, all ones for the few eighth bytes
    // that sum would not fit (lastbyte). Two strings whose
    // prefixes differ compare as their prefixes do; equal prefixes that
    // hold their strings whole (prefixwhole) are equal strings, and any
    // other equal prefixes decide nothing.
    static std::uint64_t prefixof(string_t const & s) noexcept;
    static constexpr std::uint32_t prefixlong = 8;
    static bool prefixwhole(std::uint64_t prefix) noexcept { return (prefix & 0xFF) < prefixlong; }
    // The last byte of a prefix of a string that writes bytes bytes, the
    // eighth of them eighth: a shorter string's count is below every longer
    // one's byte, which orders as the eighth byte does. Each eighth byte
    // below 0xF7 keeps a value of its own, so that keys of eight bytes that
    // differ only in the last (the numbered keys of a table) are told apart
    // without their strings; the few above it share all ones.
    static constexpr std::uint64_t lastbyte(std::uint32_t bytes, unsigned char eighth) noexcept {
        if (bytes < prefixlong) return bytes;
        return eighth < 0xFF - prefixlong ? prefixlong + eighth : 0xFF;
    }

private:
    void setnumber();
};

// The tuples of a node: a run that moves its tuples as bytes. Opening or
// closing slots, growing and moving a range from one run to another are
// each one memmove or memcpy, without a move and a destruction per tuple.
// A tuple can be moved so because nothing it owns points back at it and
// nothing outside holds its address: the number, the types, the tail and
// the count are plain words, a value not held in place is the pointer to
// its share of a union's block, and the further data hang from a unique_ptr
// to their own vector. The bytes at the new place own all of it and the old place is
// forgotten, never destroyed. A copy of a run copies every tuple; the names
// are the ones of std::vector, so the node reads the same either way.
class KVN_API maprun_t {
public:
    using value_type = maptuple_t;
    using iterator = maptuple_t *;
    using const_iterator = maptuple_t const *;

    maprun_t() noexcept = default;
    // A copy of an empty run (each new slot of a map's store copies one)
    // allocates and calls nothing.
    maprun_t(maprun_t const & other) {
        if (!other.empty()) copyfrom(other);
    }
    maprun_t(maprun_t && other) noexcept : p_(other.p_), n_(other.n_), cap_(other.cap_) {
        other.p_ = nullptr;
        other.n_ = other.cap_ = 0;
    }
    maprun_t & operator=(maprun_t const & other);
    maprun_t & operator=(maprun_t && other) noexcept;
    ~maprun_t() { release(); }

    std::size_t size() const noexcept { return n_; }
    std::size_t capacity() const noexcept { return cap_; }
    bool empty() const noexcept { return n_ == 0; }
    maptuple_t * data() noexcept { return p_; }
    maptuple_t const * data() const noexcept { return p_; }
    iterator begin() noexcept { return p_; }
    iterator end() noexcept { return p_ + n_; }
    const_iterator begin() const noexcept { return p_; }
    const_iterator end() const noexcept { return p_ + n_; }
    // REQUIRES: i below the size (front and back: not empty).
    maptuple_t & operator[](std::size_t i) noexcept {
        assert(i < n_);
        return p_[i];
    }
    maptuple_t const & operator[](std::size_t i) const noexcept {
        assert(i < n_);
        return p_[i];
    }
    maptuple_t & front() noexcept { return (*this)[0]; }
    maptuple_t & back() noexcept { return (*this)[n_ - 1]; }
    maptuple_t const & front() const noexcept { return (*this)[0]; }
    maptuple_t const & back() const noexcept { return (*this)[n_ - 1]; }

    void reserve(std::size_t n) {
        if (n > cap_) regrow(n);
    }
    // Tuples past n destroyed, or empty ones added up to n.
    void resize(std::size_t n);
    void clear() noexcept {
        if (n_ != 0) truncate(0);
    }
    void push_back(maptuple_t && t) { insert(end(), std::move(t)); }
    void push_back(maptuple_t const & t) { insert(end(), t); }
    // REQUIRES: not empty.
    void pop_back() noexcept {
        assert(n_ > 0);
        truncate(n_ - 1);
    }
    // t before pos; the position of t.
    iterator insert(const_iterator pos, maptuple_t && t);
    // An empty tuple before pos, built in its opened slot.
    iterator emplace(const_iterator pos) {
        maptuple_t * const slot = openslots(std::size_t(pos - p_), 1);
        return new (slot) maptuple_t();
    }
    iterator insert(const_iterator pos, maptuple_t const & t);
    // n copies of t, and copies of [first, last) (not of this run), before pos.
    iterator insert(const_iterator pos, std::size_t n, maptuple_t const & t);
    iterator insert(const_iterator pos, const_iterator first, const_iterator last);
    // REQUIRES: pos within the run, first to last a range of it.
    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last) noexcept;

    // Whether p lies in the run's storage (which any opening of slots may move).
    bool covers(void const * p) const noexcept {
        return std::uintptr_t(p) - std::uintptr_t(p_) < std::uintptr_t(cap_) * sizeof(maptuple_t);
    }

    // ---- moves between two runs, the tuples moved as bytes ----
    // The last k tuples moved to the front of to. REQUIRES: k at most the size.
    void movetail(maprun_t & to, std::size_t k) {
        assert(&to != this && k <= n_);
        // The slots open before anything leaves, so a run that cannot grow
        // leaves both as they were.
        maptuple_t * const slot = to.openslots(0, k);
        relocate(slot, p_ + (n_ - k), k);
        n_ -= std::uint32_t(k);
    }
    // The first k tuples moved to the end of to. REQUIRES: k at most the size.
    void movehead(maprun_t & to, std::size_t k) {
        assert(&to != this && k <= n_);
        maptuple_t * const slot = to.openslots(to.n_, k);
        relocate(slot, p_, k);
        closeslots(0, k);
    }
    // The k tuples from j moved to the end of to; empty tuples take their
    // slots here. REQUIRES: j + k at most the size.
    void moverange(maprun_t & to, std::size_t j, std::size_t k);
    // Tuple j moved to the end of to, its slot here closed. REQUIRES: j
    // below the size.
    void moveone(maprun_t & to, std::size_t j) {
        assert(&to != this && j < n_);
        maptuple_t * const slot = to.openslots(to.n_, 1);
        relocateone(slot, p_ + j);
        closeslots(j, 1);
    }
    // The moves of an inner level, where the separator sep between this run
    // and to passes k tuples on: sep goes down to to and the k-th tuple
    // from this run's border goes up to take its place. rotatetail passes
    // the last k to the front of to, sep coming after the other k - 1;
    // rotatehead passes the first k to the end of to, sep coming before
    // them. REQUIRES: k from 1 to the size, sep in neither run.
    void rotatetail(maprun_t & to, std::size_t k, maptuple_t & sep) {
        assert(&to != this && k >= 1 && k <= n_ && !holds(&sep) && !to.holds(&sep));
        maptuple_t * const slot = to.openslots(0, k);
        relocate(slot, p_ + (n_ - k + 1), k - 1);
        relocateone(slot + (k - 1), &sep);
        relocateone(&sep, p_ + (n_ - k));
        n_ -= std::uint32_t(k);
    }
    void rotatehead(maprun_t & to, std::size_t k, maptuple_t & sep) {
        assert(&to != this && k >= 1 && k <= n_ && !holds(&sep) && !to.holds(&sep));
        maptuple_t * const slot = to.openslots(to.n_, k);
        relocateone(slot, &sep);
        relocate(slot + 1, p_, k - 1);
        relocateone(&sep, p_ + (k - 1));
        closeslots(0, k);
    }

private:
    // The other's tuples copied into this empty run.
    void copyfrom(maprun_t const & other);
    // k uninitialised slots opened before i (the run grown when it must),
    // for the caller to build tuples in at once.
    maptuple_t * openslots(std::size_t i, std::size_t k) {
        assert(i <= n_);
        makeroom(k);
        relocate(p_ + i + k, p_ + i, n_ - i);
        n_ += std::uint32_t(k);
        return p_ + i;
    }
    template <class Source>
    iterator copyin(std::size_t i, std::size_t n, Source source);
    // The tuples from n destroyed, the size n.
    void truncate(std::size_t n) noexcept;
    // The k slots from i, destroyed or moved out already, closed up.
    void closeslots(std::size_t i, std::size_t k) noexcept {
        assert(i + k <= n_);
        relocate(p_ + i, p_ + i + k, n_ - i - k);
        n_ -= std::uint32_t(k);
    }
    // Whether t lies in this run.
    bool holds(maptuple_t const * t) const noexcept {
        std::less<maptuple_t const *> const before;
        return !before(t, p_) && before(t, p_ + n_);
    }
    // The storage made room for n tuples at least, the tuples moved over.
    void regrow(std::size_t n);
    // Room for k more tuples.
    void makeroom(std::size_t k) {
        if (cap_ - n_ < k) regrow(n_ + k);
    }
    void release() noexcept;
    // Storage for n tuples on a boundary of their alignment, and its
    // release. REQUIRES: p from allocrun.
    static maptuple_t * allocrun(std::size_t n);
    static void freerun(maptuple_t * p) noexcept;
    static void relocate(maptuple_t * to, maptuple_t const * from, std::size_t k) noexcept {
        if (k != 0) std::memmove(static_cast<void *>(to), static_cast<void const *>(from), k * sizeof(maptuple_t));
    }
    // One tuple's bytes, to a slot apart from its own.
    static void relocateone(maptuple_t * to, maptuple_t const * from) noexcept {
        std::memcpy(static_cast<void *>(to), static_cast<void const *>(from), sizeof(maptuple_t));
    }

    maptuple_t * p_ = nullptr;
    std::uint32_t n_ = 0;
    std::uint32_t cap_ = 0;
};

// A search key made ready once for a whole search, however many nodes it
// meets: a key of a plain integer type as its number, any other with its
// type's descriptor, a string also with its order prefix.
struct KVN_API mapprobe_t {
    // Raises as curator_t::lookup for a key that is not of a plain integer
    // type and whose type has no descriptor.
    mapprobe_t(srtorder_t order, rvalue_t const & key)
        : key(key), order(order), type(key.gettypeid()), flip(order == sod_decreasing) {
        numeric = maptuple_t::numberof(key, number);
        if (!numeric) finddescriptor();
    }

    rvalue_t key;
    srtorder_t order;
    typeid_t type;
    // The values compare in decreasing order.
    bool flip;
    bool numeric = false;
    // A string key in either sort order, its prefix in number.
    bool prefixed = false;
    // Whether values of the type compare at all (always for a number).
    bool comparable = true;
    // What a tuple of the key keeps as its number.
    std::int64_t number = 0;
    // Null for a number.
    curator_t const * curator = nullptr;

private:
    void finddescriptor();
};

class KVN_API mapnode_t : public vector_t {
    KVN_IDENTITY(tid_mapnode)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static mapnode_t const & sample();
    // The positions first, then the ranks.
    static bias_t compare(mapnode_t const & a, mapnode_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(mapnode_t const & other) const noexcept;

    // The flag bits.
    static constexpr std::uint32_t leafflag = 1;
    static constexpr std::uint32_t rootflag = 2;
    static constexpr std::uint32_t validflag = 4;
    static constexpr std::uint32_t dirtyflag = 8;
    // The data index of a slot that names no datum.
    static constexpr std::uint32_t nodatum = 0xFFFFFFFFu;

    // ---- construction: no tuples, both links 0, no flags ----
    mapnode_t() noexcept : ct_(0), flags_(0), prevn_(0), nextn_(0), vnode_(0, 0), rank_(0) {}
    mapnode_t(std::uint32_t rank, pos_t const & vnode) noexcept
        : ct_(0), flags_(0), prevn_(0), nextn_(0), vnode_(vnode), rank_(rank) {}
    mapnode_t(mapnode_t const & other) = default;
    mapnode_t(mapnode_t && other) noexcept = default;
    ~mapnode_t() override;
    mapnode_t & operator=(mapnode_t const & other) = default;
    mapnode_t & operator=(mapnode_t && other) noexcept = default;

    // ---- flags ----
    bool isleaf() const noexcept { return (flags_ & leafflag) != 0; }
    bool isroot() const noexcept { return (flags_ & rootflag) != 0; }
    bool isvalid() const noexcept { return (flags_ & validflag) != 0; }
    bool isdirty() const noexcept { return (flags_ & dirtyflag) != 0; }
    bool getflag(std::uint32_t bits) const noexcept { return (flags_ & bits) != 0; }
    std::uint32_t getflags() const noexcept { return flags_; }
    void setflag(std::uint32_t bits, bool on) noexcept {
        if (on)
            flags_ |= bits;
        else
            flags_ &= ~bits;
        flags_ |= dirtyflag;
    }
    void setleaf(bool on) noexcept { setflag(leafflag, on); }
    void setroot(bool on) noexcept { setflag(rootflag, on); }
    void setrootleaf(bool root, bool leaf) noexcept {
        setflag(rootflag, root);
        setflag(leafflag, leaf);
    }
    void validate() noexcept { setflag(validflag, true); }
    // What setrootleaf(false, leaf) and validate do together: a valid node
    // below the root.
    void setbelowroot(bool leaf) noexcept {
        flags_ = (flags_ & ~(rootflag | leafflag)) | (leaf ? leafflag : 0) | validflag | dirtyflag;
    }
    void makedirty() noexcept { flags_ |= dirtyflag; }
    // Every tuple removed, the valid bit cleared.
    void invalidate() noexcept {
        removeall();
        flags_ &= ~validflag;
    }
    // Both links 0 (the node is not marked dirty).
    void setnilinks() noexcept { prevn_ = nextn_ = 0; }

    // ---- position, rank and count ----
    pos_t const & getvnode() const noexcept { return vnode_; }
    void setvnode(pos_t const & p) noexcept;
    std::uint32_t getverid() const noexcept { return vnode_.getsegment(); }
    std::uint32_t getnumber() const noexcept { return vnode_.getoffset(); }
    std::uint32_t getct() const noexcept { return ct_; }
    void setct(std::uint32_t n) noexcept {
        ct_ = n;
        makedirty();
    }
    std::uint32_t getrank() const noexcept { return rank_; }
    void setrank(std::uint32_t k) noexcept { rank_ = k; }
    static pos_t makevnode(std::uint32_t version, std::uint32_t node) noexcept { return pos_t(version, node); }

    // ---- capacity by rank K: inner node or leaf K-1 to K/2, root 3(K-1) to 0 ----
    // Each for a node of rank k, the root or not, as the members below
    // give them for this node.
    static std::uint32_t maxctof(std::uint32_t k, bool root) noexcept {
        if (k == 0) return 0;
        return root ? 3 * (k - 1) : k - 1;
    }
    static std::uint32_t minctof(std::uint32_t k, bool root) noexcept { return root ? 0 : k / 2; }
    static std::uint32_t rngctof(std::uint32_t k, bool root) noexcept {
        std::uint32_t const max = maxctof(k, root);
        std::uint32_t const min = minctof(k, root);
        return max <= min ? 0 : max - min;
    }
    static std::uint32_t ct50of(std::uint32_t k, bool root) noexcept { return minctof(k, root) + rngctof(k, root) / 2; }
    std::uint32_t getmaxct() const noexcept { return maxctof(rank_, isroot()); }
    std::uint32_t getminct() const noexcept { return minctof(rank_, isroot()); }
    std::uint32_t getrngct() const noexcept { return rngctof(rank_, isroot()); }
    std::uint32_t getct50() const noexcept { return ct50of(rank_, isroot()); }
    std::uint32_t getct75() const noexcept { return getminct() + (3 * getrngct()) / 4; }
    bool isfull() const noexcept { return ct_ == getmaxct(); }
    bool issparse() const noexcept { return ct_ <= getct50(); }
    bool isempty() const noexcept { return ct_ == 0; }
    std::uint32_t getroom() const noexcept { return ct_ >= getmaxct() ? 0 : getmaxct() - ct_; }
    bool hasroom(std::uint32_t n) const noexcept { return getroom() >= n; }

    // ---- indices ----
    bool isbad(std::uint32_t i) const noexcept { return i >= ct_; }
    bool isfirst(std::uint32_t i) const noexcept { return ct_ > 0 && i == 0; }
    bool islast(std::uint32_t i) const noexcept { return ct_ > 0 && i == ct_ - 1; }
    // A leaf, the key index below the count and the data index all ones or
    // below that key's data count.
    bool hascursor(pos_t const & slot) const;

    // ---- checks ----
    void chkisleaf() const;                   // err_position
    void chkisnotleaf() const;                // err_position
    void chkinsertat(std::uint32_t i) const;  // err_index when i > count
    void chkisnotbad(std::uint32_t i) const;  // err_index when i >= count
    void chkhasroom(std::uint32_t n) const;   // err_noroom

    // ---- links: a leaf's neighbours, an inner node's children ----
    // The neighbour leaf's position, nil when the link is 0.
    pos_t getnextn() const noexcept;
    pos_t getprevn() const noexcept;
    void setnextn(pos_t const & p) noexcept;
    void setprevn(pos_t const & p) noexcept;
    std::uint32_t getnextnum() const noexcept { return nextn_; }
    std::uint32_t getprevnum() const noexcept { return prevn_; }
    // Child i of an inner node: 0 is prevn, i + 1 the tail of tuple i.
    pos_t getlchild(std::uint32_t i) const {
        if (i == 0) return pos_t(getverid(), prevn_);
        return getrchild(i - 1);
    }
    // Nil when i >= count.
    pos_t getrchild(std::uint32_t i) const {
        if (i >= ct_) return pos_t();
        return pos_t(getverid(), tuples_[i].tail);
    }
    // i 0 sets prevn; otherwise the tail of tuple i - 1, which needs i below
    // the count (err_index).
    void setlchild(std::uint32_t i, pos_t const & p);
    // The tail of tuple i (err_index unless i is below the count).
    void setrchild(std::uint32_t i, pos_t const & p);

    // ---- tuples ----
    // The key of tuple i (err_index outside).
    rvalue_t getkey(std::uint32_t i) const;
    // The data of tuple i as a vector of unions (err_index outside).
    vector_t getvect(std::uint32_t i) const;
    std::uint32_t getndata(std::uint32_t i) const;
    // Tuple i as a triple {key, data vector, child as xword_t}.
    triple_t gettuple(std::uint32_t i) const;

    // ---- capacity and shape ----
    void setcapacity(std::uint32_t n);
    void reserve(std::uint32_t n);
    // n opened slots before i (holding stale tuples until overwritten).
    void insertat(std::uint32_t i, std::uint32_t n);
    // A new tuple {key, no data or {datum}, 0} at i.
    void insertat(std::uint32_t i, rvalue_t const & key);
    void insertat(std::uint32_t i, rvalue_t const & key, rvalue_t const & datum);
    // n tuples dropped from the end; the new count.
    std::uint32_t truncate(std::uint32_t n);
    // The other's tuples after this node's; the old count, all ones when
    // they do not fit.
    std::uint32_t append(mapnode_t const & other);
    // A copy of the other's tuple j at the end; its index, all ones when j
    // is bad there.
    std::uint32_t append(mapnode_t const & other, std::uint32_t j);
    void removeall() noexcept {
        ct_ = 0;
        tuples_.clear();
        makedirty();
    }
    void remove(std::uint32_t i, std::uint32_t n);
    void release(std::uint32_t i, std::uint32_t & n);
    void release(std::uint32_t i, bool fromhead, bool & keygone, std::uint32_t & n);
    // The head of inner tuple i becomes key (node's key j): a separator
    // moves. err_position on a leaf, whose keys only insertion and removal
    // may change, so that its order holds; err_index for a bad i.
    void updatekey(std::uint32_t i, rvalue_t const & key);
    void updatekey(std::uint32_t i, mapnode_t const & node, std::uint32_t j);
    void update(std::uint32_t i, mapnode_t const & node, std::uint32_t j, std::uint32_t n);
    // Tuple i becomes the triple's key, data (a vector of unions; anything
    // else is no data) and child (an xword_t; anything else is 0).
    void update(std::uint32_t i, triple_t const & triple);

    // ---- data of a leaf's key ----
    // Order 0: with replace the data become {value}, else false (a key
    // without data takes the value either way); order 1 at the head; any
    // other order at the tail.
    bool insertdata(std::uint32_t i, rvalue_t const & value, seqorder_t seq, bool replace);
    void updatedata(std::uint32_t i, rvalue_t const & value, std::uint32_t & n);
    void purgedata(std::uint32_t i, std::uint32_t & n);
    bool replacedata(pos_t const & slot, rvalue_t const & value);
    bool deletedata(pos_t const & slot, keyopt_t keyopt, bool & removed, bool & counted, bool & changed);
    bool querypurge(pos_t const & slot, keyopt_t keyopt, union_t & key) const;
    void fetchdata(pos_t const & slot, union_t & key, union_t & datum) const;
    std::uint32_t gettupleid(pos_t const & slot) const;
    static vector_t makevect(rvalue_t const & value);
    // j all ones: true, when the vector holds no data (else err_state);
    // otherwise false, j a valid index of the vector (else err_index).
    static bool nulldata(vector_t const & data, std::uint32_t j);

    // ---- walks inside the node: slot results, nil (key index all ones)
    // when the step leaves the node ----
    static bool isnilslot(pos_t const & slot) noexcept { return slot.getsegment() == pos_t::nilword; }
    pos_t keyfirst(union_t & key) const;
    pos_t keylast(union_t & key) const;
    pos_t keynext(pos_t const & slot, union_t & key) const;
    pos_t keyprev(pos_t const & slot, union_t & key) const;
    pos_t movefirst(union_t & key, union_t & datum) const;
    pos_t movelast(union_t & key, union_t & datum) const;
    pos_t movenext(pos_t const & slot, union_t & key, union_t & datum) const;
    pos_t moveprev(pos_t const & slot, union_t & key, union_t & datum) const;
    pos_t fetchnext(pos_t const & slot, union_t & datum) const;
    pos_t fetchprev(pos_t const & slot, union_t & datum) const;
    pos_t fetchfirst(std::uint32_t i, union_t & datum) const;
    pos_t fetchlast(std::uint32_t i, union_t & datum) const;
    pos_t getfirstd(std::uint32_t i) const;
    pos_t getlastd(std::uint32_t i) const;
    pos_t gettuplekey(std::uint32_t i, union_t & key) const;

    // ---- search ----
    // Binary search for key in the order: equal at index, less (the key
    // belongs before index) or greater (after it); undetermined with index
    // 0 when the key's type cannot be compared. An empty node answers less
    // at 0.
    bias_t bsearch(srtorder_t order, rvalue_t const & key, std::uint32_t & index) const;
    // The same for a key made ready: a number is searched inline.
    bias_t bsearch(mapprobe_t const & probe, std::uint32_t & index) const {
        index = 0;
        if (!probe.numeric) return dsearch(probe, index);
        if (ct_ == 0) return bias_t(cmp_lt);
        return nsearch(probe.flip, probe.type, probe.number, index);
    }
    // Keys of different types order by type number in every order; keys of
    // one type by the type's three-way test in the order.
    static bias_t bcompare(srtorder_t order, rvalue_t const & a, rvalue_t const & b);

    // ---- serialised form: position; rank, count, flags, next, previous;
    // the tuples (key type and key; in a leaf the data count and each
    // datum's type and value; the tail's type and child number) ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the node and pos unchanged, for data cut short, a count
    // the bytes left cannot hold, a child whose type is not xword_t or a
    // key or datum that cannot be read. A type number without descriptor,
    // or of a type whose values cannot be read, raises and also leaves both
    // alone.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    friend class map_t;
    // bsearch for a key of a plain integer type, of the given number, in a
    // node of at least one tuple.
    bias_t nsearch(bool flip, typeid_t t, std::int64_t number, std::uint32_t & index) const noexcept;
    // The binary search of nsearchin and psearch, over a node of at least
    // one tuple: probe(tuple, more) is true when the key equals the tuple,
    // else sets more to whether the key lies after it in the map's order.
    // index is where the search ends, and the answer how the key stands to
    // that tuple.
    template <class Probe>
    cmp_t searchloop(std::uint32_t & index, Probe probe) const noexcept;
    // nsearch in one order (flip: decreasing).
    template <bool flip>
    cmp_t nsearchin(typeid_t t, std::int64_t number, std::uint32_t & index) const noexcept;
    // The child (0 to the count) that nsearchin's answer leads to, 0 for an
    // empty node; with exact, the index of the key it finds equal, nokey for
    // none.
    template <bool flip, bool exact>
    std::uint32_t nsearchto(typeid_t t, std::int64_t number) const noexcept;
    // The number of the n tuples from j that a key of the given number is
    // not before (it equals or follows them), which for tuples in order is
    // how many of them nsearchto<flip, false> steps right of or finds equal.
    // Each tuple is one test without a branch. REQUIRES: j + n at most the
    // count.
    template <bool flip>
    std::uint32_t nrightof(typeid_t t, std::int64_t number, std::uint32_t j, std::uint32_t n) const noexcept;
    // The probes of nsearchto and nchildof: the byte offset of the key equal
    // to the number, else of the first key past it.
    struct nprobed_t {
        std::ptrdiff_t offset;
        maptuple_t const * equal;  // null when no key is equal
    };
    template <bool flip>
    nprobed_t nprobes(typeid_t t, std::int64_t number) const noexcept;
    static constexpr std::uint32_t nokey = 0xFFFFFFFFu;
    // The size of a tuple, a power of two, and the index of the tuple at a
    // byte offset into the tuples.
    static constexpr std::ptrdiff_t tuplesize = sizeof(maptuple_t);
    static_assert((tuplesize & (tuplesize - 1)) == 0 && tuplesize == alignof(maptuple_t));
    static std::uint32_t tupleindex(std::ptrdiff_t offset) noexcept {
        return std::uint32_t(std::size_t(offset) / std::size_t(tuplesize));
    }
    // The number of the child that nsearchto<flip, false> leads to, read
    // once the search ends: the tail of the key just before its place, prevn
    // at index 0 (the search's loop keeps no link of its own, which would
    // hold a register and a store at every step).
    template <bool flip>
    std::uint32_t nchildof(typeid_t t, std::int64_t number) const noexcept;
    // The slot of the first datum of key i of n data, and of its last one.
    static pos_t firstof(std::uint32_t i, std::uint32_t n) noexcept { return pos_t(i, n == 0 ? nodatum : 0); }
    static pos_t lastof(std::uint32_t i, std::uint32_t n) noexcept { return pos_t(i, n == 0 ? nodatum : n - 1); }
    // bsearch for any other key, through its descriptor.
    bias_t dsearch(mapprobe_t const & probe, std::uint32_t & index) const;
    // dsearch for a string key with its prefix, in one order (flip:
    // decreasing), in a node of at least one tuple: the prefixes decide,
    // and only a key that ties on its prefix is compared as a string.
    template <bool flip>
    bias_t psearch(mapprobe_t const & probe, std::uint32_t & index) const noexcept;
    // The number of the child an inner node's search leads to: left of
    // tuple i for less, right of it otherwise. REQUIRES: i below the count,
    // or 0 with less.
    std::uint32_t childnumof(bias_t b, std::uint32_t i) const noexcept {
        assert(i < ct_ || (i == 0 && b.lt()));
        std::uint32_t const k = b.lt() ? i : i + 1;
        return k == 0 ? prevn_ : tuples_[k - 1].tail;
    }
    // The tuple i for reading and writing, without index checks.
    maptuple_t const & at(std::uint32_t i) const noexcept { return tuples_[i]; }
    maptuple_t & refat(std::uint32_t i) noexcept { return tuples_[i]; }
    std::uint32_t tailof(std::uint32_t i) const noexcept { return tuples_[i].tail; }
    void settail(std::uint32_t i, std::uint32_t node) noexcept {
        tuples_[i].tail = node;
        makedirty();
    }
    // Child i for i up to the count, without the setter's quirk.
    void setchild(std::uint32_t i, std::uint32_t node) noexcept {
        assert(i <= ct_);
        if (i == 0)
            prevn_ = node;
        else
            tuples_[i - 1].tail = node;
        makedirty();
    }
    // Tuple i becomes a separator: the key of from (with the number it
    // keeps, copied or moved), no data and the child.
    void setseparator(std::uint32_t i, maptuple_t const & from, std::uint32_t child) {
        refat(i).key = from.key;
        endseparator(i, from, child);
    }
    void setseparator(std::uint32_t i, maptuple_t && from, std::uint32_t child) noexcept {
        refat(i).key = std::move(from.key);
        endseparator(i, from, child);
    }
    // What both forms do once the key is in: from's number, no data, the child.
    void endseparator(std::uint32_t i, maptuple_t const & from, std::uint32_t child) noexcept {
        maptuple_t & t = refat(i);
        t.numeric = from.numeric;
        t.number = from.number;
        // A tuple of an inner node holds no data: most often there is none to drop.
        if (t.data.getcount() != 0) t.data.clear();
        t.tail = child;
        makedirty();
    }
    // A new tuple {key, {datum} or no data for null, 0} at i, built in
    // the slot opened for it: a key or datum that cannot be copied raises
    // with the node as it was. probe, when not null, is the search key made
    // ready for key, whose number the tuple takes.
    void openat(std::uint32_t i, rvalue_t const & key, rvalue_t const * datum, mapprobe_t const * probe = nullptr);
    // The other's tuples moved after this node's; the other keeps its count
    // with emptied tuples, to be refilled or given back.
    void takeall(mapnode_t & other);
    // n tuples moved from the other's index j into this node from index 0,
    // the count becoming n.
    void takefrom(mapnode_t & other, std::uint32_t j, std::uint32_t n);
    // j all ones: true, when the data are none (else err_state); otherwise
    // false, j a valid index of the data (else err_index).
    static bool nulldata(mapdata_t const & data, std::uint32_t j);
    bool packtuple(packetbuf_t & out, std::uint32_t i) const;
    bool unpacktuple(packetbuf_t const & pb, std::uint32_t & pos, bool leaf, maptuple_t & out) const;
    static bool unpackvalue(packetbuf_t const & pb, std::uint32_t & pos, union_t & out);

    // The node's tuples, at least the count of them (any past it are stale);
    // the vector the node derives from stays empty.
    maprun_t tuples_;

    // What a search or a walk reads of a node (the tuples' address, the
    // count, the flags and the links) lies in the 32 bytes after the
    // vector's own 16, so that a node of the store, whose storage is
    // aligned to 16 bytes at least, keeps them in one cache line in most
    // of its alignments; its position and rank come last.
    std::uint32_t ct_;
    std::uint32_t flags_;
    std::uint32_t prevn_;
    std::uint32_t nextn_;
    pos_t vnode_;
    std::uint32_t rank_;
};

// The counters of a map, in their serialised order.
struct mapinfo_t {
    std::uint32_t depth = 0;       // levels below the root walked by the last insertion
    std::uint32_t maxdepth = 0;    // the largest depth seen
    std::uint32_t nodeallocs = 0;  // nodes taken from the store
    std::uint32_t nodefrees = 0;   // nodes given back
    std::uint32_t keyadds = 0;     // keys inserted
    std::uint32_t keyremoves = 0;  // keys removed
    std::uint32_t dataedits = 0;   // changes to the data of existing keys
    std::uint32_t datacount = 0;   // data held
};

class KVN_API map_t : public vector_t {
    KVN_IDENTITY(tid_map)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static map_t const & sample();
    // The names alone: two maps of one name are equal whatever they hold.
    static bias_t compare(map_t const & a, map_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(map_t const & other) const noexcept { return name_.comparewith(other.name_); }

    // The attribute bits.
    static constexpr std::uint32_t attrnewestfirst = 1;
    static constexpr std::uint32_t attrnewestlast = 2;
    static constexpr std::uint32_t attrincreasing = 4;
    // The rank that rank 0 stands for, the smallest one accepted and the
    // largest (beyond it a root's fill would not fit 32 bits).
    static constexpr std::uint32_t defaultrank = 7;
    static constexpr std::uint32_t maxrank = 0x01000000u;

    // ---- construction ----
    // Uncreated.
    map_t() noexcept;
    // Created (err_range when createmap refuses).
    map_t(srtorder_t sort, seqorder_t seq, std::uint32_t rank);
    map_t(string_t const & name, srtorder_t sort, seqorder_t seq, std::uint32_t rank);
    map_t(map_t const & other) noexcept = default;
    map_t(map_t && other) noexcept = default;
    ~map_t() override;
    map_t & operator=(map_t const & other) = default;
    map_t & operator=(map_t && other) noexcept = default;

    // Rank 0 is 7; ranks 1 to 6 and above maxrank, sort order 0 and a map
    // already created are refused (false).
    bool createmap(srtorder_t sort, seqorder_t seq, std::uint32_t rank);
    // A created map purged first (its keys and data gone), then createmap.
    bool recreatemap(srtorder_t sort, seqorder_t seq, std::uint32_t rank);
    // Back to uncreated: every key, datum and node let go, the counters 0;
    // the name stays.
    void purgemap() noexcept;

    // ---- queries ----
    bool hasdata() const noexcept { return root_.isvalid(); }
    srtorder_t getsortorder() const noexcept {
        return (attributes_ & attrincreasing) ? sod_increasing : sod_decreasing;
    }
    bool isincr() const noexcept { return getsortorder() == sod_increasing; }
    bool isdecr() const noexcept { return getsortorder() == sod_decreasing; }
    seqorder_t getseqorder() const noexcept;
    bool hasdups() const noexcept { return getseqorder() != seq_unique; }
    bool getattribute(std::uint32_t bits) const noexcept { return (attributes_ & bits) != 0; }
    std::uint32_t getrank() const noexcept { return rank_; }
    string_t const & getname() const noexcept { return name_; }
    // The name that compare and the copies test.
    void setname(string_t const & s) { name_ = s; }
    mapinfo_t const & getinfo() const noexcept { return info_; }
    mapnode_t const & getroot() const noexcept { return root_; }
    mapnode_t const & getgb() const noexcept { return gb_; }
    std::uint32_t getnodecount() const noexcept { return nodecount_; }
    std::uint32_t getfreenode() const noexcept { return freenode_; }
    std::uint32_t getkeycount() const noexcept { return info_.keyadds - info_.keyremoves; }
    bool isempty() const noexcept { return getkeycount() == 0; }
    // The node at a position: the root for node 0, else the store's; err_position for a bad position.
    mapnode_t const & getnode(pos_t const & p) const;

    // ---- changes ----
    // Every member that takes a key raises as curator_t::lookup (err_typeid)
    // for a key whose type has no descriptor. A key whose type does not
    // compare is refused: false while the map is one leaf (an empty map
    // takes any one key), err_range once it has inner nodes. A key or datum
    // that cannot be copied
    // raises with the map holding what it held. A change leaves no cursor
    // of the map valid.
    //
    // The key without a datum: true when it is new or there already (with
    // replace, its data dropped); false for an uncreated map.
    bool insertkey(rvalue_t const & key, bool replace);
    // The key with the datum: a new key holds {datum}; a key without data
    // takes it in any sequence order; in seq_unique a key's datum is
    // replaced only with replace (else false), in the other orders the
    // datum joins the key's data as the newest. False for an uncreated map.
    bool insert(rvalue_t const & key, rvalue_t const & datum, bool replace);
    // The key with all its data; false when the map does not hold it.
    bool removekey(rvalue_t const & key);
    // The key's first (last) datum in the sequence order, the key with it
    // when it held at most one; false when the map does not hold the key.
    bool removefirst(rvalue_t const & key);
    bool removelast(rvalue_t const & key);
    // Every key with its data, the map staying created; true for an
    // uncreated map, false only when a key the walk finds cannot be removed.
    bool removeall();
    // The datum at the cursor. When it is the key's only datum, or the
    // cursor names a key without data, opt says what happens to the key
    // (keyopt_t); kop_raise raises err_state and an option outside the set
    // err_range. The cursor becomes nil. False for a cursor that names no
    // valid node of the map and for a cursor on datum 0 of a key holding
    // one datum that names another; err_position for a cursor on an inner
    // node, err_index for an index outside the leaf or the key's data.
    bool removeat(pospos_t & cursor, keyopt_t opt);
    // The key's data dropped, the key kept; false when the map does not
    // hold the key.
    bool prune(rvalue_t const & key);
    // The key's data become {datum}; false when the map does not hold it.
    bool update(rvalue_t const & key, rvalue_t const & datum);
    // The datum at the cursor becomes datum; false for a cursor that names
    // no datum of a valid leaf of the map (a slot without datum included).
    bool replace(pospos_t const & cursor, rvalue_t const & datum);

    // ---- exact-key searches ----
    // The keys raise and refuse as for the changes. A copy handed out of a
    // value that is not plain shares its block with the map (the union's
    // own copy on write keeps the map's value as it is); a plain value is
    // written over a union already of its type.
    static pospos_t nilcursor() noexcept { return pospos_t(); }
    // Whether the map holds the key (false for an uncreated map).
    bool findkey(rvalue_t const & key) const;
    // findkey, n the key's data count when it is held (else untouched).
    bool finddups(rvalue_t const & key, std::uint32_t & n) const;
    // The cursor on the key's first (last) datum, a copy of it in datum
    // (emptied for a key without data, whose cursor names no datum); nil,
    // datum untouched, when the map does not hold the key.
    pospos_t findfirst(rvalue_t const & key, union_t & datum) const;
    pospos_t findlast(rvalue_t const & key, union_t & datum) const;
    // The cursor on the key's first datum (with first) or its last; false, the
    // cursor untouched, when the map does not hold the key.
    bool locate(rvalue_t const & key, bool first, pospos_t & cursor) const;
    // The cursor on the next (previous) datum of its own key, a copy of it
    // in datum; false with the cursor nil past the key's data and for a
    // cursor that names no valid leaf of the map.
    bool findnext(pospos_t & cursor, union_t & datum) const;
    bool findprev(pospos_t & cursor, union_t & datum) const;
    // A copy of the key, the datum (emptied for a slot without datum) or
    // both at the cursor. False for a cursor that names no valid node of
    // the map; err_position for one on an inner node, err_index for an
    // index outside the leaf or the key's data, err_state for a slot
    // without datum on a key that has data.
    bool lkpkey(pospos_t const & cursor, union_t & key) const;
    bool lkpdata(pospos_t const & cursor, union_t & datum) const;
    bool lookup(pospos_t const & cursor, union_t & key, union_t & datum) const;
    // Whether the cursor names a slot of a valid leaf of the map: a key
    // index below the leaf's count, the data index all ones or below that
    // key's data count.
    bool findcursor(pospos_t const & cursor) const;

    // ---- walks in the map's order ----
    // The key walks visit each key once, the cursor on its first datum
    // (keylast on its last); the datum walks visit each datum of each key,
    // a key without data once with datum emptied. The first and last
    // answer nil, the unions untouched, for an uncreated or empty map; a
    // step answers false with the cursor nil past the end and for a cursor
    // that names no valid leaf of the map. A walk that reaches a node that
    // is not valid raises err_range. Copies are handed out as the searches
    // hand them.
    pospos_t keyfirst(union_t & key) const;
    pospos_t keylast(union_t & key) const;
    bool keynext(pospos_t & cursor, union_t & key) const;
    bool keyprev(pospos_t & cursor, union_t & key) const;
    pospos_t movefirst(union_t & key, union_t & datum) const;
    pospos_t movelast(union_t & key, union_t & datum) const;
    bool movenext(pospos_t & cursor, union_t & key, union_t & datum) const;
    bool moveprev(pospos_t & cursor, union_t & key, union_t & datum) const;

    // ---- natural (increasing) order, whatever the map's order ----
    // The walks above, from the smallest key up (moveup) or the largest
    // down (movedown), whichever end of the map's order that is.
    pospos_t keymin(union_t & key) const;
    pospos_t keymax(union_t & key) const;
    pospos_t movemin(union_t & key, union_t & datum) const;
    pospos_t movemax(union_t & key, union_t & datum) const;
    bool moveup(pospos_t & cursor, union_t & key, union_t & datum) const;
    bool movedown(pospos_t & cursor, union_t & key, union_t & datum) const;
    // The smallest key above, the largest below, the smallest at or above
    // and the largest at or below the key; the bounded forms also need the
    // key found to lie within [lo, hi]. In a map of decreasing order each
    // answers the same natural-order neighbour among keys of one type.
    pospos_t keysucc(rvalue_t const & key, union_t & found) const;
    pospos_t keypred(rvalue_t const & key, union_t & found) const;
    pospos_t searchmin(rvalue_t const & key, union_t & found) const;
    pospos_t searchmax(rvalue_t const & key, union_t & found) const;
    pospos_t searchmin(rvalue_t const & lo, rvalue_t const & hi, union_t & found) const;
    pospos_t searchmax(rvalue_t const & lo, rvalue_t const & hi, union_t & found) const;

    // ---- copying and bulk transfer ----
    // Every key of src with its data inserted into this map, in src's
    // order, as insert and insertkey take them (a key they refuse is left
    // out). False, nothing copied, for src this map; copymap also for
    // either map uncreated and for maps of one name.
    bool copymap(map_t const & src, bool replace);
    bool copydata(map_t const & src, bool replace);
    // This uncreated map created with src's orders and rank, then holding
    // src's keys and data. False, this map unchanged, for src this map or
    // uncreated, a map of src's name or a map created already.
    bool clonemap(map_t const & src);
    // The items taken as pairs {key, datum}: an empty datum, or a last key
    // without one, inserts the key alone, and an empty key is refused.
    // items becomes the pairs refused. False, items untouched, for an
    // uncreated map or no items.
    bool upload(variant_t & items, bool replace);
    // Each item inserted as a datum of key (an empty item inserts the key
    // alone); data becomes the items refused. False, data untouched, for an
    // uncreated map or no data.
    bool upldata(rvalue_t const & key, variant_t & data, bool replace);
    // A created map without keys given n keys at once, keys[i] with the
    // datum data[i] (an empty union, or data null: the key alone), their
    // values moved in (the unions are left empty or as they were). The keys
    // come strictly in the map's order; each level is cut into as few nodes
    // as hold it, shared evenly, each of which insertions could have left,
    // and the counters count n insertions. A reader that has its keys in
    // order, or can sort them, so builds the nodes once instead of walking
    // down and splitting for every key. False, nothing taken, for a map not
    // created or holding keys, an empty key, or keys out of order or equal.
    bool buildinorder(union_t * keys, union_t * data, std::uint32_t n);
    // out emptied, then the key's data from its first, each after a copy of
    // the key when withkey, up to count data (all ones: all). False for an
    // uncreated map, count 0 or a key the map does not hold.
    bool dnldata(rvalue_t const & key, bool withkey, std::uint32_t count, variant_t & out) const;
    // out emptied, then the keys from the smallest (fromlow) or the largest
    // in natural order moved into it with their data, as dnldata with the
    // key gives them, a whole key at a time until out holds count items or
    // more (all ones: every key). False when out stays empty.
    bool download(bool fromlow, std::uint32_t count, variant_t & out);
    // The keys after key in natural order, upward or downward, with their
    // data (and removed when remove is set), up to count items.
    bool fetchnext(bool up, bool remove, std::uint32_t count, rvalue_t const & key, variant_t & out);
    // The same from the smallest (up) or largest key, that key included.
    bool fetchfirst(bool up, bool remove, std::uint32_t count, variant_t & out);

    // ---- serialised form: name, root, gather node, twelve words, the store's
    // nodes ----
    // The form appended to pb; false, pb unchanged, when append is false or
    // a key or datum cannot be written.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Reads into temporaries and takes them only when the whole map reads
    // and its structure holds: counts within the bytes, every link inside
    // the store, no node reached twice, leaves at one depth and chained in
    // order, keys ordered, fills within the rank's bounds, the free chain
    // without loops. False, with the map and pos unchanged, otherwise.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

    // The order of the leaves the walks keep: recorded by a walk from the
    // first key to the last in the map's order, forgotten by each change
    // that takes or gives back a node. For tests and benchmarks.
    mapleaforder_t const & getleaforder() const noexcept { return leaves_; }

    // Whether the tree's invariants hold (what deserialize checks): for
    // tests and for readers of outside data.
    bool checkstructure() const;

protected:
    // The state of a walk down for one insertion or removal.
    struct mapsctx_t {
        bool found = false;
        bool leftmost = false;
        std::uint32_t depth = 0;
        pos_t node;
        std::uint32_t index = 0;
    };
    // The nodes gathered for a split or a merge. While pending, the gather
    // node holds only the count of the tuples gathered, which still lie in
    // the children and between them in the parent (at index first).
    struct mapgctx_t {
        bool inserting = false;
        bool pending = false;
        // The nodes gathered; once scattered, the nodes the scatter left,
        // the parent's children from first.
        std::uint32_t count = 0;
        mapnode_t * nodes[4] = {nullptr, nullptr, nullptr, nullptr};
        std::uint32_t counts[4] = {0, 0, 0, 0};
        mapnode_t * parent = nullptr;
        std::uint32_t first = 0;
    };

    pos_t allocvnode();
    void deallocvnode(pos_t const & p);
    mapnode_t & assign(pos_t const & p);
    mapnode_t & loadnode(pos_t const & p) {
        if (!initassign() || isbadvn(p)) bailout();
        mapnode_t & n = refnodeat(p.getoffset());
        if (!n.isvalid()) bailout();
        return n;
    }
    // The hook and the store made this map's own (copied when shared), once
    // for a change that then reaches its nodes through heldnode.
    void claimstore() {
        if (!initassign()) bailout();
        // Most often the store is the map's own already and is not looked up.
        if (getrefc() != 1) static_cast<void>(refeltaddr(0));
    }
    // loadnode for a change whose store is this map's own already (a
    // loadnode or claimstore made it so): the same checks of the position
    // and the node, without the hook and the copy-on-write test.
    mapnode_t & heldnode(pos_t const & p) {
        if (isbadvn(p)) bailout();
        mapnode_t & n = storenode(p.getoffset());
        if (!n.isvalid()) bailout();
        return n;
    }
    pos_t loadchildof(mapnode_t const & node, rvalue_t const & key, bias_t & bias, std::uint32_t & i) const;
    pos_t loadchildof(mapnode_t const & node, mapprobe_t const & probe, bias_t & bias, std::uint32_t & i) const {
        bias = node.bsearch(probe, i);
        if (bias.nd()) return pos_t();
        return pos_t(node.getverid(), node.childnumof(bias, i));
    }
    bool isroot(pos_t const & p) const noexcept { return p == pos_t(0, 0); }
    bool isbadvn(pos_t const & p) const noexcept { return p.getsegment() != 0 || p.getoffset() >= nodecount_; }
    void chkisvalid(pos_t const & p) const;
    virtual bool initassign() { return true; }
    virtual void unassign(mapnode_t &) {}

private:
    void resetstate() noexcept;
    // Node n of the store (the root for 0), read straight from its storage.
    // REQUIRES: n below the node count.
    mapnode_t const & nodeat(std::uint32_t n) const {
        if (n == 0) return root_;
        return *static_cast<mapnode_t const *>(arrayimpl_t::getptrofelt(getimpl(), n));
    }
    mapnode_t & refnodeat(std::uint32_t n) {
        if (n == 0) return root_;
        return *static_cast<mapnode_t *>(refeltaddr(n));
    }
    // Node n of the store, not the root, for reading: the store's pitch is
    // the size of a node, a power of two, so its address is one shift away
    // from the storage's. REQUIRES: n not 0 and below the node count.
    mapnode_t const & storeat(std::uint32_t n) const noexcept {
        arrayimpl_t const * const store = getimpl();
        assert(n != 0 && n < nodecount_ && arrayimpl_t::getpitch(store) == sizeof(mapnode_t));
        return static_cast<mapnode_t const *>(arrayimpl_t::getptrofelt(store, 0))[n];
    }
    static_assert((sizeof(mapnode_t) & (sizeof(mapnode_t) - 1)) == 0);
    // Node n of a store that is this map's own already, by address.
    mapnode_t & storenode(std::uint32_t n) noexcept { return const_cast<mapnode_t &>(nodeat(n)); }
    [[noreturn]] static void bailout();
    static void updatesctx(mapsctx_t & sctx, pos_t const & node, std::uint32_t i, bias_t bias);

    // Insertion and removal.
    bool preinsert();
    void splitroot();
    // The store grown (doubling) until it keeps free the slots an insertion
    // may take. The store's slot count is kept from the last check, as long
    // as the store is the same block, so that most insertions do not count
    // it again; refitstore, taken when the block changed or the kept count
    // falls short, counts it and grows the store when it must.
    void fitstore() {
        if (height_ == unknownheight) height_ = height();
        if (getimpl() != storeimpl_ || std::uint64_t(nodecount_) + storeneed(height_) > storeslots_)
            refitstore(storeneed(height_));
    }
    // The store grown until it keeps need slots free past the nodes in use,
    // and its block and slot count kept.
    void refitstore(std::uint64_t need);
    // The free slots an insertion into a tree of height h may take: four
    // for a root split and one for each level below it, at least seven.
    static constexpr std::uint32_t storespare = 7;
    static std::uint32_t storeneed(std::uint32_t h) noexcept { return h + 6 > storespare ? h + 6 : storespare; }
    // The levels below the root, walked down the leftmost children.
    std::uint32_t height() const;
    bool insertany(rvalue_t const & key, rvalue_t const * datum, bool replace);
    mapnode_t * insertwalk(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx);
    // The walk down from root to the leaf for a numeric probe of one order.
    template <bool flip>
    mapnode_t * numericwalk(mapnode_t & root, mapprobe_t const & probe, mapsctx_t & sctx);
    // The walk's step when the child for the key, at index i of node's
    // search, is full: the child split, the child for the key found again.
    mapnode_t * splitchild(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx, std::uint32_t i);
    // The child the walk goes on to after a scatter below node (whose
    // scattered nodes are node's children from first on), the walk's state
    // set to it. With counted, a number's child is found by testing only
    // the new separators between the scattered nodes, without a branch;
    // the removal's walk takes that. The insertion's walk searches the
    // node again, which measured faster there: the predicted branches of
    // a search let the walk start on the next level before the tests end.
    mapnode_t * childafter(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx, mapgctx_t const & gctx,
                           std::uint32_t first, bool counted);
    // probe is null only for an empty leaf, which is not searched.
    bool insertleaf(mapnode_t & leaf, mapprobe_t const * probe, rvalue_t const & key, rvalue_t const * datum,
                    bool replace, mapsctx_t const & sctx);
    enum class removal_t { key, first, last };
    bool removeany(rvalue_t const & key, removal_t how);
    // One level of a removal's walk down: the child the key leads to,
    // gathered with its neighbours first when it holds sparse tuples or
    // fewer (sparsefill, found once for the walk).
    mapnode_t * removewalk(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx, std::uint32_t sparse);
    // The fill at or below which the walk of a removal gathers a child:
    // issparse of a node of the map's rank below the root.
    std::uint32_t sparsefill() const noexcept { return mapnode_t::ct50of(rank_, false); }
    void gatherroot(mapgctx_t & gctx);
    std::uint32_t gather(mapnode_t & node, mapgctx_t & gctx, std::uint32_t i);
    // The tuples of a pending gather moved into the gather node.
    void fillgb(mapgctx_t & gctx);
    // The number of nodes (1 to 4) a scatter shares the gathered tuples
    // over and their counts, without taking or giving back any; 0 when no
    // number of nodes holds them.
    std::uint32_t planbufs(mapgctx_t const & gctx, bool leaflevel, std::uint32_t counts[4]) const;
    // The fill bounds of m nodes gathered at one level: at most upper(m),
    // at least lower(m) tuples.
    struct fillbounds_t {
        std::uint32_t a, b, s, u;
        std::uint64_t upper(std::uint32_t m) const noexcept { return std::uint64_t(m - 1) * u + b; }
        std::uint64_t lower(std::uint32_t m) const noexcept { return std::uint64_t(m - 1) * s + a; }
    };
    fillbounds_t fillbounds(mapgctx_t const & gctx, bool leaflevel) const;
    // The nodes of planbufs, taken from the store or given back; err_noroom
    // when no number of nodes holds the tuples.
    std::uint32_t assignbufs(mapgctx_t & gctx, bool leaflevel);
    // One node taken from the store as node n, or the last of n given back.
    void takebuf(mapgctx_t & gctx, std::uint32_t n, bool leaflevel);
    void givebackbuf(mapgctx_t & gctx, std::uint32_t n, bool leaflevel);
    // The tuples of a pending gather shared out over n nodes in place; an
    // inner level passes them through the parent's separators from index i.
    // Node j is to hold want[j] tuples, for j below n or the gathered count,
    // the larger (those past n none).
    void redistribute(mapgctx_t & gctx, std::uint32_t n, std::uint32_t const want[4], bool leaflevel,
                      mapnode_t & parent, std::uint32_t i);
    // redistribute over m nodes.
    template <std::uint32_t m>
    void redistributeover(mapgctx_t & gctx, std::uint32_t const want[4], bool leaflevel, mapnode_t & parent,
                          std::uint32_t i);
    void scatter(mapnode_t & parent, std::uint32_t i, mapgctx_t & gctx);
    // The two ways of scatter: the pending gather shared out in place over
    // the n nodes planbufs chose, and the gather node's tuples shared out.
    void scatterinplace(mapnode_t & parent, std::uint32_t i, mapgctx_t & gctx, std::uint32_t n);
    void scatterfilled(mapnode_t & parent, std::uint32_t i, mapgctx_t & gctx);
    // At an inner level, the last tuple of the last node gathered moved up
    // to a new separator after it, whose child becomes the first of the
    // node taken after it.
    void splitoff(mapnode_t & parent, std::uint32_t i, mapgctx_t const & gctx);
    // At an inner level, the separator after the last of n nodes moved down
    // into it with the only child of the emptied node after it, which goes.
    void mergeinto(mapnode_t & parent, std::uint32_t i, mapgctx_t const & gctx, std::uint32_t n);
    // The parent's separators from i made n - 1 from the count's, and at the
    // leaf level the leaf after the last node linked back to it.
    // REQUIRES: n is not the count.
    void refitparent(mapnode_t & parent, std::uint32_t i, mapgctx_t const & gctx, std::uint32_t n, bool leaflevel);
    // The flags of the n nodes of a scatter and of their parent; the count
    // becomes n.
    void endscatter(mapnode_t & parent, mapgctx_t & gctx, std::uint32_t n, bool leaflevel);
    void scatterroot(mapgctx_t & gctx);
    // The separator the walk found (sctx) made the leaf's first key, its
    // block shared. The walk claimed the store, so no node moves.
    void setseparator(mapsctx_t const & sctx, mapnode_t const & leaf);
    // The leaf for key, read-only; null for an uncreated map or empty root.
    mapnode_t const * findleaf(rvalue_t const & key) const;
    // The leaf for a key made ready. REQUIRES: data and a root not empty.
    mapnode_t const & findleaf(mapprobe_t const & probe) const;
    // The leaf holding key, its index there in i; null when the key is not
    // in the map. It and the walk for a number are inline in the searches
    // that take them, so that a search for a number makes no call.
    [[gnu::always_inline]] mapnode_t const * findexact(rvalue_t const & key, std::uint32_t & i) const;
    // findexact for a key that is not a number. REQUIRES: data and a root not empty.
    mapnode_t const * findexactany(rvalue_t const & key, std::uint32_t & i) const;
    // The walk down to a leaf, child(node) the number of the child each
    // inner node leads to. REQUIRES: data and a root not empty.
    template <class Child>
    [[gnu::always_inline]] mapnode_t const & walkdown(Child child) const;
    // findleaf and findexact for a key of a plain integer type, its number in
    // one order (flip: decreasing). REQUIRES: data and a root not empty.
    template <bool flip>
    [[gnu::always_inline]] mapnode_t const & numericleaf(typeid_t t, std::int64_t number) const;
    template <bool flip>
    [[gnu::always_inline]] mapnode_t const * numericexact(typeid_t t, std::int64_t number, std::uint32_t & i) const;
    // The leaf holding key, for writing, its index there in i; null when the
    // key is not in the map.
    mapnode_t * findkeyref(rvalue_t const & key, std::uint32_t & i);

    // Walk helpers. A node reached by a link for reading: err_range when the
    // link leaves the store or names a node that is not valid.
    mapnode_t const & viewnode(std::uint32_t n) const;
    mapnode_t const * cursornode(pospos_t const & cursor) const {
        if (!hasdata() || isbadvn(cursor.gethi())) return nullptr;
        mapnode_t const & node = nodeat(cursor.gethi().getoffset());
        return node.isvalid() ? &node : nullptr;
    }
    // The leaf a cursor names, when it is a valid leaf of the store; null
    // for any other cursor (the fast steps leave those to stepnext and stepprev).
    // A node of the store is {0, n} with n below the node count, which is 0
    // in a map without data: both halves are tested as one number.
    mapnode_t const * walkleaf(pospos_t const & cursor) const noexcept;
    // The node a neighbour link names when it is a valid node of the store
    // with tuples; null for link 0 and for any the fast steps leave alone.
    mapnode_t const * linkednode(std::uint32_t n) const noexcept;
    // The end of a fast step onto key k of the cursor's own leaf, tuple t:
    // the key written over key (or shared, when it is not plain) and,
    // unless datum is null, datum d over datum, the cursor's slot {k, d}
    // (its leaf stays: a step that stays in its leaf does not wait on the
    // leaf's position); false when either union cannot take a plain value
    // in place (the cursor is left alone; key may have taken its value).
    // REQUIRES: k below the count, d below the key's data count unless
    // datum is null.
    // Forced in line: each step's one landing is most of the step.
    [[gnu::always_inline]] static bool landin(maptuple_t const & t, std::uint32_t k, std::uint32_t d, pospos_t & cursor,
                                              union_t & key, union_t * datum) noexcept;
    // landin onto key k of another leaf, whose position the cursor takes.
    [[gnu::always_inline]] static bool landon(mapnode_t const & leaf, maptuple_t const & t, std::uint32_t k,
                                              std::uint32_t d, pospos_t & cursor, union_t & key,
                                              union_t * datum) noexcept;
    // The look-ahead of a walk that has just reached leaf, going forward
    // (else backward). The leaves of a map lie anywhere in memory, so a
    // walk would otherwise wait for a leaf's node and then for its tuples at
    // every crossing; a leaf of the default rank is walked in less time than
    // a line takes to come. With the leaves' order kept, the node nodeahead
    // leaves on is asked for and the tuples of the one tupleahead on, whose
    // node came in the meantime. Without it, only the links are there: the
    // tuples of the second leaf on (whose node the crossing before asked
    // for) and the node of the third. A forward crossing also records the
    // order while a walk from the first leaf is recording it. A prefetch
    // reads nothing and cannot fault; a link outside the store is left alone.
    template <bool forward>
    [[gnu::always_inline]] void lookahead(mapnode_t const & leaf) const noexcept;
    template <bool forward>
    [[gnu::always_inline]] void orderahead(std::uint32_t place) const noexcept;
    static constexpr std::uint32_t nodeahead = 8;
    static constexpr std::uint32_t tupleahead = 4;
    // Up to walkahead of a leaf's tuples asked for; the lines of a node a
    // crossing reads asked for.
    [[gnu::always_inline]] static void asktuples(mapnode_t const & leaf) noexcept;
    [[gnu::always_inline]] static void asknode(mapnode_t const & node) noexcept;
    static constexpr std::uint32_t walkahead = 8;
    // The steps of keynext and movenext, and of keyprev and moveprev, that
    // these do not take in line (see adtmapinl.h), each called rather than
    // copied into the walk.
    bool keynextstep(pospos_t & cursor, union_t & key) const;
    bool keyprevstep(pospos_t & cursor, union_t & key) const;
    bool movenextstep(pospos_t & cursor, union_t & key, union_t & datum) const;
    bool moveprevstep(pospos_t & cursor, union_t & key, union_t & datum) const;
    // The end of their in-line step onto key k of the cursor's own leaf,
    // datum d (none for null), when the unions cannot take the values in
    // place: as landin, else the step made by stepnext or stepprev.
    template <bool forward>
    bool landshared(mapnode_t const & leaf, std::uint32_t k, std::uint32_t d, pospos_t & cursor, union_t & key,
                    union_t * datum) const;
    // Every step of keynext (datum null) and movenext, and of keyprev and
    // moveprev, crossing leaves.
    bool stepnext(pospos_t & cursor, union_t & key, union_t * datum) const;
    bool stepprev(pospos_t & cursor, union_t & key, union_t * datum) const;
    // The leaf a step from the cursor starts in; null when the cursor names
    // no valid leaf. The cursor is copied into from and left nil until the
    // step is made.
    [[gnu::always_inline]] mapnode_t const * stepleaf(pospos_t & cursor, pospos_t & from) const;
    mapnode_t const * firstleaf() const;
    mapnode_t const * lastleaf() const;
    // The key one step after or before index i of leaf in the map's order,
    // crossing leaves; nil at the ends.
    pospos_t stepafter(mapnode_t const & leaf, std::uint32_t i, union_t & key) const;
    pospos_t stepbefore(mapnode_t const & leaf, std::uint32_t i, union_t & key) const;
    // In the map's order: the first key after (at, when inclusive) and the
    // last key before (at) key.
    pospos_t mapafter(rvalue_t const & key, bool inclusive, union_t & found) const;
    pospos_t mapbefore(rvalue_t const & key, bool inclusive, union_t & found) const;
    bool fetchfrom(bool up, bool remove, std::uint32_t count, union_t key, bool inclusive, variant_t & out);
    // The checks of checkstructure below one node, keys bounded by lo and
    // hi (null: no bound); the leaves met are added to leaves in order.
    struct checkctx_t;
    bool checknode(checkctx_t & ctx, std::uint32_t n, std::uint32_t level, rvalue_t const * lo,
                   rvalue_t const * hi) const;

    // The height as the map's own splits and merges keep it; unknown for a
    // map that is not created or was read from bytes (whose depth counters
    // come from the data), found by walking down at the next insertion.
    static constexpr std::uint32_t unknownheight = 0xFFFFFFFFu;

    std::uint32_t attributes_;
    std::uint32_t nodecount_;
    std::uint32_t freenode_;
    std::uint32_t rank_;
    std::uint32_t height_;
    // The store's block and its slot count when fitstore last counted them.
    arrayimpl_t const * storeimpl_;
    std::uint32_t storeslots_;
    mapinfo_t info_;
    string_t name_;
    mapnode_t root_;
    mapnode_t gb_;
    // The order of the leaves a walk from the first one recorded, which the
    // walks after it take their look-ahead from (see lookahead); forgotten
    // by every change that takes or gives back a node.
    mapleaforder_t leaves_;
};

}  // namespace kvn

// The searches and steps the map makes in line.
#include "adt/containers/adtmapinl.h"
