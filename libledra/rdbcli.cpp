// The database client: the choice of route for each question, the mode
// switches, power-up and shut-down. The remote functions themselves are in
// rdbrpc.cpp.
#include "rdbcli.h"

#include <memory>

#include "adt/containers/adtmap.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbalog.h"
#include "dbautl.h"
#include "rdbrpc.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// The client's value descriptor and its handle's, registered when the
// library is loaded and revoked when it is unloaded; a registration that
// fails is logged and leaves the library without them.
typeset_t<typepair_t<rdbclient_t, rpccli_t>> const clienttypes([] {
    writelog(log_error, s8("rdbcli"), s8("the database client's types are not registered"));
});

}  // namespace

string_t rdbclient_t::getstdphrase() { return s8("tulip@moss"); }

rdbclient_t const & rdbclient_t::sample() {
    static rdbclient_t const s;
    return s;
}

rdbclient_t::rdbclient_t() : rpccli_t(), lock_(), flags_(0) { setrtimeo(getbuiltrtimeo()); }

rdbclient_t::rdbclient_t(rdbclient_t const & other)
    : rpccli_t(other), lock_(), flags_(other.flags_), hostid_(other.hostid_) {}

rdbclient_t & rdbclient_t::operator=(rdbclient_t const & other) {
    if (this == &other) return *this;
    rpccli_t::operator=(other);
    flags_ = other.flags_;
    hostid_ = other.hostid_;
    return *this;
}

rdbclient_t::~rdbclient_t() = default;

rdbclient_t & rdbclient_t::getrdbc() {
    static rdbclient_t client;
    return client;
}

dbadbs_t & rdbclient_t::getlitedbs() {
    static dbadbs_t engine;
    return engine;
}

string_t rdbclient_t::gettblname(listid_t const & list) {
    getlitedbs();
    return dbadbs_t::gettblname(list);
}

string_t rdbclient_t::gettblname(listid_t const & list, string_t const & suffix) {
    getlitedbs();
    return dbadbs_t::gettblname(list, suffix);
}

void rdbclient_t::setflags(std::uint32_t mask, bool on) noexcept {
    std::uint32_t word = flags_.echo();
    for (;;) {
        std::uint32_t const want = on ? word | mask : word & ~mask;
        std::uint32_t const seen = flags_.test(word, want);
        if (seen == word) return;
        word = seen;
    }
}

void rdbclient_t::setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t word = flags_.echo();
    for (;;) {
        std::uint32_t const seen = flags_.test(word, (word | on) & ~off);
        if (seen == word) return;
        word = seen;
    }
}

template <class R, class F>
R rdbclient_t::remote(R failed, F && call) {
    if (!lockmutex()) return failed;
    rdbrpc::unlocker_t const release(lock_);
    return call();
}

// ---- by mode ---------------------------------------------------------------------------------

date_t rdbclient_t::querydate(listid_t const & list) {
    if (searchlocaldb()) return getlitedbs().getlistingdate(list);
    return remote(date_t(), [&] { return rgetlistingdate(list); });
}

std::uint32_t rdbclient_t::querycount(dsetname_t const & dset) {
    std::uint32_t n = 0;
    return keycount(dset, n) ? n : 0xFFFFFFFFu;
}

bool rdbclient_t::keycount(dsetname_t const & dset, std::uint32_t & count) {
    if (searchlocaldb()) return getlitedbs().keycount(dset, count);
    return remote(false, [&] { return rkeycount(dset, count); });
}

pospos_t rdbclient_t::keymin(dsetname_t const & dset, union_t & key) {
    if (searchlocaldb()) return getlitedbs().keymin(dset, key);
    return remote(pospos_t(), [&] { return rkeymin(dset, key); });
}

pospos_t rdbclient_t::keysucc(dsetname_t const & dset, rvalue_t const & key, union_t & next) {
    if (searchlocaldb()) return getlitedbs().keysucc(dset, key, next);
    return remote(pospos_t(), [&] { return rkeysucc(dset, key, next); });
}

pospos_t rdbclient_t::searchmin(dsetname_t const & dset, rvalue_t const & key, union_t & found) {
    if (searchlocaldb()) return getlitedbs().searchmin(dset, key, found);
    return remote(pospos_t(), [&] { return rsearchmin(dset, key, found); });
}

bool rdbclient_t::dnldata(dsetname_t const & dset, rvalue_t const & key, std::uint32_t count, variant_t & rows) {
    if (searchlocaldb()) return getlitedbs().dnldata(dset, key, count, rows);
    return remote(false, [&] { return rdnldata(dset, key, count, rows); });
}

bool rdbclient_t::findindex(dsetname_t const & idxset, rvalue_t const & idxkey, dsetname_t const & dataset,
                            rvalue_t const & datakey, union_t & value) {
    if (searchlocaldb()) return getlitedbs().findindex(idxset, idxkey, dataset, datakey, value);
    return remote(false, [&] { return rfindindex(idxset, idxkey, dataset, datakey, value); });
}

// ---- always the engine -----------------------------------------------------------------------

bool rdbclient_t::querylca(strstr_t const & names, string_t const & number, lcadata_t & lca) {
    return getlitedbs().getlcadata(names, number, lca);
}

std::uint32_t rdbclient_t::slotcount(bool second, pospos_t const & pos) { return getlitedbs().slotcount(second, pos); }

string_t rdbclient_t::slotlabel(bool second, pospos_t const & pos, std::uint32_t slot) {
    return getlitedbs().slotlabel(second, pos, slot);
}

pospos_t rdbclient_t::mappath(bool second, path_t const & path) { return getlitedbs().mappath(second, path); }

archnodesl_t rdbclient_t::mapresource(bool second, path_t const & path, string_t const & name) {
    return getlitedbs().mapresource(second, path, name);
}

pospos_t rdbclient_t::movefirst(bool second, archnodesl_t const & node, ucard_t & offset, buffer_t & block) {
    return getlitedbs().movefirst(second, node, offset, block);
}

void rdbclient_t::movenext(bool second, archnodesl_t const & node, pospos_t & pos, ucard_t & offset, buffer_t & block) {
    getlitedbs().movenext(second, node, pos, offset, block);
}

// ---- always the service ----------------------------------------------------------------------

bool rdbclient_t::status(strstr_t const & owner, rvalue_t const & key, bool & nis, bool & dnc) {
    return remote(false, [&] { return rstatus(owner, key, nis, dnc); });
}

bool rdbclient_t::synch(std::uint32_t role, strstr_t const & who, strid_t const & step, variant_t & nis,
                        variant_t & dnc) {
    return remote(false, [&] { return rsynch(role, who, step, nis, dnc); });
}

string_t rdbclient_t::queryversion() {
    return remote(string_t(), [&] { return rgetversion(); });
}

bool rdbclient_t::querysize(strid_t const & id, std::uint64_t & size) {
    return remote(false, [&] { return rquerysize(id, size); });
}

bool rdbclient_t::fetchblock(strid_t const & id, std::uint32_t blockno, std::uint32_t blocklen, buffer_t & block) {
    return remote(false, [&] { return rfetchblock(id, blockno, blocklen, block); });
}

bool rdbclient_t::postenquiry(inquiry_t & enquiry) {
    return remote(false, [&] { return rpostenquiry(enquiry); });
}

// ---- the mode --------------------------------------------------------------------------------

bool rdbclient_t::searchlocaldb() const { return !(getflags(remotebit) && islocalhost()); }

bool rdbclient_t::setlocal(bool local) {
    bool remote = getflags(remotebit);
    if (local) {
        remote = isconnected() && !disconnect();
    } else {
        remote = isconnected() || connect();
    }
    setflags(remotebit, remote);
    return !remote;
}

bool rdbclient_t::setsearchmode(std::uint32_t mode) {
    switch (mode) {
        case smd_disc:
        case smd_hard:
            return getlitedbs().setsearchmode(mode) && setlocal(true);
        case smd_remote:
            return !setlocal(false);
        default:
            return false;
    }
}

// ---- power ---------------------------------------------------------------------------------

bool rdbclient_t::powerup(config_t const & config) {
    shutdown();
    if (!getlitedbs().powerup(config)) return false;
    map_t items;
    if (!config.getentmap(s8("main"), s8("rdbcli"), s8("="), s8("&"), false, items)) return false;
    string_t const service = rdbrpc::configitem(items, "service");
    string_t const host = rdbrpc::configitem(items, "host");
    std::uint32_t const port = str2num(rdbrpc::configitem(items, "port"));
    address_t const where(service, host, std::int32_t(port & 0xFFFFu), asp_ipv4, 0);
    terminal_p const term(csockterm_t(where, skt_stream), true);
    setstream(stream_p(stream_t(term, 0), true));
    setrtimeo(getpoweredrtimeo());
    string_t const phrase = rdbrpc::configitem(items, "phrase");
    setphrase(phrase.isempty() ? getstdphrase() : phrase);
    string_t const id = rdbrpc::configitem(items, "hostid");
    hostid_ = id.isempty() ? s8("qorvtel") : id;
    return true;
}

void rdbclient_t::shutdown() {
    disconnect();
    getlitedbs().shutdown();
}
