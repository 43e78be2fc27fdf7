// The library's TCP/IP sockets. socket_t is a listening socket: an address,
// a kind and a backlog, bound and listening while its counted opens last.
// asockterm_t is the terminal over one connection accepted from a socket_t
// (the listening service accepts every client through one); csockterm_t is
// the terminal over a connection it opens itself to a peer address (the
// clients of the system wrap one in a stream). Both plug into the terminal
// interface, so buffered files and packet streams drive them like any other
// terminal. Every system call lies in the platform layer; failures of the
// system answer false (0 for poll) and never raise.
#pragma once

#include <mutex>
#include <vector>

#include "adt/files/adtadr.h"
#include "adt/files/adtstc.h"
#include "adt/files/adttrm.h"
#include "adt/handles/adttpl.h"

namespace kvn {

// The socket kinds.
enum socktype_t : std::uint32_t {
    skt_datagram = 1,
    skt_reliable = 2,
    skt_stream = 3,
    skt_seqpacket = 4,
    skt_raw = 5,  // and any other value
};

// Readiness bits of poll; skr_wake tells that a wait given a wake line
// ended for a post to it.
enum sockready_t : std::uint32_t { skr_read = 1, skr_write = 2, skr_except = 4, skr_wake = 8 };

// The option codes of the socket terminals' ioctlset and ioctlget.
enum sockopt_t : std::uint32_t {
    sko_debug = 0,
    sko_keepalive = 1,
    sko_dontroute = 2,
    sko_linger = 3,  // ucard_t: on/off in the high 32 bits, seconds in the low
    sko_broadcast = 4,
    sko_oobinline = 5,
    sko_sendbuf = 6,  // xword_t from here to 9
    sko_recvbuf = 7,
    sko_sendlowat = 8,
    sko_recvlowat = 9,
    sko_sendtimeout = 10,  // ucard_t: seconds in the high 32 bits, microseconds in the low
    sko_recvtimeout = 11,
    sko_socktype = 12,  // read only, xword_t
    sko_error = 13,     // read only, xword_t
    sko_alive = 14,     // read only, bool1_t
    sko_sendfile = 15,  // the code of asockterm_t::ioctlcall
};

class asockterm_t;
class sockterm_t;

// A wake line for a thread that waits on sockets: other threads post to it,
// and a wait that is given the line ends as soon as a post is pending. Posts
// are not counted: the waiting thread clears them after it wakes and before
// it looks at what it waits for, so a post made meanwhile ends its next
// wait and none is lost. The waiting thread arms the line before it waits
// and disarms it when it is done; a post to a line that is not armed does
// nothing. A copy is a new line, not armed.
class KVN_API sockwake_t {
public:
    sockwake_t() noexcept = default;
    sockwake_t(sockwake_t const &) noexcept {}
    sockwake_t & operator=(sockwake_t const &) noexcept { return *this; }
    ~sockwake_t();

    // Makes the line; true when it is there (also when it was already).
    // False when the system refuses a descriptor.
    bool arm();
    // Closes the line; later posts do nothing.
    void disarm() noexcept;
    bool isarmed() const noexcept;
    // From any thread: ends the owner's present or next wait.
    void post() noexcept;
    // On the owner's thread: drops every pending post.
    void clear() noexcept;
    // On the owner's thread: waits at most wait for a post (without
    // clearing it); true when one is pending. False at once when the line
    // is not armed.
    bool await(period_t const & wait) const;

private:
    friend class socket_t;
    friend class sockterm_t;
    // The line's descriptor, -1 while not armed; read by the owner's thread,
    // the only one that arms and disarms it.
    std::int32_t getfd() const noexcept { return token_t::tofd(token_.gethandle()); }

    mutable std::mutex lock_;
    token_t token_;
};

// A second hold on a connection through which another thread can cut it
// off: cutting shuts both directions at once, so every wait on the
// connection ends and every transfer on it fails, while the terminal that
// owns the connection keeps its descriptor until it closes it itself. A
// hold costs a descriptor of its own.
class KVN_API sockhalt_t {
public:
    sockhalt_t() noexcept = default;
    sockhalt_t(sockhalt_t const & other) noexcept = default;
    sockhalt_t & operator=(sockhalt_t const & other) noexcept = default;
    ~sockhalt_t();

    // Holds the connection of t when t is an open socket terminal (the hold
    // it had before goes); false, holding nothing, otherwise.
    bool take(terminal_t const & t);
    void release() noexcept { token_.nilify(); }
    bool isheld() const noexcept { return token_.isnotnil(); }
    // Shuts both directions of the held connection; false when nothing is
    // held or the system refuses.
    bool cut() const noexcept;

private:
    token_t token_;
};

class KVN_API socket_t : public object_t {
    KVN_ROOT_IDENTITY(tid_socket)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static socket_t const & sample();
    static bias_t compare(socket_t const &, socket_t const &) noexcept { return bias_t(); }

    // Closed, the default address (IPv4, any local address, a port the
    // system chooses), kind 3, backlog 1.
    socket_t();
    // A backlog of 0 is stored as 1.
    socket_t(address_t const & address, socktype_t socktype, std::uint32_t backlog);
    // Every field; the copy holds a duplicate of the listening socket.
    socket_t(socket_t const & other);
    socket_t & operator=(socket_t const & other);
    virtual ~socket_t();

    // By kind (as signed numbers), then by the address handles.
    bias_t comparewith(socket_t const & other) const;

    // The setters raise err_inuse unless the socket is closed.
    void setaddress(address_t const & address);
    void setsocktype(socktype_t const & socktype);
    void setbacklog(std::uint32_t backlog);
    void setinfo(address_t const & address, socktype_t socktype);
    // After open: the address bound, in numeric form (the port the system
    // chose among it).
    address_t const & getaddress() const { return address_.getobj(); }
    socktype_t getsocktype() const noexcept { return socktype_; }
    std::uint32_t getbacklog() const noexcept { return backlog_; }

    bool isopened() const noexcept { return opens_ != 0; }
    bool isclosed() const noexcept { return opens_ == 0; }
    // err_notopen unless open / err_inuse unless closed.
    void chkisopened() const;
    void chknotopened() const;

    // Counted: only the first open binds and listens, only the last close
    // closes. A failed first open leaves the count 0, a failed last close 1.
    bool open();
    bool close();
    // Takes one waiting connection into term, without waiting: false when
    // none waits or on failure. err_notopen unless open, err_state unless
    // term accepts from this very socket.
    bool accept(asockterm_t & term);
    // The asked readiness bits that hold within wait (fractions of a second
    // kept); err_notopen unless open.
    std::uint32_t poll(std::uint32_t flags, period_t const & wait);
    // The same, ending early with skr_wake when the wake line has a post
    // pending (an unarmed line is not waited on).
    std::uint32_t poll(std::uint32_t flags, period_t const & wait, sockwake_t const & wake);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    bool osopen();
    bool osclose();

    token_t token_;
    std::uint32_t opens_;
    std::uint32_t backlog_;
    address_p address_;
    socktype_t socktype_;
};

// What the two socket terminals share: the transfers, the options,
// readiness and the graceful close. Not a class of the type table; each
// terminal below is.
class KVN_API sockterm_t : public streamterm_t {
public:
    // The longest a send waits for the peer to take more bytes before it
    // gives up, in milliseconds.
    static constexpr std::uint64_t defaultsendwait = 5000;

    sockterm_t() = default;
    sockterm_t(sockterm_t const & other) = default;
    sockterm_t & operator=(sockterm_t const & other) = default;
    ~sockterm_t() override;

    std::uint64_t getsendwait() const noexcept { return sendwait_; }
    void setsendwait(std::uint64_t millis) noexcept { sendwait_ = millis; }

    // What is waiting, without waiting: true with the count received (0
    // when nothing has arrived); false when the peer has closed or the
    // socket failed before any byte came.
    bool read(void * buffer, ucard_t & count) override;
    // Sends every byte, waiting out a full socket at most the send wait
    // each time it takes nothing. count becomes the bytes sent; false
    // unless all were (a peer that went, a failure, the wait ran out).
    bool write(void const * buffer, ucard_t & count) override;
    bool diverted() const override { return false; }
    bool capture(ioclass_t const &) override { return false; }
    // Socket options by sockopt_t code; false when closed, for an unknown
    // or read-only code, or when the system refuses. A value of another
    // type than the code's raises err_type.
    bool ioctlset(std::uint32_t code, rvalue_t const & value) override;
    bool ioctlget(std::uint32_t code, lvalue_t const & value) override;
    // 0 when closed; else the asked sockready_t bits that hold within the
    // period (fractions of a second kept).
    std::uint32_t poll(std::uint32_t events, period_t const & timeout) override;
    // The same, ending early with skr_wake when the wake line has a post
    // pending.
    std::uint32_t poll(std::uint32_t events, period_t const & timeout, sockwake_t const & wake);
    // Waits at most timeout until one of the open terminals can do what
    // events asks, or the wake line (when given and armed) has a post
    // pending; closed terminals are passed over, and so is every terminal
    // after the first 1000. Answers the number of terminals ready, plus one
    // for a pending post; 0 at the time-out.
    static std::uint32_t pollany(std::vector<sockterm_t const *> const & terms, std::uint32_t events,
                                 period_t const & timeout, sockwake_t const * wake);
    // Shuts sending, drops what the peer still sends, shuts receiving,
    // then closes. False, the connection kept, unless this terminal opened
    // it or when a shutdown fails.
    bool close() override;
    // Undetermined against a terminal of another class; else the devices.
    bias_t compareterm(terminal_t const & other) const override;

protected:
    // Makes an accepted or connected socket ready and takes it: non-blocking,
    // no send delay; a failure closes it.
    bool takeconnection(std::int32_t fd);
    // The local address of the connection with names looked up; nil when
    // closed or unreadable.
    address_p localaddress() const;
    // Whether other is of this terminal's class or one derived from it.
    virtual bool isofclass(terminal_t const & other) const = 0;

private:
    friend class sockhalt_t;
    bool optvalue(std::uint32_t code, rvalue_t const & value, std::uint64_t & out) const;

    std::uint64_t sendwait_ = defaultsendwait;
};

class KVN_API asockterm_t : public sockterm_t {
    KVN_IDENTITY(tid_asockterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static asockterm_t const & sample();
    static bias_t compare(asockterm_t const &, asockterm_t const &) noexcept { return bias_t(); }

    // No socket, no peer.
    asockterm_t();
    explicit asockterm_t(socket_p const & socket);
    // The socket handle is shared; the peer is copied.
    asockterm_t(asockterm_t const & other);
    asockterm_t & operator=(asockterm_t const & other);
    ~asockterm_t() override;

    bias_t comparewith(asockterm_t const & other) const { return terminal_t::comparewith(other); }

    bool haspeer() const noexcept { return peer_.isnotnil(); }
    bool hassocket() const noexcept { return socket_.isnotnil(); }
    bool hassocket(socket_t const & s) const noexcept;
    // err_empty / err_notopen / err_state unless the test holds.
    void chkhaspeer() const;
    void chkhassocket() const;
    void chkhassocket(socket_t const & s) const;
    // The default address when there is no peer.
    address_t const & getpeer() const;
    socket_t const & getsocket() const;
    socket_t & getsockref();
    address_p & getpeeref() noexcept { return peer_; }
    address_p getaddress() const { return localaddress(); }
    // err_inuse unless closed.
    void setsocket(socket_p const & socket);

    // The socket is set and open.
    bool iscreated() const override;
    // Opens / closes the listening socket once.
    bool create() override;
    bool trash() override;
    bool closetrash() override;
    // False unless share is 0; accepts one waiting connection.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    // create, then open; a failed accept closes the listening socket again.
    bool createopen(std::uint32_t & access, std::uint32_t & share) override;
    // Code 15 sends a file: in is a triple_t of the file_t, a ucard_t offset
    // and a strstr_t of the head and tail texts, out a bool1_t that tells
    // whether every byte went. False when closed, for another code, or when
    // the arguments are not of these types.
    bool ioctlcall(std::uint32_t code, rvalue_t const & in, lvalue_t const & out) override;

protected:
    bool isofclass(terminal_t const & other) const override;

private:
    friend class socket_t;
    // Takes the accepted socket fd with the peer's address.
    bool takeaccepted(std::int32_t fd, address_t const & peer);

    socket_p socket_;
    address_p peer_;
};

class KVN_API csockterm_t : public sockterm_t {
    KVN_IDENTITY(tid_csockterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static csockterm_t const & sample();
    static bias_t compare(csockterm_t const &, csockterm_t const &) noexcept { return bias_t(); }

    // The longest an open waits for the peer to take the connection, over
    // every address the peer's host stands for, in milliseconds.
    static constexpr std::uint64_t defaultconnectwait = 30000;

    // No peer, kind 3.
    csockterm_t();
    csockterm_t(address_t const & peer, socktype_t socktype);
    csockterm_t(csockterm_t const & other);
    csockterm_t & operator=(csockterm_t const & other);
    ~csockterm_t() override;

    bias_t comparewith(csockterm_t const & other) const { return terminal_t::comparewith(other); }

    // The setters raise err_inuse unless closed.
    void setpeer(address_t const & peer);
    void setsocktype(socktype_t const & socktype);
    void setinfo(address_t const & peer, socktype_t socktype);
    bool haspeer() const noexcept { return peer_.isnotnil(); }
    // err_empty without a peer.
    void chkhaspeer() const;
    address_t const & getpeer() const;
    address_p & getpeeref() noexcept { return peer_; }
    socktype_t getsocktype() const noexcept { return socktype_; }
    address_p getaddress() const { return localaddress(); }
    std::uint64_t getconnectwait() const noexcept { return connectwait_; }
    void setconnectwait(std::uint64_t millis) noexcept { connectwait_ = millis; }

    // False unless share is 0 and a peer is set; connects, giving up when
    // the peer has not taken the connection within the connect wait, and
    // leaves the socket non-blocking.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    bool createopen(std::uint32_t & access, std::uint32_t & share) override { return open(access, share); }
    bool closetrash() override { return close(); }

protected:
    bool isofclass(terminal_t const & other) const override;

private:
    address_p peer_;
    socktype_t socktype_;
    std::uint64_t connectwait_ = defaultconnectwait;
};

// The socket-layer helpers the socket classes share.
namespace sock {
// The port of an address: 0 with flag 2; else the port item's leading
// digits when they give a number; else the port of the service named by the
// hive. False for a number past 65535.
KVN_API bool portof(address_t const & address, std::uint16_t & port);
}  // namespace sock

}  // namespace kvn
