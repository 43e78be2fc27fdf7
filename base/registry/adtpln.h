// The value descriptors of the seventeen plain types (numbers 1 to 17). One
// template serves them all: every element operation depends only on the
// type's width and on how its bytes are ordered, so a descriptor is the
// template over the plain type. Each has exactly one instance, built and
// registered by initregistry; callers reach it through curator_t::lookup and
// never by its class.
#pragma once

#include "adt/types/adtddt.h"

namespace kvn {

// The value descriptor of plain type T. An element is sizeof(T) bytes holding
// the value in the machine's own representation; the operations copy those
// bytes unchanged (a floating NaN keeps its payload) and never allocate.
// Typed reference arguments must carry T's number (err_type otherwise) and a
// data address (err_empty otherwise); bare element addresses are trusted.
template <class T>
class KVN_API plain_tt : public curator_t {
public:
    // Constructs the descriptor with T's number and registers it: err_inuse
    // when the number is taken already.
    plain_tt();
    // Revokes its own registration (only its own), then ends.
    ~plain_tt() override;

    bool memsetable() const override;
    bool comparable() const override;
    bool serializable() const override;
    std::uint32_t geteltsz() const override;
    lvalue_t geteltref(void * elt) const override;
    rvalue_t geteltval(void const * elt) const override;
    void seteltval(void * elt, rvalue_t const & value) override;
    // zeroelt, dtorelt and ctorelt all leave zero bytes (a float reads +0.0).
    void zeroelt(void * elt) override;
    void dtorelt(void * elt) override;
    void ctorelt(void * elt) override;
    void asgnelt(void * target, void const * source) override;
    // A null target does nothing.
    void clonelt(void * target, void const * source) override;
    void initelt(void * elt, rvalue_t const & value) override;
    void swapelts(void * a, void * b) override;
    // Decreasing order (2) exchanges the operands; every other order keeps
    // them. A floating NaN on either side gives greater.
    bias_t testelts(srtorder_t order, void const * a, void const * b) const override;
    bias_t testvalue(srtorder_t order, void const * elt, rvalue_t const & value) const override;
    // Checks a's number, then b's, before comparing.
    bias_t testvalues(srtorder_t order, rvalue_t const & a, rvalue_t const & b) const override;
    // The type's name ("int4_t") in 16-bit characters.
    string_t gettypename() const override;
    // No plain type has a base: 0 for every index.
    typeid_t getbt(std::uint32_t index) const override;
    // A new shared block holding the type's zero value, declared and actual
    // type both T's number, with the alias flag given; the answer is its only
    // holder.
    ref_t makeinstance(bool alias) const override;
    // The packet buffer packs and unpacks the value by the reference's own
    // number: exactly the type's width, in the packet's byte order.
    bool serialize(packetbuf_t & pb, rvalue_t const & value, bool append) const override;
    bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const override;

protected:
    // Greater, less or equal; never undetermined. Reads the values' bytes,
    // so a bool1_t is compared as its stored byte.
    bias_t compare(T const & x, T const & y) const noexcept;
};

// bool1_tt .. ucard_tt, from the type table; each is built once, in
// adtpln.cpp.
#define KVN_PLAIN(n, name)                \
    using name##_tt = plain_tt<name##_t>; \
    extern template class plain_tt<name##_t>;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"

}  // namespace kvn
