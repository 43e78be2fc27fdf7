// An attribute class for the tests of the HTML element model: the base
// attribute writes its label alone, so the tests derive one that has an
// identifier of its choosing and writes a string value. It is registered
// under a number of the other deliverables' range, so that attribute
// handles hold it as it is.
#pragma once

#include "adt/handles/adttpl.h"
#include "net/nethtm.h"
#include "registry/adtgen.h"

namespace htmlkit {

class textattr_t : public kvn::htmlprop_t {
    KVN_IDENTITY(kvn::typeid_t(3040))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static textattr_t const & sample() {
        static textattr_t const s;
        return s;
    }
    static kvn::bias_t compare(textattr_t const & a, textattr_t const & b) { return a.comparewith(b); }

    textattr_t() = default;
    // The attribute id holding value; a value that is not a string writes
    // the label alone.
    textattr_t(kvn::htmlpid_t id, kvn::rvalue_t const & value) {
        setrawid(id);
        setdataval(value);
    }
    explicit textattr_t(kvn::htmlpid_t id) { setrawid(id); }

    // The class's descriptor, registered on first use.
    static void registerit() { static kvn::valuedesc_t<textattr_t, kvn::htmlprop_t> const desc; }

protected:
    bool convert(kvn::rvalue_t const & v, kvn::htmlelem_t const &, kvn::string_t & out) const override {
        if (!v.hastype(kvn::tid_string)) return false;
        out = static_cast<kvn::string_t const &>(v);
        return true;
    }
};

// A handle on a new attribute of id with the string value, or with no value.
inline kvn::htmlprop_p attr(kvn::htmlpid_t id, kvn::string_t const & value) {
    textattr_t::registerit();
    return kvn::htmlprop_p(textattr_t(id, kvn::rvalue_t(value)), true);
}
inline kvn::htmlprop_p attr(kvn::htmlpid_t id) {
    textattr_t::registerit();
    return kvn::htmlprop_p(textattr_t(id), true);
}

// A handle on a new element of tag e named name, with a grade-1 list.
inline kvn::htmlelem_p elem(kvn::htmleid_t e, kvn::string_t const & name) {
    kvn::htmlelem_t x(name, 1);
    x.reset(e);
    x.graduate(1);
    return kvn::htmlelem_p(x, true);
}

}  // namespace htmlkit
