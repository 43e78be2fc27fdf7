// The blob: its stored extras, creation and naming, the chunks as typed
// entries, and whole contents moved to and from streams and files.
#include "pod/podrcs.h"

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "adt/process/adtpss.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"

namespace kvn {

blob_t const & blob_t::sample() {
    static blob_t const empty;
    return empty;
}

blob_t::blob_t() : status_(0), sequence_(0), label_(), complete_(true) {}

blob_t::blob_t(blob_t const & other)
    : table_t(other), status_(other.status_), sequence_(other.sequence_), label_(other.label_), complete_(true) {}

blob_t::blob_t(blob_t const & other, bool autoclose, bool autopurge)
    : table_t(other, autoclose, autopurge),
      status_(other.status_),
      sequence_(other.sequence_),
      label_(other.label_),
      complete_(true) {}

blob_t & blob_t::operator=(blob_t const & other) {
    if (this == &other) return *this;
    table_t::operator=(other);
    status_ = other.status_;
    sequence_ = other.sequence_;
    label_ = other.label_;
    return *this;
}

blob_t::blob_t(string_t const & name, dbase_p const & db)
    : table_t(name, db), status_(0), sequence_(0), complete_(true) {}

blob_t::blob_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
               string_t const & key)
    : table_t(name, folder, filename, dbasename, key), status_(0), sequence_(0), complete_(true) {}

// The table's destructor calls close and purge only as the table's own; a
// blob's header carries its extras, so the blob closes itself first.
blob_t::~blob_t() {
    try {
        if (isopened()) {
            if (getautopurge())
                purgetable();
            else if (getautoclose())
                closetable();
        }
    } catch (...) {
        // A destructor must not throw; the file keeps its last commit.
    }
}

void blob_t::setstatus(std::uint32_t mask, bool on) {
    status_ = on ? status_ | mask : status_ & ~mask;
    if (isopened()) markchanged();
}

void blob_t::setlabel(string_t const & text) {
    label_ = text;
    if (isopened()) markchanged();
}

// ---- stored extras ---------------------------------------------------------------------

bool blob_t::packextra(packetbuf_t & packet, bool append) const {
    if (!table_t::packextra(packet, append)) return false;
    return packet.packfrom(rvalue_t(xword_t(status_)), true) && packet.packfrom(rvalue_t(sequence_), true) &&
           packet.packfrom(rvalue_t(label_), true);
}

bool blob_t::unpackextra(packetbuf_t const & packet, std::uint32_t & pos) {
    if (!table_t::unpackextra(packet, pos)) return false;
    std::uint32_t at = pos;
    xword_t status;
    ucard_t sequence = 0;
    string_t label;
    if (!packet.unpackinto(lvalue_t(status), at) || !packet.unpackinto(lvalue_t(sequence), at) ||
        !packet.unpackinto(lvalue_t(label), at))
        return false;
    status_ = status;
    sequence_ = sequence;
    label_ = label;
    pos = at;
    return true;
}

// ---- creating and naming ---------------------------------------------------------------

bool blob_t::create(tablecinfo_t const & cinfo) {
    close();
    sequence_ = 0;
    return createtable(cinfo, tid_none, tid_none);
}

bool blob_t::create(tablecinfo_t const & cinfo, tablecinfo_t const & dbinfo) {
    close();
    sequence_ = 0;
    return createtable(dbinfo, cinfo, tid_none, tid_none);
}

bool blob_t::clonefrom(blob_t & other) {
    close();
    sequence_ = other.sequence_;
    return clonetable(other);
}

bool blob_t::clonecurrent(blob_t & other) {
    close();
    sequence_ = other.sequence_;
    return table_t::clonecurrent(other);
}

bool blob_t::setnamedb(string_t const & name, dbase_p const & db) {
    if (isopened() || !renametable(name)) return false;
    setdbase(db);
    return true;
}

bool blob_t::gettemp(blob_t & temp) {
    if (&temp == this || !isopened()) return false;
    // A temporary blob handed in again goes as it would at its end.
    bool const let = temp.isopened() && temp.getautopurge() ? temp.purge() : temp.close();
    if (!let) return false;
    if (!temp.setnamedb(gettempname(), getdbase()) || !temp.create(getcreateinfo())) return false;
    temp.setautopurge(true);
    return true;
}

// ---- chunks ----------------------------------------------------------------------------

bool blob_t::insert(ucard_t const & key, buffer_t const & bytes, bool replace) {
    return table_t::insert(rvalue_t(key), rvalue_t(bytes), replace);
}

bool blob_t::preinsert(ucard_t const & key, bool replace) { return insertkey(rvalue_t(key), replace); }

bool blob_t::remove(ucard_t const & key) { return removekey(rvalue_t(key)); }

bool blob_t::removefirst(ucard_t const & key) { return table_t::removefirst(rvalue_t(key)); }

bool blob_t::removelast(ucard_t const & key) { return table_t::removelast(rvalue_t(key)); }

bool blob_t::replace(pospos_t const & at, buffer_t const & bytes) { return table_t::replace(at, rvalue_t(bytes)); }

void blob_t::chunkof(union_t const & key, union_t const & data, ucard_t * keyout, buffer_t & bytes) {
    if (keyout != nullptr) {
        if (key.gettypeid() != tid_ucard) KVN_RAISE(err_type);
        *keyout = *static_cast<ucard_t const *>(key.getvalue().getdata());
    }
    if (data.gettypeid() == tid_none) {
        // A key entered without data.
        bytes = buffer_t();
        return;
    }
    if (data.gettypeid() != tid_buffer) KVN_RAISE(err_type);
    bytes = *static_cast<buffer_t const *>(data.getvalue().getdata());
}

pospos_t blob_t::copied(pospos_t const & at, union_t const & key, union_t const & data, ucard_t & keyout,
                        buffer_t & bytes) {
    if (at.isnotnil()) chunkof(key, data, &keyout, bytes);
    return at;
}

bool blob_t::lookup(pospos_t const & at, ucard_t & key, buffer_t & bytes) {
    union_t k;
    union_t d;
    if (!table_t::lookup(at, k, d)) return false;
    chunkof(k, d, &key, bytes);
    return true;
}

#define KVN_BLOB_MOVE(op)                                  \
    pospos_t blob_t::op(ucard_t & key, buffer_t & bytes) { \
        union_t k;                                         \
        union_t d;                                         \
        pospos_t const at = table_t::op(k, d);             \
        return copied(at, k, d, key, bytes);               \
    }
KVN_BLOB_MOVE(movefirst)
KVN_BLOB_MOVE(movelast)
KVN_BLOB_MOVE(movemin)
KVN_BLOB_MOVE(movemax)
#undef KVN_BLOB_MOVE

#define KVN_BLOB_STEP(op)                                                     \
    pospos_t blob_t::op(pospos_t & cursor, ucard_t & key, buffer_t & bytes) { \
        union_t k;                                                            \
        union_t d;                                                            \
        pospos_t const at = table_t::op(cursor, k, d);                        \
        return copied(at, k, d, key, bytes);                                  \
    }
KVN_BLOB_STEP(movenext)
KVN_BLOB_STEP(moveprev)
KVN_BLOB_STEP(moveup)
KVN_BLOB_STEP(movedown)
#undef KVN_BLOB_STEP

pospos_t blob_t::findfirst(ucard_t const & key, buffer_t & bytes) {
    union_t d;
    pospos_t const at = table_t::findfirst(rvalue_t(key), d);
    if (at.isnotnil()) chunkof(union_t(), d, nullptr, bytes);
    return at;
}

pospos_t blob_t::findlast(ucard_t const & key, buffer_t & bytes) {
    union_t d;
    pospos_t const at = table_t::findlast(rvalue_t(key), d);
    if (at.isnotnil()) chunkof(union_t(), d, nullptr, bytes);
    return at;
}

pospos_t blob_t::findnext(pospos_t & cursor, buffer_t & bytes) {
    union_t d;
    pospos_t const at = table_t::findnext(cursor, d);
    if (at.isnotnil()) chunkof(union_t(), d, nullptr, bytes);
    return at;
}

pospos_t blob_t::findprev(pospos_t & cursor, buffer_t & bytes) {
    union_t d;
    pospos_t const at = table_t::findprev(cursor, d);
    if (at.isnotnil()) chunkof(union_t(), d, nullptr, bytes);
    return at;
}

pospos_t blob_t::movelargest(std::uint32_t n, ucard_t & key, buffer_t & bytes) {
    if (n == 0) return pospos_t();
    ucard_t k = 0;
    buffer_t b;
    pospos_t at = movemax(k, b);
    for (std::uint32_t i = 1; i < n && at.isnotnil(); ++i) at = movedown(at, k, b);
    if (at.isnotnil()) {
        key = k;
        bytes = b;
    }
    return at;
}

pospos_t blob_t::movesmallest(std::uint32_t n, ucard_t & key, buffer_t & bytes) {
    if (n == 0) return pospos_t();
    ucard_t k = 0;
    buffer_t b;
    pospos_t at = movemin(k, b);
    for (std::uint32_t i = 1; i < n && at.isnotnil(); ++i) at = moveup(at, k, b);
    if (at.isnotnil()) {
        key = k;
        bytes = b;
    }
    return at;
}

pospos_t blob_t::movemaxle(ucard_t const & key, ucard_t & found, buffer_t & bytes) {
    ucard_t k = 0;
    buffer_t b;
    pospos_t at = movemin(k, b);
    if (at.isnil() || k > key) return pospos_t();
    if (k == key) {
        found = k;
        bytes = b;
        return at;
    }
    for (at = movemax(k, b); at.isnotnil(); at = movedown(at, k, b)) {
        if (k <= key) {
            found = k;
            bytes = b;
            return at;
        }
    }
    return pospos_t();
}

pospos_t blob_t::moveminge(ucard_t const & key, ucard_t & found, buffer_t & bytes) {
    ucard_t k = 0;
    buffer_t b;
    pospos_t at = movemax(k, b);
    if (at.isnil() || key > k) return pospos_t();
    if (k == key) {
        found = k;
        bytes = b;
        return at;
    }
    for (at = movemin(k, b); at.isnotnil(); at = moveup(at, k, b)) {
        if (k >= key) {
            found = k;
            bytes = b;
            return at;
        }
    }
    return pospos_t();
}

// ---- whole contents ----------------------------------------------------------------------

template <typename Sink>
std::uint64_t blob_t::writeout(Sink const & sink, bool descending) {
    std::uint64_t total = 0;
    ucard_t key = 0;
    buffer_t bytes;
    pospos_t at = descending ? movemax(key, bytes) : movemin(key, bytes);
    while (at.isnotnil()) {
        std::uint64_t count = bytes.getsize();
        if (count != 0) {
            if (!sink(bytes, count)) break;
            total += count;
            if (count != bytes.getsize()) break;
        }
        at = descending ? movedown(at, key, bytes) : moveup(at, key, bytes);
    }
    return total;
}

template <typename Source>
std::uint64_t blob_t::readin(Source const & source, std::uint32_t chunksize, std::uint64_t limit) {
    complete_ = true;
    std::uint64_t total = 0;
    for (std::uint64_t n = 0; n < limit; ++n) {
        buffer_t chunk;
        std::uint64_t count = chunksize;
        if (!source(chunk, count)) break;
        if (count > chunksize) count = chunksize;
        if (count < chunk.getsize()) chunk = count == 0 ? buffer_t() : buffer_t(chunk, 0, std::uint32_t(count));
        if (!insert(sequence(), chunk, true)) {
            // The bytes are not stored: they do not count, and the load
            // says so.
            complete_ = false;
            break;
        }
        total += count;
        if (count < chunksize) break;
    }
    return total;
}

std::uint64_t blob_t::saveto(stream_t & to, bool descending) {
    if (!isopened() || !to.isopened() || !to.iswritable()) return 0;
    auto const sink = [&](buffer_t const & b, std::uint64_t & count) {
        ucard_t records = count;
        bool const ok = to.writebuf(b, records);
        count = records;
        return ok;
    };
    return writeout(sink, descending);
}

std::uint64_t blob_t::sendto(program_t & to, bool descending) {
    if (!isopened() || !to.hassendpipe()) return 0;
    return writeout([&](buffer_t const & b, std::uint64_t & count) { return to.sendbuf(b, count); }, descending);
}

std::uint64_t blob_t::loadfrom(stream_t & from, std::uint32_t chunksize, std::uint64_t limit) {
    if (chunksize == 0 || !isopened() || !from.isopened() || !from.isreadable()) return 0;
    auto const source = [&](buffer_t & b, std::uint64_t & count) {
        ucard_t records = count;
        bool const ok = from.readbuf(b, records);
        count = records;
        return ok;
    };
    return readin(source, chunksize, limit);
}

std::uint64_t blob_t::recvfrom(program_t & from, std::uint32_t chunksize, std::uint64_t limit) {
    if (chunksize == 0 || !isopened() || !from.hasrecvpipe()) return 0;
    return readin([&](buffer_t & b, std::uint64_t & count) { return from.recvbuf(b, count); }, chunksize, limit);
}

std::uint64_t blob_t::saveto(file_t const & file, bool descending) {
    if (file.getname().isempty()) return 0;
    stream_t out(diskfs_t(), file, 0);
    if (!out.open(acc_write, 0)) return 0;
    std::uint64_t const total = saveto(out, descending);
    if (!out.close()) return 0;
    return total;
}

std::uint64_t blob_t::loadfrom(file_t const & file, std::uint32_t chunksize, std::uint64_t limit) {
    if (file.getname().isempty()) return 0;
    stream_t in(diskfs_t(), file, 0);
    if (!in.open(acc_read, 0)) return 0;
    std::uint64_t const total = loadfrom(in, chunksize, limit);
    in.close();
    return total;
}

}  // namespace kvn
