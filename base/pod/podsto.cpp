// The store service: handlers and their catalog operations, the service's
// request queue and handler dispatch, the server's own requests and its
// forwarding, and the client's typed calls.
#include "pod/podsto.h"

#include <algorithm>
#include <cassert>

#include "adt/files/adtdfs.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"

namespace kvn {

namespace {

// The longest single wait of a forwarding server on its reply queue: it
// looks between waits whether it is told to stop.
constexpr double replyslicems = 100.0;

union_t emptyunion() { return union_t(); }

}  // namespace

// ---- storehndl_t ---------------------------------------------------------------------------

storehndl_t const & storehndl_t::sample() {
    static storehndl_t const empty;
    return empty;
}

storehndl_t::~storehndl_t() = default;

bool storehndl_t::handleperform(std::uint32_t) { return false; }
bool storehndl_t::handlequery(std::uint32_t, union_t &) { return false; }
bool storehndl_t::handlenotify(std::uint32_t, union_t &) { return false; }
bool storehndl_t::handleexecute(std::uint32_t, union_t &) { return false; }

storesvc_t & storehndl_t::service() const {
    if (service_ == nullptr) KVN_RAISE(err_nilhdl);
    return *service_;
}

bool storehndl_t::insert(string_t const & name, union_t & value, bool overwrite) {
    return service().insert(name, value, overwrite);
}

bool storehndl_t::include(string_t const & name, rvalue_t const & value) {
    union_t u(value);
    return insert(name, u, false);
}

bool storehndl_t::retrieve(string_t const & name, union_t & value) { return service().retrieve(name, value); }

bool storehndl_t::retrievev(string_t const & name, lvalue_t const & target) {
    union_t u(target.gettypeid());
    return retrieve(name, u) && u.getvalue(target, true);
}

bool storehndl_t::replace(string_t const & name, union_t const & value) { return service().replace(name, value); }

bool storehndl_t::release(string_t const & name, typeid_t type) { return service().release(name, type); }

bool storehndl_t::contains(string_t const & name, typeid_t type) { return service().contains(name, type); }

void storehndl_t::excludeall() { service().releaseall(); }

// ---- storesvc_t ---------------------------------------------------------------------------

storesvc_t const & storesvc_t::sample() {
    static storesvc_t const empty;
    return empty;
}

storesvc_t::storesvc_t() { initialize(); }

storesvc_t::storesvc_t(typeid_t serverclass, serviceinfo_t const & info)
    : rpcsvc_t(serverclass, info), listen_(info.socket) {
    initialize();
}

storesvc_t::storesvc_t(storesvc_t const & other)
    : rpcsvc_t(other),
      handlers_(other.handlers_),
      requests_(other.requests_),
      catalog_(other.catalog_),
      listen_(other.listen_),
      pathlookups_(other.pathlookups_) {}

storesvc_t & storesvc_t::operator=(storesvc_t const & other) {
    if (this == &other) return *this;
    rpcsvc_t::operator=(other);
    handlers_ = other.handlers_;
    requests_ = other.requests_;
    catalog_ = other.catalog_;
    listen_ = other.listen_;
    pathlookups_ = other.pathlookups_;
    return *this;
}

storesvc_t::~storesvc_t() noexcept(false) {
    // The loop runs this class's handlers: it ends while they are here.
    haltownloop();
}

void storesvc_t::initialize() {
    assert(iscold());
    catalog_ = catalog_t();
    handlers_ = binmap_t(tid_typeid, tid_storehndl_p);
    // Unnamed, of variants, without a limit; aliased, so every server's
    // copy of the handle reaches the one queue.
    requests_ = mqueue_p(mqueue_t(tid_variant, string_t()), true);
}

mqueue_t & storesvc_t::queue() const { return *const_cast<mqueue_t *>(requests_.getobjhdl(false)); }

bool storesvc_t::ishandlerclass(typeid_t type) {
    if (!curator_t::isvalid(type) || !curator_t::isvalid(tid_storehndl)) return false;
    if (type == tid_storehndl) return true;
    try {
        return curator_t::lookup(type).isdescof(tid_storehndl);
    } catch (error_t const &) {
        return false;
    }
}

bool storesvc_t::renewsocket(socket_t & socket, string_t & phrase) {
    socket = socket_t(listen_.getaddress(), listen_.getsocktype(), listen_.getbacklog());
    phrase = getphrase();
    return true;
}

bool storesvc_t::createserver(serverinfo_t & info, server_p & server) {
    variant_t extra;
    extra += rvalue_t(requests_);
    extra += rvalue_t(bool1_t(pathlookups_));
    info.extra = extra;
    // Only a store server takes the queue: another class makes no server.
    return makeserver(getservertype(), info, server, tid_storesvr);
}

bool storesvc_t::serviceidle() {
    if (isstopping()) return false;
    // A request that waits is taken at once; only an empty queue lets the
    // loop wait for a client, a control or the post of a new request.
    if (queue().countitems() == 0 && !rpcsvc_t::serviceidle()) return false;
    handlerequests();
    return true;
}

bool storesvc_t::fetchrequest(server_p & server, variant_t & record) {
    variant_t taken;
    if (!queue().dequeue(lvalue_t(taken), true)) return false;
    xword_t job;
    if (taken.getcount() != storesvr_t::rq_items || !taken.getvalueat(storesvr_t::rq_job, lvalue_t(job), true))
        return false;
    // A server that has gone takes no answer: its request is dropped.
    if (!findserver(job, server)) return false;
    record = taken;
    return true;
}

void storesvc_t::handlerequests() {
    server_p server;
    variant_t record;
    if (!fetchrequest(server, record)) return;
    answerrequest(record);
    auto * target = dynamic_cast<storesvr_t *>(const_cast<server_t *>(server.getobjhdl(true)));
    if (target != nullptr) target->accept(record);
}

void storesvc_t::answerrequest(variant_t & record) {
    if (record.getcount() != storesvr_t::rq_items) return;
    xword_t kind, code;
    typeid_t type = tid_none;
    union_t value;
    bool const formed = record.gettypeof(storesvr_t::rq_value) == tid_union &&
                        record.gettypeof(storesvr_t::rq_result) == tid_bool1 &&
                        record.getvalueat(storesvr_t::rq_kind, lvalue_t(kind), true) &&
                        record.getvalueat(storesvr_t::rq_code, lvalue_t(code), true) &&
                        record.getvalueat(storesvr_t::rq_type, lvalue_t(type), true) &&
                        record.getvalueat(storesvr_t::rq_value, lvalue_t(value), true);
    if (!formed) return;
    bool const answer = invokehandler(kind, type, code, value);
    record.setvalueat(storesvr_t::rq_result, rvalue_t(bool1_t(answer)), true);
    record.setvalueat(storesvr_t::rq_value, rvalue_t(value), true);
}

bool storesvc_t::invokehandler(std::uint32_t kind, typeid_t type, std::uint32_t code, union_t & value) {
    try {
        // The number comes from a client: nothing is built unless it names
        // a handler class.
        if (type == tid_none || !ishandlerclass(type)) return false;
        storehndl_p handler;
        rvalue_t held;
        if (handlers_.lookup(rvalue_t(type), held)) {
            handler = *static_cast<storehndl_p const *>(held.getdata());
        } else {
            handler = storehndl_p::upcast(curator_t::lookup(type).makeinstance(true), true);
            if (handler.isnil()) return false;
            handlers_.include(rvalue_t(type), rvalue_t(handler));
        }
        auto * h = const_cast<storehndl_t *>(handler.getobjhdl(false));
        h->setservice(this);
        switch (kind) {
            case stk_perform: {
                bool const ok = h->handleperform(code);
                value.destroy();
                return ok;
            }
            case stk_notify: {
                bool const ok = h->handlenotify(code, value);
                value.destroy();
                return ok;
            }
            case stk_query:
                return h->handlequery(code, value);
            case stk_execute:
                return h->handleexecute(code, value);
            default:
                return false;
        }
    } catch (...) {
        value.destroy();
        return false;
    }
}

// ---- storesvr_t ---------------------------------------------------------------------------

storesvr_t const & storesvr_t::sample() {
    static storesvr_t const empty;
    return empty;
}

storesvr_t::storesvr_t() : replies_(tid_variant, string_t()) {}

storesvr_t::storesvr_t(serverinfo_t const & info) : rpcsvr_t(info), replies_(tid_variant, string_t()) {
    if (info.extra.getcount() > 0 && info.extra.gettypeof(0) == tid_mqueue_p)
        requests_ = *static_cast<mqueue_p const *>(info.extra.getvalueat(0).getdata());
    bool1_t lookups = false;
    if (info.extra.getcount() > 1 && info.extra.getvalueat(1, lvalue_t(lookups), true)) pathlookups_ = lookups;
}

storesvr_t::storesvr_t(storesvr_t const & other)
    : rpcsvr_t(other),
      reqcount_(other.reqcount_),
      replies_(tid_variant, string_t()),
      requests_(other.requests_),
      pathlookups_(other.pathlookups_),
      clientname_(other.getclientname()),
      request_(other.request_) {}

storesvr_t & storesvr_t::operator=(storesvr_t const & other) {
    if (this == &other) return *this;
    rpcsvr_t::operator=(other);
    reqcount_ = other.reqcount_;
    requests_ = other.requests_;
    pathlookups_ = other.pathlookups_;
    variant_t const name = other.getclientname();
    {
        std::lock_guard<std::mutex> hold(namemutex_);
        clientname_ = name;
    }
    request_ = other.request_;
    return *this;
}

storesvr_t::~storesvr_t() noexcept(false) {
    // A wait for an answer ends at once; the loop calls this class's
    // members, so it ends while they are here.
    if (ownsthread()) replies_.cancel();
    haltownloop();
}

server_p storesvr_t::createinstance(serverinfo_t const & info) { return server_p(storesvr_t(info), true); }

bool storesvr_t::accept(variant_t const & record) { return replies_.enqueue(rvalue_t(record), true); }

variant_t storesvr_t::getclientname() const {
    std::lock_guard<std::mutex> hold(namemutex_);
    return clientname_;
}

mqueue_t * storesvr_t::getsvcque() const {
    return requests_.isnil() ? nullptr : const_cast<mqueue_t *>(requests_.getobjhdl(true));
}

void storesvr_t::initreq() {
    variant_t r;
    r += rvalue_t(ucard_t(0));
    r += rvalue_t(xword_t(getsvrid()));
    r += rvalue_t(xword_t(0));
    r += rvalue_t(tid_none);
    r += rvalue_t(xword_t(0));
    r += rvalue_t(emptyunion());
    r += rvalue_t(bool1_t(true));
    request_ = r;
}

bool storesvr_t::serverinit() {
    if (getsvcque() == nullptr) return false;
    initreq();
    return rpcsvr_t::serverinit();
}

bool storesvr_t::takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const {
    if (verb == rpv_notify || verb == rpv_execute) return argtype == tid_variant;
    return rpcsvr_t::takes(verb, code, argtype);
}

bool storesvr_t::onperform(std::uint32_t) { return false; }

bool storesvr_t::onquery(std::uint32_t, union_t &) { return false; }

bool storesvr_t::unwrap(union_t const & arg, std::uint32_t & kind, typeid_t & type, union_t & value) {
    if (arg.gettypeid() != tid_variant) return false;
    variant_t const & v = *static_cast<variant_t const *>(arg.getvalue().getdata());
    if (v.getcount() != 3 || v.gettypeof(0) != tid_xword || v.gettypeof(1) != tid_typeid || v.gettypeof(2) != tid_union)
        return false;
    xword_t k;
    typeid_t t = tid_none;
    union_t u;
    if (!v.getvalueat(0, lvalue_t(k), true) || !v.getvalueat(1, lvalue_t(t), true) ||
        !v.getvalueat(2, lvalue_t(u), true))
        return false;
    kind = k;
    type = t;
    value = u;
    return true;
}

bool storesvr_t::onnotify(std::uint32_t code, union_t const & arg) {
    std::uint32_t kind = 0;
    typeid_t type = tid_none;
    union_t value;
    if (!unwrap(arg, kind, type, value)) return false;
    if (type != tid_none) return postreq(kind, type, code, value);
    if (kind == stk_perform) return replyperf(code);
    if (kind == stk_notify) return replynotif(code, value);
    return false;
}

bool storesvr_t::onexecute(std::uint32_t code, union_t const & arg, union_t & result) {
    std::uint32_t kind = 0;
    typeid_t type = tid_none;
    union_t value;
    if (!unwrap(arg, kind, type, value)) return false;
    result = value;
    if (type != tid_none) return postreq(kind, type, code, result);
    if (kind == stk_execute) return replyexec(code, result);
    return false;
}

bool storesvr_t::replyperf(std::uint32_t code) {
    if (code != sto_end) return false;
    setdone(true);
    return true;
}

bool storesvr_t::replynotif(std::uint32_t code, union_t const & value) {
    if (code != sto_name) return false;
    variant_t name;
    bool named = false;
    if (value.gettypeid() == tid_variant) {
        name = *static_cast<variant_t const *>(value.getvalue().getdata());
        named = name.getcount() == 1 && name.gettypeof(0) == tid_string;
    }
    std::lock_guard<std::mutex> hold(namemutex_);
    clientname_ = named ? name : variant_t();
    return named;
}

bool storesvr_t::replyexec(std::uint32_t code, union_t & result) {
    // The folders of this computer are told only where the service allows
    // it.
    if (!pathlookups_ || result.gettypeid() != tid_xword) return false;
    std::uint32_t const id = *static_cast<xword_t const *>(result.getvalue().getdata());
    path_t path;
    bool found = false;
    switch (code) {
        case sto_usrpath:
            found = system_t::isupa(id) && diskfs_t::getusrpath(upathid_t(id), path);
            break;
        case sto_syspath:
            found = system_t::isspa(id) && diskfs_t::getsyspath(spathid_t(id), path);
            break;
        case sto_envpath:
            found = system_t::isepa(id) && diskfs_t::getenvpath(epathid_t(id), path);
            break;
        default:
            return false;
    }
    if (!found) return false;
    result = union_t(rvalue_t(path));
    return true;
}

bool storesvr_t::postreq(std::uint32_t kind, typeid_t type, std::uint32_t code, union_t & value) {
    mqueue_t * service = getsvcque();
    if (service == nullptr) return false;
    std::uint64_t const seq = reqcount_++;
    request_.setvalueat(rq_seq, rvalue_t(ucard_t(seq)), true);
    request_.setvalueat(rq_code, rvalue_t(xword_t(code)), true);
    request_.setvalueat(rq_value, rvalue_t(value), true);
    request_.setvalueat(rq_kind, rvalue_t(xword_t(kind)), true);
    request_.setvalueat(rq_type, rvalue_t(type), true);
    // The service writes the answer; a record it could not answer comes
    // back as a failure.
    request_.setvalueat(rq_result, rvalue_t(bool1_t(false)), true);
    if (!service->enqueue(rvalue_t(request_), true)) return false;
    wakeservice();
    // The answer is waited for on the reply queue's own condition, at most
    // for the read time-out, in slices between which the idle hook runs and
    // a stop is seen.
    std::uint64_t const deadline = rpcwire_t::deadlineof(getrtimeo());
    for (;;) {
        variant_t reply;
        bool got = replies_.dequeue(lvalue_t(reply), true);
        if (!got) {
            if (!serveridle() || replies_.iscancelled()) return false;
            std::uint64_t const now = rpcwire_t::clockns();
            if (now >= deadline) return false;
            double const leftms = double(deadline - now) / 1e6;
            got = replies_.dequeue(lvalue_t(reply), period_t(std::min(leftms, replyslicems), itv_millisec));
        }
        ucard_t back = 0;
        // An answer to an earlier request that timed out is dropped.
        if (!got || reply.getcount() != rq_items || !reply.getvalueat(rq_seq, lvalue_t(back), true) || back != seq)
            continue;
        bool1_t answer = false;
        if (!reply.getvalueat(rq_result, lvalue_t(answer), true) || !answer) return false;
        union_t result;
        if (reply.getvalueat(rq_value, lvalue_t(result), true)) value = result;
        return true;
    }
}

// ---- storecli_t ---------------------------------------------------------------------------

storecli_t const & storecli_t::sample() {
    static storecli_t const empty;
    return empty;
}

storecli_t::storecli_t(storeclinfo_t const & info, string_t const & phrase)
    : rpccli_t(getinfostream(info), phrase), info_(info) {}

storecli_t::~storecli_t() = default;

stream_p storecli_t::getinfostream(storeclinfo_t const & info) {
    return stream_p(stream_t(terminal_p(csockterm_t(info.address, skt_stream), true), 0), true);
}

void storecli_t::setclinfo(storeclinfo_t const & info) {
    setstream(getinfostream(info));
    info_ = info;
}

variant_t storecli_t::wrap(std::uint32_t kind, typeid_t type) {
    variant_t v;
    v += rvalue_t(xword_t(kind));
    v += rvalue_t(type);
    v += rvalue_t(emptyunion());
    return v;
}

variant_t storecli_t::wrap(std::uint32_t kind, typeid_t type, rvalue_t const & value) {
    variant_t v;
    v += rvalue_t(xword_t(kind));
    v += rvalue_t(type);
    v += rvalue_t(value.isnone() ? union_t() : union_t(value));
    return v;
}

bool storecli_t::connect() {
    if (!rpccli_t::connect()) return false;
    variant_t name;
    name += rvalue_t(info_.name);
    if (donotify(tid_none, sto_name, rvalue_t(name))) return true;
    disconnect();
    return false;
}

bool storecli_t::disconnect() {
    if (!isconnected()) return true;
    doperform(tid_none, sto_end);
    return rpccli_t::disconnect();
}

bool storecli_t::doperform(typeid_t type, std::uint32_t code) {
    return rpccli_t::donotify(code, rvalue_t(wrap(stk_perform, type)));
}

bool storecli_t::donotify(typeid_t type, std::uint32_t code, rvalue_t const & value) {
    return rpccli_t::donotify(code, rvalue_t(wrap(stk_notify, type, value)));
}

bool storecli_t::doquery(typeid_t type, std::uint32_t code, union_t & result) {
    return rpccli_t::doexecute(code, rvalue_t(wrap(stk_query, type)), result);
}

bool storecli_t::doexecute(typeid_t type, std::uint32_t code, rvalue_t const & value, union_t & result) {
    return rpccli_t::doexecute(code, rvalue_t(wrap(stk_execute, type, value)), result);
}

bool storecli_t::findpath(std::uint32_t code, std::uint32_t id, path_t & path) {
    union_t result;
    if (!doexecute(tid_none, code, rvalue_t(xword_t(id)), result) || result.gettypeid() != tid_path) return false;
    path = *static_cast<path_t const *>(result.getvalue().getdata());
    return true;
}

bool storecli_t::findusrpath(upathid_t id, path_t & path) { return findpath(sto_usrpath, id, path); }
bool storecli_t::findsyspath(spathid_t id, path_t & path) { return findpath(sto_syspath, id, path); }
bool storecli_t::findenvpath(epathid_t id, path_t & path) { return findpath(sto_envpath, id, path); }

bool storecli_t::doperform(std::uint32_t) { return false; }
bool storecli_t::doquery(std::uint32_t, union_t &) { return false; }
bool storecli_t::donotify(std::uint32_t, rvalue_t const &) { return false; }
bool storecli_t::doexecute(std::uint32_t, rvalue_t const &, union_t &) { return false; }
bool storecli_t::onperform(std::uint32_t) { return false; }
bool storecli_t::onquery(std::uint32_t, union_t &) { return false; }
bool storecli_t::onnotify(std::uint32_t, union_t const &) { return false; }
bool storecli_t::onexecute(std::uint32_t, union_t const &, union_t &) { return false; }

bool storecli_t::onidle() { return rpccli_t::onidle(); }

}  // namespace kvn
