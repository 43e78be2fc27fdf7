// State-machine scripts: the sets, editing, queries, checks and the
// constructions that build scripts from others.
#include <map>

#include "adt/containers/adtsqd.h"
#include "adt/text/adtfsm.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

constexpr std::uint32_t setextent = 25;

[[noreturn]] void fail(std::uint32_t line, std::uint32_t code) { system_t::raise("adtfsmscr", line, code); }

binset_t stateset() { return binset_t(tid_fmstate, setextent); }
binset_t ruleset() { return binset_t(tid_fmrule, setextent); }
binset_t labelset() { return binset_t(tid_union, setextent); }

// Every member of a set, in increasing order.
template <class F>
void eachof(binset_t const & s, F && f) {
    if (s.getsize() == 0) return;
    kvn::stack_t walk = s.incrstart();
    rvalue_t v;
    while (s.incrnext(walk, v)) f(v);
}

fmstate_t const & statein(rvalue_t const & v) { return v; }
fmrule_t const & rulein(rvalue_t const & v) { return v; }

// A label as a value of the label set. A rule is its own label, and its
// conversion would give the rule: the union part is taken explicitly.
rvalue_t labelvalue(union_t const & x) { return rvalue_t(static_cast<void const *>(&x), tid_union); }

// The label set holds x. An empty label is held as the least member: two
// empty unions do not compare, so it is looked for there.
bool haslabelin(binset_t const & labels, union_t const & x) {
    if (labels.getsize() == 0) return false;
    if (!x.hasdata()) return !static_cast<union_t const &>(labels.getminm()).hasdata();
    return labels.hasmember(labelvalue(x));
}

void addlabel(binset_t & labels, union_t const & x) {
    if (!haslabelin(labels, x)) labels.include(labelvalue(x), true);
}

// s with its number plus k (err_range past all ones).
fmstate_t moved(fmstate_t const & s, std::uint32_t k) {
    fmstate_t m(s);
    m.pluseq(k);
    return m;
}

// The pair number a + b * k of the product; err_range past all ones.
std::uint32_t pairno(std::uint32_t a, std::uint32_t b, std::uint32_t k) {
    std::uint64_t const n = std::uint64_t(a) + std::uint64_t(b) * std::uint64_t(k);
    if (n > 0xFFFFFFFFu) fail(__LINE__, err_range);
    return std::uint32_t(n);
}

fmstate_t paired(fmstate_t const & a, fmstate_t const & b, std::uint32_t k) {
    fmstate_t s(a);
    s.setstateno(pairno(a.getstateno(), b.getstateno(), k));
    return s;
}

// A copy of s holding only the rules keep chooses.
template <class F>
fmscript_t keeprules(fmscript_t const & s, F && keep) {
    fmscript_t r(s);
    if (!s.getrules().hastype(tid_fmrule)) return r;
    binset_t kept = ruleset();
    eachof(s.getrules(), [&](rvalue_t const & v) {
        if (keep(rulein(v))) kept.include(v, true);
    });
    r.setrules(kept);
    return r;
}

bool meets(std::uint32_t sel, fmrule_t const & r, fmstate_t const & q) {
    switch (sel) {
        case fms_sink:
            return r.hassink(q);
        case fms_source:
            return r.hassource(q);
        case fms_either:
            return r.hassource(q) || r.hassink(q);
        default:
            fail(__LINE__, err_range);
    }
}

}  // namespace

fmscript_t const & fmscript_t::sample() {
    static fmscript_t const s;
    return s;
}

fmscript_t::fmscript_t() = default;

fmscript_t::fmscript_t(string_t const & name) : name_(name) {}

fmscript_t::fmscript_t(fmscript_t const & s)
    : binset_t(s), flags_(s.flags_), sstates_(s.sstates_), fstates_(s.fstates_), name_(s.name_) {}

fmscript_t & fmscript_t::operator=(fmscript_t const & s) {
    if (this == &s) return *this;
    binset_t::operator=(s);
    flags_ = s.flags_;
    sstates_ = s.sstates_;
    fstates_ = s.fstates_;
    name_ = s.name_;
    return *this;
}

fmscript_t::~fmscript_t() = default;

// ---- access -------------------------------------------------------------------------

union_t const & fmscript_t::aslabel(rvalue_t const & v) { return v; }
fmrule_t const & fmscript_t::asrule(rvalue_t const & v) { return v; }
fmstate_t const & fmscript_t::asstate(rvalue_t const & v) { return v; }
void fmscript_t::xbailout() { fail(__LINE__, err_range); }

namespace {

void chkrules(binset_t const & r) {
    if (!r.hastype(tid_fmrule)) fail(__LINE__, err_type);
}

void chkstates(binset_t const & s) {
    if (!s.hastype(tid_fmstate)) fail(__LINE__, err_type);
}

}  // namespace

void fmscript_t::setrules(binset_t const & rules) {
    chkrules(rules);
    binset_t::operator=(rules);
}

void fmscript_t::setsstates(binset_t const & states) {
    chkstates(states);
    sstates_ = states;
}

void fmscript_t::setfstates(binset_t const & states) {
    chkstates(states);
    fstates_ = states;
}

void fmscript_t::setstates(binset_t const & sstates, binset_t const & fstates) {
    chkstates(sstates);
    chkstates(fstates);
    sstates_ = sstates;
    fstates_ = fstates;
}

void fmscript_t::setdetail(binset_t const & sstates, binset_t const & fstates, binset_t const & rules) {
    chkstates(sstates);
    chkstates(fstates);
    chkrules(rules);
    sstates_ = sstates;
    fstates_ = fstates;
    binset_t::operator=(rules);
}

bool fmscript_t::setup() {
    if (getflag(hassets)) return true;
    sstates_ = stateset();
    fstates_ = stateset();
    binset_t::operator=(ruleset());
    setflag(hassets, true);
    return true;
}

// ---- editing ------------------------------------------------------------------------

namespace {

// True when s is empty or one of its members was new to into.
bool addall(binset_t & into, binset_t const & s) {
    if (s.getsize() == 0) return true;
    if (!into.hastraits(s)) fail(__LINE__, err_type);
    bool added = false;
    eachof(s, [&](rvalue_t const & v) { added = into.include(v, false) || added; });
    return added;
}

bool delall(binset_t & from, binset_t const & s) {
    if (s.getsize() == 0) return true;
    if (!from.hastraits(s)) fail(__LINE__, err_type);
    bool removed = false;
    eachof(s, [&](rvalue_t const & v) { removed = from.exclude(v) || removed; });
    return removed;
}

}  // namespace

bool fmscript_t::addrule(fmrule_t const & r) {
    setup();
    return binset_t::include(rvalue_t(r), false);
}

bool fmscript_t::addsstate(fmstate_t const & s) {
    setup();
    return sstates_.include(rvalue_t(s), false);
}

bool fmscript_t::addfstate(fmstate_t const & s) {
    setup();
    return fstates_.include(rvalue_t(s), false);
}

bool fmscript_t::addrules(binset_t const & rules) {
    setup();
    return addall(*this, rules);
}

bool fmscript_t::addsstates(binset_t const & states) {
    setup();
    return addall(sstates_, states);
}

bool fmscript_t::addfstates(binset_t const & states) {
    setup();
    return addall(fstates_, states);
}

bool fmscript_t::delrule(fmrule_t const & r) { return hastype(tid_fmrule) && binset_t::exclude(rvalue_t(r)); }

bool fmscript_t::delsstate(fmstate_t const & s) {
    return sstates_.hastype(tid_fmstate) && sstates_.exclude(rvalue_t(s));
}

bool fmscript_t::delfstate(fmstate_t const & s) {
    return fstates_.hastype(tid_fmstate) && fstates_.exclude(rvalue_t(s));
}

bool fmscript_t::delrules(binset_t const & rules) { return delall(*this, rules); }
bool fmscript_t::delsstates(binset_t const & states) { return delall(sstates_, states); }
bool fmscript_t::delfstates(binset_t const & states) { return delall(fstates_, states); }

void fmscript_t::reset() {
    setup();
    binset_t::exclude();
    sstates_.exclude();
    fstates_.exclude();
}

// ---- queries ------------------------------------------------------------------------

binset_t fmscript_t::getsinks() const {
    binset_t s = stateset();
    eachof(*this, [&](rvalue_t const & v) { s.include(rvalue_t(rulein(v).getsink()), true); });
    return s;
}

binset_t fmscript_t::getsources() const {
    binset_t s = stateset();
    eachof(*this, [&](rvalue_t const & v) { s.include(rvalue_t(rulein(v).getsource()), true); });
    return s;
}

binset_t fmscript_t::getlabels() const {
    binset_t s = labelset();
    eachof(*this, [&](rvalue_t const & v) { addlabel(s, rulein(v).getlabel()); });
    return s;
}

binset_t fmscript_t::getallstates() const {
    binset_t s = stateset();
    eachof(sstates_, [&](rvalue_t const & v) { s.include(v, true); });
    eachof(fstates_, [&](rvalue_t const & v) { s.include(v, true); });
    eachof(*this, [&](rvalue_t const & v) {
        s.include(rvalue_t(rulein(v).getsource()), true);
        s.include(rvalue_t(rulein(v).getsink()), true);
    });
    return s;
}

namespace {

// The rules of s leaving q, in increasing order. The rules are ordered by
// source first, so they lie together from the least rule leaving q.
template <class F>
void eachleaving(binset_t const & s, fmstate_t const & q, F && f) {
    if (s.getsize() == 0) return;
    fmrule_t const probe(q, fmstate_t());
    rvalue_t v;
    if (!s.getminge(rvalue_t(probe), v, true)) return;
    for (pos_t p = s.find(v); p.isnotnil(); p = s.succof(p)) {
        fmrule_t const & r = rulein(s.getelt(p, 0));
        if (!r.hassource(q)) return;
        f(r);
    }
}

}  // namespace

void fmscript_t::addleaving(fmstate_t const & q, union_t const * x, fmscript_t & work) const {
    eachleaving(*this, q, [&](fmrule_t const & r) {
        if (x == nullptr || r.haslabel(*x)) work.addrule(r);
    });
}

binset_t fmscript_t::getreachables() const {
    binset_t result = stateset();
    eachof(sstates_, [&](rvalue_t const & v) { result.include(v, true); });
    binset_t frontier = result;
    while (frontier.getsize() != 0) {
        binset_t next = stateset();
        eachof(frontier, [&](rvalue_t const & q) {
            eachleaving(*this, statein(q), [&](fmrule_t const & r) {
                if (!result.hasmember(rvalue_t(r.getsink()))) next.include(rvalue_t(r.getsink()), true);
            });
        });
        eachof(next, [&](rvalue_t const & v) { result.include(v, true); });
        frontier = next;
    }
    return result;
}

fmstate_t fmscript_t::getmaxstate() const {
    if (!getflag(hassets)) fail(__LINE__, err_empty);
    fmstate_t m;
    auto const take = [&](fmstate_t const & s) {
        if (s > m) m = s;
    };
    eachof(*this, [&](rvalue_t const & v) {
        take(rulein(v).getsource());
        take(rulein(v).getsink());
    });
    take(statein(sstates_.getmaxm()));
    take(statein(fstates_.getmaxm()));
    return m;
}

fmstate_t fmscript_t::getminstate() const {
    if (!getflag(hassets)) fail(__LINE__, err_empty);
    fmstate_t m = statein(sstates_.getminm());
    auto const take = [&](fmstate_t const & s) {
        if (s < m) m = s;
    };
    take(statein(fstates_.getminm()));
    eachof(*this, [&](rvalue_t const & v) {
        take(rulein(v).getsource());
        take(rulein(v).getsink());
    });
    return m;
}

fmscript_t fmscript_t::select(union_t const & x) const {
    return keeprules(*this, [&](fmrule_t const & r) { return r.haslabel(x); });
}

fmscript_t fmscript_t::select(std::uint32_t sel, fmstate_t const & q) const {
    return keeprules(*this, [&](fmrule_t const & r) { return meets(sel, r, q); });
}

fmscript_t fmscript_t::select(std::uint32_t sel, fmstate_t const & q, union_t const & x) const {
    return keeprules(*this, [&](fmrule_t const & r) { return meets(sel, r, q) && r.haslabel(x); });
}

// ---- checks -------------------------------------------------------------------------

bool fmscript_t::hasjointstates() const {
    if (sstates_.getsize() == 0 || fstates_.getsize() == 0) return false;
    return sstates_.isjoint(fstates_);
}

bool fmscript_t::isfinite() const {
    if (sstates_.getsize() == 0) return true;
    // The ancestors met on the way to each state number; a sink among its
    // own ancestors closes a cycle.
    std::map<std::uint32_t, binset_t> ancestors;
    binset_t frontier = sstates_;
    // Without a cycle every round goes one rule deeper, and no path without
    // one is longer than there are states.
    std::uint32_t const rounds = countallstates() + 1;
    for (std::uint32_t round = 0; frontier.getsize() != 0; ++round) {
        if (round > rounds) return false;
        binset_t next = stateset();
        bool cycle = false;
        eachof(frontier, [&](rvalue_t const & v) {
            fmstate_t const & q = statein(v);
            eachleaving(*this, q, [&](fmrule_t const & r) {
                if (cycle) return;
                fmstate_t const & sink = r.getsink();
                if (sink == q) {
                    cycle = true;
                    return;
                }
                auto [it, fresh] = ancestors.try_emplace(sink.getstateno(), stateset());
                binset_t & mine = it->second;
                mine.include(rvalue_t(q), true);
                auto const up = ancestors.find(q.getstateno());
                if (up != ancestors.end() && &up->second != &mine)
                    eachof(up->second, [&](rvalue_t const & a) { mine.include(a, true); });
                if (mine.hasmember(rvalue_t(sink))) cycle = true;
                next.include(rvalue_t(sink), true);
            });
        });
        if (cycle) return false;
        frontier = next;
    }
    return true;
}

namespace {

// How many rules leave q with label x, up to two.
std::uint32_t countleaving(binset_t const & rules, fmstate_t const & q, union_t const & x) {
    std::uint32_t n = 0;
    eachleaving(rules, q, [&](fmrule_t const & r) {
        if (n < 2 && r.haslabel(x)) ++n;
    });
    return n;
}

}  // namespace

bool fmscript_t::iscomplete() const {
    binset_t const labels = getlabels();
    bool complete = true;
    eachof(getallstates(), [&](rvalue_t const & q) {
        eachof(labels, [&](rvalue_t const & x) {
            if (complete && countleaving(*this, statein(q), aslabel(x)) == 0) complete = false;
        });
    });
    return complete;
}

bool fmscript_t::isambiguous() const {
    binset_t const labels = getlabels();
    bool ambiguous = false;
    eachof(getallstates(), [&](rvalue_t const & q) {
        eachof(labels, [&](rvalue_t const & x) {
            if (!ambiguous && countleaving(*this, statein(q), aslabel(x)) > 1) ambiguous = true;
        });
    });
    return ambiguous;
}

bool fmscript_t::isuniversal() const {
    if (!iscomplete()) return false;
    bool all = true;
    eachof(getreachables(), [&](rvalue_t const & q) {
        if (!fstates_.hasmember(q)) all = false;
    });
    return all;
}

// ---- building blocks ----------------------------------------------------------------

binset_t fmscript_t::makerules(binset_t const & sources, binset_t const & labels, binset_t const & sinks) {
    binset_t rules = ruleset();
    eachof(sources, [&](rvalue_t const & s) {
        eachof(sinks, [&](rvalue_t const & k) {
            eachof(labels, [&](rvalue_t const & x) {
                if (!rules.include(rvalue_t(fmrule_t(asstate(s), asstate(k), aslabel(x))), false)) xbailout();
            });
        });
    });
    return rules;
}

binset_t fmscript_t::makeplusrules(fmscript_t const & s) {
    binset_t rules = ruleset();
    bool added = false;
    eachof(s.fstates_, [&](rvalue_t const & f) {
        fmscript_t const into = s.select(fms_sink, asstate(f));
        eachof(into, [&](rvalue_t const & v) {
            fmrule_t const & r = asrule(v);
            binset_t from = stateset(), label = labelset();
            from.include(rvalue_t(r.getsource()), true);
            addlabel(label, r.getlabel());
            eachof(makerules(from, label, s.sstates_),
                   [&](rvalue_t const & n) { added = rules.include(n, false) || added; });
        });
    });
    if (!added) xbailout();
    return rules;
}

// ---- constructions ------------------------------------------------------------------

void fmscript_t::makedummy() {
    reset();
    fmstate_t const s(0, string_t());
    addsstate(s);
    addfstate(s);
}

void fmscript_t::makesingle(union_t const & x) {
    reset();
    fmstate_t const a(0, string_t()), b(1, string_t());
    addsstate(a);
    addfstate(b);
    addrule(fmrule_t(a, b, x));
}

void fmscript_t::makeunion(fmscript_t const & o) {
    setup();
    std::uint32_t const k = getmaxstateno() + 1;
    if (k == 0) xbailout();
    eachof(o, [&](rvalue_t const & v) {
        fmrule_t r(asrule(v));
        addrule(r.renumber(k));
    });
    eachof(o.sstates_, [&](rvalue_t const & v) { addsstate(moved(asstate(v), k)); });
    eachof(o.fstates_, [&](rvalue_t const & v) { addfstate(moved(asstate(v), k)); });
}

void fmscript_t::makecatn(fmscript_t const & o) {
    setup();
    std::uint32_t const k = getmaxstateno() + 1;
    if (k == 0) xbailout();
    fmscript_t copy(o);
    copy.setup();
    copy.renumber(k);
    eachof(copy.sstates_, [&](rvalue_t const & sv) {
        fmstate_t const & s = asstate(sv);
        eachleaving(copy, s, [&](fmrule_t const & r) {
            if (r.hassink(s)) addrule(r);
            binset_t label = labelset(), sink = stateset();
            addlabel(label, r.getlabel());
            sink.include(rvalue_t(r.getsink()), true);
            addrules(makerules(fstates_, label, sink));
        });
    });
    eachof(copy, [&](rvalue_t const & v) { addrule(asrule(v)); });
    if (copy.hasjointstates())
        eachof(copy.fstates_, [&](rvalue_t const & v) { addfstate(asstate(v)); });
    else
        fstates_ = copy.fstates_;
}

void fmscript_t::makeplusloop() {
    setup();
    addrules(makeplusrules(*this));
}

void fmscript_t::makestarloop() {
    fmscript_t c(*this);
    c.setup();
    c.makeplusloop();
    std::uint32_t const no = c.getmaxstateno() + 1;
    if (no == 0) xbailout();
    fmstate_t const n(no, string_t());
    binset_t fromn = ruleset();
    eachof(c.sstates_, [&](rvalue_t const & sv) {
        eachleaving(c, asstate(sv),
                    [&](fmrule_t const & r) { fromn.include(rvalue_t(fmrule_t(n, r.getsink(), r.getlabel())), true); });
    });
    c.addrules(fromn);
    c.addrule(fmrule_t(n, n));
    c.addfstate(n);
    c.sstates_ = stateset();
    c.addsstate(n);
    *this = c;
}

fmscript_t fmscript_t::makecross(fmscript_t const & a, fmscript_t const & b) {
    std::uint32_t const k = a.getmaxstateno() + 1;
    if (k == 0) xbailout();
    fmscript_t r(a.name_);
    r.setup();
    binset_t const bl = b.getlabels();
    eachof(a.getlabels(), [&](rvalue_t const & xv) {
        union_t const & x = aslabel(xv);
        if (!haslabelin(bl, x)) return;
        fmscript_t const ra = a.select(x), rb = b.select(x);
        eachof(ra, [&](rvalue_t const & av) {
            fmrule_t const & p = asrule(av);
            eachof(rb, [&](rvalue_t const & bv) {
                fmrule_t const & q = asrule(bv);
                fmrule_t made(p);
                made.setsource(paired(p.getsource(), q.getsource(), k));
                made.setsink(paired(p.getsink(), q.getsink(), k));
                r.addrule(made);
            });
        });
    });
    eachof(a.sstates_, [&](rvalue_t const & av) {
        eachof(b.sstates_, [&](rvalue_t const & bv) { r.addsstate(paired(asstate(av), asstate(bv), k)); });
    });
    eachof(a.fstates_, [&](rvalue_t const & av) {
        eachof(b.fstates_, [&](rvalue_t const & bv) { r.addfstate(paired(asstate(av), asstate(bv), k)); });
    });
    return r;
}

void fmscript_t::makeproduct(fmscript_t const & b) {
    fmscript_t const r = makecross(*this, b);
    string_t const name = name_;
    std::uint32_t const flags = flags_;
    *this = r;
    name_ = name;
    flags_ = flags | hassets;
}

void fmscript_t::complete() {
    setup();
    std::uint32_t const no = getmaxstateno() + 1;
    if (no == 0) xbailout();
    fmstate_t const n(no, string_t());
    binset_t const labels = getlabels();
    if (labels.getsize() == 0) return;
    binset_t made = ruleset();
    eachof(getallstates(), [&](rvalue_t const & q) {
        eachof(labels, [&](rvalue_t const & x) {
            if (countleaving(*this, asstate(q), aslabel(x)) == 0)
                made.include(rvalue_t(fmrule_t(asstate(q), n, aslabel(x))), true);
        });
    });
    eachof(labels, [&](rvalue_t const & x) { made.include(rvalue_t(fmrule_t(n, n, aslabel(x))), true); });
    bool added = false;
    eachof(made, [&](rvalue_t const & v) { added = binset_t::include(v, false) || added; });
    if (!added) xbailout();
}

void fmscript_t::reverse() {
    setup();
    binset_t turned = ruleset();
    eachof(*this, [&](rvalue_t const & v) {
        fmrule_t r(asrule(v));
        turned.include(rvalue_t(r.reverse()), true);
    });
    binset_t::operator=(turned);
    binset_t const s = sstates_;
    sstates_ = fstates_;
    fstates_ = s;
}

void fmscript_t::renumber(std::uint32_t k) {
    setup();
    binset_t rules = ruleset(), starts = stateset(), finals = stateset();
    eachof(*this, [&](rvalue_t const & v) {
        fmrule_t r(asrule(v));
        rules.include(rvalue_t(r.renumber(k)), true);
    });
    eachof(sstates_, [&](rvalue_t const & v) { starts.include(rvalue_t(moved(asstate(v), k)), true); });
    eachof(fstates_, [&](rvalue_t const & v) { finals.include(rvalue_t(moved(asstate(v), k)), true); });
    binset_t::operator=(rules);
    sstates_ = starts;
    fstates_ = finals;
}

void fmscript_t::prune() {
    setup();
    binset_t const reach = getreachables();
    binset_t finals = stateset(), rules = ruleset();
    eachof(fstates_, [&](rvalue_t const & v) {
        if (reach.hasmember(v)) finals.include(v, true);
    });
    eachof(*this, [&](rvalue_t const & v) {
        fmrule_t const & r = asrule(v);
        if (reach.hasmember(rvalue_t(r.getsource())) || reach.hasmember(rvalue_t(r.getsink()))) rules.include(v, true);
    });
    binset_t::operator=(rules);
    fstates_ = finals;
}

// ---- serialised form ----------------------------------------------------------------

bool fmscript_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return binset_t::serialize(pb, true) && pb.packfrom(rvalue_t(xword_t(flags_)), true) &&
           pb.packfrom(rvalue_t(sstates_), true) && pb.packfrom(rvalue_t(fstates_), true) &&
           pb.packfrom(rvalue_t(name_), true);
}

bool fmscript_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    binset_t rules, starts, finals;
    xword_t flags;
    string_t name;
    if (!rules.deserialize(pb, at) || !pb.unpackinto(lvalue_t(flags), at) || !pb.unpackinto(lvalue_t(starts), at) ||
        !pb.unpackinto(lvalue_t(finals), at) || !pb.unpackinto(lvalue_t(name), at))
        return false;
    // Once created the sets hold rules and states, every walk relies on it;
    // before that they are empty.
    if ((std::uint32_t(flags) & hassets) != 0) {
        if (!rules.hastype(tid_fmrule) || !starts.hastype(tid_fmstate) || !finals.hastype(tid_fmstate)) return false;
        if (!rules.isuniversal() || !starts.isuniversal() || !finals.isuniversal()) return false;
    } else if (rules.getsize() != 0 || starts.getsize() != 0 || finals.getsize() != 0) {
        return false;
    }
    binset_t::operator=(rules);
    flags_ = flags;
    sstates_ = starts;
    fstates_ = finals;
    name_ = name;
    pos = at;
    return true;
}

}  // namespace kvn
