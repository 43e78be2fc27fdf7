// opaque_t: a handle on a shared object together with an owner address and a
// word, the knob, that the library never interprets; the user of the value
// gives both their meaning. A general-purpose value of the type system: its
// descriptor names ref_t as its direct base, so an opaque value held in a
// block can be read back through any handle of ref_t.
//
// Copies share the handle's object and copy the owner and the knob. Opaque
// values compare but are never written into packets.
#pragma once

#include "adt/handles/adtref.h"

namespace kvn {

class KVN_API opaque_t : public ref_t {
    KVN_IDENTITY(tid_opaque)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared default value: nil handle, owner 0, knob 0.
    static opaque_t const & sample();

    // Nil handle, owner 0, knob 0.
    opaque_t() noexcept : owner_(nullptr), knob_(0) {}
    // Shares other's object; the same owner and knob.
    opaque_t(opaque_t const & other) noexcept : ref_t(other), owner_(other.owner_), knob_(other.knob_) {}
    // Shares handle's object (nil for a nil handle).
    opaque_t(ref_t const & handle, void const * owner, std::uint32_t knob) noexcept
        : ref_t(handle), owner_(owner), knob_(knob) {}
    // The handle lets go of its object (ref_t).
    ~opaque_t() override;

    // Shares other's object and copies its owner and knob; nothing for
    // self-assignment.
    opaque_t & operator=(opaque_t const & other) noexcept;
    // Exchanges all three parts of two opaque values; no count changes.
    void swap(opaque_t & other) noexcept;

    // All three replaced.
    void setdata(ref_t const & handle, void const * owner, std::uint32_t knob) noexcept;
    // The handle and the knob replaced; the owner stays.
    void sethandle(ref_t const & handle, std::uint32_t knob) noexcept;
    void setowner(void const * owner) noexcept { owner_ = owner; }

    // A handle sharing the object (nil for a nil handle); both are the same.
    ref_t gethandle() const noexcept { return ref_t(*this); }
    ref_t clone() const noexcept { return ref_t(*this); }
    void const * getowner() const noexcept { return owner_; }
    std::uint32_t getknob() const noexcept { return knob_; }

    // Raise err_nilstate when the handle is not nil / is nil.
    void chkisnil() const;
    void chkisnotnil() const;

    // Opaque values are not stored: both do nothing and answer false, even
    // for a handle that could write its own record.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

    // The handles first (ref_t::comparewith, so an object whose type is not
    // comparable leaves the result undetermined); when they are equal, the
    // owner addresses as unsigned numbers, then the knobs.
    bias_t comparewith(opaque_t const & other) const;
    static bias_t compare(opaque_t const & a, opaque_t const & b) { return a.comparewith(b); }
    bool operator==(opaque_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(opaque_t const & other) const { return !comparewith(other).eq(); }

private:
    void const * owner_;
    std::uint32_t knob_;
};

}  // namespace kvn
