// The union and its shared block: the block operations, the union's members
// on top of them, its serialised form, and the union forms of the packet
// buffer.
#include "adt/containers/adtuni.h"

#include <bit>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

namespace kvn {

// ---- unionimpl_t -------------------------------------------------------

// The record and the storage of its value share one allocation: the storage
// starts at this offset, on the same alignment a block of its own would have,
// and the room it was given is noted in the gap after the record. Storage
// that later grows past its room moves to a block of its own.
static constexpr std::uint32_t storageat = 32;
static constexpr std::uint32_t roomat = 24;
static_assert(sizeof(unionimpl_t) <= roomat);

namespace {

// Blocks with room for a small value (every plain value fits) are all made
// one size and kept for reuse by the thread that frees them, a few dozen at
// most: making and dropping such values then calls no allocator. Under the
// address checker every block goes back at once, so it sees each one's life.
constexpr std::uint32_t smallroom = 16;
constexpr std::uint32_t keptmost = 64;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keepsmall = false;
#else
constexpr bool keepsmall = true;
#endif

class keptblocks_t {
public:
    ~keptblocks_t() {
        closed_ = true;
        while (head_ != nullptr) {
            void * raw = pop();
            bufferimpl_t::osfreeblock(raw);
        }
    }
    void * take() {
        if (head_ == nullptr) return bufferimpl_t::osallocblock(storageat + smallroom, true);
        void * raw = pop();
        // The record is built over its bytes; the room is zeroed.
        std::memset(static_cast<unsigned char *>(raw) + storageat, 0, smallroom);
        return raw;
    }
    void give(void * raw) noexcept {
        if (!keepsmall || closed_ || count_ == keptmost) {
            bufferimpl_t::osfreeblock(raw);
            return;
        }
        // Only the link is kept in the block; take() zeroes it again.
        *static_cast<void **>(raw) = head_;
        head_ = raw;
        ++count_;
    }

private:
    void * pop() noexcept {
        void * raw = head_;
        head_ = *static_cast<void **>(raw);
        --count_;
        return raw;
    }

    void * head_ = nullptr;
    std::uint32_t count_ = 0;
    bool closed_ = false;
};

[[gnu::tls_model("initial-exec")]] thread_local keptblocks_t keptblocks;

std::uint32_t & roomsize(unionimpl_t * p) noexcept {
    return *reinterpret_cast<std::uint32_t *>(reinterpret_cast<unsigned char *>(p) + roomat);
}

}  // namespace

unsigned char * unionimpl_t::roomof(unionimpl_t * p) noexcept {
    return reinterpret_cast<unsigned char *>(p) + storageat;
}

unionimpl_t * unionimpl_t::createblock(curator_t const & c) { return createblock(c.gettypeid(), c.geteltsz()); }

unionimpl_t * unionimpl_t::createblock(typeid_t t, std::uint32_t size) {
    // A zero-sized type still gets an address of its own.
    std::uint32_t room = size == 0 ? 1 : size;
    void * raw = nullptr;
    if (room <= smallroom) {
        room = smallroom;
        raw = keptblocks.take();
    } else {
        if (room > UINT32_MAX - storageat) KVN_RAISE(err_noroom);
        raw = bufferimpl_t::osallocblock(storageat + room, true);
    }
    unionimpl_t * p = ::new (raw) unionimpl_t();
    roomsize(p) = room;
    p->data_ = roomof(p);
    p->pitch_ = size;
    p->type_ = t;
    p->refc_.store(1, std::memory_order_relaxed);
    return p;
}

void unionimpl_t::freestorage(unionimpl_t * p) noexcept {
    if (p->data_ != nullptr && p->data_ != roomof(p)) bufferimpl_t::osfreeblock(p->data_);
    p->data_ = nullptr;
}

void unionimpl_t::destroyblock(unionimpl_t *& p) noexcept {
    if (p == nullptr) return;
    freestorage(p);
    bool const small = roomsize(p) == smallroom;
    p->~unionimpl_t();
    void * raw = p;
    p = nullptr;
    if (small)
        keptblocks.give(raw);
    else
        bufferimpl_t::osfreeblock(raw);
}

void unionimpl_t::destroyimpl(unionimpl_t *& p) noexcept {
    if (p == nullptr) return;
    // The type was registered when the value was built; a descriptor that
    // has been revoked since leaves the value as it is rather than raising
    // out of a release. A plain value has nothing to end.
    if (!curator_t::isplain(p->type_) && curator_t::isvalid(p->type_)) {
        try {
            curator_t::lookup(p->type_).dtorelt(p->data_);
        } catch (...) {}
    }
    destroyblock(p);
}

unionimpl_t * unionimpl_t::makeunion(typeid_t t) { return makedefault(curator_t::lookup(t)); }

unionimpl_t * unionimpl_t::makedefault(curator_t & c) {
    unionimpl_t * p = createblock(c);
    // A plain type's default value is its zero bytes, which the storage
    // already holds.
    if (curator_t::isplain(p->type_)) return p;
    try {
        c.ctorelt(p->data_);
    } catch (...) {
        destroyblock(p);
        throw;
    }
    return p;
}

unionimpl_t * unionimpl_t::makevalue(rvalue_t const & v) {
    curator_t & c = curator_t::lookup(v.gettypeid());
    if (v.getdata() == nullptr) KVN_RAISE(err_empty);
    return makevalue(c, v);
}

unionimpl_t * unionimpl_t::makeplain(typeid_t t, std::uint32_t size, void const * from) {
    // A plain value is its bytes.
    unionimpl_t * p = createblock(t, size);
    std::memcpy(p->data_, from, size);
    return p;
}

unionimpl_t * unionimpl_t::makevalue(curator_t & c, rvalue_t const & v) {
    assert(v.getdata() != nullptr && c.gettypeid() == v.gettypeid());
    if (curator_t::isplain(v.gettypeid())) return makeplain(v.gettypeid(), c.geteltsz(), v.getdata());
    unionimpl_t * p = makedefault(c);
    try {
        c.seteltval(p->data_, v);
    } catch (...) {
        destroyimpl(p);
        throw;
    }
    return p;
}

void unionimpl_t::copyunion(unionimpl_t *& p, unionimpl_t * q) noexcept {
    if (p == q) return;
    reference(q);
    dereference(p);
    p = q;
}

void unionimpl_t::divorce(unionimpl_t *& p) {
    if (p == nullptr || p->refc_.load(std::memory_order_acquire) == 1) return;
    curator_t & c = curator_t::lookup(p->type_);
    unionimpl_t * q = createblock(c);
    try {
        if (curator_t::isplain(p->type_))
            std::memcpy(q->data_, p->data_, p->pitch_);
        else
            c.clonelt(q->data_, p->data_);
    } catch (...) {
        destroyblock(q);
        throw;
    }
    dereference(p);
    p = q;
}

lvalue_t unionimpl_t::grabvalue(unionimpl_t *& p) {
    assert(p != nullptr);
    divorce(p);
    return lvalue_t(p->data_, p->type_);
}

void * unionimpl_t::getrefaddr(unionimpl_t *& p) {
    assert(p != nullptr);
    divorce(p);
    return p->data_;
}

// A plain value owns nothing that another value could point into, and its
// bytes can be put back: it is replaced in its own storage.
void unionimpl_t::replaceplain(unionimpl_t * p, curator_t & oc, curator_t & nc, rvalue_t const & v) {
    unsigned char saved[sizeof(std::uint64_t)];
    std::uint32_t const oldpitch = p->pitch_;
    std::uint32_t const size = nc.geteltsz();
    bufferimpl_t::copydata(saved, p->data_, oldpitch);
    oc.dtorelt(p->data_);
    try {
        if (size > oldpitch) {
            if (p->data_ == roomof(p))
                p->data_ = bufferimpl_t::osallocblock(size, true);
            else
                bufferimpl_t::osreallocblock(p->data_, size, true, true);
        }
        nc.initelt(p->data_, v);
    } catch (...) {
        bufferimpl_t::copydata(p->data_, saved, oldpitch);
        throw;
    }
    p->pitch_ = size;
    p->type_ = v.gettypeid();
}

// A class value may own what v refers to (a union inside the union, an
// element of a held tuple): the new value is built in storage of its own
// before the old one is destroyed.
void unionimpl_t::replacevalue(unionimpl_t * p, curator_t & oc, curator_t & nc, rvalue_t const & v) {
    std::uint32_t const size = nc.geteltsz();
    void * fresh = bufferimpl_t::osallocblock(size == 0 ? 1 : size, true);
    try {
        nc.initelt(fresh, v);
    } catch (...) {
        bufferimpl_t::osfreeblock(fresh);
        throw;
    }
    oc.dtorelt(p->data_);
    freestorage(p);
    p->data_ = fresh;
    p->pitch_ = size;
    p->type_ = v.gettypeid();
}

void unionimpl_t::setvalue(unionimpl_t *& p, rvalue_t const & v) {
    assert(p != nullptr);
    curator_t & nc = curator_t::lookup(v.gettypeid());
    if (v.getdata() == nullptr) KVN_RAISE(err_empty);
    divorce(p);
    if (v.gettypeid() == p->type_) {
        nc.seteltval(p->data_, v);
        return;
    }
    curator_t & oc = curator_t::lookup(p->type_);
    auto const a = reinterpret_cast<std::uintptr_t>(v.getdata());
    auto const b = reinterpret_cast<std::uintptr_t>(p->data_);
    bool const inside = a >= b && a - b < p->pitch_;
    if (curator_t::isplain(p->type_) && p->pitch_ <= sizeof(std::uint64_t) && !inside)
        replaceplain(p, oc, nc, v);
    else
        replacevalue(p, oc, nc, v);
}

// ---- union_t -----------------------------------------------------------

// The value bytes sit in the field's high half: the word's high 32 bits.
static_assert(std::endian::native == std::endian::little);

union_t const & union_t::sample() {
    static union_t const empty;
    return empty;
}

std::uint32_t union_t::fieldsize(typeid_t t, curator_t const & c) {
    if (!curator_t::isplain(t)) return 0;
    std::uint32_t const size = c.geteltsz();
    return size <= fieldroom ? size : 0;
}

std::uint64_t union_t::makefield(typeid_t t) {
    curator_t & c = curator_t::lookup(t);
    // A plain type's default value is zero bytes.
    if (fieldsize(t, c) != 0) return fieldof(t);
    return reinterpret_cast<std::uint64_t>(unionimpl_t::makedefault(c));
}

std::uint64_t union_t::makefield(rvalue_t const & v) {
    typeid_t const t = v.gettypeid();
    curator_t & c = curator_t::lookup(t);
    auto const * from = static_cast<unsigned char const *>(v.getdata());
    if (from == nullptr) KVN_RAISE(err_empty);
    // A plain value is its bytes.
    if (!curator_t::isplain(t)) return reinterpret_cast<std::uint64_t>(unionimpl_t::makevalue(c, v));
    std::uint32_t const size = c.geteltsz();
    if (size == 0 || size > fieldroom) return reinterpret_cast<std::uint64_t>(unionimpl_t::makeplain(t, size, from));
    std::uint32_t bytes = 0;
    switch (size) {
        case 1:
            bytes = *from;
            break;
        case 2:
            std::memcpy(&bytes, from, 2);
            break;
        case 3:
            std::memcpy(&bytes, from, 3);
            break;
        default:
            std::memcpy(&bytes, from, 4);
            break;
    }
    return fieldof(t) | std::uint64_t(bytes) << 32;
}

void union_t::release() noexcept {
    unionimpl_t * p = getblock();
    setword(0);
    unionimpl_t::freeunion(p);
}

void const * union_t::valueaddr() const noexcept {
    assert(hasdata());
    return isinfield() ? static_cast<void const *>(field_ + valueoffset) : unionimpl_t::getaddr(getblock());
}

union_t & union_t::operator=(union_t const & other) noexcept {
    std::uint64_t const w = other.getword();
    // The same block or the same value in the field: nothing to do. The
    // other's block gains its holder before this one's loses it, since the
    // other union may live inside the value that goes.
    if (w == getword()) return *this;
    unionimpl_t::reference(other.getblock());
    release();
    setword(w);
    return *this;
}

union_t & union_t::operator=(union_t && other) noexcept {
    if (this != &other) {
        std::uint64_t const w = other.getword();
        other.setword(0);
        release();
        setword(w);
    }
    return *this;
}

void union_t::create(typeid_t t) {
    release();
    setword(makefield(t));
}

void union_t::create(rvalue_t const & v) {
    // v may be this union's own value: the new field is made before the old
    // one goes.
    std::uint64_t fresh = 0;
    try {
        fresh = makefield(v);
    } catch (...) {
        release();
        throw;
    }
    release();
    setword(fresh);
}

void union_t::swap(union_t & other) noexcept {
    std::uint64_t const w = getword();
    setword(other.getword());
    other.setword(w);
}

void union_t::chkhasdata() const {
    if (!hasdata()) KVN_RAISE(err_empty);
}

void union_t::chkhastype(typeid_t t) const {
    if (!hastype(t)) KVN_RAISE(err_type);
}

void union_t::chkhastraits(union_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

lvalue_t union_t::grabvalue() {
    chkhasdata();
    if (isinfield()) return lvalue_t(field_ + valueoffset, fieldtype());
    unionimpl_t * p = getblock();
    lvalue_t const r = unionimpl_t::grabvalue(p);
    setblock(p);
    return r;
}

bool union_t::getvalue(lvalue_t const & d, bool quiet) const {
    if (!hasdata() || !d.hastype(gettypeid())) {
        if (quiet) return false;
        KVN_RAISE(err_type);
    }
    if (d.getdata() == nullptr) {
        if (quiet) return false;
        KVN_RAISE(err_empty);
    }
    // d holds a live value: assigning releases what it held, where building
    // a copy over it would leak it.
    getcurator(gettypeid()).asgnelt(d.getdata(), valueaddr());
    return true;
}

void union_t::setvalue(rvalue_t const & v) {
    if (!hasdata()) {
        setword(makefield(v));
        return;
    }
    typeid_t const t = v.gettypeid();
    curator_t & nc = curator_t::lookup(t);
    if (v.getdata() == nullptr) KVN_RAISE(err_empty);
    if (t == gettypeid() && isinfield()) {
        nc.seteltval(field_ + valueoffset, v);
        return;
    }
    if (fieldsize(t, nc) != 0) {
        // Made (from v, which may lie inside the old value) before the old
        // value goes; other holders of the old block keep it.
        std::uint64_t const fresh = makefield(v);
        release();
        setword(fresh);
        return;
    }
    if (isinfield()) {
        // A plain value held in place owns nothing: the new value gets a
        // block of its own, and a failure leaves the old one.
        setword(makefield(v));
        return;
    }
    unionimpl_t * p = getblock();
    try {
        unionimpl_t::setvalue(p, v);
    } catch (...) {
        setblock(p);
        throw;
    }
    setblock(p);
}

void const * union_t::getaddr() const {
    chkhasdata();
    return valueaddr();
}

void * union_t::getrefaddr() {
    chkhasdata();
    if (isinfield()) return field_ + valueoffset;
    unionimpl_t * p = getblock();
    void * r = unionimpl_t::getrefaddr(p);
    setblock(p);
    return r;
}

bias_t union_t::comparewith(union_t const & other) const {
    typeid_t const a = gettypeid();
    typeid_t const b = other.gettypeid();
    if (a < b) return bias_t(cmp_lt);
    if (a > b) return bias_t(cmp_gt);
    if (!curator_t::isvalid(a)) return bias_t(cmp_nd);
    curator_t const & c = curator_t::lookup(a);
    if (!c.comparable()) return bias_t(cmp_nd);
    return c.testelts(sod_increasing, valueaddr(), other.valueaddr());
}

bool union_t::serialize(packetbuf_t & pb, bool append) const {
    typeid_t const t = gettypeid();
    if (t != tid_none && !curator_t::isvalid(t)) return false;
    if (!append) return false;
    // The type and the value go in together or not at all.
    packetbuf_t out(pb.getorder(), pb.isvalid());
    if (!out.packfrom(rvalue_t(t), true)) return false;
    if (t != tid_none && curator_t::lookup(t).serializable()) {
        if (!out.packfrom(rvalue_t(valueaddr(), t), true)) return false;
    }
    pb.append(out);
    return true;
}

bool union_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    typeid_t t = tid_none;
    if (!pb.unpackinto(lvalue_t(t), at)) return false;
    if (t == tid_none) {
        destroy();
        pos = at;
        return true;
    }
    // Checked before anything of the type is built.
    if (!curator_t::isvalid(t)) KVN_RAISE(err_typeid);
    curator_t::lookup(t).chkserializable();
    unpacknest_t nest;
    if (!nest.ok()) return false;
    union_t fresh(t);
    if (!pb.unpackinto(fresh.grabvalue(), at)) return false;
    swap(fresh);
    pos = at;
    return true;
}

// ---- the union forms of the packet buffer ----------------------------------

bool packetbuf_t::packunion(rseries_t const & series, bool append) {
    packetbuf_t & pb = *this;
    if (!series.hastype(tid_union)) return false;
    std::uint32_t const n = series.getextent();
    union_t const * items = n == 0 ? nullptr : static_cast<union_t const *>(series.getas(tid_union));
    packetbuf_t out(pb.getorder(), pb.isvalid());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!items[i].hasdata()) continue;
        if (!out.packfrom(items[i].getvalue(), true)) return false;
    }
    if (append)
        pb.append(out);
    else
        pb.setbuffer(out.getbuffer());
    return true;
}

bool packetbuf_t::unpackunion(lseries_t const & series, std::uint32_t & pos) const {
    packetbuf_t const & pb = *this;
    if (pb.getsize() == 0 || !series.hastype(tid_union)) return false;
    std::uint32_t const n = series.getextent();
    if (n == 0) return true;
    union_t * items = static_cast<union_t *>(series.getas(tid_union));
    // Read into copies, so a value that fails leaves every union as it was.
    // Each copy is a private value given the held one by assignment, as the
    // value is read in place: a copy made by copy construction may start
    // with less (a callback's starts without its handlers, which a read of
    // a callback keeps).
    std::vector<union_t> read(n);
    std::uint32_t at = pos;
    for (std::uint32_t i = 0; i < n; ++i) {
        union_t const & u = items[i];
        if (!u.hasdata()) continue;
        if (!curator_t::lookup(u.gettypeid()).serializable()) KVN_RAISE(err_noserial);
        read[i].create(u.gettypeid());
        read[i].setvalue(u.getvalue());
        if (!pb.unpackinto(read[i].grabvalue(), at)) return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) items[i].swap(read[i]);
    pos = at;
    return true;
}

}  // namespace kvn
