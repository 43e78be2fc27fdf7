// The generated type descriptors of the library's classes. Every class X_t of
// the type table has a value descriptor X_tt (registered under its number N)
// and a handle descriptor X_pp (under N + 1512); both are written once here,
// as valuedesc_t<X_t, base> and handledesc_t<X_p>. A descriptor table is one
// line per class naming the class, its direct base and, for the one class
// that needs it, an option; everything else comes from the class's own
// members (sample, copy, assignment, destructor, compare, serialize,
// deserialize and the three flags) and from its handle.
//
// Each descriptor class has exactly one instance, built and registered by the
// library's start-up; callers reach it through curator_t::lookup and never by
// its class.
#pragma once

#include <new>
#include <type_traits>

#include "adt/types/adtddt.h"
#include "adt/text/adtstr.h"
#include "adt/types/adttpl.h"

namespace kvn {

// The name of the type table's entry numbered n without its suffix ("string"
// for 68, "bool1" for 1); null for a number the table does not hold.
constexpr char const * tidbasename(typeid_t n) noexcept {
    switch (n) {
#define KVN_PLAIN(n, name) \
    case n:                \
        return #name;
#define KVN_CLASS(n, name) \
    case n:                \
        return #name;
#include "adt/types/adttid.def"
        default:
            return nullptr;
    }
}

// The type name a descriptor answers, in 16-bit characters: the class name
// ("string_t") for the value descriptor of class n, the handle class's name
// ("string_p") for its handle descriptor, and "ST" for every type of the
// other deliverables (3025 up). A number outside the table gives "".
KVN_API string_t descname(typeid_t n, bool handle);

// Options of a value descriptor's row.
enum descopt_t : std::uint32_t {
    dop_none = 0,
    // serialize and deserialize call the class's own members although its
    // serializable() answers false (the packet buffer still refuses it).
    dop_serialbody = 1,
};

namespace gen {

// The number of a row's direct base, from the base class's getdt() (a handle
// class for the named synchronisation objects); 0 for none.
template <class B>
constexpr typeid_t basenum() noexcept {
    if constexpr (std::is_void_v<B>)
        return tid_none;
    else
        return B::getdt();
}

// The data of a typed argument after its checks: exactly the number own
// (err_type), and a data address (err_empty).
KVN_API void const * argdata(rvalue_t const & v, typeid_t own);
KVN_API void * argdata(lvalue_t const & v, typeid_t own);

// Decreasing order exchanges the operands; any other order keeps them.
template <class F, class V>
bias_t inorder(srtorder_t order, V const & a, V const & b, F && cmp) {
    return order == sod_decreasing ? cmp(b, a) : cmp(a, b);
}

}  // namespace gen

// ---------------------------------------------------------------------------
// The value descriptor of class X, whose direct base is B (void for none).
// An element is one X object: built by ctorelt, clonelt or initelt on raw
// storage, destroyed by dtorelt; every other operation works on live
// elements and assigns, never constructs over them. A class that cannot be
// copied or assigned, or has no sample (an abstract class), answers
// err_notimpl in the operations that would need it.
template <class X, class B = void, std::uint32_t Opts = dop_none>
class KVN_API valuedesc_t : public curator_t {
public:
    static constexpr typeid_t number = X::getdt();

    // Registers the descriptor under N: err_inuse when N is taken.
    valuedesc_t() : curator_t(number) { regist(*this); }
    // Revokes its own registration, then ends.
    ~valuedesc_t() override { revoke(gettypeid(), *this); }

    bool memsetable() const override { return X::memsetable(); }
    bool comparable() const override { return X::comparable(); }
    bool serializable() const override { return X::serializable(); }
    std::uint32_t geteltsz() const override { return std::uint32_t(sizeof(X)); }
    lvalue_t geteltref(void * elt) const override { return tolvalue(elt, number); }
    rvalue_t geteltval(void const * elt) const override { return torvalue(elt, number); }

    void seteltval(void * elt, rvalue_t const & value) override { asgnelt(elt, gen::argdata(value, number)); }
    void zeroelt(void * elt) override {
        if constexpr (hassample)
            asgnelt(elt, &X::sample());
        else
            KVN_RAISE(err_notimpl);
    }
    void dtorelt(void * elt) override { static_cast<X *>(elt)->~X(); }
    void ctorelt(void * elt) override {
        if constexpr (hassample)
            clonelt(elt, &X::sample());
        else
            KVN_RAISE(err_notimpl);
    }
    void asgnelt(void * target, void const * source) override {
        if constexpr (canassign)
            *static_cast<X *>(target) = *static_cast<X const *>(source);
        else
            KVN_RAISE(err_notimpl);
    }
    void clonelt(void * target, void const * source) override {
        if (target == nullptr) return;
        if constexpr (canclone)
            ::new (target) X(*static_cast<X const *>(source));
        else
            KVN_RAISE(err_notimpl);
    }
    // The value is checked before anything is written; a null element is
    // then left alone.
    void initelt(void * elt, rvalue_t const & value) override {
        void const * source = gen::argdata(value, number);
        clonelt(elt, source);
    }
    void swapelts(void * a, void * b) override {
        if constexpr (canclone && canassign) {
            if (a == b) return;
            X held(*static_cast<X const *>(a));
            *static_cast<X *>(a) = *static_cast<X const *>(b);
            *static_cast<X *>(b) = held;
        } else {
            KVN_RAISE(err_notimpl);
        }
    }

    bias_t testelts(srtorder_t order, void const * a, void const * b) const override {
        return gen::inorder(order, *static_cast<X const *>(a), *static_cast<X const *>(b), cmp);
    }
    bias_t testvalue(srtorder_t order, void const * elt, rvalue_t const & value) const override {
        X const & v = *static_cast<X const *>(gen::argdata(value, number));
        return gen::inorder(order, *static_cast<X const *>(elt), v, cmp);
    }
    // Both numbers are tested before either value is read.
    bias_t testvalues(srtorder_t order, rvalue_t const & a, rvalue_t const & b) const override {
        a.chkhastype(number);
        b.chkhastype(number);
        X const & x = *static_cast<X const *>(gen::argdata(a, number));
        X const & y = *static_cast<X const *>(gen::argdata(b, number));
        return gen::inorder(order, x, y, cmp);
    }

    string_t gettypename() const override { return descname(number, false); }
    typeid_t getbt(std::uint32_t index) const override { return index == 0 ? gen::basenum<B>() : tid_none; }

    // A new handle on a new block holding a copy of the class's sample,
    // declared and actual type N, with the alias flag given; held by the
    // answer alone.
    ref_t makeinstance(bool alias) const override {
        if constexpr (canclone && hassample)
            return handle_t<X>(X::sample(), alias).asref();
        else
            KVN_RAISE(err_notimpl);
    }

    // After the type check, the class's own serialize and deserialize; false,
    // touching nothing, for a class that is not serialisable.
    bool serialize(packetbuf_t & pb, rvalue_t const & value, bool append) const override {
        X const & v = *static_cast<X const *>(gen::argdata(value, number));
        if constexpr (serialbody) {
            return v.serialize(pb, append);
        } else {
            (void)v, (void)pb, (void)append;
            return false;
        }
    }
    bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const override {
        X & v = *static_cast<X *>(gen::argdata(target, number));
        if constexpr (serialbody) {
            return v.deserialize(pb, pos);
        } else {
            (void)v, (void)pb, (void)pos;
            return false;
        }
    }

protected:
    // The class's static compare; undetermined for every pair when the
    // class is not comparable.
    static bias_t cmp(X const & a, X const & b) {
        if constexpr (X::comparable()) {
            return X::compare(a, b);
        } else {
            (void)a, (void)b;
            return bias_t();
        }
    }
    bias_t compare(X const & a, X const & b) const { return cmp(a, b); }

private:
    static constexpr bool canclone = std::is_copy_constructible_v<X> && !std::is_abstract_v<X>;
    static constexpr bool canassign = std::is_copy_assignable_v<X>;
    static constexpr bool hassample = requires { X::sample(); };
    static constexpr bool serialbody = X::serializable() || (Opts & dop_serialbody) != 0;
};

// ---------------------------------------------------------------------------
// The handle descriptor of handle class P (handle_t of some class or plain
// type). An element is one P handle; every operation is the handle's own, so
// the counts of the blocks change only through the handle.
template <class P>
class KVN_API handledesc_t : public curator_t {
public:
    static constexpr typeid_t number = P::getdt();

    handledesc_t() : curator_t(number) { regist(*this); }
    ~handledesc_t() override { revoke(gettypeid(), *this); }

    bool memsetable() const override { return false; }
    // The held class's flag, although the tests order handles anyway.
    bool comparable() const override { return P::comparable(); }
    bool serializable() const override { return true; }
    std::uint32_t geteltsz() const override { return std::uint32_t(sizeof(P)); }
    lvalue_t geteltref(void * elt) const override { return tolvalue(elt, number); }
    rvalue_t geteltval(void const * elt) const override { return torvalue(elt, number); }

    // The element shares the value's block.
    void seteltval(void * elt, rvalue_t const & value) override { asgnelt(elt, gen::argdata(value, number)); }
    // The element becomes nil, dropping its count.
    void zeroelt(void * elt) override { asgnelt(elt, &P::sample()); }
    void dtorelt(void * elt) override { static_cast<P *>(elt)->~P(); }
    // A new nil handle.
    void ctorelt(void * elt) override { clonelt(elt, &P::sample()); }
    void asgnelt(void * target, void const * source) override {
        *static_cast<P *>(target) = *static_cast<P const *>(source);
    }
    void clonelt(void * target, void const * source) override {
        if (target == nullptr) return;
        ::new (target) P(*static_cast<P const *>(source));
    }
    void initelt(void * elt, rvalue_t const & value) override {
        void const * source = gen::argdata(value, number);
        clonelt(elt, source);
    }
    // Every block keeps the count it had.
    void swapelts(void * a, void * b) override { static_cast<P *>(a)->swap(*static_cast<P *>(b)); }

    bias_t testelts(srtorder_t order, void const * a, void const * b) const override {
        return gen::inorder(order, *static_cast<P const *>(a), *static_cast<P const *>(b), cmp);
    }
    bias_t testvalue(srtorder_t order, void const * elt, rvalue_t const & value) const override {
        P const & v = *static_cast<P const *>(gen::argdata(value, number));
        return gen::inorder(order, *static_cast<P const *>(elt), v, cmp);
    }
    bias_t testvalues(srtorder_t order, rvalue_t const & a, rvalue_t const & b) const override {
        a.chkhastype(number);
        b.chkhastype(number);
        P const & x = *static_cast<P const *>(gen::argdata(a, number));
        P const & y = *static_cast<P const *>(gen::argdata(b, number));
        return gen::inorder(order, x, y, cmp);
    }

    string_t gettypename() const override { return descname(P::getct(), true); }
    // Every handle derives from ref_t.
    typeid_t getbt(std::uint32_t index) const override { return index == 0 ? tid_ref : tid_none; }

    // A handle class's sample holds no object to copy, so this raises
    // err_nilread. The handle of ref_t holds a handle as its object: it
    // answers a new block holding a copy of its nil sample (declared type
    // ref_t, actual type ref_p).
    ref_t makeinstance(bool alias) const override {
        if constexpr (std::is_same_v<typename P::held_t, ref_t>)
            return P(P::sample(), alias).asref();
        else
            return P(P::sample().getobj(), alias).asref();
    }

    // The handle's own record (adtref.h).
    bool serialize(packetbuf_t & pb, rvalue_t const & value, bool append) const override {
        P const & h = *static_cast<P const *>(gen::argdata(value, number));
        return h.serialize(pb, append);
    }
    bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const override {
        P & h = *static_cast<P *>(gen::argdata(target, number));
        return h.deserialize(pb, pos);
    }

protected:
    // ref_t's comparison: nil below bound, then declared and actual types,
    // then the objects when their type is comparable.
    static bias_t cmp(P const & a, P const & b) { return P::compare(a, b); }
    bias_t compare(P const & a, P const & b) const { return cmp(a, b); }
};

}  // namespace kvn
