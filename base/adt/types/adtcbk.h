// Callbacks: the objects through which a worker calls back its owner without
// knowing the owner's class. callback_t is the interface of four entries,
// each called with a command number the caller chooses: perform (nothing
// more), notify (a value handed over), query (a value to fill) and execute
// (both). stdcbk_t routes each entry to a plain function, udfcbk_t<T> to a
// member function of an owner of class T; each entry keeps a cookie, a union
// handed to the handler on every call.
//
// Callbacks hold a virtual table and counted cookies, so they are never
// copied or cleared as raw bytes.
#pragma once

#include "adt/containers/adtuni.h"

namespace kvn {

class KVN_API callback_t : public system_t {
    KVN_IDENTITY(tid_callback)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared default callback.
    static callback_t const & sample();

    callback_t() noexcept = default;
    callback_t(callback_t const &) noexcept = default;
    callback_t & operator=(callback_t const &) noexcept = default;
    virtual ~callback_t();

    // The entries. Each answers true when it handled the command. Here none
    // is implemented: each raises err_notimpl.
    virtual bool perform(std::uint32_t id);
    virtual bool notify(std::uint32_t id, rvalue_t const & in);
    virtual bool query(std::uint32_t id, lvalue_t const & out);
    virtual bool execute(std::uint32_t id, rvalue_t const & in, lvalue_t const & out);

    // The calling forms, one per entry: the id alone reaches perform, with
    // an rvalue_t notify, with an lvalue_t query, with both execute.
    bool operator()(std::uint32_t id) { return perform(id); }
    bool operator()(std::uint32_t id, rvalue_t const & in) { return notify(id, in); }
    bool operator()(std::uint32_t id, lvalue_t const & out) { return query(id, out); }
    bool operator()(std::uint32_t id, rvalue_t const & in, lvalue_t const & out) { return execute(id, in, out); }

    // Callbacks have no order: any two compare undetermined.
    static bias_t compare(callback_t const &, callback_t const &) noexcept { return bias_t(cmp_nd); }
    bias_t comparewith(callback_t const &) const noexcept { return bias_t(cmp_nd); }

    // The serial form is what the class's extra hooks write; a plain
    // callback has none (nothing written or read, true, in either mode).
    bool serialize(packetbuf_t & pb, bool append) const { return packextra(pb, append); }
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return unpackextra(pb, pos); }

protected:
    // The hooks through which a derived class adds its own data to the serial
    // form. Here: nothing, true.
    virtual bool packextra(packetbuf_t & pb, bool append) const;
    virtual bool unpackextra(packetbuf_t const & pb, std::uint32_t & pos);

    // One call of an entry of a routing callback: the handler (invoke) sees
    // a copy of the entry's cookie; an entry not set answers false, and so
    // does any exception on the way.
    template <class G>
    static bool callentry(bool isset, union_t const & cookie, G && invoke) noexcept {
        try {
            if (!isset) return false;
            union_t copy(cookie);
            return invoke(copy);
        } catch (...) {
            return false;
        }
    }
};

// Routes each entry to a plain function. A new callback has every entry
// empty (no handler, empty cookie), and an empty entry answers false.
//
// A call copies the entry's cookie and hands the copy to the handler, so a
// handler that changes its cookie argument leaves the stored cookie as it
// was. Nothing a handler throws leaves the call: any exception becomes the
// answer false.
class KVN_API stdcbk_t : public callback_t {
    KVN_IDENTITY(tid_stdcbk)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static stdcbk_t const & sample();

    // The handlers, by entry; every one answers whether it handled the call.
    using perfcb_t = bool (*)(std::uint32_t id, union_t & cookie);
    using execcb_t = bool (*)(std::uint32_t id, union_t & cookie, rvalue_t const & in, lvalue_t const & out);
    using querycb_t = bool (*)(std::uint32_t id, union_t & cookie, lvalue_t const & out);
    using notifycb_t = bool (*)(std::uint32_t id, union_t & cookie, rvalue_t const & in);

    // The entries of the table, in its order.
    enum cbentry_t : std::uint32_t { PERFCB = 0, EXECCB = 1, QUERYCB = 2, NOTIFYCB = 3 };

    // One entry: its cookie and its handler (null when unset).
    template <class F>
    struct cbslot_t {
        union_t cookie;
        F function = nullptr;
    };

    // The table: the four entries in their fixed order.
    struct CBTABLE {
        cbslot_t<perfcb_t> perf;
        cbslot_t<execcb_t> exec;
        cbslot_t<querycb_t> query;
        cbslot_t<notifycb_t> notify;
    };

    stdcbk_t() noexcept = default;
    // A copy starts with every entry empty: handlers belong to the callback
    // they were set on, and so does every copy the type's descriptor makes.
    stdcbk_t(stdcbk_t const & other) noexcept : callback_t(other) {}
    // Takes every entry, handlers and cookies, from other.
    stdcbk_t & operator=(stdcbk_t const & other) noexcept {
        if (this != &other) {
            callback_t::operator=(other);
            table_ = other.table_;
        }
        return *this;
    }
    virtual ~stdcbk_t();

    // Each setter stores the handler in its entry (null clears it) and, when
    // cookie is not null, assigns *cookie to the entry's cookie; a null
    // cookie leaves the stored one as it was.
    void setonperform(perfcb_t f, union_t const * cookie) noexcept { setslot(table_.perf, f, cookie); }
    void setonexecute(execcb_t f, union_t const * cookie) noexcept { setslot(table_.exec, f, cookie); }
    void setonquery(querycb_t f, union_t const * cookie) noexcept { setslot(table_.query, f, cookie); }
    void setonnotify(notifycb_t f, union_t const * cookie) noexcept { setslot(table_.notify, f, cookie); }

    // The stored cookie of an entry, and whether it has a handler.
    union_t const & getcookie(cbentry_t e) const noexcept;
    bool hashandler(cbentry_t e) const noexcept;

protected:
    // The entries, reached through callback_t or the calling forms.
    bool perform(std::uint32_t id) override {
        return call(table_.perf, [&](union_t & c) { return table_.perf.function(id, c); });
    }
    bool notify(std::uint32_t id, rvalue_t const & in) override {
        return call(table_.notify, [&](union_t & c) { return table_.notify.function(id, c, in); });
    }
    bool query(std::uint32_t id, lvalue_t const & out) override {
        return call(table_.query, [&](union_t & c) { return table_.query.function(id, c, out); });
    }
    bool execute(std::uint32_t id, rvalue_t const & in, lvalue_t const & out) override {
        return call(table_.exec, [&](union_t & c) { return table_.exec.function(id, c, in, out); });
    }

    bool packextra(packetbuf_t & pb, bool append) const override { return callback_t::packextra(pb, append); }
    bool unpackextra(packetbuf_t const & pb, std::uint32_t & pos) override { return callback_t::unpackextra(pb, pos); }

private:
    template <class F>
    static void setslot(cbslot_t<F> & slot, F f, union_t const * cookie) noexcept {
        slot.function = f;
        if (cookie != nullptr) slot.cookie = *cookie;
    }

    // An entry is set once it has a handler.
    template <class F, class G>
    static bool call(cbslot_t<F> const & slot, G && invoke) noexcept {
        return callentry(slot.function != nullptr, slot.cookie, invoke);
    }

    CBTABLE table_;
};

// Routes each entry to a member function of an owner object of class T. It
// keeps callback_t's number: the owner carries its own identity.
//
// Each entry holds its target (the owner), its cookie and its member
// function; an entry answers false unless both target and function are set.
// Construction and copy construction leave every entry empty, and assignment
// leaves the entries as they are: entries aim at one owner object, so the
// owner fills them in each of its constructors, aimed at itself. As with
// stdcbk_t, the handler sees a copy of the cookie and no exception escapes.
template <class T>
class udfcbk_t : public callback_t {
public:
    using perfcbt_t = bool (T::*)(std::uint32_t id, union_t & cookie);
    using execcbt_t = bool (T::*)(std::uint32_t id, union_t & cookie, rvalue_t const & in, lvalue_t const & out);
    using querycbt_t = bool (T::*)(std::uint32_t id, union_t & cookie, lvalue_t const & out);
    using notifycbt_t = bool (T::*)(std::uint32_t id, union_t & cookie, rvalue_t const & in);

    enum cbtentry_t : std::uint32_t { PERFCBT = 0, EXECCBT = 1, QUERYCBT = 2, NOTIFYCBT = 3 };

    template <class F>
    struct cbtslot_t {
        T * target = nullptr;
        union_t cookie;
        F function = nullptr;
    };

    struct CBTTABLE {
        cbtslot_t<perfcbt_t> perf;
        cbtslot_t<execcbt_t> exec;
        cbtslot_t<querycbt_t> query;
        cbtslot_t<notifycbt_t> notify;
    };

    udfcbk_t() noexcept = default;
    udfcbk_t(udfcbk_t const & other) noexcept : callback_t(other) {}
    udfcbk_t & operator=(udfcbk_t const & other) noexcept {
        callback_t::operator=(other);
        return *this;
    }
    ~udfcbk_t() override = default;

    // Each setter stores target and function in its entry (null clears
    // them) and, when cookie is not null, assigns *cookie to its cookie.
    void setonperform(T * target, perfcbt_t f, union_t const * cookie) noexcept {
        setslot(table_.perf, target, f, cookie);
    }
    void setonexecute(T * target, execcbt_t f, union_t const * cookie) noexcept {
        setslot(table_.exec, target, f, cookie);
    }
    void setonquery(T * target, querycbt_t f, union_t const * cookie) noexcept {
        setslot(table_.query, target, f, cookie);
    }
    void setonnotify(T * target, notifycbt_t f, union_t const * cookie) noexcept {
        setslot(table_.notify, target, f, cookie);
    }

    bool perform(std::uint32_t id) override {
        auto const & s = table_.perf;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c); });
    }
    bool notify(std::uint32_t id, rvalue_t const & in) override {
        auto const & s = table_.notify;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c, in); });
    }
    bool query(std::uint32_t id, lvalue_t const & out) override {
        auto const & s = table_.query;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c, out); });
    }
    bool execute(std::uint32_t id, rvalue_t const & in, lvalue_t const & out) override {
        auto const & s = table_.exec;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c, in, out); });
    }

protected:
    bool packextra(packetbuf_t & pb, bool append) const override { return callback_t::packextra(pb, append); }
    bool unpackextra(packetbuf_t const & pb, std::uint32_t & pos) override { return callback_t::unpackextra(pb, pos); }

private:
    template <class F>
    static void setslot(cbtslot_t<F> & slot, T * target, F f, union_t const * cookie) noexcept {
        slot.target = target;
        slot.function = f;
        if (cookie != nullptr) slot.cookie = *cookie;
    }

    // An entry is set once it has both target and member function.
    template <class F, class G>
    static bool call(cbtslot_t<F> const & slot, G && invoke) noexcept {
        return callentry(slot.target != nullptr && slot.function != nullptr, slot.cookie, invoke);
    }

    CBTTABLE table_;
};

}  // namespace kvn
