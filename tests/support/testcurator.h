// The descriptors the tests make for themselves. A test's own element type is
// described under a number the test picks when it builds the descriptor, so
// one C++ type can stand for several numbers with different flags (a
// serialisable, comparable probe and a sealed one). The element operations
// are the generated descriptors' own; what a test chooses is the number, the
// two flags, the direct bases and when the descriptor is registered. Its
// destructor does what every descriptor's does, revoking its own
// registration first, unless a test asks it to leave the registration for
// the base destructor to find.
#pragma once

#include <initializer_list>
#include <new>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtstr.h"
#include "registry/adtgen.h"

namespace kvntest {

// An element with nothing in it, for descriptors that only take part in
// registration and base walks.
struct novalue_t {};

// The descriptor of E under number t. E is built, copied, assigned and
// destroyed as a C++ object; a comparable descriptor orders elements by E's
// static compare(a, b) and a serialisable one writes them by E's members
// serialize(pb, append) and deserialize(pb, pos), as the library's classes
// do. An E without them is never ordered (undetermined) or written (false).
template <class E>
class curatorof_t : public kvn::gen::elementdesc_t<curatorof_t<E>, E> {
    using elements_t = kvn::gen::elementdesc_t<curatorof_t, E>;
    friend elements_t;

public:
    // Not registered: a test registers it itself (or builds registeredof_t).
    explicit curatorof_t(kvn::typeid_t t, bool serial = false, bool ordered = false)
        : elements_t(t), serial_(serial), ordered_(ordered) {}
    ~curatorof_t() override {
        if (!keepsregistration_) kvn::curator_t::revoke(this->gettypeid(), *this);
    }

    // The element at an address.
    using elements_t::at;

    // The process registry's services, for the tests to call directly.
    using kvn::curator_t::getvault;
    using kvn::curator_t::lock;
    using kvn::curator_t::regist;
    using kvn::curator_t::revoke;
    using kvn::curator_t::unlock;

    // The direct bases getbt answers, in order; none at first.
    void setbases(std::initializer_list<kvn::typeid_t> bases) { bases_.assign(bases); }
    // Answers b for every index instead of ending the list of bases with 0.
    void setendlessbase(kvn::typeid_t b) { endless_ = b; }
    // The destructor then leaves the registration in place.
    void setkeepsregistration() { keepsregistration_ = true; }

    bool memsetable() const override { return false; }
    bool comparable() const override { return ordered_; }
    bool serializable() const override { return serial_; }

    // A default E, assigned over the element or built on raw storage.
    void zeroelt(void * elt) override { at(elt) = E(); }
    void ctorelt(void * elt) override { ::new (elt) E(); }
    void swapelts(void * a, void * b) override {
        E held(at(a));
        at(a) = at(b);
        at(b) = held;
    }

    // The name every type of the other deliverables answers.
    kvn::string_t gettypename() const override { return kvn::strhdl_t::init(u"ST", 2, 0); }
    kvn::typeid_t getbt(std::uint32_t i) const override {
        if (endless_ != kvn::tid_none) return endless_;
        return i < bases_.size() ? bases_[i] : kvn::tid_none;
    }
    kvn::ref_t makeinstance(bool) const override { KVN_RAISE(kvn::err_notimpl); }

    bool serialize(kvn::packetbuf_t & pb, kvn::rvalue_t const & value, bool append) const override {
        E const & v = at(kvn::gen::argdata(value, this->gettypeid()));
        if constexpr (writable) {
            return serial_ && v.serialize(pb, append);
        } else {
            (void)v, (void)pb, (void)append;
            return false;
        }
    }
    bool deserialize(kvn::packetbuf_t const & pb, kvn::lvalue_t const & target, std::uint32_t & pos) const override {
        E & v = at(kvn::gen::argdata(target, this->gettypeid()));
        if constexpr (writable) {
            return serial_ && v.deserialize(pb, pos);
        } else {
            (void)v, (void)pb, (void)pos;
            return false;
        }
    }

protected:
    // E's order when the descriptor is comparable; undetermined otherwise.
    kvn::bias_t cmp(E const & a, E const & b) const {
        if constexpr (orderable) {
            if (ordered_) return E::compare(a, b);
        }
        (void)a, (void)b;
        return kvn::bias_t();
    }

private:
    static constexpr bool orderable = requires(E const & e) { E::compare(e, e); };
    static constexpr bool writable =
        requires(E & e, E const & c, kvn::packetbuf_t & pb, kvn::packetbuf_t const & in, std::uint32_t & pos) {
        c.serialize(pb, true);
        e.deserialize(in, pos);
    };

    bool serial_;
    bool ordered_;
    std::vector<kvn::typeid_t> bases_;
    kvn::typeid_t endless_ = kvn::tid_none;
    bool keepsregistration_ = false;
};

// curatorof_t<E>, registered in the process registry from its start to its
// end. Its end raises nothing (the registration is revoked before the base
// destructor looks for it), so fixtures can hold one.
template <class E>
class registeredof_t : public curatorof_t<E> {
public:
    registeredof_t(kvn::typeid_t t, bool serial, bool ordered) : curatorof_t<E>(t, serial, ordered) {
        this->regist(*this);
    }
    ~registeredof_t() noexcept override = default;
};

// A descriptor whose elements hold nothing, with the number and the bases
// it is given.
using testcurator_t = curatorof_t<novalue_t>;

// A registry of a test's own, apart from the process registry.
class testvault_t : public kvn::vault_t {
public:
    using vault_t::finalize;
    using vault_t::findcurator;
    using vault_t::initialize;
};

}  // namespace kvntest
