// jar_t: the base of every container and composite value. A container holds
// elements whose type is chosen at run time by its number; it never knows the
// element's static type. The jar hands every element operation, given only
// the element's address and number, to that type's descriptor, so a class
// built on it handles values of any registered type.
//
// Every operation first asks the virtual getcurator for the descriptor, so a
// class that overrides getcurator redirects all of its element handling.
#pragma once

#include "adt/types/adtbia.h"
#include "adt/types/adtval.h"

namespace kvn {

class KVN_API jar_t : public system_t {
public:
    // The jar has no number of its own; each concrete class adds its
    // identity members after the element operations.
    static constexpr typeid_t getdt() noexcept { return tid_none; }

protected:
    // The element operations below are the first sixteen virtual slots, the
    // destructor first. A descriptor destroys a jar-based value in place
    // through this destructor; the storage belongs to whoever holds it.
    // In line, since it does nothing: the values built on a jar (unions
    // above all) are made and dropped by the million.
    virtual ~jar_t() = default;

    // Every element operation raises err_typeid when t is outside the valid
    // ranges or has no registered descriptor; the descriptor's own errors
    // (a copy that fails, err_type from a typed reference of another
    // number) pass to the caller unchanged.

    // The size in bytes of one value of t.
    virtual std::uint32_t geteltsz(typeid_t t) const;
    // The registered descriptor of t (curator_t::lookup).
    virtual curator_t & getcurator(typeid_t t) const;
    // Typed references {p, t}, writable and read-only.
    virtual lvalue_t geteltref(void * p, typeid_t t);
    virtual rvalue_t geteltval(void const * p, typeid_t t) const;
    // Assigns v's value to the live element at p; v must carry t (err_type).
    virtual void seteltval(void * p, rvalue_t const & v, typeid_t t);
    // Resets the live element at p to the type's default value.
    virtual void zeroelt(void * p, typeid_t t);
    // Constructs the default value in raw storage at p.
    virtual void ctorelt(void * p, typeid_t t);
    // Ends the life of the value at p; the storage is not freed.
    virtual void dtorelt(void * p, typeid_t t);
    // Assigns the live element at q to the live element at p.
    virtual void asgnelt(void * p, void const * q, typeid_t t);
    // Copy-constructs the value at q into raw storage at p; nothing for a
    // null p.
    virtual void clonelt(void * p, void const * q, typeid_t t);
    // Copies the element at q out into the caller's place d, which must carry
    // t (err_type). d designates a live value: the element is assigned over
    // it, so the value it held is released rather than overwritten and
    // leaked. A place without an address receives nothing.
    virtual void clonval(lvalue_t const & d, void const * q, typeid_t t) const;
    // Exchanges two live elements.
    virtual void swapelts(void * p, void * q, typeid_t t);
    // Three-way tests; order 2 (decreasing) exchanges the operands. A type
    // that is not comparable answers undetermined.
    virtual bias_t testelts(srtorder_t o, void const * p, void const * q, typeid_t t) const;
    virtual bias_t testvalue(srtorder_t o, void const * p, rvalue_t const & v, typeid_t t) const;
    virtual bias_t testvalues(srtorder_t o, rvalue_t const & v, rvalue_t const & w, typeid_t t) const;

    // A jar copies nothing of its own.
    jar_t() noexcept = default;
    jar_t(jar_t const &) noexcept = default;
    jar_t & operator=(jar_t const &) noexcept = default;
};

}  // namespace kvn
