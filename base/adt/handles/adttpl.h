// Typed handles. Every plain type and every class X_t of the type table has a
// handle X_p: a reference-counted handle on one object of that class or of a
// class derived from it (string_p for string_t, bool1_p for bool1_t). Objects
// travel through the library as handles; copying a handle never copies the
// object.
//
// All handles are one template, handle_t<T>, over ref_t (adtref.h): the
// untyped base holds, counts, copies on write, compares and serialises; the
// template adds construction from an object, the type-tested conversions,
// typed access and the handle's own type number. Each X_p below is the
// template for its class, so the handles differ only in the class held, its
// number N and its comparable() flag. The handle's number is N + 1512 (N +
// 256 for the user-defined types of the other deliverables, 3025 up); every
// member that takes a type number uses the class number N.
#pragma once

#include <type_traits>

#include "adt/handles/adtref.h"
#include "adt/types/adtddt.h"

namespace kvn {

// The number of the handle of the type numbered n.
constexpr typeid_t handlenumof(typeid_t n) noexcept {
    return typeid_t(curator_t::isudt(n) ? n + tid_user_handle_offset : n + tid_handle_offset);
}

template <class T>
class KVN_API handle_t : public ref_t {
    KVN_IDENTITY(handlenumof(typenum_v<T>))

public:
    // The class (or plain type) held and its number N.
    using held_t = T;
    static constexpr typeid_t getct() noexcept { return typenum_v<T>; }
    static constexpr bool isplainhandle = curator_t::isplain(typenum_v<T>);

    static constexpr bool memsetable() noexcept { return false; }
    // The class's own flag; true for the plain types.
    static constexpr bool comparable() noexcept {
        if constexpr (isplainhandle)
            return true;
        else
            return T::comparable();
    }
    static constexpr bool serializable() noexcept { return true; }
    // The class's shared nil handle, made once on first use.
    static handle_t const & sample() {
        static handle_t const nil;
        return nil;
    }

    // ---- construction ----
    // Nil.
    handle_t() noexcept;
    // A new block holding a copy of object, made by the descriptor of the
    // object's actual type (its getvt(); N for a plain type and for the
    // records without a virtual getvt), declared as N, aliased when alias.
    // The handle never refers to the caller's object. Raises err_typeid
    // when the actual type has no descriptor.
    handle_t(T const & object, bool alias) : ref_t(&object, actualtype(object), getct(), alias) {}
    // The type-tested conversion from any handle: shares r's block when r's
    // declared type is N or derived from N; otherwise raises err_type (also
    // for a nil r) and takes nothing.
    handle_t(ref_t const & r) : ref_t(r) {
        if (!hasbase(getct(), true)) KVN_RAISE(err_type);
    }
    handle_t(handle_t const & other) noexcept;
    handle_t(handle_t && other) noexcept;
    ~handle_t() override;

    handle_t & operator=(handle_t const & other) noexcept;
    handle_t & operator=(handle_t && other) noexcept;
    // Puts a copy of object into this handle, keeping its alias setting (a
    // nil handle counts as aliased): assigned in place when this handle alone
    // holds a block of the same actual and declared type, else this handle
    // alone moves to a new block. Raises err_typeid as construction; the
    // handle is then nil.
    handle_t & operator=(T const & object) {
        create(&object, actualtype(object), getct(), isaliased());
        return *this;
    }

    // ---- type-tested conversions; the source is never changed ----
    // From a handle declared as N or a class derived from N.
    static handle_t upcast(ref_t const & r, bool nothrow = false) { return castfrom(r, true, nothrow); }
    // From a handle whose object is of class N or derived from it, whatever
    // its declared type.
    static handle_t downcast(ref_t const & r, bool nothrow = false) { return castfrom(r, false, nothrow); }

    // The class's default object (its sample(); zero for a plain type) put
    // into this handle.
    void init() {
        if constexpr (isplainhandle)
            *this = T();
        else
            *this = T::sample();
    }
    // Releases the block; the other handles on it keep the object.
    void deinit() noexcept { destroy(); }

    static bias_t compare(handle_t const & a, handle_t const & b) { return a.comparewith(b); }

    // ---- access ----
    // Writable: copy on write first. Nil gives null with nothrow, else
    // raises err_nilhdl.
    T * getobjptr(bool nothrow = false) {
        if (isnil()) {
            if (nothrow) return nullptr;
            KVN_RAISE(err_nilhdl);
        }
        return static_cast<T *>(getptr());
    }
    // Read-only; nothing is copied. Nil gives null with nothrow, else raises
    // err_nilread.
    T const * getobjhdl(bool nothrow = false) const {
        if (isnil()) {
            if (nothrow) return nullptr;
            KVN_RAISE(err_nilread);
        }
        return static_cast<T const *>(peekobject());
    }
    T & getobjref() { return *getobjptr(false); }
    T const & getobj() const { return *getobjhdl(false); }
    operator T *() { return getobjptr(false); }
    operator T const *() const { return getobjhdl(false); }
    // The reference forms. A handle of ref_t holds a handle, and a
    // conversion to its own base class would never be called: it has none.
    operator T &() requires(!std::is_same_v<T, ref_t>) { return getobjref(); }
    operator T const &() const requires(!std::is_same_v<T, ref_t>) { return getobj(); }
    T * operator->() requires(!isplainhandle) { return getobjptr(false); }
    T & operator*() requires(!isplainhandle) { return getobjref(); }
    T const * operator->() const requires(!isplainhandle) { return getobjhdl(false); }
    T const & operator*() const requires(!isplainhandle) { return getobj(); }

    // A plain ref_t on this handle's block.
    ref_t asref() const noexcept { return ref_t(*this); }

    // The record of ref_t::deserialize, refusing with err_type before
    // anything is built a record whose declared type is neither N nor
    // derived from N, so the handle never holds what its class cannot.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return deserializeas(pb, pos, getct()); }

private:
    static typeid_t actualtype(T const & object) noexcept {
        if constexpr (isplainhandle)
            return getct();
        else
            return object.getvt();
    }

    static handle_t castfrom(ref_t const & r, bool declared, bool nothrow) {
        handle_t h;
        if (r.hasbase(getct(), declared))
            static_cast<ref_t &>(h) = r;
        else if (!nothrow)
            KVN_RAISE(err_type);
        return h;
    }
};

// The members that ref_t's do all the work of, defaulted outside the class:
// defaulted inside it they would be left out of an explicit instantiation,
// and the plain handles below, compiled once in the library, would lack
// them among its exports.
template <class T>
handle_t<T>::handle_t() noexcept = default;
template <class T>
handle_t<T>::handle_t(handle_t const & other) noexcept = default;
template <class T>
handle_t<T>::handle_t(handle_t && other) noexcept = default;
template <class T>
handle_t<T>::~handle_t() = default;
template <class T>
handle_t<T> & handle_t<T>::operator=(handle_t const & other) noexcept = default;
template <class T>
handle_t<T> & handle_t<T>::operator=(handle_t && other) noexcept = default;

// The handles of the type table: bool1_p .. ucard_p and every class X_p.
#define KVN_PLAIN(n, name) using name##_p = handle_t<name##_t>;
#define KVN_CLASS(n, name) \
    class name##_t;        \
    using name##_p = handle_t<name##_t>;
#include "adt/types/adttid.def"

// The plain handles are compiled once, in the library.
#define KVN_PLAIN(n, name) extern template class handle_t<name##_t>;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"

// A new instance of plain type T for makeinstance: a block holding T's zero
// value, declared and actual type T's number, held by the answer alone.
template <class T>
requires(handle_t<T>::isplainhandle) ref_t makeplaininstance(bool alias) { return handle_t<T>(T(), alias).asref(); }

}  // namespace kvn
