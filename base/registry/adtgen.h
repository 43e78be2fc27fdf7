// The generated type descriptors of the library's classes. Every class X_t of
// the type table has a value descriptor X_tt (registered under its number N)
// and a handle descriptor X_pp (under N + 1512); both are written once here,
// as valuedesc_t<X_t, base> and handledesc_t<X_p>, over the element
// operations they share (gen::elementdesc_t). A descriptor table is one
// line per class naming the class, its direct base and, for the one class
// that needs it, an option; everything else comes from the class's own
// members (sample, copy, assignment, destructor, compare, serialize,
// deserialize and the three flags) and from its handle.
//
// Each descriptor class has exactly one instance, built and registered by the
// library's start-up; callers reach it through curator_t::lookup and never by
// its class.
#pragma once

#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "adt/handles/adttpl.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtstr.h"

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

// What every descriptor whose element is one C++ object of type E shares:
// the element size, the typed references, the destructor, assignment and
// copy (each err_notimpl where E does not allow it), setting and building
// from a typed value, and the three tests, which order elements by D's cmp
// (a static member of the generated descriptors). Typed arguments are
// checked against the descriptor's own number (gettypeid()), so a
// descriptor whose number and order are chosen when it is built derives
// from it as the generated ones do.
template <class D, class E>
class KVN_API elementdesc_t : public curator_t {
public:
    std::uint32_t geteltsz() const override { return std::uint32_t(sizeof(E)); }
    lvalue_t geteltref(void * elt) const override { return tolvalue(elt, gettypeid()); }
    rvalue_t geteltval(void const * elt) const override { return torvalue(elt, gettypeid()); }

    void seteltval(void * elt, rvalue_t const & value) override { asgnelt(elt, argdata(value, gettypeid())); }
    void dtorelt(void * elt) override { at(elt).~E(); }
    void asgnelt(void * target, void const * source) override {
        if constexpr (canassign)
            at(target) = at(source);
        else
            KVN_RAISE(err_notimpl);
    }
    void clonelt(void * target, void const * source) override {
        if (target == nullptr) return;
        if constexpr (canclone)
            ::new (target) E(at(source));
        else
            KVN_RAISE(err_notimpl);
    }
    // The value is checked before anything is written; a null element is
    // then left alone.
    void initelt(void * elt, rvalue_t const & value) override {
        void const * source = argdata(value, gettypeid());
        clonelt(elt, source);
    }

    bias_t testelts(srtorder_t order, void const * a, void const * b) const override {
        return ordered(order, at(a), at(b));
    }
    bias_t testvalue(srtorder_t order, void const * elt, rvalue_t const & value) const override {
        E const & v = at(argdata(value, gettypeid()));
        return ordered(order, at(elt), v);
    }
    // Both numbers are tested before either value is read.
    bias_t testvalues(srtorder_t order, rvalue_t const & a, rvalue_t const & b) const override {
        a.chkhastype(gettypeid());
        b.chkhastype(gettypeid());
        E const & x = at(argdata(a, gettypeid()));
        E const & y = at(argdata(b, gettypeid()));
        return ordered(order, x, y);
    }

protected:
    explicit elementdesc_t(typeid_t t) noexcept : curator_t(t) {}

    static E & at(void * elt) noexcept { return *static_cast<E *>(elt); }
    static E const & at(void const * elt) noexcept { return *static_cast<E const *>(elt); }
    bias_t compare(E const & a, E const & b) const { return static_cast<D const *>(this)->cmp(a, b); }

    static constexpr bool canclone = std::is_copy_constructible_v<E> && !std::is_abstract_v<E>;
    static constexpr bool canassign = std::is_copy_assignable_v<E>;

private:
    bias_t ordered(srtorder_t order, E const & a, E const & b) const {
        return inorder(order, a, b, [this](E const & x, E const & y) { return compare(x, y); });
    }
};

}  // namespace gen

// ---------------------------------------------------------------------------
// The value descriptor of class X, whose direct base is B (void for none).
// An element is one X object: built by ctorelt, clonelt or initelt on raw
// storage, destroyed by dtorelt; every other operation works on live
// elements and assigns, never constructs over them. A class that cannot be
// copied or assigned, or has no sample (an abstract class), answers
// err_notimpl in the operations that would need it.
template <class X, class B = void, std::uint32_t Opts = dop_none>
class KVN_API valuedesc_t : public gen::elementdesc_t<valuedesc_t<X, B, Opts>, X> {
    using elements_t = gen::elementdesc_t<valuedesc_t, X>;
    friend elements_t;
    using elements_t::at;
    using elements_t::canassign;
    using elements_t::canclone;

public:
    static constexpr typeid_t number = X::getdt();

    // Registers the descriptor under N: err_inuse when N is taken.
    valuedesc_t() : elements_t(number) { curator_t::regist(*this); }
    // Revokes its own registration, then ends.
    ~valuedesc_t() override { curator_t::revoke(number, *this); }

    bool memsetable() const override { return X::memsetable(); }
    bool comparable() const override { return X::comparable(); }
    bool serializable() const override { return X::serializable(); }

    void zeroelt(void * elt) override {
        if constexpr (hassample)
            this->asgnelt(elt, &X::sample());
        else
            KVN_RAISE(err_notimpl);
    }
    void ctorelt(void * elt) override {
        if constexpr (hassample)
            this->clonelt(elt, &X::sample());
        else
            KVN_RAISE(err_notimpl);
    }
    void swapelts(void * a, void * b) override {
        if constexpr (canclone && canassign) {
            if (a == b) return;
            X held(at(a));
            at(a) = at(b);
            at(b) = held;
        } else {
            KVN_RAISE(err_notimpl);
        }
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
        X const & v = at(gen::argdata(value, number));
        if constexpr (serialbody) {
            return v.serialize(pb, append);
        } else {
            (void)v, (void)pb, (void)append;
            return false;
        }
    }
    bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const override {
        X & v = at(gen::argdata(target, number));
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

private:
    static constexpr bool hassample = requires { X::sample(); };
    static constexpr bool serialbody = X::serializable() || (Opts & dop_serialbody) != 0;
};

// ---------------------------------------------------------------------------
// The handle descriptor of handle class P (handle_t of some class or plain
// type). An element is one P handle; every operation is the handle's own, so
// the counts of the blocks change only through the handle.
template <class P>
class KVN_API handledesc_t : public gen::elementdesc_t<handledesc_t<P>, P> {
    using elements_t = gen::elementdesc_t<handledesc_t, P>;
    friend elements_t;
    using elements_t::at;

public:
    static constexpr typeid_t number = P::getdt();

    handledesc_t() : elements_t(number) { curator_t::regist(*this); }
    ~handledesc_t() override { curator_t::revoke(number, *this); }

    bool memsetable() const override { return false; }
    // The held class's flag, although the tests order handles anyway.
    bool comparable() const override { return P::comparable(); }
    bool serializable() const override { return true; }

    // The element becomes nil, dropping its count (set from a value, it
    // shares the value's block).
    void zeroelt(void * elt) override { this->asgnelt(elt, &P::sample()); }
    // A new nil handle.
    void ctorelt(void * elt) override { this->clonelt(elt, &P::sample()); }
    // Every block keeps the count it had.
    void swapelts(void * a, void * b) override { at(a).swap(at(b)); }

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
        return at(gen::argdata(value, number)).serialize(pb, append);
    }
    bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const override {
        return at(gen::argdata(target, number)).deserialize(pb, pos);
    }

protected:
    // ref_t's comparison: nil below bound, then declared and actual types,
    // then the objects when their type is comparable.
    static bias_t cmp(P const & a, P const & b) { return P::compare(a, b); }
};

// ---------------------------------------------------------------------------
// The value descriptor of a class X of another deliverable (direct base B)
// and its handle's: one row of a typeset_t.
template <class X, class B = void>
struct typepair_t {
    std::unique_ptr<valuedesc_t<X, B>> value;
    std::unique_ptr<handledesc_t<handle_t<X>>> handle;

    void build() {
        value = std::make_unique<valuedesc_t<X, B>>();
        handle = std::make_unique<handledesc_t<handle_t<X>>>();
    }
    void reset() noexcept {
        handle.reset();
        value.reset();
    }
};

// The types a deliverable registers for its own classes when it is loaded:
// each row's value descriptor, then its handle's, registered in the order
// of the rows when the set is built, revoked in the reverse order when it is
// destroyed. When a registration raises, those already made are revoked
// again and onfail is called, so the deliverable loads without its types
// and can say so in its own log.
template <class... Rows>
class typeset_t {
public:
    template <class F>
    explicit typeset_t(F onfail) {
        try {
            (std::get<Rows>(rows).build(), ...);
        } catch (error_t const &) {
            reset(std::index_sequence_for<Rows...>());
            onfail();
        }
    }
    ~typeset_t() { reset(std::index_sequence_for<Rows...>()); }
    typeset_t(typeset_t const &) = delete;
    typeset_t & operator=(typeset_t const &) = delete;

private:
    template <std::size_t... I>
    void reset(std::index_sequence<I...>) noexcept {
        constexpr std::size_t n = sizeof...(I);
        (std::get<n - 1 - I>(rows).reset(), ...);
    }

    std::tuple<Rows...> rows;
};

}  // namespace kvn
