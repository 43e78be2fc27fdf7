// Finite-state-machine scripts. fmstate_t is a numbered, named state;
// fmrule_t a labelled transition from a source state to a sink state (the
// label, any registered value, is the input symbol it reads; an empty label
// reads the empty symbol); fmaction_t the polymorphic action a state or a
// rule may carry, called as a running script enters or leaves the state or
// takes the rule. fmscript_t is a possibly nondeterministic machine as a
// value: a balanced set of rules, start and final states and a name, with
// the constructions that build scripts from others (union, concatenation,
// plus and star closure, product) and the runs against input.
#pragma once

#include <cstdint>

#include "adt/containers/adtbns.h"
#include "adt/containers/adtuni.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtstr.h"

namespace kvn {

class fmrule_t;
class fmstate_t;
class variant_t;

class KVN_API fmaction_t : public system_t {
    KVN_ROOT_IDENTITY(tid_fmaction)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static fmaction_t const & sample();
    // Actions are not ordered: undetermined.
    static bias_t compare(fmaction_t const &, fmaction_t const &) noexcept { return bias_t(); }

    fmaction_t() noexcept = default;
    fmaction_t(fmaction_t const &) noexcept = default;
    fmaction_t & operator=(fmaction_t const &) noexcept = default;
    virtual ~fmaction_t();

    // The hooks a running script calls; false ends the run with false. The
    // action is read through a shared handle, so the hooks are const: an
    // action that records what happens keeps its record outside itself.
    virtual bool transit(fmrule_t const & rule) const;
    virtual bool enter(fmstate_t const & state) const;
    virtual bool leave(fmstate_t const & state) const;
    // What a derived action adds to the serialised form; nothing here.
    virtual bool packextra(packetbuf_t & pb, bool append) const;
    virtual bool unpackextra(packetbuf_t const & pb, std::uint32_t & pos);

    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return unpackextra(pb, pos); }
};

class KVN_API fmstate_t : public string_t {
    KVN_IDENTITY(tid_fmstate)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static fmstate_t const & sample();
    static bias_t compare(fmstate_t const & a, fmstate_t const & b) { return a.comparewith(b); }

    // Number 0, an empty name, no data, no action.
    fmstate_t() noexcept = default;
    fmstate_t(std::uint32_t no, string_t const & name) : string_t(name), stateno_(no) {}
    fmstate_t(fmstate_t const &) = default;
    fmstate_t & operator=(fmstate_t const &) = default;
    ~fmstate_t() override;

    string_t const & getname() const noexcept { return *this; }
    void setname(string_t const & name) { string_t::operator=(name); }
    std::uint32_t getstateno() const noexcept { return stateno_; }
    void setstateno(std::uint32_t no) noexcept { stateno_ = no; }
    union_t const & getdata() const noexcept { return data_; }
    void setdata(union_t const & data) { data_ = data; }
    fmaction_p const & getaction() const noexcept { return action_; }
    void setaction(fmaction_p const & action) { action_ = action; }

    // Adds k to the number; err_range when the number would pass all ones
    // (it is then unchanged).
    fmstate_t & pluseq(std::uint32_t k);
    // Subtracts k; err_state when k exceeds the number (it is then
    // unchanged).
    fmstate_t & minuseq(std::uint32_t k);

    // By number, then by name; data and action take no part.
    bias_t comparewith(fmstate_t const & s) const;
    bool operator==(fmstate_t const & s) const { return comparewith(s).eq(); }
    bool operator!=(fmstate_t const & s) const { return !comparewith(s).eq(); }
    bool operator<(fmstate_t const & s) const { return comparewith(s).lt(); }
    bool operator>(fmstate_t const & s) const { return comparewith(s).gt(); }
    bool operator<=(fmstate_t const & s) const { return comparewith(s).le(); }
    bool operator>=(fmstate_t const & s) const { return comparewith(s).ge(); }

    // The action's enter and leave; true without an action.
    bool enter() const;
    bool leave() const;

    // The name, then number, data and action.
    bool serialize(packetbuf_t & pb, bool append) const;
    // On false the state and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    std::uint32_t stateno_ = 0;
    union_t data_;
    fmaction_p action_;
};

class KVN_API fmrule_t : public union_t {
    KVN_IDENTITY(tid_fmrule)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static fmrule_t const & sample();
    static bias_t compare(fmrule_t const & a, fmrule_t const & b) { return a.comparewith(b); }

    // The order of labels: two empty labels are equal (the empty symbol), an
    // empty one is less than any value, values compare as unions.
    static bias_t comparelabels(union_t const & a, union_t const & b);

    fmrule_t() noexcept = default;
    fmrule_t(fmstate_t const & source, fmstate_t const & sink) : source_(source), sink_(sink) {}
    fmrule_t(fmstate_t const & source, fmstate_t const & sink, union_t const & label)
        : union_t(label), source_(source), sink_(sink) {}
    fmrule_t(fmrule_t const &) = default;
    fmrule_t & operator=(fmrule_t const &) = default;
    ~fmrule_t() override;

    union_t const & getlabel() const noexcept { return *this; }
    void setlabel(union_t const & label) { union_t::operator=(label); }
    union_t const & getdata() const noexcept { return data_; }
    void setdata(union_t const & data) { data_ = data; }
    fmstate_t const & getsource() const noexcept { return source_; }
    void setsource(fmstate_t const & s) { source_ = s; }
    fmstate_t const & getsink() const noexcept { return sink_; }
    void setsink(fmstate_t const & s) { sink_ = s; }
    fmaction_p const & getaction() const noexcept { return action_; }
    void setaction(fmaction_p const & action) { action_ = action; }
    void setdetail(fmstate_t const & source, fmstate_t const & sink, union_t const & label);

    bool hasemptylabel() const noexcept { return !hasdata(); }
    bool haslabel(union_t const & u) const { return comparelabel(u).eq(); }
    bias_t comparelabel(union_t const & u) const { return comparelabels(*this, u); }
    bool hassource(fmstate_t const & s) const { return source_ == s; }
    bool hassink(fmstate_t const & s) const { return sink_ == s; }
    // Exchanges source and sink.
    fmrule_t & reverse();
    // Adds k to both state numbers (err_range past all ones, nothing
    // changed).
    fmrule_t & renumber(std::uint32_t k);
    // The action's transit; true without an action.
    bool transit() const;

    // By source, then sink, then label; data and action take no part.
    bias_t comparewith(fmrule_t const & r) const;
    bool operator==(fmrule_t const & r) const { return comparewith(r).eq(); }
    bool operator!=(fmrule_t const & r) const { return !comparewith(r).eq(); }

    // The label, then data, source, sink and action.
    bool serialize(packetbuf_t & pb, bool append) const;
    // On false the rule and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    union_t data_;
    fmstate_t source_;
    fmstate_t sink_;
    fmaction_p action_;
};

// The context of a stepwise run, owned by the caller: the started flag, the
// final states copied at the start and the current states.
struct KVN_API fmctx_t {
    static constexpr std::uint32_t started = 1;
    std::uint32_t flags = 0;
    binset_t finals;
    binset_t current;
};

// Which rules a selection keeps, by their relation to a state.
enum fmselect_t : std::uint32_t {
    fms_sink = 0,    // rules entering the state
    fms_source = 1,  // rules leaving it
    fms_either = 2,  // rules leaving or entering it
};

class KVN_API fmscript_t : public binset_t {
    KVN_IDENTITY(tid_fmscript)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static fmscript_t const & sample();
    static bias_t compare(fmscript_t const & a, fmscript_t const & b) { return a.comparewith(b); }

    // The sets have been created (by the first add operation).
    static constexpr std::uint32_t hassets = 1;

    fmscript_t();
    explicit fmscript_t(string_t const & name);
    fmscript_t(fmscript_t const &);
    fmscript_t & operator=(fmscript_t const &);
    ~fmscript_t() override;

    // Scripts compare by name alone.
    bias_t comparewith(fmscript_t const & s) const { return name_.comparewith(s.name_); }
    bool operator==(fmscript_t const & s) const { return comparewith(s).eq(); }
    bool operator!=(fmscript_t const & s) const { return !comparewith(s).eq(); }

    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }
    binset_t const & getrules() const noexcept { return *this; }
    binset_t const & getsstates() const noexcept { return sstates_; }
    binset_t const & getfstates() const noexcept { return fstates_; }
    // err_type unless the rules are fmrule_t and the states fmstate_t; the
    // forms of several sets check all before storing any.
    void setrules(binset_t const & rules);
    void setsstates(binset_t const & states);
    void setfstates(binset_t const & states);
    void setstates(binset_t const & sstates, binset_t const & fstates);
    void setdetail(binset_t const & sstates, binset_t const & fstates, binset_t const & rules);

    // ---- editing: each add creates the sets first ----
    bool addrule(fmrule_t const & r);
    bool addsstate(fmstate_t const & s);
    bool addfstate(fmstate_t const & s);
    // True when the set given is empty or one of its members was new.
    bool addrules(binset_t const & rules);
    bool addsstates(binset_t const & states);
    bool addfstates(binset_t const & states);
    bool delrule(fmrule_t const & r);
    bool delsstate(fmstate_t const & s);
    bool delfstate(fmstate_t const & s);
    bool delrules(binset_t const & rules);
    bool delsstates(binset_t const & states);
    bool delfstates(binset_t const & states);
    // Empties the rules and both sets of states; name and flags stay.
    void reset();

    // ---- queries ----
    std::uint32_t countrules() const noexcept { return getsize(); }
    std::uint32_t countlabels() const { return getlabels().getsize(); }
    std::uint32_t countsstates() const noexcept { return sstates_.getsize(); }
    std::uint32_t countfstates() const noexcept { return fstates_.getsize(); }
    std::uint32_t countallstates() const { return getallstates().getsize(); }
    // Sets of states (fmstate_t) and of labels (union_t).
    binset_t getsinks() const;
    binset_t getsources() const;
    binset_t getlabels() const;
    binset_t getallstates() const;
    binset_t getreachables() const;
    // The least and greatest of the rules' states and of the least and
    // greatest start and final states: err_position when either set is
    // empty, err_empty before the sets exist.
    fmstate_t getminstate() const;
    fmstate_t getmaxstate() const;
    std::uint32_t getminstateno() const { return getminstate().getstateno(); }
    std::uint32_t getmaxstateno() const { return getmaxstate().getstateno(); }
    // A copy of the script holding only the rules chosen: by label; by their
    // relation to q (err_range for another selector, raised when a rule is
    // looked at); both.
    fmscript_t select(union_t const & x) const;
    fmscript_t select(std::uint32_t sel, fmstate_t const & q) const;
    fmscript_t select(std::uint32_t sel, fmstate_t const & q, union_t const & x) const;

    // ---- checks ----
    // Some state is both a start and a final state.
    bool hasjointstates() const;
    // No cycle of rules is reachable from a start state.
    bool isfinite() const;
    // Every state has a rule leaving it for every label of the script.
    bool iscomplete() const;
    // Some state has two or more rules leaving it with one label.
    bool isambiguous() const;
    // Complete, and every reachable state is final.
    bool isuniversal() const;

    // ---- constructions: a raise leaves the script partly changed ----
    // Accepts only the empty input.
    void makedummy();
    // Accepts only x.
    void makesingle(union_t const & x);
    void makeunion(fmscript_t const & o);
    // This script's language followed by o's.
    void makecatn(fmscript_t const & o);
    void makeplusloop();
    void makestarloop();
    // The intersection of both languages.
    void makeproduct(fmscript_t const & b);
    // Keeps the start states, the reachable final states and the rules with
    // a reachable source or sink.
    void prune();

    // ---- running ----
    // Pulls symbols from nextlabel until it yields an empty union.
    virtual bool execute();
    // The items of v in order, each a symbol (an empty item the empty one).
    virtual bool run(variant_t const & v);
    // Begins a stepwise run in a new context; with prepare the rules
    // leaving the start states go to the prepare hook.
    virtual bool stepstart(bool prepare, fmctx_t & ctx);
    // One symbol (false, done false while the run goes on; done true when it
    // died), or the end of input (an empty union: the verdict, done true).
    virtual bool step(union_t const & x, fmctx_t & ctx, bool & done);

    // Rules, then flags, start states, final states and name.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Takes only a script whose sets are the kinds it holds (rules and
    // states once created, empty sets before) and which writes back as
    // read. On false the script and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    bool getflag(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflag(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    bool setup();

    static fmscript_t makecross(fmscript_t const & a, fmscript_t const & b);
    static binset_t makeplusrules(fmscript_t const & s);
    static binset_t makerules(binset_t const & sources, binset_t const & labels, binset_t const & sinks);
    void complete();
    void reverse();
    void renumber(std::uint32_t k);

    static union_t const & aslabel(rvalue_t const & v);
    static fmrule_t const & asrule(rvalue_t const & v);
    static fmstate_t const & asstate(rvalue_t const & v);
    [[noreturn]] static void xbailout();

    // The running hooks.
    virtual bool nextlabel(union_t & x);
    virtual bool enterstates(binset_t const & states);
    virtual bool leavestates(binset_t const & states);
    virtual bool transitrules(fmscript_t const & rules);
    virtual bool transit(binset_t const & states, fmscript_t const & rules);
    virtual bool prepare(binset_t const & states, fmscript_t const & rules);

private:
    // Adds to work the rules leaving q (with label x, when x is given).
    void addleaving(fmstate_t const & q, union_t const * x, fmscript_t & work) const;
    // The rules taken from the states on x, into work (emptied first).
    void collect(binset_t const & states, union_t const & x, fmscript_t & work) const;
    // One move of a run: false when a hook fails or no rule reads x.
    bool move(binset_t & current, union_t const & x, fmscript_t & work);
    // The end of a run: the states left and one of them final.
    bool finish(binset_t const & current, binset_t const & finals);

    std::uint32_t flags_ = 0;
    binset_t sstates_;
    binset_t fstates_;
    string_t name_;
};

}  // namespace kvn
