// A descriptor of the type tests: a type with no values and the direct bases
// it is given, registered only when a test asks for it. Its destructor does
// what every descriptor's does, revoking its own registration first, unless
// a test asks it to leave the registration for the base destructor to find.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "adt/types/adtddt.h"
#include "adt/types/adtref.h"
#include "adt/text/adtstr.h"

namespace kvntest {

class testcurator_t : public kvn::curator_t {
public:
    explicit testcurator_t(kvn::typeid_t t, std::initializer_list<kvn::typeid_t> bases = {})
        : curator_t(t), bases_(bases) {}
    ~testcurator_t() override {
        if (!keepsregistration_) curator_t::revoke(gettypeid(), *this);
    }

    // The process registry's services, for the tests to call directly.
    using curator_t::getvault;
    using curator_t::lock;
    using curator_t::regist;
    using curator_t::revoke;
    using curator_t::unlock;

    // Answers b for every index instead of ending the list of bases with 0.
    void setendlessbase(kvn::typeid_t b) { endless_ = b; }
    // The destructor then leaves the registration in place.
    void setkeepsregistration() { keepsregistration_ = true; }

    bool memsetable() const override { return false; }
    bool comparable() const override { return false; }
    bool serializable() const override { return false; }
    std::uint32_t geteltsz() const override { return 0; }
    kvn::lvalue_t geteltref(void * e) const override { return tolvalue(e, gettypeid()); }
    kvn::rvalue_t geteltval(void const * e) const override { return torvalue(e, gettypeid()); }
    void seteltval(void *, kvn::rvalue_t const &) override {}
    void zeroelt(void *) override {}
    void dtorelt(void *) override {}
    void ctorelt(void *) override {}
    void asgnelt(void *, void const *) override {}
    void clonelt(void *, void const *) override {}
    void initelt(void *, kvn::rvalue_t const &) override {}
    void swapelts(void *, void *) override {}
    kvn::bias_t testelts(kvn::srtorder_t, void const *, void const *) const override { return kvn::bias_t(); }
    kvn::bias_t testvalue(kvn::srtorder_t, void const *, kvn::rvalue_t const &) const override {
        return kvn::bias_t();
    }
    kvn::bias_t testvalues(kvn::srtorder_t, kvn::rvalue_t const &, kvn::rvalue_t const &) const override {
        return kvn::bias_t();
    }
    kvn::string_t gettypename() const override { return kvn::strhdl_t::init(u"ST", 2, 0); }
    kvn::typeid_t getbt(std::uint32_t i) const override {
        if (endless_ != kvn::tid_none) return endless_;
        return i < bases_.size() ? bases_[i] : kvn::tid_none;
    }
    kvn::ref_t makeinstance(bool) const override { KVN_RAISE(kvn::err_notimpl); }
    bool serialize(kvn::packetbuf_t &, kvn::rvalue_t const &, bool) const override { return false; }
    bool deserialize(kvn::packetbuf_t const &, kvn::lvalue_t const &, std::uint32_t &) const override {
        return false;
    }

private:
    std::vector<kvn::typeid_t> bases_;
    kvn::typeid_t endless_ = kvn::tid_none;
    bool keepsregistration_ = false;
};

// A registry of a test's own, apart from the process registry.
class testvault_t : public kvn::vault_t {
public:
    using vault_t::finalize;
    using vault_t::findcurator;
    using vault_t::initialize;
};

}  // namespace kvntest
