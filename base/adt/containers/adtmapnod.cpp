// The map's node: capacity rules, tuple access and shape changes, the data of
// one key, the walks inside the node, the binary search and the serialised
// form.
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "adt/containers/adtmap.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

constexpr std::uint32_t nilword = pos_t::nilword;

// A nil slot: the step leaves the node.
pos_t nilslot() noexcept { return pos_t(); }

// The datum at j copied into out, or out emptied when j is all ones.
void copydatum(mapdata_t const & data, std::uint32_t j, union_t & out) { data.copyout(j, out); }

// Each serialised tuple takes at least a key type, a tail type and a child
// number; each datum at least its type.
constexpr std::uint32_t tuplebytes = 12;
constexpr std::uint32_t datumbytes = 4;

// Tests that count items of at least `each` bytes can still lie in the packet after pos. The
// 64-bit count keeps the product from wrapping: 0xFFFFFFFF tuples of 12 bytes give about 51
// thousand million, not a small 32-bit number.
bool fits(packetbuf_t const & pb, std::uint32_t pos, std::uint64_t count, std::uint32_t each) {
    std::uint32_t const size = pb.getsize();
    // The subtraction below is unsigned, so a position past the end has to be turned away first or
    // it would give a huge remainder.
    if (pos > size) return false;
    return count * each <= size - pos;
}

}  // namespace

// One empty node, built at the first call and shared by every caller, hence const.
mapnode_t const & mapnode_t::sample() {
    static mapnode_t const empty;
    return empty;
}

mapnode_t::~mapnode_t() = default;

// Orders nodes by their own position, then by rank. The tuples take no part, so two nodes that
// compare equal here may hold different keys.
bias_t mapnode_t::comparewith(mapnode_t const & other) const noexcept {
    bias_t const b = vnode_.comparewith(other.vnode_);
    if (!b.eq()) return b;
    return bias_t::order(rank_, other.rank_);
}

// ---- flags and members --------------------------------------------------------

void mapnode_t::setvnode(pos_t const & p) noexcept {
    vnode_ = p;
    makedirty();
}

// A slot is a tuple index in the segment and a datum index in the offset. The offset nilword is
// accepted for a tuple without looking at its data count.
bool mapnode_t::hascursor(pos_t const & slot) const {
    if (!isleaf() || slot.getsegment() >= ct_) return false;
    std::uint32_t const j = slot.getoffset();
    return j == nilword || j < getndata(slot.getsegment());
}

// ---- checks -------------------------------------------------------------------

void mapnode_t::chkisleaf() const {
    if (!isleaf()) KVN_RAISE(err_position);
}

void mapnode_t::chkisnotleaf() const {
    if (isleaf()) KVN_RAISE(err_position);
}

// An index equal to the count is allowed: it names the place after the last tuple.
void mapnode_t::chkinsertat(std::uint32_t i) const {
    if (i > ct_) KVN_RAISE(err_index);
}

void mapnode_t::chkisnotbad(std::uint32_t i) const {
    if (isbad(i)) KVN_RAISE(err_index);
}

void mapnode_t::chkhasroom(std::uint32_t n) const {
    if (!hasroom(n)) KVN_RAISE(err_noroom);
}

// ---- links --------------------------------------------------------------------

pos_t mapnode_t::getnextn() const noexcept { return nextn_ == 0 ? pos_t() : pos_t(getverid(), nextn_); }

pos_t mapnode_t::getprevn() const noexcept { return prevn_ == 0 ? pos_t() : pos_t(getverid(), prevn_); }

void mapnode_t::setnextn(pos_t const & p) noexcept {
    nextn_ = p.getoffset();
    makedirty();
}

void mapnode_t::setprevn(pos_t const & p) noexcept {
    prevn_ = p.getoffset();
    makedirty();
}

// A node of n tuples has n + 1 children: prevn_ holds the leftmost and the tail of tuple k the one
// to its right. So setlchild(2, p) writes the tail of tuple 1, just as setrchild(1, p) does.
void mapnode_t::setlchild(std::uint32_t i, pos_t const & p) {
    // The leftmost child belongs to no tuple, so no index is checked and this works in a node that
    // is still empty.
    if (i == 0) {
        prevn_ = p.getoffset();
        makedirty();
        return;
    }
    chkisnotbad(i);
    settail(i - 1, p.getoffset());
}

void mapnode_t::setrchild(std::uint32_t i, pos_t const & p) {
    chkisnotbad(i);
    settail(i, p.getoffset());
}

// ---- one key or datum -----------------------------------------------------------

static_assert(sizeof(mapvalue_t) == 16, "a key or datum takes two words");

// Copies a value of which either side may be boxed. A boxed value is not duplicated: both sides
// hold a share of one block.
mapvalue_t & mapvalue_t::assignboxed(mapvalue_t const & other) noexcept {
    if (this == &other) return *this;
    // The other's share is taken before this value's goes: both may be of one block.
    unionimpl_t * const block = other.boxed_ ? unionimpl_t::reference(other.block_) : nullptr;
    // The old share has to go before the bytes are written, because block_ and raw_ take the same
    // place.
    if (boxed_) unbox();
    if (block != nullptr)
        block_ = block;
    else
        std::memcpy(raw_, other.raw_, sizeof raw_);
    type_ = other.type_;
    boxed_ = block != nullptr;
    return *this;
}

// Gives back this value's share but leaves block_ and type_ standing, so each caller here writes
// both straight after.
void mapvalue_t::unbox() noexcept {
    unionimpl_t::freeunion(block_);
    boxed_ = false;
}

// Stores v in place when it is plain and at most eight bytes wide, else in a block. A plain type
// that comes without data fails the first test and goes the block's way too.
void mapvalue_t::setboxed(rvalue_t const & v) {
    typeid_t const t = v.gettypeid();
    std::uint32_t const width = plainwidth(t);
    if (width != 0 && v.getdata() != nullptr) {
        // v may lie in this value's block: its bytes are read before it goes.
        std::uint64_t word = 0;
        // The word starts at zero, so that a value narrower than eight bytes does not leave stray
        // bytes of the stack in raw_.
        copyplain(&word, v.getdata(), width);
        if (boxed_) unbox();
        std::memcpy(raw_, &word, sizeof raw_);
        type_ = t;
        return;
    }
    // What union_t(v) makes of a value that is not plain of at most eight
    // bytes: always a block. It is made before this value lets go of its
    // own, in which v may lie.
    takeblock(unionimpl_t::makevalue(v));
}

// Takes over what a union holds by one of three ways: a small plain value is copied in place, an
// empty union clears this value, and a block changes owner without a new share being counted.
void mapvalue_t::set(union_t && u) {
    if (u.hasdata() && plainwidth(u.gettypeid()) != 0) {
        set(u.getvalue());
        return;
    }
    if (!u.hasdata()) {
        clear();
        return;
    }
    // Only a small plain value lies in a union's own field, and those are
    // held in place above: u holds a block, whose share moves here.
    unionimpl_t * const p = u.getblock();
    assert(p != nullptr);
    // The union lets go of its pointer before the block is taken over; otherwise two owners would
    // stand on a single share and it would be given back twice.
    u.setword(0);
    takeblock(p);
}

// Takes over the caller's share of p and adds none, so the caller must not free p afterwards. The
// type is read from the block itself, which keeps type_ and block_ in step.
void mapvalue_t::takeblock(unionimpl_t * p) noexcept {
    assert(p != nullptr);
    if (boxed_) unbox();
    type_ = unionimpl_t::gettypeid(p);
    block_ = p;
    boxed_ = true;
}

// Fills out in the cheapest way the value allows: a further share of the block, nothing at all for
// a value without a type, or a fresh union built from the bytes held in place.
void mapvalue_t::copyanew(union_t & out) const {
    if (boxed_)
        shareinto(out);
    else if (type_ == tid_none)
        out.destroy();
    else
        out.create(rvalue_t(raw_, type_));
}

// ---- the data of one key ------------------------------------------------------

mapdata_t::mapdata_t(mapdata_t const & other)
    : n_(other.n_),
      one_(other.one_),
      rest_(other.rest_ ? std::make_unique<std::vector<mapvalue_t>>(*other.rest_) : nullptr) {}

// The copy is made in full before anything here changes, so a failed allocation leaves the old
// data as they were.
mapdata_t & mapdata_t::operator=(mapdata_t const & other) {
    if (this != &other) {
        mapdata_t copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Datum 0 lies in one_ and datum j in rest_[j - 1], so the common key with a single datum needs no
// vector. The data a, b, c are one_ = a and rest_ = [b, c].
void mapdata_t::setat(std::uint32_t j, rvalue_t const & v) {
    assert(j < n_);
    if (j == 0)
        one_.set(v);
    else
        (*rest_)[j - 1].set(v);
}

// The value is made before any datum shifts, so v may refer to a datum of this same key.
void mapdata_t::insertat(std::uint32_t j, rvalue_t const & v) {
    mapvalue_t value;
    value.set(v);
    insertat(j, std::move(value));
}

void mapdata_t::insertat(std::uint32_t j, mapvalue_t && v) {
    assert(j <= n_);
    if (n_ == 0) {
        one_ = std::move(v);
    } else {
        // The vector is made only when a second datum arrives.
        if (!rest_) rest_ = std::make_unique<std::vector<mapvalue_t>>();
        if (j == 0) {
            // A new head pushes the old one into the vector: with a, b held, inserting x at 0
            // turns rest_ from [b] into [a, b], and one_ becomes x.
            rest_->insert(rest_->begin(), std::move(one_));
            one_ = std::move(v);
        } else {
            rest_->insert(rest_->begin() + (j - 1), std::move(v));
        }
    }
    ++n_;
}

// Removes datum j and closes the gap. The vector is kept even when it runs empty, ready for the
// next insertion; clear is what frees it.
void mapdata_t::removeat(std::uint32_t j) {
    assert(j < n_);
    if (j > 0) {
        rest_->erase(rest_->begin() + (j - 1));
    } else if (n_ == 1) {
        one_.clear();
    } else {
        // one_ must hold a datum as long as there is one, so the next in line moves up out of the
        // vector before its emptied place is erased.
        one_ = std::move(rest_->front());
        rest_->erase(rest_->begin());
    }
    --n_;
}

void mapdata_t::clear() noexcept {
    one_.clear();
    rest_.reset();
    n_ = 0;
}

// Gives the data as a vector of unions indexed from 0 to n - 1. Without data the bounds would be 0
// and -1, so the default vector is returned instead.
vector_t mapdata_t::getvect() const {
    vector_t v;
    if (n_ == 0) return v;
    v.create(0, n_ - 1, tid_union);
    for (std::uint32_t j = 0; j < n_; ++j) {
        union_t u;
        at(j).copyout(u);
        v.seteltat(j, rvalue_t(u));
    }
    return v;
}

// ---- one tuple ----------------------------------------------------------------

void maptuple_t::setnumber() {
    // Derives the search number from the key and must run after each change of it, as the setkey
    // forms do. A numeric key has its number, a string key its prefix, and a key of another kind
    // zero.
    numeric = key.hasdata() && numberof(key.getvalue(), number);
    if (numeric) return;
    // A string type without data also keeps this zero, since there is nothing to take a prefix
    // from.
    number = 0;
    if (key.gettypeid() == tid_string) {
        rvalue_t const v = key.getvalue();
        if (v.getdata() != nullptr) number = std::int64_t(prefixof(*static_cast<string_t const *>(v.getdata())));
    }
}

namespace {

// The bytes of code c as UTF-8, extended past 21 bits by the five- and
// six-byte forms and a seven-byte form led by 0xFE: a longer form always
// has a larger lead byte, so the bytes order as the codes do.
std::uint32_t utf8of(std::uint32_t c, unsigned char out[7]) noexcept {
    // For example 0xE9 is below 0x800, so n is 2 and lead 0xC0: the loop writes 0x80 | 0x29 = 0xA9
    // into out[1], c becomes 3, and out[0] is 0xC3.
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    std::uint32_t n;
    unsigned char lead;
    if (c < 0x800) {
        n = 2, lead = 0xC0;
    } else if (c < 0x10000) {
        n = 3, lead = 0xE0;
    } else if (c < 0x200000) {
        n = 4, lead = 0xF0;
    } else if (c < 0x4000000) {
        n = 5, lead = 0xF8;
    } else if (c < 0x80000000u) {
        n = 6, lead = 0xFC;
    } else {
        n = 7, lead = 0xFE;
    }
    // Filled from the back, six bits at a time, so that what remains of c fits beside the mark in
    // the lead byte. In the seven-byte form six steps use up all 32 bits and the lead stays 0xFE.
    for (std::uint32_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<unsigned char>(lead | c);
    return n;
}

}  // namespace

// Packs the start of the string into a word whose unsigned order follows the order of the codes:
// seven UTF-8 bytes, highest first, and a low byte that lastbyte makes from the length and the
// eighth byte. "abc" gives 61 62 63 00 00 00 00 in hex and then that low byte.
std::uint64_t maptuple_t::prefixof(string_t const & s) noexcept {
    // The usual key: 7-bit codes are their own UTF-8, so a string of n such
    // characters writes n bytes, read in place when the first eight (or
    // all, when fewer) are such codes.
    if (s.getwidth() == 1) {
        std::uint64_t word = s.getleadword();
        // A set top bit in some byte means a code that UTF-8 writes in two bytes, so such a string
        // takes the general way below.
        if ((word & 0x8080808080808080u) == 0) {
            // Swapped so that the first character lands in the highest byte; without it the last
            // of the eight would weigh most in a comparison.
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            return (word & ~std::uint64_t(0xFF)) | lastbyte(s.getarea(), static_cast<unsigned char>(word));
        }
    }
    strhdl_t const h = s.getstrhdl();
    std::uint32_t const w = h.getwidth();
    // A handle of width 0 has no characters; the test also avoids a division by zero.
    std::uint32_t const n = w == 0 ? 0 : h.getbytes() / w;
    auto const * p = static_cast<unsigned char const *>(h.getptr());
    unsigned char bytes[8] = {};
    std::uint32_t used = 0;
    // Stops once eight bytes are written, so a long string costs no more than a short one.
    for (std::uint32_t i = 0; i < n && used < 8; ++i) {
        std::uint32_t c = 0;
        std::memcpy(&c, p + std::size_t(i) * w, w);  // little-endian: the low bytes come first
        unsigned char code[7];
        std::uint32_t const k = utf8of(c, code);
        // A code may be cut off in the middle at the eighth byte. The whole and the cut form agree
        // in the bytes that are kept, so the order still holds.
        for (std::uint32_t j = 0; j < k && used < 8; ++j) bytes[used++] = code[j];
    }
    std::uint64_t word = 0;
    for (std::uint32_t i = 0; i < 7; ++i) word = (word << 8) | bytes[i];
    return (word << 8) | lastbyte(used, bytes[7]);
}

// Every way of setting a key ends in setnumber, because the searches trust number and numeric
// without looking at the key again.
void maptuple_t::setkey(rvalue_t const & k) {
    key.set(k);
    setnumber();
}

// Copies the held value, so a boxed key is shared rather than duplicated.
void maptuple_t::setkey(mapvalue_t const & k) {
    key = k;
    setnumber();
}

void maptuple_t::setkey(union_t && k) {
    key.set(std::move(k));
    setnumber();
}

// ---- the run of a node's tuples ------------------------------------------------

static_assert(std::is_nothrow_move_constructible_v<maptuple_t> && std::is_nothrow_default_constructible_v<maptuple_t>,
              "the run builds tuples in opened slots without failing");

// A run's storage starts on a boundary of the tuple's alignment. It comes
// from the plain allocator, one alignment more than the tuples need, and
// the address the allocator gave is kept in the word before the run: the
// aligned allocator searches for an aligned chunk at every call, several
// times the work of a plain allocation, and a split takes one run.
maptuple_t * maprun_t::allocrun(std::size_t n) {
    // With an alignment of 64 and raw at 0x1010, the run starts at (0x1010 + 0x40) & ~0x3F =
    // 0x1040 and the word lies at 0x1038. With raw at 0x1000 the run also starts at 0x1040, which
    // uses up the whole extra alignment.
    constexpr std::size_t align = alignof(maptuple_t);
    static_assert(align > sizeof(void *) && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= sizeof(void *));
    void * const raw = ::operator new(n * sizeof(maptuple_t) + align);
    // At least the default alignment past raw, so the word fits between.
    auto * const run = reinterpret_cast<unsigned char *>((std::uintptr_t(raw) + align) & ~std::uintptr_t(align - 1));
    std::memcpy(run - sizeof raw, &raw, sizeof raw);
    return reinterpret_cast<maptuple_t *>(run);
}

// Reads the allocator's address back from the word before the run, so p must come from allocrun.
// The tuples must already be destroyed or moved away: no destructor runs here.
void maprun_t::freerun(maptuple_t * p) noexcept {
    void * raw = nullptr;
    std::memcpy(&raw, reinterpret_cast<unsigned char *>(p) - sizeof raw, sizeof raw);
    ::operator delete(raw);
}

void maprun_t::copyfrom(maprun_t const & other) { insert(end(), other.begin(), other.end()); }

// Copies first and then moves, so a copy that raises leaves this run untouched.
maprun_t & maprun_t::operator=(maprun_t const & other) {
    if (this != &other) {
        maprun_t copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The old tuples and storage go first, then the other's storage changes hands. The other run is
// left empty and without storage, ready for use again.
maprun_t & maprun_t::operator=(maprun_t && other) noexcept {
    if (this == &other) return *this;
    release();
    p_ = other.p_;
    n_ = other.n_;
    cap_ = other.cap_;
    other.p_ = nullptr;
    other.n_ = other.cap_ = 0;
    return *this;
}

// The tuples are destroyed before their storage is given back, because freerun handles bare memory
// only.
void maprun_t::release() noexcept {
    truncate(0);
    if (p_ != nullptr) freerun(p_);
    p_ = nullptr;
    cap_ = 0;
}

// Destroys the tuples from n on and keeps the storage, so no remaining tuple moves and pointers to
// them stay good.
void maprun_t::truncate(std::size_t n) noexcept {
    assert(n <= n_);
    for (std::size_t i = n; i < n_; ++i) p_[i].~maptuple_t();
    n_ = std::uint32_t(n);
}

// Moves the run to larger storage. With a capacity of 8, asking for 9 gives 16 and asking for 40
// gives 40; an empty run asked for 1 gives 1.
void maprun_t::regrow(std::size_t n) {
    assert(n >= n_);
    // Doubling, so that a run built one tuple at a time moves each tuple a
    // bounded number of times.
    std::size_t const want = n > 2 * std::size_t(cap_) ? n : 2 * std::size_t(cap_);
    // The capacity is kept in 32 bits, so a larger wish is refused before anything is allocated.
    if (want > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
    // The new storage is taken while the old run is still whole, so a failed allocation changes
    // nothing. After relocate the old slots are bare memory and only the storage is freed.
    maptuple_t * const q = allocrun(want);
    relocate(q, p_, n_);
    if (p_ != nullptr) freerun(p_);
    p_ = q;
    cap_ = std::uint32_t(want);
}

void maprun_t::resize(std::size_t n) {
    if (n <= n_) {
        truncate(n);
        return;
    }
    maptuple_t * const slot = openslots(n_, n - n_);
    // openslots has already counted the new slots, so p_ + n_ is the new end. p_ is read after
    // that call because the run may have moved.
    for (maptuple_t * t = slot; t != p_ + n_; ++t) new (t) maptuple_t();
}

maprun_t::iterator maprun_t::insert(const_iterator pos, maptuple_t && t) {
    // The place is kept as an index, since the pointer would go stale if opening the slot moves
    // the run.
    std::size_t const i = std::size_t(pos - p_);
    if (holds(&t)) {
        // Opening the slot would move t itself: it is taken out first.
        maptuple_t held(std::move(t));
        // held lies outside the run, so the second call takes the plain way and goes no deeper.
        return insert(p_ + i, std::move(held));
    }
    maptuple_t * const slot = openslots(i, 1);
    return new (slot) maptuple_t(std::move(t));
}

// The copy, which may raise, is made before the run is touched; it also lets t be a tuple of this
// run.
maprun_t::iterator maprun_t::insert(const_iterator pos, maptuple_t const & t) {
    maptuple_t copy(t);
    return insert(pos, std::move(copy));
}

// n slots opened before i, tuple k copied from source(k) into each; a copy
// that raises leaves the run as it was.
template <class Source>
maprun_t::iterator maprun_t::copyin(std::size_t i, std::size_t n, Source source) {
    if (n == 0) return p_ + i;
    maptuple_t * const slot = openslots(i, n);
    std::size_t built = 0;
    try {
        for (; built < n; ++built) new (slot + built) maptuple_t(source(built));
    } catch (...) {
        // closeslots expects bare slots, so the copies built so far are destroyed before the gap
        // is closed.
        for (std::size_t k = 0; k < built; ++k) slot[k].~maptuple_t();
        closeslots(i, n);
        throw;
    }
    return slot;
}

maprun_t::iterator maprun_t::insert(const_iterator pos, std::size_t n, maptuple_t const & t) {
    // t may lie in this run, which opening the slots moves.
    maptuple_t const copy(t);
    return copyin(std::size_t(pos - p_), n, [&](std::size_t) -> maptuple_t const & { return copy; });
}

maprun_t::iterator maprun_t::insert(const_iterator pos, const_iterator first, const_iterator last) {
    // A range inside this run would be moved by opening the slots while it is still being read, so
    // the source must be another run.
    assert(first == last || !holds(first));
    return copyin(std::size_t(pos - p_), std::size_t(last - first),
                  [&](std::size_t k) -> maptuple_t const & { return first[k]; });
}

// Destroys the range and shifts the rest down over it. The iterator returned names the tuple that
// followed the range, now at the same index.
maprun_t::iterator maprun_t::erase(const_iterator first, const_iterator last) noexcept {
    std::size_t const i = std::size_t(first - p_);
    std::size_t const k = std::size_t(last - first);
    assert(i + k <= n_);
    for (std::size_t j = i; j < i + k; ++j) p_[j].~maptuple_t();
    closeslots(i, k);
    return p_ + i;
}

// Appends k tuples to the other run without copying keys or data. This run keeps its size; the
// caller settles the counts of its node.
void maprun_t::moverange(maprun_t & to, std::size_t j, std::size_t k) {
    assert(&to != this && j + k <= n_);
    maptuple_t * const slot = to.openslots(to.n_, k);
    relocate(slot, p_ + j, k);
    // relocate leaves bare memory behind. Empty tuples are built there, because each slot below n_
    // is later destroyed or assigned as a live tuple.
    for (std::size_t m = j; m < j + k; ++m) new (p_ + m) maptuple_t();
}

// ---- tuples -------------------------------------------------------------------

rvalue_t mapnode_t::getkey(std::uint32_t i) const {
    chkisnotbad(i);
    return at(i).key.getvalue();
}

vector_t mapnode_t::getvect(std::uint32_t i) const {
    chkisnotbad(i);
    return at(i).data.getvect();
}

std::uint32_t mapnode_t::getndata(std::uint32_t i) const {
    chkisnotbad(i);
    return at(i).data.getcount();
}

// The form that update(i, triple) reads back: the key, a vector of unions for the data, and the
// tail as an xword.
triple_t mapnode_t::gettuple(std::uint32_t i) const {
    chkisnotbad(i);
    maptuple_t const & t = at(i);
    vector_t const data = t.data.getvect();
    return triple_t(t.key.getvalue(), rvalue_t(data), rvalue_t(xword_t(t.tail)));
}

// A vector with the single index 0, holding the value as a union like the ones getvect gives.
vector_t mapnode_t::makevect(rvalue_t const & value) {
    vector_t v(0, 0, tid_union);
    union_t const u(value);
    v.seteltat(0, rvalue_t(u));
    return v;
}

// Checks a datum index against the data. nilword is right only where there are no data and gives
// true; used with data present it raises err_state, and any other index must name an existing
// datum.
bool mapnode_t::nulldata(vector_t const & data, std::uint32_t j) {
    if (j == nilword) {
        if (data.getcount() != 0) KVN_RAISE(err_state);
        return true;
    }
    data.chkindex(j);
    return false;
}

bool mapnode_t::nulldata(mapdata_t const & data, std::uint32_t j) {
    if (j == nilword) {
        if (data.getcount() != 0) KVN_RAISE(err_state);
        return true;
    }
    if (j >= data.getcount()) KVN_RAISE(err_index);
    return false;
}

// ---- capacity and shape -------------------------------------------------------

void mapnode_t::setcapacity(std::uint32_t n) {
    if (n == 0) {
        removeall();
        return;
    }
    tuples_.resize(n);
    if (n < ct_) ct_ = n;
    makedirty();
}

// Sets capacity and count together, so all n tuples count at once and those newly made have no key
// yet.
void mapnode_t::reserve(std::uint32_t n) {
    setcapacity(n);
    setct(n);
}

// Tuples past the count are stale: they go before the run is reshaped.
void mapnode_t::openat(std::uint32_t i, rvalue_t const & key, rvalue_t const * datum, mapprobe_t const * probe) {
    // The checks of chkhasroom and chkinsertat, in their order.
    if (!hasroom(1)) KVN_RAISE(err_noroom);
    if (i > ct_) KVN_RAISE(err_index);
    // The run must end at the count, or an insertion at ct_ would land in front of stale tuples
    // and push them along.
    if (tuples_.size() > ct_) tuples_.resize(ct_);
    if (tuples_.covers(key.getdata()) || (datum != nullptr && tuples_.covers(datum->getdata()))) {
        // A key or datum held in place in this node's own tuples would move
        // with the slot opened: the tuple is built first.
        maptuple_t t;
        t.setkey(key);
        if (datum != nullptr) t.data.setone(*datum);
        tuples_.insert(tuples_.begin() + i, std::move(t));
        setct(ct_ + 1);
        return;
    }
    // The tuple is built straight in its slot, which saves moving a finished one. The count still
    // excludes it until the key and datum are set.
    maptuple_t & t = *tuples_.emplace(tuples_.begin() + i);
    try {
        if (probe != nullptr)
            t.setkey(key, *probe);
        else
            t.setkey(key);
        if (datum != nullptr) t.data.setone(*datum);
    } catch (...) {
        // The slot is already open when setting the key or datum raises, so it is closed again to
        // bring back the old run.
        tuples_.erase(tuples_.begin() + i);
        throw;
    }
    setct(ct_ + 1);
}

void mapnode_t::takeall(mapnode_t & other) {
    // moverange appends at the end of the run, so stale tuples have to go: with a count of 3 and a
    // size of 5, the new ones would otherwise start at 5 instead of 3.
    if (tuples_.size() > ct_) tuples_.resize(ct_);
    // The other node keeps its count, and its tuples are now empty ones; it must be emptied or
    // refilled before it is used as a node again.
    other.tuples_.moverange(tuples_, 0, other.ct_);
    setct(ct_ + other.ct_);
}

// Replaces this node's tuples with n of the other's from j on, moved and not copied. The other
// node's count is left as it is, with empty tuples in the places taken.
void mapnode_t::takefrom(mapnode_t & other, std::uint32_t j, std::uint32_t n) {
    assert(std::uint64_t(j) + n <= other.ct_);
    tuples_.clear();
    other.tuples_.moverange(tuples_, j, n);
    setct(n);
}

// Opens n empty tuples before i. They count at once, so the caller must fill them, as
// append(other, j) does.
void mapnode_t::insertat(std::uint32_t i, std::uint32_t n) {
    chkhasroom(n);
    chkinsertat(i);
    if (n == 0) return;
    if (tuples_.size() > ct_) tuples_.resize(ct_);
    // One slot (a split's new child) is built in place rather than copied.
    if (n == 1)
        tuples_.emplace(tuples_.begin() + i);
    else
        tuples_.insert(tuples_.begin() + i, n, maptuple_t());
    setct(ct_ + n);
}

void mapnode_t::insertat(std::uint32_t i, rvalue_t const & key) { openat(i, key, nullptr); }

void mapnode_t::insertat(std::uint32_t i, rvalue_t const & key, rvalue_t const & datum) { openat(i, key, &datum); }

// n is how many tuples to drop from the end, not how many to keep: with 5 tuples, truncate(2)
// leaves 3 and truncate(9) leaves none. Only the count changes here; the tuples dropped stay in
// the run as stale ones.
std::uint32_t mapnode_t::truncate(std::uint32_t n) {
    setct(n >= ct_ ? 0 : ct_ - n);
    return ct_;
}

// Returns the index of the first tuple appended, or nilword when the other's tuples do not all
// fit; nothing is appended in part. An empty other node gives the present count.
std::uint32_t mapnode_t::append(mapnode_t const & other) {
    if (other.ct_ > getroom()) return nilword;
    std::uint32_t const old = ct_;
    if (other.ct_ == 0) return old;
    if (tuples_.size() > ct_) tuples_.resize(ct_);
    tuples_.insert(tuples_.end(), other.tuples_.begin(), other.tuples_.begin() + other.ct_);
    setct(old + other.ct_);
    return old;
}

// A bad j gives nilword, but a full node raises err_noroom from insertat, unlike the form that
// appends a whole node.
std::uint32_t mapnode_t::append(mapnode_t const & other, std::uint32_t j) {
    if (other.isbad(j)) return nilword;
    insertat(ct_, 1);
    refat(ct_ - 1) = other.at(j);
    return ct_ - 1;
}

void mapnode_t::remove(std::uint32_t i, std::uint32_t n) {
    chkisnotbad(i);
    // Clips the range to the tuples present. The sum is taken in 64 bits, so a huge n means "to
    // the end": with 5 tuples, i = 2 and n = 0xFFFFFFFF remove three.
    std::uint32_t const end = std::uint64_t(i) + n < ct_ ? i + n : ct_;
    if (tuples_.size() > ct_) tuples_.resize(ct_);
    tuples_.erase(tuples_.begin() + i, tuples_.begin() + end);
    setct(ct_ - (end - i));
}

// remove(i, 1) with the checks made once: the removal of a key, the last
// step of most changes.
void mapnode_t::release(std::uint32_t i, std::uint32_t & n) {
    chkisnotbad(i);
    maptuple_t * const t = tuples_.data() + i;
    n = t->data.getcount();
    // Dropping stale tuples only shortens the run and never moves its storage, so t still points
    // at tuple i.
    if (tuples_.size() > ct_) tuples_.resize(ct_);
    tuples_.erase(t);
    setct(ct_ - 1);
}

// Takes one datum from the head or the tail. A key with one datum or none goes as a whole, since
// nothing would be left to remove next time; n reports the count before the removal.
void mapnode_t::release(std::uint32_t i, bool fromhead, bool & keygone, std::uint32_t & n) {
    chkisleaf();
    n = getndata(i);
    keygone = n <= 1;
    if (keygone) {
        remove(i, 1);
        return;
    }
    refat(i).data.removeat(fromhead ? 0 : n - 1);
    makedirty();
}

// Only the key of a tuple in an inner node changes; its child link stays.
void mapnode_t::updatekey(std::uint32_t i, rvalue_t const & key) {
    chkisnotleaf();
    chkisnotbad(i);
    refat(i).setkey(key);
    makedirty();
}

// The other node's key shared as a mapvalue_t copy shares it, with the
// number it keeps: no copy of the value and no prefix made again. The
// checks are those of updatekey(i, node.getkey(j)), in its order.
void mapnode_t::updatekey(std::uint32_t i, mapnode_t const & node, std::uint32_t j) {
    node.chkisnotbad(j);
    chkisnotleaf();
    chkisnotbad(i);
    maptuple_t const & from = node.at(j);
    maptuple_t & t = refat(i);
    t.key = from.key;
    t.numeric = from.numeric;
    t.number = from.number;
    makedirty();
}

void mapnode_t::update(std::uint32_t i, mapnode_t const & node, std::uint32_t j, std::uint32_t n) {
    // Zero is answered before the checks, because i + n - 1 would then name the tuple before i, or
    // wrap at i = 0.
    if (n == 0) return;
    chkisnotbad(i);
    // The range is unbroken, so checking its first and last index covers the ones between.
    chkisnotbad(i + n - 1);
    node.chkisnotbad(j);
    node.chkisnotbad(j + n - 1);
    for (std::uint32_t k = 0; k < n; ++k) refat(i + k) = node.at(j + k);
    makedirty();
}

void mapnode_t::update(std::uint32_t i, triple_t const & triple) {
    chkisnotbad(i);
    // Built apart and moved in at the end, so a failure on the way leaves tuple i as it was. A
    // body that is not a vector of unions gives no data, and a tail of another type leaves the
    // default one.
    maptuple_t t;
    t.setkey(triple.getheadval());
    if (triple.getbodytype() == tid_vector) {
        vector_t const & data = static_cast<vector_t const &>(triple.getbodyval());
        if (data.gettypeid() == tid_union)
            for (std::uint32_t j = 0; j < data.getcount(); ++j) {
                mapvalue_t v;
                // The union is copied because the triple is const; the copy's block then moves
                // into v.
                v.set(union_t(static_cast<union_t const &>(data.geteltat(j))));
                t.data.insertat(j, std::move(v));
            }
    }
    if (triple.gettailtype() == tid_xword) t.tail = static_cast<xword_t const &>(triple.gettailval());
    refat(i) = std::move(t);
    makedirty();
}

// ---- data ---------------------------------------------------------------------

bool mapnode_t::insertdata(std::uint32_t i, rvalue_t const & value, seqorder_t seq, bool replace) {
    chkisleaf();
    chkisnotbad(i);
    mapdata_t & data = refat(i).data;
    std::uint32_t const n = data.getcount();
    if (seq == seq_unique || n == 0) {
        // A key without data takes the value whatever the order: nothing is
        // replaced.
        if (n != 0 && !replace) return false;
        data.setone(value);
        makedirty();
        return true;
    }
    // Newest first puts the value in front of the data, any other order behind them.
    data.insertat(seq == seq_newestfirst ? 0 : n, value);
    makedirty();
    return true;
}

void mapnode_t::updatedata(std::uint32_t i, rvalue_t const & value, std::uint32_t & n) {
    chkisleaf();
    // getndata also checks i, before refat is used. The count it gives is the one before the
    // change, whatever number of data the one value replaces.
    n = getndata(i);
    refat(i).data.setone(value);
    makedirty();
}

// The key stays in the node without data; n tells how many it had.
void mapnode_t::purgedata(std::uint32_t i, std::uint32_t & n) {
    chkisleaf();
    n = getndata(i);
    refat(i).data.clear();
    makedirty();
}

bool mapnode_t::replacedata(pos_t const & slot, rvalue_t const & value) {
    std::uint32_t const j = slot.getoffset();
    // nilword names a key without data, so there is nothing to replace and the caller learns it by
    // false.
    if (j == nilword) return false;
    std::uint32_t const i = gettupleid(slot);
    refat(i).data.setat(j, value);
    makedirty();
    return true;
}

// Deletes the datum at slot. With two or more data the key stays anyway, so keyopt matters only
// when the last datum goes or there is none.
bool mapnode_t::deletedata(pos_t const & slot, keyopt_t keyopt, bool & removed, bool & counted, bool & changed) {
    removed = counted = changed = false;
    chkisleaf();
    std::uint32_t const i = slot.getsegment();
    chkisnotbad(i);
    std::uint32_t const n = getndata(i);
    std::uint32_t const d = slot.getoffset();
    if (n >= 2) {
        // This also catches nilword, which is larger than any count.
        if (d >= n) KVN_RAISE(err_index);
        refat(i).data.removeat(d);
        makedirty();
        removed = changed = true;
        return true;
    }
    // The single datum is number 0, so a slot with another offset matches nothing and the node
    // stays as it is.
    if (n == 1 && d != 0) return false;
    switch (keyopt) {
        case kop_keepkey:
            if (n != 0) {
                refat(i).data.clear();
                makedirty();
            }
            // A key that had no data still gives true, but the flags then tell the caller that
            // nothing was removed.
            removed = changed = n != 0;
            return true;
        case kop_raise:
            KVN_RAISE(err_state);
        case kop_ignore:
            return true;
        case kop_refuse:
            return false;
        default:
            // kop_purgekey has no case above and ends here too; querypurge is the method that
            // answers for it.
            KVN_RAISE(err_range);
    }
}

// Tells whether a deletion with kop_purgekey would take the whole key, and changes nothing in the
// node. A key with two or more data gives false.
bool mapnode_t::querypurge(pos_t const & slot, keyopt_t keyopt, union_t & key) const {
    if (keyopt != kop_purgekey) return false;
    chkisleaf();
    std::uint32_t const i = slot.getsegment();
    chkisnotbad(i);
    std::uint32_t const n = getndata(i);
    if (n > 1) return false;
    key.destroy();
    // With one datum and an offset other than 0 the slot names no datum, and the answer is true
    // with key left empty.
    if (!(n == 1 && slot.getoffset() != 0)) at(i).key.copyout(key);
    return true;
}

void mapnode_t::fetchdata(pos_t const & slot, union_t & key, union_t & datum) const {
    std::uint32_t const i = gettupleid(slot);
    at(i).key.copyout(key);
    copydatum(at(i).data, slot.getoffset(), datum);
}

// The common check for a slot: a leaf, a tuple that exists and an offset that fits its data.
std::uint32_t mapnode_t::gettupleid(pos_t const & slot) const {
    chkisleaf();
    std::uint32_t const i = slot.getsegment();
    chkisnotbad(i);
    // Called for what it raises; whether the slot is a nil one does not matter here.
    nulldata(at(i).data, slot.getoffset());
    return i;
}

// ---- walks inside the node ----------------------------------------------------

pos_t mapnode_t::gettuplekey(std::uint32_t i, union_t & key) const {
    if (isbad(i)) return nilslot();
    at(i).key.copyout(key);
    return firstof(i, getndata(i));
}

pos_t mapnode_t::keyfirst(union_t & key) const { return gettuplekey(0, key); }

pos_t mapnode_t::keylast(union_t & key) const {
    if (ct_ == 0) return nilslot();
    at(ct_ - 1).key.copyout(key);
    return lastof(ct_ - 1, getndata(ct_ - 1));
}

pos_t mapnode_t::keynext(pos_t const & slot, union_t & key) const {
    std::uint32_t const i = slot.getsegment();
    // nilword is all ones, so i + 1 would wrap to 0 and pass the second test; it is sorted out
    // first.
    if (i == nilword || i + 1 >= ct_) return nilslot();
    return gettuplekey(i + 1, key);
}

pos_t mapnode_t::keyprev(pos_t const & slot, union_t & key) const {
    std::uint32_t const i = slot.getsegment();
    // An index equal to the count is allowed: with 4 tuples, a slot at 4 steps back to tuple 3.
    if (i == 0 || i == nilword || i > ct_) return nilslot();
    at(i - 1).key.copyout(key);
    return lastof(i - 1, getndata(i - 1));
}

pos_t mapnode_t::movefirst(union_t & key, union_t & datum) const {
    pos_t const s = keyfirst(key);
    // In an empty node key and datum both keep what they held.
    if (!isnilslot(s)) copydatum(at(0).data, s.getoffset(), datum);
    return s;
}

pos_t mapnode_t::movelast(union_t & key, union_t & datum) const {
    pos_t const s = keylast(key);
    if (!isnilslot(s)) copydatum(at(s.getsegment()).data, s.getoffset(), datum);
    return s;
}

// Walks the data of a key before going on to the next key. If key 0 has two data, the slot (0, 0)
// leads to (0, 1), and from there to the first slot of key 1.
pos_t mapnode_t::movenext(pos_t const & slot, union_t & key, union_t & datum) const {
    std::uint32_t const i = slot.getsegment();
    std::uint32_t const j = slot.getoffset();
    if (i < ct_ && j != nilword && j + 1 < getndata(i)) {
        at(i).key.copyout(key);
        copydatum(at(i).data, j + 1, datum);
        return pos_t(i, j + 1);
    }
    pos_t const s = keynext(slot, key);
    if (!isnilslot(s)) copydatum(at(s.getsegment()).data, s.getoffset(), datum);
    return s;
}

pos_t mapnode_t::moveprev(pos_t const & slot, union_t & key, union_t & datum) const {
    std::uint32_t const i = slot.getsegment();
    std::uint32_t const j = slot.getoffset();
    // j may equal the number of data, so a slot just past the last datum steps back onto it: with
    // 3 data, 3 leads to 2.
    if (i < ct_ && j != nilword && j > 0 && j <= getndata(i)) {
        at(i).key.copyout(key);
        copydatum(at(i).data, j - 1, datum);
        return pos_t(i, j - 1);
    }
    pos_t const s = keyprev(slot, key);
    if (!isnilslot(s)) copydatum(at(s.getsegment()).data, s.getoffset(), datum);
    return s;
}

// Unlike movenext this never leaves the key: at its last datum the slot is nil and datum stays
// unchanged.
pos_t mapnode_t::fetchnext(pos_t const & slot, union_t & datum) const {
    std::uint32_t const i = slot.getsegment();
    std::uint32_t const j = slot.getoffset();
    if (i >= ct_ || j == nilword || j + 1 >= getndata(i)) return nilslot();
    copydatum(at(i).data, j + 1, datum);
    return pos_t(i, j + 1);
}

pos_t mapnode_t::fetchprev(pos_t const & slot, union_t & datum) const {
    std::uint32_t const i = slot.getsegment();
    std::uint32_t const j = slot.getoffset();
    // The offset 0 is tested by itself because j - 1 would wrap.
    if (i >= ct_ || j == nilword || j == 0 || j > getndata(i)) return nilslot();
    copydatum(at(i).data, j - 1, datum);
    return pos_t(i, j - 1);
}

pos_t mapnode_t::fetchfirst(std::uint32_t i, union_t & datum) const {
    if (isbad(i)) return nilslot();
    pos_t const s = firstof(i, getndata(i));
    copydatum(at(i).data, s.getoffset(), datum);
    return s;
}

pos_t mapnode_t::fetchlast(std::uint32_t i, union_t & datum) const {
    if (isbad(i)) return nilslot();
    pos_t const s = lastof(i, getndata(i));
    copydatum(at(i).data, s.getoffset(), datum);
    return s;
}

pos_t mapnode_t::getfirstd(std::uint32_t i) const { return isbad(i) ? nilslot() : firstof(i, getndata(i)); }

pos_t mapnode_t::getlastd(std::uint32_t i) const { return isbad(i) ? nilslot() : lastof(i, getndata(i)); }

// ---- search -------------------------------------------------------------------

bias_t mapnode_t::bcompare(srtorder_t order, rvalue_t const & a, rvalue_t const & b) {
    typeid_t const ta = a.gettypeid();
    typeid_t const tb = b.gettypeid();
    if (ta != tb) return bias_t(ta < tb ? cmp_lt : cmp_gt);
    return curator_t::lookup(ta).testvalues(order, a, b);
}

void mapprobe_t::finddescriptor() {
    // Found once for the probe, so that a search does not look the descriptor up at every tuple.
    curator = &curator_t::lookup(type);
    comparable = curator->comparable();
    // A string's prefix orders it in the two orders the map keeps.
    if (type == tid_string && key.getdata() != nullptr && (order == sod_increasing || order == sod_decreasing)) {
        prefixed = true;
        // Made by the same function as the number in each tuple, so the two can be compared
        // directly.
        number = std::int64_t(maptuple_t::prefixof(*static_cast<string_t const *>(key.getdata())));
    }
}

bias_t mapnode_t::bsearch(srtorder_t order, rvalue_t const & key, std::uint32_t & index) const {
    return bsearch(mapprobe_t(order, key), index);
}

// The probes are the ones of dsearch, so the index and bias are too. Each
// outcome is its own branch, as in nsearchin: in a map of string keys the
// prefixes' test is the only one taken either way.
template <bool flip>
bias_t mapnode_t::psearch(mapprobe_t const & probe, std::uint32_t & index) const noexcept {
    // The order is fixed when the template is chosen, so the loop does not test it at run time.
    // The node must not be empty.
    assert(probe.prefixed && probe.flip == flip && ct_ > 0);
    typeid_t const t = probe.type;
    std::uint64_t const prefix = std::uint64_t(probe.number);
    bool const whole = maptuple_t::prefixwhole(prefix);
    // The function given returns true on a match; otherwise it sets more when the key lies after
    // the tuple looked at.
    return bias_t(searchloop(index, [&](maptuple_t const & other, bool & more) {
        typeid_t const to = other.key.gettypeid();
        if (to != t) [[unlikely]] {
            more = to < t;
            return false;
        }
        // Compared unsigned: a first byte of 0x80 or more sets the sign bit, and signed numbers
        // would put such strings before the plain letters.
        std::uint64_t const theirs = std::uint64_t(other.number);
        if (theirs == prefix) [[unlikely]] {
            // Equal prefixes that hold both strings whole, else the
            // strings compared as their descriptor compares them.
            if (whole) return true;
            string_t const & x = *static_cast<string_t const *>(probe.key.getdata());
            string_t const & y = *static_cast<string_t const *>(other.key.getvalue().getdata());
            // Swapping the operands turns the result round, so the lines below need no case for
            // the decreasing order.
            bias_t const b = flip ? y.comparewith(x) : x.comparewith(y);
            if (b.eq()) return true;
            more = b.gt();
            return false;
        }
        // Searching "b" at a tuple with "a" gives theirs < prefix, so the search goes on upwards;
        // in decreasing order the same pair sends it down.
        more = flip ? prefix < theirs : theirs < prefix;
        return false;
    }));
}

// On a miss, index is the last tuple looked at and the bias tells the side. In 10, 20, 30, 40 the
// key 25 is compared with 20, then 30, and ends at index 2 with less: it belongs before that
// tuple. The key 45 ends at index 3 with greater, so it belongs after it.
bias_t mapnode_t::dsearch(mapprobe_t const & probe, std::uint32_t & index) const {
    index = 0;
    // A type without an order gives a default bias and index 0; no tuple is looked at.
    if (!probe.comparable) return bias_t();
    if (ct_ == 0) return bias_t(cmp_lt);
    if (probe.prefixed) return probe.flip ? psearch<true>(probe, index) : psearch<false>(probe, index);
    typeid_t const t = probe.type;
    void const * const kp = probe.key.getdata();
    maptuple_t const * const tuples = tuples_.data();
    std::uint32_t lo = 0;
    std::uint32_t hi = ct_ - 1;
    bias_t b;
    // The key, if present, lies between lo and hi, both included. Each round drops mid along with
    // the half it rules out.
    while (lo <= hi) {
        std::uint32_t const mid = lo + (hi - lo) / 2;
        index = mid;
        maptuple_t const & other = tuples[mid];
        typeid_t const to = other.key.gettypeid();
        if (to != t) {
            b = bias_t(t < to ? cmp_lt : cmp_gt);
        } else if (probe.prefixed && other.number != probe.number) {
            // The prefixes differ, so they decide without the string.
            bool const less = std::uint64_t(probe.number) < std::uint64_t(other.number);
            b = bias_t(less != probe.flip ? cmp_lt : cmp_gt);
        } else if (probe.prefixed) {
            // Equal prefixes that hold both strings whole, else the strings
            // compared as their descriptor compares them, without its call.
            if (maptuple_t::prefixwhole(std::uint64_t(probe.number))) {
                b = bias_t(cmp_eq);
            } else {
                string_t const & x = *static_cast<string_t const *>(kp);
                string_t const & y = *static_cast<string_t const *>(other.key.getvalue().getdata());
                b = probe.flip ? y.comparewith(x) : x.comparewith(y);
            }
        } else {
            // The descriptor is given the order itself, so its answer already fits the way the
            // tuples are sorted.
            b = probe.curator->testelts(probe.order, kp, other.key.getvalue().getdata());
        }
        if (b.eq()) return b;
        if (b.gt()) {
            lo = mid + 1;
        } else if (b.lt()) {
            // The indices are unsigned: mid - 1 at 0 would wrap to a huge hi and the loop would
            // run on past the tuples.
            if (mid == 0) break;
            hi = mid - 1;
        } else {
            // A comparison that says neither less, equal nor greater cannot steer the search, so
            // its bias is returned as it is.
            break;
        }
    }
    return b;
}

// ---- serialised form ----------------------------------------------------------

bool mapnode_t::packtuple(packetbuf_t & out, std::uint32_t i) const {
    // Writes the key's type and value, in a leaf the number of data and each one's type and value,
    // then tid_xword and the tail. unpacktuple reads in exactly this order, so the two change
    // together.
    maptuple_t const & t = at(i);
    typeid_t const kt = t.key.gettypeid();
    if (!out.packfrom(rvalue_t(kt), true) || !out.packfrom(t.key.getvalue(), true)) return false;
    if (isleaf()) {
        std::uint32_t const n = t.data.getcount();
        if (!out.packfrom(rvalue_t(xword_t(n)), true)) return false;
        for (std::uint32_t j = 0; j < n; ++j) {
            mapvalue_t const & u = t.data.at(j);
            typeid_t const dt = u.gettypeid();
            if (!out.packfrom(rvalue_t(dt), true) || !out.packfrom(u.getvalue(), true)) return false;
        }
    }
    return out.packfrom(rvalue_t(tid_xword), true) && out.packfrom(rvalue_t(xword_t(tailof(i))), true);
}

bool mapnode_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // The node is packed into a buffer of its own, with pb's order, and joined to pb only when
    // complete: a failure half way leaves nothing in pb.
    packetbuf_t out(pb.getorder(), true);
    if (!out.packfrom(rvalue_t(vnode_), true)) return false;
    // deserialize reads these five words back by place, as w[0] to w[4], so their order is part of
    // the format.
    for (std::uint32_t w : {rank_, ct_, flags_, nextn_, prevn_})
        if (!out.packfrom(rvalue_t(xword_t(w)), true)) return false;
    for (std::uint32_t i = 0; i < ct_; ++i)
        if (!packtuple(out, i)) return false;
    pb.append(out);
    return true;
}

// One key or datum: its type, checked before anything is built, then a value
// of that type.
bool mapnode_t::unpackvalue(packetbuf_t const & pb, std::uint32_t & pos, union_t & out) {
    // Reads move this copy of the position. pos follows only at the end, so after a failure the
    // caller still stands where the value began.
    std::uint32_t at = pos;
    typeid_t t = tid_none;
    if (!pb.unpackinto(lvalue_t(&t, tid_typeid), at)) return false;
    // The type number comes from the packet and decides what is built next, so an unknown one is
    // refused before a union of that type is made.
    if (!curator_t::isvalid(t)) KVN_RAISE(err_typeid);
    array_t::chkreadable(t);
    union_t u(t);
    // The value is read straight into the union's own storage, and out is replaced only once it is
    // complete.
    if (!pb.unpackinto(u.grabvalue(), at)) return false;
    out = std::move(u);
    pos = at;
    return true;
}

bool mapnode_t::unpacktuple(packetbuf_t const & pb, std::uint32_t & pos, bool leaf, maptuple_t & out) const {
    std::uint32_t at = pos;
    union_t key;
    if (!unpackvalue(pb, at, key)) return false;
    mapdata_t data;
    // Inner nodes carry no count and no data, so leaf must match the flag the node was written
    // with.
    if (leaf) {
        xword_t n = 0;
        if (!pb.unpackinto(lvalue_t(&n, tid_xword), at)) return false;
        // A count that the remaining bytes cannot hold is refused before the loop: 11 data need at
        // least 44 bytes, so with 40 left the answer is false.
        if (!fits(pb, at, n, datumbytes)) return false;
        for (std::uint32_t j = 0; j < n; ++j) {
            union_t d;
            if (!unpackvalue(pb, at, d)) return false;
            mapvalue_t v;
            v.set(std::move(d));
            data.insertat(j, std::move(v));
        }
    }
    typeid_t tt = tid_none;
    xword_t child = 0;
    // The tail is the one value whose type is fixed; another type here means the packet does not
    // have the form packtuple writes.
    if (!pb.unpackinto(lvalue_t(&tt, tid_typeid), at) || tt != tid_xword) return false;
    if (!pb.unpackinto(lvalue_t(&child, tid_xword), at)) return false;
    // out is changed only after the whole tuple has been read.
    out.setkey(std::move(key));
    out.data = std::move(data);
    out.tail = child;
    pos = at;
    return true;
}

bool mapnode_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    // All is read into a fresh node that replaces this one at the end, so a packet that fails or
    // raises half way leaves this node and pos as they were.
    mapnode_t fresh;
    xword_t w[5];
    if (!pb.unpackinto(lvalue_t(&fresh.vnode_, tid_pos), at)) return false;
    for (xword_t & x : w)
        if (!pb.unpackinto(lvalue_t(&x, tid_xword), at)) return false;
    fresh.rank_ = w[0];
    std::uint32_t const count = w[1];
    fresh.flags_ = w[2];
    fresh.nextn_ = w[3];
    fresh.prevn_ = w[4];
    // Tested before setcapacity, so that a false count cannot ask for a huge run: 1000 tuples need
    // 12000 bytes of packet at the least.
    if (!fits(pb, at, count, tuplebytes)) return false;
    // Lives until the method returns and so spans all the values read below; when it is not ok, no
    // tuple is read.
    unpacknest_t nest;
    if (!nest.ok()) return false;
    bool const leaf = (fresh.flags_ & leafflag) != 0;
    // A capacity of 0 would go through removeall, which a fresh node does not need.
    if (count != 0) {
        fresh.setcapacity(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!unpacktuple(pb, at, leaf, fresh.refat(i))) return false;
        }
    }
    // setcapacity sizes the run but does not raise the count, so it is set here, once all the
    // tuples are in place.
    fresh.ct_ = count;
    // Set again because setcapacity called makedirty in between: the node ends with exactly the
    // flags that were read.
    fresh.flags_ = w[2];
    *this = std::move(fresh);
    pos = at;
    return true;
}

}  // namespace kvn
