// Running state-machine scripts: the machine is simulated on the set of all
// current states at once, calling the actions as states are left and
// entered and rules taken.
#include "adt/containers/adtsqd.h"
#include "adt/containers/adtvnt.h"
#include "adt/text/adtfsm.h"

namespace kvn {

namespace {

template <class F>
bool allof(binset_t const & s, F && f) {
    if (s.getsize() == 0) return true;
    kvn::stack_t walk = s.incrstart();
    rvalue_t v;
    while (s.incrnext(walk, v))
        if (!f(v)) return false;
    return true;
}

binset_t copyof(binset_t const & s) {
    // A script whose sets were never created holds sets of another kind;
    // its runs start from no state.
    if (!s.hastype(tid_fmstate)) return binset_t(tid_fmstate, binset_t::defaultextent);
    return s;
}

}  // namespace

// ---- the hooks ----------------------------------------------------------------------

bool fmscript_t::nextlabel(union_t &) { return false; }

bool fmscript_t::enterstates(binset_t const & states) {
    return allof(states, [](rvalue_t const & v) { return asstate(v).enter(); });
}

bool fmscript_t::leavestates(binset_t const & states) {
    return allof(states, [](rvalue_t const & v) { return asstate(v).leave(); });
}

bool fmscript_t::transitrules(fmscript_t const & rules) {
    if (!allof(rules, [](rvalue_t const & v) { return asrule(v).transit(); })) return false;
    return allof(rules, [](rvalue_t const & v) { return asrule(v).getsink().enter(); });
}

bool fmscript_t::transit(binset_t const & states, fmscript_t const & rules) {
    return leavestates(states) && transitrules(rules);
}

bool fmscript_t::prepare(binset_t const &, fmscript_t const &) { return true; }

// ---- moving -------------------------------------------------------------------------

void fmscript_t::collect(binset_t const & states, union_t const & x, fmscript_t & work) const {
    work.reset();
    allof(states, [&](rvalue_t const & q) {
        addleaving(asstate(q), &x, work);
        return true;
    });
}

bool fmscript_t::move(binset_t & current, union_t const & x, fmscript_t & work) {
    collect(current, x, work);
    if (!transit(current, work) || work.countrules() == 0) return false;
    current = work.getsinks();
    return true;
}

bool fmscript_t::finish(binset_t const & current, binset_t const & finals) {
    if (!leavestates(current)) return false;
    return current.getsize() != 0 && finals.getsize() != 0 && current.isjoint(finals);
}

bool fmscript_t::execute() {
    binset_t current = copyof(sstates_);
    if (!enterstates(current)) return false;
    fmscript_t work;
    union_t x;
    while (nextlabel(x)) {
        if (!x.hasdata()) break;
        if (!move(current, x, work)) return false;
        x.destroy();
    }
    return finish(current, copyof(fstates_));
}

bool fmscript_t::run(variant_t const & v) {
    binset_t current = copyof(sstates_);
    if (!enterstates(current)) return false;
    fmscript_t work;
    for (std::uint32_t i = 0; i < v.getcount(); ++i)
        if (!move(current, v[i], work)) return false;
    return finish(current, copyof(fstates_));
}

bool fmscript_t::stepstart(bool wantprepare, fmctx_t & ctx) {
    if ((ctx.flags & fmctx_t::started) != 0) return false;
    ctx.flags |= fmctx_t::started;
    ctx.finals = copyof(fstates_);
    ctx.current = copyof(sstates_);
    if (!enterstates(ctx.current)) return false;
    if (!wantprepare) return true;
    fmscript_t work;
    work.reset();
    allof(ctx.current, [&](rvalue_t const & q) {
        addleaving(asstate(q), nullptr, work);
        return true;
    });
    return prepare(ctx.current, work);
}

bool fmscript_t::step(union_t const & x, fmctx_t & ctx, bool & done) {
    done = true;
    if ((ctx.flags & fmctx_t::started) == 0) return false;
    if (!x.hasdata()) return finish(ctx.current, ctx.finals);
    fmscript_t work;
    binset_t next = ctx.current;
    if (move(next, x, work)) {
        done = false;
        ctx.current = next;
    }
    return false;
}

}  // namespace kvn
