// The checking members of the typed references and series: the exact type
// test, the value copy through the descriptor and the element at an index.
// The thousand typed conversions in the header all end here, so each stays a
// call and a load.
#include "adt/types/adtval.h"

#include <cstddef>

#include "adt/types/adtddt.h"

namespace kvn {

namespace {

// The value copy shared by copyrvalue and copylvalue: the source must carry
// the target's number exactly, and the target's descriptor assigns the
// source value to the place. A reference always points at a live value, so
// the copy is an assignment: constructing over the place would leak or
// corrupt what a class value held there.
void copyvalue(void * target, typeid_t tid, rvalue_t const & source) {
    source.chkhastype(tid);
    curator_t & d = curator_t::lookup(tid);
    if (target == nullptr) return;
    // A source without data has nothing to copy; reading through it would
    // fault, so refuse before anything is written.
    if (source.getdata() == nullptr) KVN_RAISE(err_empty);
    if (target != source.getdata()) d.asgnelt(target, source.getdata());
}

// The byte offset of value index in a run of elements of tid, after the
// checks of getvalueat: the index, then the number. A run without data (a
// null pointer with a positive extent) has no value to refer to, and an
// offset from null would be an address of nothing. The offset is computed
// at pointer width, so no index below the extent wraps to another address.
curator_t & elementat(typeid_t tid, void const * data, std::uint32_t extent, std::uint32_t index,
                      std::size_t & offset) {
    if (index >= extent) KVN_RAISE(err_index);
    curator_t & d = curator_t::lookup(tid);
    if (data == nullptr) KVN_RAISE(err_empty);
    offset = std::size_t(index) * std::size_t(d.geteltsz());
    return d;
}

}  // namespace

// ---- lvalue_t ----------------------------------------------------------

void lvalue_t::chkhastype(typeid_t t) const {
    if (tid_ != t) KVN_RAISE(err_type);
}

void * lvalue_t::getas(typeid_t t) const {
    chkhastype(t);
    return data_;
}

void lvalue_t::copyrvalue(rvalue_t const & source) const { copyvalue(data_, tid_, source); }

void lvalue_t::copylvalue(lvalue_t const & source) const { copyvalue(data_, tid_, source.getrvalue()); }

// ---- rvalue_t ----------------------------------------------------------

void rvalue_t::chkhastype(typeid_t t) const {
    if (tid_ != t) raisetype();
}

void rvalue_t::raisetype() { KVN_RAISE(err_type); }

// ---- lseries_t ---------------------------------------------------------

// The type test comes first: another number with a null pointer is the
// wrong type, not missing data.
void lseries_t::chkhastype(typeid_t t) const {
    if (tid_ != t) KVN_RAISE(err_type);
    if (data_ == nullptr) KVN_RAISE(err_empty);
}

void * lseries_t::getas(typeid_t t) const {
    chkhastype(t);
    return data_;
}

lvalue_t lseries_t::getvalueat(std::uint32_t index) const {
    std::size_t offset = 0;
    curator_t const & d = elementat(tid_, data_, extent_, index, offset);
    return d.geteltref(static_cast<unsigned char *>(data_) + offset);
}

// ---- rseries_t ---------------------------------------------------------

void rseries_t::chkhastype(typeid_t t) const {
    if (tid_ != t) KVN_RAISE(err_type);
    if (data_ == nullptr) KVN_RAISE(err_empty);
}

void const * rseries_t::getas(typeid_t t) const {
    chkhastype(t);
    return data_;
}

rvalue_t rseries_t::getvalueat(std::uint32_t index) const {
    std::size_t offset = 0;
    curator_t const & d = elementat(tid_, data_, extent_, index, offset);
    return d.geteltval(static_cast<unsigned char const *>(data_) + offset);
}

}  // namespace kvn
