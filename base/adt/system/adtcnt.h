// counter_t: a 32-bit counter that carries its own re-entrant guard, so that
// it can be read and changed atomically with respect to other threads that
// use the guard. Every operation has an unlocked form (locked false) that
// works on the value at once, and a locked form that holds the guard for the
// read-modify-write; a locked form that cannot take the guard (the counter
// is trashed, or the thread runs under no library thread object) changes
// nothing and answers 0.
#pragma once

#include "adt/system/adtsyc.h"

namespace kvn {

class KVN_API counter_t : public object_t {
    KVN_ROOT_IDENTITY(tid_counter)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared counter of 0.
    static counter_t const & sample();

    // The guard is made free.
    counter_t() noexcept : value_(0) {}
    explicit counter_t(std::uint32_t value) noexcept : value_(value) {}
    // The value and whether the counter is trashed. The copy's guard is free:
    // a hold on the source belongs to a thread that never gives the copy back.
    counter_t(counter_t const & other) noexcept;
    counter_t & operator=(counter_t const & other) noexcept;
    virtual ~counter_t();

    // Each answers the value before the call. echo only reads, so it works
    // on a constant counter (sample() among them); its locked form still
    // takes and gives back the guard.
    std::uint32_t echo(bool locked) const noexcept { return locked ? lockecho() : rawecho(); }
    // Adds delta modulo 2^32.
    std::uint32_t offset(std::int32_t delta, bool locked) noexcept {
        return locked ? lockoffset(delta) : rawoffset(delta);
    }
    std::uint32_t exchange(std::uint32_t value, bool locked) noexcept {
        return locked ? lockexchange(value) : rawexchange(value);
    }
    // Stores value only when the counter holds expected.
    std::uint32_t test(std::uint32_t expected, std::uint32_t value, bool locked) noexcept {
        return locked ? locktest(expected, value) : rawtest(expected, value);
    }

    // The guard, taken by the calling thread; each answers the guard's result.
    bool awaitlock() noexcept { return guard_.awaitup(); }
    bool awaitlock(period_t const & timeout) { return guard_.awaitup(timeout); }
    bool trylock() noexcept { return guard_.tryup(); }
    bool unlock() noexcept { return guard_.down(); }
    // Cancels the guard: from then on every locked form answers 0 and
    // changes nothing. Only a holder can cancel a guard, so trash takes it
    // first, waiting while another thread holds it. True when the counter
    // is trashed now or was before.
    bool trash() noexcept;
    bool istrashed() const noexcept { return guard_.iscancelled(); }

    // The values, read without the guard, as unsigned numbers.
    bias_t comparewith(counter_t const & other) const noexcept;
    static bias_t compare(counter_t const & a, counter_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(counter_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(counter_t const & o) const noexcept { return comparewith(o).ne(); }
    bool operator<(counter_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(counter_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(counter_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(counter_t const & o) const noexcept { return comparewith(o).ge(); }

    // The value (read without the guard) as an xword_t; only in append mode.
    // deserialize stores the value read, without the guard; on false the
    // value and pos are unchanged.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    std::uint32_t lockecho() const noexcept;
    std::uint32_t lockoffset(std::int32_t delta) noexcept;
    std::uint32_t lockexchange(std::uint32_t value) noexcept;
    std::uint32_t locktest(std::uint32_t expected, std::uint32_t value) noexcept;
    guard_t & getguard() noexcept { return guard_; }

private:
    // The value is one atomic word, so unlocked forms on several threads
    // never tear it; the guard orders the locked forms among themselves.
    using vref_t = std::atomic_ref<std::uint32_t>;
    vref_t ref() noexcept { return vref_t(value_); }
    vref_t cref() const noexcept { return vref_t(const_cast<std::uint32_t &>(value_)); }
    std::uint32_t rawecho() const noexcept { return cref().load(); }
    std::uint32_t rawoffset(std::int32_t d) noexcept { return ref().fetch_add(std::uint32_t(d)); }
    std::uint32_t rawexchange(std::uint32_t v) noexcept { return ref().exchange(v); }
    std::uint32_t rawtest(std::uint32_t e, std::uint32_t v) noexcept {
        ref().compare_exchange_strong(e, v);
        return e;
    }
    template <class F>
    std::uint32_t underguard(F && f) const noexcept;

    // Taking the guard to read does not change the counter's value, so a
    // constant counter may take it too.
    mutable guard_t guard_;
    alignas(vref_t::required_alignment) std::uint32_t value_;
};

}  // namespace kvn
