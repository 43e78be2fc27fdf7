// The listening service: its socket, confined to the loopback address unless
// a host is named; the loop that waits for clients and for its wake line;
// accepting, telling clients apart, refusing what it cannot serve; making
// servers through the registry; the list of servers, from which an ended
// server is joined as it is removed; and stopping every server when it ends.
#include <vector>

#include "adt/containers/adtuni.h"
#include "adt/services/adtsvc.h"
#include "adt/types/adtddt.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The nodes of the list of servers per page.
constexpr std::uint32_t serversperpage = 25;

class hold_t {
public:
    explicit hold_t(mutex_t & m) noexcept : m_(m), held_(m.awaitlock()) {}
    ~hold_t() {
        if (held_) m_.unlock();
    }
    hold_t(hold_t const &) = delete;
    hold_t & operator=(hold_t const &) = delete;
    bool held() const noexcept { return held_; }

private:
    mutex_t & m_;
    bool held_;
};

// The wait of a loop that waits only for what it waits on.
period_t const & forever() {
    static period_t const p(365.0, itv_day);
    return p;
}

// The server a handle holds, reached without a copy on write: a server is
// one object, whoever holds it.
server_t * objof(server_p const & s) { return const_cast<server_t *>(s.getobjhdl(true)); }

// Stops the servers and joins them. Each is asked at once; one that has not
// ended when its acknowledgement time has run out is killed, has its
// connections cut and is joined. True when every one ended in time.
bool haltservers(std::vector<server_p> & servers) {
    std::vector<std::uint64_t> ends;
    ends.reserve(servers.size());
    for (server_p const & s : servers) {
        server_t * p = objof(s);
        ends.push_back(0);
        if (p == nullptr) continue;
        p->cancelqueue();
        if (p->ishot()) p->control(ctl_stop, true);
        ends.back() = os::waitclockns() + p->getackms() * 1000000u;
    }
    bool clean = true;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        server_t * p = objof(servers[i]);
        if (p == nullptr) continue;
        std::uint64_t const now = os::waitclockns();
        std::uint64_t const left = ends[i] > now ? ends[i] - now : 0;
        if (p->join(period_t(double(left) / 1e6, itv_millisec))) continue;
        clean = false;
        p->control(ctl_kill, true);
        p->cutoff();
        p->join();
    }
    return clean;
}

}  // namespace

// ---- construction -----------------------------------------------------------------

service_t const & service_t::sample() {
    static service_t const s;
    return s;
}

service_t::service_t() : pump_t(0, 0, false), mutex_(false), wake_(std::make_shared<sockwake_t>()) {}

service_t::service_t(serviceinfo_t const & info) : service_t(tid_none, info) {}

service_t::service_t(typeid_t servertype, serviceinfo_t const & info)
    : pump_t(info.stacksize, info.id, false),
      mutex_(false),
      phrase_(info.phrase),
      socket_(info.socket, true),
      peermode_(info.peermode),
      servertype_(servertype),
      wake_(std::make_shared<sockwake_t>()) {
    phrase_.divorce();
}

service_t::service_t(service_t const & other)
    : pump_t(other),
      mutex_(false),
      lastno_(other.lastno_),
      phrase_(other.getphrase()),
      socket_(other.socket_),
      peermode_(other.peermode_),
      servertype_(other.servertype_),
      maxservers_(other.maxservers_.load()),
      bindhost_(other.getbindhost()),
      wake_(std::make_shared<sockwake_t>()) {}

service_t & service_t::operator=(service_t const & other) {
    if (this == &other) return *this;
    pump_t::operator=(other);
    string_t const phrase = other.getphrase();
    string_t const host = other.getbindhost();
    hold_t hold(mutex_);
    lastno_ = other.lastno_;
    phrase_ = phrase;
    socket_ = other.socket_;
    peermode_ = other.peermode_;
    servertype_ = other.servertype_;
    maxservers_.store(other.maxservers_.load());
    bindhost_ = host;
    return *this;
}

service_t::~service_t() noexcept(false) {
    // The loop works on this object: it ends (and stops its servers) first.
    haltownloop();
}

void service_t::haltownloop() {
    if (isreal() && ownsthread() && !iscurrent() && thread_t::getcurrent() != nullptr) {
        if (control(ctl_stop, false) || control(ctl_kill, true)) join();
    }
}

bias_t service_t::comparewith(service_t const & other) const { return socket_.comparewith(other.socket_); }

// ---- the settings --------------------------------------------------------------------

bool service_t::lockmutex() const { return mutex_.awaitlock(); }
bool service_t::unlockmutex() const { return mutex_.unlock(); }

string_t service_t::getphrase() const {
    hold_t hold(mutex_);
    if (!hold.held()) return string_t();
    string_t s = phrase_;
    s.divorce();
    return s;
}

void service_t::setphrase(string_t const & phrase) {
    string_t own(phrase);
    own.divorce();
    hold_t hold(mutex_);
    if (hold.held()) phrase_ = own;
}

string_t service_t::getbindhost() const {
    hold_t hold(mutex_);
    if (!hold.held()) return string_t();
    string_t s = bindhost_;
    s.divorce();
    return s;
}

void service_t::setbindhost(string_t const & host) {
    string_t own(host);
    own.divorce();
    hold_t hold(mutex_);
    if (hold.held()) bindhost_ = own;
}

bool service_t::isserverclass(typeid_t type) {
    if (type == tid_server) return curator_t::isvalid(type);
    if (!curator_t::isvalid(type) || !curator_t::isvalid(tid_server)) return false;
    try {
        return curator_t::lookup(type).isdescof(tid_server);
    } catch (...) {
        return false;
    }
}

// ---- the controls ---------------------------------------------------------------------

bool service_t::canstart() { return servertype_ == tid_none || isserverclass(servertype_); }

bool service_t::awaitack(bool nowait) {
    wake_->post();
    return pump_t::awaitack(nowait);
}

// ---- the socket --------------------------------------------------------------------------

bool service_t::renewsocket(socket_t &, string_t &) { return false; }

std::uint32_t service_t::pollsocket(std::uint32_t flags, period_t const & wait) {
    socket_t * s = socket_.getobjptr(true);
    return s == nullptr ? 0 : s->poll(flags, wait);
}

socket_t * service_t::getsockptr(bool nilok) { return socket_.getobjptr(nilok); }
socket_t const * service_t::getsockhdl(bool nilok) const { return socket_.getobjhdl(nilok); }

void service_t::confine(socket_t & socket) const {
    address_t a = socket.getaddress();
    if (!a.getflag(adf_anyaddr)) return;
    string_t host = getbindhost();
    if (host.isempty()) host = strhdl_t::init(a.getspace() == asp_ipv6 ? "::1" : "127.0.0.1", 1, 0);
    a.setflag(adf_anyaddr, false);
    a.update(adi_host, host);
    socket.setaddress(a);
}

bool service_t::opensocket() {
    socket_t s;
    string_t phrase;
    if (!renewsocket(s, phrase)) return false;
    setphrase(phrase);
    if (s.isclosed()) confine(s);
    if (socket_.isnil())
        socket_ = socket_p(s, true);
    else
        socket_ = s;
    return socket_->open();
}

void service_t::closesocket() {
    socket_t * s = socket_.getobjptr(true);
    if (s != nullptr) s->close();
}

bool service_t::serviceinit() { return opensocket(); }

void service_t::servicetini() { closesocket(); }

bool service_t::serviceidle() {
    if (isstopping()) return false;
    socket_t * s = socket_.getobjptr(true);
    if (s == nullptr || !s->isopened())
        wake_->await(forever());
    else
        s->poll(skr_read, forever(), *wake_);
    // What woke the loop is looked at after the clear, so a post made from
    // here on ends the next wait. A control that woke it is taken at the
    // top of the next turn, which acknowledges it.
    wake_->clear();
    return true;
}

// ---- the hooks ----------------------------------------------------------------------------

bool service_t::trackstatus(server_p const &) { return true; }
bool service_t::trackbotched(server_p const &) { return true; }
void service_t::trackdenied(address_t const &, stream_p const &) {}

bool service_t::createserver(serverinfo_t & info, server_p & server) {
    if (servertype_ == tid_none) KVN_RAISE(err_notimpl);
    return makeserver(servertype_, info, server);
}

bool service_t::makeserver(typeid_t type, serverinfo_t const & info, server_p & server, typeid_t kind) {
    ref_t const made = curator_t::lookup(type).makeinstance(true);
    if (kind != tid_server && !made.isnil() && !made.hasbase(kind, true)) return false;
    server_p const prototype = server_p::upcast(made, true);
    server_t * p = objof(prototype);
    if (p == nullptr) return false;
    server_p const fresh = p->createinstance(info);
    if (fresh.isnil()) return false;
    server = fresh;
    return true;
}

// ---- the list of servers ----------------------------------------------------------------

bool service_t::initlist() {
    if (!servers_.hasdata()) {
        servers_.create(tid_server_p, 1, serversperpage, true);
        servermap_.recreatemap(sod_increasing, seq_unique, 0);
    }
    return true;
}

server_p const & service_t::lookup(pos_t const & pos) const {
    rvalue_t const v = servers_.getelt(pos, 0);
    return v;
}

bool service_t::findserver(std::uint32_t number, server_p & server) const {
    if (!servers_.hasdata()) return false;
    pos_t pos = servers_.gethead();
    for (std::uint32_t n = servers_.getcount(); n != 0 && pos.isnotnil(); --n) {
        server_p const & s = lookup(pos);
        if (s.isnotnil() && s->getsvrid() == number) {
            server = s;
            return true;
        }
        pos = servers_.peepnext(pos, true);
    }
    return false;
}

bool service_t::findserver(string_t const & peerid, server_p & server) const {
    if (!servermap_.hasdata()) return false;
    union_t d;
    if (servermap_.findfirst(rvalue_t(peerid), d).isnil()) return false;
    ucard_t card = 0;
    if (!d.getvalue(lvalue_t(card), true)) return false;
    pos_t const pos(card);
    if (!servers_.isallocd(pos)) return false;
    server_p const & s = lookup(pos);
    if (s.isnil()) return false;
    server = s;
    return s->getpeerid() == peerid;
}

string_t service_t::getpeerid(address_t const & peer, std::uint32_t flags) { return peer.getpath(flags).getfulltext(); }

std::uint32_t service_t::peerflags() const noexcept {
    switch (peermode_) {
        case pmd_host:
            return adi_host;
        case pmd_port:
            return adi_port;
        case pmd_hostport:
            return adi_host | adi_port;
        default:
            return 0;
    }
}

pos_t service_t::enlist(server_p const & server) {
    initlist();
    pos_t const pos = servers_.addtail(rvalue_t(server), 0);
    if (pos.isnil()) return pos;
    servermap_.insert(rvalue_t(server->getpeerid()), rvalue_t(pos.getascard()), true);
    return pos;
}

bool service_t::delist(pos_t & pos) {
    if (!servers_.hasdata() || !servers_.isallocd(pos)) return false;
    server_p const s = lookup(pos);
    if (s.isnotnil()) {
        // Nothing is freed under a running thread: the server ends first.
        server_t * p = objof(s);
        if (p->ishot()) {
            std::vector<server_p> one{s};
            haltservers(one);
        } else {
            p->join();
        }
        // The peer's entry goes only when it names this server: a newer
        // server of the same peer keeps its own.
        string_t const id = p->getpeerid();
        union_t d;
        ucard_t card = 0;
        if (servermap_.hasdata() && servermap_.findfirst(rvalue_t(id), d).isnotnil() &&
            d.getvalue(lvalue_t(card), true) && card == pos.getascard())
            servermap_.removekey(rvalue_t(id));
    }
    return servers_.remove(pos);
}

void service_t::droplisted(pos_t & pos) {
    pos_t const was = pos;
    server_p const s = lookup(pos);
    if (delist(pos)) serverdelisted(was, s);
}

void service_t::trimlist() {
    if (!servers_.hasdata() || servers_.isempty()) return;
    pos_t pos = servers_.gethead();
    for (std::uint32_t n = servers_.getcount(); n != 0 && pos.isnotnil(); --n) {
        pos_t const next = servers_.peepnext(pos, true);
        server_p const s = lookup(pos);
        // A server that has retired is past its loop and ends at once; its
        // thread may not read cold yet when its last post wakes the loop.
        if (s.isnil() || !trackstatus(s) || s->iscold() || s->isretired()) droplisted(pos);
        pos = next;
    }
}

std::uint32_t service_t::countlive() const {
    std::uint32_t live = 0;
    if (!servers_.hasdata()) return 0;
    pos_t pos = servers_.gethead();
    for (std::uint32_t n = servers_.getcount(); n != 0 && pos.isnotnil(); --n) {
        server_p const & s = lookup(pos);
        if (s.isnotnil() && s->ishot()) ++live;
        pos = servers_.peepnext(pos, true);
    }
    return live;
}

bool service_t::stopall() {
    std::vector<server_p> all;
    if (servers_.hasdata()) {
        pos_t pos = servers_.gethead();
        for (std::uint32_t n = servers_.getcount(); n != 0 && pos.isnotnil(); --n) {
            server_p const & s = lookup(pos);
            if (s.isnotnil()) all.push_back(s);
            pos = servers_.peepnext(pos, true);
        }
    }
    return haltservers(all);
}

// ---- accepting ---------------------------------------------------------------------------

void service_t::refuse(address_t const & peer, stream_p const & stream) {
    try {
        trackdenied(peer, stream);
    } catch (...) {}
    auto * s = const_cast<stream_t *>(stream.getobjhdl(true));
    if (s != nullptr) s->close();
}

bool service_t::acceptconn(asockterm_t const & term, server_p & server, bool & isnew) {
    stream_p stream(stream_t(terminal_p(term, true), 0), true);
    if (!stream->open(acc_read | acc_write, 0)) return false;
    auto const * accepted = dynamic_cast<asockterm_t const *>(stream->getterminal(true));
    address_t const peer = accepted != nullptr ? accepted->getpeer() : address_t();
    std::uint32_t const flags = peerflags();
    string_t const peerid = flags == 0 ? string_t() : getpeerid(peer, flags);
    isnew = peermode_ == pmd_none || !findserver(peerid, server) || server.isnil();

    // A known client: its server's queue, unless that server has retired,
    // in which case the client gets a new one.
    if (!isnew) {
        if (objof(server)->enqueue(stream)) return true;
        if (!server->isretired()) {
            refuse(peer, stream);
            return false;
        }
        std::uint32_t const number = server->getsvrid();
        pos_t pos = servers_.gethead();
        for (std::uint32_t n = servers_.getcount(); n != 0 && pos.isnotnil(); --n) {
            if (lookup(pos)->getsvrid() == number) {
                droplisted(pos);
                break;
            }
            pos = servers_.peepnext(pos, true);
        }
        isnew = true;
    }
    server = server_p();

    if (countlive() >= getmaxservers()) {
        refuse(peer, stream);
        return false;
    }
    serverinfo_t info;
    info.stacksize = 0;
    info.id = ++lastno_;
    info.peerid = peerid;
    info.stream = stream;
    info.peer = peer;
    bool created = false;
    try {
        created = createserver(info, server) && server.isnotnil();
    } catch (...) {
        created = false;
    }
    if (!created) {
        server = server_p();
        refuse(peer, stream);
        return false;
    }
    server_t * made = objof(server);
    made->setphrase(getphrase());
    made->setrejoin(peermode_ != pmd_none);
    made->svcwake_ = wake_;
    return true;
}

// ---- the loop -------------------------------------------------------------------------------

void service_t::cleanup() {
    stopall();
    while (servers_.hasdata() && !servers_.isempty()) {
        pos_t pos = servers_.gethead();
        droplisted(pos);
    }
    loopend();
    servicetini();
}

void service_t::abandon() noexcept {
    try {
        stopall();
        while (servers_.hasdata() && !servers_.isempty()) {
            pos_t pos = servers_.gethead();
            droplisted(pos);
        }
    } catch (...) {}
    try {
        servicetini();
    } catch (...) {}
}

void service_t::threadproc() {
    initlist();
    bool ready = wake_->arm();
    if (ready) {
        try {
            ready = serviceinit();
        } catch (...) {
            ready = false;
        }
    }
    // A run that cannot listen ends without its loop; loopend answers the
    // start that waits for it.
    if (!ready) {
        wake_->disarm();
        loopend();
        return;
    }
    struct disarm_t {
        sockwake_t & w;
        ~disarm_t() { w.disarm(); }
    } const disarm{*wake_};
    asockterm_t const term(socket_);
    try {
        while (loopstart()) {
            if (!serviceidle()) break;
            trimlist();
            server_p server;
            bool isnew = false;
            if (!acceptconn(term, server, isnew) || !isnew) continue;
            pos_t pos = enlist(server);
            if (pos.isnil()) {
                if (!trackbotched(server)) break;
                continue;
            }
            // The start does not wait for the new thread to come up: the
            // next client is accepted at once. A server whose set-up fails
            // later retires, closes its connection and posts the wake line,
            // and the next turn's trimlist removes it; one still setting up
            // counts against the bound and is stopped and joined with the
            // rest.
            if (objof(server)->control(ctl_start, true)) {
                serverlisted(pos, server);
                continue;
            }
            droplisted(pos);
            if (!trackbotched(server)) break;
        }
    } catch (...) {
        abandon();
        throw;
    }
    cleanup();
}

}  // namespace kvn
