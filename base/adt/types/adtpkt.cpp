// packetbuf_t: packing and unpacking of typed values in a byte order.
//
// Every packing is built apart from this buffer and committed in one step,
// so a failure leaves the buffer as it was. Plain values are read only when
// all their bytes are there; a failed reading puts the read position back,
// and the runs it already wrote are restored.
#include "adt/types/adtpkt.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "adt/types/adtddt.h"

namespace kvn {

namespace {

// How deeply the readers on this thread are nested right now, and the
// depth they may reach.
thread_local std::uint32_t unpackdepth = 0;
thread_local std::uint32_t unpacklimit = unpacknest_t::maxnesting;

constexpr std::uint32_t maxsize = 0xFFFFFFFFu;

// Copies one value of width w, reversing its bytes when swap is set. The
// usual widths are fixed-size copies the compiler turns into one load and
// one store.
template <class W>
inline void copyword(unsigned char * to, unsigned char const * from, bool swap) noexcept {
    W v;
    std::memcpy(&v, from, sizeof v);
    if (swap) {
        if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
        if constexpr (sizeof v == 8) v = __builtin_bswap64(v);
    }
    std::memcpy(to, &v, sizeof v);
}

inline void copyvalue(unsigned char * to, unsigned char const * from, std::uint32_t w, bool swap) noexcept {
    switch (w) {
        case 1:
            *to = *from;
            return;
        case 2:
            copyword<std::uint16_t>(to, from, swap);
            return;
        case 4:
            copyword<std::uint32_t>(to, from, swap);
            return;
        case 8:
            copyword<std::uint64_t>(to, from, swap);
            return;
        default:
            if (!swap) {
                std::memmove(to, from, w);
                return;
            }
            for (std::uint32_t i = 0; i < w; ++i) to[i] = from[w - 1 - i];
    }
}

// Copies n values of width w back to back.
template <class W>
void copywords(unsigned char * to, unsigned char const * from, std::uint32_t n, bool swap) noexcept {
    for (std::uint32_t i = 0; i < n; ++i, to += sizeof(W), from += sizeof(W)) copyword<W>(to, from, swap);
}

void copyrun(unsigned char * to, unsigned char const * from, std::uint32_t n, std::uint32_t w, bool swap) noexcept {
    if (!swap || w == 1) {
        std::memcpy(to, from, std::size_t(n) * w);
        return;
    }
    switch (w) {
        case 2:
            copywords<std::uint16_t>(to, from, n, true);
            return;
        case 4:
            copywords<std::uint32_t>(to, from, n, true);
            return;
        case 8:
            copywords<std::uint64_t>(to, from, n, true);
            return;
        default:
            for (std::uint32_t i = 0; i < n; ++i, to += w, from += w) copyvalue(to, from, w, true);
    }
}

// A truth value is one byte, 0 or 1; any other byte read into a bool1_t
// would be a value the type cannot hold. True when the n values of type tid
// at p are ones the type can hold.
bool holdable(typeid_t tid, unsigned char const * p, std::uint32_t n) noexcept {
    if (tid != tid_bool1) return true;
    for (std::uint32_t i = 0; i < n; ++i)
        if (p[i] > 1) return false;
    return true;
}

// Grows out by n bytes and answers the address of the first new one.
// Raises err_noroom when the size would pass 32 bits.
inline unsigned char * growby(buffer_t & out, std::uint64_t n) {
    std::uint64_t const old = out.getsize();
    if (n > maxsize - old) KVN_RAISE(err_noroom);
    if (n == 0) return nullptr;
    auto * p = static_cast<unsigned char *>(out.allocate(static_cast<std::uint32_t>(old + n), true));
    return p + old;
}

// A copy of a run of values, taken before they are overwritten and put back
// when the reading fails. The values are built, assigned and destroyed
// through their descriptor; nothing is restored once keep() was called.
//
// Each copy is a default value assigned from the target: the operation that
// puts it back. A copy constructor may take less than an assignment does (a
// callback's copy starts without its handlers), so a copy taken with it and
// put back by assignment would wipe the target.
class backup_t {
public:
    backup_t(curator_t & c, void * data, std::uint32_t n) : c_(c), data_(static_cast<unsigned char *>(data)), n_(0) {
        w_ = c.geteltsz();
        if (data_ == nullptr || n == 0 || w_ == 0) return;
        store_ = static_cast<unsigned char *>(
            ::operator new(std::size_t(n) * w_, std::align_val_t(alignof(std::max_align_t))));
        try {
            for (std::uint32_t i = 0; i < n; ++i) {
                unsigned char * copy = store_ + std::size_t(i) * w_;
                c_.ctorelt(copy);
                n_ = i + 1;
                c_.asgnelt(copy, data_ + std::size_t(i) * w_);
            }
        } catch (...) {
            release();
            throw;
        }
    }
    backup_t(backup_t const &) = delete;
    backup_t & operator=(backup_t const &) = delete;
    ~backup_t() {
        if (!kept_) {
            try {
                for (std::uint32_t i = 0; i < n_; ++i)
                    c_.asgnelt(data_ + std::size_t(i) * w_, store_ + std::size_t(i) * w_);
            } catch (...) {
                // A value that cannot be put back stays as the reader left it.
            }
        }
        release();
    }
    void keep() noexcept { kept_ = true; }

private:
    void release() noexcept {
        if (store_ == nullptr) return;
        try {
            for (std::uint32_t i = 0; i < n_; ++i) c_.dtorelt(store_ + std::size_t(i) * w_);
        } catch (...) {}
        ::operator delete(store_, std::align_val_t(alignof(std::max_align_t)));
        store_ = nullptr;
        n_ = 0;
    }

    curator_t & c_;
    unsigned char * data_;
    unsigned char * store_ = nullptr;
    std::uint32_t w_ = 0;
    std::uint32_t n_;
    bool kept_ = false;
};

// The copies of several runs, put back in the reverse order they were
// taken, so a target named twice ends as it was before the first reading.
class rollback_t {
public:
    explicit rollback_t(std::uint32_t n) { runs_.reserve(n); }
    rollback_t(rollback_t const &) = delete;
    rollback_t & operator=(rollback_t const &) = delete;
    ~rollback_t() {
        while (!runs_.empty()) runs_.pop_back();
    }
    void take(curator_t & c, void * data, std::uint32_t n) { runs_.push_back(std::make_unique<backup_t>(c, data, n)); }
    void keep() noexcept {
        for (auto & r : runs_) r->keep();
    }

private:
    std::vector<std::unique_ptr<backup_t>> runs_;
};

// The read position goes back to where it was unless the reading succeeded.
class posguard_t {
public:
    explicit posguard_t(std::uint32_t & pos) noexcept : pos_(pos), saved_(pos) {}
    posguard_t(posguard_t const &) = delete;
    posguard_t & operator=(posguard_t const &) = delete;
    ~posguard_t() {
        if (!kept_) pos_ = saved_;
    }
    bool keep(bool ok) noexcept {
        kept_ = ok;
        return ok;
    }

private:
    std::uint32_t & pos_;
    std::uint32_t saved_;
    bool kept_ = false;
};

// How many elements a reading target holds.
std::uint32_t extentof(lvalue_t const &) noexcept { return 1; }
std::uint32_t extentof(lseries_t const & series) noexcept { return series.getextent(); }

// Packs each of the n items (values or series) into packed with
// pack(item, packed); false at the first that fails.
template <class R, class F>
bool packeach(R const * items, std::uint32_t n, buffer_t & packed, F && pack) {
    if (n != 0 && items == nullptr) return false;
    for (std::uint32_t i = 0; i < n; ++i)
        if (!pack(items[i], packed)) return false;
    return true;
}

// Reads each of the n targets (values or series) with unpack(item, pos),
// going back to 0 after each when rewind is set. A failure puts pos and
// every target already read back as they were.
template <class L, class F>
bool unpackeach(L const * items, std::uint32_t n, std::uint32_t & pos, bool rewind, F && unpack) {
    if (n == 0) return true;
    if (items == nullptr) return false;
    posguard_t guard(pos);
    rollback_t rollback(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        rollback.take(curator_t::lookup(items[i].gettypeid()), items[i].getdata(), extentof(items[i]));
        if (!unpack(items[i], pos)) return false;
        if (rewind) pos = 0;
    }
    rollback.keep();
    return guard.keep(true);
}

}  // namespace

unpacknest_t::unpacknest_t() noexcept : ok_(unpackdepth < unpacklimit) { ++unpackdepth; }

unpacknest_t::~unpacknest_t() { --unpackdepth; }

unpackcap_t::unpackcap_t(std::uint32_t most) noexcept : was_(unpacklimit) {
    std::uint32_t const room = unpacklimit > unpackdepth ? unpacklimit - unpackdepth : 0;
    if (most < room) unpacklimit = unpackdepth + most;
}

unpackcap_t::~unpackcap_t() { unpacklimit = was_; }

// ---- construction ----

packetbuf_t const & packetbuf_t::sample() {
    static packetbuf_t const s;
    return s;
}

packetbuf_t::packetbuf_t(byteorder_t order, bool valid) noexcept
    : flags_(0), bits_(valid ? validbit : 0), order_(order) {}

packetbuf_t::packetbuf_t(buffer_t const & bytes, byteorder_t order) noexcept
    : buffer_t(bytes), flags_(0), bits_(0), order_(order) {}

packetbuf_t::packetbuf_t(std::uint32_t size) : buffer_t(size), flags_(0), bits_(0), order_(bo_native) {}

packetbuf_t::packetbuf_t(void const * bytes, std::uint32_t n)
    : buffer_t(bytes, n), flags_(0), bits_(0), order_(bo_native) {}

packetbuf_t::packetbuf_t(packetbuf_t const & other, std::uint32_t offset, std::uint32_t length)
    : buffer_t(other, offset, length), flags_(0), bits_(0), order_(bo_native) {}

packetbuf_t::packetbuf_t(packetbuf_t const & other) noexcept
    : buffer_t(other), flags_(other.flags_), bits_(other.bits_), order_(other.order_) {}

packetbuf_t::~packetbuf_t() {}

packetbuf_t & packetbuf_t::operator=(packetbuf_t const & other) noexcept {
    buffer_t::operator=(other);
    flags_ = other.flags_;
    bits_ = other.bits_;
    order_ = other.order_;
    return *this;
}

packetbuf_t & packetbuf_t::operator+=(packetbuf_t const & other) {
    append(other, true);
    return *this;
}

// ---- inquiries ----

void packetbuf_t::chkhasorder(packetbuf_t const & other) const {
    if (!hasorder(other.getorder())) KVN_RAISE(err_traits);
}

unsigned char * packetbuf_t::getasp(std::uint32_t i) {
    chkhasdata();
    if (i >= getsize()) KVN_RAISE(err_index);
    return static_cast<unsigned char *>(getptr()) + i;
}

unsigned char const * packetbuf_t::getash(std::uint32_t i) const {
    chkhasdata();
    if (i >= getsize()) KVN_RAISE(err_index);
    return static_cast<unsigned char const *>(gethdl()) + i;
}

// ---- byte operations ----

void packetbuf_t::copyfrom(packetbuf_t const & other, bool movable) {
    chkhasorder(other);
    buffer_t::copyfrom(other, movable);
}

void packetbuf_t::copydata(packetbuf_t const & other, std::uint32_t offset, std::uint32_t length, bool movable) {
    chkhasorder(other);
    buffer_t::copydata(other, offset, length, movable);
}

void packetbuf_t::append(packetbuf_t const & other, bool movable) {
    chkhasorder(other);
    if (std::uint64_t(getsize()) + other.getsize() > maxsize) KVN_RAISE(err_noroom);
    buffer_t::append(other, movable);
}

void packetbuf_t::prepend(packetbuf_t const & other, bool movable) {
    chkhasorder(other);
    if (std::uint64_t(getsize()) + other.getsize() > maxsize) KVN_RAISE(err_noroom);
    buffer_t::prepend(other, movable);
}

void packetbuf_t::injectbuf(buffer_t const & bytes, bool append) {
    if (!append) {
        buffer_t::operator=(bytes);
        return;
    }
    if (std::uint64_t(getsize()) + bytes.getsize() > maxsize) KVN_RAISE(err_noroom);
    buffer_t::append(bytes, true);
}

void packetbuf_t::injectbuf(buffer_t const & bytes, std::uint32_t offset, std::uint32_t length, bool append) {
    if (!append) {
        buffer_t::copydata(bytes, offset, length, true);
        return;
    }
    std::uint32_t const size = bytes.getsize();
    std::uint32_t const k = offset < size ? (length < size - offset ? length : size - offset) : 0;
    if (std::uint64_t(getsize()) + k > maxsize) KVN_RAISE(err_noroom);
    buffer_t::append(bytes, offset, length, true);
}

bool packetbuf_t::ejectbuf(buffer_t & into, std::uint32_t & pos) const {
    std::uint32_t const n = into.getsize();
    if (n == 0) return true;
    if (!isvalid(pos, n)) return false;
    // into may share this buffer's block, or be this buffer: take the
    // writable address first, then read from whatever block this one holds.
    void * to = into.getptr();
    buffer_t::copymem(to, static_cast<unsigned char const *>(gethdl()) + pos, n);
    pos += n;
    return true;
}

// ---- the raw copy steps ----

bool packetbuf_t::dopack(void const * from, std::uint32_t n, bool swap, void * to) noexcept {
    if (n == 0) return false;
    copyvalue(static_cast<unsigned char *>(to), static_cast<unsigned char const *>(from), n, swap);
    return true;
}

bool packetbuf_t::dopack(void const * from, std::uint32_t n, bool swap, buffer_t & to) {
    if (n == 0) return false;
    // Built apart, since from may lie inside to's own bytes.
    buffer_t packed(n);
    copyvalue(static_cast<unsigned char *>(packed.getptr()), static_cast<unsigned char const *>(from), n, swap);
    to = packed;
    return true;
}

bool packetbuf_t::dounpack(std::uint32_t & pos, void const * from, std::uint32_t n, bool swap, void * to) noexcept {
    if (!dopack(from, n, swap, to)) return false;
    pos += n;
    return true;
}

// ---- packing ----

// Adds the packed form of one value to out; out is not this buffer.
bool packetbuf_t::packvalue(rvalue_t const & value, buffer_t & out) const {
    curator_t & c = curator_t::lookup(value.gettypeid());
    if (value.getdata() == nullptr) return false;
    if (curator_t::isplain(value.gettypeid())) {
        std::uint32_t const w = c.geteltsz();
        if (w == 0) return false;
        copyvalue(growby(out, w), static_cast<unsigned char const *>(value.getdata()), w, !isnative());
        return true;
    }
    c.chkserializable();
    packetbuf_t fresh(order_, isvalid());
    if (!c.serialize(fresh, value, true)) return false;
    if (std::uint64_t(out.getsize()) + fresh.getsize() > maxsize) KVN_RAISE(err_noroom);
    out.append(fresh, true);
    return true;
}

// Adds the packed form of a series to out; out is not this buffer.
bool packetbuf_t::packseries(rseries_t const & series, buffer_t & out) const {
    typeid_t const tid = series.gettypeid();
    curator_t & c = curator_t::lookup(tid);
    std::uint32_t const n = series.getextent();
    std::uint32_t const w = c.geteltsz();
    auto const * from = static_cast<unsigned char const *>(series.getdata());
    if (curator_t::isplain(tid)) {
        // One copy of the whole run; an empty run of bytes is no copy at all.
        if (n == 0) return w != 1;
        if (from == nullptr || w == 0) return false;
        copyrun(growby(out, std::uint64_t(n) * w), from, n, w, !isnative());
        return true;
    }
    if (n == 0) return true;
    if (from == nullptr) return false;
    c.chkserializable();
    for (std::uint32_t i = 0; i < n; ++i) {
        packetbuf_t fresh(order_, isvalid());
        if (!c.serialize(fresh, rvalue_t(from + std::size_t(i) * w, tid), true)) return false;
        if (std::uint64_t(out.getsize()) + fresh.getsize() > maxsize) KVN_RAISE(err_noroom);
        out.append(fresh, true);
    }
    return true;
}

void packetbuf_t::commit(buffer_t const & packed, bool append) {
    if (append)
        injectbuf(packed, true);
    else
        buffer_t::operator=(packed);
}

bool packetbuf_t::packone(rvalue_t const & value, bool append) {
    typeid_t const tid = value.gettypeid();
    if (!curator_t::isplain(tid)) {
        buffer_t packed;
        if (!packvalue(value, packed)) return false;
        commit(packed, append);
        return true;
    }
    // A plain value goes straight into this buffer: nothing can fail once
    // its bytes are taken, and they are taken before the buffer moves, since
    // the value may lie inside it.
    curator_t & c = curator_t::lookup(tid);
    std::uint32_t const w = c.geteltsz();
    if (value.getdata() == nullptr || w == 0) return false;
    unsigned char bytes[16];
    if (w > sizeof bytes) {
        buffer_t packed;
        if (!packvalue(value, packed)) return false;
        commit(packed, append);
        return true;
    }
    copyvalue(bytes, static_cast<unsigned char const *>(value.getdata()), w, !isnative());
    if (!append) deallocate();
    copyvalue(growby(*this, w), bytes, w, false);
    return true;
}

bool packetbuf_t::packfrom(rseries_t const & series, bool append) {
    buffer_t packed;
    if (!packseries(series, packed)) return false;
    commit(packed, append);
    return true;
}

bool packetbuf_t::packfrom(rvalue_t const * values, std::uint32_t n, bool append) {
    buffer_t packed;
    auto const pack = [this](rvalue_t const & v, buffer_t & out) { return packvalue(v, out); };
    if (!packeach(values, n, packed, pack)) return false;
    commit(packed, append);
    return true;
}

bool packetbuf_t::packfrom(rseries_t const * series, std::uint32_t n, bool append) {
    buffer_t packed;
    auto const pack = [this](rseries_t const & s, buffer_t & out) { return packseries(s, out); };
    if (!packeach(series, n, packed, pack)) return false;
    commit(packed, append);
    return true;
}

// ---- unpacking ----

bool packetbuf_t::unpackvalue(lvalue_t const & value, std::uint32_t & pos) const {
    if (!hasdata()) return false;
    typeid_t const tid = value.gettypeid();
    curator_t & c = curator_t::lookup(tid);
    if (value.getdata() == nullptr) return false;
    if (curator_t::isplain(tid)) {
        std::uint32_t const w = c.geteltsz();
        if (w == 0 || !isvalid(pos, w)) return false;
        auto const * from = static_cast<unsigned char const *>(gethdl()) + pos;
        if (!holdable(tid, from, 1)) return false;
        copyvalue(static_cast<unsigned char *>(value.getdata()), from, w, !isnative());
        pos += w;
        return true;
    }
    c.chkserializable();
    posguard_t guard(pos);
    return guard.keep(c.deserialize(*this, value, pos));
}

bool packetbuf_t::unpackseries(lseries_t const & series, std::uint32_t & pos) const {
    if (!hasdata()) return false;
    typeid_t const tid = series.gettypeid();
    curator_t & c = curator_t::lookup(tid);
    std::uint32_t const n = series.getextent();
    if (n == 0) return true;
    auto * to = static_cast<unsigned char *>(series.getdata());
    std::uint32_t const w = c.geteltsz();
    if (to == nullptr || w == 0) return false;
    if (curator_t::isplain(tid)) {
        // The whole run must be there: a run cut short is not a run read.
        std::uint64_t const total = std::uint64_t(n) * w;
        if (pos > getsize() || total > getsize() - pos) return false;
        auto const * from = static_cast<unsigned char const *>(gethdl()) + pos;
        if (!holdable(tid, from, n)) return false;
        copyrun(to, from, n, w, !isnative());
        pos += static_cast<std::uint32_t>(total);
        return true;
    }
    c.chkserializable();
    posguard_t guard(pos);
    backup_t backup(c, to, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!c.deserialize(*this, lvalue_t(to + std::size_t(i) * w, tid), pos)) return false;
    }
    backup.keep();
    return guard.keep(true);
}

bool packetbuf_t::unpackinto(lvalue_t const & value, std::uint32_t & pos) const { return unpackvalue(value, pos); }

bool packetbuf_t::unpackinto(lseries_t const & series, std::uint32_t & pos) const { return unpackseries(series, pos); }

bool packetbuf_t::unpackinto(lvalue_t const * values, std::uint32_t n, std::uint32_t & pos, bool rewind) const {
    auto const unpack = [this](lvalue_t const & v, std::uint32_t & at) { return unpackvalue(v, at); };
    return unpackeach(values, n, pos, rewind, unpack);
}

bool packetbuf_t::unpackinto(lseries_t const * series, std::uint32_t n, std::uint32_t & pos, bool rewind) const {
    auto const unpack = [this](lseries_t const & s, std::uint32_t & at) { return unpackseries(s, at); };
    return unpackeach(series, n, pos, rewind, unpack);
}

// ---- comparison ----

bias_t packetbuf_t::comparewith(packetbuf_t const & other) const noexcept {
    if (this == &other) return bias_t(cmp_eq);
    if (order_ < other.order_) return bias_t(cmp_lt);
    if (order_ > other.order_) return bias_t(cmp_gt);
    return buffer_t::comparewith(other);
}

// ---- serialised form ----

bool packetbuf_t::serialize(packetbuf_t & into, bool append) const {
    if (!append) return false;
    // Built apart so that a failure writes nothing and into may be this.
    packetbuf_t part(into.getorder(), into.isvalid());
    if (!buffer_t::serialize(part, true)) return false;
    xword_t const words[3] = {flags_, bits_, std::uint32_t(order_)};
    if (!part.packfrom(rseries_t(words, 3), true)) return false;
    into.injectbuf(part, true);
    return true;
}

bool packetbuf_t::deserialize(packetbuf_t const & from, std::uint32_t & pos) {
    // Everything is read into locals and stored only once it all was read
    // and the order checked; from may be this buffer.
    std::uint32_t at = pos;
    buffer_t bytes;
    if (!bytes.deserialize(from, at)) return false;
    xword_t words[3];
    if (!from.unpackinto(lseries_t(words, 3), at)) return false;
    if (!system_t::isbyteo(words[2])) return false;
    setbuffer(bytes);
    flags_ = words[0];
    bits_ = words[1];
    order_ = static_cast<byteorder_t>(std::uint32_t(words[2]));
    pos = at;
    return true;
}

bool packetbuf_t::compinto(packetbuf_t & to) const {
    to = *this;
    return to.compress();
}

bool packetbuf_t::decompinto(packetbuf_t & to, std::uint32_t most) const {
    to = *this;
    return to.decompress(most);
}

}  // namespace kvn
