// Vectors, matrices and lattices: index tests and element access by plain
// indices, growth and shrinking, whole row, column and page operations, and
// their serialised forms.
#include "adt/containers/adtvec.h"

#include <utility>

#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// ---- what the three share ----

// The largest upper bound from lower for a count of n; err_noroom past
// 32 bits.
std::uint32_t upperfor(std::uint32_t lower, std::uint64_t n) {
    if (n == 0) return lower - 1;
    std::uint64_t const u = std::uint64_t(lower) + n - 1;
    if (u > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
    return std::uint32_t(u);
}

// err_index unless the run of n from first lies in 0 .. count - 1 (for n 0,
// unless first does).
void chkrun(std::uint32_t count, std::uint32_t first, std::uint32_t n) {
    if (first >= count || (n != 0 && n - 1 > count - 1 - first)) KVN_RAISE(err_index);
}

// Dimension k of a fixed-dimension array, whose lower bounds are 0.
std::uint32_t countof(array_t const & a, std::uint32_t k) { return a.hasdata() ? a.getscope(k) : 0; }

std::uint32_t adddim(array_t & a, std::uint32_t k, std::uint32_t n) {
    if (!a.hasdata()) KVN_RAISE(err_index);
    std::uint32_t const old = a.getscope(k);
    if (n != 0) a.setbounds(k, 0, upperfor(0, std::uint64_t(old) + n));
    return old;
}

void dropdim(array_t & a, std::uint32_t k, std::uint32_t n) {
    std::uint32_t const count = countof(a, k);
    if (n > count) KVN_RAISE(err_index);
    if (n == 0) return;
    if (n == count) {
        a.destroy();
        return;
    }
    a.setbounds(k, 0, count - n - 1);
}

void clearwhole(array_t & a) {
    if (!a.hasdata() || a.getcapacity() == 0) return;
    a.clear(1, 0, a.getscope(1));
}

void fillwhole(array_t & a, rvalue_t const & value) {
    if (!a.hasdata()) return;
    value.chkhastype(a.gettypeid());
    if (a.getcapacity() == 0) return;
    a.fill(1, 0, a.getscope(1), value);
}

// The type and the header words of a fixed-dimension array, then its
// elements, behind what pb holds; nothing is added when a part fails.
template <class F>
bool packfixed(array_t const & a, packetbuf_t & pb, bool append, std::uint32_t const * words, std::uint32_t n,
               F && elements) {
    if (!append) return false;
    typeid_t const t = a.gettypeid();
    if (t != tid_none && !curator_t::isvalid(t)) return false;
    packetbuf_t out(pb.getorder(), pb.isvalid());
    if (!out.packfrom(rvalue_t(t), true)) return false;
    if (t != tid_none) {
        for (std::uint32_t i = 0; i < n; ++i) {
            xword_t const w = words[i];
            if (!out.packfrom(rvalue_t(w), true)) return false;
        }
        if (!elements(out)) return false;
    }
    pb.append(out);
    return true;
}

// Reads the type and n header words at pos into t and words. False on a
// short read; an element type that cannot be read raises
// (array_t::chkreadable). Nothing of the caller's is touched.
bool readheader(packetbuf_t const & pb, std::uint32_t & pos, typeid_t & t, std::uint32_t * words, std::uint32_t n) {
    std::uint32_t at = pos;
    typeid_t type = tid_none;
    if (!pb.unpackinto(lvalue_t(type), at)) return false;
    if (type != tid_none) {
        // Checked before anything is built from it.
        array_t::chkreadable(type);
        for (std::uint32_t i = 0; i < n; ++i) {
            xword_t w = 0;
            if (!pb.unpackinto(lvalue_t(w), at)) return false;
            words[i] = w;
        }
    }
    t = type;
    pos = at;
    return true;
}

}  // namespace

template <class A, class Make>
bool array_t::readfresh(A & self, packetbuf_t const & pb, std::uint32_t & pos, std::uint32_t at, Make && make) {
    unpacknest_t nest;
    if (!nest.ok()) return false;
    A fresh = make();
    if (!fresh.unpackelements(pb, at)) return false;
    self = std::move(fresh);
    pos = at;
    return true;
}

// ---- vector_t -------------------------------------------------------------

vector_t const & vector_t::sample() {
    static vector_t const empty;
    return empty;
}

vector_t::vector_t(rseries_t const & s) : array_t(s) {}

vector_t::vector_t(std::uint32_t lower, std::uint32_t upper, typeid_t t) {
    std::uint32_t const bounds[2] = {lower, upper};
    array_t::create(1, bounds, t);
}

vector_t::~vector_t() = default;

void vector_t::create(rseries_t const & s) { array_t::create(s); }

void vector_t::create(std::uint32_t lower, std::uint32_t upper, typeid_t t) {
    std::uint32_t const bounds[2] = {lower, upper};
    array_t::create(1, bounds, t);
}

void vector_t::chkindex(std::uint32_t i) const {
    if (!hasdata() || i < getlbound() || i > getubound()) KVN_RAISE(err_index);
}

void const * vector_t::getaddrof(std::uint32_t i) const { return array_t::getaddrof(&i); }

void * vector_t::getrefaddrof(std::uint32_t i) { return array_t::getrefaddrof(&i); }

rvalue_t vector_t::geteltgeneral(std::uint32_t i) const { return getelt(&i); }

bool vector_t::geteltat(std::uint32_t i, lvalue_t const & out, bool check) const {
    if (check && !out.hastype(gettypeid())) return false;
    out.copyrvalue(getelt(&i));
    return true;
}

lvalue_t vector_t::geteltref(std::uint32_t i) {
    chkhasdata();
    return jar_t::geteltref(getrefaddrof(i), gettypeid());
}

void vector_t::seteltgeneral(std::uint32_t i, void const * data, typeid_t t) { setelt(rvalue_t(data, t), &i); }

void vector_t::setcount(std::uint32_t n) {
    if (n == 0) {
        destroy();
        return;
    }
    if (!hasdata()) KVN_RAISE(err_index);
    std::uint32_t const l = getlbound();
    array_t::setbounds(1, l, upperfor(l, n));
}

void vector_t::setlbound(std::uint32_t l) { array_t::setbounds(1, l, getubound()); }

void vector_t::setubound(std::uint32_t u) { array_t::setbounds(1, getlbound(), u); }

void vector_t::setbounds(std::uint32_t l, std::uint32_t u) { array_t::setbounds(1, l, u); }

void vector_t::swap(std::uint32_t i, std::uint32_t j) { array_t::swap(&i, &j); }

void vector_t::shiftleft(std::uint32_t i, std::uint32_t n) { array_t::shiftleft(n, &i); }

void vector_t::shiftright(std::uint32_t i, std::uint32_t n) { array_t::shiftright(n, &i); }

void vector_t::insertat(std::uint32_t at, std::uint32_t n, bool keep) {
    if (n == 0) return;
    std::uint32_t const l = getlbound();
    std::uint32_t const count = getcount();
    // Below the lower bound is refused before anything grows, so a refused
    // insert leaves the vector as it was.
    if (at < l) KVN_RAISE(err_bounds);
    if (at - l > count) KVN_RAISE(err_index);
    bool const attail = at - l == count;
    if (keep) {
        if (attail) return;
        shiftright(at, n);
        return;
    }
    array_t::setbounds(1, l, upperfor(l, std::uint64_t(count) + n));
    if (!attail) shiftright(at, n);
}

void vector_t::inserthead(std::uint32_t n, bool keep) {
    if (n == 0) return;
    insertat(getlbound(), n, keep);
}

void vector_t::inserttailgeneral(std::uint32_t n, bool keep) {
    if (n == 0) return;
    insertat(getlbound() + getcount(), n, keep);
}

void vector_t::removehead(std::uint32_t n, bool keep) {
    if (n == 0) return;
    std::uint32_t const count = getcount();
    if (n >= count) {
        if (!keep) destroy();
        return;
    }
    std::uint32_t const l = getlbound();
    shiftleft(l + n, n);
    if (!keep) array_t::setbounds(1, l, l + (count - n) - 1);
}

void vector_t::removetail(std::uint32_t n, bool keep) {
    if (n == 0 || keep) return;
    std::uint32_t const count = getcount();
    if (n >= count) {
        destroy();
        return;
    }
    std::uint32_t const l = getlbound();
    array_t::setbounds(1, l, l + (count - n) - 1);
}

void vector_t::removeat(std::uint32_t at, std::uint32_t n, bool keep) {
    std::uint32_t const l = getlbound();
    std::uint32_t const count = getcount();
    if (at - l >= count) KVN_RAISE(err_index);
    if (n == 0) return;
    std::uint32_t const rel = at - l;
    if (std::uint64_t(rel) + n < count) {
        shiftleft(at + n, n);
        if (!keep) array_t::setbounds(1, l, l + (count - n) - 1);
        return;
    }
    if (keep) return;
    if (rel == 0) {
        destroy();
        return;
    }
    array_t::setbounds(1, l, at - 1);
}

void vector_t::remexclhead(bool keep) { removetail(getcount() - 1, keep); }

void vector_t::remexcltail(bool keep) { removehead(getcount() - 1, keep); }

bool vector_t::findvalue(rvalue_t const & value, srtorder_t order, std::uint32_t & pos) const {
    std::uint32_t idx = pos;
    if (!search(value, order, &idx)) return false;
    pos = idx;
    return true;
}

bool vector_t::findvalue(rvalue_t const & value, srtorder_t order, std::uint32_t from, std::uint32_t & pos) const {
    std::uint32_t first = from;
    std::uint32_t const last = pos;
    bool const found = search(value, order, &first, &last);
    pos = found ? first : from;
    return found;
}

bool vector_t::serialize(packetbuf_t & pb, bool append) const {
    std::uint32_t words[2] = {0, 0};
    if (hasdata()) {
        words[0] = getlbound();
        words[1] = getubound();
    }
    return packfixed(*this, pb, append, words, 2, [this](packetbuf_t & out) { return packelements(out); });
}

bool vector_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    typeid_t t = tid_none;
    std::uint32_t b[2] = {0, 0};
    if (!readheader(pb, at, t, b, 2)) return false;
    if (t == tid_none) {
        destroy();
        pos = at;
        return true;
    }
    // Bounds whose scope would wrap past zero describe no vector.
    if (b[1] < b[0] && b[1] + 1 != b[0]) return false;
    if (!fitsdata(pb, at, std::uint32_t(b[1] - b[0] + 1), t)) return false;
    return readfresh(*this, pb, pos, at, [&] { return vector_t(b[0], b[1], t); });
}

// ---- matrix_t -------------------------------------------------------------

matrix_t const & matrix_t::sample() {
    static matrix_t const empty;
    return empty;
}

matrix_t::matrix_t(std::uint32_t rows, std::uint32_t cols, typeid_t t) { create(rows, cols, t); }

matrix_t::~matrix_t() = default;

void matrix_t::create(std::uint32_t rows, std::uint32_t cols, typeid_t t) {
    if (rows == 0 || cols == 0) {
        destroy();
        return;
    }
    std::uint32_t const bounds[4] = {0, rows - 1, 0, cols - 1};
    array_t::create(2, bounds, t);
}

std::uint32_t matrix_t::getrowcount() const noexcept { return hasdata() ? arrayimpl_t::getscope(getimpl(), 1) : 0; }

std::uint32_t matrix_t::getcolcount() const noexcept { return hasdata() ? arrayimpl_t::getscope(getimpl(), 2) : 0; }

void matrix_t::chkhasrow(std::uint32_t row) const {
    if (!hasrow(row)) KVN_RAISE(err_index);
}

void matrix_t::chkhascol(std::uint32_t col) const {
    if (!hascol(col)) KVN_RAISE(err_index);
}

void matrix_t::chkhascell(std::uint32_t row, std::uint32_t col) const {
    if (!hascell(row, col)) KVN_RAISE(err_index);
}

void matrix_t::chkhasrange(std::uint32_t row1, std::uint32_t col1, std::uint32_t row2, std::uint32_t col2) const {
    if (!hasrange(row1, col1, row2, col2)) KVN_RAISE(err_index);
}

void matrix_t::chkisrowrange(std::uint32_t row, std::uint32_t n) const { chkrun(getrowcount(), row, n); }

void matrix_t::chkiscolrange(std::uint32_t col, std::uint32_t n) const { chkrun(getcolcount(), col, n); }

rvalue_t matrix_t::geteltat(std::uint32_t row, std::uint32_t col) const {
    std::uint32_t const idx[2] = {row, col};
    return getelt(idx);
}

bool matrix_t::geteltat(std::uint32_t row, std::uint32_t col, lvalue_t const & out, bool check) const {
    if (check && !out.hastype(gettypeid())) return false;
    out.copyrvalue(geteltat(row, col));
    return true;
}

lvalue_t matrix_t::geteltref(std::uint32_t row, std::uint32_t col) {
    std::uint32_t const idx[2] = {row, col};
    void * p = getrefaddrof(idx);
    return jar_t::geteltref(p, gettypeid());
}

void matrix_t::seteltat(std::uint32_t row, std::uint32_t col, rvalue_t const & value) {
    std::uint32_t const idx[2] = {row, col};
    setelt(value, idx);
}

vector_t matrix_t::getrowvector(std::uint32_t row) const {
    chkhasrow(row);
    std::uint32_t const cols = getcolcount();
    vector_t v(0, cols - 1, gettypeid());
    for (std::uint32_t c = 0; c < cols; ++c) v.seteltat(c, geteltat(row, c));
    return v;
}

vector_t matrix_t::getcolvector(std::uint32_t col) const {
    chkhascol(col);
    std::uint32_t const rows = getrowcount();
    vector_t v(0, rows - 1, gettypeid());
    for (std::uint32_t r = 0; r < rows; ++r) v.seteltat(r, geteltat(r, col));
    return v;
}

void matrix_t::setrowvector(std::uint32_t row, vector_t const & v) {
    if (!v.hastype(gettypeid())) KVN_RAISE(err_type);
    chkhasrow(row);
    std::uint32_t const n = v.getcount() < getcolcount() ? v.getcount() : getcolcount();
    std::uint32_t const l = n == 0 ? 0 : v.getlbound();
    for (std::uint32_t c = 0; c < n; ++c) seteltat(row, c, v.geteltat(l + c));
}

void matrix_t::setcolvector(std::uint32_t col, vector_t const & v) {
    if (!v.hastype(gettypeid())) KVN_RAISE(err_type);
    chkhascol(col);
    std::uint32_t const n = v.getcount() < getrowcount() ? v.getcount() : getrowcount();
    std::uint32_t const l = n == 0 ? 0 : v.getlbound();
    for (std::uint32_t r = 0; r < n; ++r) seteltat(r, col, v.geteltat(l + r));
}

std::uint32_t matrix_t::addrows(std::uint32_t n) { return adddim(*this, 1, n); }
std::uint32_t matrix_t::addcols(std::uint32_t n) { return adddim(*this, 2, n); }

std::uint32_t matrix_t::insertrows(std::uint32_t at, std::uint32_t n) {
    insert(1, at, n);
    return at;
}

std::uint32_t matrix_t::insertcols(std::uint32_t at, std::uint32_t n) {
    insert(2, at, n);
    return at;
}

void matrix_t::droprows(std::uint32_t n) { dropdim(*this, 1, n); }
void matrix_t::dropcols(std::uint32_t n) { dropdim(*this, 2, n); }
void matrix_t::removerows(std::uint32_t at, std::uint32_t n) { remove(1, at, n); }
void matrix_t::removecols(std::uint32_t at, std::uint32_t n) { remove(2, at, n); }
void matrix_t::swaprows(std::uint32_t a, std::uint32_t b, std::uint32_t n) { swap(1, a, b, n); }
void matrix_t::swapcols(std::uint32_t a, std::uint32_t b, std::uint32_t n) { swap(2, a, b, n); }
void matrix_t::moverows(std::uint32_t to, std::uint32_t from, std::uint32_t n) { move(1, to, from, n); }
void matrix_t::movecols(std::uint32_t to, std::uint32_t from, std::uint32_t n) { move(2, to, from, n); }

void matrix_t::clearcell(std::uint32_t row, std::uint32_t col) {
    std::uint32_t const idx[2] = {row, col};
    clear(idx);
}

void matrix_t::clearrows(std::uint32_t first, std::uint32_t n) { clear(1, first, n); }
void matrix_t::clearcols(std::uint32_t first, std::uint32_t n) { clear(2, first, n); }
void matrix_t::clearall() { clearwhole(*this); }
void matrix_t::fillrows(std::uint32_t first, rvalue_t const & value, std::uint32_t n) { fill(1, first, n, value); }
void matrix_t::fillcols(std::uint32_t first, rvalue_t const & value, std::uint32_t n) { fill(2, first, n, value); }
void matrix_t::fillall(rvalue_t const & value) { fillwhole(*this, value); }

bool matrix_t::serialize(packetbuf_t & pb, bool append) const {
    std::uint32_t const words[2] = {getrowcount(), getcolcount()};
    return packfixed(*this, pb, append, words, 2, [this](packetbuf_t & out) { return packelements(out); });
}

bool matrix_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    typeid_t t = tid_none;
    std::uint32_t n[2] = {0, 0};
    if (!readheader(pb, at, t, n, 2)) return false;
    if (t == tid_none || n[0] == 0 || n[1] == 0) {
        destroy();
        pos = at;
        return true;
    }
    // The product of the counts, checked for overflow and against the data
    // before anything is allocated.
    if (!fitsdata(pb, at, std::uint64_t(n[0]) * n[1], t)) return false;
    return readfresh(*this, pb, pos, at, [&] { return matrix_t(n[0], n[1], t); });
}

// ---- lattix_t -------------------------------------------------------------

lattix_t const & lattix_t::sample() {
    static lattix_t const empty;
    return empty;
}

lattix_t::lattix_t(std::uint32_t pages, std::uint32_t rows, std::uint32_t cols, typeid_t t) {
    create(pages, rows, cols, t);
}

lattix_t::~lattix_t() = default;

void lattix_t::create(std::uint32_t pages, std::uint32_t rows, std::uint32_t cols, typeid_t t) {
    if (pages == 0 || rows == 0 || cols == 0) {
        destroy();
        return;
    }
    std::uint32_t const bounds[6] = {0, pages - 1, 0, rows - 1, 0, cols - 1};
    array_t::create(3, bounds, t);
}

std::uint32_t lattix_t::getpagecount() const noexcept { return hasdata() ? arrayimpl_t::getscope(getimpl(), 1) : 0; }
std::uint32_t lattix_t::getrowcount() const noexcept { return hasdata() ? arrayimpl_t::getscope(getimpl(), 2) : 0; }
std::uint32_t lattix_t::getcolcount() const noexcept { return hasdata() ? arrayimpl_t::getscope(getimpl(), 3) : 0; }

void lattix_t::chkhaspage(std::uint32_t page) const {
    if (!haspage(page)) KVN_RAISE(err_index);
}

void lattix_t::chkhasrow(std::uint32_t row) const {
    if (!hasrow(row)) KVN_RAISE(err_index);
}

void lattix_t::chkhascol(std::uint32_t col) const {
    if (!hascol(col)) KVN_RAISE(err_index);
}

void lattix_t::chkhascell(std::uint32_t page, std::uint32_t row, std::uint32_t col) const {
    if (!hascell(page, row, col)) KVN_RAISE(err_index);
}

void lattix_t::chkhasregion(std::uint32_t p1, std::uint32_t r1, std::uint32_t c1, std::uint32_t p2, std::uint32_t r2,
                            std::uint32_t c2) const {
    if (!hasregion(p1, r1, c1, p2, r2, c2)) KVN_RAISE(err_index);
}

void lattix_t::chkispagerange(std::uint32_t page, std::uint32_t n) const { chkrun(getpagecount(), page, n); }
void lattix_t::chkisrowrange(std::uint32_t row, std::uint32_t n) const { chkrun(getrowcount(), row, n); }
void lattix_t::chkiscolrange(std::uint32_t col, std::uint32_t n) const { chkrun(getcolcount(), col, n); }

rvalue_t lattix_t::geteltat(std::uint32_t page, std::uint32_t row, std::uint32_t col) const {
    std::uint32_t const idx[3] = {page, row, col};
    return getelt(idx);
}

bool lattix_t::geteltat(std::uint32_t page, std::uint32_t row, std::uint32_t col, lvalue_t const & out,
                        bool check) const {
    if (check && !out.hastype(gettypeid())) return false;
    out.copyrvalue(geteltat(page, row, col));
    return true;
}

lvalue_t lattix_t::geteltref(std::uint32_t page, std::uint32_t row, std::uint32_t col) {
    std::uint32_t const idx[3] = {page, row, col};
    void * p = getrefaddrof(idx);
    return jar_t::geteltref(p, gettypeid());
}

void lattix_t::seteltat(std::uint32_t page, std::uint32_t row, std::uint32_t col, rvalue_t const & value) {
    std::uint32_t const idx[3] = {page, row, col};
    setelt(value, idx);
}

std::uint32_t lattix_t::addpages(std::uint32_t n) { return adddim(*this, 1, n); }
std::uint32_t lattix_t::addrows(std::uint32_t n) { return adddim(*this, 2, n); }
std::uint32_t lattix_t::addcols(std::uint32_t n) { return adddim(*this, 3, n); }

std::uint32_t lattix_t::insertpages(std::uint32_t at, std::uint32_t n) {
    insert(1, at, n);
    return at;
}

std::uint32_t lattix_t::insertrows(std::uint32_t at, std::uint32_t n) {
    insert(2, at, n);
    return at;
}

std::uint32_t lattix_t::insertcols(std::uint32_t at, std::uint32_t n) {
    insert(3, at, n);
    return at;
}

void lattix_t::droppages(std::uint32_t n) { dropdim(*this, 1, n); }
void lattix_t::droprows(std::uint32_t n) { dropdim(*this, 2, n); }
void lattix_t::dropcols(std::uint32_t n) { dropdim(*this, 3, n); }
void lattix_t::removepages(std::uint32_t at, std::uint32_t n) { remove(1, at, n); }
void lattix_t::removerows(std::uint32_t at, std::uint32_t n) { remove(2, at, n); }
void lattix_t::removecols(std::uint32_t at, std::uint32_t n) { remove(3, at, n); }
void lattix_t::swappages(std::uint32_t a, std::uint32_t b, std::uint32_t n) { swap(1, a, b, n); }
void lattix_t::swaprows(std::uint32_t a, std::uint32_t b, std::uint32_t n) { swap(2, a, b, n); }
void lattix_t::swapcols(std::uint32_t a, std::uint32_t b, std::uint32_t n) { swap(3, a, b, n); }
void lattix_t::movepages(std::uint32_t to, std::uint32_t from, std::uint32_t n) { move(1, to, from, n); }
void lattix_t::moverows(std::uint32_t to, std::uint32_t from, std::uint32_t n) { move(2, to, from, n); }
void lattix_t::movecols(std::uint32_t to, std::uint32_t from, std::uint32_t n) { move(3, to, from, n); }

void lattix_t::clearcell(std::uint32_t page, std::uint32_t row, std::uint32_t col) {
    std::uint32_t const idx[3] = {page, row, col};
    clear(idx);
}

void lattix_t::clearpages(std::uint32_t first, std::uint32_t n) { clear(1, first, n); }
void lattix_t::clearrows(std::uint32_t first, std::uint32_t n) { clear(2, first, n); }
void lattix_t::clearcols(std::uint32_t first, std::uint32_t n) { clear(3, first, n); }
void lattix_t::clearall() { clearwhole(*this); }
void lattix_t::fillpages(std::uint32_t first, rvalue_t const & value, std::uint32_t n) { fill(1, first, n, value); }
void lattix_t::fillrows(std::uint32_t first, rvalue_t const & value, std::uint32_t n) { fill(2, first, n, value); }
void lattix_t::fillcols(std::uint32_t first, rvalue_t const & value, std::uint32_t n) { fill(3, first, n, value); }
void lattix_t::fillall(rvalue_t const & value) { fillwhole(*this, value); }

pos_t lattix_t::getpos(std::uint32_t page, std::uint32_t row, std::uint32_t col) const {
    std::uint32_t const idx[3] = {page, row, col};
    return pos_t(0, calcoffset(idx));
}

std::uint32_t lattix_t::linearof(pos_t const & pos) const {
    ucard_t const at = pos.getascard();
    if (at >= getcapacity()) KVN_RAISE(err_index);
    return std::uint32_t(at);
}

rvalue_t lattix_t::getnextelt(pos_t & pos) const {
    std::uint32_t const at = linearof(pos);
    rvalue_t const v = geteltval(eltaddr(at), gettypeid());
    pos.setascard(ucard_t(at) + 1);
    return v;
}

bool lattix_t::getnextelt(pos_t & pos, lvalue_t const & out, bool check) const {
    if (check && !out.hastype(gettypeid())) return false;
    std::uint32_t const at = linearof(pos);
    out.copyrvalue(geteltval(eltaddr(at), gettypeid()));
    pos.setascard(ucard_t(at) + 1);
    return true;
}

void lattix_t::setnextelt(pos_t & pos, rvalue_t const & value) {
    std::uint32_t const at = linearof(pos);
    value.chkhastype(gettypeid());
    seteltval(refeltaddr(at), value, gettypeid());
    pos.setascard(ucard_t(at) + 1);
}

bool lattix_t::serialize(packetbuf_t & pb, bool append) const {
    std::uint32_t const words[3] = {getpagecount(), getrowcount(), getcolcount()};
    return packfixed(*this, pb, append, words, 3, [this](packetbuf_t & out) { return packelements(out); });
}

bool lattix_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    typeid_t t = tid_none;
    std::uint32_t n[3] = {0, 0, 0};
    if (!readheader(pb, at, t, n, 3)) return false;
    if (t == tid_none || n[0] == 0 || n[1] == 0 || n[2] == 0) {
        destroy();
        pos = at;
        return true;
    }
    std::uint64_t const plane = std::uint64_t(n[1]) * n[2];
    if (plane > arrayimpl_t::maxstorage || !fitsdata(pb, at, plane * n[0], t)) return false;
    return readfresh(*this, pb, pos, at, [&] { return lattix_t(n[0], n[1], n[2], t); });
}

}  // namespace kvn
