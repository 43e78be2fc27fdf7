// The program's web service: the configuration read at every start, the
// phone-line service started and stopped with it, the listening socket on
// the configured host and port, the database client powered up on the
// service thread before the start is acknowledged, and the connection
// servers made with the configuration and the service's limits.
#include "hostsvc.h"

#include <cstdio>

#include "adt/containers/adtmap.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtfil.h"
#include "adt/files/adtskt.h"
#include "adt/text/adtpth.h"
#include "dbalog.h"
#include "dbautl.h"
#include "hostsvr.h"
#include "rdbcli.h"
#include "rdbrpc.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

std::uint64_t millisof(period_t const & p) {
    double const ms = p.getvalueas(itv_millisec);
    return ms <= 0 ? 0 : std::uint64_t(ms);
}

period_t ofmillis(std::uint64_t ms) { return period_t(double(ms), itv_millisec); }

constexpr std::uint64_t twominutes = 120000;
constexpr std::uint64_t halfhour = 1800000;

// The service's description: no stack size or number of its own, no
// socket or pass phrase yet, and one server per client host.
serviceinfo_t hostinfo() {
    serviceinfo_t info;
    info.peermode = pmd_host;
    return info;
}

// The map of the entry "http" of section "main".
bool httpentry(config_t const & cfg, map_t & items) {
    return cfg.getentmap(s8("main"), s8("http"), s8("="), s8("&"), false, items);
}

// An address's text without the leading separators of its host part.
string_t hosttext(path_t const & path) {
    string_t text = path.getfulltext();
    text.ltrimin(s8("/"));
    return text;
}

void setitem(map_t & items, char const * name, string_t const & value) {
    items.removekey(rvalue_t(s8(name)));
    items.insert(rvalue_t(s8(name)), rvalue_t(value), true);
}

}  // namespace

hostsvc_t const & hostsvc_t::sample() {
    static hostsvc_t const s;
    return s;
}

hostsvc_t::hostsvc_t()
    : websvc_t(tid_hostsvr, hostinfo()),
      flags(0),
      listenlock_(false),
      guestidlems_(twominutes),
      clientwaitms_(twominutes),
      useridlems_(halfhour) {}

hostsvc_t::hostsvc_t(hostsvc_t const & other)
    : websvc_t(other),
      flags(other.flags),
      configuration(other.configuration),
      serverconfig_(other.serverconfig_),
      phone(),
      listenlock_(false),
      guestidlems_(other.guestidlems_.load()),
      clientwaitms_(other.clientwaitms_.load()),
      useridlems_(other.useridlems_.load()) {}

hostsvc_t & hostsvc_t::operator=(hostsvc_t const & other) {
    if (this == &other) return *this;
    websvc_t::operator=(other);
    flags = other.flags;
    configuration = other.configuration;
    guestidlems_.store(other.guestidlems_.load());
    clientwaitms_.store(other.clientwaitms_.load());
    useridlems_.store(other.useridlems_.load());
    return *this;
}

hostsvc_t::~hostsvc_t() noexcept(false) {
    // The loop calls this class's members: it ends before they go.
    haltownloop();
}

void hostsvc_t::setflag(std::uint32_t bits, bool on) noexcept {
    std::uint32_t word = flags.echo();
    for (;;) {
        std::uint32_t const found = flags.test(word, on ? (word | bits) : (word & ~bits));
        if (found == word) return;
        word = found;
    }
}

void hostsvc_t::setguestidle(period_t const & p) { guestidlems_.store(millisof(p)); }
period_t hostsvc_t::getguestidle() const { return ofmillis(guestidlems_.load()); }
void hostsvc_t::setclientwait(period_t const & p) { clientwaitms_.store(millisof(p)); }
period_t hostsvc_t::getclientwait() const { return ofmillis(clientwaitms_.load()); }
void hostsvc_t::setuseridle(period_t const & p) { useridlems_.store(millisof(p)); }
period_t hostsvc_t::getuseridle() const { return ofmillis(useridlems_.load()); }

// ---- configuration ---------------------------------------------------------------------

bool hostsvc_t::loadconfig() {
    initglobals();
    path_t base;
    if (!getbasepath(base)) return false;
    config_t loaded;
    if (!loaded.reset() || !loaded.loadfrom(file_t(base, s8("qorvtel.cfg")))) return false;
    map_t items;
    if (!httpentry(loaded, items)) return false;
    configuration = loaded;
    string_t const rph = rdbrpc::configitem(items, "rphsvr");
    setflag(hf_rphsvr, !rph.isempty() && str2num(rph) != 0);
    return true;
}

// ---- the controls ------------------------------------------------------------------------

bool hostsvc_t::start(bool nowait) {
    if (!loadconfig()) return false;
    if (hasflag(hf_rphsvr) && !phone.control(ctl_start, nowait)) return false;
    port_.store(0);
    listenlock_.awaitlock();
    listen_ = address_t();
    listenlock_.unlock();
    if (websvc_t::start(nowait)) return true;
    // A start that fails leaves nothing running.
    if (hasflag(hf_rphsvr) && phone.control(ctl_stop, false)) phone.join();
    return false;
}

bool hostsvc_t::stop(bool nowait) {
    if (hasflag(hf_rphsvr)) {
        if (!phone.control(ctl_stop, nowait)) return false;
        if (!phone.join()) return false;
    }
    bool const stopped = websvc_t::stop(nowait);
    bool const joined = join();
    return stopped && joined;
}

bool hostsvc_t::pause(bool nowait) {
    if (hasflag(hf_rphsvr) && !phone.control(ctl_pause, nowait)) return false;
    return websvc_t::pause(nowait);
}

bool hostsvc_t::resume(bool nowait) {
    if (hasflag(hf_rphsvr) && !phone.control(ctl_resume, nowait)) return false;
    return websvc_t::resume(nowait);
}

// The base's restart calls this class's stop and start: the phone-line
// service follows the flag of the last start when it stops, and the flag
// read afresh when it starts again.
bool hostsvc_t::restart(bool nowait) { return websvc_t::restart(nowait); }

// ---- the service thread --------------------------------------------------------------------

bool hostsvc_t::renewsocket(socket_t & socket, string_t & phrase) {
    map_t items;
    if (!httpentry(configuration, items)) return false;
    string_t const service = rdbrpc::configitem(items, "service");
    string_t host = rdbrpc::configitem(items, "host");
    // The pages drive this computer's phone lines: without a host named the
    // service listens on the loopback address alone.
    if (host.isempty()) host = s8("127.0.0.1");
    std::uint32_t const port = str2num(rdbrpc::configitem(items, "port"));
    std::uint32_t const portflags = (port & 0xFFFFu) == 0 ? std::uint32_t(adf_port0) : 0u;
    address_t where(service, host, std::int32_t(port & 0xFFFFu), asp_ipv4, portflags);
    where.setflag(adf_reuse, true);
    socket = socket_t(where, skt_stream, 10);
    // The connections of the web service are not enciphered.
    phrase = string_t();
    return rdbclient_t::getrdbc().powerup(configuration);
}

bool hostsvc_t::serviceinit() {
    if (!websvc_t::serviceinit()) return false;
    socket_t const * s = getsockhdl(true);
    std::uint16_t port = 0;
    if (s == nullptr) return true;
    if (sock::portof(s->getaddress(), port)) port_.store(port);
    settleserverconfig(port);
    listenlock_.awaitlock();
    listen_ = s->getaddress();
    listenlock_.unlock();
    return true;
}

address_t hostsvc_t::getlistenaddress() const {
    listenlock_.awaitlock();
    address_t const a = listen_;
    listenlock_.unlock();
    return a;
}

void hostsvc_t::servicetini() {
    websvc_t::servicetini();
    rdbclient_t::getrdbc().shutdown();
}

bool hostsvc_t::trackbotched(server_p const & server) {
    server_t const * s = server.getobjhdl(true);
    string_t const source = s == nullptr ? string_t() : hosttext(s->getpeerad(adi_host | adi_port));
    writelog(log_warning, source, s8("Http connection botched."));
    return true;
}

void hostsvc_t::trackdenied(address_t const & peer, stream_p const &) {
    writelog(log_warning, hosttext(peer.getpath(adi_host)), s8("Http connection denied."));
}

void hostsvc_t::settleserverconfig(std::uint16_t port) {
    serverconfig_ = configuration;
    map_t items;
    if (!httpentry(configuration, items)) return;
    // The sessions build their addresses and check the requests' Host from
    // these items: they name where the socket listens.
    bool changed = false;
    if (rdbrpc::configitem(items, "host").isempty()) {
        setitem(items, "host", s8("127.0.0.1"));
        changed = true;
    }
    if (str2num(rdbrpc::configitem(items, "port")) == 0 && port != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%u", unsigned(port));
        setitem(items, "port", s8(digits));
        changed = true;
    }
    string_t text;
    if (changed && config_t::getmaptext(s8("="), s8("&"), false, items, text))
        serverconfig_.updatentry(s8("main"), s8("http"), text);
}

bool hostsvc_t::createserver(serverinfo_t & info, server_p & server) {
    info.extra += rvalue_t(serverconfig_);
    if (!websvc_t::createserver(info, server)) return false;
    auto * made = dynamic_cast<hostsvr_t *>(server.getobjptr(true));
    if (made != nullptr) {
        made->setguestidle(getguestidle());
        made->setclientwait(getclientwait());
        made->setuseridle(getuseridle());
    }
    return true;
}

bool gethomefile(string_t const & name, file_t & file) {
    path_t home;
    if (!gethomepath(home)) return false;
    file = file_t(home, name);
    return true;
}
