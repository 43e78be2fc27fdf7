// Tuples, pairs and triples: the shared block of slot values, slot access,
// comparison and the serialised form.
#include "adt/containers/adttup.h"

#include <new>
#include <utility>
#include <vector>

#include "adt/containers/adtvec.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// The alignment a value of size bytes needs: the largest power of two that
// divides its size, up to that of any scalar.
std::uint32_t alignfor(std::uint32_t size) noexcept {
    if (size == 0) return 1;
    std::uint32_t a = size & (~size + 1);
    return a > alignof(std::max_align_t) ? std::uint32_t(alignof(std::max_align_t)) : a;
}

std::int32_t signeddiff(std::uint32_t a, std::uint32_t b) noexcept { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// ---- tupleimpl_t -----------------------------------------------------------

tupleimpl_t * tupleimpl_t::createimpl() {
    void * raw = bufferimpl_t::osallocblock(sizeof(tupleimpl_t), true);
    return ::new (raw) tupleimpl_t();
}

void tupleimpl_t::destroyblock(tupleimpl_t *& p) noexcept {
    if (p == nullptr) return;
    if (p->slots_ != nullptr) {
        void * raw = p->slots_;
        bufferimpl_t::osfreeblock(raw);
    }
    if (p->data_ != nullptr) bufferimpl_t::osfreeblock(p->data_);
    p->~tupleimpl_t();
    void * raw = p;
    p = nullptr;
    bufferimpl_t::osfreeblock(raw);
}

tupleimpl_t * tupleimpl_t::createblock(typeid_t const * types, std::uint32_t n) {
    assert(n != 0);
    // The layout first: every type is looked up before anything is taken.
    std::vector<tupleslot_t> slots(n);
    std::vector<curator_t *> curators(n);
    std::uint64_t size = 0;
    std::uint64_t room = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        curators[i] = &curator_t::lookup(types[i]);
        std::uint32_t const w = curators[i]->geteltsz();
        std::uint32_t const a = alignfor(w);
        room = (room + a - 1) / a * a;
        slots[i] = {std::uint32_t(room), types[i]};
        room += w;
        size += w;
        if (room > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
    }
    tupleimpl_t * p = createimpl();
    try {
        void * table = bufferimpl_t::osallocblock(n * std::uint32_t(sizeof(tupleslot_t)), false);
        p->slots_ = static_cast<tupleslot_t *>(table);
        for (std::uint32_t i = 0; i < n; ++i) p->slots_[i] = slots[i];
        p->data_ = bufferimpl_t::osallocblock(room == 0 ? 1 : std::uint32_t(room), true);
    } catch (...) {
        destroyblock(p);
        throw;
    }
    p->count_ = n;
    p->size_ = std::uint32_t(size);
    p->room_ = std::uint32_t(room);
    std::uint32_t built = 0;
    try {
        for (; built < n; ++built)
            curators[built]->ctorelt(static_cast<unsigned char *>(p->data_) + p->slots_[built].offset);
    } catch (...) {
        for (std::uint32_t i = 0; i < built; ++i)
            curators[i]->dtorelt(static_cast<unsigned char *>(p->data_) + p->slots_[i].offset);
        destroyblock(p);
        throw;
    }
    p->refc_.store(1, std::memory_order_relaxed);
    return p;
}

void tupleimpl_t::chkvrange(vector_t const & types) {
    if (types.getcount() == 0) KVN_RAISE(err_index);
    if (!types.hastype(tid_typeid)) KVN_RAISE(err_format);
}

void tupleimpl_t::chkrange(rseries_t const & types) {
    if (types.getextent() == 0) KVN_RAISE(err_index);
    if (!types.hastype(tid_typeid)) KVN_RAISE(err_format);
    if (types.getdata() == nullptr) KVN_RAISE(err_empty);
}

void tupleimpl_t::chkindex(tupleimpl_t const * p, std::uint32_t i) {
    if (i >= getcount(p)) KVN_RAISE(err_index);
}

tupleimpl_t * tupleimpl_t::createvblock(vector_t const & types) {
    chkvrange(types);
    auto const * t = static_cast<typeid_t const *>(types.getaddr());
    return createblock(t, types.getcount());
}

tupleimpl_t * tupleimpl_t::createsblock(rseries_t const & types) {
    chkrange(types);
    return createblock(static_cast<typeid_t const *>(types.getdata()), types.getextent());
}

tupleimpl_t * tupleimpl_t::createnblock(std::uint32_t n, typeid_t t) {
    if (!curator_t::isvalid(t)) KVN_RAISE(err_format);
    if (n == 0) return nullptr;
    std::vector<typeid_t> const types(n, t);
    return createblock(types.data(), n);
}

tupleimpl_t * tupleimpl_t::makev(vector_t const & types) { return createvblock(types); }
tupleimpl_t * tupleimpl_t::makes(rseries_t const & types) { return createsblock(types); }
tupleimpl_t * tupleimpl_t::maken(std::uint32_t n, typeid_t t) { return createnblock(n, t); }

tupleimpl_t * tupleimpl_t::addref(tupleimpl_t * p) noexcept {
    if (p != nullptr) p->refc_.fetch_add(1, std::memory_order_relaxed);
    return p;
}

tupleimpl_t * tupleimpl_t::make(tupleimpl_t * p) noexcept { return addref(p); }

void tupleimpl_t::subref(tupleimpl_t *& p) noexcept {
    tupleimpl_t * q = p;
    p = nullptr;
    if (q == nullptr) return;
    if (q->refc_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (std::uint32_t i = 0; i < q->count_; ++i) {
        typeid_t const t = q->slots_[i].type;
        // A descriptor revoked since leaves its value as it is.
        if (!curator_t::isvalid(t)) continue;
        try {
            curator_t::lookup(t).dtorelt(static_cast<unsigned char *>(q->data_) + q->slots_[i].offset);
        } catch (...) {}
    }
    destroyblock(q);
}

void tupleimpl_t::unmake(tupleimpl_t *& p) noexcept { subref(p); }

void tupleimpl_t::assign(tupleimpl_t *& p, tupleimpl_t * q) noexcept {
    if (p == q) return;
    addref(q);
    subref(p);
    p = q;
}

void tupleimpl_t::divorce(tupleimpl_t *& p) {
    if (p == nullptr || p->refc_.load(std::memory_order_acquire) == 1) return;
    tupleimpl_t * q = createimpl();
    std::uint32_t const n = p->count_;
    try {
        void * table = bufferimpl_t::osallocblock(n * std::uint32_t(sizeof(tupleslot_t)), false);
        q->slots_ = static_cast<tupleslot_t *>(table);
        for (std::uint32_t i = 0; i < n; ++i) q->slots_[i] = p->slots_[i];
        q->data_ = bufferimpl_t::osallocblock(p->room_ == 0 ? 1 : p->room_, true);
    } catch (...) {
        destroyblock(q);
        throw;
    }
    q->count_ = n;
    q->size_ = p->size_;
    q->room_ = p->room_;
    std::uint32_t built = 0;
    try {
        for (; built < n; ++built) {
            std::uint32_t const off = p->slots_[built].offset;
            curator_t::lookup(p->slots_[built].type)
                .clonelt(static_cast<unsigned char *>(q->data_) + off,
                         static_cast<unsigned char const *>(p->data_) + off);
        }
    } catch (...) {
        for (std::uint32_t i = 0; i < built; ++i)
            curator_t::lookup(q->slots_[i].type).dtorelt(static_cast<unsigned char *>(q->data_) + q->slots_[i].offset);
        destroyblock(q);
        throw;
    }
    q->refc_.store(1, std::memory_order_relaxed);
    subref(p);
    p = q;
}

bool tupleimpl_t::equaltraits(tupleimpl_t const * p, tupleimpl_t const * q) noexcept {
    if (p == nullptr || q == nullptr) return p == q;
    if (p->count_ != q->count_ || p->size_ != q->size_) return false;
    for (std::uint32_t i = 0; i < p->count_; ++i)
        if (p->slots_[i].type != q->slots_[i].type) return false;
    return true;
}

bias_t tupleimpl_t::comparedata(tupleimpl_t const * p, tupleimpl_t const * q) {
    assert(p != nullptr && q != nullptr);
    if (std::int32_t d = signeddiff(p->count_, q->count_)) return bias_t(d);
    if (std::int32_t d = signeddiff(p->size_, q->size_)) return bias_t(d);
    for (std::uint32_t i = 0; i < p->count_; ++i) {
        typeid_t const a = p->slots_[i].type;
        typeid_t const b = q->slots_[i].type;
        if (a != b) return bias_t(a < b ? cmp_lt : cmp_gt);
        if (!curator_t::isvalid(a)) return bias_t();
        curator_t const & c = curator_t::lookup(a);
        if (!c.comparable()) return bias_t();
        bias_t const r = c.testelts(sod_increasing, getaddrof(p, i), getaddrof(q, i));
        if (!r.eq()) return r;
    }
    return bias_t(cmp_eq);
}

std::uint32_t tupleimpl_t::getrefc(tupleimpl_t const * p) noexcept {
    return p ? p->refc_.load(std::memory_order_acquire) : 0;
}

std::uint32_t tupleimpl_t::gettids(tupleimpl_t const * p, vector_t & types) {
    if (p == nullptr) return 0;
    vector_t fresh(0, p->count_ - 1, tid_typeid);
    for (std::uint32_t i = 0; i < p->count_; ++i) fresh.seteltat(i, rvalue_t(p->slots_[i].type));
    types = fresh;
    return p->count_;
}

typeid_t tupleimpl_t::gettypeof(tupleimpl_t const * p, std::uint32_t i) noexcept {
    if (p == nullptr) return tid_none;
    assert(i < p->count_);
    return p->slots_[i].type;
}

void const * tupleimpl_t::getaddrof(tupleimpl_t const * p, std::uint32_t i) noexcept {
    assert(p != nullptr && i < p->count_);
    return static_cast<unsigned char const *>(p->data_) + p->slots_[i].offset;
}

void * tupleimpl_t::getrefaddrof(tupleimpl_t *& p, std::uint32_t i) {
    assert(p != nullptr && i < p->count_);
    divorce(p);
    return static_cast<unsigned char *>(p->data_) + p->slots_[i].offset;
}

void tupleimpl_t::swap(tupleimpl_t *& p, std::uint32_t i, std::uint32_t j) {
    assert(p != nullptr);
    chkindex(p, i);
    chkindex(p, j);
    divorce(p);
    std::swap(p->slots_[i], p->slots_[j]);
}

// ---- tuple_t -------------------------------------------------------------

tuple_t const & tuple_t::sample() {
    static tuple_t const empty;
    return empty;
}

tuple_t::~tuple_t() { tupleimpl_t::unmake(impl_); }

tuple_t & tuple_t::operator=(tuple_t const & other) noexcept {
    tupleimpl_t::assign(impl_, other.impl_);
    return *this;
}

tuple_t & tuple_t::operator=(tuple_t && other) noexcept {
    if (this != &other) {
        tupleimpl_t::unmake(impl_);
        impl_ = other.impl_;
        other.impl_ = nullptr;
    }
    return *this;
}

void tuple_t::take(tupleimpl_t * p) noexcept {
    tupleimpl_t::unmake(impl_);
    impl_ = p;
}

void tuple_t::create(vector_t const & types) {
    destroy();
    impl_ = tupleimpl_t::makev(types);
}

void tuple_t::create(rseries_t const & types) {
    destroy();
    impl_ = tupleimpl_t::makes(types);
}

void tuple_t::create(std::uint32_t n, typeid_t t) {
    destroy();
    impl_ = tupleimpl_t::maken(n, t);
}

typeid_t tuple_t::gettypeof(std::uint32_t i) const noexcept {
    return isindex(i) ? tupleimpl_t::gettypeof(impl_, i) : tid_none;
}

bool tuple_t::hastids(rseries_t const & s) const {
    if (!s.hastype(tid_typeid)) KVN_RAISE(err_type);
    std::uint32_t const n = getcount();
    if (s.getextent() != n) return false;
    if (n == 0) return true;
    auto const * types = static_cast<typeid_t const *>(s.getas(tid_typeid));
    for (std::uint32_t i = 0; i < n; ++i)
        if (gettypeof(i) != types[i]) return false;
    return true;
}

void tuple_t::chkhasdata() const {
    if (impl_ == nullptr) KVN_RAISE(err_empty);
}

void tuple_t::chkhastype(std::uint32_t i, typeid_t t) const {
    if (!hastype(i, t)) KVN_RAISE(err_type);
}

void tuple_t::chkhastraits(tuple_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

void const * tuple_t::getaddrof(std::uint32_t i) const {
    chkhasdata();
    if (!isindex(i)) KVN_RAISE(err_index);
    return tupleimpl_t::getaddrof(impl_, i);
}

void * tuple_t::getrefaddrof(std::uint32_t i) {
    chkhasdata();
    if (!isindex(i)) KVN_RAISE(err_index);
    return tupleimpl_t::getrefaddrof(impl_, i);
}

rvalue_t tuple_t::geteltat(std::uint32_t i) const { return geteltval(getaddrof(i), gettypeof(i)); }

lvalue_t tuple_t::getrefat(std::uint32_t i) {
    void * p = getrefaddrof(i);
    return geteltref(p, gettypeof(i));
}

bool tuple_t::geteltat(std::uint32_t i, lvalue_t const & d, bool quiet) const {
    if (!isindex(i)) KVN_RAISE(err_index);
    if (!d.hastype(gettypeof(i)) || d.getdata() == nullptr) {
        if (quiet) return false;
        KVN_RAISE(err_type);
    }
    // d holds a live value: the slot's value is assigned over it.
    getcurator(gettypeof(i)).asgnelt(d.getdata(), getaddrof(i));
    return true;
}

void tuple_t::seteltat(std::uint32_t i, rvalue_t const & v) {
    chkhasdata();
    if (!isindex(i)) KVN_RAISE(err_index);
    typeid_t const t = gettypeof(i);
    v.chkhastype(t);
    if (v.getdata() == nullptr) KVN_RAISE(err_empty);
    // v may lie in this tuple's own shared block, which a divorce leaves to
    // the other holders, so its address stays good.
    seteltval(getrefaddrof(i), v, t);
}

void tuple_t::exchange(std::uint32_t i, std::uint32_t j) {
    chkhasdata();
    tupleimpl_t::swap(impl_, i, j);
}

bias_t tuple_t::comparewith(tuple_t const & other) const {
    if (impl_ == nullptr) return bias_t(other.impl_ == nullptr ? cmp_eq : cmp_lt);
    if (other.impl_ == nullptr) return bias_t(cmp_gt);
    return tupleimpl_t::comparedata(impl_, other.impl_);
}

bool tuple_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    packetbuf_t out(pb.getorder(), pb.isvalid());
    packetbuf_t values(pb.getorder(), pb.isvalid());
    std::uint32_t const n = getcount();
    xword_t const count = n;
    if (!out.packfrom(rvalue_t(count), true)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        typeid_t const t = gettypeof(i);
        if (!out.packfrom(rvalue_t(t), true)) return false;
        if (!values.packfrom(geteltat(i), true)) return false;
    }
    out.append(values);
    pb.append(out);
    return true;
}

tupleimpl_t * tuple_t::makeof(std::initializer_list<typeid_t> types, std::initializer_list<rvalue_t const *> values) {
    std::vector<typeid_t> const t(types);
    tuple_t fresh(rseries_t(t.data(), std::uint32_t(t.size())));
    std::uint32_t i = 0;
    for (rvalue_t const * v : values) {
        if (v != nullptr) fresh.seteltat(i, *v);
        ++i;
    }
    tupleimpl_t * p = fresh.impl_;
    fresh.impl_ = nullptr;
    return p;
}

bool tuple_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return deserializeas(pb, pos, 0); }

bool tuple_t::deserializeas(packetbuf_t const & pb, std::uint32_t & pos, std::uint32_t slots) {
    std::uint32_t at = pos;
    xword_t count = 0;
    if (!pb.unpackinto(lvalue_t(count), at)) return false;
    std::uint32_t const n = count;
    if (n == 0) {
        destroy();
        pos = at;
        return true;
    }
    if (slots != 0 && n != slots) return false;
    // Each slot's type takes four bytes: a count the rest of the data cannot
    // hold is refused before anything is made.
    if (std::uint64_t(n) * sizeof(typeid_t) > pb.getsize() - at) return false;
    std::vector<typeid_t> types(n);
    std::uint64_t size = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!pb.unpackinto(lvalue_t(types[i]), at)) return false;
        // Checked before anything is built from it.
        if (!curator_t::isvalid(types[i])) KVN_RAISE(err_typeid);
        curator_t const & c = curator_t::lookup(types[i]);
        c.chkserializable();
        size += c.geteltsz();
    }
    if (size > 0xFFFFFFFFu) return false;
    unpacknest_t nest;
    if (!nest.ok()) return false;
    tuple_t fresh(rseries_t(types.data(), n));
    for (std::uint32_t i = 0; i < n; ++i)
        if (!pb.unpackinto(fresh.getrefat(i), at)) return false;
    std::swap(impl_, fresh.impl_);
    pos = at;
    return true;
}

// ---- pair_t ----------------------------------------------------------------

pair_t const & pair_t::sample() {
    static pair_t const empty;
    return empty;
}

pair_t::~pair_t() = default;

void pair_t::create(typeid_t head, typeid_t tail) { take(makeof({head, tail}, {nullptr, nullptr})); }

void pair_t::create(rvalue_t const & head, typeid_t tail) { take(makeof({head.gettypeid(), tail}, {&head, nullptr})); }

void pair_t::create(typeid_t head, rvalue_t const & tail) { take(makeof({head, tail.gettypeid()}, {nullptr, &tail})); }

void pair_t::create(rvalue_t const & head, rvalue_t const & tail) {
    take(makeof({head.gettypeid(), tail.gettypeid()}, {&head, &tail}));
}

bool pair_t::hastypes(typeid_t head, typeid_t tail) const noexcept {
    return getcount() == 2 && getheadtype() == head && gettailtype() == tail;
}

void pair_t::chkhastypes(typeid_t head, typeid_t tail) const {
    if (!hastypes(head, tail)) KVN_RAISE(err_type);
}

void pair_t::setval(rvalue_t const & head, rvalue_t const & tail) {
    setheadval(head);
    settailval(tail);
}

// ---- triple_t --------------------------------------------------------------

triple_t const & triple_t::sample() {
    static triple_t const empty;
    return empty;
}

triple_t::~triple_t() = default;

void triple_t::create(typeid_t head, typeid_t body, typeid_t tail) {
    take(makeof({head, body, tail}, {nullptr, nullptr, nullptr}));
}

void triple_t::create(rvalue_t const & head, rvalue_t const & body, rvalue_t const & tail) {
    take(makeof({head.gettypeid(), body.gettypeid(), tail.gettypeid()}, {&head, &body, &tail}));
}

bool triple_t::hastypes(typeid_t head, typeid_t body, typeid_t tail) const noexcept {
    return getcount() == 3 && getheadtype() == head && getbodytype() == body && gettailtype() == tail;
}

void triple_t::chkhastypes(typeid_t head, typeid_t body, typeid_t tail) const {
    if (!hastypes(head, body, tail)) KVN_RAISE(err_type);
}

void triple_t::setval(rvalue_t const & head, rvalue_t const & body, rvalue_t const & tail) {
    setheadval(head);
    setbodyval(body);
    settailval(tail);
}

}  // namespace kvn
