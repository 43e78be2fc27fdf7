// cipher_t: the RC4 stream cipher (ARCFOUR) over packet buffers, keyed by a
// seed string. It is the enciphered form of the stored databases, the
// exports and the RPC streams, so it is built exactly as those forms need.
// It keeps casual readers out and nothing more: every packet restarts the
// key stream from the key and nothing checks that a packet is whole, so it
// must never be taken for protection of anything that matters. The seeds
// come from the callers' settings.
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

// The buffer inherited from buffer_t is the work state, 256 words holding
// the permutation in use (empty before first use); the keyed state beside
// it is the permutation as the key schedule left it.
class KVN_API cipher_t : public buffer_t {
    KVN_IDENTITY(tid_cipher)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared cipher without a key.
    static cipher_t const & sample();

    // The flag bit of an enabled cipher.
    static constexpr std::uint32_t enabledbit = 1;

    // Enabled, no seed and so no key.
    cipher_t() noexcept : i_(0), j_(0), flags_(enabledbit) {}
    // Enabled and keyed by seed.
    explicit cipher_t(string_t const & seed);
    // Every field; the states and the seed are shared until one side writes.
    cipher_t(cipher_t const & other) = default;
    cipher_t & operator=(cipher_t const & other) = default;
    virtual ~cipher_t();

    // Takes the seed and runs the key schedule again: the key is the seed's
    // stored character bytes (its area; 2-byte characters low byte first).
    // An empty seed leaves the cipher without a key.
    void setseed(string_t const & seed);
    string_t getseed() const { return seed_; }

    bool isenabled() const noexcept { return getflags(enabledbit); }
    bool isdisabled() const noexcept { return !isenabled(); }
    // Neither touches the key or the work state.
    void enable(bool on) noexcept { setflags(enabledbit, on); }

    // Enciphers the packet's bytes in place, after lengthening it with zero
    // bytes to a multiple of 8. With cont false the key stream starts afresh
    // from the key (state and indexes); with cont true it goes on from where
    // the last call left it, and from the key when there is no work state. A disabled cipher, or one without a key, leaves the packet as it
    // is, length included. Deciphering is the same operation: a deciphered
    // packet ends with its pad as zero bytes.
    void encrypt(packetbuf_t & packet, bool cont);
    void decrypt(packetbuf_t & packet, bool cont) { encrypt(packet, cont); }

    // The work states, as buffers.
    bias_t comparewith(cipher_t const & other) const noexcept { return buffer_t::comparewith(other); }
    static bias_t compare(cipher_t const & a, cipher_t const & b) noexcept { return a.comparewith(b); }

    // Not serialisable: both write and read nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The key schedule: releases the keyed state, then, for a seed with
    // character bytes, builds it and sets i and j to 0.
    void initialize();
    // True when any bit of mask is set.
    bool getflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }

private:
    std::uint32_t i_;
    std::uint32_t j_;
    std::uint32_t flags_;
    string_t seed_;
    buffer_t keyed_;
};

}  // namespace kvn
