// The union and its shared block: the block operations, the union's members
// on top of them, its serialised form, and the union forms of the packet
// buffer.
#include "adt/containers/adtuni.h"

#include <bit>
#include <cassert>
#include <new>
#include <vector>

#include "adt/containers/adtbuf.h"
#include "adt/files/adtpkt.h"
#include "adt/types/adtddt.h"

namespace kvn {

// ---- unionimpl_t -------------------------------------------------------

unionimpl_t * unionimpl_t::createimpl() {
    void * raw = bufferimpl_t::osallocblock(sizeof(unionimpl_t), true);
    return ::new (raw) unionimpl_t();
}

unionimpl_t * unionimpl_t::createblock(curator_t const & c) {
    unionimpl_t * p = createimpl();
    std::uint32_t const size = c.geteltsz();
    try {
        // A zero-sized type still gets an address of its own.
        p->data_ = bufferimpl_t::osallocblock(size == 0 ? 1 : size, true);
    } catch (...) {
        destroyblock(p);
        throw;
    }
    p->pitch_ = size;
    p->type_ = c.gettypeid();
    p->refc_.store(1, std::memory_order_relaxed);
    return p;
}

void unionimpl_t::destroyblock(unionimpl_t *& p) noexcept {
    if (p == nullptr) return;
    if (p->data_ != nullptr) bufferimpl_t::osfreeblock(p->data_);
    p->~unionimpl_t();
    void * raw = p;
    p = nullptr;
    bufferimpl_t::osfreeblock(raw);
}

void unionimpl_t::destroyimpl(unionimpl_t *& p) noexcept {
    if (p == nullptr) return;
    // The type was registered when the value was built; a descriptor that
    // has been revoked since leaves the value as it is rather than raising
    // out of a release.
    if (curator_t::isvalid(p->type_)) {
        try {
            curator_t::lookup(p->type_).dtorelt(p->data_);
        } catch (...) {}
    }
    destroyblock(p);
}

unionimpl_t * unionimpl_t::makeunion(typeid_t t) {
    curator_t & c = curator_t::lookup(t);
    unionimpl_t * p = createblock(c);
    try {
        c.ctorelt(p->data_);
    } catch (...) {
        destroyblock(p);
        throw;
    }
    return p;
}

unionimpl_t * unionimpl_t::makevalue(rvalue_t const & v) {
    if (v.getdata() == nullptr) {
        curator_t::lookup(v.gettypeid());
        KVN_RAISE(err_empty);
    }
    unionimpl_t * p = makeunion(v.gettypeid());
    try {
        curator_t::lookup(p->type_).seteltval(p->data_, v);
    } catch (...) {
        destroyimpl(p);
        throw;
    }
    return p;
}

void unionimpl_t::dereference(unionimpl_t *& p) noexcept {
    unionimpl_t * q = p;
    p = nullptr;
    if (q == nullptr) return;
    // The holder that takes the count from 1 to 0 is the last one; its
    // acquire sees every write the other holders made before letting go.
    if (q->refc_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyimpl(q);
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
        if (size > oldpitch) bufferimpl_t::osreallocblock(p->data_, size, true, true);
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
    bufferimpl_t::osfreeblock(p->data_);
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
    return reinterpret_cast<std::uint64_t>(unionimpl_t::makeunion(t));
}

std::uint64_t union_t::makefield(rvalue_t const & v) {
    typeid_t const t = v.gettypeid();
    curator_t & c = curator_t::lookup(t);
    auto const * from = static_cast<unsigned char const *>(v.getdata());
    if (from == nullptr) KVN_RAISE(err_empty);
    // A plain value is its bytes.
    std::uint32_t bytes = 0;
    switch (fieldsize(t, c)) {
        case 0:
            return reinterpret_cast<std::uint64_t>(unionimpl_t::makevalue(v));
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

rvalue_t union_t::getvalue() const {
    chkhasdata();
    return rvalue_t(valueaddr(), gettypeid());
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
