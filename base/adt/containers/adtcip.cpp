// The RC4 stream cipher: the key schedule into the keyed state, and the key
// stream over packets, padded to a multiple of 8 bytes.
#include "adt/containers/adtcip.h"

#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

constexpr std::uint32_t statewords = 256;
constexpr std::uint32_t statebytes = statewords * sizeof(std::uint32_t);

std::uint32_t * wordsof(buffer_t & b) { return static_cast<std::uint32_t *>(b.getptr()); }

}  // namespace

cipher_t const & cipher_t::sample() {
    static cipher_t const s;
    return s;
}

cipher_t::cipher_t(string_t const & seed) : i_(0), j_(0), flags_(enabledbit), seed_(seed) { initialize(); }

cipher_t::~cipher_t() = default;

void cipher_t::setseed(string_t const & seed) {
    seed_ = seed;
    initialize();
}

void cipher_t::initialize() {
    keyed_.deallocate();
    std::uint32_t const n = seed_.getarea();
    if (n == 0) return;
    unsigned char const * key = static_cast<unsigned char const *>(seed_.getstrhdl().getptr());
    std::uint32_t * s = static_cast<std::uint32_t *>(keyed_.allocate(statebytes));
    for (std::uint32_t k = 0; k < statewords; ++k) s[k] = k;
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < statewords; ++i) {
        j = (j + s[i] + key[i % n]) & 0xFF;
        std::uint32_t const t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    i_ = 0;
    j_ = 0;
}

void cipher_t::encrypt(packetbuf_t & packet, bool cont) {
    if (isdisabled() || !keyed_.hasdata()) return;
    std::uint32_t const n = packet.getsize();
    if (!cont || !hasdata()) {
        // The work state starts as the keyed state. A private work state of
        // the right size takes the keyed bytes in place; the keyed state
        // itself is never written.
        if (n != 0 && getrefc() == 1 && getsize() == statebytes)
            copymem(getptr(), keyed_.gethdl(), statebytes);
        else
            buffer_t::operator=(keyed_);
    }
    if (n % 8 != 0) {
        if (n > 0xFFFFFFFFu - 7) KVN_RAISE(err_noroom);
        packet.allocmin((n + 7) / 8 * 8);
    }
    std::uint32_t const length = packet.getsize();
    if (length != 0) {
        std::uint32_t * s = wordsof(*this);
        unsigned char * p = static_cast<unsigned char *>(packet.getptr());
        // A fresh key stream starts at i = j = 0 whatever an earlier
        // continuing call left.
        std::uint32_t i = cont ? i_ : 0, j = cont ? j_ : 0;
        for (std::uint32_t k = 0; k < length; ++k) {
            i = (i + 1) & 0xFF;
            std::uint32_t const si = s[i];
            j = (j + si) & 0xFF;
            std::uint32_t const sj = s[j];
            s[i] = sj;
            s[j] = si;
            p[k] ^= static_cast<unsigned char>(s[(si + sj) & 0xFF]);
        }
        i_ = i;
        j_ = j;
    }
    if (!cont) {
        i_ = 0;
        j_ = 0;
    }
}

}  // namespace kvn
