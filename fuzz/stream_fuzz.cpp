// Reading typed packets from a stream of outside bytes, plain and
// enciphered, as a union (any registered type) or into a value of a chosen
// type: every packet either reads or is refused without a crash, a length
// beyond the reader's maximum is refused before its data is read, a refused
// value keeps what it held, and what a union read writes back out as the
// same packet shape and reads again to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtuni.h"
#include "adt/files/adtstm.h"
#include "fuzzkit.h"
#include "memterm.h"

namespace {

using kvnfuzz::broken;

// The longest data a harness reader takes.
constexpr std::uint32_t maxpacket = 1u << 16;

// The types a value reader may ask for.
constexpr kvn::typeid_t valuetypes[] = {kvn::tid_xword,  kvn::tid_int2,  kvn::tid_bool1,  kvn::tid_string,
                                        kvn::tid_buffer, kvn::tid_union, kvn::tid_period, kvn::tid_float8};

kvn::cipher_t makekey(bool keyed) {
    return keyed ? kvn::cipher_t(kvn::strhdl_t::init("quibdot", 1, 0)) : kvn::cipher_t();
}

void readunions(kvn::stream_t & s, kvn::cipher_t & key, kvnfuzz::memterm_t & term) {
    for (int k = 0; k < 16; ++k) {
        kvn::ucard_t const before = s.getfinger().getpos();
        kvn::union_t u;
        if (!s.readunion(key, u)) return;
        if (s.getfinger().getpos() <= before || s.getfinger().getpos() > term.bytes.size())
            broken("a read moved wrongly");
        // Written out and read again: the same type, an equal value.
        kvnfuzz::memterm_t * out = nullptr;
        kvn::stream_t copy(kvnfuzz::makememterm(nullptr, 0, out), 64);
        if (!copy.open(kvn::acc_read | kvn::acc_write, 0)) broken("no stream to write");
        if (!copy.writeunion(key, u)) continue;  // a value that cannot be written again (a nil read)
        if (!copy.rewind()) broken("cannot rewind");
        kvn::union_t back;
        if (!copy.readunion(key, back)) broken("a union written does not read back");
        if (back.gettypeid() != u.gettypeid()) broken("the type changed");
        kvn::curator_t const & c = kvn::curator_t::lookup(u.gettypeid());
        kvn::bias_t const same =
            c.comparable() ? c.testvalues(kvn::sod_increasing, u.getvalue(), back.getvalue()) : kvn::bias_t();
        if (same.lt() || same.gt()) broken("the value changed");
    }
}

void readvalues(kvn::stream_t & s, kvn::cipher_t & key, kvn::typeid_t t) {
    kvn::curator_t & c = kvn::curator_t::lookup(t);
    alignas(std::max_align_t) unsigned char target[512], primed[512];
    if (c.geteltsz() > sizeof target) broken("a value too large for the harness");
    c.ctorelt(target);
    c.ctorelt(primed);
    for (int k = 0; k < 16; ++k) {
        kvn::lvalue_t const v = c.geteltref(target);
        if (s.readvalue(key, v)) {
            c.asgnelt(primed, target);
            continue;
        }
        // A refused read keeps the value the target held.
        // (Values that do not order, empty unions among them, answer
        // undetermined.)
        kvn::bias_t const kept = c.comparable() ? c.testelts(kvn::sod_increasing, target, primed) : kvn::bias_t();
        if (kept.lt() || kept.gt()) broken("a refused read changed the target");
        if (s.ateof()) break;
    }
    c.dtorelt(target);
    c.dtorelt(primed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 3) return 0;
    bool const keyed = (data[0] & 1) != 0;
    bool const asunion = (data[0] & 2) != 0;
    kvn::typeid_t const t = valuetypes[data[1] % (sizeof valuetypes / sizeof valuetypes[0])];
    std::uint32_t const bufsizes[] = {0, 1, 5, 64, 4096};
    std::uint32_t const bufsize = bufsizes[data[2] % 5];
    kvnfuzz::memterm_t * term = nullptr;
    kvn::stream_t s(kvnfuzz::makememterm(data + 3, size - 3, term), bufsize);
    s.setmaxpacket(maxpacket);
    s.setlooptimeouts(0, 0);
    if (!s.open(kvn::acc_read | kvn::acc_write, 0)) broken("cannot open");
    kvn::cipher_t key = makekey(keyed);
    if (asunion)
        readunions(s, key, *term);
    else
        readvalues(s, key, t);
    return 0;
}

// Packets of real values, plain and keyed, one after another, with a
// packet of a type nothing reads and a length past the end among them.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (int mode = 0; mode < 4; ++mode) {
        kvnfuzz::memterm_t * term = nullptr;
        kvn::stream_t s(kvnfuzz::makememterm(nullptr, 0, term), 64);
        if (!s.open(kvn::acc_read | kvn::acc_write, 0)) broken("cannot open a seed stream");
        kvn::cipher_t key = makekey((mode & 1) != 0);
        kvn::xword_t n = 5u;
        std::int16_t m = -1;
        kvn::string_t const text = kvn::strhdl_t::init("a line of text", 1, 0);
        s.writevalue(key, kvn::rvalue_t(n));
        s.writeunion(key, kvn::union_t(kvn::rvalue_t(m)));
        s.writevalue(key, kvn::rvalue_t(text));
        s.writeunion(key, kvn::union_t(kvn::rvalue_t(text)));
        s.flush(false);
        bytes_t seed{static_cast<unsigned char>(mode), static_cast<unsigned char>(mode == 0 ? 0 : 3),
                     static_cast<unsigned char>(mode)};
        seed.insert(seed.end(), term->bytes.begin(), term->bytes.end());
        out.push_back(seed);
    }
    out.push_back({2, 0, 3, 0, 0, 0, 20, 0, 0, 0, 1, 7});
    out.push_back({2, 0, 3, 0, 0, 0, 9, 0, 0, 0x10, 0, 7});
    return out;
}
