// The library's atomic words. atomval_t is a 32-bit unsigned value,
// atomhdl_t a pointer-sized handle and atom_t an address beside a number.
// Thread flags, reference counts, pump states and every lock of the library
// stand on them: a basic lock is an atom_t whose address names its owner and
// whose number is the lock's value.
//
// Every change is one atomic read-modify-write of the word and answers the
// value the word held before. Reads are atomic loads of the aligned word.
#pragma once

#include <atomic>

#include "adt/types/adtbia.h"

namespace kvn {

class KVN_API atomval_t : public object_t {
    KVN_ROOT_IDENTITY(tid_atomval)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared atom holding 0.
    static atomval_t const & sample();

    atomval_t() noexcept : word_(0) {}
    explicit atomval_t(std::uint32_t v) noexcept : word_(v) {}
    // Reads the other's word.
    atomval_t(atomval_t const & other) noexcept : word_(other.echo()) {}
    // Exchanges in the other's word.
    atomval_t & operator=(atomval_t const & other) noexcept {
        if (this != &other) exchange(other.echo());
        return *this;
    }
    virtual ~atomval_t();

    // Each answers the value before.
    std::uint32_t offset(std::int32_t d) noexcept { return ref().fetch_add(std::uint32_t(d)); }
    std::uint32_t increment() noexcept { return offset(1); }
    std::uint32_t decrement() noexcept { return offset(-1); }
    std::uint32_t exchange(std::uint32_t v) noexcept { return ref().exchange(v); }
    // Stores desired only when the word equals expected.
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired) noexcept {
        ref().compare_exchange_strong(expected, desired);
        return expected;
    }
    std::uint32_t echo() const noexcept { return cref().load(); }

    // The words as unsigned numbers.
    bias_t comparewith(atomval_t const & other) const noexcept;
    static bias_t compare(atomval_t const & a, atomval_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(atomval_t const & o) const noexcept { return echo() == o.echo(); }
    bool operator!=(atomval_t const & o) const noexcept { return echo() != o.echo(); }
    bool operator<(atomval_t const & o) const noexcept { return echo() < o.echo(); }
    bool operator>(atomval_t const & o) const noexcept { return echo() > o.echo(); }
    bool operator<=(atomval_t const & o) const noexcept { return echo() <= o.echo(); }
    bool operator>=(atomval_t const & o) const noexcept { return echo() >= o.echo(); }

private:
    std::atomic_ref<std::uint32_t> ref() noexcept { return std::atomic_ref<std::uint32_t>(word_); }
    std::atomic_ref<std::uint32_t> cref() const noexcept {
        return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t &>(word_));
    }
    alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t word_;
};

class KVN_API atomhdl_t : public object_t {
    KVN_ROOT_IDENTITY(tid_atomhdl)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared atom holding null.
    static atomhdl_t const & sample();

    atomhdl_t() noexcept : word_(nullptr) {}
    explicit atomhdl_t(void const * h) noexcept : word_(h) {}
    atomhdl_t(atomhdl_t const & other) noexcept : word_(other.echo()) {}
    atomhdl_t & operator=(atomhdl_t const & other) noexcept {
        if (this != &other) exchange(other.echo());
        return *this;
    }
    virtual ~atomhdl_t();

    // Each answers the handle before.
    void const * exchange(void const * h) noexcept { return ref().exchange(h); }
    void const * test(void const * expected, void const * desired) noexcept {
        ref().compare_exchange_strong(expected, desired);
        return expected;
    }
    void const * echo() const noexcept { return cref().load(); }

    // The handles as unsigned numbers.
    bias_t comparewith(atomhdl_t const & other) const noexcept;
    static bias_t compare(atomhdl_t const & a, atomhdl_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(atomhdl_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(atomhdl_t const & o) const noexcept { return comparewith(o).ne(); }
    bool operator<(atomhdl_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(atomhdl_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(atomhdl_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(atomhdl_t const & o) const noexcept { return comparewith(o).ge(); }

private:
    using href_t = std::atomic_ref<void const *>;
    href_t ref() noexcept { return href_t(word_); }
    href_t cref() const noexcept { return href_t(const_cast<void const *&>(word_)); }
    alignas(href_t::required_alignment) void const * word_;
};

// An address and a number side by side. Each word changes atomically on its
// own; nothing changes both in one step, so code that needs the pair
// consistent holds a lock.
class KVN_API atom_t : public object_t {
    KVN_ROOT_IDENTITY(tid_atom)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static atom_t const & sample();

    atom_t() noexcept : addr_(nullptr), numb_(0) {}
    atom_t(std::uint32_t numb, void const * addr) noexcept : addr_(addr), numb_(numb) {}
    atom_t(atom_t const & other) noexcept : addr_(other.getaddr()), numb_(other.getnumb()) {}
    // The address, then the number: two separate atomic steps.
    atom_t & operator=(atom_t const & other) noexcept {
        if (this != &other) setdata(other.getaddr(), other.getnumb());
        return *this;
    }
    virtual ~atom_t();

    void const * getaddr() const noexcept { return caddr().load(); }
    std::uint32_t getnumb() const noexcept { return cnumb().load(); }

    // On the number; each answers the number before.
    std::uint32_t offset(std::int32_t d) noexcept { return numb().fetch_add(std::uint32_t(d)); }
    std::uint32_t increment() noexcept { return offset(1); }
    std::uint32_t decrement() noexcept { return offset(-1); }
    std::uint32_t exchange(std::uint32_t v) noexcept { return numb().exchange(v); }
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired) noexcept {
        numb().compare_exchange_strong(expected, desired);
        return expected;
    }
    // On the address; each answers the address before.
    void const * exchange(void const * a) noexcept { return addr().exchange(a); }
    void const * test(void const * expected, void const * desired) noexcept {
        addr().compare_exchange_strong(expected, desired);
        return expected;
    }

    // By address, then by number, both as unsigned numbers.
    bias_t comparewith(atom_t const & other) const noexcept;
    static bias_t compare(atom_t const & a, atom_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(atom_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(atom_t const & o) const noexcept { return comparewith(o).ne(); }

protected:
    void setaddr(void const * a) noexcept { addr().exchange(a); }
    void setnumb(std::uint32_t n) noexcept { numb().exchange(n); }
    // A plain store of the number, for a number only one thread changes
    // while others may read it; ordered after the caller's earlier writes.
    void storenumb(std::uint32_t n) noexcept { numb().store(n, std::memory_order_release); }
    void setdata(void const * a, std::uint32_t n) noexcept {
        setaddr(a);
        setnumb(n);
    }

private:
    using aref_t = std::atomic_ref<void const *>;
    using nref_t = std::atomic_ref<std::uint32_t>;
    aref_t addr() noexcept { return aref_t(addr_); }
    aref_t caddr() const noexcept { return aref_t(const_cast<void const *&>(addr_)); }
    nref_t numb() noexcept { return nref_t(numb_); }
    nref_t cnumb() const noexcept { return nref_t(const_cast<std::uint32_t &>(numb_)); }
    alignas(aref_t::required_alignment) void const * addr_;
    alignas(nref_t::required_alignment) std::uint32_t numb_;
};

}  // namespace kvn
