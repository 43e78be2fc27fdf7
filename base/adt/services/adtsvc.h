// The listening side of every TCP service of the system and its per-client
// servers. service_t is a pump thread that listens on a socket, accepts its
// clients one at a time and gives each a server of its own, or hands a later
// connection of a client it knows to that client's server. server_t is that
// server: a pump thread of its own with a queue of client connections and a
// pull loop that ends when its client has been idle for its input time-out.
// servlet_t is the server that serves one current connection at a time,
// with typed transfers enciphered by the service's pass phrase. Programs
// derive all three: a service supplies its listening socket and makes its
// servers (or names a server class by type number), a server serves its
// client's requests.
//
// Threads: the service's thread is the only one that changes its list of
// servers; it starts, stops and joins every server it made, so no server
// outlives the service's run and no object is freed under a running thread.
// Waits end on what they wait for, never by polling: the service waits on
// its listening socket and a wake line, a server on its connections, its
// queue and a wake line; every control sent to either posts its wake line.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtmap.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/system/adtlck.h"
#include "adt/system/adtmqu.h"
#include "adt/system/adtpmp.h"
#include "adt/text/adtpth.h"
#include "adt/time/adtdtl.h"
#include "adt/time/adtprd.h"

namespace kvn {

// How a service tells its clients apart: by the text of the client's
// address with some of its items. A client whose identifier the service
// knows has its later connections queued to its server. Every other value
// counts as an identifier that is always empty, shared by all its clients.
enum peermode_t : std::uint32_t {
    pmd_none = 0,      // every connection gets a server of its own
    pmd_host = 1,      // one server per client host
    pmd_port = 2,      // the port item alone, which prints as nothing: one server for all
    pmd_hostport = 3,  // one server per client host and port
};

// The parameters of a listening service. Every user fills all fields.
struct KVN_API serviceinfo_t {
    std::uint32_t stacksize = 0;  // of the service's thread; 0 the system's default
    std::uint32_t id = 0;         // the service's number, kept by its thread
    socket_t socket;              // the listening socket
    string_t phrase;              // handed to every server of the service
    std::uint32_t peermode = pmd_none;
};

// The parameters of one per-client server, filled by the service.
struct KVN_API serverinfo_t {
    std::uint32_t stacksize = 0;  // of the server's thread; 0 the system's default
    std::uint32_t id = 0;         // the server's number: the service counts 1, 2, 3 ...
    string_t peerid;              // the client's identifier; empty when peers are not told apart
    stream_p stream;              // the accepted connection
    variant_t extra;              // further values for derived servers; no base class reads them
    address_t peer;               // the client's address
};

// ---------------------------------------------------------------------------
// server_t: serves one client on a pump thread of its own. Its thread runs
// the pull loop: each turn it may take the next client connection
// (pullclient) and serve one request (pullrequest), both the derived class's
// work. After a turn that pulled nothing it waits for work: input, a new
// connection of its client, a control, or the end of its input time-out.
// The loop ends when the server is stopped, marks itself done, its client
// has been idle (no access, no modification) for the input time-out, or its
// client has gone and no new connection of it came within that time (at
// once when the service cannot send it one).
//
// Once its loop has ended the server takes no more connections: enqueue
// answers false from then on, and the service gives the client a new
// server, so a connection is never left in the queue of a server whose
// thread has ended.
class KVN_API server_t : public pump_t {
    KVN_IDENTITY(tid_server)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static server_t const & sample();
    static bias_t compare(server_t const & a, server_t const & b) noexcept { return a.comparewith(b); }

    // Bit 0x1 of the flag word: the server is done. Other bits are free for
    // derived servers.
    static constexpr std::uint32_t flag_done = 1;

    // Number 0, the default time-outs, an empty queue without a limit.
    server_t();
    // The stack size, number, peer identifier and address of info; the
    // stream of info waits in the queue before the thread starts.
    explicit server_t(serverinfo_t const & info);
    // Every field but the locks and the wake line, which a copy has fresh.
    server_t(server_t const & other);
    server_t & operator=(server_t const & other);
    // A thread still running is stopped, its connections cut and joined.
    ~server_t() noexcept(false) override;

    // The servers' threads.
    bias_t comparewith(server_t const & other) const noexcept { return pump_t::comparewith(other); }
    bool operator==(server_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(server_t const & o) const noexcept { return !comparewith(o).eq(); }

    std::uint32_t getsvrid() const noexcept { return getthreadno(); }
    // Under the server's lock; empty values (a dateline of now) when the
    // lock cannot be taken.
    string_t getphrase() const;
    void setphrase(string_t const & phrase);
    string_t getpeerid() const;
    dateline_t getdateline() const;
    path_t getpeerad(std::uint32_t flags) const;

    // The most connections the queue holds.
    void setqueuelimit(std::uint32_t n);
    std::uint32_t getqueuelimit() const noexcept { return queue_.getlimit(); }
    // Puts the connection at the tail of the queue without waiting; false
    // when the queue is full or cancelled, or the server has retired.
    bool enqueue(stream_p const & stream);
    // Cancels the queue: a wait for a connection ends with false, and the
    // queue takes none from now on.
    bool cancelqueue();
    // The loop has ended (or is ending) for good: no connection is taken.
    bool isretired() const;
    // From another thread, for a server that does not stop when told:
    // shuts down the connections the server works on, so that every wait
    // and transfer on them ends. Nothing here; servlet_t cuts its current
    // connection.
    virtual void cutoff() {}
    // For the destructors: a loop this object runs on another thread is
    // ended (killed, its connections cut when it does not end within the
    // acknowledgement period) and joined, so it ends before the members it
    // calls go. A copy owns no thread and ends none.
    void haltownloop();
    // Whether a connection of this server's client may still come after
    // its present one is gone; the service clears it when it does not tell
    // clients apart, and the server then ends as soon as its client goes.
    void setrejoin(bool on) noexcept { rejoin_.store(on); }
    bool getrejoin() const noexcept { return rejoin_.load(); }

    // Makes the server of a new client: a copy of a server of this class
    // built from info, on a new aliasing handle. The service calls it on a
    // fresh copy of the sample of its server class; a derived server
    // answers a server of its own class.
    virtual server_p createinstance(serverinfo_t const & info);

    // 30 seconds and 30 minutes.
    static period_t getstdrtimeo() { return period_t(30.0, itv_second); }
    static period_t getstditimeo() { return period_t(30.0, itv_minute); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    friend class service_t;

    // ---- the thread ----
    void threadproc() override;
    bool noreturn() const override { return false; }
    bool resilient() const override { return true; }
    // Every control posts the wake line, so the loop sees it at once.
    bool awaitack(bool nowait) override;
    using pump_t::awaitack;

    // ---- the loop's steps ----
    virtual bool isconnected() const { return false; }
    // The later of the last access and the last modification lies at least
    // wait back.
    virtual bool isquiescent(period_t const & wait) const;
    // Waits at most wait until a connection waits in the queue; false at
    // the time-out, on a control, or when the queue is cancelled.
    virtual bool awaitclient(period_t const & wait);
    // The oldest connection of the queue; with nowait false waits for one.
    virtual bool dequeue(bool nowait, stream_p & stream);
    virtual bool pull();
    virtual bool endpull();
    // err_notimpl here: derived servers take connections and serve.
    virtual bool pullclient();
    virtual bool pullrequest();
    virtual void servertini() {}
    virtual bool serverinit() { return true; }
    // False once the server is told to stop.
    virtual bool serveridle();
    // After a turn that pulled nothing while connected: waits until there
    // may be work, at most limit. Here: a connection in the queue, a
    // control, or the limit.
    virtual void awaitwork(period_t const & limit);

    // ---- flags, time-outs, activity ----
    bool getdone() const noexcept { return getflags(flag_done); }
    void setdone(bool on) noexcept { setflags(flag_done, on); }
    std::uint32_t getflags() const noexcept { return flags_.echo(); }
    bool getflags(std::uint32_t mask) const noexcept { return (flags_.echo() & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept;
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept;
    period_t getrtimeo() const;
    period_t getitimeo() const;
    void setrtimeo(period_t const & p);
    void setitimeo(period_t const & p);
    // Marks the dateline accessed and/or modified now, under the lock.
    void setdateline(bool accessed, bool modified);
    // How long until the client counts as idle for wait; 0 when it does.
    period_t idleleft(period_t const & wait) const;

    // The server's lock; lockmutex and unlockmutex are the names derived servers call.
    bool lockmutex() const;
    bool unlockmutex() const;
    // loopend(), then servertini().
    void cleanup();

    // The connections waiting in the queue, oldest first.
    void getqueued(std::vector<stream_p> & out) const;
    // Puts a connection back at the tail of the queue without posting the
    // wake line (the server's own rotation); false when it is full.
    bool requeue(stream_p const & stream);
    sockwake_t & getwake() noexcept { return wake_; }
    // The wake line armed for a wait on the calling thread (the server's
    // own, which arms it when it runs); false when it cannot be.
    bool readywake();
    // A copy of the cipher keyed by the pass phrase, taken under the lock.
    cipher_t getcipher() const;

private:
    // The queue of connections, which the server can walk.
    class streamqueue_t : public mqueue_t {
    public:
        streamqueue_t();
        void collect(std::vector<stream_p> & out) const;
    };

    // The loop has ended for a reason that may not hold any longer: false
    // (and the client counted active again) when a connection waits and the
    // server is not told to stop; else the server retires.
    bool retire();
    // Closes every connection still queued.
    void dropqueued();
    // Told to stop (or kill): the stop condition is set.
    bool halting();
    // Tells the service that this thread has ended.
    void notifyended();

    mutable mutex_t mutex_;
    cipher_t cipher_;
    streamqueue_t queue_;
    atomval_t flags_;
    string_t peerid_;
    address_t peer_;
    period_t rtimeo_;
    period_t itimeo_;
    dateline_t dateline_;
    // Under mutex_: no connection is taken any longer.
    bool retired_ = false;
    std::atomic<bool> rejoin_{true};
    sockwake_t wake_;
    // The wake line of the service that started the server.
    std::shared_ptr<sockwake_t> svcwake_;
};

// ---------------------------------------------------------------------------
// servlet_t: a server that serves its client over one current connection at
// a time. Each turn takes the next waiting connection and makes it current,
// putting the one it served, while alive, back at the tail of the queue, so
// the connections of one client are served in turn. Transfers on the
// current connection run under the stream lock, and each that succeeds
// records activity on the server: a read an access, a write a modification.
class KVN_API servlet_t : public server_t {
    KVN_IDENTITY(tid_servlet)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static servlet_t const & sample();
    static bias_t compare(servlet_t const & a, servlet_t const & b) noexcept { return a.comparewith(b); }

    // The most bytes one readtext takes.
    static constexpr std::uint32_t maxtextread = 65536;

    servlet_t();
    // The server of info, with the stream of info current as well.
    explicit servlet_t(serverinfo_t const & info);
    // The server part and the stream handle (shared); a fresh stream lock.
    servlet_t(servlet_t const & other);
    servlet_t & operator=(servlet_t const & other);
    ~servlet_t() noexcept(false) override;

    bias_t comparewith(servlet_t const & other) const noexcept { return server_t::comparewith(other); }
    bool operator==(servlet_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(servlet_t const & o) const noexcept { return !comparewith(o).eq(); }

    void cutoff() override;
    server_p createinstance(serverinfo_t const & info) override;

protected:
    // ---- the server's steps ----
    // Under the stream lock: the current connection is alive.
    bool isconnected() const override;
    // Takes the next waiting connection without waiting and makes it
    // current; true when it is one the servlet has not served yet or one
    // with input waiting, so that turning through idle connections counts
    // as no work.
    bool pullclient() override;
    // Waits on the current connection and every queued one for input, a
    // connection it has not served yet, a control, or the limit.
    void awaitwork(period_t const & limit) override;

    // ---- the servlet's own ----
    virtual void closestream();
    // Hands the current connection over to target, which owns it from then
    // on; the current stream keeps no hold on it.
    virtual void deferstream(stream_t & target);
    // 0 without a current stream; else the stream's poll.
    virtual std::uint32_t pollstream(std::uint32_t flags, period_t const & wait);
    virtual bool unlockstream();
    // Takes the stream lock and gives the current stream; false, the lock
    // released, when there is none.
    virtual bool lockstream(stream_t *& current);

    stream_p & getstrmref() noexcept { return stream_; }
    stream_t * getstrmptr(bool nilok);
    stream_t const * getstrmhdl(bool nilok) const;
    // Makes stream current; the present one, while alive, goes back to the
    // tail of the queue (dropped when it is full). Always true.
    bool setstream(stream_p const & stream);

    // ---- transfers on the current connection ----
    bool readbyte(unsigned char & b);
    bool writebyte(unsigned char b);
    bool readbuf(buffer_t & buffer, ucard_t & count);
    bool writebuf(buffer_t const & buffer, ucard_t & count);
    // What one read delivers, at most maxtextread bytes, as 1-byte text.
    bool readtext(string_t & text);
    // The 1-byte form of the text, all of it; an empty text is true.
    bool writetext(string_t const & text);
    bool readvalue(lvalue_t const & value);
    bool writevalue(rvalue_t const & value);
    bool readunion(union_t & u);
    bool writeunion(union_t const & u);
    // 1 when any byte moved, else 0.
    ucard_t dumpto(streak_t & target, std::uint32_t piece);
    ucard_t dumpfrom(streak_t & source, std::uint32_t piece);

    // The stream lock (these hide the server's).
    bool lockmutex() const;
    bool unlockmutex() const;

private:
    // The frame of every transfer: under the stream lock, on the current
    // stream, activity recorded on success, exceptions answered as failure.
    template <class F>
    bool transfer(bool reads, F && move);
    // Under the stream lock.
    bool aliveheld() const;
    bool hasserved(stream_p const & stream) const;
    void forget(stream_p const & stream);
    // The hold through which cutoff shuts the current connection, kept
    // under the server's lock.
    void holdcurrent();

    mutable mutex_t strmmutex_;
    stream_p stream_;
    // The connections this servlet has made current and still may serve;
    // the servlet's thread alone uses it.
    std::vector<stream_p> served_;
    sockhalt_t halt_;
};

// ---------------------------------------------------------------------------
// service_t: the listening service. Its thread opens the listening socket
// (renewsocket), then each turn waits for a client, removes the servers
// whose threads have ended, and accepts one connection: a client it knows
// goes to its server's queue, any other gets a new server (createserver),
// given the pass phrase, listed and started. The start does not wait for
// the server's thread to come up, so a slow set-up holds up no other
// client: a server still setting up counts against the bound, and one
// whose set-up fails closes its connection and leaves the list at the next
// turn. When it ends it stops and joins every server, also one still
// setting up, and closes its socket.
//
// Settings: the most servers that run at once (further clients are
// refused), and the host that a socket asking for every address listens
// on instead (the loopback address of its space unless a host is named).
class KVN_API service_t : public pump_t {
    KVN_IDENTITY(tid_service)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static service_t const & sample();
    static bias_t compare(service_t const & a, service_t const & b) { return a.comparewith(b); }

    // The most servers a service runs at once by default: ample for the
    // browser and the few programs that talk to a desktop program.
    static constexpr std::uint32_t defaultmaxservers = 64;

    // Default stack, number 0, no socket, no server class.
    service_t();
    explicit service_t(serviceinfo_t const & info);
    // One that makes its servers through the registry: servertype names a
    // class derived from server_t whose sample's createinstance makes them.
    service_t(typeid_t servertype, serviceinfo_t const & info);
    // Every field; the socket handle is shared. The list of servers and the
    // wake line are the copy's own, empty.
    service_t(service_t const & other);
    service_t & operator=(service_t const & other);
    // A thread still running is stopped and joined first.
    ~service_t() noexcept(false) override;

    // The socket handles.
    bias_t comparewith(service_t const & other) const;
    bool operator==(service_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(service_t const & o) const { return !comparewith(o).eq(); }

    // Under the lock: a copy; empty when the lock cannot be taken.
    string_t getphrase() const;
    void setphrase(string_t const & phrase);
    std::uint32_t getsvcid() const noexcept { return getthreadno(); }
    typeid_t getservertype() const noexcept { return servertype_; }
    std::uint32_t getpeermode() const noexcept { return peermode_; }

    std::uint32_t getmaxservers() const noexcept { return maxservers_.load(); }
    // 0 counts as 1.
    void setmaxservers(std::uint32_t n) noexcept { maxservers_.store(n == 0 ? 1 : n); }
    string_t getbindhost() const;
    // The host a socket asking for every address listens on; empty for the
    // loopback address of the socket's space. Takes effect at the next run.
    void setbindhost(string_t const & host);

    // Whether type names a registered value class derived from server_t.
    static bool isserverclass(typeid_t type);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // ---- the thread ----
    void threadproc() override;
    bool noreturn() const override { return false; }
    bool resilient() const override { return true; }
    // A service whose server class is not a registered server class does
    // not start.
    bool canstart() override;
    // Every control posts the wake line, so the loop sees it at once.
    bool awaitack(bool nowait) override;
    using pump_t::awaitack;

    // ---- the hooks ----
    // False here: a derived service fills in the socket and the phrase.
    virtual bool renewsocket(socket_t & socket, string_t & phrase);
    // 0 without a socket; else the socket's poll (err_notopen when closed).
    virtual std::uint32_t pollsocket(std::uint32_t flags, period_t const & wait);
    virtual void servicetini();
    virtual bool serviceinit();
    // False once the service is told to stop; else waits for a client or
    // a post to the wake line (a control, a server that ended).
    virtual bool serviceidle();
    // Whether the server may stay listed; true here.
    virtual bool trackstatus(server_p const & server);
    // After a server failed to be listed or started: whether the service
    // goes on; true here.
    virtual bool trackbotched(server_p const & server);
    // A connection the service refused (its client's server has a full
    // queue, no server may be made or the making failed), just before it
    // is closed.
    virtual void trackdenied(address_t const & peer, stream_p const & stream);
    // Stops and joins every listed server: a server that does not end
    // within the acknowledgement time is killed, its connections cut, and
    // joined. True when every one ended within the time.
    virtual bool stopall();
    // Makes the server of a new client: through the registry when the
    // service names a server class, else err_notimpl.
    virtual bool createserver(serverinfo_t & info, server_p & server);
    virtual void serverlisted(pos_t const &, server_p const &) {}
    virtual void serverdelisted(pos_t const &, server_p const &) {}

    // ---- the list of servers, on the service's thread ----
    std::uint32_t getnservers() const noexcept { return servers_.getcount(); }
    bool findserver(std::uint32_t number, server_p & server) const;
    bool findserver(string_t const & peerid, server_p & server) const;
    static string_t getpeerid(address_t const & peer, std::uint32_t flags);
    // err_position (or the list's check) when pos holds no server.
    server_p const & lookup(pos_t const & pos) const;
    pos_t enlist(server_p const & server);
    // Removes the server at pos and its entry of the peer map (only its
    // own); a server still running is stopped and joined first, an ended
    // one joined. pos moves on to the next node.
    bool delist(pos_t & pos);
    bool acceptconn(asockterm_t const & term, server_p & server, bool & isnew);
    // Removes every server whose thread has ended or is ending (it has
    // retired) or whose status the service refuses, each joined.
    void trimlist();
    bool initlist();
    // stopall(), every server removed, loopend(), servicetini().
    void cleanup();
    bool opensocket();
    void closesocket();
    socket_p & getsockref() noexcept { return socket_; }
    socket_t * getsockptr(bool nilok);
    socket_t const * getsockhdl(bool nilok) const;
    bool lockmutex() const;
    bool unlockmutex() const;

    // The registry's making of a server for a client: the sample of type
    // makes it with createinstance. False when type is not a server class,
    // or not kind or a class derived from it.
    static bool makeserver(typeid_t type, serverinfo_t const & info, server_p & server, typeid_t kind = tid_server);
    // For the destructor of a derived service: a loop still running on
    // another thread is stopped (killed when it does not stop) and joined,
    // so it ends before the derived members it calls go. A copy owns no
    // thread and ends none.
    void haltownloop();

private:
    // The peer identifier's items by mode.
    std::uint32_t peerflags() const noexcept;
    // Stops one server and joins it (see stopall).
    static bool haltserver(server_p const & server, std::uint64_t ackms);
    // Refuses a connection: trackdenied, then its close.
    void refuse(address_t const & peer, stream_p const & stream);
    // The servers listed whose threads have not ended.
    std::uint32_t countlive() const;
    // Removes the server at pos (which ended or must go) and tells the hook.
    void droplisted(pos_t & pos);
    // What an exception in the loop leaves: the servers stopped and
    // removed, the socket closed; the loop runs again.
    void abandon() noexcept;
    // The listening socket's address with the bind host in place of every
    // address.
    void confine(socket_t & socket) const;

    map_t servermap_;
    dlist_t servers_;
    mutable mutex_t mutex_;
    std::uint32_t lastno_ = 0;
    string_t phrase_;
    socket_p socket_;
    std::uint32_t peermode_ = pmd_none;
    typeid_t servertype_ = tid_none;
    std::atomic<std::uint32_t> maxservers_{defaultmaxservers};
    string_t bindhost_;
    std::shared_ptr<sockwake_t> wake_;
};

}  // namespace kvn
