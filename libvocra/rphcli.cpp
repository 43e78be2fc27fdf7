// The phone-line client: the choice of route for each operation, the
// packing of the line records, the remote twins and power-up.
#include "rphcli.h"

#include <memory>

#include "adt/containers/adtmap.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "dbautl.h"
#include "net/netcgi.h"
#include "rdbrpc.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

typeset_t<typepair_t<rphclient_t, rpccli_t>> const clienttypes([] {
    writelog(log_error, s8("rphcli"), s8("the phone-line client's types are not registered"));
});

bool getword(variant_t const & list, std::uint32_t i, std::uint32_t & out) {
    xword_t w = 0u;
    if (!rdbrpc::getitem(list, i, lvalue_t(w))) return false;
    out = w;
    return true;
}

bool getflag(variant_t const & list, std::uint32_t i, bool & out) {
    bool1_t b = false;
    if (!rdbrpc::getitem(list, i, lvalue_t(b))) return false;
    out = b;
    return true;
}

// The argument of the functions that take none.
xword_t none() { return xword_t(0u); }

}  // namespace

string_t rphclient_t::getstdphrase() { return s8("heron@reed"); }

rphclient_t const & rphclient_t::sample() {
    static rphclient_t const s;
    return s;
}

rphclient_t::rphclient_t() : rpccli_t(), lock_(), flags_(0), phone_() {
    setlocal(true);
    setrtimeo(period_t(300.0, itv_second));
}

rphclient_t::rphclient_t(rphclient_t const & other) : rpccli_t(other), lock_(), flags_(other.flags_), phone_() {}

rphclient_t & rphclient_t::operator=(rphclient_t const & other) {
    if (this == &other) return *this;
    rpccli_t::operator=(other);
    flags_ = other.flags_;
    return *this;
}

rphclient_t::~rphclient_t() = default;

// ---- packing ---------------------------------------------------------------------------------

union_t rphclient_t::wrap(lcadata_t const & lca) {
    variant_t v;
    v += rvalue_t(lca.city);
    v += rvalue_t(lca.lcamap);
    v += rvalue_t(lca.npanxx);
    v += rvalue_t(lca.xchg);
    return union_t(rvalue_t(v));
}

union_t rphclient_t::wrap(telvol_t const & vol) {
    variant_t v;
    v += rvalue_t(xword_t(vol.micgain));
    v += rvalue_t(bool1_t(vol.held));
    v += rvalue_t(xword_t(vol.rxgain));
    v += rvalue_t(xword_t(vol.spkgain));
    v += rvalue_t(xword_t(vol.txgain));
    return union_t(rvalue_t(v));
}

union_t rphclient_t::wrap(litelca_t const & s) {
    variant_t v;
    v += rvalue_t(s.glpostfix);
    v += rvalue_t(s.glprefix);
    v += rvalue_t(xword_t(s.hoverelay));
    v += rvalue_t(wrap(s.lcadata));
    v += rvalue_t(s.ldpostfix);
    v += rvalue_t(s.ldprefix);
    v += rvalue_t(bool1_t(s.nolongd));
    v += rvalue_t(bool1_t(s.nolocal));
    v += rvalue_t(xword_t(s.ttydevno));
    v += rvalue_t(bool1_t(s.usearea));
    return union_t(rvalue_t(v));
}

bool rphclient_t::getnested(variant_t const & list, std::uint32_t i, union_t & packed) {
    if (list.isvalid(i) && list.gettypeof(i) == tid_variant) {
        variant_t inner;
        if (!rdbrpc::getitem(list, i, lvalue_t(inner))) return false;
        packed = union_t(rvalue_t(inner));
        return true;
    }
    union_t held;
    if (!rdbrpc::getkey(list, i, held) || !held.hastype(tid_variant)) return false;
    packed = held;
    return true;
}

bool rphclient_t::unwrap(union_t const & packed, lcadata_t & lca) {
    using rdbrpc::getitem;
    variant_t list;
    return rdbrpc::aslist(packed, list) && getitem(list, 0, lvalue_t(lca.city)) &&
           getitem(list, 1, lvalue_t(lca.lcamap)) && getitem(list, 2, lvalue_t(lca.npanxx)) &&
           getitem(list, 3, lvalue_t(lca.xchg));
}

bool rphclient_t::unwrap(union_t const & packed, telvol_t & vol) {
    variant_t list;
    return rdbrpc::aslist(packed, list) && getword(list, 0, vol.micgain) && getflag(list, 1, vol.held) &&
           getword(list, 2, vol.rxgain) && getword(list, 3, vol.spkgain) && getword(list, 4, vol.txgain);
}

bool rphclient_t::unwrap(union_t const & packed, litelca_t & s) {
    using rdbrpc::getitem;
    variant_t list;
    union_t lca;
    return rdbrpc::aslist(packed, list) && getitem(list, 0, lvalue_t(s.glpostfix)) &&
           getitem(list, 1, lvalue_t(s.glprefix)) && getword(list, 2, s.hoverelay) && getnested(list, 3, lca) &&
           unwrap(lca, s.lcadata) && getitem(list, 4, lvalue_t(s.ldpostfix)) &&
           getitem(list, 5, lvalue_t(s.ldprefix)) && getflag(list, 6, s.nolongd) && getflag(list, 7, s.nolocal) &&
           getword(list, 8, s.ttydevno) && getflag(list, 9, s.usearea);
}

// ---- flags and the lock ----------------------------------------------------------------------

void rphclient_t::setflags(std::uint32_t mask, bool on) noexcept {
    std::uint32_t word = flags_.echo();
    for (;;) {
        std::uint32_t const want = on ? word | mask : word & ~mask;
        std::uint32_t const seen = flags_.test(word, want);
        if (seen == word) return;
        word = seen;
    }
}

void rphclient_t::setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t word = flags_.echo();
    for (;;) {
        std::uint32_t const seen = flags_.test(word, (word | on) & ~off);
        if (seen == word) return;
        word = seen;
    }
}

template <class R, class F>
R rphclient_t::remote(R failed, F && call) {
    if (!lockmutex()) return failed;
    rdbrpc::unlocker_t const release(lock_);
    return call();
}

// ---- the remote twins ------------------------------------------------------------------------

bool rphclient_t::rbool(std::uint32_t code, rvalue_t const & arg) {
    union_t answer;
    bool1_t b = false;
    if (!doexecute(code, arg, answer) || !rdbrpc::readsingle(answer, lvalue_t(b))) return false;
    return b;
}

telvol_t rphclient_t::rgetvolume() {
    telvol_t vol{};
    union_t answer;
    if (doexecute(rph_getvolume, rvalue_t(none()), answer)) unwrap(answer, vol);
    return vol;
}

litelca_t rphclient_t::rgetstate() {
    litelca_t state;
    union_t answer;
    if (doexecute(rph_getstate, rvalue_t(none()), answer)) unwrap(answer, state);
    return state;
}

string_t rphclient_t::rgetdevname() {
    string_t name;
    union_t answer;
    if (!doexecute(rph_getdevname, rvalue_t(none()), answer) || !rdbrpc::readsingle(answer, lvalue_t(name)))
        return string_t();
    return name;
}

bool rphclient_t::rdoxform(string_t & number, bool rules) {
    variant_t arg;
    arg += rvalue_t(number);
    arg += rvalue_t(bool1_t(rules));
    union_t answer;
    if (!doexecute(rph_doxform, rvalue_t(arg), answer)) return false;
    variant_t list;
    bool1_t ok = false;
    string_t given;
    if (!rdbrpc::aslist(answer, list) || !rdbrpc::getitem(list, 0, lvalue_t(ok))) return false;
    if (rdbrpc::getitem(list, 1, lvalue_t(given))) number = given;
    return ok;
}

// ---- by mode ---------------------------------------------------------------------------------

#define RPH_BOOL(name, code, localcall)                                      \
    bool rphclient_t::name() {                                               \
        if (islocal()) return localcall;                                     \
        return remote(false, [&] { return rbool(code, rvalue_t(none())); }); \
    }

RPH_BOOL(isready, rph_isready, phone_.isready())
RPH_BOOL(isbcasting, rph_isbcasting, phone_.isbcasting())
RPH_BOOL(hassupdev, rph_hassupdev, phone_.hassupdev())
RPH_BOOL(getrundemo, rph_getrundemo, phone_.getrundemo())
RPH_BOOL(stopphone, rph_stopphone, phone_.stopphone())
RPH_BOOL(startphone, rph_startphone, phone_.startphone())
RPH_BOOL(pausephone, rph_pausephone, phone_.pausephone())
RPH_BOOL(resumephone, rph_resumephone, phone_.resumephone())
RPH_BOOL(restartphone, rph_restartphone, phone_.restartphone())

#undef RPH_BOOL

bool rphclient_t::islocalno(string_t const & number) {
    if (islocal()) return phone_.islocalno(number);
    return remote(false, [&] { return rbool(rph_islocalno, rvalue_t(number)); });
}

telvol_t rphclient_t::getvolume() {
    if (islocal()) return phone_.getvolume();
    return remote(telvol_t{}, [&] { return rgetvolume(); });
}

litelca_t rphclient_t::getstate() {
    if (islocal()) return phone_.getstate();
    return remote(litelca_t(), [&] { return rgetstate(); });
}

string_t rphclient_t::getdevname() {
    if (islocal()) return phone_.getdevname();
    return remote(string_t(), [&] { return rgetdevname(); });
}

void rphclient_t::setdevinfo(std::uint32_t count, vector_t const & phones) {
    if (islocal()) {
        phone_.setdevinfo(count, phones);
        return;
    }
    variant_t arg;
    arg += rvalue_t(xword_t(count));
    arg += rvalue_t(phones);
    remote(false, [&] { return rbool(rph_setdevinfo, rvalue_t(arg)); });
}

bool rphclient_t::setenv(lcadata_t const & lca, cgienv_t const & form, bool scan) {
    if (islocal()) return phone_.setenv(lca, form, scan);
    variant_t arg;
    arg += rvalue_t(wrap(lca));
    arg += rvalue_t(form);
    arg += rvalue_t(bool1_t(scan));
    return remote(false, [&] { return rbool(rph_setenv, rvalue_t(arg)); });
}

bool rphclient_t::broadcast(bool answerwait, string_t const & number, variant_t const & params) {
    if (islocal()) {
        string_t dialled = number;
        return phone_.sendbcast(answerwait, dialled, params);
    }
    variant_t arg;
    arg += rvalue_t(bool1_t(answerwait));
    arg += rvalue_t(number);
    arg += rvalue_t(params);
    return remote(false, [&] { return rbool(rph_sendbcast, rvalue_t(arg)); });
}

bool rphclient_t::doxform(string_t & number, bool rules) {
    if (islocal()) return phone_.doxform(number, rules);
    return remote(false, [&] { return rdoxform(number, rules); });
}

void rphclient_t::stroke() { onestep(true); }

bool rphclient_t::perform1(lineop_t op) {
    if (islocal()) return phone_.perform(op);
    return remote(false, [&] { return rbool(rph_perform, rvalue_t(xword_t(std::uint32_t(op)))); });
}

bool rphclient_t::perform1(lineop_t op, variant_t const & params) {
    if (islocal()) return phone_.perform(op, params);
    variant_t arg;
    arg += rvalue_t(xword_t(std::uint32_t(op)));
    arg += rvalue_t(params);
    return remote(false, [&] { return rbool(rph_performparams, rvalue_t(arg)); });
}

void rphclient_t::onestep(bool nowait) {
    if (islocal()) {
        phone_.onestep(nowait);
        return;
    }
    remote(false, [&] { return rbool(rph_onestep, rvalue_t(bool1_t(nowait))); });
}

void rphclient_t::polldev(std::uint32_t seconds) {
    if (islocal()) {
        phone_.polldev(seconds);
        return;
    }
    remote(false, [&] { return rbool(rph_polldev, rvalue_t(xword_t(seconds))); });
}

// ---- the mode and power ----------------------------------------------------------------------

bool rphclient_t::setlocal(bool local) {
    bool remote = getflags(remotebit);
    if (local) {
        remote = isconnected() && !disconnect();
    } else {
        remote = isconnected() || connect();
    }
    setflags(remotebit, remote);
    return remote != local;
}

bool rphclient_t::setcfg(config_t const & config) {
    map_t items;
    if (!config.getentmap(s8("main"), s8("rphcli"), s8("="), s8("&"), false, items)) return false;
    string_t const service = rdbrpc::configitem(items, "service");
    string_t const host = rdbrpc::configitem(items, "host");
    std::uint32_t const port = str2num(rdbrpc::configitem(items, "port"));
    address_t const where(service, host, std::int32_t(port & 0xFFFFu), asp_ipv4, 0);
    terminal_p const term(csockterm_t(where, skt_stream), true);
    setstream(stream_p(stream_t(term, 0), true));
    setrtimeo(period_t(120.0, itv_second));
    // The line carries calling-card numbers: the stream is always enciphered.
    string_t const phrase = rdbrpc::configitem(items, "phrase");
    setphrase(phrase.isempty() ? getstdphrase() : phrase);
    return true;
}

bool rphclient_t::powerup(config_t const & config) {
    powerdown();
    phone_.powerup();
    if (!setcfg(config)) return false;
    return setlocal(true);
}

void rphclient_t::powerdown() {
    if (islocal())
        phone_.powerdown();
    else
        disconnect();
}
