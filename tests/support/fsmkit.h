// What the state-machine tests share: symbols, states and scripts built in
// one line, and an action that writes every hook it sees into one log (and
// can refuse one hook), registered in the user-defined range for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/text/adtfsm.h"
#include "kvnensure.h"
#include "registry/adtgen.h"

namespace kvntest {

// A symbol: a one-character string.
inline kvn::union_t sym(char c) {
    char const t[2] = {c, 0};
    return kvn::union_t(kvn::rvalue_t(kvn::string_t(kvn::strhdl_t::init(t, 1, 0))));
}

inline kvn::fmstate_t st(std::uint32_t no) { return kvn::fmstate_t(no, kvn::string_t()); }

inline kvn::fmrule_t rule(std::uint32_t from, std::uint32_t to, char c) {
    return c == 0 ? kvn::fmrule_t(st(from), st(to)) : kvn::fmrule_t(st(from), st(to), sym(c));
}

// The script that accepts only c.
inline kvn::fmscript_t single(char c) {
    kvn::fmscript_t s;
    s.makesingle(sym(c));
    return s;
}

// The state numbers of a set of states, in order.
inline std::vector<std::uint32_t> numbers(kvn::binset_t const & states) {
    std::vector<std::uint32_t> out;
    if (states.getsize() == 0) return out;
    kvn::stack_t walk = states.incrstart();
    kvn::rvalue_t v;
    while (states.incrnext(walk, v)) out.push_back(static_cast<kvn::fmstate_t const &>(v).getstateno());
    return out;
}

// The rules as "source>sink:label" texts, in order ('-' for the empty label).
inline std::vector<std::string> rules(kvn::fmscript_t const & s) {
    std::vector<std::string> out;
    if (s.countrules() == 0) return out;
    kvn::stack_t walk = s.getrules().incrstart();
    kvn::rvalue_t v;
    while (s.getrules().incrnext(walk, v)) {
        kvn::fmrule_t const & r = v;
        std::string label = "-";
        if (r.hasdata()) {
            kvn::string_t const & t = r.getvalue();
            label = std::string(1, char(t[0]));
        }
        out.push_back(std::to_string(r.getsource().getstateno()) + ">" + std::to_string(r.getsink().getstateno()) +
                      ":" + label);
    }
    return out;
}

// Writes "e<n>", "l<n>" and "t<n><m>" for every enter, leave and transit
// into the log; the hook named by refuse ("e3", ...) answers false.
class logaction_t : public kvn::fmaction_t {
    KVN_IDENTITY(3070)

public:
    static logaction_t const & sample() {
        static logaction_t const a;
        return a;
    }

    static inline std::string log;
    static inline std::string refuse;

    bool transit(kvn::fmrule_t const & r) const override {
        return note("t" + std::to_string(r.getsource().getstateno()) + std::to_string(r.getsink().getstateno()));
    }
    bool enter(kvn::fmstate_t const & s) const override { return note("e" + std::to_string(s.getstateno())); }
    bool leave(kvn::fmstate_t const & s) const override { return note("l" + std::to_string(s.getstateno())); }

private:
    static bool note(std::string const & what) {
        log += what + " ";
        return what != refuse;
    }
};

// Registers the logging action for the test and clears the log.
class FsmActions : public ::testing::Test {
protected:
    void SetUp() override {
        logaction_t::log.clear();
        logaction_t::refuse.clear();
    }
    static kvn::fmaction_p action() { return kvn::fmaction_p(logaction_t(), false); }
    static kvn::fmstate_t acting(std::uint32_t no) {
        kvn::fmstate_t s = st(no);
        s.setaction(action());
        return s;
    }
    static kvn::fmrule_t acting(std::uint32_t from, std::uint32_t to, char c) {
        kvn::fmrule_t r(acting(from), acting(to), sym(c));
        r.setaction(action());
        return r;
    }

private:
    ensured_t<kvn::valuedesc_t<logaction_t, kvn::fmaction_t>> descriptor_;
};

}  // namespace kvntest
