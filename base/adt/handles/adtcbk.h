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

#include <atomic>
#include <cstdint>

#include "adt/containers/adtuni.h"

namespace kvn {

class KVN_API callback_t : public system_t {
    KVN_ROOT_IDENTITY(tid_callback)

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

    // What an entry keeps beside its cookie so that its calls need not count
    // the cookie's block. The first thread to call the entry with a cookie in
    // a block becomes its lender: it keeps one share of the block (the spare)
    // between its calls and hands that share to each call as the handler's
    // copy, so its calls change no count. Other threads, and calls nested in
    // a call of the same entry, count a share of their own. Only the lender
    // touches the spare; a copy of the bookkeeping starts with none.
    struct callframe_t;
    class KVN_API lender_t {
    public:
        lender_t() noexcept = default;
        lender_t(lender_t const &) noexcept {}
        lender_t & operator=(lender_t const &) noexcept { return *this; }
        // Drops the spare; a call of the lender under way (a handler that
        // destroys its own callback) is told to drop its share itself.
        ~lender_t();

    private:
        friend class callback_t;
        // The lender's thread number, 0 until the first call with a block.
        std::atomic<std::uint64_t> owner_{0};
        // 0, the word of the block the spare is a share of, or the address
        // of the lender's call under way with bit 0 set.
        std::uintptr_t spare_ = 0;
    };

    // One call under way of an entry: whether its share is the spare, and
    // the entry's bookkeeping (null once the entry is gone).
    struct alignas(8) callframe_t {
        lender_t * lender = nullptr;
        bool spare = false;
    };

    // The number of the calling thread (never 0), given on its first call.
    static std::uint64_t threadnumber() noexcept { return thisthread_ != 0 ? thisthread_ : newthreadnumber(); }
    static std::uint64_t newthreadnumber() noexcept;
    [[gnu::tls_model("initial-exec")]] static constinit thread_local std::uint64_t thisthread_;

    // One call of an entry of a routing callback: the handler (invoke) sees
    // its own copy of the entry's cookie; an entry not set answers false, and
    // so does any exception on the way. The copy is a share of the stored
    // block (the lender's spare, or one counted for the call), so replacing
    // the cookie, or destroying the callback, during the call leaves the
    // handler's copy whole.
    template <class G>
    [[gnu::always_inline]] static bool callentry(bool isset, union_t const & cookie, lender_t & lender,
                                                 G && invoke) noexcept {
        if (!isset) return false;
        std::uint64_t const w = cookie.loadword();
        if (union_t::blockof(w) == nullptr) {
            // Empty, or a value held in the word itself: the copy counts
            // nothing.
            union_t copy;
            copy.setword(w);
            return guarded(invoke, copy);
        }
        callframe_t frame;
        union_t copy;
        if (lender.owner_.load(std::memory_order_relaxed) == threadnumber() && lender.spare_ == w)
            copy.setword(lendspare(lender, frame, w));
        else
            copy.setword(borrow(cookie, lender, frame));
        bool const answer = guarded(invoke, copy);
        if (frame.spare && frame.lender != nullptr) {
            // The share goes back to the spare when the handler left its copy
            // as it was; otherwise the copy's own end releases what it holds.
            std::uint64_t const now = copy.getword();
            frame.lender->spare_ = now == w ? now : 0;
            if (now == w) copy.setword(0);
        }
        return answer;
    }

    // The handler's answer, false for any exception.
    template <class G>
    [[gnu::always_inline]] static bool guarded(G & invoke, union_t & copy) noexcept {
        try {
            return invoke(copy);
        } catch (...) {
            return false;
        }
    }

    // Stores cookie (a copy of it) as an entry's cookie, atomically for calls
    // on other threads. The old cookie's share is dropped after the exchange;
    // a call under way keeps its own.
    static void publish(union_t & stored, lender_t & lender, union_t const & cookie) noexcept;

private:
    static std::uint64_t lendspare(lender_t & lender, callframe_t & frame, std::uint64_t w) noexcept {
        frame.lender = &lender;
        frame.spare = true;
        lender.spare_ = reinterpret_cast<std::uintptr_t>(&frame) | 1;
        return w;
    }
    // The slow way in: a share counted under the cookie's lock, which the
    // lender keeps as its new spare.
    static std::uint64_t borrow(union_t const & cookie, lender_t & lender, callframe_t & frame) noexcept;
};

// Routes each entry to a plain function. A new callback has every entry
// empty (no handler, empty cookie), and an empty entry answers false.
//
// A call hands the handler its own copy of the entry's cookie, so a handler
// that changes its cookie argument leaves the stored cookie as it was, and
// one that replaces the stored cookie or destroys the callback keeps a whole
// copy to the end of its call. Nothing a handler throws leaves the call: any
// exception becomes the answer false.
//
// Setters may run while other threads call the callback (a call sees the
// old or the new handler, and the old or the new cookie). The thread that
// calls an entry first keeps one share of a cookie held in a block between
// its calls (the cookie's getrefc counts it) until that cookie is replaced
// on that thread, that thread's next call finds another cookie, or the
// callback goes.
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

    // One entry: its cookie and its handler (null when unset), and what the
    // calls keep about the cookie.
    template <class F>
    struct cbslot_t {
        union_t cookie;
        F function = nullptr;
        lender_t lender;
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
            assignslot(table_.perf, other.table_.perf);
            assignslot(table_.exec, other.table_.exec);
            assignslot(table_.query, other.table_.query);
            assignslot(table_.notify, other.table_.notify);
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

    // The stored cookie of an entry, and whether it has a handler. The union
    // is the stored one itself: read it while no setter runs.
    union_t const & getcookie(cbentry_t e) const noexcept;
    bool hashandler(cbentry_t e) const noexcept;

protected:
    // The entries, reached through callback_t or the calling forms.
    bool perform(std::uint32_t id) override {
        return call(table_.perf, [&](perfcb_t f, union_t & c) { return f(id, c); });
    }
    bool notify(std::uint32_t id, rvalue_t const & in) override {
        return call(table_.notify, [&](notifycb_t f, union_t & c) { return f(id, c, in); });
    }
    bool query(std::uint32_t id, lvalue_t const & out) override {
        return call(table_.query, [&](querycb_t f, union_t & c) { return f(id, c, out); });
    }
    bool execute(std::uint32_t id, rvalue_t const & in, lvalue_t const & out) override {
        return call(table_.exec, [&](execcb_t f, union_t & c) { return f(id, c, in, out); });
    }

    bool packextra(packetbuf_t & pb, bool append) const override { return callback_t::packextra(pb, append); }
    bool unpackextra(packetbuf_t const & pb, std::uint32_t & pos) override { return callback_t::unpackextra(pb, pos); }

private:
    // The handler is read and written atomically, so a setter may run while
    // other threads call the entry: such a call sees the old or the new
    // handler and the old or the new cookie.
    template <class F>
    static std::atomic_ref<F> handlerof(cbslot_t<F> const & slot) noexcept {
        return std::atomic_ref<F>(const_cast<F &>(slot.function));
    }
    template <class F>
    static void setslot(cbslot_t<F> & slot, F f, union_t const * cookie) noexcept {
        handlerof(slot).store(f, std::memory_order_release);
        if (cookie != nullptr) publish(slot.cookie, slot.lender, *cookie);
    }
    template <class F>
    static void assignslot(cbslot_t<F> & slot, cbslot_t<F> const & from) noexcept {
        setslot(slot, handlerof(from).load(std::memory_order_acquire), &from.cookie);
    }

    // An entry is set once it has a handler.
    template <class F, class G>
    [[gnu::always_inline]] static bool call(cbslot_t<F> & slot, G && invoke) noexcept {
        F const f = handlerof(slot).load(std::memory_order_acquire);
        return callentry(f != nullptr, slot.cookie, slot.lender, [&](union_t & c) { return invoke(f, c); });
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
        lender_t lender;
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
        auto & s = table_.perf;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c); });
    }
    bool notify(std::uint32_t id, rvalue_t const & in) override {
        auto & s = table_.notify;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c, in); });
    }
    bool query(std::uint32_t id, lvalue_t const & out) override {
        auto & s = table_.query;
        return call(s, [&](union_t & c) { return (s.target->*s.function)(id, c, out); });
    }
    bool execute(std::uint32_t id, rvalue_t const & in, lvalue_t const & out) override {
        auto & s = table_.exec;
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
        if (cookie != nullptr) publish(slot.cookie, slot.lender, *cookie);
    }

    // An entry is set once it has both target and member function.
    template <class F, class G>
    [[gnu::always_inline]] static bool call(cbtslot_t<F> & slot, G && invoke) noexcept {
        return callentry(slot.target != nullptr && slot.function != nullptr, slot.cookie, slot.lender, invoke);
    }

    CBTTABLE table_;
};

}  // namespace kvn
