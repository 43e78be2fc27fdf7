// streak_t, the stream handle: a buffered file together with one cursor of
// its own, through which most of the system reads and writes files and
// channels (configuration files, the log, HTTP and mail connections, the
// RPC and database clients, the modem, the cell-heap file). Every cursor
// operation of the buffered file is offered on the handle's cursor; the
// handle adds copying a whole stream into another and compressing or
// expanding a stream block by block.
//
// stream_t, the typed packet stream: a flat stream handle that carries one
// typed value a packet: the type number and the length as 4-byte big-endian
// numbers, then the value packed big-endian, enciphered when a keyed cipher
// is given (each packet on its own, padded with zeros to a multiple of 8).
#pragma once

#include "adt/files/adtfil.h"

namespace kvn {

class cipher_t;
class union_t;

class KVN_API streak_t : public filer_t {
    KVN_IDENTITY(tid_streak)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static streak_t const & sample();
    static bias_t compare(streak_t const & a, streak_t const & b) { return a.comparewith(b); }

    // The chunk that dumpto and dumpfrom take for 0, in records.
    static constexpr std::uint32_t defaultchunk = 65536;

    // bufsize: the cursor's window in bytes; 0 makes the handle unbuffered.
    explicit streak_t(std::uint32_t bufsize = 0);
    streak_t(ioclass_t const & ioclass, std::uint32_t recsz, std::uint32_t bufsize);
    streak_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, std::uint32_t bufsize);
    streak_t(terminal_p const & terminal, std::uint32_t recsz, std::uint32_t bufsize);
    // A copy of the buffered file with a new cursor.
    streak_t(filer_t const & file, std::uint32_t bufsize);
    // The file part, then the cursor (clean).
    streak_t(streak_t const & other) noexcept;
    // Pending bytes of this handle go to its old file first.
    streak_t & operator=(streak_t const & other);
    // Flushes, then the cursor and the file go.
    ~streak_t() override;

    bias_t comparewith(streak_t const & other) const { return filer_t::comparewith(other); }
    bool operator==(streak_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(streak_t const & o) const { return !comparewith(o).eq(); }

    finger_t const & getfinger() const noexcept { return cursor_; }
    // Replaces the cursor, then seeks 0 with it; true when the file is open.
    bool setfinger(finger_t const & f);

    // ---- the cursor operations on the handle's cursor ----
    bool rewind() { return filer_t::rewind(cursor_); }
    bool roll() { return filer_t::roll(cursor_); }
    bool truncate() { return filer_t::truncate(cursor_); }
    bool atbof() const { return filer_t::atbof(cursor_); }
    bool ateof() const { return filer_t::ateof(cursor_); }
    bool seek(std::int32_t n) { return filer_t::seek(cursor_, n); }
    bool fseek(ucard_t const & records) { return filer_t::fseek(cursor_, records); }
    bool rseek(ucard_t const & records) { return filer_t::rseek(cursor_, records); }
    bool lock(ucard_t const & records, std::uint32_t & mode, bool strict) {
        return filer_t::lock(cursor_, records, mode, strict);
    }
    bool unlock(ucard_t const & records, std::uint32_t & mode, bool strict) {
        return filer_t::unlock(cursor_, records, mode, strict);
    }
    bool flush(bool commit) { return filer_t::flush(cursor_, commit); }
    bool freshen() { return filer_t::freshen(cursor_); }
    bool advance() { return filer_t::advance(cursor_); }
    bool readch(std::uint32_t & ch) { return filer_t::readch(cursor_, ch); }
    bool writech(std::uint32_t const & ch) { return filer_t::writech(cursor_, ch); }
    bool rewritech(std::uint32_t const & ch) { return filer_t::rewritech(cursor_, ch); }
    ucard_t writech(ucard_t const & n, std::uint32_t ch) { return filer_t::writech(cursor_, n, ch); }
    ucard_t writeln(string_t const & s, std::uint32_t end) { return filer_t::writeln(cursor_, s, end); }
    ucard_t writestr(string_t const & s, std::uint32_t max) { return filer_t::writestr(cursor_, s, max); }
    ucard_t writestrnch(string_t const & s, std::uint32_t ch) { return filer_t::writestrnch(cursor_, s, ch); }
    ucard_t readln(string_t & s, std::uint32_t end, bool mark) { return filer_t::readln(cursor_, s, end, mark); }
    ucard_t readstr(string_t & s, std::uint32_t n, bool mark) { return filer_t::readstr(cursor_, s, n, mark); }
    bool readbuf(buffer_t & b, ucard_t & records) { return filer_t::readbuf(cursor_, b, records); }
    bool writebuf(buffer_t const & b, ucard_t & records) { return filer_t::writebuf(cursor_, b, records); }
    bool rewritebuf(std::int32_t back, std::int32_t forth, buffer_t const & b, ucard_t & records) {
        return filer_t::rewritebuf(cursor_, back, forth, b, records);
    }
    bool readblk(buffer_t & b, ucard_t & records) { return filer_t::readblk(cursor_, b, records); }
    bool writeblk(buffer_t const & b, ucard_t & records) { return filer_t::writeblk(cursor_, b, records); }
    bool rewriteblk(std::int32_t back, std::int32_t forth, buffer_t const & b, ucard_t & records) {
        return filer_t::rewriteblk(cursor_, back, forth, b, records);
    }
    bool readheap(heap_t & heap, ptroff_t const & place, ucard_t & records) {
        return filer_t::readheap(cursor_, heap, place, records);
    }
    bool writeheap(heap_t const & heap, hdloff_t const & place, ucard_t & records) {
        return filer_t::writeheap(cursor_, heap, place, records);
    }
    // The handle's cursor against other / from `from` to the handle's cursor.
    bias_t compdata(finger_t & other, ucard_t const & rounds, std::uint32_t chunk) {
        return filer_t::compdata(cursor_, other, rounds, chunk);
    }
    bool transfer(finger_t & from, ucard_t const & records, std::uint32_t chunk) {
        return filer_t::transfer(cursor_, from, records, chunk);
    }

    // ---- closing ----
    // Flushes and rewinds, then closes the file; the cursor keeps nothing
    // of it.
    bool close();
    // Pending bytes are dropped with the file.
    bool closetrash();
    // Empties the file; the cursor is at its start.
    bool clean();

    // ---- whole streams (counts in records) ----
    // This handle's data from its cursor to the end into `to` at its
    // cursor; a closed `to` is opened for writing and closed again. The
    // records written.
    ucard_t dumpto(streak_t & to, std::uint32_t chunk);
    // `from`'s data from its cursor to the end into this handle.
    ucard_t dumpfrom(streak_t & from, std::uint32_t chunk);
    // Compresses this handle's data into `to` (blocks of blocksize records,
    // 16384 for 0), or expands it into `to`.
    bool zipinto(streak_t & to, std::uint32_t blocksize);
    bool unzipinto(streak_t & to);

protected:
    finger_t & cursor() noexcept { return cursor_; }

private:
    // Once the file is closed, a cursor with an empty window of the same
    // size and access.
    void forget();

    finger_t cursor_;
};

class KVN_API stream_t : public streak_t {
    KVN_IDENTITY(tid_stream)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static stream_t const & sample();
    static bias_t compare(stream_t const & a, stream_t const & b) { return a.comparewith(b); }

    // The longest packet data a reader takes by default. A length beyond
    // the reader's maximum is refused before any of the data is read.
    static constexpr std::uint32_t defaultmaxpacket = 64u << 20;

    explicit stream_t(std::uint32_t bufsize = 0);
    stream_t(ioclass_t const & ioclass, std::uint32_t bufsize);
    stream_t(diskfs_t const & filesys, file_t const & file, std::uint32_t bufsize);
    // The terminal with its record size set to 1.
    stream_t(terminal_p const & terminal, std::uint32_t bufsize);
    // Raise err_filemode when the file is not flat.
    stream_t(filer_t const & file, std::uint32_t bufsize);
    explicit stream_t(streak_t const & handle);
    stream_t(stream_t const & other) noexcept = default;
    stream_t & operator=(stream_t const & other) = default;
    ~stream_t() override;

    // False when the terminal is not flat.
    bool setterminal(terminal_p const & terminal);

    std::uint32_t getmaxpacket() const noexcept { return maxpacket_; }
    void setmaxpacket(std::uint32_t most) noexcept { maxpacket_ = most; }

    // ---- typed packets ----
    // False on a short read, a failed write, a type number in a packet that
    // is not registered or not serialisable, a length above the maximum, a
    // value that does not unpack, or (readvalue) a packet of another type
    // than the value's, whose data is then passed over unread.
    bool writevalue(rvalue_t const & value);
    bool readvalue(lvalue_t const & value);
    bool writeunion(union_t const & u);
    bool readunion(union_t & u);
    bool writevalue(cipher_t & cipher, rvalue_t const & value);
    bool readvalue(cipher_t & cipher, lvalue_t const & value);
    bool writeunion(cipher_t & cipher, union_t const & u);
    bool readunion(cipher_t & cipher, union_t & u);
    // writevalue, readvalue, readunion; err_empty when they answer false.
    stream_t & operator<<(rvalue_t const & value);
    stream_t & operator>>(lvalue_t const & value);
    stream_t & operator>>(union_t & u);

    // ---- bytes and blocks ----
    bool readbyte(unsigned char & b);
    bool writebyte(std::uint32_t b);
    ucard_t dumpstrmo(stream_t & to, std::uint32_t chunk) { return dumpto(to, chunk); }
    ucard_t dumpstrmi(stream_t & from, std::uint32_t chunk) { return dumpfrom(from, chunk); }
    bool zipstrm(stream_t & to, std::uint32_t blocksize) { return zipinto(to, blocksize); }
    bool unzipstrm(stream_t & to) { return unzipinto(to); }

protected:
    bool writepacket(typeid_t type, packetbuf_t const & packet);
    // expect: the only type accepted (tid_none: any); a packet of another
    // type has its data passed over and answers false.
    bool readpacket(typeid_t & type, packetbuf_t & packet, typeid_t expect = tid_none);
    bool writexword(std::uint32_t v);
    bool readxword(std::uint32_t & v);
    bool writedata(buffer_t const & data);
    bool readdata(ucard_t n, buffer_t & data);

private:
    bool putvalue(cipher_t * cipher, rvalue_t const & value);
    bool getvalue(cipher_t * cipher, lvalue_t const & value);
    bool putunion(cipher_t * cipher, union_t const & u);
    bool getunion(cipher_t * cipher, union_t & u);
    // Reads and drops n bytes in pieces.
    bool skipdata(ucard_t n);

    std::uint32_t maxpacket_ = defaultmaxpacket;
};

}  // namespace kvn
