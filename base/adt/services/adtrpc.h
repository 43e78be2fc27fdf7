// The library's remote procedure call: one message a packet over a packet
// stream, between a client (rpccli_t) and the server that a listening RPC
// service (rpcsvc_t) started for it (rpcsvr_t). Either end may call the
// other: as a rule the client calls and the server answers, and the server
// may call back over the same connection while the client answers. A
// request names a verb and a 32-bit function code and carries one argument;
// its reply echoes verb, sequence number and code, says whether the call
// succeeded and carries one result. The database client, the phone-line
// service and client and the named-value store derive these classes and
// give the function codes their meaning.
//
// An end answers only the functions it declares, each with the type of the
// argument it takes: a request for any other function, or with an argument
// of another type, is answered as failed before anything of its argument is
// built. What a peer sends is bounded (the length of a packet, how deeply
// the values in it nest, the time a packet may take to arrive), and a packet
// that breaks the form closes the connection, so a stream never goes on out
// of step. A call's deadline is fixed when it starts: requests of the peer
// are answered while it waits, and neither they nor replies to other calls
// move it.
//
// The pass phrase keys the library's stream cipher, which keeps casual
// readers of the wire out and nothing more: every packet restarts the key
// stream and nothing checks that a packet is whole, so it is no protection
// against anyone who sets out to read or change the traffic.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtuni.h"
#include "adt/services/adtsvc.h"
#include "adt/time/adtdtl.h"
#include "adt/time/adtprd.h"

namespace kvn {

// What kind of call a request is. The numbers are those of the wire.
enum rpcverb_t : std::uint32_t {
    rpv_control = 0,  // the protocol's own: any code, answered succeeded with nothing
    rpv_query = 1,    // no argument, a result
    rpv_notify = 2,   // an argument, no result
    rpv_perform = 3,  // neither
    rpv_execute = 4,  // an argument and a result
};

// Where a message stands. The numbers are those of the wire.
enum rpcphase_t : std::uint32_t {
    rph_request = 0,
    rph_succeeded = 1,
    rph_failed = 2,
};

// One message. A message made with no values has all four numbers 0 and
// both unions empty.
struct KVN_API rpcmsg_t {
    std::uint32_t verb = rpv_control;
    std::uint32_t phase = rph_request;
    std::uint64_t seq = 0;  // drawn by the sender of the request; its reply echoes it
    std::uint32_t code = 0;
    union_t arg;     // of a request; empty in a reply
    union_t result;  // of a reply; empty in a request

    rpcmsg_t() = default;
    rpcmsg_t(std::uint32_t verb, std::uint32_t phase, std::uint64_t seq, std::uint32_t code) noexcept
        : verb(verb), phase(phase), seq(seq), code(code) {}

    bool isrequest() const noexcept { return phase == rph_request; }
    bool isreply() const noexcept { return phase == rph_succeeded || phase == rph_failed; }
    // Whether this is a reply to request: a request of its code and number.
    bool answers(rpcmsg_t const & request) const noexcept {
        return request.isrequest() && isreply() && code == request.code && seq == request.seq;
    }
    // Whether a request of the verb carries an argument, and its reply a
    // result.
    static bool carriesarg(std::uint32_t verb) noexcept {
        return verb == rpv_control || verb == rpv_notify || verb == rpv_execute;
    }
    static bool carriesresult(std::uint32_t verb) noexcept {
        return verb == rpv_control || verb == rpv_query || verb == rpv_execute;
    }
};

// The functions an end answers: each verb and code with a type of argument
// it takes (tid_none: no argument). A function that takes several types is
// listed once for each.
class KVN_API rpcfuncs_t {
public:
    void add(std::uint32_t verb, std::uint32_t code, typeid_t argtype);
    void clear() noexcept { entries_.clear(); }
    bool isempty() const noexcept { return entries_.empty(); }
    // Whether a function of the verb and code is listed.
    bool knows(std::uint32_t verb, std::uint32_t code) const noexcept;
    // Whether it is listed with argtype, or with a class argtype derives
    // from (argtype is a peer's number: one the registry does not know is
    // taken only where it is listed as it is).
    bool takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const;
    // What a control takes, whatever its code: no argument, or a value of
    // a plain type.
    static bool takescontrol(typeid_t argtype) noexcept;

private:
    struct entry_t {
        std::uint32_t verb;
        std::uint32_t code;
        typeid_t argtype;
    };
    std::vector<entry_t> entries_;
};

// The wire form of a message and its reading, shared by both ends.
//
// A message is one packet of the packet stream: the type number 60 and the
// length of the body as 4-byte big-endian numbers, then the body, the
// variant of five elements {phase * 2^32 + verb as a ucard_t, seq as a
// ucard_t, code as an xword_t, arg as a union, result as a union}. With a
// pass phrase the body is padded with zeros to a multiple of 8 bytes and
// enciphered, the key stream starting afresh for every packet, and the
// length is the padded one.
class KVN_API rpcwire_t {
public:
    // The longest body a reader takes unless told otherwise, and how deeply
    // the values of an argument or result may nest.
    static constexpr std::uint32_t defaultmaxpacket = 16u << 20;
    static constexpr std::uint32_t defaultmaxnesting = 16;
    // The header: type number and length.
    static constexpr std::uint32_t headsize = 8;

    // How the reading of one packet ended.
    enum readres_t : std::uint32_t {
        rd_packet,   // a whole packet of the message type within the bounds
        rd_timeout,  // nothing came by the deadline (or the terminal cannot wait)
        rd_woken,    // nothing came before the wake line was posted
        rd_gone,     // the peer closed, or the stream failed, before any byte
        rd_broken,   // a packet cut short, of another type, or too long
    };

    // The wait clock of the deadlines: nanoseconds that only go forward.
    static std::uint64_t clockns() noexcept;
    // The deadline that lies the period ahead of now; now for a period of
    // 0 or less.
    static std::uint64_t deadlineof(period_t const & wait) noexcept;

    // The whole packet of msg, header and body, the body enciphered by a
    // keyed cipher: one buffer, written in one send. False, packet
    // unchanged, when a value of msg cannot be packed.
    static bool encode(rpcmsg_t const & msg, cipher_t & cipher, buffer_t & packet);

    // Reads one packet from the stream, its body (as it came, still
    // enciphered) into body. Waits for bytes as long as the deadline lets
    // it, and on a socket's wake line (when given, and only until the first
    // byte). The header's length is bounded by maxpacket before any byte of
    // the body is read, and the body is held as it arrives, never ahead of
    // it. Anything but rd_packet, rd_timeout and rd_woken leaves the stream
    // out of step: its connection is to be closed.
    static readres_t readpacket(stream_t & s, std::uint64_t deadline, std::uint32_t maxpacket, sockwake_t const * wake,
                                packetbuf_t & body);

    // The fixed head of a deciphered body: the element count 5 and the
    // first three elements into msg (its unions untouched), then the tag of
    // the fourth. pos comes back at the argument's type number. False when
    // the head is not that of a message, or its phase or verb has no
    // meaning.
    static bool readhead(packetbuf_t const & body, rpcmsg_t & msg, std::uint32_t & pos);
    // The type number of the union at pos, without moving pos; false when
    // the body ends first.
    static bool peektype(packetbuf_t const & body, std::uint32_t pos, typeid_t & type);
    // The union at pos, its values nested at most maxnesting deep. False,
    // u and pos unchanged, when it does not read (a number the registry
    // cannot build or serialise, a value cut short, too deep).
    static bool readunion(packetbuf_t const & body, std::uint32_t & pos, std::uint32_t maxnesting, union_t & u);
    // The union tag of the fifth element at pos, moving past it; false when
    // it is not there.
    static bool readtag(packetbuf_t const & body, std::uint32_t & pos);
};

template <class E>
class rpcengine_t;

// ---------------------------------------------------------------------------
// rpccli_t: the calling end. It talks over one packet stream its owner gives
// it, as a rule on a client socket terminal to a listening RPC service, and
// connects it again before a call when the connection has gone. A derived
// client calls the four calls by verb with its own codes and may answer the
// server's call-backs: it declares each function it answers (addfunction)
// and overrides its handler.
//
// The client takes no lock: its cipher, sequence counter and stream are
// used by one thread at a time. A client that several threads share is
// guarded by its owner around each call.
class KVN_API rpccli_t {
    KVN_ROOT_IDENTITY(tid_rpccli)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static rpccli_t const & sample();
    static bias_t compare(rpccli_t const &, rpccli_t const &) noexcept { return bias_t(); }

    // No phrase, 30 seconds, no stream.
    rpccli_t();
    // Shares the stream; the cipher keyed by the phrase.
    rpccli_t(stream_p const & stream, string_t const & phrase);
    // Everything but the sequence counter, which a copy starts afresh; the
    // copy shares the stream.
    rpccli_t(rpccli_t const & other);
    rpccli_t & operator=(rpccli_t const & other);
    virtual ~rpccli_t();

    // (Re)opens the stream: closes it, makes its terminal when it has none
    // (closing then trashes the terminal, so every connect starts from a
    // new socket) and opens it for reading and writing. False without a
    // stream or when a step fails.
    virtual bool connect();
    // False without a stream; else what closing it answers.
    virtual bool disconnect();
    // Whether the stream's terminal says it is connected.
    bool isconnected() const;
    // err_notopen unless connected / err_inuse when connected.
    void chkisconn() const;
    void chknotconn() const;

    // The calls of the server by verb: true only when a reply of phase
    // succeeded came in time; the caller's result is set only then.
    virtual bool doperform(std::uint32_t code);
    virtual bool doquery(std::uint32_t code, union_t & result);
    // An argument without a type (rvalue_t()) travels as an empty union.
    virtual bool donotify(std::uint32_t code, rvalue_t const & arg);
    virtual bool doexecute(std::uint32_t code, rvalue_t const & arg, union_t & result);

    static period_t getstdrtimeo() { return period_t(30.0, itv_second); }
    // The longest a call waits for its reply, from the moment its request
    // went out.
    period_t const & getrtimeo() const noexcept { return rtimeo_; }
    void setrtimeo(period_t const & p) noexcept { rtimeo_ = p; }
    string_t getphrase() const { return cipher_.getseed(); }
    // Keys the cipher; an empty phrase switches enciphering off.
    void setphrase(string_t const & phrase);
    stream_p const & getstream() const noexcept { return stream_; }
    // Replaces the handle; nothing is opened or closed.
    void setstream(stream_p const & stream) { stream_ = stream; }
    dateline_t const & getdateline() const noexcept { return dateline_; }

    // The bounds on what the server sends: the longest packet body, and how
    // deeply the values of a result (or of a call-back's argument) nest.
    std::uint32_t getmaxpacket() const noexcept { return maxpacket_; }
    void setmaxpacket(std::uint32_t most) noexcept { maxpacket_ = most; }
    std::uint32_t getmaxnesting() const noexcept { return maxnesting_; }
    void setmaxnesting(std::uint32_t most) noexcept { maxnesting_ = most; }

    // The stream handles.
    bias_t comparewith(rpccli_t const & other) const { return stream_p::compare(stream_, other.stream_); }
    bool operator==(rpccli_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(rpccli_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The counter, then add 1 (wrapping).
    std::uint64_t getnextseq() noexcept { return seq_++; }

    stream_p & getstrmref() noexcept { return stream_; }
    // The stream object, shared with every copy of the handle; null when
    // there is none and quiet, else err_nilhdl / err_nilread.
    stream_t * getstrmptr(bool quiet);
    stream_t const * getstrmhdl(bool quiet) const;

    // Typed transfers with the cipher; a read marks the date line accessed,
    // a write modified. Failures, raised ones too, answer false.
    bool readvalue(lvalue_t const & value);
    bool writevalue(rvalue_t const & value);
    bool readunion(union_t & u);
    bool writeunion(union_t const & u);

    // ---- the protocol ----
    // Reads one message within the read time-out: a request of the server
    // is answered; true only for a reply, which is then in msg (its result
    // left unread: no call waits for it).
    bool input(rpcmsg_t & msg);
    // Writes one message in one send, connecting first when the connection
    // has gone.
    bool output(rpcmsg_t const & msg);
    // Reads one message: true when it was a reply (which is dropped).
    bool pollrecv();
    // Sends the request and waits for its reply until the read time-out,
    // counted from the send, has run out. True for a reply of phase
    // succeeded, or of any phase with acceptfailed.
    bool sendrecv(bool acceptfailed, rpcmsg_t const & request, rpcmsg_t & reply);
    // Answers a request that was read with its handler.
    bool dispatch(rpcmsg_t & msg);
    bool docontrol(std::uint32_t code, rvalue_t const & arg, union_t & result);

    // ---- the server's call-backs ----
    // Any code: true with an empty result.
    bool oncontrol(std::uint32_t code, union_t const & arg, union_t & result);
    // Each answers a function this client declares; true with an empty
    // result here.
    virtual bool onperform(std::uint32_t code);
    virtual bool onquery(std::uint32_t code, union_t & result);
    virtual bool onnotify(std::uint32_t code, union_t const & arg);
    virtual bool onexecute(std::uint32_t code, union_t const & arg, union_t & result);
    // Between the messages of a wait: false ends the call. Gives up the
    // rest of the time slice once and answers true here.
    virtual bool onidle();
    // Whether a request of the verb and code with an argument of argtype
    // is answered: a control with no argument or a plain one; any other
    // verb as the declared functions say.
    virtual bool takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const;
    // Declares a function this client answers.
    void addfunction(std::uint32_t verb, std::uint32_t code, typeid_t argtype) { funcs_.add(verb, code, argtype); }
    rpcfuncs_t const & getfunctions() const noexcept { return funcs_; }

    // A packet that was no message (its body as read, deciphered where it
    // could be); its connection is then closed.
    void trackbadpkt(packetbuf_t const &) {}
    // A request whose reply could not be written.
    void trackbadisp(rpcmsg_t const &) {}
    // Of the same family; the library never calls it.
    void trackbadmsg(rpcmsg_t const &, packetbuf_t const &) {}

private:
    template <class E>
    friend class rpcengine_t;

    // What the engine reads and writes through.
    rpcwire_t::readres_t readport(packetbuf_t & body, std::uint64_t deadline, bool wakeable);
    bool writeport(buffer_t const & packet);
    cipher_t const & portcipher() const noexcept { return cipher_; }
    void dropport();
    bool idlehook() { return onidle(); }
    // Connects when not connected; false when that fails.
    bool ensureconnected();

    std::uint64_t seq_ = 0;
    cipher_t cipher_;
    period_t rtimeo_;
    stream_p stream_;
    dateline_t dateline_;
    std::uint32_t maxpacket_ = rpcwire_t::defaultmaxpacket;
    std::uint32_t maxnesting_ = rpcwire_t::defaultmaxnesting;
    rpcfuncs_t funcs_;
};

// ---------------------------------------------------------------------------
// rpcsvr_t: the answering end, one server per accepted client, on the
// server's own thread. A program derives a server class, declares the
// functions it serves (addfunction) and overrides their handlers and
// createinstance, registers the class with the type registry and names it
// to an rpcsvc_t. Each turn of the pull loop answers one request when one
// waits; an idle server waits on its connection. The server calls its
// client back with the calls by verb, from its own thread; requests the
// client sends meanwhile are answered in between.
//
// The flag word is the server's own (server_t): bit 0x1 marks it done, the
// others are free for derived servers.
class KVN_API rpcsvr_t : public servlet_t {
    KVN_IDENTITY(tid_rpcsvr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static rpcsvr_t const & sample();
    static bias_t compare(rpcsvr_t const & a, rpcsvr_t const & b) noexcept { return a.comparewith(b); }

    rpcsvr_t();
    // The servlet of info; the counter starts at 0.
    explicit rpcsvr_t(serverinfo_t const & info);
    rpcsvr_t(rpcsvr_t const & other);
    rpcsvr_t & operator=(rpcsvr_t const & other);
    // A thread still running is ended first. A derived server whose
    // handlers use its own members ends it in its own destructor.
    ~rpcsvr_t() noexcept(false) override;

    bias_t comparewith(rpcsvr_t const & other) const noexcept { return servlet_t::comparewith(other); }
    bool operator==(rpcsvr_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(rpcsvr_t const & o) const noexcept { return !comparewith(o).eq(); }

    // A new rpcsvr_t for the client, on an aliasing handle; a derived
    // server answers one of its own class.
    server_p createinstance(serverinfo_t const & info) override;

    // The bounds on what the client sends (see rpccli_t).
    std::uint32_t getmaxpacket() const noexcept { return maxpacket_; }
    void setmaxpacket(std::uint32_t most) noexcept { maxpacket_ = most; }
    std::uint32_t getmaxnesting() const noexcept { return maxnesting_; }
    void setmaxnesting(std::uint32_t most) noexcept { maxnesting_ = most; }

protected:
    // Answers one request when one waits on the connection: false then,
    // and false when nothing waits (the loop waits on the connection); true
    // only for a reply that came with no call waiting, which is dropped.
    bool pullrequest() override;

    // ---- the protocol (see rpccli_t) ----
    virtual bool input(rpcmsg_t & msg);
    virtual bool output(rpcmsg_t const & msg);
    virtual bool dispatch(rpcmsg_t & msg);
    virtual void trackbadisp(rpcmsg_t const &) {}
    virtual void trackbadpkt(packetbuf_t const &) {}
    virtual void trackbadmsg(rpcmsg_t const &, packetbuf_t const &) {}
    virtual bool onperform(std::uint32_t code);
    virtual bool onquery(std::uint32_t code, union_t & result);
    virtual bool onnotify(std::uint32_t code, union_t const & arg);
    virtual bool onexecute(std::uint32_t code, union_t const & arg, union_t & result);
    virtual bool takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const;
    void addfunction(std::uint32_t verb, std::uint32_t code, typeid_t argtype) { funcs_.add(verb, code, argtype); }
    rpcfuncs_t const & getfunctions() const noexcept { return funcs_; }

    // With the server's read time-out and serveridle as the idle hook; on
    // the server's thread a control sent to it ends the wait too.
    bool sendrecv(bool acceptfailed, rpcmsg_t const & request, rpcmsg_t & reply);
    // The calls of the client by verb, numbered by this server's counter.
    bool docontrol(std::uint32_t code, rvalue_t const & arg, union_t & result);
    bool doperform(std::uint32_t code);
    bool doquery(std::uint32_t code, union_t & result);
    bool donotify(std::uint32_t code, rvalue_t const & arg);
    bool doexecute(std::uint32_t code, rvalue_t const & arg, union_t & result);
    std::uint64_t getnextseq() noexcept { return seq_++; }
    bool oncontrol(std::uint32_t code, union_t const & arg, union_t & result);

    using server_t::getflags;
    using server_t::setflags;
    using server_t::setflagsonoff;

private:
    template <class E>
    friend class rpcengine_t;

    rpcwire_t::readres_t readport(packetbuf_t & body, std::uint64_t deadline, bool wakeable);
    bool writeport(buffer_t const & packet);
    cipher_t portcipher() const { return getcipher(); }
    void dropport() { closestream(); }
    bool idlehook() { return serveridle(); }

    std::uint64_t seq_ = 0;
    std::uint32_t maxpacket_ = rpcwire_t::defaultmaxpacket;
    std::uint32_t maxnesting_ = rpcwire_t::defaultmaxnesting;
    rpcfuncs_t funcs_;
};

// ---------------------------------------------------------------------------
// rpcsvc_t: a listening service whose servers speak the RPC protocol. It is
// made with the type number of its server class, a class derived from
// rpcsvr_t that the registry knows, and makes each server through the
// registry. A derived service supplies its listening socket and pass phrase
// (renewsocket); a socket that asks for every address listens on the
// service's bind host, the loopback address unless one is named.
class KVN_API rpcsvc_t : public service_t {
    KVN_IDENTITY(tid_rpcsvc)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static rpcsvc_t const & sample();
    static bias_t compare(rpcsvc_t const & a, rpcsvc_t const & b) { return a.comparewith(b); }

    // No server class.
    rpcsvc_t();
    rpcsvc_t(typeid_t servertype, serviceinfo_t const & info);
    rpcsvc_t(rpcsvc_t const & other);
    rpcsvc_t & operator=(rpcsvc_t const & other);
    // A thread still running is stopped and joined first.
    ~rpcsvc_t() noexcept(false) override;

    bias_t comparewith(rpcsvc_t const & other) const { return service_t::comparewith(other); }
    bool operator==(rpcsvc_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(rpcsvc_t const & o) const { return !comparewith(o).eq(); }

protected:
    // The server for a new client: the sample of the server class makes it
    // with createinstance. err_typeid when the class is not registered,
    // err_nilread for a handle's number; false, server unchanged, for a
    // class that is no RPC server.
    bool createserver(serverinfo_t & info, server_p & server) override;
};

}  // namespace kvn
