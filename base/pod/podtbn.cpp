// The table node: fill levels, links, entry access and editing, the values
// of a leaf's keys, the cursor steps inside the node and the binary search.
// The stored form is in podtbnpak.cpp.
#include "pod/podtbn.h"

#include <algorithm>
#include <vector>

#include "adt/types/adtddt.h"

namespace kvn {

namespace {

constexpr std::uint32_t allones = 0xFFFFFFFFu;

// Value vectors are kept with lower bound 0 but indexed from their bound,
// so one made by any vector operation reads the same.
// The slots of an entry read in place: every entry a node holds is the
// triple {key, values, link}; a blank one (opened for the caller to fill)
// has no slots and is refused.
rvalue_t slotof(triple_t const & entry, std::uint32_t i) {
    if (entry.getcount() != 3) KVN_RAISE(err_state);
    return entry.peekat(i);
}

union_t const & valueat(vector_t const & values, std::uint32_t y) {
    return static_cast<union_t const &>(values.geteltat(values.getlbound() + y));
}

void setvalueat(vector_t & values, std::uint32_t y, union_t const & value) {
    values.seteltat(values.getlbound() + y, value);
}

}  // namespace

tblnode_t const & tblnode_t::sample() {
    static tblnode_t const empty;
    return empty;
}

tblnode_t::~tblnode_t() = default;

bias_t tblnode_t::comparewith(tblnode_t const & other) const noexcept {
    bias_t const b = vnode_.comparewith(other.vnode_);
    if (!b.eq()) return b;
    return bias_t::order(rank_, other.rank_);
}

// ---- fill levels -------------------------------------------------------------

std::uint32_t tblnode_t::maxctof(std::uint32_t k, bool root) noexcept {
    if (k == 0) return 0;
    std::uint64_t const max = std::uint64_t(k - 1) * (root ? 3 : 1);
    return std::uint32_t(std::min<std::uint64_t>(max, allones));
}

std::uint32_t tblnode_t::getrngct() const noexcept {
    std::uint32_t const max = getmaxct();
    std::uint32_t const min = getminct();
    return max <= min ? 0 : max - min;
}

std::uint32_t tblnode_t::getct75() const noexcept {
    return std::uint32_t(getminct() + std::uint64_t(getrngct()) * 3 / 4);
}

void tblnode_t::setct(std::uint32_t n) {
    if (n > getstorage()) setstorage(n);
    ct_ = n;
    makedirty();
}

// ---- storage -------------------------------------------------------------------

triple_t const & tblnode_t::at(std::uint32_t i) const { return *static_cast<triple_t const *>(getaddrof(i)); }

tblnode_t::cursor_t tblnode_t::entries() const {
    return cursor_t{static_cast<unsigned char const *>(getaddrof(0)), getpitch()};
}

tblnode_t::entries_t tblnode_t::refentries() {
    return entries_t{static_cast<unsigned char *>(getrefaddrof(0)), getpitch()};
}

triple_t & tblnode_t::refat(std::uint32_t i) { return *static_cast<triple_t *>(getrefaddrof(i)); }

void tblnode_t::setstorage(std::uint32_t n) {
    if (n == getstorage()) return;
    if (n == 0)
        vector_t::destroy();
    else if (!hasdata())
        vector_t::create(0, n - 1, tid_triple);
    else
        vector_t::setcount(n);
}

// ---- checks ----------------------------------------------------------------------

void tblnode_t::chkisleaf() const {
    if (!isleaf()) KVN_RAISE(err_position);
}

void tblnode_t::chkisnotleaf() const {
    if (isleaf()) KVN_RAISE(err_position);
}

void tblnode_t::chkinsertat(std::uint32_t i) const {
    if (i > ct_) KVN_RAISE(err_index);
}

void tblnode_t::chkisnotbad(std::uint32_t i) const {
    if (isbad(i)) KVN_RAISE(err_index);
}

void tblnode_t::chkhasroom(std::uint32_t n) const {
    if (!hasroom(n)) KVN_RAISE(err_noroom);
}

// ---- links -----------------------------------------------------------------------

pos_t tblnode_t::getlchild(std::uint32_t i) const {
    if (i == 0) return pos_t(getverid(), firstn_);
    return getrchild(i - 1);
}

pos_t tblnode_t::getrchild(std::uint32_t i) const {
    if (i >= ct_) return pos_t();
    return pos_t(getverid(), *static_cast<xword_t const *>(slotof(at(i), 2).getdata()));
}

void tblnode_t::setlchild(std::uint32_t i, pos_t const & p) {
    if (i == 0) {
        firstn_ = p.getoffset();
        makedirty();
        return;
    }
    chkisnotbad(i);
    setlink(i - 1, p.getoffset());
}

void tblnode_t::setrchild(std::uint32_t i, pos_t const & p) {
    chkisnotbad(i);
    setlink(i, p.getoffset());
}

void tblnode_t::setlink(std::uint32_t i, std::uint32_t link) {
    makedirty();
    refat(i).settailval(rvalue_t(xword_t(link)));
}

// ---- entries ---------------------------------------------------------------------

rvalue_t tblnode_t::getkey(std::uint32_t i) const {
    chkisnotbad(i);
    return slotof(at(i), 0);
}

vector_t const & tblnode_t::getvect(std::uint32_t i) const {
    chkisnotbad(i);
    return *static_cast<vector_t const *>(slotof(at(i), 1).getdata());
}

vector_t & tblnode_t::getvectref(std::uint32_t i) {
    chkisnotbad(i);
    makedirty();
    return static_cast<vector_t &>(refat(i).getbodyref());
}

triple_t const & tblnode_t::gettuple(std::uint32_t i) const {
    chkisnotbad(i);
    return at(i);
}

triple_t & tblnode_t::gettupleref(std::uint32_t i) {
    chkisnotbad(i);
    makedirty();
    return refat(i);
}

bool tblnode_t::hascursor(pos_t const & cursor) const {
    std::uint32_t const x = cursor.getsegment();
    if (!isleaf() || x >= ct_) return false;
    std::uint32_t const y = cursor.getoffset();
    return y == novalue || y < getndata(x);
}

std::uint32_t tblnode_t::gettupleid(pos_t const & cursor) const {
    chkisleaf();
    std::uint32_t const x = cursor.getsegment();
    chkisnotbad(x);
    nulldata(getvect(x), cursor.getoffset());
    return x;
}

bool tblnode_t::nulldata(vector_t const & values, std::uint32_t y) {
    if (y == novalue) {
        if (values.getcount() != 0) KVN_RAISE(err_state);
        return true;
    }
    if (y >= values.getcount()) KVN_RAISE(err_index);
    return false;
}

vector_t tblnode_t::makevect(rvalue_t const & value) {
    union_t const u(value);
    vector_t v(0, 0, tid_union);
    v.seteltat(0, u);
    return v;
}

triple_t tblnode_t::makeentry(rvalue_t const & key, vector_t const & values, std::uint32_t link) {
    return triple_t(key, values, rvalue_t(xword_t(link)));
}

// ---- editing entries ---------------------------------------------------------------

void tblnode_t::setcapacity(std::uint32_t n) {
    if (n == 0) {
        removeall();
        return;
    }
    setstorage(n);
    if (n < ct_) {
        ct_ = n;
        makedirty();
    }
}

void tblnode_t::reserve(std::uint32_t n) {
    setstorage(n);
    ct_ = n;
    makedirty();
}

void tblnode_t::insertat(std::uint32_t i, std::uint32_t n) {
    chkhasroom(n);
    chkinsertat(i);
    if (n == 0) return;
    setstorage(ct_);
    if (ct_ == 0)
        setstorage(n);
    else
        vector_t::insertat(i, n, false);
    ct_ += n;
    makedirty();
}

void tblnode_t::insertat(std::uint32_t i, rvalue_t const & key) {
    chkhasroom(1);
    chkinsertat(i);
    insertentry(i, makeentry(key, vector_t(), 0));
}

void tblnode_t::insertat(std::uint32_t i, rvalue_t const & key, rvalue_t const & value) {
    chkhasroom(1);
    chkinsertat(i);
    insertentry(i, makeentry(key, makevect(value), 0));
}

void tblnode_t::insertentry(std::uint32_t i, triple_t && entry) {
    if (getstorage() == ct_) {
        if (ct_ > allones - growth) KVN_RAISE(err_noroom);
        setstorage(ct_ + growth);
    }
    entries_t const e = refentries();
    for (std::uint32_t k = ct_; k > i; --k) e[k] = std::move(e[k - 1]);
    e[i] = std::move(entry);
    ++ct_;
    makedirty();
}

std::uint32_t tblnode_t::truncate(std::uint32_t n) {
    ct_ = n >= ct_ ? 0 : ct_ - n;
    makedirty();
    return ct_;
}

std::uint32_t tblnode_t::append(tblnode_t const & other) {
    if (other.ct_ > getroom()) return noentry;
    // A node appended to itself is read from a copy that shares its storage.
    tblnode_t const source(other);
    std::uint32_t const first = ct_;
    setstorage(ct_ + source.ct_);
    // Each entry a copy sharing the other's values until either changes.
    entries_t const e = refentries();
    for (std::uint32_t k = 0; k < source.ct_; ++k) e[first + k] = triple_t(source.at(k));
    ct_ += source.ct_;
    makedirty();
    return first;
}

std::uint32_t tblnode_t::take(tblnode_t & other) {
    if (&other == this) return append(other);
    if (other.ct_ > getroom()) return noentry;
    std::uint32_t const first = ct_;
    if (other.ct_ == 0) return first;
    setstorage(ct_ + other.ct_);
    entries_t const to = refentries();
    entries_t const from = other.refentries();
    for (std::uint32_t k = 0; k < other.ct_; ++k) to[first + k] = std::move(from[k]);
    ct_ += other.ct_;
    makedirty();
    other.makedirty();
    return first;
}

bool tblnode_t::take(std::uint32_t i, tblnode_t & other, std::uint32_t j, std::uint32_t n) {
    if (&other == this) return update(i, other, j, n);
    if (n == 0) return true;
    if (std::uint64_t(i) + n > ct_ || std::uint64_t(j) + n > other.ct_) KVN_RAISE(err_index);
    entries_t const to = refentries();
    entries_t const from = other.refentries();
    for (std::uint32_t k = 0; k < n; ++k) to[i + k] = std::move(from[j + k]);
    makedirty();
    other.makedirty();
    return true;
}

std::uint32_t tblnode_t::append(tblnode_t const & other, std::uint32_t j) {
    if (other.isbad(j)) return noentry;
    if (ct_ == allones) KVN_RAISE(err_noroom);
    triple_t entry(other.at(j));
    setstorage(ct_ + 1);
    refat(ct_) = std::move(entry);
    makedirty();
    return ct_++;
}

void tblnode_t::remove(std::uint32_t i, std::uint32_t n) {
    chkisnotbad(i);
    if (std::uint64_t(i) + n < ct_) {
        entries_t const e = refentries();
        for (std::uint32_t k = i; k + n < ct_; ++k) e[k] = std::move(e[k + n]);
        ct_ -= n;
    } else {
        ct_ = i;
    }
    makedirty();
}

void tblnode_t::removeall() noexcept {
    ct_ = 0;
    vector_t::destroy();
    makedirty();
}

void tblnode_t::release(std::uint32_t i, std::uint32_t & n) {
    n = getndata(i);
    remove(i, 1);
}

void tblnode_t::release(std::uint32_t i, bool fromhead, bool & removed, std::uint32_t & n) {
    n = getndata(i);
    removed = n < 2;
    if (removed) {
        remove(i, 1);
        return;
    }
    chkisleaf();
    vector_t & values = getvectref(i);
    values.removeat(fromhead ? values.getlbound() : values.getubound(), 1, false);
}

bool tblnode_t::update(std::uint32_t i, triple_t const & entry) {
    chkisnotbad(i);
    bool shaped = entry.getcount() == 3 && entry.gettypeof(0) != tid_none && entry.getbodytype() == tid_vector &&
                  entry.gettailtype() == tid_xword;
    if (shaped) {
        vector_t const & values = static_cast<vector_t const &>(entry.getbodyval());
        shaped = values.getcount() == 0 || values.gettypeid() == tid_union;
    }
    if (!shaped) KVN_RAISE(err_type);
    refat(i) = entry;
    makedirty();
    return true;
}

bool tblnode_t::update(std::uint32_t i, tblnode_t const & other, std::uint32_t j, std::uint32_t n) {
    if (n == 0) return true;
    if (std::uint64_t(i) + n > ct_ || std::uint64_t(j) + n > other.ct_) KVN_RAISE(err_index);
    // Copies first: the other may be this node, its ranges overlapping.
    std::vector<triple_t> entries;
    entries.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) entries.push_back(other.at(j + k));
    for (std::uint32_t k = 0; k < n; ++k) refat(i + k) = std::move(entries[k]);
    makedirty();
    return true;
}

void tblnode_t::updatekey(std::uint32_t i, rvalue_t const & key) {
    chkisnotleaf();
    chkisnotbad(i);
    triple_t entry = makeentry(key, getvect(i), static_cast<xword_t const &>(at(i).gettailval()));
    refat(i) = std::move(entry);
    makedirty();
}

void tblnode_t::updatekey(std::uint32_t i, tblnode_t const & other, std::uint32_t j) {
    union_t const key(other.getkey(j));
    updatekey(i, key.getvalue());
}

// ---- values of a leaf's entry --------------------------------------------------------

bool tblnode_t::insertdata(std::uint32_t i, rvalue_t const & value, seqorder_t seq, bool replace) {
    chkisleaf();
    chkisnotbad(i);
    if (seq == seq_unique && !replace) return false;
    union_t const u(value);
    vector_t & values = getvectref(i);
    if (seq == seq_unique || values.getcount() == 0) {
        values = makevect(u.getvalue());
    } else if (seq == seq_newestfirst) {
        values.inserthead(1, false);
        setvalueat(values, 0, u);
    } else {
        values.inserttail(1, false);
        setvalueat(values, values.getcount() - 1, u);
    }
    return true;
}

bool tblnode_t::updatedata(std::uint32_t i, rvalue_t const & value, std::uint32_t & n) {
    chkisleaf();
    chkisnotbad(i);
    union_t const u(value);
    n = getndata(i);
    getvectref(i) = makevect(u.getvalue());
    return true;
}

bool tblnode_t::purgedata(std::uint32_t i, std::uint32_t & n) {
    chkisleaf();
    chkisnotbad(i);
    n = getndata(i);
    getvectref(i) = vector_t();
    return true;
}

bool tblnode_t::replacedata(pos_t const & cursor, rvalue_t const & value) {
    chkisleaf();
    std::uint32_t const x = cursor.getsegment();
    chkisnotbad(x);
    if (nulldata(getvect(x), cursor.getoffset())) return false;
    union_t const u(value);
    setvalueat(getvectref(x), cursor.getoffset(), u);
    return true;
}

void tblnode_t::copyvalue(std::uint32_t i, std::uint32_t y, union_t & value) const {
    if (y == novalue) {
        value.destroy();
        return;
    }
    vector_t const & values = getvect(i);
    if (y >= values.getcount()) KVN_RAISE(err_index);
    value = valueat(values, y);
}

void tblnode_t::fetchdata(pos_t const & cursor, union_t & key, union_t & value) const {
    chkisleaf();
    std::uint32_t const x = cursor.getsegment();
    chkisnotbad(x);
    copyvalue(x, cursor.getoffset(), value);
    key.create(getkey(x));
}

bool tblnode_t::deletedata(pos_t const & cursor, keyopt_t keyopt, bool & changed, bool & keyremoved,
                           bool & valueremoved) {
    changed = keyremoved = valueremoved = false;
    chkisleaf();
    std::uint32_t const x = cursor.getsegment();
    chkisnotbad(x);
    std::uint32_t const n = getndata(x);
    std::uint32_t const y = cursor.getoffset();
    if (n >= 2) {
        nulldata(getvect(x), y);
        vector_t & values = getvectref(x);
        values.removeat(values.getlbound() + y, 1, false);
        changed = valueremoved = true;
        return true;
    }
    if (n == 1 && y != 0) return false;
    switch (keyopt) {
        case kop_keepkey:
            if (n != 0) getvectref(x) = vector_t();
            changed = valueremoved = n != 0;
            return true;
        case kop_raise:
            KVN_RAISE(err_state);
        case kop_ignore:
            return true;
        case kop_refuse:
            return false;
        case kop_purgekey:
        default:
            KVN_RAISE(err_range);
    }
}

bool tblnode_t::querypurge(pos_t const & cursor, keyopt_t keyopt, union_t & key) const {
    if (keyopt != kop_purgekey) return false;
    chkisleaf();
    std::uint32_t const x = cursor.getsegment();
    chkisnotbad(x);
    std::uint32_t const n = getndata(x);
    if (n >= 2) return false;
    key.destroy();
    if (!(n == 1 && cursor.getoffset() != 0)) key.create(getkey(x));
    return true;
}

// ---- cursor steps ------------------------------------------------------------------------

pos_t tblnode_t::gettuplekey(std::uint32_t i, union_t & key) const {
    if (isbad(i)) return pos_t();
    key.create(slotof(at(i), 0));
    return firstof(i, getndata(i));
}

pos_t tblnode_t::keyfirst(union_t & key) const { return gettuplekey(0, key); }

pos_t tblnode_t::keylast(union_t & key) const {
    if (ct_ == 0) return pos_t();
    key.create(slotof(at(ct_ - 1), 0));
    return lastof(ct_ - 1, getndata(ct_ - 1));
}

pos_t tblnode_t::keynext(pos_t & cursor, union_t & key) const {
    std::uint32_t const x = cursor.getsegment();
    cursor.nilify();
    if (x == noentry || x + 1 >= ct_) return cursor;
    cursor = gettuplekey(x + 1, key);
    return cursor;
}

pos_t tblnode_t::keyprev(pos_t & cursor, union_t & key) const {
    std::uint32_t const x = cursor.getsegment();
    cursor.nilify();
    if (x == 0 || x - 1 >= ct_) return cursor;
    key.create(slotof(at(x - 1), 0));
    cursor = lastof(x - 1, getndata(x - 1));
    return cursor;
}

pos_t tblnode_t::movefirst(union_t & key, union_t & value) const {
    pos_t const p = keyfirst(key);
    if (p.getsegment() != noentry) copyvalue(p.getsegment(), p.getoffset(), value);
    return p;
}

pos_t tblnode_t::movelast(union_t & key, union_t & value) const {
    pos_t const p = keylast(key);
    if (p.getsegment() != noentry) copyvalue(p.getsegment(), p.getoffset(), value);
    return p;
}

pos_t tblnode_t::movenext(pos_t & cursor, union_t & key, union_t & value) const {
    std::uint32_t const x = cursor.getsegment();
    std::uint32_t const y = cursor.getoffset();
    cursor.nilify();
    if (x >= ct_) return cursor;
    if (y == novalue || y + 1 >= getndata(x)) {
        if (x + 1 >= ct_) return cursor;
        cursor = firstof(x + 1, getndata(x + 1));
    } else {
        cursor = pos_t(x, y + 1);
    }
    key.create(slotof(at(cursor.getsegment()), 0));
    copyvalue(cursor.getsegment(), cursor.getoffset(), value);
    return cursor;
}

pos_t tblnode_t::moveprev(pos_t & cursor, union_t & key, union_t & value) const {
    std::uint32_t const x = cursor.getsegment();
    std::uint32_t const y = cursor.getoffset();
    cursor.nilify();
    if (x >= ct_) return cursor;
    if (y != novalue && y != 0 && y - 1 < getndata(x)) {
        cursor = pos_t(x, y - 1);
    } else {
        if (x == 0) return cursor;
        cursor = lastof(x - 1, getndata(x - 1));
    }
    key.create(slotof(at(cursor.getsegment()), 0));
    copyvalue(cursor.getsegment(), cursor.getoffset(), value);
    return cursor;
}

pos_t tblnode_t::fetchnext(pos_t & cursor, union_t & value) const {
    std::uint32_t const x = cursor.getsegment();
    std::uint32_t const y = cursor.getoffset();
    cursor.nilify();
    if (x >= ct_ || y == novalue || y + 1 >= getndata(x)) return cursor;
    cursor = pos_t(x, y + 1);
    copyvalue(x, y + 1, value);
    return cursor;
}

pos_t tblnode_t::fetchprev(pos_t & cursor, union_t & value) const {
    std::uint32_t const x = cursor.getsegment();
    std::uint32_t const y = cursor.getoffset();
    cursor.nilify();
    if (x >= ct_ || y == novalue || y == 0 || y - 1 >= getndata(x)) return cursor;
    cursor = pos_t(x, y - 1);
    copyvalue(x, y - 1, value);
    return cursor;
}

pos_t tblnode_t::fetchfirst(std::uint32_t i, union_t & value) const {
    if (isbad(i)) return pos_t();
    pos_t const p = firstof(i, getndata(i));
    copyvalue(i, p.getoffset(), value);
    return p;
}

pos_t tblnode_t::fetchlast(std::uint32_t i, union_t & value) const {
    if (isbad(i)) return pos_t();
    pos_t const p = lastof(i, getndata(i));
    copyvalue(i, p.getoffset(), value);
    return p;
}

pos_t tblnode_t::getfirstd(std::uint32_t i) const { return isbad(i) ? pos_t() : firstof(i, getndata(i)); }

pos_t tblnode_t::getlastd(std::uint32_t i) const { return isbad(i) ? pos_t() : lastof(i, getndata(i)); }

// ---- search ----------------------------------------------------------------------------------

bias_t tblnode_t::bsearch(srtorder_t order, rvalue_t const & key, std::uint32_t & index) const {
    index = 0;
    if (ct_ == 0 || !curator_t::lookup(key.gettypeid()).comparable()) return bias_t();
    std::uint32_t lo = 0;
    std::uint32_t hi = ct_ - 1;
    bias_t b;
    cursor_t const e = entries();
    while (lo <= hi) {
        std::uint32_t const mid = lo + (hi - lo) / 2;
        index = mid;
        b = bcompare(order, key, slotof(e[mid], 0));
        if (b.eq() || b.nd()) break;
        if (b.gt()) {
            lo = mid + 1;
        } else {
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return b;
}

}  // namespace kvn
