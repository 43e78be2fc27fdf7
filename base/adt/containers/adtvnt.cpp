// The variant: items on a vector of unions with a count, its growth in steps
// of nine slots, equality of the used items and the serialised form.
#include "adt/containers/adtvnt.h"

#include <utility>

#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// The first array of a variant made by appends, and the step it grows by.
constexpr std::uint32_t firstslots = 10;
constexpr std::uint32_t growslots = 9;
// The slots create(v) makes room for.
constexpr std::uint32_t createslots = 26;
// The least an item takes in the serialised form: its type.
constexpr std::uint32_t leastitem = 4;

// Two items are equal when both are empty, when they share one value, or
// when they compare equal as unions.
bool sameitem(union_t const & a, union_t const & b) {
    if (!a.hasdata() || !b.hasdata()) return !a.hasdata() && !b.hasdata();
    if (a.getvalue().getdata() == b.getvalue().getdata()) return true;
    return a.comparewith(b).eq();
}

}  // namespace

variant_t const & variant_t::sample() {
    static variant_t const empty;
    return empty;
}

variant_t::variant_t(std::uint32_t n) : count_(0) {
    mallocate(n);
    count_ = n;
}

variant_t::variant_t(rseries_t const & s) : count_(0) { create(s); }

variant_t::~variant_t() = default;

variant_t & variant_t::operator=(variant_t const & other) {
    vector_t::operator=(other);
    count_ = other.count_;
    return *this;
}

variant_t & variant_t::operator=(variant_t && other) noexcept {
    if (this != &other) {
        std::uint32_t const n = other.count_;
        vector_t::operator=(std::move(other));
        count_ = n;
        other.count_ = 0;
    }
    return *this;
}

void variant_t::create(rvalue_t const & v) {
    // v may be one of this variant's items: build the new list aside.
    variant_t fresh;
    fresh.mallocate(createslots);
    fresh.refslot(0).setvalue(v);
    fresh.count_ = 1;
    *this = std::move(fresh);
}

void variant_t::create(rseries_t const & s) {
    std::uint32_t const n = s.getextent();
    variant_t fresh;
    if (n != 0) {
        fresh.mallocate(n);
        for (std::uint32_t i = 0; i < n; ++i) fresh.refslot(i).setvalue(s.getvalueat(i));
        fresh.count_ = n;
    }
    *this = std::move(fresh);
}

void variant_t::destroy() noexcept {
    count_ = 0;
    array_t::destroy();
}

bool variant_t::operator==(variant_t const & other) const {
    if (count_ != other.count_) return false;
    std::uint32_t const cap = getcapacity();
    std::uint32_t const ocap = other.getcapacity();
    union_t const empty;
    for (std::uint32_t i = 0; i < count_; ++i) {
        union_t const & a = i < cap ? slot(i) : empty;
        union_t const & b = i < ocap ? other.slot(i) : empty;
        if (!sameitem(a, b)) return false;
    }
    return true;
}

// ---- queries and checks ------------------------------------------------------

void variant_t::chknotempty() const {
    if (count_ == 0) KVN_RAISE(err_empty);
}

void variant_t::chkisvalid(std::uint32_t i) const {
    if (!isvalid(i)) KVN_RAISE(err_index);
}

void variant_t::chkisrange(std::uint32_t a, std::uint32_t b) const {
    if (!isrange(a, b)) KVN_RAISE(err_index);
}

bool variant_t::hastids(rseries_t const & s) const {
    if (!s.hastype(tid_typeid)) KVN_RAISE(err_type);
    if (s.getdata() == nullptr) KVN_RAISE(err_empty);
    if (s.getextent() != count_) return false;
    auto const * types = static_cast<typeid_t const *>(s.getdata());
    for (std::uint32_t i = 0; i < count_; ++i)
        if (gettypeof(i) != types[i]) return false;
    return true;
}

typeid_t variant_t::gettypeof(std::uint32_t i) const { return slot(i).gettypeid(); }

// ---- items -------------------------------------------------------------

union_t const & variant_t::slot(std::uint32_t i) const {
    if (i >= getcapacity()) KVN_RAISE(err_bounds);
    return *static_cast<union_t const *>(eltaddr(i));
}

union_t & variant_t::refslot(std::uint32_t i) {
    if (i >= getcapacity()) KVN_RAISE(err_bounds);
    return *static_cast<union_t *>(refeltaddr(i));
}

union_t * variant_t::getptr() { return hasdata() ? &refslot(0) : nullptr; }

union_t const * variant_t::gethdl() const { return hasdata() ? static_cast<union_t const *>(getaddr()) : nullptr; }

union_t * variant_t::getrefaddrof(std::uint32_t i) { return &refslot(i); }

union_t const * variant_t::getaddrof(std::uint32_t i) const { return &slot(i); }

union_t variant_t::operator[](std::uint32_t i) const { return slot(i); }

lvalue_t variant_t::getrefat(std::uint32_t i) { return refslot(i).grabvalue(); }

rvalue_t variant_t::getvalueat(std::uint32_t i) const { return slot(i).getvalue(); }

bool variant_t::getvalueat(std::uint32_t i, lvalue_t const & d, bool check) const {
    union_t const & u = slot(i);
    if (check && !d.hastype(u.gettypeid())) return false;
    d.copyrvalue(u.getvalue());
    return true;
}

void variant_t::setitemat(std::uint32_t i, union_t const & u, bool check) {
    chkisvalid(i);
    union_t const & held = slot(i);
    if (check && held.hasdata() && !u.hastype(held.gettypeid())) KVN_RAISE(err_type);
    // u may be this very item: share it before the array is made private.
    union_t const given(u);
    refslot(i) = given;
}

void variant_t::setvalueat(std::uint32_t i, rvalue_t const & v, bool check) {
    chkisvalid(i);
    union_t const & held = slot(i);
    if (check && held.hasdata() && !v.hastype(held.gettypeid())) KVN_RAISE(err_type);
    refslot(i).setvalue(v);
}

// ---- growing and shrinking ------------------------------------------------

void variant_t::autoexpand(std::uint32_t k) {
    if (!hasdata()) {
        vector_t::create(0, firstslots - 1, tid_union);
        return;
    }
    std::uint32_t const u = getubound();
    bool const full = count_ > 0 ? u - (count_ - 1) < k : u < k;
    if (!full) return;
    if (std::uint64_t(u) + growslots > 0xFFFFFFFEu) KVN_RAISE(err_noroom);
    setubound(u + growslots);
}

void variant_t::mallocate(std::uint32_t n) {
    if (n == 0) {
        destroy();
        return;
    }
    if (!hasdata())
        vector_t::create(0, n - 1, tid_union);
    else
        vector_t::setbounds(0, n - 1);
    if (n < count_) count_ = n;
}

variant_t & variant_t::appendnil() {
    autoexpand(1);
    ++count_;
    return *this;
}

variant_t & variant_t::appendheld(union_t const & given) {
    autoexpand(1);
    refslot(count_) = given;
    ++count_;
    return *this;
}

// The value may lie in one of this variant's items, which growing could
// move: a copy of it goes in.
variant_t & variant_t::appenditem(union_t const & u) { return appendheld(union_t(u)); }

variant_t & variant_t::appendval(rvalue_t const & v) { return appendheld(union_t(v)); }

variant_t & variant_t::append(variant_t const & other) {
    variant_t const held(other);
    if (hasdata()) mallocate(count_);
    vector_t::operator+=(held);
    count_ += held.count_;
    return *this;
}

void variant_t::setcount(std::uint32_t n) {
    if (n == 0) {
        destroy();
        return;
    }
    if (n > count_) mallocate(n);
    count_ = n;
}

void variant_t::setcapacity(std::uint32_t n) { mallocate(n); }

void variant_t::insertat(std::uint32_t i, std::uint32_t n) {
    if (n == 0) return;
    if (i > count_) KVN_RAISE(err_index);
    std::uint64_t const total = std::uint64_t(count_) + n;
    if (total > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
    mallocate(std::uint32_t(total));
    if (i != count_) {
        vector_t::shiftright(i, n);
    } else {
        // The new items are empty, whatever spare slots held before.
        for (std::uint32_t j = count_; j < total; ++j) refslot(j).destroy();
    }
    count_ = std::uint32_t(total);
}

void variant_t::removehead(std::uint32_t n) {
    if (n == 0) return;
    if (n >= count_) {
        destroy();
        return;
    }
    vector_t::shiftleft(n, n);
    count_ -= n;
}

void variant_t::removetail(std::uint32_t n) {
    if (n == 0) return;
    if (n >= count_) {
        destroy();
        return;
    }
    count_ -= n;
}

void variant_t::removeat(std::uint32_t i, std::uint32_t n) {
    chkisvalid(i);
    if (n == 0) return;
    if (std::uint64_t(i) + n < count_) {
        vector_t::shiftleft(i + n, n);
        count_ -= n;
        return;
    }
    count_ = i;
}

// ---- search --------------------------------------------------------------

bool variant_t::lookup(union_t const & v, srtorder_t order, std::uint32_t & pos) const {
    chkisvalid(pos);
    return findvalue(v, order, pos);
}

bool variant_t::lookup(union_t const & v, srtorder_t order, std::uint32_t from, std::uint32_t & pos) const {
    chkisrange(from, pos);
    return findvalue(v, order, from, pos);
}

// ---- serialised form ---------------------------------------------------------

bool variant_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    std::uint32_t const cap = getcapacity();
    if (count_ > cap) return false;
    packetbuf_t out(pb.getorder(), pb.isvalid());
    xword_t const n = count_;
    if (!out.packfrom(rvalue_t(n), true)) return false;
    for (std::uint32_t i = 0; i < count_; ++i)
        if (!out.packfrom(rvalue_t(slot(i)), true)) return false;
    pb.append(out);
    return true;
}

bool variant_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t n = 0;
    if (!pb.unpackinto(lvalue_t(n), at)) return false;
    if (n == 0) {
        destroy();
        pos = at;
        return true;
    }
    // Every item takes its type's four bytes at least: a count the rest of
    // the data cannot hold is refused before anything is made.
    if (std::uint64_t(n) * leastitem > pb.getsize() - at) return false;
    unpacknest_t nest;
    if (!nest.ok()) return false;
    variant_t fresh;
    fresh.mallocate(n + 1);
    for (std::uint32_t i = 0; i < n; ++i)
        if (!pb.unpackinto(lvalue_t(fresh.refslot(i)), at)) return false;
    fresh.count_ = n;
    *this = std::move(fresh);
    pos = at;
    return true;
}

}  // namespace kvn
