// The store service: named, typed values kept for remote clients, and
// operations on them run over the library's RPC. A store service
// (storesvc_t) listens; each accepted client gets a store server
// (storesvr_t) on a thread of its own; a store client (storecli_t) sends
// requests of four kinds (perform, notify, query, execute), each addressed
// to a type number with a request code and a value.
//
// Requests to type number 0 are the server's own: the end of the server,
// the client's name, and (only where the service allows it) the lookup of
// special folders of the server's computer. Every other request goes from
// the server's thread to the service's thread, which hands it to the
// handler of that type number: an object of a registered class derived
// from storehndl_t, made from the type's descriptor on its first request
// and kept. A number that is not such a class is refused before anything
// is built. All handlers of one service share one catalog of named, typed
// values, used only on the service's thread.
//
// The store message, the argument of every request on the wire: a variant
// of {kind (xword_t), type number (typeid_t), value (union_t)}; the request
// code travels as the RPC function code. Perform and notify travel as RPC
// notifies, query and execute as executes.
#pragma once

#include <cstdint>
#include <mutex>

#include "adt/containers/adtcat.h"
#include "adt/containers/adtoid.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtdfs.h"
#include "adt/handles/adttpl.h"
#include "adt/services/adtrpc.h"
#include "adt/system/adtmqu.h"

namespace kvn {

class path_t;
class storesvc_t;

// The kinds of store request. The numbers are those of the wire.
enum storekind_t : std::uint32_t {
    stk_perform = 0,
    stk_notify = 1,
    stk_query = 2,
    stk_execute = 3,
};

// The codes of the requests to type number 0.
enum storeown_t : std::uint32_t {
    sto_end = 0,      // perform: the server ends after its reply
    sto_name = 0,     // notify: the client's name, a variant of one string
    sto_usrpath = 0,  // execute: the folder of a user path id
    sto_syspath = 1,  // execute: the folder of a system path id
    sto_envpath = 2,  // execute: the folder of a library path id
};

// ---------------------------------------------------------------------------
// storehndl_t: the handler of the requests of one type number. A working
// handler derives from it, registers a descriptor of its own (with
// storehndl_t as its base) and overrides the four handlers; those of
// storehndl_t answer false. The service sets its service before every
// request; the catalog operations work on that service's catalog.
class KVN_API storehndl_t : public system_t {
    KVN_ROOT_IDENTITY(tid_storehndl)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static storehndl_t const & sample();
    static bias_t compare(storehndl_t const &, storehndl_t const &) noexcept { return bias_t(); }

    storehndl_t() noexcept = default;
    explicit storehndl_t(storesvc_t * service) noexcept : service_(service) {}
    storehndl_t(storehndl_t const & other) noexcept = default;
    storehndl_t & operator=(storehndl_t const & other) noexcept = default;
    virtual ~storehndl_t();

    bool hasservice() const noexcept { return service_ != nullptr; }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    friend class storesvc_t;

    storesvc_t * getservice() const noexcept { return service_; }
    void setservice(storesvc_t * service) noexcept { service_ = service; }

    // ---- the handlers, on the service's thread ----
    virtual bool handleperform(std::uint32_t code);
    virtual bool handlequery(std::uint32_t code, union_t & value);
    virtual bool handlenotify(std::uint32_t code, union_t & value);
    virtual bool handleexecute(std::uint32_t code, union_t & value);

    // ---- the service's catalog (err_nilhdl without a service) ----
    // Stores value under the name when no value of its type is there;
    // otherwise value receives the stored one, which value replaces first
    // with overwrite.
    bool insert(string_t const & name, union_t & value, bool overwrite);
    bool include(string_t const & name, rvalue_t const & value);
    // The stored value of value's present type.
    bool retrieve(string_t const & name, union_t & value);
    bool retrievev(string_t const & name, lvalue_t const & target);
    bool replace(string_t const & name, union_t const & value);
    bool release(string_t const & name, typeid_t type);
    bool exclude(oid_t const & id) { return release(id.getname(), id.gettypeid()); }
    bool contains(string_t const & name, typeid_t type);
    void excludeall();

private:
    storesvc_t & service() const;
    storesvc_t * service_ = nullptr;
};

// ---------------------------------------------------------------------------
// storesvc_t: the listening store service. It listens where its service
// parameters say (every address means the loopback address unless a bind
// host is set), makes its servers from a class that is storesvr_t or
// derived from it, and runs every handler on its own thread, one request
// per turn of its loop.
class KVN_API storesvc_t : public rpcsvc_t {
    KVN_IDENTITY(tid_storesvc)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static storesvc_t const & sample();
    static bias_t compare(storesvc_t const & a, storesvc_t const & b) { return a.comparewith(b); }

    storesvc_t();
    storesvc_t(typeid_t serverclass, serviceinfo_t const & info);
    // Shares the request queue; copies the handler map and the catalog.
    storesvc_t(storesvc_t const & other);
    storesvc_t & operator=(storesvc_t const & other);
    // A thread still running is stopped and joined first.
    ~storesvc_t() noexcept(false) override;

    bias_t comparewith(storesvc_t const & other) const { return rpcsvc_t::comparewith(other); }
    bool operator==(storesvc_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(storesvc_t const & o) const { return !comparewith(o).eq(); }

    // Empties the catalog and the handler map, and makes a new request
    // queue. REQUIRES: the service is not running.
    void initialize();

    // Whether servers answer the folder lookups of type number 0: off
    // unless set, so clients learn nothing of this computer's folders.
    // Takes effect for servers made from then on.
    void setpathlookups(bool on) noexcept { pathlookups_ = on; }
    bool getpathlookups() const noexcept { return pathlookups_; }

    // Whether type names a registered class that is storehndl_t or derives
    // from it.
    static bool ishandlerclass(typeid_t type);

protected:
    friend class storehndl_t;

    // The socket of the service parameters and the phrase.
    bool renewsocket(socket_t & socket, string_t & phrase) override;
    // The server's extra values become {request queue, path lookups}; a
    // server class that is not a store server makes no server.
    bool createserver(serverinfo_t & info, server_p & server) override;
    // False once the service is told to stop. Otherwise one queued request
    // is handled, waiting for a client or a request only when none waits.
    bool serviceidle() override;

    // One queued request, when there is one, handed to its handler and its
    // answer given back to the server that sent it.
    void handlerequests();
    bool fetchrequest(server_p & server, variant_t & record);
    // The handler's answer and value written into the request record; a
    // record of another form is left as it is.
    void answerrequest(variant_t & record);
    bool invokehandler(std::uint32_t kind, typeid_t type, std::uint32_t code, union_t & value);

    // ---- the catalog ----
    bool insert(string_t const & name, union_t & value, bool overwrite) {
        return catalog_.allocate(name, value, overwrite);
    }
    bool replace(string_t const & name, union_t const & value) { return catalog_.replace(name, value); }
    bool retrieve(string_t const & name, union_t & value) const { return catalog_.retrieve(name, value); }
    bool contains(string_t const & name, typeid_t type) const { return catalog_.contains(name, type); }
    bool release(string_t const & name, typeid_t type) { return catalog_.release(name, type); }
    void releaseall() { catalog_ = catalog_t(); }

    mqueue_p const & getrequests() const noexcept { return requests_; }

private:
    mqueue_t & queue() const;

    binmap_t handlers_;
    mqueue_p requests_;
    catalog_t catalog_;
    socket_t listen_;
    bool pathlookups_ = false;
};

// ---------------------------------------------------------------------------
// storesvr_t: the store server of one client connection. It answers the
// requests to type number 0 itself and forwards every other one to its
// service's thread, waiting for the answer for at most its read time-out;
// an answer that comes later is dropped, because its sequence number no
// longer matches.
class KVN_API storesvr_t : public rpcsvr_t {
    KVN_IDENTITY(tid_storesvr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static storesvr_t const & sample();
    static bias_t compare(storesvr_t const & a, storesvr_t const & b) noexcept { return a.comparewith(b); }

    // The items of the request record.
    enum recitem_t : std::uint32_t {
        rq_seq = 0,
        rq_job = 1,
        rq_kind = 2,
        rq_type = 3,
        rq_code = 4,
        rq_value = 5,
        rq_result = 6,
        rq_items = 7,
    };

    storesvr_t();
    // The server of the connection; item 0 of the extra values, when it is
    // a queue handle, is the service's request queue, item 1 whether the
    // folder lookups are answered.
    explicit storesvr_t(serverinfo_t const & info);
    storesvr_t(storesvr_t const & other);
    storesvr_t & operator=(storesvr_t const & other);
    ~storesvr_t() noexcept(false) override;

    bias_t comparewith(storesvr_t const & other) const noexcept { return rpcsvr_t::comparewith(other); }

    server_p createinstance(serverinfo_t const & info) override;

    // From the service's thread: a finished record onto the reply queue,
    // without waiting.
    bool accept(variant_t const & record);

    // The name the client gave; empty until it names itself.
    variant_t getclientname() const;

protected:
    // False without a service queue, so the server does not start.
    bool serverinit() override;
    // Store messages travel as notifies and executes of any code.
    bool takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const override;
    bool onnotify(std::uint32_t code, union_t const & arg) override;
    bool onexecute(std::uint32_t code, union_t const & arg, union_t & result) override;
    // Plain RPC performs and queries fail.
    bool onperform(std::uint32_t code) override;
    bool onquery(std::uint32_t code, union_t & result) override;

    // The kind, type and value of a store message; false for another form.
    static bool unwrap(union_t const & arg, std::uint32_t & kind, typeid_t & type, union_t & value);
    // Forwards a request to the service's thread and waits for its answer.
    bool postreq(std::uint32_t kind, typeid_t type, std::uint32_t code, union_t & value);
    bool replyperf(std::uint32_t code);
    bool replynotif(std::uint32_t code, union_t const & value);
    bool replyexec(std::uint32_t code, union_t & result);
    mqueue_t & getsvrque() noexcept { return replies_; }
    mqueue_t * getsvcque() const;

private:
    void initreq();

    std::uint64_t reqcount_ = 0;
    mqueue_t replies_;
    mqueue_p requests_;
    bool pathlookups_ = false;
    // Written by the server's thread, read by others.
    mutable std::mutex namemutex_;
    variant_t clientname_;
    variant_t request_;
};

// The parameters of a store client: the name it gives the server and the
// address where the store service listens.
struct KVN_API storeclinfo_t {
    string_t name;
    address_t address;
};

// ---------------------------------------------------------------------------
// storecli_t: the client of a store service. Its typed calls address a type
// number; the generic RPC calls and call-backs answer false.
class KVN_API storecli_t : public rpccli_t {
    KVN_IDENTITY(tid_storecli)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static storecli_t const & sample();
    static bias_t compare(storecli_t const & a, storecli_t const & b) { return a.comparewith(b); }

    storecli_t() = default;
    storecli_t(storeclinfo_t const & info, string_t const & phrase);
    storecli_t(storecli_t const & other) = default;
    storecli_t & operator=(storecli_t const & other) = default;
    ~storecli_t() override;

    bias_t comparewith(storecli_t const & other) const { return rpccli_t::comparewith(other); }
    bool operator==(storecli_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(storecli_t const & o) const { return !comparewith(o).eq(); }

    // A new stream to the address of info; the parameters kept.
    void setclinfo(storeclinfo_t const & info);
    storeclinfo_t const & getclinfo() const noexcept { return info_; }

    // Connects and names the client; false, disconnected, when the server
    // does not take the name.
    bool connect() override;
    // Tells the server to end, then disconnects; true when not connected.
    bool disconnect() override;

    // ---- the typed calls: true only for a reply of phase succeeded ----
    bool doperform(typeid_t type, std::uint32_t code);
    bool donotify(typeid_t type, std::uint32_t code, rvalue_t const & value);
    bool doquery(typeid_t type, std::uint32_t code, union_t & result);
    bool doexecute(typeid_t type, std::uint32_t code, rvalue_t const & value, union_t & result);

    // The folders of the server's computer, where the service answers
    // them; false, path unchanged, otherwise.
    bool findusrpath(upathid_t id, path_t & path);
    bool findsyspath(spathid_t id, path_t & path);
    bool findenvpath(epathid_t id, path_t & path);

    // The generic calls by verb answer false: store requests go through
    // the typed calls.
    bool doperform(std::uint32_t code) override;
    bool doquery(std::uint32_t code, union_t & result) override;
    bool donotify(std::uint32_t code, rvalue_t const & arg) override;
    bool doexecute(std::uint32_t code, rvalue_t const & arg, union_t & result) override;

protected:
    static stream_p getinfostream(storeclinfo_t const & info);
    static variant_t wrap(std::uint32_t kind, typeid_t type);
    static variant_t wrap(std::uint32_t kind, typeid_t type, rvalue_t const & value);
    bool findpath(std::uint32_t code, std::uint32_t id, path_t & path);

    bool onperform(std::uint32_t code) override;
    bool onquery(std::uint32_t code, union_t & result) override;
    bool onnotify(std::uint32_t code, union_t const & arg) override;
    bool onexecute(std::uint32_t code, union_t const & arg, union_t & result) override;
    bool onidle() override;

private:
    storeclinfo_t info_;
};

}  // namespace kvn
