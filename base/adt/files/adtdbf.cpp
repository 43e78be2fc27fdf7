// The hashed constant-database file: records collected in a file of their
// own and slot lists in memory while writing, the whole written to a new
// file that replaces the old one only once it is complete and synced, the
// finished file read through one read-only mapping. Every read through the
// mapping is checked against the file's size first, so a damaged or hostile
// file never reads past its end.
#include "adt/files/adtdbf.h"

#include <algorithm>

#include "adt/files/adtdfs.h"
#include "adt/types/adterr.h"

namespace kvn {

namespace {

// Both deny bits: no other writer takes the target while it is made.
constexpr std::uint32_t exclusive = shr_denyread | shr_denywrite;

// Takes the most significant byte first, so the bytes 00 00 01 02 give 258. It checks no bounds:
// the caller must know that four bytes are there.
std::uint32_t getword(unsigned char const * p) noexcept {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The high word comes first, then the low word, eight bytes in all.
ucard_t getcard(unsigned char const * p) noexcept { return (ucard_t(getword(p)) << 32) | getword(p + 4); }

void putword(std::vector<unsigned char> & out, std::uint32_t v) {
    unsigned char b[4];
    system_t::xw2b(v, b, 4);
    out.insert(out.end(), b, b + 4);
}

void putcard(std::vector<unsigned char> & out, ucard_t v) {
    unsigned char b[8];
    system_t::uc2b(v, b, 8);
    out.insert(out.end(), b, b + 8);
}

// Writes the bytes whole through the stream; false on any shortfall.
bool putall(streak_t & s, std::vector<unsigned char> const & bytes) {
    // An empty vector counts as written without touching the stream; writetables relies on this
    // when its last chunk has just been sent.
    if (bytes.empty()) return true;
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    ucard_t n = bytes.size();
    try {
        // writeblk takes n as the count wanted and hands back the count done, so a short write
        // shows only in n.
        return s.writeblk(b, n) && n == bytes.size();
    } catch (error_t const &) {
        return false;
    }
}

}  // namespace

dbfile_t const & dbfile_t::sample() {
    static dbfile_t const s;
    return s;
}

dbfile_t::dbfile_t()
    : view_(nullptr), offset_(0), failed_(false), temp_(copychunk), target_(copychunk), lock_(copychunk) {}

dbfile_t::dbfile_t(file_t const & file)
    : filemem_t(file),
      view_(nullptr),
      offset_(0),
      failed_(false),
      temp_(copychunk),
      target_(copychunk),
      lock_(copychunk) {}

// Only the file's name and the reading state are taken over. A copy of a reading object opens its
// own mapping; records another object is still collecting stay with that object.
dbfile_t::dbfile_t(dbfile_t const & other)
    : filemem_t(other.getfile()),
      view_(nullptr),
      offset_(0),
      failed_(false),
      temp_(copychunk),
      target_(copychunk),
      lock_(copychunk) {
    if (other.isreadopen()) readopen();
}

dbfile_t & dbfile_t::operator=(dbfile_t const & other) {
    if (this == &other) return *this;
    // A write in progress is finished here, and its file renamed into place under the old name,
    // before the object turns to the other file. The result is not reported, so call writeclose
    // first if it matters.
    writeclose();
    readclose();
    filemem_t::setfile(other.getfile());
    if (other.isreadopen()) readopen();
    return *this;
}

dbfile_t::~dbfile_t() {
    // Destruction also completes an open write and puts the file in place, but the outcome is lost
    // and exceptions stop here, as none may leave a destructor. A caller that needs to know
    // whether the file was made calls writeclose itself.
    try {
        writeclose();
    } catch (...) {}
    readclose();
}

// Runs from the last byte to the first, multiplying by 33 modulo 2^32 and then mixing in the byte.
// The single byte 97 gives 5381 x 33 = 177573, xor 97 = 177604. The values are stored in the slot
// tables, so any change here makes existing files unsearchable.
std::uint32_t dbfile_t::calchash(void const * key, std::uint32_t n) noexcept {
    auto const * p = static_cast<unsigned char const *>(key);
    std::uint32_t h = 5381;
    while (n > 0) h = (h * 33) ^ p[--n];
    return h;
}

// The empty key is a valid key and has the start value as its hash; gethdl is not asked for a
// buffer of size 0.
std::uint32_t dbfile_t::calchash(buffer_t const & key) noexcept {
    return key.getsize() == 0 ? 5381 : calchash(key.gethdl(), key.getsize());
}

void dbfile_t::setfile(file_t const & file) {
    chkisclosed();
    filemem_t::setfile(file);
}

void dbfile_t::chkisclosed() const {
    if (isopened()) KVN_RAISE(err_active);
}

void dbfile_t::chkisreadopen() const {
    if (!isreadopen()) KVN_RAISE(err_notopen);
}

void dbfile_t::chkiswriteopen() const {
    if (!iswriteopen()) KVN_RAISE(err_notopen);
}

// ---- writing ---------------------------------------------------------------------

bool dbfile_t::writeopen() {
    // One object either reads or writes. A second call while writing answers true and keeps the
    // records collected so far.
    if (isreadopen()) return false;
    if (iswriteopen()) return true;
    if (getname().isempty()) return false;
    diskfs_t const fs(getfile().getpath());
    if (!fs.isnamed()) return false;
    // An existing target is locked, so that two writers of it never race
    // their renames; a missing one has nothing to lock.
    lock_ = streak_t(fs, getfile(), 1, copychunk);
    if (fs.doesexist(getfile()) && !lock_.open(acc_read, exclusive)) return false;
    file_t records;
    temp_ = streak_t(copychunk);
    target_ = streak_t(copychunk);
    if (!temp_.createbeside(getfile(), records)) {
        lock_.close();
        return false;
    }
    // Both files are made beside the target: temp_ takes records as they come, while target_ waits
    // until the slot counts, and with them the table sizes, are known. A failure here undoes the
    // earlier steps, so nothing stays open or locked.
    if (!target_.createbeside(getfile(), fresh_)) {
        temp_.closetrash();
        lock_.close();
        return false;
    }
    slots_.assign(blockcount, {});
    offset_ = 0;
    failed_ = false;
    return true;
}

// Appends key length, key, value length and value to the records file and notes a slot in memory.
// A 3-byte key with a 5-byte value takes 16 bytes, so after a first record at 0 the next one lies
// at 16. Keys are not compared, so inserting the same key twice keeps both records. where is
// counted from the start of the records, not of the finished file, and is what findcursor expects.
bool dbfile_t::insert(std::uint32_t table, buffer_t const & key, buffer_t const & value, ucard_t & where) {
    if (!iswriteopen() || table >= tablecount) return false;
    std::uint32_t const klen = key.getsize();
    std::uint32_t const vlen = value.getsize();
    std::uint32_t const hash = calchash(key);
    std::vector<unsigned char> record;
    record.reserve(std::size_t(klen) + vlen + 8);
    putword(record, klen);
    if (klen > 0) {
        auto const * k = static_cast<unsigned char const *>(key.gethdl());
        record.insert(record.end(), k, k + klen);
    }
    putword(record, vlen);
    if (vlen > 0) {
        auto const * v = static_cast<unsigned char const *>(value.gethdl());
        record.insert(record.end(), v, v + vlen);
    }
    if (!putall(temp_, record)) {
        // The temporary file may now hold part of the record: the file as a
        // whole can no longer be made.
        failed_ = true;
        return false;
    }
    // The slot is noted only after the record is wholly written, so no slot points at a partial
    // record.
    slots_[getblkno(table, hash)].push_back({offset_, hash});
    where = offset_;
    // offset_ is both the place of the next record and the number of bytes copyrecords will copy.
    offset_ += record.size();
    return true;
}

bool dbfile_t::insertd(std::uint32_t table, buffer_t const & key, buffer_t const & value) {
    ucard_t where = 0;
    return insert(table, key, value, where);
}

bool dbfile_t::insertd(std::uint32_t table, buffer_t const & key, buffer_t const & value, ucard_t & where) {
    return insert(table, key, value, where);
}

// A link is an ordinary record whose value is the number in eight bytes; fetchl recognises it by
// that length alone.
bool dbfile_t::insertl(std::uint32_t table, buffer_t const & key, ucard_t const & link) {
    ucard_t where = 0;
    return insertl(table, key, link, where);
}

bool dbfile_t::insertl(std::uint32_t table, buffer_t const & key, ucard_t const & link, ucard_t & where) {
    unsigned char b[8];
    system_t::uc2b(link, b, 8);
    return insert(table, key, buffer_t(b, 8), where);
}

// Writes the version word, the start of each slot table, the start of the records, and then the
// tables themselves. All positions follow from the list sizes, so the header can go out before any
// table.
bool dbfile_t::writetables() {
    std::vector<unsigned char> out;
    out.reserve(gethdrsize());
    putword(out, version);
    ucard_t at = gethdrsize();
    // An empty list still takes one slot. If the header ends at H and the first two lists hold 0
    // and 3 slots, the tables start at H, H + 1 slot and H + 4 slots. This sum must match what the
    // loop below writes.
    for (auto const & list : slots_) {
        putcard(out, at);
        at += ucard_t(slotsize) * std::max<std::size_t>(list.size(), 1);
    }
    ucard_t const recstart = at;
    putcard(out, recstart);
    if (!putall(target_, out)) return false;
    out.clear();
    for (auto & list : slots_) {
        if (list.empty()) {
            // The placeholder keeps each table's start below its end, which getbounds demands. Its
            // offset 0 tells land that there is no record.
            putword(out, 0);
            putcard(out, 0);
        }
        // find's binary search needs the hash order. Ordering equal hashes by offset makes find
        // return the first inserted of several records with the same key.
        std::sort(list.begin(), list.end(), [](slot_t const & a, slot_t const & b) {
            return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
        });
        for (slot_t const & s : list) {
            putword(out, s.hash);
            // Offsets so far counted from the records file; adding recstart turns them into
            // positions in the finished file.
            putcard(out, s.offset + recstart);
        }
        // The size is tested once per list, so out may exceed copychunk by the slots of one list
        // before it is sent.
        if (out.size() >= copychunk) {
            if (!putall(target_, out)) return false;
            out.clear();
        }
    }
    return putall(target_, out);
}

bool dbfile_t::copyrecords() {
    // temp_ stands at its end after the inserts and must go back to the start before it is read.
    if (!temp_.rewind()) return false;
    ucard_t copied = 0;
    while (copied < offset_) {
        buffer_t chunk;
        ucard_t n = std::min<ucard_t>(copychunk, offset_ - copied);
        ucard_t const asked = n;
        // A chunk shorter than asked means that the records file lacks bytes that slots point at,
        // so the whole copy fails.
        if (!temp_.readblk(chunk, n) || n != asked) return false;
        ucard_t put = n;
        if (!target_.writeblk(chunk, put) || put != n) return false;
        copied += n;
    }
    return true;
}

bool dbfile_t::writeclose() {
    // Closing what is not open for writing counts as success, which lets the destructor and
    // assignment call this freely.
    if (!iswriteopen()) return true;
    bool ok = !failed_;
    // After a failed insert nothing is assembled. With no records at all, header and tables are
    // left out, but the file is still flushed and replaces the target.
    if (ok) {
        try {
            // Written out and synced before the rename makes it the target.
            ok = (offset_ == 0 || (writetables() && copyrecords())) && target_.flush(true);
        } catch (error_t const &) {
            ok = false;
        }
    }
    temp_.closetrash();
    // Closed before the rename, and a failing close also keeps the old target in place.
    if (!target_.close()) ok = false;
    diskfs_t const fs(getfile().getpath());
    // A file that is not whole never takes the target's place.
    if (!ok)
        fs.trash(fresh_);
    else
        ok = fs.replace(fresh_, getfile());
    // The lock on the old target is held until the replacement has been tried.
    lock_.close();
    slots_.clear();
    offset_ = 0;
    failed_ = false;
    return ok;
}

// ---- reading ---------------------------------------------------------------------

bool dbfile_t::readopen() {
    if (isreadopen()) return true;
    if (iswriteopen()) return false;
    if (!openmap(acc_read, 0, filesize, string_t())) return false;
    // The size is compared first because the header is read without further checks: getword here
    // and getrecstart later rely on a whole header being mapped.
    void * v = getsize() >= gethdrsize() ? mapview(acc_read, 0, 0) : nullptr;
    auto const * bytes = static_cast<unsigned char const *>(v);
    if (bytes == nullptr || getword(bytes) != version) {
        closemap();
        return false;
    }
    view_ = bytes;
    return true;
}

bool dbfile_t::readclose() noexcept {
    // The pointer is cleared before the mapping it points into goes away.
    view_ = nullptr;
    closemap();
    return true;
}

// The header entry after the last slot table's holds the start of the records.
ucard_t dbfile_t::getrecstart() const { return getcard(view_ + getblkoffset(blockcount)); }

bool dbfile_t::getbounds(std::uint32_t blkno, ucard_t & start, ucard_t & end) const {
    ucard_t const size = getsize();
    std::uint32_t const at = getblkoffset(blkno);
    // Two neighbouring entries are read: a table ends where the next begins, and the last one ends
    // where the records begin.
    if (ucard_t(at) + 16 > size) return false;
    start = getcard(view_ + at);
    end = getcard(view_ + at + 8);
    return start >= gethdrsize() && start < end && end <= size;
}

bool dbfile_t::readrecord(ucard_t offset, std::uint32_t & keylen, std::uint32_t & vallen) const {
    ucard_t const size = getsize();
    // The comparisons subtract from size instead of adding to offset, so huge lengths in the file
    // cannot wrap around. With 20 bytes left, 8 go to the two length words; a key of 5 then leaves
    // at most 7 for the value.
    if (offset < gethdrsize() || offset > size || size - offset < 8) return false;
    keylen = getword(view_ + offset);
    if (size - offset - 8 < keylen) return false;
    vallen = getword(view_ + offset + 4 + keylen);
    return size - offset - 8 - keylen >= vallen;
}

// Answers false for a missing key but raises err_range when a slot table or record does not fit
// the file. The cursor holds the value's position in its high half and the key and value lengths
// in its low half, the form the fetch methods read.
bool dbfile_t::find(std::uint32_t table, buffer_t const & key, pospos_t & cursor) const {
    cursor = pospos_t::nil();
    if (!isreadopen() || table >= tablecount) return false;
    std::uint32_t const h = calchash(key);
    ucard_t start = 0, end = 0;
    if (!getbounds(getblkno(table, h), start, end)) KVN_RAISE(err_range);
    ucard_t const n = (end - start) / slotsize;
    // The first slot whose hash is not below h.
    ucard_t lo = 0, hi = n;
    while (lo < hi) {
        ucard_t const mid = lo + (hi - lo) / 2;
        if (getword(view_ + start + mid * slotsize) < h)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::uint32_t const klen = key.getsize();
    auto const * k = static_cast<unsigned char const *>(klen > 0 ? key.gethdl() : nullptr);
    for (ucard_t i = lo; i < n; ++i) {
        unsigned char const * slot = view_ + start + i * slotsize;
        // Equal hashes lie together, so the first different one ends the search; a different key
        // under the same hash is only passed over.
        if (getword(slot) != h) break;
        ucard_t const off = getcard(slot + 4);
        std::uint32_t rk = 0, rv = 0;
        if (!readrecord(off, rk, rv)) KVN_RAISE(err_range);
        if (rk != klen || (klen > 0 && !std::equal(k, k + klen, view_ + off + 4))) continue;
        // For a record at 1000 with a 3-byte key the value starts at 1000 + 4 + 3 + 4 = 1011.
        ucard_t const valoff = off + 4 + rk + 4;
        cursor.sethilo(pos_t(valoff), pos_t(rk, rv));
        return true;
    }
    return false;
}

pospos_t dbfile_t::findcursor(ucard_t const & where) const {
    if (!isreadopen()) return pospos_t::nil();
    // REQUIRES: where came from an insert into this file. Only the lengths found there are checked
    // against the file's size, not that a record begins at that place.
    ucard_t const recstart = getrecstart();
    std::uint32_t klen = 0, vlen = 0;
    if (recstart < gethdrsize() || recstart > getsize() || where >= getsize() - recstart ||
        !readrecord(recstart + where, klen, vlen))
        return pospos_t::nil();
    return pospos_t(pos_t(recstart + where + 8 + klen), pos_t(klen, vlen));
}

bool dbfile_t::checkcursor(pospos_t const & cursor, ucard_t & valoff, std::uint32_t & keylen,
                           std::uint32_t & vallen) const {
    if (!isreadopen() || cursor.isnil()) return false;
    valoff = cursor.gethi().getascard();
    keylen = cursor.getlo().getsegment();
    vallen = cursor.getlo().getoffset();
    ucard_t const size = getsize();
    // The last condition leaves room before the value for the key and both length words, so fetchk
    // can step back from the value without passing the start of the view. Walking cursors have
    // another layout and do not belong here.
    return valoff <= size && size - valoff >= vallen && valoff >= ucard_t(keylen) + 8;
}

bool dbfile_t::fetchd(pospos_t const & cursor, buffer_t & value) const {
    ucard_t at = 0;
    std::uint32_t klen = 0, vlen = 0;
    if (!checkcursor(cursor, at, klen, vlen)) return false;
    value.loadfrom(view_ + at, vlen);
    return true;
}

bool dbfile_t::fetchk(pospos_t const & cursor, buffer_t & key) const {
    ucard_t at = 0;
    std::uint32_t klen = 0, vlen = 0;
    if (!checkcursor(cursor, at, klen, vlen)) return false;
    key.loadfrom(view_ + at - 4 - klen, klen);
    return true;
}

bool dbfile_t::fetchk(pospos_t const & cursor, buffer_t & key, buffer_t & value) const {
    ucard_t at = 0;
    std::uint32_t klen = 0, vlen = 0;
    if (!checkcursor(cursor, at, klen, vlen)) return false;
    key.loadfrom(view_ + at - 4 - klen, klen);
    value.loadfrom(view_ + at, vlen);
    return true;
}

bool dbfile_t::fetchl(pospos_t const & cursor, ucard_t & link) const {
    ucard_t at = 0;
    std::uint32_t klen = 0, vlen = 0;
    if (!checkcursor(cursor, at, klen, vlen) || vlen != 8) return false;
    link = getcard(view_ + at);
    return true;
}

// ---- walking -----------------------------------------------------------------------

bool dbfile_t::land(std::uint32_t table, std::uint32_t bucket, std::uint32_t slot, pospos_t & cursor, buffer_t & key,
                    bool & skip) const {
    skip = false;
    ucard_t start = 0, end = 0;
    if (!getbounds(getblkno(table, bucket), start, end)) return false;
    ucard_t const n = (end - start) / slotsize;
    if (n == 0 || n > 0xFFFFFFFFu) return false;
    // The highest slot number stands for the last slot, since a backward walk enters a table
    // without knowing its size.
    if (slot == 0xFFFFFFFFu) slot = std::uint32_t(n - 1);
    if (slot >= n) return false;
    ucard_t const off = getcard(view_ + start + ucard_t(slot) * slotsize + 4);
    // A walking cursor holds table and last slot number in its high half, bucket and slot in its
    // low half. It is set even for a placeholder, so walk can go on from there.
    cursor = pospos_t(table, std::uint32_t(n - 1), bucket, slot);
    // The placeholder of an empty slot table points at the header, which is
    // no record.
    if (off == 0) {
        skip = true;
        return true;
    }
    std::uint32_t klen = 0, vlen = 0;
    if (off < getrecstart() || !readrecord(off, klen, vlen)) return false;
    key.loadfrom(view_ + off + 4, klen);
    return true;
}

// Steps through the buckets in number order and through each bucket's slots in hash order, so keys
// come neither sorted nor in insertion order. The end of the table and damaged data both give
// false and a nil cursor.
bool dbfile_t::walk(pospos_t & cursor, buffer_t & key, bool forward) const {
    for (;;) {
        if (!isreadopen() || cursor.isnil()) break;
        std::uint32_t const table = cursor.gethi().getsegment();
        std::uint32_t const last = cursor.gethi().getoffset();
        std::uint32_t bucket = cursor.getlo().getsegment();
        std::uint32_t slot = cursor.getlo().getoffset();
        if (table >= tablecount || bucket >= bucketcount) break;
        if (forward) {
            // From bucket 4, slot 2 with last slot 2, the next place is bucket 5, slot 0.
            if (slot >= last) {
                if (++bucket == bucketcount) break;
                slot = 0;
            } else {
                ++slot;
            }
        } else if (slot == 0) {
            if (bucket-- == 0) break;
            slot = 0xFFFFFFFFu;
        } else {
            --slot;
        }
        bool skip = false;
        if (!land(table, bucket, slot, cursor, key, skip)) break;
        if (!skip) return true;
    }
    cursor = pospos_t::nil();
    return false;
}

pospos_t dbfile_t::keyfirst(std::uint32_t table, buffer_t & key) const {
    pospos_t cursor;
    bool skip = false;
    if (!isreadopen() || table >= tablecount || !land(table, 0, 0, cursor, key, skip)) return pospos_t::nil();
    // When the first bucket is empty, walk looks for the first real key; if the table has none it
    // sets the cursor to nil, which is then returned.
    if (skip) walk(cursor, key, true);
    return cursor;
}

pospos_t dbfile_t::keylast(std::uint32_t table, buffer_t & key) const {
    pospos_t cursor;
    bool skip = false;
    if (!isreadopen() || table >= tablecount || !land(table, bucketcount - 1, 0xFFFFFFFFu, cursor, key, skip))
        return pospos_t::nil();
    if (skip) walk(cursor, key, false);
    return cursor;
}

bool dbfile_t::keynext(pospos_t & cursor, buffer_t & key) const { return walk(cursor, key, true); }

bool dbfile_t::keyprev(pospos_t & cursor, buffer_t & key) const { return walk(cursor, key, false); }

}  // namespace kvn
