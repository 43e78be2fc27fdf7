// States, rules and actions of state-machine scripts: order, the calls of
// actions and the serialised forms.
#include "adt/text/adtfsm.h"

#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// Implements the order, numbering, action calls and packet forms that the script's sets of states
// and rules rest on. A rule holds whole copies of its two states, so its order, renumbering and
// serialised form are built on those of the states. A state or rule reaches its action through a
// handle that may be nil, and passes itself to the hook. Each pair of serialize and deserialize
// must keep one field order, since the reader takes the fields back by position.
[[noreturn]] void fail(std::uint32_t line, std::uint32_t code) { system_t::raise("adtfsm", line, code); }

// k added to a state number; err_range past all ones.
std::uint32_t plus(std::uint32_t no, std::uint32_t k) {
    // The room left above no is tested before adding, as the sum itself would wrap: for
    // 0xFFFFFFFE, k = 1 gives 0xFFFFFFFF and k = 2 raises.
    if (k > 0xFFFFFFFFu - no) fail(__LINE__, err_range);
    return no + k;
}

}  // namespace

// ---- fmaction_t -------------------------------------------------------------------

fmaction_t const & fmaction_t::sample() {
    static fmaction_t const a;
    return a;
}

fmaction_t::~fmaction_t() = default;

// These defaults let a derived action override just the hooks it needs; the others answer true and
// so do not end a run.
bool fmaction_t::transit(fmrule_t const &) const { return true; }
bool fmaction_t::enter(fmstate_t const &) const { return true; }
bool fmaction_t::leave(fmstate_t const &) const { return true; }
bool fmaction_t::packextra(packetbuf_t &, bool) const { return true; }
bool fmaction_t::unpackextra(packetbuf_t const &, std::uint32_t &) { return true; }

bool fmaction_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return packextra(pb, true);
}

// ---- fmstate_t --------------------------------------------------------------------

fmstate_t const & fmstate_t::sample() {
    static fmstate_t const s;
    return s;
}

fmstate_t::~fmstate_t() = default;

fmstate_t & fmstate_t::pluseq(std::uint32_t k) {
    stateno_ = plus(stateno_, k);
    return *this;
}

fmstate_t & fmstate_t::minuseq(std::uint32_t k) {
    // Tested first because the unsigned subtraction would wrap: from 5, k = 5 gives 0 and k = 6
    // raises.
    if (k > stateno_) fail(__LINE__, err_state);
    stateno_ -= k;
    return *this;
}

bias_t fmstate_t::comparewith(fmstate_t const & s) const {
    if (this == &s) return bias_t(cmp_eq);
    if (stateno_ != s.stateno_) return stateno_ < s.stateno_ ? bias_t(cmp_lt) : bias_t(cmp_gt);
    return string_t::comparewith(s);
}

// The nil test must come first, so that getobj is not called on a handle without an action.
bool fmstate_t::enter() const { return action_.isnil() || action_.getobj().enter(*this); }

bool fmstate_t::leave() const { return action_.isnil() || action_.getobj().leave(*this); }

bool fmstate_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // The chain stops at the first field that fails; fields before it have already been handed to
    // the packet.
    return string_t::serialize(pb, true) && pb.packfrom(rvalue_t(xword_t(stateno_)), true) &&
           pb.packfrom(rvalue_t(data_), true) && pb.packfrom(rvalue_t(action_), true);
}

bool fmstate_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // Reading goes through a local position and local values, and the members and pos are set
    // after the last field has been read.
    std::uint32_t at = pos;
    string_t name;
    xword_t no;
    union_t data;
    fmaction_p action;
    if (!name.deserialize(pb, at) || !pb.unpackinto(lvalue_t(no), at) || !pb.unpackinto(lvalue_t(data), at) ||
        !pb.unpackinto(lvalue_t(action), at))
        return false;
    setname(name);
    stateno_ = no;
    data_ = data;
    action_ = action;
    pos = at;
    return true;
}

// ---- fmrule_t ---------------------------------------------------------------------

fmrule_t const & fmrule_t::sample() {
    static fmrule_t const r;
    return r;
}

fmrule_t::~fmrule_t() = default;

bias_t fmrule_t::comparelabels(union_t const & a, union_t const & b) {
    // Two empty unions do not compare as values, yet the empty label is one
    // symbol: every rule that reads it must be found and ordered.
    if (!a.hasdata() && !b.hasdata()) return bias_t(cmp_eq);
    return a.comparewith(b);
}

void fmrule_t::setdetail(fmstate_t const & source, fmstate_t const & sink, union_t const & label) {
    source_ = source;
    sink_ = sink;
    setlabel(label);
}

fmrule_t & fmrule_t::reverse() {
    // The copy keeps the old source, which the next assignment overwrites; label, data and action
    // stay as they are.
    fmstate_t const s = source_;
    source_ = sink_;
    sink_ = s;
    return *this;
}

fmrule_t & fmrule_t::renumber(std::uint32_t k) {
    // Both sums are formed before either is stored: with source 3, sink 0xFFFFFFFF and k = 1 the
    // second raises while the source is still 3.
    std::uint32_t const a = plus(source_.getstateno(), k);
    std::uint32_t const b = plus(sink_.getstateno(), k);
    source_.setstateno(a);
    sink_.setstateno(b);
    return *this;
}

bool fmrule_t::transit() const { return action_.isnil() || action_.getobj().transit(*this); }

bias_t fmrule_t::comparewith(fmrule_t const & r) const {
    // No shortcut for a rule against itself: a label that is not equal to
    // itself (a NaN) must compare the same way with the rule as with a copy.
    bias_t b = source_.comparewith(r.source_);
    if (!b.eq()) return b;
    b = sink_.comparewith(r.sink_);
    if (!b.eq()) return b;
    return comparelabels(*this, r);
}

bool fmrule_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return union_t::serialize(pb, true) && pb.packfrom(rvalue_t(data_), true) && pb.packfrom(rvalue_t(source_), true) &&
           pb.packfrom(rvalue_t(sink_), true) && pb.packfrom(rvalue_t(action_), true);
}

bool fmrule_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    union_t label, data;
    fmstate_t source, sink;
    fmaction_p action;
    if (!label.deserialize(pb, at) || !pb.unpackinto(lvalue_t(data), at) || !pb.unpackinto(lvalue_t(source), at) ||
        !pb.unpackinto(lvalue_t(sink), at) || !pb.unpackinto(lvalue_t(action), at))
        return false;
    setlabel(label);
    data_ = data;
    source_ = source;
    sink_ = sink;
    action_ = action;
    pos = at;
    return true;
}

}  // namespace kvn
