// The value descriptors of the plain types, written once over the plain
// type. What differs between the seventeen is the width (sizeof the type),
// the way its bytes are ordered and its name; the table below gives the last
// two, the template does everything else.
#include "registry/adtpln.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "adt/handles/adttpl.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace {

// How the bytes of a plain type are read to be ordered, and its name. A
// truth value compares as its stored byte; addresses as unsigned numbers;
// card_t and ucard_t as full 64-bit numbers.
template <class T>
struct plainkind;

#define KVN_PLAINKIND(T, K, text)                                 \
    template <>                                                   \
    struct plainkind<T> {                                         \
        using order = K;                                          \
        static constexpr char16_t const * name() { return text; } \
    }
KVN_PLAINKIND(bool1_t, unsigned char, u"bool1_t");
KVN_PLAINKIND(int1_t, signed char, u"int1_t");
KVN_PLAINKIND(int2_t, std::int16_t, u"int2_t");
KVN_PLAINKIND(int4_t, std::int32_t, u"int4_t");
KVN_PLAINKIND(xint_t, std::int32_t, u"xint_t");
KVN_PLAINKIND(word1_t, unsigned char, u"word1_t");
KVN_PLAINKIND(word2_t, std::uint16_t, u"word2_t");
KVN_PLAINKIND(word4_t, std::uint32_t, u"word4_t");
KVN_PLAINKIND(xword_t, std::uint32_t, u"xword_t");
KVN_PLAINKIND(float4_t, float, u"float4_t");
KVN_PLAINKIND(float8_t, double, u"float8_t");
KVN_PLAINKIND(xfloat_t, double, u"xfloat_t");
KVN_PLAINKIND(hdl_t, std::uintptr_t, u"hdl_t");
KVN_PLAINKIND(ptr_t, std::uintptr_t, u"ptr_t");
KVN_PLAINKIND(typeid_t, std::int32_t, u"typeid_t");
KVN_PLAINKIND(card_t, card_t, u"card_t");
KVN_PLAINKIND(ucard_t, ucard_t, u"ucard_t");
#undef KVN_PLAINKIND

template <class T>
constexpr std::uint32_t widthof = std::uint32_t(sizeof(T));

// The value's bytes read as its ordering type.
template <class T>
typename plainkind<T>::order orderof(void const * p) noexcept {
    typename plainkind<T>::order v;
    static_assert(sizeof(v) == sizeof(T));
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Greater when y is less than x or the two are unordered (a NaN on either
// side), else less when x is less than y, else equal.
template <class K>
cmp_t ordered(K x, K y) noexcept {
    if constexpr (std::is_floating_point_v<K>) {
        if (y < x || std::isunordered(x, y)) return cmp_gt;
    } else {
        if (y < x) return cmp_gt;
    }
    return x < y ? cmp_lt : cmp_eq;
}

template <class T>
bias_t compareat(void const * x, void const * y) noexcept {
    return bias_t(ordered(orderof<T>(x), orderof<T>(y)));
}

// Decreasing order exchanges the operands; any other order keeps them.
template <class T>
bias_t compareinorder(srtorder_t order, void const * a, void const * b) noexcept {
    return order == sod_decreasing ? compareat<T>(b, a) : compareat<T>(a, b);
}

// The data of a typed reference argument after its checks: the number must
// be the descriptor's own, and there must be a value to read.
void const * valuedata(rvalue_t const & v, typeid_t own) {
    v.chkhastype(own);
    if (v.getdata() == nullptr) KVN_RAISE(err_empty);
    return v.getdata();
}

}  // namespace

template <class T>
plain_tt<T>::plain_tt() : curator_t(typenum_v<T>) {
    regist(*this);
}

template <class T>
plain_tt<T>::~plain_tt() {
    revoke(gettypeid(), *this);
}

template <class T>
bool plain_tt<T>::memsetable() const {
    return true;
}

template <class T>
bool plain_tt<T>::comparable() const {
    return true;
}

template <class T>
bool plain_tt<T>::serializable() const {
    return true;
}

template <class T>
std::uint32_t plain_tt<T>::geteltsz() const {
    return widthof<T>;
}

template <class T>
lvalue_t plain_tt<T>::geteltref(void * elt) const {
    return tolvalue(elt, gettypeid());
}

template <class T>
rvalue_t plain_tt<T>::geteltval(void const * elt) const {
    return torvalue(elt, gettypeid());
}

template <class T>
void plain_tt<T>::seteltval(void * elt, rvalue_t const & value) {
    void const * source = valuedata(value, gettypeid());
    std::memmove(elt, source, widthof<T>);
}

template <class T>
void plain_tt<T>::zeroelt(void * elt) {
    std::memset(elt, 0, widthof<T>);
}

template <class T>
void plain_tt<T>::dtorelt(void * elt) {
    std::memset(elt, 0, widthof<T>);
}

template <class T>
void plain_tt<T>::ctorelt(void * elt) {
    std::memset(elt, 0, widthof<T>);
}

template <class T>
void plain_tt<T>::asgnelt(void * target, void const * source) {
    std::memmove(target, source, widthof<T>);
}

template <class T>
void plain_tt<T>::clonelt(void * target, void const * source) {
    if (target == nullptr) return;
    std::memmove(target, source, widthof<T>);
}

// The value is checked before anything is written; a null element is then
// left alone by clonelt.
template <class T>
void plain_tt<T>::initelt(void * elt, rvalue_t const & value) {
    value.chkhastype(gettypeid());
    if (elt == nullptr) return;
    clonelt(elt, valuedata(value, gettypeid()));
}

template <class T>
void plain_tt<T>::swapelts(void * a, void * b) {
    if (a == b) return;
    unsigned char held[sizeof(T)];
    std::memcpy(held, a, sizeof(T));
    std::memcpy(a, b, sizeof(T));
    std::memcpy(b, held, sizeof(T));
}

template <class T>
bias_t plain_tt<T>::testelts(srtorder_t order, void const * a, void const * b) const {
    return compareinorder<T>(order, a, b);
}

template <class T>
bias_t plain_tt<T>::testvalue(srtorder_t order, void const * elt, rvalue_t const & value) const {
    return compareinorder<T>(order, elt, valuedata(value, gettypeid()));
}

// Both numbers are tested before either value is read.
template <class T>
bias_t plain_tt<T>::testvalues(srtorder_t order, rvalue_t const & a, rvalue_t const & b) const {
    a.chkhastype(gettypeid());
    b.chkhastype(gettypeid());
    void const * x = valuedata(a, gettypeid());
    void const * y = valuedata(b, gettypeid());
    return compareinorder<T>(order, x, y);
}

template <class T>
string_t plain_tt<T>::gettypename() const {
    return strhdl_t::init(plainkind<T>::name(), 2, 0);
}

template <class T>
typeid_t plain_tt<T>::getbt(std::uint32_t) const {
    return tid_none;
}

template <class T>
ref_t plain_tt<T>::makeinstance(bool alias) const {
    return makeplaininstance<T>(alias);
}

template <class T>
bool plain_tt<T>::serialize(packetbuf_t & pb, rvalue_t const & value, bool append) const {
    return pb.packfrom(value, append);
}

template <class T>
bool plain_tt<T>::deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const {
    return pb.unpackinto(target, pos);
}

template <class T>
bias_t plain_tt<T>::compare(T const & x, T const & y) const noexcept {
    return compareat<T>(&x, &y);
}

#define KVN_PLAIN(n, name) template class plain_tt<name##_t>;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"

}  // namespace kvn
