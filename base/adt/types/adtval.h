// Typed references: an address together with the number of the type that
// lives there. Generic code passes input values as rvalue_t const &, output
// places as lvalue_t const &; converting back to a concrete type tests the
// number for exact equality (no base-class relation is consulted).
#pragma once

#include <concepts>
#include <type_traits>

#include "adt/types/adtsys.h"

namespace kvn {

// typenum<T>::value is the type number of T: the plain built-in types by the
// table below, every class of the library by its static getdt(). Types with
// no number (plain char, long, unsigned long, long double) have none, so a
// typed reference to them does not compile.
template <class T>
struct typenum {};

#define KVN_TYPENUM(T, n)                    \
    template <>                              \
    struct typenum<T> {                      \
        static constexpr typeid_t value = n; \
    }
KVN_TYPENUM(bool, tid_bool1);
KVN_TYPENUM(signed char, tid_int1);
KVN_TYPENUM(std::int16_t, tid_int2);
KVN_TYPENUM(std::int32_t, tid_int4);
KVN_TYPENUM(xint_t, tid_xint);
KVN_TYPENUM(unsigned char, tid_word1);
KVN_TYPENUM(std::uint16_t, tid_word2);
KVN_TYPENUM(std::uint32_t, tid_word4);
KVN_TYPENUM(xword_t, tid_xword);
KVN_TYPENUM(float, tid_float4);
KVN_TYPENUM(double, tid_float8);
KVN_TYPENUM(xfloat_t, tid_xfloat);
KVN_TYPENUM(void const *, tid_hdl);
KVN_TYPENUM(void *, tid_ptr);
KVN_TYPENUM(typeid_t, tid_typeid);
KVN_TYPENUM(long long, tid_card);
KVN_TYPENUM(unsigned long long, tid_ucard);
#undef KVN_TYPENUM

template <class T>
requires requires {
    { T::getdt() } -> std::convertible_to<typeid_t>;
}
struct typenum<T> {
    static constexpr typeid_t value = T::getdt();
};

// A type with a number of its own; the root classes (number 0) have none.
template <class T>
concept numbered = requires {
    typenum<std::remove_cv_t<T>>::value;
}
&&(typenum<std::remove_cv_t<T>>::value != tid_none);

template <numbered T>
inline constexpr typeid_t typenum_v = typenum<std::remove_cv_t<T>>::value;

// The types of the library's own table (plain types, classes and their
// handles): the only ones with typed conversions and typed series. The types
// of the other deliverables (3025 and up) are read back with getas.
template <class T>
concept systyped = numbered<T> && typenum_v<T>
>= 1 && typenum_v<T> <= 3023 && typenum_v<T> != 1512;

// The types that have typed value constructors: the 17 plain built-in types.
// Objects of library classes and every handle, the plain handles included,
// make their own references through their identity conversions instead.
template <class T>
concept plaintyped = numbered<T> && typenum_v<T>
>= 1 && typenum_v<T> <= 17;

class rvalue_t;

// A writable typed address. Members are constant: the constness of the
// reference does not reach the value it points to.
class KVN_API lvalue_t : public object_t {
public:
    constexpr lvalue_t() noexcept : data_(nullptr), tid_(tid_none) {}
    constexpr lvalue_t(void * data, typeid_t tid) noexcept : data_(data), tid_(tid) {}
    // A writable reference needs writable storage: a constant variable
    // gives only an rvalue_t.
    template <plaintyped T>
    requires(!std::is_const_v<T>) constexpr lvalue_t(T & v) noexcept : data_(&v), tid_(typenum_v<T>) {}

    void * getdata() const noexcept { return data_; }
    typeid_t gettypeid() const noexcept { return tid_; }
    bool isnone() const noexcept { return tid_ == tid_none; }
    bool hastype(typeid_t t) const noexcept { return tid_ == t; }
    // Raises err_type unless the number is t.
    void chkhastype(typeid_t t) const;
    // chkhastype(t), then the data pointer.
    void * getas(typeid_t t) const;

    // The typed view; raises err_type unless the number is T's.
    template <systyped T>
    operator T &() const {
        return *static_cast<T *>(getas(typenum_v<T>));
    }

    rvalue_t getrvalue() const noexcept;

    // Assign the source value to the live value at this place through the
    // descriptor of this reference's number. Raise err_type when the source's number differs, err_typeid
    // when the number has no descriptor and err_empty when the source has no
    // data; nothing is written then. A null place is skipped.
    void copyrvalue(rvalue_t const & source) const;
    void copylvalue(lvalue_t const & source) const;

private:
    void * data_;
    typeid_t tid_;
};

// A read-only typed address.
class KVN_API rvalue_t : public object_t {
public:
    constexpr rvalue_t() noexcept : data_(nullptr), tid_(tid_none) {}
    constexpr rvalue_t(void const * data, typeid_t tid) noexcept : data_(data), tid_(tid) {}
    template <plaintyped T>
    constexpr rvalue_t(T const & v) noexcept : data_(&v), tid_(typenum_v<T>) {}

    void const * getdata() const noexcept { return data_; }
    typeid_t gettypeid() const noexcept { return tid_; }
    bool isnone() const noexcept { return tid_ == tid_none; }
    bool hastype(typeid_t t) const noexcept { return tid_ == t; }
    void chkhastype(typeid_t t) const;
    // chkhastype(t), then the data pointer.
    void const * getas(typeid_t t) const {
        if (tid_ != t) raisetype();
        return data_;
    }

    template <systyped T>
    operator T const &() const {
        return *static_cast<T const *>(getas(typenum_v<T>));
    }

private:
    // Raises err_type.
    [[noreturn]] static void raisetype();

    void const * data_;
    typeid_t tid_;
};

inline rvalue_t lvalue_t::getrvalue() const noexcept { return rvalue_t(data_, tid_); }

// Typed series: a run of values of one type lying back to back, with its
// extent. Value i starts i element sizes (the descriptor's geteltsz) after
// the data pointer. A series owns nothing and is taken on trust: nothing
// compares the pointer with the extent.
class KVN_API lseries_t : public object_t {
public:
    constexpr lseries_t() noexcept : data_(nullptr), extent_(0), tid_(tid_none) {}
    template <systyped T>
    requires(!std::is_const_v<T>) constexpr lseries_t(T * data, std::uint32_t extent) noexcept
        : data_(data), extent_(extent), tid_(typenum_v<T>) {}

    void * getdata() const noexcept { return data_; }
    std::uint32_t getextent() const noexcept { return extent_; }
    typeid_t gettypeid() const noexcept { return tid_; }
    bool isnone() const noexcept { return tid_ == tid_none; }
    bool hastype(typeid_t t) const noexcept { return tid_ == t; }
    // Raises err_type unless the number is t, then err_empty when the data
    // pointer is null.
    void chkhastype(typeid_t t) const;
    // chkhastype(t), then the data pointer (never null).
    void * getas(typeid_t t) const;
    // The writable reference to value index, placed index element sizes
    // after the data pointer. Raises err_index unless index is below the
    // extent, then err_typeid when the number has no descriptor, then
    // err_empty when the run has no data.
    lvalue_t getvalueat(std::uint32_t index) const;

    // The typed run; raises as chkhastype with T's number.
    template <systyped T>
    operator T *() const {
        return static_cast<T *>(getas(typenum_v<T>));
    }

protected:
    // Any number, taken as it comes; the array presents its storage this way.
    constexpr lseries_t(typeid_t tid, void * data, std::uint32_t extent) noexcept
        : data_(data), extent_(extent), tid_(tid) {}

private:
    void * data_;
    std::uint32_t extent_;
    typeid_t tid_;
};

// A read-only typed series.
class KVN_API rseries_t : public object_t {
public:
    constexpr rseries_t() noexcept : data_(nullptr), extent_(0), tid_(tid_none) {}
    template <systyped T>
    constexpr rseries_t(T const * data, std::uint32_t extent) noexcept
        : data_(data), extent_(extent), tid_(typenum_v<T>) {}

    void const * getdata() const noexcept { return data_; }
    std::uint32_t getextent() const noexcept { return extent_; }
    typeid_t gettypeid() const noexcept { return tid_; }
    bool isnone() const noexcept { return tid_ == tid_none; }
    bool hastype(typeid_t t) const noexcept { return tid_ == t; }
    void chkhastype(typeid_t t) const;
    void const * getas(typeid_t t) const;
    rvalue_t getvalueat(std::uint32_t index) const;

    template <systyped T>
    operator T const *() const {
        return static_cast<T const *>(getas(typenum_v<T>));
    }

protected:
    constexpr rseries_t(typeid_t tid, void const * data, std::uint32_t extent) noexcept
        : data_(data), extent_(extent), tid_(tid) {}

private:
    void const * data_;
    std::uint32_t extent_;
    typeid_t tid_;
};

}  // namespace kvn

// The type identity members of a class numbered n: the static number, the
// virtual number of the most derived class and the conversions to typed
// references of this object, each overriding the one a base declares. A
// class none of whose bases declares them, the root of its hierarchy, uses
// KVN_ROOT_IDENTITY instead.
#define KVN_IDENTITY(n)                                                              \
public:                                                                              \
    static constexpr ::kvn::typeid_t getdt() noexcept { return ::kvn::typeid_t(n); } \
    ::kvn::typeid_t getvt() const override { return ::kvn::typeid_t(n); }            \
    operator ::kvn::lvalue_t() override { return ::kvn::lvalue_t(this, getdt()); }   \
    operator ::kvn::rvalue_t() const override { return ::kvn::rvalue_t(this, getdt()); }

// The same members for the root of a hierarchy, where they are first
// declared. Place first in the class body so the three virtual members come
// before the destructor.
#define KVN_ROOT_IDENTITY(n)                                                         \
public:                                                                              \
    static constexpr ::kvn::typeid_t getdt() noexcept { return ::kvn::typeid_t(n); } \
    virtual ::kvn::typeid_t getvt() const { return ::kvn::typeid_t(n); }             \
    virtual operator ::kvn::lvalue_t() { return ::kvn::lvalue_t(this, getdt()); }    \
    virtual operator ::kvn::rvalue_t() const { return ::kvn::rvalue_t(this, getdt()); }

// The same members for a plain record without a virtual table.
#define KVN_RECORD_IDENTITY(n)                                                       \
public:                                                                              \
    static constexpr ::kvn::typeid_t getdt() noexcept { return ::kvn::typeid_t(n); } \
    ::kvn::typeid_t getvt() const noexcept { return ::kvn::typeid_t(n); }            \
    operator ::kvn::lvalue_t() noexcept { return ::kvn::lvalue_t(this, getdt()); }   \
    operator ::kvn::rvalue_t() const noexcept { return ::kvn::rvalue_t(this, getdt()); }
