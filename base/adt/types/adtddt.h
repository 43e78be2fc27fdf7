// Type descriptors and the registry. For every type number in use there is
// exactly one descriptor (a class derived from curator_t) that constructs,
// destroys, assigns, copies, compares, names, creates and serialises one
// value of its type at a given address. Descriptors register themselves in
// vault_t, one process-wide table indexed by number; generic code reaches
// them only through curator_t::lookup.
#pragma once

#include <cstring>

#include "adt/types/adtbia.h"
#include "adt/types/adtval.h"

namespace kvn {

class KVN_API curator_t : public rtti_t {
public:
    // ---- classification (pure arithmetic unless noted) ----
    static constexpr bool isplain(typeid_t t) noexcept { return t >= 1 && t <= 25; }
    static constexpr bool isclass(typeid_t t) noexcept { return t >= 26 && t <= 1511; }
    static constexpr bool issdt(typeid_t t) noexcept { return t >= 1 && t <= 3023 && t != 1512; }
    static constexpr bool isudt(typeid_t t) noexcept { return t >= 3025 && t <= 3536; }
    static constexpr bool ismanaged(typeid_t t) noexcept {
        return (t >= 1513 && t <= 3023) || (t >= 3281 && t <= 3536);
    }
    static constexpr bool isreserved(typeid_t t) noexcept { return t == 0 || t == 1512 || t == 3024 || t == 3537; }
    // A defined number with a registered descriptor (asks the registry).
    static bool isvalid(typeid_t t) noexcept;
    static bool isdefined(typeid_t t) noexcept { return isreserved(t) || isvalid(t); }
    static constexpr bool isfloat(typeid_t t) noexcept { return t >= 10 && t <= 12; }
    static constexpr bool isinteger(typeid_t t) noexcept { return (t >= 2 && t <= 9) || t == 16 || t == 17; }
    static constexpr bool isnumeric(typeid_t t) noexcept { return isinteger(t) || isfloat(t); }
    static constexpr bool ispointer(typeid_t t) noexcept { return t == 13 || t == 14; }

    // A plain value is nothing but its bytes and its default is all zero
    // bytes, as its descriptor treats it; the containers' paths in line copy
    // and clear one so. Copies n bytes (to and from may be the same place).
    static void plaincopy(void * to, void const * from, std::size_t n) noexcept {
        switch (n) {
            case 1:
                copyword<std::uint8_t>(to, from);
                return;
            case 2:
                copyword<std::uint16_t>(to, from);
                return;
            case 4:
                copyword<std::uint32_t>(to, from);
                return;
            case 8:
                copyword<std::uint64_t>(to, from);
                return;
            default:
                std::memmove(to, from, n);
        }
    }
    // Sets n bytes to zero.
    static void plainzero(void * to, std::size_t n) noexcept {
        switch (n) {
            case 1:
                zeroword<std::uint8_t>(to);
                return;
            case 2:
                zeroword<std::uint16_t>(to);
                return;
            case 4:
                zeroword<std::uint32_t>(to);
                return;
            case 8:
                zeroword<std::uint64_t>(to);
                return;
            default:
                std::memset(to, 0, n);
        }
    }

    // The descriptor registered under t; raises err_typeid when t is outside
    // both ranges or nothing is registered there.
    static curator_t & lookup(typeid_t t);

    // Number 0 (which can never be registered), or number t; lock count 0.
    // Registration is a separate step (regist, the last step of a concrete
    // descriptor's constructor).
    curator_t() noexcept;
    explicit curator_t(typeid_t t) noexcept;
    // Descriptors are never copied: a copy would carry the original's number
    // and lock count without holding its registration.
    curator_t(curator_t const &) = delete;
    curator_t & operator=(curator_t const &) = delete;
    // Raises err_inuse when the descriptor is still registered, after taking
    // it out of the process registry so no slot is left pointing at a dead
    // object. With an exception already in flight it only takes it out:
    // a second exception would end the process.
    virtual ~curator_t() noexcept(false);

    typeid_t gettypeid() const noexcept { return tid_; }
    std::uint32_t getlockcount() const noexcept { return locks_; }

    // Raises err_noserial unless serializable().
    void chkserializable() const;
    // True when this descriptor's type is a direct or indirect base of t
    // (never of its own number). Climbs the bases of t through their
    // descriptors; raises err_typeid for t or a base that is not registered.
    // The bases come from registered data, so the walk visits each number
    // at most once and asks each descriptor for a bounded number of direct
    // bases: bases that loop back answer false instead of walking forever.
    bool isbaseof(typeid_t t) const;
    // True when t is a direct or indirect base of this descriptor's type:
    // lookup(t).isbaseof(gettypeid()).
    bool isdescof(typeid_t t) const;

    // ---- the element operations, in their fixed virtual order ----
    virtual bool memsetable() const = 0;
    virtual bool comparable() const = 0;
    virtual bool serializable() const = 0;
    virtual std::uint32_t geteltsz() const = 0;
    virtual lvalue_t geteltref(void * elt) const = 0;
    virtual rvalue_t geteltval(void const * elt) const = 0;
    virtual void seteltval(void * elt, rvalue_t const & value) = 0;
    virtual void zeroelt(void * elt) = 0;
    virtual void dtorelt(void * elt) = 0;
    virtual void ctorelt(void * elt) = 0;
    virtual void asgnelt(void * target, void const * source) = 0;
    virtual void clonelt(void * target, void const * source) = 0;
    virtual void initelt(void * elt, rvalue_t const & value) = 0;
    virtual void swapelts(void * a, void * b) = 0;
    virtual bias_t testelts(srtorder_t order, void const * a, void const * b) const = 0;
    virtual bias_t testvalue(srtorder_t order, void const * elt, rvalue_t const & value) const = 0;
    virtual bias_t testvalues(srtorder_t order, rvalue_t const & a, rvalue_t const & b) const = 0;
    virtual string_t gettypename() const = 0;
    virtual typeid_t getbt(std::uint32_t index) const = 0;
    virtual ref_t makeinstance(bool alias) const = 0;
    virtual bool serialize(packetbuf_t & pb, rvalue_t const & value, bool append) const = 0;
    virtual bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const = 0;

protected:
    // The registry services of the process registry, with the checks of
    // vault_t's members of the same names.
    static void regist(curator_t & d);
    static void revoke(typeid_t t);
    // What a descriptor's destructor calls with its own number: empties the
    // slot only when it holds d itself, so an object that carries another
    // descriptor's number never removes that registration. Raises nothing,
    // and does nothing once the registry has been torn down.
    static void revoke(typeid_t t, curator_t const & d) noexcept;
    // The process registry, made on first use; err_state once torn down.
    static vault_t & getvault();

    void lock() noexcept { ++locks_; }
    void unlock() noexcept {
        if (locks_ != 0) --locks_;
    }

    static lvalue_t tolvalue(void * p, typeid_t t) noexcept { return lvalue_t(p, t); }
    static rvalue_t torvalue(void const * p, typeid_t t) noexcept { return rvalue_t(p, t); }
    static void * fromlvalue(lvalue_t const & v, typeid_t t) { return v.getas(t); }
    static void const * fromrvalue(rvalue_t const & v, typeid_t t) { return v.getas(t); }

private:
    friend class vault_t;
    // plaincopy picks the word of the size it was given; once inlined on a
    // source of one known size, GCC still checks the other sizes' words
    // against it and warns of reads that never happen.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    template <class W>
    static void copyword(void * to, void const * from) noexcept {
        W w;
        std::memcpy(&w, from, sizeof w);
        std::memcpy(to, &w, sizeof w);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    template <class W>
    static void zeroword(void * to) noexcept {
        W const w = 0;
        std::memcpy(to, &w, sizeof w);
    }

    std::uint32_t locks_;
    typeid_t tid_;
};

// The registry: a system table indexed by number and a user table indexed by
// number minus 3024. One per process, shared by every deliverable; it is
// read without locks once start-up is over.
class KVN_API vault_t : public rtti_t {
public:
    static constexpr std::uint32_t syscount = 3025;
    static constexpr std::uint32_t usercount = 1026;

    // Every slot null.
    vault_t() noexcept;
    vault_t(vault_t const &) = delete;
    vault_t & operator=(vault_t const &) = delete;
    // Unlocks every registered descriptor once (the user table first, then
    // the system table, each slot by slot upward) and leaves the slots as
    // they are; destroys none. Descriptors outliving the process registry
    // then end silently.
    ~vault_t();

    bool issdt(typeid_t t) const noexcept { return curator_t::issdt(t); }
    bool isudt(typeid_t t) const noexcept { return curator_t::isudt(t); }
    bool isreserved(typeid_t t) const noexcept { return curator_t::isreserved(t); }
    bool isvalid(typeid_t t) const noexcept;

    // Raises err_state for a reserved number, err_typeid outside both ranges
    // and err_inuse when the slot is taken.
    void regist(curator_t & d);
    // Raises err_state for a reserved number and err_typeid outside both
    // ranges; unlocks what the slot holds and empties it. Revoking an empty
    // slot is not an error.
    void revoke(typeid_t t);
    // Empties the slot of t only when it holds d; any other number or
    // content is left alone. Raises nothing.
    void revoke(typeid_t t, curator_t const & d) noexcept;
    // The descriptor under t; err_typeid outside both ranges (the reserved
    // numbers included) and for an empty slot.
    curator_t & lookup(typeid_t t) const;

    // The process-wide registry, made on first use. Raises err_state once it
    // has been torn down at the end of the process.
    static vault_t & instance();

protected:
    // The slot of t: system slot t for a system-defined number, user slot
    // t - 3024 for a user-defined one; err_typeid for any other number.
    curator_t *& findcurator(typeid_t t);
    curator_t * const & findcurator(typeid_t t) const;
    // The destructor's unlocking pass alone.
    void finalize() noexcept;
    // Sets every slot null, unlocking nothing.
    void initialize() noexcept;

private:
    friend class curator_t;
    // The descriptor under t, or null when t has no slot or nothing is
    // registered there: the whole of a lookup, kept inline.
    curator_t * peek(typeid_t t) const noexcept {
        if (curator_t::issdt(t)) return system_[t];
        if (curator_t::isudt(t)) return user_[t - tid_reserved_mid];
        return nullptr;
    }

    curator_t * system_[syscount];
    curator_t * user_[usercount];
};

}  // namespace kvn
