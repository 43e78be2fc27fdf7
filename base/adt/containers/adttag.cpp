// Tag lists: pairs on a vector with a count, the duplicate policies, sorting
// and searching in the list's own modes, and the text form.
#include "adt/containers/adttag.h"

#include <utility>
#include <vector>

#include "adt/types/adtddt.h"

namespace kvn {

namespace {

// The room a first append makes, and the step the list grows by.
constexpr std::uint32_t firstslots = 11;
constexpr std::uint32_t growslots = 10;

// The positions where sep starts in text, from the start, not overlapping.
std::vector<std::uint32_t> separatorsin(string_t const & text, string_t const & sep) {
    std::vector<std::uint32_t> at;
    std::uint32_t const n = text.getlength();
    std::uint32_t const m = sep.getlength();
    if (m == 0 || n < m) return at;
    for (std::uint32_t i = 0; i + m <= n;) {
        std::uint32_t j = 0;
        while (j < m && text.getord(i + j) == sep.getord(j)) ++j;
        if (j == m) {
            at.push_back(i);
            i += m;
        } else {
            ++i;
        }
    }
    return at;
}

string_t pieceof(string_t const & text, std::uint32_t from, std::uint32_t to) {
    if (to <= from) return string_t();
    return string_t(text, from, to - from);
}

// The items of a text cut at its separators, runs of doubled separators
// folded into the item before them.
std::vector<string_t> itemsof(string_t const & text, string_t const & sep, bool doubled) {
    std::vector<string_t> items;
    if (text.isempty()) return items;
    std::vector<std::uint32_t> const at = separatorsin(text, sep);
    std::uint32_t const m = std::uint32_t(at.size());
    std::uint32_t const seplen = sep.getlength();
    std::uint32_t const end = text.getlength();
    // Piece j lies between separator j - 1 and separator j.
    auto piece = [&](std::uint32_t j) {
        std::uint32_t const from = j == 0 ? 0 : at[j - 1] + seplen;
        std::uint32_t const to = j == m ? end : at[j];
        return pieceof(text, from, to);
    };
    auto isempty = [&](std::uint32_t j) {
        std::uint32_t const from = j == 0 ? 0 : at[j - 1] + seplen;
        std::uint32_t const to = j == m ? end : at[j];
        return to <= from;
    };
    items.push_back(piece(0));
    for (std::uint32_t j = 1; j <= m;) {
        std::uint32_t k = 1;
        if (doubled)
            while (j + k - 1 < m && isempty(j + k - 1)) ++k;
        if (k == 1) {
            items.push_back(piece(j));
            ++j;
            continue;
        }
        string_t & last = items.back();
        for (std::uint32_t s = 0; s + 1 < k; ++s) last.append(sep);
        last.append(piece(j + k - 1));
        j += k;
    }
    return items;
}

}  // namespace

tags_t const & tags_t::sample() {
    static tags_t const empty;
    return empty;
}

tags_t::tags_t(typeid_t itemtype, typeid_t tagtype, std::uint32_t capacity) { create(itemtype, tagtype, capacity); }

tags_t::tags_t(pair_t const & pair, std::uint32_t capacity, bool add) {
    create(pair.getheadtype(), pair.gettailtype(), capacity);
    if (add) append(pair, dup_allow);
}

tags_t::tags_t(string_t const & text, string_t const & separator, bool doubled, typeid_t tagtype, dup_t dup) {
    settext(text, separator, doubled, tagtype, dup);
}

tags_t::~tags_t() = default;

void tags_t::create(typeid_t itemtype, typeid_t tagtype, std::uint32_t capacity) {
    destroy();
    itemtype_ = itemtype;
    tagtype_ = tagtype;
    setcapacity(capacity);
}

void tags_t::destroy() noexcept {
    count_ = 0;
    clearorders();
    array_t::destroy();
}

void tags_t::setcapacity(std::uint32_t n) {
    if (n == 0) {
        destroy();
        return;
    }
    if (!hasdata())
        vector_t::create(0, n - 1, tid_pair);
    else
        vector_t::setbounds(0, n - 1);
    if (count_ > n) count_ = n;
}

tags_t & tags_t::operator+=(tags_t const & other) {
    chkhastraits(other);
    tags_t const held(other);
    setcapacity(count_);
    vector_t::operator+=(held);
    clearorders();
    count_ += held.count_;
    return *this;
}

bool tags_t::operator==(tags_t const & other) const {
    if (!hastraits(other) || count_ != other.count_) return false;
    for (std::uint32_t i = 0; i < count_; ++i)
        if (!(slotat(i) == other.slotat(i))) return false;
    return true;
}

// ---- reading ---------------------------------------------------------------

bool tags_t::hassorted(bool items, bool tags) const noexcept {
    if (items && tags) return itemorder_ != sod_none && tagorder_ != sod_none;
    if (items) return itemorder_ != sod_none;
    if (tags) return tagorder_ != sod_none;
    return false;
}

pair_t const & tags_t::slotat(std::uint32_t i) const {
    chkindex(i);
    return *static_cast<pair_t const *>(eltaddr(i));
}

pair_t & tags_t::refslotat(std::uint32_t i) {
    chkindex(i);
    return *static_cast<pair_t *>(refeltaddr(i));
}

pair_t tags_t::getpair(std::uint32_t i) const { return slotat(i); }

rvalue_t tags_t::gettag(std::uint32_t i) const { return slotat(i).gettailval(); }

rvalue_t tags_t::getitem(std::uint32_t i) const { return slotat(i).getheadval(); }

bool tags_t::getpair(std::uint32_t i, pair_t & out) const {
    if (!hasindex(i)) return false;
    out = slotat(i);
    return true;
}

bool tags_t::gettag(std::uint32_t i, lvalue_t const & out, bool) const {
    if (!hasindex(i)) return false;
    return slotat(i).gettailval(out, true);
}

bool tags_t::getitem(std::uint32_t i, lvalue_t const & out, bool) const {
    if (!hasindex(i)) return false;
    return slotat(i).getheadval(out, true);
}

// ---- checks ------------------------------------------------------------------

void tags_t::chkindex(std::uint32_t i) const {
    if (!hasindex(i)) KVN_RAISE(err_index);
}

void tags_t::chkrange(std::uint32_t i, std::uint32_t j) const {
    if (!hasindex(i) || !hasindex(j)) KVN_RAISE(err_index);
}

void tags_t::chktagtid(typeid_t t) const {
    if (tagtype_ != t) KVN_RAISE(err_format);
}

void tags_t::chkitemtid(typeid_t t) const {
    if (itemtype_ != t) KVN_RAISE(err_format);
}

void tags_t::chkhastraits(tags_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

void tags_t::chkpairtype(pair_t const & pair) const { pair.chkhastypes(itemtype_, tagtype_); }

void tags_t::chktagtype(rvalue_t const & value) const { value.chkhastype(tagtype_); }

void tags_t::chkitemtype(rvalue_t const & value) const { value.chkhastype(itemtype_); }

void tags_t::adopttypes(pair_t const & pair) {
    if (itemtype_ == tid_none && tagtype_ == tid_none && count_ == 0 && pair.getcount() == 2) {
        itemtype_ = pair.getheadtype();
        tagtype_ = pair.gettailtype();
        return;
    }
    chkpairtype(pair);
}

// ---- writing -----------------------------------------------------------------

void tags_t::clearorders() noexcept {
    itemorder_ = sod_none;
    tagorder_ = sod_none;
    calcsorteffect();
}

void tags_t::writepair(std::uint32_t i, pair_t const & pair) {
    clearorders();
    refslotat(i) = pair;
}

void tags_t::writetag(std::uint32_t i, rvalue_t const & tag) {
    tagorder_ = sod_none;
    calcsorteffect();
    refslotat(i).settailval(tag);
}

void tags_t::writeitem(std::uint32_t i, rvalue_t const & item) {
    itemorder_ = sod_none;
    calcsorteffect();
    refslotat(i).setheadval(item);
}

void tags_t::setnewpair(std::uint32_t i, pair_t const & pair) {
    ++count_;
    try {
        writepair(i, pair);
    } catch (...) {
        --count_;
        throw;
    }
}

void tags_t::addpair(std::uint32_t i, pair_t const & pair) {
    autoallocate();
    if (i < count_) vector_t::shiftright(i, 1);
    setnewpair(i, pair);
}

bool tags_t::permitpair(pair_t const & pair, dup_t dup) const {
    if (dup == dup_allow || findpair(pair, 0) == npos) return true;
    if (dup == dup_raise) KVN_RAISE(err_duplicate);
    return false;
}

bool tags_t::permittag(rvalue_t const & tag, dup_t dup) const {
    if (dup == dup_allow || findtag(tag, 0) == npos) return true;
    if (dup == dup_raise) KVN_RAISE(err_duplicate);
    return false;
}

bool tags_t::permititem(rvalue_t const & item, dup_t dup) const {
    if (dup == dup_allow || finditem(item, 0) == npos) return true;
    if (dup == dup_raise) KVN_RAISE(err_duplicate);
    return false;
}

void tags_t::autoallocate() {
    if (!hasdata()) {
        vector_t::create(0, firstslots - 1, tid_pair);
        return;
    }
    std::uint32_t const room = getcapacity();
    std::uint32_t const spare = room - count_;
    if ((count_ > 0 && spare < 2) || (count_ == 0 && room < 3)) {
        if (std::uint64_t(room) + growslots > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
        vector_t::setbounds(0, room + growslots - 1);
    }
}

void tags_t::setpair(std::uint32_t i, pair_t const & pair, dup_t dup) {
    chkindex(i);
    chkpairtype(pair);
    if (!permitpair(pair, dup)) return;
    pair_t const held(pair);
    writepair(i, held);
}

void tags_t::settag(std::uint32_t i, rvalue_t const & tag, dup_t dup) {
    chkindex(i);
    chktagtype(tag);
    if (!permittag(tag, dup)) return;
    writetag(i, tag);
}

void tags_t::setitem(std::uint32_t i, rvalue_t const & item, dup_t dup) {
    chkindex(i);
    chkitemtype(item);
    if (!permititem(item, dup)) return;
    writeitem(i, item);
}

void tags_t::append(pair_t const & pair, dup_t dup) {
    adopttypes(pair);
    if (!permitpair(pair, dup)) return;
    // The pair may be one of this list's own, which growing could move.
    pair_t const held(pair);
    addpair(count_, held);
}

void tags_t::appendt(rvalue_t const & tag, dup_t dup) {
    chktagtype(tag);
    if (!permittag(tag, dup)) return;
    addpair(count_, pair_t(itemtype_, tag));
}

void tags_t::appendi(rvalue_t const & item, dup_t dup) {
    chkitemtype(item);
    if (!permititem(item, dup)) return;
    addpair(count_, pair_t(item, tagtype_));
}

std::uint32_t tags_t::place(pair_t const & pair, dup_t dup) {
    append(pair, dup);
    return count_ - 1;
}

std::uint32_t tags_t::placet(rvalue_t const & tag, dup_t dup) {
    appendt(tag, dup);
    return count_ - 1;
}

std::uint32_t tags_t::placei(rvalue_t const & item, dup_t dup) {
    appendi(item, dup);
    return count_ - 1;
}

void tags_t::insert(std::uint32_t i, pair_t const & pair, dup_t dup) {
    chkindex(i);
    chkpairtype(pair);
    if (!permitpair(pair, dup)) return;
    pair_t const held(pair);
    addpair(i, held);
}

void tags_t::insertt(std::uint32_t i, rvalue_t const & tag, dup_t dup) {
    chkindex(i);
    chktagtype(tag);
    if (!permittag(tag, dup)) return;
    addpair(i, pair_t(itemtype_, tag));
}

void tags_t::inserti(std::uint32_t i, rvalue_t const & item, dup_t dup) {
    chkindex(i);
    chkitemtype(item);
    if (!permititem(item, dup)) return;
    addpair(i, pair_t(item, tagtype_));
}

void tags_t::remove(std::uint32_t i) {
    chkindex(i);
    if (i == count_ - 1) {
        setcapacity(i);
        return;
    }
    vector_t::shiftleft(i + 1, 1);
    --count_;
}

void tags_t::swap(std::uint32_t i, std::uint32_t j) {
    if (i == j) return;
    chkrange(i, j);
    vector_t::swap(i, j);
    clearorders();
}

void tags_t::move(std::uint32_t from, std::uint32_t to) {
    chkrange(from, to);
    if (from == to) return;
    array_t::move(1, to, from, 1);
    clearorders();
}

// ---- comparisons, sorting and searching ------------------------------------------

bias_t tags_t::comparetags(rvalue_t const & a, rvalue_t const & b) const {
    return curator_t::lookup(tagtype_).testvalues(tagorder_, a, b);
}

bias_t tags_t::compareitems(rvalue_t const & a, rvalue_t const & b) const {
    return curator_t::lookup(itemtype_).testvalues(itemorder_, a, b);
}

bool tags_t::calcsorteffect() noexcept {
    bool const items = itemorder_ != sod_none;
    bool const tags = tagorder_ != sod_none;
    if (items && tags)
        sortmode_ = getstdsort() ? mode_itemtag : mode_tagitem;
    else if (items)
        sortmode_ = mode_item;
    else if (tags)
        sortmode_ = mode_tag;
    else
        sortmode_ = mode_none;
    return sortmode_ != mode_none;
}

void tags_t::unsortitems() noexcept {
    itemorder_ = sod_none;
    calcsorteffect();
}

void tags_t::unsorttags() noexcept {
    tagorder_ = sod_none;
    calcsorteffect();
}

void tags_t::unsortpairs() noexcept { clearorders(); }

bool tags_t::sort(srtorder_t itemorder, srtorder_t tagorder, bool stdsort) {
    itemorder_ = itemorder;
    tagorder_ = tagorder;
    flags_ = stdsort ? (flags_ | stdsortflag) : (flags_ & ~stdsortflag);
    if (!calcsorteffect()) {
        clearorders();
        return false;
    }
    // A single pair is in every order already.
    if (count_ < 2) return true;
    if (!heapsort(sod_increasing, 0, count_ - 1)) {
        clearorders();
        return false;
    }
    return true;
}

bias_t tags_t::testelts(srtorder_t, void const * p, void const * q, typeid_t) const {
    if (p == q) return bias_t(cmp_eq);
    pair_t const & a = *static_cast<pair_t const *>(p);
    pair_t const & b = *static_cast<pair_t const *>(q);
    switch (sortmode_) {
        case mode_tag:
            return comparetags(a.gettailval(), b.gettailval());
        case mode_tagitem: {
            bias_t const r = comparetags(a.gettailval(), b.gettailval());
            return r.eq() ? compareitems(a.getheadval(), b.getheadval()) : r;
        }
        case mode_item:
            return compareitems(a.getheadval(), b.getheadval());
        case mode_itemtag: {
            bias_t const r = compareitems(a.getheadval(), b.getheadval());
            return r.eq() ? comparetags(a.gettailval(), b.gettailval()) : r;
        }
        default:
            return bias_t();
    }
}

bias_t tags_t::testvalue(srtorder_t, void const * p, rvalue_t const & v, typeid_t) const {
    pair_t const & a = *static_cast<pair_t const *>(p);
    switch (searchmode_) {
        case mode_tag:
            return comparetags(a.gettailval(), v);
        case mode_item:
            return compareitems(a.getheadval(), v);
        case mode_pair:
        case mode_itemtag: {
            pair_t const & b = v;
            bias_t const r = compareitems(a.getheadval(), b.getheadval());
            return r.eq() ? comparetags(a.gettailval(), b.gettailval()) : r;
        }
        case mode_tagitem: {
            pair_t const & b = v;
            bias_t const r = comparetags(a.gettailval(), b.gettailval());
            return r.eq() ? compareitems(a.getheadval(), b.getheadval()) : r;
        }
        case mode_text: {
            string_t const & item = a.getheadval();
            string_t const & text = v;
            return itemorder_ == sod_decreasing ? text.comparewith(item) : item.comparewith(text);
        }
        default:
            return bias_t();
    }
}

std::uint32_t tags_t::findfrom(rvalue_t const & value, std::uint32_t from, mode_t mode, srtorder_t order) const {
    if (from >= count_) return npos;
    searchmode_ = mode;
    std::uint32_t first = from;
    std::uint32_t const last = count_ - 1;
    if (!search(value, order, &first, &last)) return npos;
    return first;
}

std::uint32_t tags_t::findtag(rvalue_t const & tag, std::uint32_t from) const {
    chktagtype(tag);
    return findfrom(tag, from, mode_tag, tagorder_);
}

std::uint32_t tags_t::finditem(rvalue_t const & item, std::uint32_t from) const {
    chkitemtype(item);
    return findfrom(item, from, mode_item, itemorder_);
}

std::uint32_t tags_t::findpair(pair_t const & pair, std::uint32_t from) const {
    chkpairtype(pair);
    if (itemorder_ != sod_none && tagorder_ != sod_none) {
        if (getstdsort()) return findfrom(pair, from, mode_itemtag, itemorder_);
        return findfrom(pair, from, mode_tagitem, tagorder_);
    }
    return findfrom(pair, from, mode_pair, sod_none);
}

std::uint32_t tags_t::findtext(string_t const & text, std::uint32_t from) const {
    chkitemtid(tid_string);
    return findfrom(text, from, mode_text, itemorder_);
}

// ---- text ----------------------------------------------------------------------

string_t tags_t::gettext(string_t const & separator, bool empties) const {
    string_t out;
    gettext(out, separator, empties);
    return out;
}

void tags_t::gettext(string_t & out, string_t const & separator, bool empties) const {
    chkitemtid(tid_string);
    string_t text;
    bool first = true;
    for (std::uint32_t i = 0; i < count_; ++i) {
        string_t const & item = slotat(i).getheadval();
        if (item.isempty() && !empties) continue;
        if (!first) text.append(separator);
        text.append(item);
        first = false;
    }
    out = text;
}

void tags_t::settext(string_t const & text, string_t const & separator, bool doubled, typeid_t tagtype, dup_t dup) {
    std::vector<string_t> const items = itemsof(text, separator, doubled);
    std::uint64_t const room = std::uint64_t(separatorsin(text, separator).size()) + 1;
    if (room > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
    // Built aside, so a duplicate that raises leaves this list as it was.
    tags_t fresh(tid_string, tagtype, std::uint32_t(room));
    for (string_t const & item : items) fresh.appendi(item, dup);
    *this = std::move(fresh);
}

}  // namespace kvn
