// packetbuf_t: the serialisation buffer of the whole system. A byte buffer
// (shared and copied on write like every buffer_t) with a byte order in which
// plain values are packed. Every serialize and deserialize of every class
// writes into and reads from one; streams, RPC messages and the cell-heap
// file carry them.
//
// The packed form adds nothing of its own: a plain value is its bytes in the
// buffer's order (no tag, no length), a class value is what its class's
// serialize writes, and a series is its elements back to back with no count.
#pragma once

#include <cassert>
#include <cstring>

#include "adt/types/adtbuf.h"

namespace kvn {

// Counts, per thread, how deeply values read from packets nest inside one
// another (a handle holding a union holding a handle ...). A reader that
// can recurse makes one on entry and refuses the data when ok() is false,
// so nested data of any kinds cannot exhaust the stack.
class KVN_API unpacknest_t {
public:
    static constexpr std::uint32_t maxnesting = 64;
    unpacknest_t() noexcept;
    ~unpacknest_t();
    unpacknest_t(unpacknest_t const &) = delete;
    unpacknest_t & operator=(unpacknest_t const &) = delete;
    bool ok() const noexcept { return ok_; }

private:
    bool ok_;
};

// Lowers, for its scope and on this thread, how deeply the values read
// from here on may nest: at most most levels below the present depth, and
// never past maxnesting in all. A reader of a peer's data that sets its own
// bound makes one around the read; scopes nest, the tightest bound holding.
class KVN_API unpackcap_t {
public:
    explicit unpackcap_t(std::uint32_t most) noexcept;
    ~unpackcap_t();
    unpackcap_t(unpackcap_t const &) = delete;
    unpackcap_t & operator=(unpackcap_t const &) = delete;

private:
    std::uint32_t was_;
};

class KVN_API packetbuf_t : public buffer_t {
    KVN_IDENTITY(tid_packetbuf)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty packet buffer (order 0, not valid).
    static packetbuf_t const & sample();

    // The status bit that marks a buffer valid.
    static constexpr std::uint32_t validbit = 1;

    // ---- construction ----
    // Empty, flags 0, bits 0, order 0.
    packetbuf_t() noexcept : flags_(0), bits_(0), order_(bo_native) {}
    // Empty, in the given order, valid as given: the way every serialiser
    // makes its packet buffers.
    packetbuf_t(byteorder_t order, bool valid) noexcept;
    // The buffer's bytes (shared) in the given order; flags and bits 0.
    packetbuf_t(buffer_t const & bytes, byteorder_t order) noexcept;
    // As the matching buffer_t constructors; flags, bits and order are 0.
    explicit packetbuf_t(std::uint32_t size);
    packetbuf_t(void const * bytes, std::uint32_t n);
    packetbuf_t(packetbuf_t const & other, std::uint32_t offset, std::uint32_t length);
    packetbuf_t(packetbuf_t const & other) noexcept;
    virtual ~packetbuf_t();

    // Every field.
    packetbuf_t & operator=(packetbuf_t const & other) noexcept;
    // append(other, true).
    packetbuf_t & operator+=(packetbuf_t const & other);

    // ---- order ----
    byteorder_t getorder() const noexcept { return order_; }
    // Stores the order; no byte is converted.
    void setorder(byteorder_t order) noexcept { order_ = order; }
    // True when the order is 0 or the machine's.
    bool isnative() const noexcept { return hasorder(bo_native); }
    // True when both orders agree once 0 stands for the machine's order.
    bool hasorder(byteorder_t order) const noexcept { return resolve(order_) == resolve(order); }
    // Raises err_traits unless hasorder(other.getorder()).
    void chkhasorder(packetbuf_t const & other) const;

    // ---- caller's flags and status bits ----
    std::uint32_t getflags() const noexcept { return flags_; }
    bool hasflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    std::uint32_t getbits() const noexcept { return bits_; }
    bool hasbits(std::uint32_t mask) const noexcept { return (bits_ & mask) != 0; }
    void setbits(std::uint32_t mask, bool on) noexcept { bits_ = on ? (bits_ | mask) : (bits_ & ~mask); }
    bool isvalid() const noexcept { return hasbits(validbit); }
    void validate() noexcept { setbits(validbit, true); }
    void invalidate() noexcept { setbits(validbit, false); }

    // ---- raw access ----
    // Byte i for writing (made private first) and for reading. Raises
    // err_index when i is not below the size (err_empty when empty).
    unsigned char * getasp(std::uint32_t i);
    unsigned char const * getash(std::uint32_t i) const;
    // The bytes as a plain buffer (shared).
    buffer_t getbuffer() const noexcept { return buffer_t(*this); }
    // Takes the buffer's bytes (shared); order, flags and bits stay.
    void setbuffer(buffer_t const & bytes) noexcept { buffer_t::operator=(bytes); }

    // ---- byte operations; each raises err_traits when the orders differ ----
    void copyfrom(packetbuf_t const & other, bool movable = true);
    void copydata(packetbuf_t const & other, std::uint32_t offset, std::uint32_t length, bool movable = true);
    void append(packetbuf_t const & other, bool movable = true);
    void prepend(packetbuf_t const & other, bool movable = true);

    // With append true adds the buffer's bytes at the end; otherwise this
    // buffer takes them (shared).
    void injectbuf(buffer_t const & bytes, bool append);
    // The same for the range [offset, offset + length) of bytes, cut at its
    // end; with append false this buffer becomes a private copy of it.
    void injectbuf(buffer_t const & bytes, std::uint32_t offset, std::uint32_t length, bool append);
    // Copies into.getsize() bytes from pos into into and advances pos by
    // that count. The caller sizes into first. False, with into and pos
    // unchanged, when fewer bytes than that remain from pos; an empty into
    // reads nothing and succeeds.
    bool ejectbuf(buffer_t & into, std::uint32_t & pos) const;

    // ---- packing ----
    // Each answers whether it packed. append true adds the packed bytes at
    // the end, false makes them the whole content; a failure leaves the
    // buffer as it was. A type number without a descriptor raises
    // err_typeid, a class that is not serialisable err_noserial.
    //
    // One value: false for a null data address or when the class's
    // serialize fails. The usual case, a plain value appended to a block
    // held once with room for it, is done in line.
    bool packfrom(rvalue_t const & value, bool append) {
        std::uint32_t const w = plainwidth(value.gettypeid());
        if (append && w != 0 && value.getdata() != nullptr) {
            // The block does not move, so a value inside it stays readable.
            if (unsigned char * to = extendinroom(w)) {
                putplain(to, static_cast<unsigned char const *>(value.getdata()), w, !isnative());
                return true;
            }
        }
        return packone(value, append);
    }
    // A series, elements back to back with no count. An empty series of
    // one-byte elements gives false; any other empty series packs nothing.
    bool packfrom(rseries_t const & series, bool append);
    // n values or n series, one after another.
    bool packfrom(rvalue_t const * values, std::uint32_t n, bool append);
    bool packfrom(rseries_t const * series, std::uint32_t n, bool append);

    // ---- unpacking ----
    // pos is the read position in bytes, advanced past what was read. A
    // failure answers false and leaves pos where it was. Raises as packing.
    //
    // One value. A plain value needs its whole width from pos (reading up to
    // the exact end is allowed), and a bool1_t a byte of 0 or 1; the value
    // is then untouched on false. A class value is read by its class's
    // deserialize.
    bool unpackinto(lvalue_t const & value, std::uint32_t & pos) const;
    // A series. Plain elements: false, touching nothing, unless every
    // element fits in the bytes that remain (and, for bool1_t, every byte
    // is 0 or 1). Class elements: each through its class; when one fails,
    // the elements already read are restored. An empty series succeeds.
    bool unpackinto(lseries_t const & series, std::uint32_t & pos) const;
    // n values or series in turn; with rewind set pos goes back to 0 after
    // each of them. When one fails, the targets already read are restored.
    bool unpackinto(lvalue_t const * values, std::uint32_t n, std::uint32_t & pos, bool rewind) const;
    bool unpackinto(lseries_t const * series, std::uint32_t n, std::uint32_t & pos, bool rewind) const;

    // The union forms: each union of a series of union_t is packed as its
    // held value alone (no type), and read back by the type each target
    // union already holds. False for a series of another type; packing
    // raises err_noserial for a value that is not serialisable. A failure
    // leaves the buffer, or the unions and pos, as they were. (Defined with
    // the unions.)
    bool packunion(rseries_t const & unions, bool append);
    bool unpackunion(lseries_t const & unions, std::uint32_t & pos) const;

    // ---- the raw copy steps ----
    // False for n = 0; one byte is copied as it is; otherwise n bytes are
    // copied, or reversed when swap is set. The buffer form replaces to's
    // content. dounpack advances pos by n.
    static bool dopack(void const * from, std::uint32_t n, bool swap, void * to) noexcept;
    static bool dopack(void const * from, std::uint32_t n, bool swap, buffer_t & to);
    static bool dounpack(std::uint32_t & pos, void const * from, std::uint32_t n, bool swap, void * to) noexcept;

    // ---- the block compressor, on the bytes alone ----
    // to becomes this buffer (every field), then its bytes are compressed
    // or decompressed (buffer_t::compress, decompress); order, flags and
    // bits stay.
    using buffer_t::compinto;
    using buffer_t::decompinto;
    bool compinto(packetbuf_t & to) const;
    bool decompinto(packetbuf_t & to, std::uint32_t most = maxexpand) const;

    // ---- comparison ----
    // The order numbers first (the smaller is less), then the bytes.
    bias_t comparewith(packetbuf_t const & other) const noexcept;
    static bias_t compare(packetbuf_t const & a, packetbuf_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(packetbuf_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(packetbuf_t const & o) const noexcept { return !comparewith(o).eq(); }
    // The bytes alone.
    bias_t comparedata(packetbuf_t const & other) const noexcept { return buffer_t::comparewith(other); }

    // ---- serialised form: the buffer_t form, then flags, bits, order ----
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & into, bool append) const;
    // False, with this buffer and pos unchanged, when any part is missing
    // or the stored order is not 0, 1 or 2.
    bool deserialize(packetbuf_t const & from, std::uint32_t & pos);

protected:
    // True when the buffer holds at least pos + n bytes.
    bool isvalid(std::uint32_t pos, std::uint32_t n) const noexcept {
        std::uint32_t size = getsize();
        return pos <= size && size - pos >= n;
    }

private:
    static byteorder_t resolve(byteorder_t o) noexcept { return o == bo_native ? system_t::getbyteorder() : o; }
    // The width of a value of plain type t, as its descriptor gives it: the
    // size of the type. 0 for every other number.
    static constexpr std::uint32_t plainwidth(typeid_t t) noexcept {
        constexpr std::uint32_t widths[] = {
            0,
#define KVN_PLAIN(n, name) std::uint32_t(sizeof(name##_t)),
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
        };
        static_assert(sizeof widths / sizeof widths[0] == 18, "the plain types are numbers 1 to 17");
        return t >= 1 && t <= 17 ? widths[t] : 0;
    }
    // One plain value of width w (1, 2, 4 or 8) from from to to, its bytes
    // reversed when swap is set; the ranges do not overlap.
    static void putplain(unsigned char * to, unsigned char const * from, std::uint32_t w, bool swap) noexcept {
        switch (w) {
            case 1:
                *to = *from;
                return;
            case 2: {
                std::uint16_t v;
                std::memcpy(&v, from, 2);
                if (swap) v = __builtin_bswap16(v);
                std::memcpy(to, &v, 2);
                return;
            }
            case 4: {
                std::uint32_t v;
                std::memcpy(&v, from, 4);
                if (swap) v = __builtin_bswap32(v);
                std::memcpy(to, &v, 4);
                return;
            }
            default: {
                assert(w == 8);
                std::uint64_t v;
                std::memcpy(&v, from, 8);
                if (swap) v = __builtin_bswap64(v);
                std::memcpy(to, &v, 8);
                return;
            }
        }
    }
    // packfrom of one value beyond its fast case.
    bool packone(rvalue_t const & value, bool append);
    // Steps shared by the packing forms.
    bool packvalue(rvalue_t const & value, buffer_t & out) const;
    bool packseries(rseries_t const & series, buffer_t & out) const;
    void commit(buffer_t const & packed, bool append);
    bool unpackvalue(lvalue_t const & value, std::uint32_t & pos) const;
    bool unpackseries(lseries_t const & series, std::uint32_t & pos) const;

    std::uint32_t flags_;
    std::uint32_t bits_;
    byteorder_t order_;
};

// A read that takes effect whole or not at all: read(at) reads from at, a
// copy of pos, into values of its own and takes them only once all were
// read, answering whether it took them; then pos moves on to at. False,
// with pos unchanged, where read refuses or raises.
template <class Read>
bool readwhole(std::uint32_t & pos, Read && read) noexcept {
    try {
        std::uint32_t at = pos;
        if (!read(at)) return false;
        pos = at;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kvn
