// Named synchronisation objects: code in different places of one process
// meets at the same atom, mutex, guard, condition, gate, semaphore, barrier
// or watch by agreeing on a name. Each named object is a typed handle on the
// object it holds, plus the name; constructing one looks the name up in the
// process-wide catalogue, where the first object registered under a name and
// class wins and every later one adopts it. Names are per class: a named
// mutex and a named gate of one name stay distinct. The names live in this
// process only; the registered objects last until the process ends.
//
// csect_t is a scoped critical section on a named guard: constructing it
// enters the guard of that name, destroying it leaves.
//
// A default-constructed named object holds nothing: every forwarded
// operation raises err_nilhdl.
#pragma once

#include "adt/handles/adttpl.h"
#include "adt/system/adtbar.h"
#include "adt/system/adtsem.h"
#include "adt/system/adtsyc.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace named {

// The catalogue's lookup: when (name, t) is registered, handle becomes the
// registered handle; otherwise handle is registered under it. When the
// catalogue's lock cannot be taken nothing is registered and handle is kept.
KVN_API void adopt(string_t const & name, typeid_t t, ref_t & handle);

}  // namespace named

// What every named class shares: the handle on an object of class T, the
// name, the lookup and the comparison by name. N is the named class's own
// type number, under which the catalogue keeps its objects.
template <class T, typeid_t N>
class KVN_API namedobj_t : public handle_t<T> {
public:
    string_t getname() const { return name_; }

    bias_t comparewith(namedobj_t const & other) const noexcept { return name_.comparewith(other.name_); }
    static bias_t compare(namedobj_t const & a, namedobj_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(namedobj_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(namedobj_t const & o) const noexcept { return !comparewith(o).eq(); }

protected:
    namedobj_t() noexcept = default;
    // A handle on a new copy of value (every handle on it shares the one
    // object), the name, then the lookup.
    namedobj_t(string_t const & name, T const & value) : handle_t<T>(value, true), name_(name) { lookup(); }
    namedobj_t(namedobj_t const & other) = default;
    namedobj_t & operator=(namedobj_t const & other) = default;
    ~namedobj_t() override = default;

    void lookup() { named::adopt(name_, N, *this); }

    // The held object; err_nilhdl for a nil handle.
    T & held() const {
        T const * p = this->getobjhdl(true);
        if (p == nullptr) KVN_RAISE(err_nilhdl);
        return const_cast<T &>(*p);
    }

private:
    string_t name_;
};

// The members of the type system every named class declares.
#define KVN_NAMED_MEMBERS(X)                                        \
    static constexpr bool memsetable() noexcept { return false; }   \
    static constexpr bool comparable() noexcept { return true; }    \
    static constexpr bool serializable() noexcept { return false; } \
    static X const & sample();                                      \
    X() noexcept = default;                                         \
    X(X const & other) = default;                                   \
    X & operator=(X const & other) = default;                       \
    ~X() override;

class KVN_API natom_t : public namedobj_t<atom_t, tid_natom> {
    KVN_IDENTITY(tid_natom)

public:
    KVN_NAMED_MEMBERS(natom_t)
    natom_t(string_t const & name, atom_t const & value) : namedobj_t(name, value) {}

    void const * getaddr() const { return held().getaddr(); }
    std::uint32_t getnumb() const { return held().getnumb(); }
    std::uint32_t increment() { return held().increment(); }
    std::uint32_t decrement() { return held().decrement(); }
    std::uint32_t offset(std::int32_t d) { return held().offset(d); }
    std::uint32_t exchange(std::uint32_t v) { return held().exchange(v); }
    void const * exchange(void const * a) { return held().exchange(a); }
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired) { return held().test(expected, desired); }
    void const * test(void const * expected, void const * desired) { return held().test(expected, desired); }
};

class KVN_API nmutex_t : public namedobj_t<mutex_t, tid_nmutex> {
    KVN_IDENTITY(tid_nmutex)

public:
    KVN_NAMED_MEMBERS(nmutex_t)
    nmutex_t(string_t const & name, mutex_t const & value) : namedobj_t(name, value) {}

    bool trylock() { return held().trylock(); }
    bool unlock() { return held().unlock(); }
    bool awaitlock() { return held().awaitlock(); }
    bool awaitlock(period_t const & limit) { return held().awaitlock(limit); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

class KVN_API nguard_t : public namedobj_t<guard_t, tid_nguard> {
    KVN_IDENTITY(tid_nguard)

public:
    KVN_NAMED_MEMBERS(nguard_t)
    nguard_t(string_t const & name, guard_t const & value) : namedobj_t(name, value) {}

    bool tryup() { return held().tryup(); }
    bool down() { return held().down(); }
    bool awaitup() { return held().awaitup(); }
    bool awaitup(period_t const & limit) { return held().awaitup(limit); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

class KVN_API ncond_t : public namedobj_t<cond_t, tid_ncond> {
    KVN_IDENTITY(tid_ncond)

public:
    KVN_NAMED_MEMBERS(ncond_t)
    ncond_t(string_t const & name, cond_t const & value) : namedobj_t(name, value) {}

    bool settrue() { return held().settrue(); }
    bool setfalse() { return held().setfalse(); }
    bool awaittrue() { return held().awaittrue(); }
    bool awaittrue(period_t const & limit) { return held().awaittrue(limit); }
    bool awaitfalse() { return held().awaitfalse(); }
    bool awaitfalse(period_t const & limit) { return held().awaitfalse(limit); }
    bool pulse() { return held().pulse(); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

class KVN_API ngate_t : public namedobj_t<gate_t, tid_ngate> {
    KVN_IDENTITY(tid_ngate)

public:
    KVN_NAMED_MEMBERS(ngate_t)
    ngate_t(string_t const & name, gate_t const & value) : namedobj_t(name, value) {}

    bool setopen() { return held().setopen(); }
    bool setclose() { return held().setclose(); }
    bool awaitopen() { return held().awaitopen(); }
    bool awaitopen(period_t const & limit) { return held().awaitopen(limit); }
    bool awaitclose() { return held().awaitclose(); }
    bool awaitclose(period_t const & limit) { return held().awaitclose(limit); }
    bool pulse() { return held().pulse(); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

class KVN_API nsema_t : public namedobj_t<sema_t, tid_nsema> {
    KVN_IDENTITY(tid_nsema)

public:
    KVN_NAMED_MEMBERS(nsema_t)
    nsema_t(string_t const & name, sema_t const & value) : namedobj_t(name, value) {}

    bool enter() { return held().enter(); }
    bool enter(period_t const & limit) { return held().enter(limit); }
    bool leave(std::uint32_t units) { return held().leave(units); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

class KVN_API nbarr_t : public namedobj_t<barr_t, tid_nbarr> {
    KVN_IDENTITY(tid_nbarr)

public:
    KVN_NAMED_MEMBERS(nbarr_t)
    nbarr_t(string_t const & name, barr_t const & value) : namedobj_t(name, value) {}

    bool awaitopen() { return held().awaitopen(); }
    bool awaitopen(period_t const & limit) { return held().awaitopen(limit); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

class KVN_API nwatch_t : public namedobj_t<watch_t, tid_nwatch> {
    KVN_IDENTITY(tid_nwatch)

public:
    KVN_NAMED_MEMBERS(nwatch_t)
    nwatch_t(string_t const & name, watch_t const & value) : namedobj_t(name, value) {}

    bool waitfor(date_t const & when) { return held().waitfor(when); }
    bool waitfor(period_t const & p) { return held().waitfor(p); }
    bool cancel() { return held().cancel(); }
    bool iscancelled() const { return held().iscancelled(); }
};

#undef KVN_NAMED_MEMBERS

// ---------------------------------------------------------------------------
// csect_t: enters the named guard of its name when made, leaves it when
// destroyed. The guard is re-entrant: nested sections of one name on one
// thread all enter, and the guard is free again after the last one ends.
class KVN_API csect_t : public nguard_t {
    KVN_IDENTITY(tid_csect)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static csect_t const & sample();

    // The named guard of the empty name; enters nothing.
    csect_t();
    // The named guard of name, entered without a time-out. A section that
    // cannot enter (no library thread object, a cancelled guard) is left
    // unentered when quiet, and otherwise raises err_access.
    csect_t(string_t const & name, bool quiet);
    // The same guard; the copy has not entered it, so that each hold is
    // given back exactly once, by the section that took it.
    csect_t(csect_t const & other);
    // Leaves this section's guard when entered, then as the copy.
    csect_t & operator=(csect_t const & other);
    ~csect_t() override;

    bool islockd() const noexcept { return islockd_; }
    explicit operator bool() const noexcept { return islockd_; }
    bool isquiet() const noexcept { return quiet_; }

private:
    bool islockd_;
    bool quiet_;
};

}  // namespace kvn
