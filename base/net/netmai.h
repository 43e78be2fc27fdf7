// Mail: the SMTP vocabulary of commands, reply codes and header names; the
// mail message (mailmsg_t), one command line or one reply (its lines
// joined) read from a connection, with header lines and a body when the
// reader expects them; the listening service and the per-connection server
// (mailsvc_t, mailsvr_t), from which a program derives the dialogue; and the
// client (mailcli_t).
//
// A message is read from a connection in one operation, parse, into a
// private temporary file of its own (made for the user alone and unlinked
// at once): every line as it came, then the body. It reads the connection
// no further than its own message, so the next one is read in turn. What a
// parse holds is bounded: each line's length, the lines of a reply, the
// header block, the body by the limit, and the silence it waits through.
#pragma once

#include <string>

#include "adt/containers/adtmap.h"
#include "adt/containers/adttup.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/services/adtsvc.h"
#include "adt/system/adtatm.h"

namespace kvn {

class mime_t;
class webwait_t;

// ---- the vocabulary ----------------------------------------------------------------

// The commands. mcm_unknown stands for a word of no command, mcm_notacmd
// for a message that is a reply.
enum mailcmd_t : std::uint32_t {
    mcm_helo = 0,
    mcm_ehlo = 1,
    mcm_mail = 2,
    mcm_rcpt = 3,
    mcm_data = 4,
    mcm_rset = 5,
    mcm_vrfy = 6,
    mcm_expn = 7,
    mcm_help = 8,
    mcm_noop = 9,
    mcm_quit = 10,
    mcm_auth = 11,
    mcm_last = mcm_auth,
    mcm_unknown = 12,
    mcm_notacmd = 13,
};

// The reply codes; a value is the code itself.
enum mailerr_t : std::uint32_t {
    mer_status = 211,
    mer_help = 214,
    mer_ready = 220,
    mer_closing = 221,
    mer_authok = 235,
    mer_ok = 250,
    mer_nonlocal = 251,
    mer_nonvrfy = 252,
    mer_authdata = 334,
    mer_maildata = 354,
    mer_overloaded = 421,
    mer_passtransition = 432,
    mer_mailboxbusy = 450,
    mer_aborted = 451,
    mer_storage = 452,
    mer_authtemp = 454,
    mer_badcommand = 500,
    mer_badargument = 501,
    mer_notimplemented = 502,
    mer_badsequence = 503,
    mer_argnotimplemented = 504,
    mer_authrequired = 530,
    mer_authweak = 534,
    mer_authfailed = 535,
    mer_authencrypt = 538,
    mer_mailboxinvalid = 550,
    mer_trydifferent = 551,
    mer_limit = 552,
    mer_mailboxblocked = 553,
    mer_failed = 554,
};

// The header names: those of RFC 822 (written with their colon), then
// those of MIME and the body (without).
// clang-format off
enum mailhdr_t : std::uint32_t {
    /*  0 */ mhr_unknown = 0, mhr_returnpath, mhr_resentdate, mhr_resentfrom, mhr_resentsender,
    /*  5 */ mhr_resentto, mhr_resentcc, mhr_resentbcc, mhr_resentmessageid, mhr_date,
    /* 10 */ mhr_from, mhr_sender, mhr_replyto, mhr_to, mhr_cc,
    /* 15 */ mhr_bcc, mhr_messageid, mhr_inreplyto, mhr_references, mhr_subject,
    /* 20 */ mhr_comments, mhr_keywords, mhr_received, mhr_contentid, mhr_contentdescription,
    /* 25 */ mhr_mimeversion, mhr_contenttransferencoding, mhr_contentdisposition, mhr_contentlength, mhr_contenttype,
    mhr_last = mhr_contenttype,
};
// clang-format on

// Why the last parse of a message failed.
enum mailfault_t : std::uint32_t {
    mlf_none = 0,
    mlf_storage = 1,    // the temporary file or the header map could not be made or written
    mlf_silence = 2,    // no line came within the line idle period
    mlf_closed = 3,     // the peer closed before a line, the header block or the body ended
    mlf_linelong = 4,   // a line did not end within the line bound
    mlf_replylong = 5,  // a reply went on for more lines than the bound
    mlf_hdrsize = 6,    // the header block did not end within its bound
    mlf_length = 7,     // the content length reaches the limit
    mlf_bodytime = 8,   // no byte of the body came for the body idle period
    mlf_halted = 9,     // the thread reading was told to end while it waited
    mlf_broken = 10,    // a line that is no reply line came inside a reply
};

// ---- the message -----------------------------------------------------------------------

class KVN_API mailmsg_t : public streak_t {
    KVN_IDENTITY(tid_mailmsg)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static mailmsg_t const & sample();
    static bias_t compare(mailmsg_t const & a, mailmsg_t const & b) { return a.comparewith(b); }

    // The flag bits.
    static constexpr std::uint32_t flag_command = 1;
    static constexpr std::uint32_t flag_bodyless = 2;
    static constexpr std::uint32_t flag_bad = 4;
    // The expectation that header lines, an empty line and a body follow
    // the first line.
    static constexpr std::uint32_t xpect_headers = 0x10000;

    // The bounds of a parse unless others are set.
    static constexpr std::uint32_t defaultmaxline = 4096;
    static constexpr std::uint32_t defaultmaxlines = 100;
    static constexpr std::uint32_t defaulthdrbytes = 65536;
    // 10 seconds for each line, 5 minutes without a byte of the body.
    static period_t getstdlineidle() { return period_t(10.0, itv_second); }
    static period_t getstdbodyidle() { return period_t(5.0, itv_minute); }

    mailmsg_t();
    // The stream part (a second handle on the same file), the headers, the
    // lines, the flags, the limit and the bounds.
    mailmsg_t(mailmsg_t const & other);
    mailmsg_t & operator=(mailmsg_t const & other);
    ~mailmsg_t() override;

    bias_t comparewith(mailmsg_t const & other) const { return streak_t::comparewith(other); }
    bool operator==(mailmsg_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(mailmsg_t const & o) const { return !comparewith(o).eq(); }

    // ---- the vocabulary; err_range for an entry outside the tables ----
    virtual std::uint32_t geterrcode(mailerr_t code) const;
    virtual string_t geterrtext(mailerr_t code) const;
    virtual string_t getcmdname(mailcmd_t id) const;
    virtual string_t gethdrname(mailhdr_t id) const;
    static bool iserrcode(std::uint32_t code) noexcept;

    // ---- reading ----
    // Reads one message from conn: its first line (a command, or a reply
    // with all its lines), then with the expectation xpect_headers the
    // header lines, the empty line and the body of the content length. It
    // waits on the connection at most the line idle period for each line
    // and the body idle period for each piece of the body; waits end early
    // at posts to the wake line of waiter, which then decides. False, the
    // message bad and getfault telling why, when no whole message came.
    bool parse(stream_t & conn, webwait_t const * waiter = nullptr);
    // The body from the cursor on as a multipart body of the message's
    // content type; false for a bad message and as mime_t::parse answers.
    bool parsebody(mime_t & tree);
    // Up to count characters from the cursor into text; false for a bad
    // message and when the read fails.
    bool parsebody(std::uint32_t count, string_t & text);
    mailfault_t getfault() const noexcept { return fault_; }

    // ---- the bounds of the next parse ----
    std::uint32_t getlimit() const noexcept { return limit_; }
    // The largest body: a content length of it or more is refused; 0 for
    // no limit.
    void setlimit(std::uint32_t octets) noexcept { limit_ = octets; }
    void setbounds(std::uint32_t maxline, std::uint32_t maxlines, std::uint32_t hdrbytes) noexcept;
    std::uint32_t getmaxline() const noexcept { return maxline_; }
    std::uint32_t getmaxlines() const noexcept { return maxlines_; }
    period_t getlineidle() const;
    void setlineidle(period_t const & p);
    period_t getbodyidle() const;
    void setbodyidle(period_t const & p);

    // ---- what was read ----
    using filer_t::getflags;
    bool iscommand() const noexcept { return getflags(flag_command); }
    bool isresponse() const noexcept { return !getflags(flag_command); }
    bool isbodyless() const noexcept { return getflags(flag_bodyless); }
    bool isbad() const noexcept { return getflags(flag_bad); }
    bool getxpectation(std::uint32_t mask) const noexcept { return (flags_ & mask & 0xFFFF0000u) != 0; }
    void setxpectation(std::uint32_t mask, bool on) noexcept { setflags(mask & 0xFFFF0000u, on); }
    bool isnack() const noexcept { return false; }
    bool isreplyof(mailmsg_t const &) const noexcept { return true; }

    // mcm_notacmd for a reply; else the command whose word equals the
    // message's in any case, mcm_unknown for none.
    mailcmd_t getcmdtype() const;
    // The command word as sent, or the reply code; the argument, or the
    // reply text, its lines joined with CR LF.
    string_t getcommand() const { return getline(0); }
    string_t getrespcode() const { return getline(0); }
    string_t getargument() const { return getline(1); }
    string_t getresptext() const { return getline(1); }
    // The reply code as a number; 0 for a command or a code that is no
    // number.
    std::uint32_t getcode() const;
    // Every value stored under the name (the table's name without its
    // colon), joined in the order stored; empty when there is none.
    string_t gethdrvalue(mailhdr_t id) const;
    string_t getxhdrvalue(string_t const & name) const;
    streak_t & getstreak() noexcept { return *this; }

    // ---- positions ----
    // Past the first line; false when the store is empty.
    bool seektohdrs();
    // Past the line of exactly CR LF; false when the store ends first.
    bool seektobody();

    // ---- building ----
    // A message of one line to send: its store holds the line and CR LF;
    // a command when the line does not begin with a digit. False for a line
    // holding CR or LF, or when the store cannot be made.
    bool build(string_t const & line);
    // Moves everything (the open file, cursor, headers, lines, flags, limit)
    // to target, whose own file is closed first; this message is left empty.
    void delegate(mailmsg_t & target);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    mailmsg_t(terminal_p const & terminal, std::uint32_t recsz, std::uint32_t bufsize);
    mailmsg_t(ioclass_t const & ioclass, std::uint32_t recsz, std::uint32_t bufsize);
    mailmsg_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, std::uint32_t bufsize);

    bool getflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    string_t getline(std::uint32_t n) const;
    void setline(std::uint32_t n, string_t const & text);
    map_t const & gethdrs() const noexcept { return headers_; }
    bool insheader(string_t const & name, string_t const & value);
    bool createheaders();
    void destroy() noexcept;

    // ---- the steps of parse ----
    class reader_t;
    bool parsehdrs(reader_t & in);
    // The first line, and the further lines of a reply.
    bool parseinfo(reader_t & in, std::string line);
    bool loadbody(reader_t & in);

private:
    bool fail(mailfault_t fault);
    bool makestore();
    bool append(std::string const & bytes);

    map_t headers_;
    tuple_t lines_;
    std::uint32_t flags_ = 0;
    std::uint32_t limit_ = 0;
    mailfault_t fault_ = mlf_none;
    std::uint32_t maxline_ = defaultmaxline;
    std::uint32_t maxlines_ = defaultmaxlines;
    std::uint32_t hdrbytes_ = defaulthdrbytes;
    std::uint64_t lineidlems_;
    std::uint64_t bodyidlems_;
};

// ---- the service and the server ------------------------------------------------------

// The mail listening service: makes the server of every accepted connection
// through the registry, from the sample of its server class (mailsvr_t or a
// class derived from it).
class KVN_API mailsvc_t : public service_t {
    KVN_IDENTITY(tid_mailsvc)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static mailsvc_t const & sample();
    static bias_t compare(mailsvc_t const & a, mailsvc_t const & b) { return a.comparewith(b); }

    mailsvc_t();
    mailsvc_t(typeid_t servertype, serviceinfo_t const & info);
    mailsvc_t(mailsvc_t const & other);
    mailsvc_t & operator=(mailsvc_t const & other);
    // A thread still running is stopped and joined first.
    ~mailsvc_t() noexcept(false) override;

    bias_t comparewith(mailsvc_t const & other) const { return service_t::comparewith(other); }
    bool operator==(mailsvc_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(mailsvc_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // False when the server class is not a mailsvr_t or makes no server;
    // err_typeid when no class of that number is registered.
    bool createserver(serverinfo_t & info, server_p & server) override;
};

// The mail server of one client. Each pass of its loop reads one message:
// a command goes to dispatch, which a derived server overrides to answer
// it; the base marks the server done and answers nothing.
class KVN_API mailsvr_t : public servlet_t {
    KVN_IDENTITY(tid_mailsvr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static mailsvr_t const & sample();
    static bias_t compare(mailsvr_t const & a, mailsvr_t const & b) noexcept { return a.comparewith(b); }

    mailsvr_t();
    explicit mailsvr_t(serverinfo_t const & info);
    mailsvr_t(mailsvr_t const & other);
    mailsvr_t & operator=(mailsvr_t const & other);
    // A thread still running is stopped and joined first.
    ~mailsvr_t() noexcept(false) override;

    bias_t comparewith(mailsvr_t const & other) const noexcept { return servlet_t::comparewith(other); }
    bool operator==(mailsvr_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(mailsvr_t const & o) const noexcept { return !comparewith(o).eq(); }

    // A new mailsvr_t built from info; a derived server answers its own.
    server_p createinstance(serverinfo_t const & info) override;

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    bool pullrequest() override;
    void servertini() override {}
    bool serverinit() override { return true; }

    // Parses msg from the connection (counted as failed without one). A
    // reply is true; a command goes to dispatch (and to trackbadisp when
    // dispatch answers false), false then; a bad message goes to
    // trackbadmsg, false.
    virtual bool input(mailmsg_t & msg);
    // msg's store from its cursor to the connection; true when a byte went.
    virtual bool output(mailmsg_t & msg);
    // The server is done; true.
    virtual bool dispatch(mailmsg_t & msg);
    virtual void trackbadisp(mailmsg_t const &) {}
    virtual void trackbadmsg(mailmsg_t const &) {}

    // The text's 1-byte form, as given (the caller writes the line end);
    // true when every byte went. An empty text is true.
    bool textout(string_t const & text);
    // Sends the request and waits for a reply within the read time-out.
    // False for a request that is a reply or was never read or built, a
    // send that fails, or no reply in time. The text form gives the reply's
    // lines as they came, line ends included.
    bool sendrecv(bool flag, mailmsg_t & request, mailmsg_t & reply);
    bool sendrecv(bool flag, string_t const & request, mailmsg_t & reply);
    bool sendrecv(bool flag, string_t const & request, string_t & reply);

    // The flags of derived servers (the base reads none), changed whole.
    std::uint32_t getflags() const noexcept { return mailflags_.echo(); }
    bool getflags(std::uint32_t mask) const noexcept { return (mailflags_.echo() & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept;
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept;

private:
    class waiter_t;
    bool awaitreply(mailmsg_t & reply);

    atomval_t mailflags_;
};

// ---- the client ----------------------------------------------------------------------

// The mail client over a stream: writes commands and waits for replies. A
// command that the peer sends while the client waits goes to dispatch,
// which a client refuses.
class KVN_API mailcli_t {
    KVN_ROOT_IDENTITY(tid_mailcli)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static mailcli_t const & sample();
    static bias_t compare(mailcli_t const &, mailcli_t const &) noexcept { return bias_t(); }

    // The standard read time-out, no stream.
    mailcli_t();
    mailcli_t(stream_p const & stream, period_t const & rtimeo);
    mailcli_t(mailcli_t const & other) = default;
    mailcli_t & operator=(mailcli_t const & other) = default;
    virtual ~mailcli_t();

    bias_t comparewith(mailcli_t const & other) const { return stream_.comparewith(other.stream_); }
    bool operator==(mailcli_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(mailcli_t const & o) const { return !comparewith(o).eq(); }

    stream_p const & getstream() const noexcept { return stream_; }
    void setstream(stream_p const & stream) { stream_ = stream; }
    period_t const & getrtimeo() const noexcept { return rtimeo_; }
    void setrtimeo(period_t const & p) { rtimeo_ = p; }
    // 30 seconds.
    static period_t getstdrtimeo() { return period_t(30.0, itv_second); }

    // False without a stream; else the stream's connected state.
    bool isconnected() const;
    // err_notopen when not connected / err_inuse when connected.
    void chkisconn() const;
    void chknotconn() const;

    // Closes the stream and opens it again for reading and writing; false
    // without a stream or when a step fails.
    virtual bool connect();
    virtual bool disconnect();
    // Parses msg from the stream (err_nilhdl without one): a reply is true;
    // a command goes to dispatch, false then.
    virtual bool input(mailmsg_t & msg);
    bool output(mailmsg_t & msg);
    bool textout(string_t const & text);
    // input with a message of its own.
    bool pollrecv();
    bool sendrecv(bool flag, mailmsg_t & request, mailmsg_t & reply);
    bool sendrecv(bool flag, string_t const & request, mailmsg_t & reply);
    bool sendrecv(bool flag, string_t const & request, string_t & reply);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    stream_t * getstrmptr(bool quiet);
    stream_t const * getstrmhdl(bool quiet) const;
    stream_p & getstrmref() noexcept { return stream_; }
    virtual void trackbadisp(mailmsg_t const &) {}
    virtual void trackbadmsg(mailmsg_t const &) {}
    // Between two waits for a reply; false gives up. True here.
    virtual bool onidle() { return true; }
    // A client serves no commands: false.
    virtual bool dispatch(mailmsg_t &) { return false; }

private:
    bool awaitreply(mailmsg_t & reply);

    period_t rtimeo_;
    stream_p stream_;
};

}  // namespace kvn
