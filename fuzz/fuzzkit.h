// What the fuzz harnesses share: the layout of an input, the values a reader
// fills (subject_t) with what the checks do to them, and the checks that run
// on every read. A harness picks the reader and its target from the input
// and hands them to checkreads; seeds() gives its starting corpus, made from
// real serialised values.
//
// A broken check is a finding: the harness reports it on standard error and
// aborts, so libFuzzer keeps the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"

namespace kvnfuzz {

using bytes_t = std::vector<unsigned char>;

// ---- inputs ----------------------------------------------------------------

// An input is a head of a few bytes, then the packet. Head byte 0 is the
// byte order (its value modulo 3), head byte 1 the read position (modulo the
// packet's size plus 2, so the exact end and one past it come up too); the
// bytes after them choose what the harness reads. A short input reads as
// zeros for the head bytes it lacks. The packet is given as data from
// outside arrives: its bits clear, and an empty packet holds no block.
class fuzzinput_t {
public:
    fuzzinput_t(std::uint8_t const * data, std::size_t size, std::uint32_t headsize);

    kvn::byteorder_t order() const noexcept { return order_; }
    std::uint32_t pos() const noexcept { return pos_; }
    // The choosing byte i, counted from the first one after the position.
    unsigned char choice(std::uint32_t i) const noexcept { return i < choices_.size() ? choices_[i] : 0; }
    kvn::packetbuf_t const & packet() const noexcept { return packet_; }

    // The input that reads as the given order, position byte, choosing
    // bytes (as many as the harness's head holds) and packet.
    static bytes_t make(kvn::byteorder_t order, unsigned char pos, bytes_t const & choices, bytes_t const & packet);

private:
    kvn::byteorder_t order_;
    std::uint32_t pos_;
    bytes_t choices_;
    kvn::packetbuf_t packet_;
};

// The bytes a buffer holds; none when it is empty.
bytes_t bytesof(kvn::buffer_t const & b);

// The bytes that fill writes into an empty packet buffer of the order (marked
// valid, as the library's serialisers make theirs). A write that fails is a
// broken seed: reported, and the process aborts.
bytes_t packed(kvn::byteorder_t order, std::function<bool(kvn::packetbuf_t &)> const & fill);

// The serialised form, through the descriptor, of a value of type t (its
// primed value, else its default) written times times in a row in the
// order; empty when the type's value cannot be written.
bytes_t serialised(kvn::typeid_t t, kvn::byteorder_t order, bool primed, std::uint32_t times = 1);

// Small real plain texts for the seeds of the compressed forms: text, a run
// of one byte, a repeating pattern, every byte value once, and a single byte.
std::vector<bytes_t> plaintexts();

// The n bytes at p as a string of 8-bit characters, zero bytes included;
// empty when n is 0 (a handle of 0 bytes would read up to a zero byte).
inline kvn::string_t textof(void const * p, std::uint32_t n) {
    return n == 0 ? kvn::string_t() : kvn::string_t(kvn::strhdl_t(p, 1, n));
}

// The n bytes at p as characters: of one byte each, or, when wide, of two
// bytes little-endian each (an odd last byte left out); empty when there is
// not one character.
inline kvn::string_t charsof(std::uint8_t const * p, std::size_t n, bool wide) {
    if (n == 0) return kvn::string_t();
    if (!wide) return textof(p, std::uint32_t(n));
    std::vector<char16_t> chars(n / 2);
    for (std::size_t i = 0; i < chars.size(); ++i) chars[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    if (chars.empty()) return kvn::string_t();
    return kvn::string_t(kvn::strhdl_t(chars.data(), 2, std::uint32_t(chars.size() * 2)));
}

// A seed input of the head bytes, which pick the reader or its settings,
// followed by the bytes of text.
inline bytes_t headed(std::initializer_list<std::uint8_t> head, std::string const & text) {
    bytes_t b(head.begin(), head.end());
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// An input of a harness of text readers: head byte 0 picks the reader, bit 0
// of head byte 1 reads the text as characters of two bytes, and the bytes
// after the head are the text.
struct textinput_t {
    std::uint8_t reader = 0;
    bool wide = false;
    std::uint8_t const * text = nullptr;
    std::size_t size = 0;
};

// The parts of the input; false when it is shorter than its head or its text
// is longer than most bytes.
inline bool textinput(std::uint8_t const * data, std::size_t size, std::size_t most, textinput_t & in) {
    constexpr std::size_t headsize = 2;
    if (size < headsize || size - headsize > most) return false;
    in.reader = data[0];
    in.wide = (data[1] & 1) != 0;
    in.text = data + headsize;
    in.size = size - headsize;
    return true;
}

// A seed of a harness of text readers: the reader and its text, read as
// characters of one byte.
struct textseed_t {
    std::uint8_t reader;
    std::string text;
};

inline std::vector<bytes_t> textseeds(std::initializer_list<textseed_t> seeds) {
    std::vector<bytes_t> out;
    for (auto const & s : seeds) out.push_back(headed({s.reader, 0}, s.text));
    return out;
}

// The three orders, for seeds that come in each.
inline constexpr kvn::byteorder_t orders[] = {kvn::bo_native, kvn::bo_big, kvn::bo_little};

// ---- values under test -------------------------------------------------------

// A target of a reader: one value, a series or an array of them. Every
// subject of one kind starts in the same state (primed: a value a read must
// replace or keep, never the default that hides a wiped target).
class subject_t {
public:
    virtual ~subject_t() = default;
    // The reader under test, into this target. False or a library error is a
    // refusal.
    virtual bool read(kvn::packetbuf_t const & pb, std::uint32_t & pos) = 0;
    // Appends the target's serialised form; false when it cannot be written.
    virtual bool write(kvn::packetbuf_t & pb) const = 0;
    // Becomes a copy of other, a subject of the same kind, by assignment.
    virtual void take(subject_t const & other) = 0;
    // The same state as other: the same serialised form, equal where the
    // type compares, the same handlers where it has them.
    virtual bool same(subject_t const & other) const = 0;
    // Uses what a read left (loads each truth value as a bool, asks each
    // period for its length), so a value no type can hold shows up.
    virtual void inspect() const = 0;
    // What the target is, for a report ("a value of type 68 string_t").
    virtual std::string describe() const = 0;
    // True for an array read with rewind: each target from position 0, and
    // the position back at 0 after it.
    virtual bool rewinds() const { return false; }
    // False when the bytes a successful read consumed are not the ones a
    // write gives back: an array naming one target twice holds only what
    // the second reading left.
    virtual bool writesback() const { return true; }
};

using maker_t = std::function<std::unique_ptr<subject_t>()>;

// How a single value of type t is read and written: by default through its
// descriptor (the class's own deserialize and serialize, or the packet
// buffer's for a plain type).
using readfn_t = std::function<bool(kvn::packetbuf_t const &, kvn::lvalue_t const &, std::uint32_t &)>;
using writefn_t = std::function<bool(kvn::packetbuf_t &, kvn::rvalue_t const &)>;

// One value of type t, built, primed, assigned and destroyed through its
// descriptor.
maker_t value(kvn::typeid_t t, readfn_t read = nullptr, writefn_t write = nullptr);

// A reader that is a member of the class: deserialize and serialize called on
// the object itself, with no packet buffer step in between (which would put a
// position back for it).
template <class X>
maker_t member(kvn::typeid_t t) {
    return value(
        t,
        [](kvn::packetbuf_t const & pb, kvn::lvalue_t const & v, std::uint32_t & pos) {
            return static_cast<X *>(v.getdata())->deserialize(pb, pos);
        },
        [](kvn::packetbuf_t & pb, kvn::rvalue_t const & v) {
            return static_cast<X const *>(v.getdata())->serialize(pb, true);
        });
}

// A series of n values of type t, read and written by the packet buffer, in
// storage for room of them: a room below n is for extents the packet cannot
// hold, whose reading must touch nothing (the address checks report any
// write past the room).
maker_t series(kvn::typeid_t t, std::uint32_t n, std::uint32_t room = 0xFFFFFFFFu);

// An array of targets read in one call (values, or series of extents[i]
// elements when asseries), one after another or each from position 0
// (rewind). Entry i names target alias[i] when that is below i (the same
// target twice), else a target of its own of type types[i].
struct arrayshape_t {
    std::vector<kvn::typeid_t> types;
    std::vector<std::uint32_t> extents;
    std::vector<std::uint32_t> alias;
    bool asseries = false;
    bool rewind = false;
};
maker_t array(arrayshape_t const & shape);

// A series of unions read by the packet buffer's union form: each union
// holds a value of types[i] (none for tid_none), read by that type.
maker_t unionseries(std::vector<kvn::typeid_t> const & types);

// Puts the primed value of type t into the live element at p: a value unlike
// the type's default (a buffer of two bytes, a callback with a handler and a
// cookie, a union holding an int4_t, ...). Plain types get a byte pattern.
void prime(kvn::typeid_t t, void * p);

// ---- the checks ----------------------------------------------------------------

// Reads values one after another from pos into one target (at most reads of
// them) and checks each read:
//  - a refused read leaves the position and the target as they were;
//  - an accepted read stays inside the packet, and what the target writes
//    back is exactly the bytes it consumed; those bytes read back whole into
//    a fresh target give the same value, which writes the same bytes again;
//  - the packet cut anywhere inside the bytes consumed is refused, with the
//    position and a target in the earlier state unchanged: no read succeeds
//    on truncated input.
// It stops at the first refusal and after a read that consumed nothing.
void checkreads(maker_t const & make, kvn::packetbuf_t const & pb, std::uint32_t pos, std::uint32_t reads = 8);

// Reports a broken check and aborts.
[[noreturn]] void finding(std::string const & what);
// finding(what) unless ok.
inline void require(bool ok, char const * what) {
    if (!ok) finding(what);
}

// The type's number and name, for a report.
std::string nameof(kvn::typeid_t t);

// Every registered number whose descriptor says it is serialisable, in
// registry order.
std::vector<kvn::typeid_t> const & serialisables();

// ---- what each harness defines ------------------------------------------------

// ---- findings and scratch files ----------------------------------------------

// A broken check is reported (what broke) on standard error, and the process
// traps, so libFuzzer keeps the input that caused it.
[[noreturn]] void broken(char const * what);

// The harness's own folder for the files it reads, private to the user and
// made on first use: in a memory file system where there is one (every open
// that writes syncs, and the syncs would set the pace), else in the
// temporary folder. It is removed when the process ends.
std::string const & scratchfolder(char const * name);

// The file at path made to hold exactly bytes; everything the file holds.
void putfile(std::string const & path, std::string const & bytes);
std::string getfile(std::string const & path);

// The harness's seed inputs (generated from real serialised values), written
// by the harness program when it is run as `fuzz_<name> --seeds <folder>`.
std::vector<bytes_t> seeds();

}  // namespace kvnfuzz
