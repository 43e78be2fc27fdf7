// Reading state-machine states, rules and scripts from packets. checkreads
// holds every read to the form the class writes; an accepted script is then
// checked, built on and run, all of which must end and never crash,
// whatever its rules and states.
#include "adt/containers/adtvnt.h"
#include "adt/text/adtfsm.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

// The switch below uses a single choice, in.choice(0), and each seed passes make a list of one
// number, so this size, the choices read and the seeds must change together.
constexpr std::uint32_t headsize = 3;

// The zero in t ends the text, so init sees a string of exactly one character.
union_t sym(char c) {
    char const t[2] = {c, 0};
    return union_t(rvalue_t(string_t(strhdl_t::init(t, 1, 0))));
}

void use(fmscript_t const & s) {
    (void)s.isfinite();
    (void)s.iscomplete();
    (void)s.isambiguous();
    (void)s.isuniversal();
    (void)s.getreachables();
    // s is const and the steps below rebuild the script in place, so they work on a copy.
    fmscript_t copy(s);
    variant_t v;
    v.appenditem(sym('x'));
    // An empty value between two symbols makes the run meet an input that is no string.
    v.appenditem(union_t());
    v.appenditem(sym('y'));
    (void)copy.run(v);
    fmctx_t ctx;
    bool done = false;
    // ctx is stepped only once stepstart has accepted it; the second step is taken even if the
    // first has set done.
    if (copy.stepstart(true, ctx)) {
        copy.step(sym('x'), ctx, done);
        copy.step(union_t(), ctx, done);
    }
    try {
        copy.prune();
        fmscript_t other;
        other.makesingle(sym('x'));
        // Each call builds on the result of the one before: from the pruned script s comes (s|x),
        // then (s|x)x, then the loop over that, which the last run goes through.
        copy.makeunion(other);
        copy.makecatn(other);
        copy.makestarloop();
        (void)copy.run(v);
    } catch (kvn::error_t const &) {}
}

fmscript_t star() {
    fmscript_t s;
    s.makesingle(sym('x'));
    // The script is its own argument here, so makecatn has to read its operand while changing it;
    // x becomes xx, and the loop then repeats pairs.
    s.makecatn(s);
    s.makestarloop();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    fuzzinput_t const in(data, size, headsize);
    // The remainder gives every choice a case: 7 % 3 is 1 and reads a rule, 8 % 3 is 2 and reads a
    // script.
    switch (in.choice(0) % 3) {
        case 0:
            checkreads(member<fmstate_t>(tid_fmstate), in.packet(), in.pos());
            return 0;
        case 1:
            checkreads(member<fmrule_t>(tid_fmrule), in.packet(), in.pos());
            return 0;
        default:
            break;
    }
    checkreads(member<fmscript_t>(tid_fmscript), in.packet(), in.pos());
    fmscript_t s;
    std::uint32_t pos = in.pos();
    // A library error from the read or from use is an accepted outcome; any other exception leaves
    // the function.
    try {
        if (s.deserialize(in.packet(), pos)) use(s);
    } catch (kvn::error_t const &) {}
    return 0;
}

// States, rules and scripts as the library writes them, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    fmstate_t state(3, strhdl_t::init("three", 1, 0));
    // The data is set before r is built, so the rule starts from a state that carries a value.
    state.setdata(union_t(rvalue_t(std::int32_t(5))));
    fmrule_t const r(state, fmstate_t(4, string_t()), sym('z'));
    fmscript_t const s = star();
    for (byteorder_t order : orders) {
        // The number in braces is the choice the switch above takes, 0 for states, 1 for rules and
        // 2 for scripts; a default-built object follows the filled one in the same packet.
        out.push_back(fuzzinput_t::make(order, 0, {0}, packed(order, [&](packetbuf_t & pb) {
                                            return state.serialize(pb, true) && fmstate_t().serialize(pb, true);
                                        })));
        out.push_back(fuzzinput_t::make(order, 0, {1}, packed(order, [&](packetbuf_t & pb) {
                                            return r.serialize(pb, true) && fmrule_t().serialize(pb, true);
                                        })));
        out.push_back(fuzzinput_t::make(order, 0, {2}, packed(order, [&](packetbuf_t & pb) {
                                            return s.serialize(pb, true) && fmscript_t().serialize(pb, true);
                                        })));
    }
    return out;
}
