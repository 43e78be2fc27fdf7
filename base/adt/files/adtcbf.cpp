// cellbuf_t: the buffer of a cell, with its spot and its dirty and valid bits.
// databuf_t: fields at a cursor over a byte buffer.
#include "adt/files/adtcbf.h"

#include <cstring>

namespace kvn {

cellbuf_t const & cellbuf_t::sample() {
    static cellbuf_t const s;
    return s;
}

cellbuf_t::~cellbuf_t() = default;

// The bits are copied after the buffer, so the dirty bit ends up as the other's whatever the
// buffer assignment did to it.
cellbuf_t & cellbuf_t::operator=(cellbuf_t const & other) noexcept {
    if (this == &other) return *this;
    buffer_t::operator=(other);
    attrs_ = other.attrs_;
    spot_ = other.spot_;
    return *this;
}

// ---- databuf_t --------------------------------------------------------------------

namespace {

// The width of a value of a plain type, 0 for any other type.
constexpr std::uint32_t plainsize(typeid_t t) noexcept {
    // The table is indexed by type id: entry 0 is the filler, then one width for each KVN_PLAIN
    // line, while KVN_CLASS lines add nothing. It therefore needs the plain types to be numbered
    // from 1 in the order of the list.
    constexpr std::uint32_t widths[] = {
        0,
#define KVN_PLAIN(n, name) std::uint32_t(sizeof(name##_t)),
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
    };
    return t >= 1 && t < typeid_t(sizeof widths / sizeof widths[0]) ? widths[t] : 0;
}

}  // namespace

databuf_t const & databuf_t::sample() {
    static databuf_t const s;
    return s;
}

databuf_t::databuf_t() : stat_(0), attrs_(0), recsize_(0), cursor_(0) { restart(); }

databuf_t::databuf_t(bool valid, bool dirty)
    : stat_(0), attrs_((valid ? attr_valid : 0) | (dirty ? attr_dirty : 0)), recsize_(0), cursor_(0) {
    // cursor_ is already 0 here; the call is needed for the stack's bottom entry, which stkseek()
    // and updatestk() read without a check.
    restart();
}

databuf_t::databuf_t(databuf_t const & other)
    : buffer_t(other),
      map_(other.map_),
      fields_(other.fields_),
      stat_(other.stat_),
      attrs_(other.attrs_),
      recsize_(other.recsize_),
      cursor_(other.cursor_),
      stack_(other.stack_) {
    // Drops the cursor and stack copied just above, so a copy starts at the first byte. Assignment
    // keeps both and goes on where the other stands.
    restart();
}

databuf_t::~databuf_t() = default;

databuf_t & databuf_t::operator=(databuf_t const & other) {
    if (this == &other) return *this;
    buffer_t::operator=(other);
    map_ = other.map_;
    fields_ = other.fields_;
    stat_ = other.stat_;
    attrs_ = other.attrs_;
    recsize_ = other.recsize_;
    cursor_ = other.cursor_;
    stack_ = other.stack_;
    return *this;
}

// Checks nothing: callers pass fields whose offsets already run on without gaps. The cursor and
// the stack are left alone.
void databuf_t::takefields(std::vector<field_t> const & fields) {
    tags_t map(tid_xword, tid_pos, std::uint32_t(fields.size()));
    std::uint32_t size = 0;
    for (field_t const & f : fields) {
        xword_t const offset = f.offset;
        pos_t const shape(f.elsize, f.count);
        // Duplicates must be allowed, because a field of no bytes shares its offset with the next
        // one: sizes 4, 0, 2 give offsets 0, 4, 4.
        map.append(pair_t(rvalue_t(&offset, tid_xword), rvalue_t(&shape, tid_pos)), dup_allow);
        size += f.bytes();
    }
    map_ = map;
    fields_ = fields;
    recsize_ = size;
}

bool databuf_t::setmap(tags_t const & map) {
    if (map.isempty()) {
        map_ = map;
        fields_.clear();
        recsize_ = 0;
        return true;
    }
    if (!map.hasitemtid(tid_xword) || !map.hastagtid(tid_pos)) return false;
    // Fields are gathered in a local vector and stored only after the last check, so a refusal
    // halfway leaves the old map working.
    std::vector<field_t> fields;
    std::uint64_t next = 0;
    for (std::uint32_t i = 0; i < map.getcount(); ++i) {
        xword_t offset = 0;
        pos_t shape;
        if (!map.getitem(i, lvalue_t(&offset, tid_xword), false) || !map.gettag(i, lvalue_t(&shape, tid_pos), false))
            return false;
        // Element size times element count, in 64 bits. Even the largest product plus the largest
        // allowed next stays below 2^64, so the limit test below can't wrap.
        std::uint64_t const bytes = std::uint64_t(shape.getsegment()) * shape.getoffset();
        // Each field must start where the one before ended: after 3 elements of 4 bytes at offset
        // 0, the next offset must be 12. The upper limit keeps offsets, field lengths and the
        // record size within 32 bits.
        if (std::uint32_t(offset) != next || next + bytes > 0xFFFFFFFFu) return false;
        fields.push_back(field_t{std::uint32_t(offset), shape.getsegment(), shape.getoffset()});
        next += bytes;
    }
    map_ = map;
    fields_ = fields;
    recsize_ = std::uint32_t(next);
    return true;
}

// Offsets are the running sum of the sizes: 4, 8, 2 give offsets 0, 4, 12 and a record size of 14.
// An empty series gives a map without fields.
bool databuf_t::setsizemap(rseries_t const & sizes) {
    if (!sizes.hastype(tid_xword)) return false;
    auto const * s = static_cast<xword_t const *>(sizes.getdata());
    std::vector<field_t> fields;
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < sizes.getextent(); ++i) {
        if (std::uint32_t(s[i]) > 8) return false;
        fields.push_back(field_t{offset, std::uint32_t(s[i]), 1});
        offset += std::uint32_t(s[i]);
    }
    takefields(fields);
    return true;
}

bool databuf_t::settypemap(rseries_t const & types) {
    if (!types.hastype(tid_typeid)) return false;
    auto const * t = static_cast<typeid_t const *>(types.getdata());
    std::vector<field_t> fields;
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < types.getextent(); ++i) {
        std::uint32_t const w = plainsize(t[i]);
        // Class types have no plain width, so one of them refuses the whole series before anything
        // is stored.
        if (w == 0) return false;
        fields.push_back(field_t{offset, w, 1});
        offset += w;
    }
    takefields(fields);
    return true;
}

// With no fields left, inject() and extract() answer false, and getdistance(), apply() and
// stkseek() raise err_index until a map is set.
void databuf_t::resetmap() {
    map_ = tags_t();
    fields_.clear();
}

std::uint32_t databuf_t::getdistance(std::uint32_t i, std::uint32_t j) const {
    if (i > j || j >= fields_.size()) KVN_RAISE(err_index);
    // A field ends where the next one starts, and the last one at the record size. With offsets 0,
    // 4, 12 and record size 14, fields 0 to 1 span 12 bytes and fields 1 to 2 span 10.
    std::uint32_t const end = j + 1 < fields_.size() ? fields_[j + 1].offset : recsize_;
    return end - fields_[i].offset;
}

// Only the field's length counts here, not its offset in the map: values go wherever the cursor
// stands. A 4-byte field at cursor 10 needs a buffer of at least 14 bytes.
databuf_t::field_t const * databuf_t::fieldat(std::uint32_t i) const noexcept {
    if (i >= fields_.size()) return nullptr;
    field_t const & f = fields_[i];
    if (std::uint64_t(cursor_) + f.bytes() > getsize()) return nullptr;
    return &f;
}

bool databuf_t::inject(std::uint32_t i, void const * source) {
    field_t const * f = fieldat(i);
    if (f == nullptr || source == nullptr) return false;
    // getptr() marks the buffer dirty, so a field of no bytes, which skips it, leaves the dirty
    // bit as it was. The source must hold the field's full length.
    if (f->bytes() != 0) std::memcpy(static_cast<unsigned char *>(getptr()) + cursor_, source, f->bytes());
    cursor_ += f->bytes();
    return true;
}

bool databuf_t::inject(std::uint32_t i, rvalue_t const & value) {
    // Widths are compared, not type ids: any plain value of 4 bytes fits a 4-byte field of one
    // element.
    if (i >= fields_.size() || fields_[i].count != 1 || plainsize(value.gettypeid()) != fields_[i].elsize) return false;
    return inject(i, value.getdata());
}

bool databuf_t::inject(std::uint32_t i, rseries_t const & values) {
    if (i >= fields_.size() || values.getextent() != fields_[i].count ||
        plainsize(values.gettypeid()) != fields_[i].elsize)
        return false;
    return inject(i, values.getdata());
}

bool databuf_t::extract(std::uint32_t i, void * target) {
    field_t const * f = fieldat(i);
    if (f == nullptr || target == nullptr) return false;
    // Reads through gethdl(), so taking values out doesn't mark the buffer dirty.
    if (f->bytes() != 0) std::memcpy(target, static_cast<unsigned char const *>(gethdl()) + cursor_, f->bytes());
    cursor_ += f->bytes();
    return true;
}

bool databuf_t::extract(std::uint32_t i, lvalue_t const & value) {
    if (i >= fields_.size() || fields_[i].count != 1 || plainsize(value.gettypeid()) != fields_[i].elsize) return false;
    return extract(i, value.getdata());
}

bool databuf_t::extract(std::uint32_t i, lseries_t const & values) {
    if (i >= fields_.size() || values.getextent() != fields_[i].count ||
        plainsize(values.gettypeid()) != fields_[i].elsize)
        return false;
    return extract(i, values.getdata());
}

bool databuf_t::apply(std::uint32_t i) {
    if (i >= fields_.size()) KVN_RAISE(err_index);
    field_t const * f = fieldat(i);
    if (f == nullptr) return false;
    cursor_ += f->bytes();
    return true;
}

bool databuf_t::apply(std::uint32_t i, std::uint32_t j, std::uint32_t n) {
    // Computed in 64 bits so that a large n can't wrap past the size test. From cursor 4, three
    // times a 12-byte span leads to 40, which may equal the buffer's size.
    std::uint64_t const to = cursor_ + std::uint64_t(getdistance(i, j)) * n;
    if (to > getsize()) return false;
    cursor_ = std::uint32_t(to);
    return true;
}

void databuf_t::restart() {
    cursor_ = 0;
    stack_.assign(1, 0);
}

// Only the stack shrinks; the cursor stays. The bottom entry can't be popped, so stack_ is never
// empty.
void databuf_t::pop() {
    if (stack_.size() < 2) KVN_RAISE(err_lastlevel);
    stack_.pop_back();
}

void databuf_t::pushin(pos_t & where) {
    stack_.push_back(cursor_);
    where = pos_t(0, std::uint32_t(stack_.size() - 1));
}

void databuf_t::poptill(pos_t & where) {
    std::uint32_t const i = where.getoffset();
    if (where.getsegment() != 0 || i >= stack_.size()) KVN_RAISE(err_index);
    // The value is saved before the cut, since resize(i) drops its entry too. With entries 0, 8,
    // 20, 32 and index 1, the stack becomes 0, 8 and the position names index 1 again.
    std::uint32_t const value = stack_[i];
    stack_.resize(i);
    stack_.push_back(value);
    where = pos_t(0, std::uint32_t(stack_.size() - 1));
}

bool databuf_t::stkseek(std::uint32_t i, std::uint32_t j, std::uint32_t n) {
    // Counts from the saved cursor, not the current one: with 16 on top, a 12-byte span and n = 2,
    // the cursor becomes 40. The stack keeps its entry, so later seeks start from the same base.
    std::uint64_t const to = stack_.back() + std::uint64_t(getdistance(i, j)) * n;
    if (to > getsize()) return false;
    cursor_ = std::uint32_t(to);
    return true;
}

void * databuf_t::getptr() {
    void * p = buffer_t::getptr();
    attrs_ |= attr_dirty;
    return p;
}

void * databuf_t::getasp(std::uint32_t offset) {
    // The test comes before getptr(), so a refused offset doesn't mark the buffer dirty. In an
    // empty buffer no offset passes.
    if (offset >= getsize()) KVN_RAISE(err_index);
    return static_cast<unsigned char *>(getptr()) + offset;
}

void const * databuf_t::getash(std::uint32_t offset) const {
    if (offset >= getsize()) KVN_RAISE(err_index);
    return static_cast<unsigned char const *>(gethdl()) + offset;
}

}  // namespace kvn
