// Typed packets over a flat stream handle: the two big-endian header words,
// the packed value, the cipher applied to the data alone, and the reader's
// checks (a registered, serialisable type; the type asked for; a length
// within the reader's maximum) made before any data is read.
#include <cstring>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtuni.h"
#include "adt/files/adtstm.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"

namespace kvn {

stream_t const & stream_t::sample() {
    static stream_t const s;
    return s;
}

stream_t::stream_t(std::uint32_t bufsize) : streak_t(bufsize) {}

// The record size of 1 makes the record counts of readblk and writeblk byte counts, which the
// packet code relies on when it passes buffer sizes as counts.
stream_t::stream_t(ioclass_t const & ioclass, std::uint32_t bufsize) : streak_t(ioclass, 1, bufsize) {}

stream_t::stream_t(diskfs_t const & filesys, file_t const & file, std::uint32_t bufsize)
    : streak_t(filesys, file, 1, bufsize) {}

stream_t::stream_t(terminal_p const & terminal, std::uint32_t bufsize) : streak_t(terminal, 1, bufsize) { chkisflat(); }

// The file comes with a record size of its own, so whether it is flat can only be checked once the
// base is built; a file that is not flat ends the construction with the raise.
stream_t::stream_t(filer_t const & file, std::uint32_t bufsize) : streak_t(file, bufsize) { chkisflat(); }

stream_t::stream_t(streak_t const & handle) : streak_t(handle) { chkisflat(); }

stream_t::~stream_t() = default;

// The test comes before the base call, so a refused terminal never replaces the one the handle
// has.
bool stream_t::setterminal(terminal_p const & terminal) {
    if (!filer_t::isflat(terminal)) return false;
    return filer_t::setterminal(terminal);
}

// ---- the header words and the data -------------------------------------------------

bool stream_t::writedata(buffer_t const & data) {
    // A packet may have no data at all: it is then just the eight header bytes, and writeblk is
    // not called for it.
    if (data.getsize() == 0) return true;
    ucard_t n = data.getsize();
    // A short write counts as a failure, but nothing already written is taken back.
    return writeblk(data, n) && n == data.getsize();
}

bool stream_t::readdata(ucard_t n, buffer_t & data) {
    if (n == 0) {
        data.deallocate();
        return true;
    }
    // Tested before the read, because the size is narrowed to 32 bits for the allocate below.
    if (hugecard(n)) return false;
    ucard_t got = n;
    if (!readblk(data, got) || got != n) return false;
    // readblk never shrinks the buffer.
    if (data.getsize() != n) data.allocate(std::uint32_t(n));
    return true;
}

bool stream_t::writexword(std::uint32_t v) {
    // The number 258 goes out as the bytes 00 00 01 02.
    unsigned char b[4];
    xw2b(v, b, 4);
    return writedata(buffer_t(b, 4));
}

bool stream_t::readxword(std::uint32_t & v) {
    buffer_t b;
    if (!readdata(4, b)) return false;
    v = b2xw(static_cast<unsigned char const *>(b.gethdl()), 4);
    return true;
}

// Works in pieces of 65536 bytes, so a long packet costs no more memory than one piece: 150000
// bytes go as 65536, 65536 and 18928. The count comes down only after a piece was read in full.
bool stream_t::skipdata(ucard_t n) {
    constexpr std::uint32_t piece = 1u << 16;
    buffer_t held;
    while (n != 0) {
        ucard_t const k = n < piece ? n : piece;
        if (!readdata(k, held)) return false;
        n -= k;
    }
    return true;
}

// The length word is the size of the packet as it stands here, after any enciphering: a value
// packed into 5 bytes and padded by the cipher is announced as 8. The first failure stops the
// rest, which can leave part of a packet in the stream.
bool stream_t::writepacket(typeid_t type, packetbuf_t const & packet) {
    return writexword(std::uint32_t(type)) && writexword(packet.getsize()) && writedata(packet);
}

// Reads both header words, checks them, then reads the data. The caller's type and packet are set
// only at the very end, so every false leaves both as they were.
bool stream_t::readpacket(typeid_t & type, packetbuf_t & packet, typeid_t expect) {
    std::uint32_t t = 0, n = 0;
    if (!readxword(t) || !readxword(n)) return false;
    // A word of 0x80000000 or more turns negative here and is refused before the registry is
    // asked; isvalid in turn has to pass before lookup is called.
    auto const number = typeid_t(std::int32_t(t));
    // A type the registry cannot build, or one that is not serialisable,
    // leaves its data unread.
    if (std::int32_t(t) < 0 || !curator_t::isvalid(number) || !curator_t::lookup(number).serializable()) return false;
    // The length is the peer's word: bounded before anything is read.
    if (n > maxpacket_) return false;
    // Passing over the data puts the stream at the next packet's header, so the caller can go on
    // reading after a mismatch. The refusals above do not do this. The answer is false whether or
    // not the skip succeeded.
    if (expect != tid_none && number != expect) {
        skipdata(n);
        return false;
    }
    buffer_t data;
    if (!readdata(n, data)) return false;
    type = number;
    packet.setbuffer(data);
    return true;
}

// ---- values and unions ----------------------------------------------------------------

bool stream_t::putvalue(cipher_t * cipher, rvalue_t const & value) {
    if (value.gettypeid() == tid_none) return false;
    packetbuf_t packet(bo_big, true);
    if (!packet.packfrom(value, true)) return false;
    // Enciphering has to come before writepacket, which takes the length word from the packet's
    // size. The type number stays in clear, since the reader checks it before it deciphers.
    if (cipher != nullptr) cipher->encrypt(packet, false);
    return writepacket(value.gettypeid(), packet);
}

bool stream_t::getvalue(cipher_t * cipher, lvalue_t const & value) {
    // readpacket takes tid_none as "any type", so without this test a packet of any type would be
    // unpacked into a value that has none.
    if (value.gettypeid() == tid_none) return false;
    packetbuf_t packet(bo_big, true);
    typeid_t type = tid_none;
    if (!readpacket(type, packet, value.gettypeid())) return false;
    if (cipher != nullptr) cipher->decrypt(packet, false);
    // The position reached is not compared with the packet's size, so zeros the cipher padded on
    // do not make the read fail.
    std::uint32_t pos = 0;
    try {
        return packet.unpackinto(value, pos);
    } catch (error_t const &) {
        // Data that names what cannot be built is refused like any other
        // bad packet.
        return false;
    }
}

bool stream_t::putunion(cipher_t * cipher, union_t const & u) {
    if (u.gettypeid() == tid_none) return false;
    packetbuf_t packet(bo_big, true);
    if (!packet.packunion(rseries_t(&u, 1), true)) return false;
    if (cipher != nullptr) cipher->encrypt(packet, false);
    return writepacket(u.gettypeid(), packet);
}

bool stream_t::getunion(cipher_t * cipher, union_t & u) {
    packetbuf_t packet(bo_big, true);
    typeid_t type = tid_none;
    if (!readpacket(type, packet)) return false;
    if (cipher != nullptr) cipher->decrypt(packet, false);
    try {
        // The header's type number decides what the union is built as before its data is unpacked.
        // The work is done on a fresh union, so u keeps its old value when the create or the
        // unpacking fails.
        union_t fresh;
        fresh.create(type);
        std::uint32_t pos = 0;
        if (!packet.unpackunion(lseries_t(&fresh, 1), pos)) return false;
        u = fresh;
        return true;
    } catch (error_t const &) {
        return false;
    }
}

bool stream_t::writevalue(rvalue_t const & value) { return putvalue(nullptr, value); }
bool stream_t::readvalue(lvalue_t const & value) { return getvalue(nullptr, value); }
bool stream_t::writeunion(union_t const & u) { return putunion(nullptr, u); }
bool stream_t::readunion(union_t & u) { return getunion(nullptr, u); }
bool stream_t::writevalue(cipher_t & cipher, rvalue_t const & value) { return putvalue(&cipher, value); }
bool stream_t::readvalue(cipher_t & cipher, lvalue_t const & value) { return getvalue(&cipher, value); }
bool stream_t::writeunion(cipher_t & cipher, union_t const & u) { return putunion(&cipher, u); }
bool stream_t::readunion(cipher_t & cipher, union_t & u) { return getunion(&cipher, u); }

// Any failure of writevalue raises, a failed write as much as a value without a type, so a chain
// of operators stops at the first packet that did not go out.
stream_t & stream_t::operator<<(rvalue_t const & value) {
    if (!writevalue(value)) KVN_RAISE(err_empty);
    return *this;
}

stream_t & stream_t::operator>>(lvalue_t const & value) {
    if (!readvalue(value)) KVN_RAISE(err_empty);
    return *this;
}

// Takes whatever serialisable type comes next, where the overload for a value accepts only that
// value's type.
stream_t & stream_t::operator>>(union_t & u) {
    if (!readunion(u)) KVN_RAISE(err_empty);
    return *this;
}

bool stream_t::readbyte(unsigned char & b) {
    std::uint32_t ch = 0;
    if (!readch(ch)) return false;
    b = static_cast<unsigned char>(ch);
    return true;
}

// Only the low eight bits go out: 0x141 is written as 0x41.
bool stream_t::writebyte(std::uint32_t b) { return writech(b & 0xFF); }

}  // namespace kvn
