// HTTP: the vocabulary of methods, header names and status texts; the HTTP
// message (webmsg_t) that every browser request of the program is read into
// and that the client reads its responses into; the listening service and
// the per-connection server (websvc_t, websvr_t) from which the program
// derives its web host, overriding the server's dispatch; and the client
// (webcli_t).
//
// A message is read from a connection in one operation, parse: the header
// block is gathered in memory, its first line split and its lines filed
// under their lower-case names; a body goes, behind the header block, to a
// private temporary file of the message (made for the user alone and
// unlinked at once, so it goes when the message closes or is destroyed),
// read as far as its content length announces it. A message without a body
// makes its file only when one of its positions is asked for. What a parse
// holds is bounded: the header block in bytes and in time, the body by the
// limit and by an idle period.
#pragma once

#include <string>

#include "adt/containers/adtmap.h"
#include "adt/containers/adttup.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/services/adtsvc.h"
#include "adt/system/adtatm.h"

namespace kvn {

class cgienv_t;
class mime_t;

// ---- the vocabulary ----------------------------------------------------------------

// The request methods. wrq_extension stands for any method not in the
// table, wrq_notareq for a message that is not a request.
enum webreq_t : std::uint32_t {
    wrq_get = 0,
    wrq_put = 1,
    wrq_head = 2,
    wrq_post = 3,
    wrq_trace = 4,
    wrq_delete = 5,
    wrq_options = 6,
    wrq_connect = 7,
    wrq_extension = 8,  // "EXTENSN"
    wrq_notareq = 9,    // "NOTAREQ"
    wrq_last = wrq_notareq,
};

// The header names: the request and response headers in alphabetical
// order, then those of cookies and MIME. There is no header 0.
// clang-format off
enum webhdr_t : std::uint32_t {
    /*  1 */ whd_accept = 1, whd_acceptcharset, whd_acceptencoding, whd_acceptlanguage, whd_acceptranges,
    /*  6 */ whd_age, whd_allow, whd_authorization, whd_cachecontrol, whd_connection,
    /* 11 */ whd_contentencoding, whd_contentlanguage, whd_contentlength, whd_contentlocation, whd_contentmd5,
    /* 16 */ whd_contentrange, whd_contenttype, whd_date, whd_etag, whd_expect,
    /* 21 */ whd_expires, whd_from, whd_host, whd_ifmatch, whd_ifmodifiedsince,
    /* 26 */ whd_ifnonematch, whd_ifrange, whd_ifunmodifiedsince, whd_lastmodified, whd_location,
    /* 31 */ whd_maxforwards, whd_pragma, whd_proxyauthenticate, whd_proxyauthorization, whd_range,
    /* 36 */ whd_referer, whd_retryafter, whd_server, whd_te, whd_trailer,
    /* 41 */ whd_transferencoding, whd_upgrade, whd_useragent, whd_vary, whd_via,
    /* 46 */ whd_warning, whd_wwwauthenticate, whd_cookie, whd_setcookie, whd_cookie2,
    /* 51 */ whd_setcookie2, whd_contentid, whd_contentdescription, whd_mimeversion, whd_contenttransferencoding,
    /* 56 */ whd_contentdisposition,
    whd_last = whd_contentdisposition,
};
// clang-format on

// The status codes; a value is the code itself.
enum weberr_t : std::uint32_t {
    wer_continue = 100,
    wer_switching = 101,
    wer_ok = 200,
    wer_created = 201,
    wer_accepted = 202,
    wer_nonauthoritative = 203,
    wer_nocontent = 204,
    wer_resetcontent = 205,
    wer_partialcontent = 206,
    wer_multiplechoices = 300,
    wer_movedpermanently = 301,
    wer_found = 302,
    wer_seeother = 303,
    wer_notmodified = 304,
    wer_useproxy = 305,
    wer_unused = 306,
    wer_temporaryredirect = 307,
    wer_badrequest = 400,
    wer_unauthorized = 401,
    wer_paymentrequired = 402,
    wer_forbidden = 403,
    wer_notfound = 404,
    wer_methodnotallowed = 405,
    wer_notacceptable = 406,
    wer_proxyauthentication = 407,
    wer_requesttimeout = 408,
    wer_conflict = 409,
    wer_gone = 410,
    wer_lengthrequired = 411,
    wer_preconditionfailed = 412,
    wer_entitytoolarge = 413,
    wer_uritoolong = 414,
    wer_unsupportedmedia = 415,
    wer_rangenotsatisfiable = 416,
    wer_expectationfailed = 417,
    wer_internalerror = 500,
    wer_notimplemented = 501,
    wer_badgateway = 502,
    wer_unavailable = 503,
    wer_gatewaytimeout = 504,
    wer_versionnotsupported = 505,
};

// Why the last parse of a message failed.
enum webfault_t : std::uint32_t {
    wft_none = 0,       // the last parse read a whole message, or none ran
    wft_nothing = 1,    // nothing had arrived: no message began
    wft_storage = 2,    // the temporary file or the header map could not be made or written
    wft_firstline = 3,  // the first line is not three parts parted by single blanks
    wft_linelong = 4,   // the first line did not end within the header bound
    wft_hdrsize = 5,    // the header block did not end within the header bound
    wft_hdrtime = 6,    // the header block did not end within the header time
    wft_closed = 7,     // the peer closed before the header block ended
    wft_length = 8,     // the content length reaches the limit or does not fit 32 bits
    wft_lengths = 9,    // the content length is given twice, with two values
    wft_bodytime = 10,  // no byte of the body came for the idle period
    wft_halted = 11,    // the thread reading was told to end while it waited
};

// What a parse that waits for bytes asks of the thread it runs on: a wake
// line that ends its waits early, and, after a wake, whether it gives up. A
// server hands one to the parses of its requests, so that a stop ends a
// wait for a slow client at once.
class KVN_API webwait_t {
public:
    virtual ~webwait_t();
    // The armed wake line of the calling thread, which the parse clears
    // after a wake; null for none.
    virtual sockwake_t * getwake() const = 0;
    // Asked after a post to the wake line ended a wait: true ends the parse.
    virtual bool isover() const = 0;
};

// ---- the message -----------------------------------------------------------------------

class KVN_API webmsg_t : public streak_t {
    KVN_IDENTITY(tid_webmsg)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static webmsg_t const & sample();
    static bias_t compare(webmsg_t const & a, webmsg_t const & b) { return a.comparewith(b); }

    // The flag bits.
    static constexpr std::uint32_t flag_request = 1;   // the first line was not a status line
    static constexpr std::uint32_t flag_bodyless = 2;  // nothing followed the header block
    static constexpr std::uint32_t flag_bad = 4;       // a parse began and did not complete

    // The longest header block a parse takes, first line and blank line
    // included, unless another bound is set.
    static constexpr std::uint32_t defaulthdrbytes = 65536;
    // The window of the message's cursor onto its file.
    static constexpr std::uint32_t window = 16384;
    // The block in which bytes move from the connection.
    static constexpr std::uint32_t block = 65536;
    // 30 seconds for the header block once its first byte has come; 5
    // minutes without a byte of the body.
    static period_t getstdhdrtimeo() { return period_t(30.0, itv_second); }
    static period_t getstdbodyidle() { return period_t(5.0, itv_minute); }

    // No file, no header map, no lines, flags 0, limit 0, the default bounds.
    webmsg_t();
    // The stream part (a second handle on the same file), the header map,
    // the lines, the flags, the limit and the bounds.
    webmsg_t(webmsg_t const & other);
    webmsg_t & operator=(webmsg_t const & other);
    ~webmsg_t() override;

    // The stream parts.
    bias_t comparewith(webmsg_t const & other) const { return streak_t::comparewith(other); }
    bool operator==(webmsg_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(webmsg_t const & o) const { return !comparewith(o).eq(); }

    // ---- the vocabulary; err_range for an entry outside the tables ----
    static string_t getreqname(webreq_t id);
    static string_t gethdrname(webhdr_t id);
    static string_t geterrtext(weberr_t code);
    static std::uint32_t geterrcode(weberr_t code);
    // Whether code is one of the status table's codes.
    static bool iserrcode(std::uint32_t code) noexcept;

    // ---- reading ----
    // Reads one message from conn; the file then holds the header block,
    // the body and whatever else came with them, the cursor at the body.
    // Nothing waits for a first byte: with nothing arrived the parse fails
    // at once (wft_nothing). Once bytes have come it waits on the
    // connection for the end of the header block (at most the header bound
    // in bytes and the header time), then for the body: the content
    // length's bytes (a client that expects 100-continue is told to go on),
    // or for a response without a content length every byte until the peer
    // closes (to the limit when one is set). A body cut short by the peer's
    // close is kept as far as it came. False, the message bad and getfault
    // telling why, when it cannot read a whole message.
    bool parse(stream_t & conn);
    // The same, taking first the bytes of carry (pulled from conn before and
    // not yet read) and putting into carry the bytes pulled beyond the end of
    // this message, which the file then does not hold, so that a client's
    // next request is read in turn. Waits end early at posts to the wake
    // line of waiter, which then decides.
    bool parse(stream_t & conn, buffer_t & carry, webwait_t const * waiter);
    // Decodes up to maxchars characters of the body, from the cursor on, as
    // URL-encoded names and values parted by "=" and "&" into fields. False
    // for a bad message and when no character can be read.
    bool parsebody(std::uint32_t maxchars, cgienv_t & fields);
    // Parses a multipart body (a form upload) from the cursor on into tree,
    // by the message's content type. False for a bad message and as
    // mime_t::parse answers.
    bool parsebody(mime_t & tree);
    webfault_t getfault() const noexcept { return fault_; }

    // ---- the bounds of the next parse ----
    std::uint32_t getlimit() const noexcept { return limit_; }
    // The largest body: a content length of it or more is refused; 0 for
    // no limit.
    void setlimit(std::uint32_t limit) noexcept { limit_ = limit; }
    std::uint32_t gethdrbytes() const noexcept { return hdrbytes_; }
    // 0 counts as the default.
    void sethdrbytes(std::uint32_t bytes) noexcept { hdrbytes_ = bytes == 0 ? defaulthdrbytes : bytes; }
    period_t gethdrtimeo() const;
    void sethdrtimeo(period_t const & p);
    period_t getbodyidle() const;
    void setbodyidle(period_t const & p);
    // Set, the next parse takes no body whatever the headers announce: a
    // reply to HEAD, which the reader alone knows to be one.
    void setnobody(bool on) noexcept { nobody_ = on; }

    // ---- what was read ----
    // The buffered file's flags, beside the message's own below.
    using filer_t::getflags;
    bool isrequest() const noexcept { return getflags(flag_request); }
    bool isresponse() const noexcept { return !getflags(flag_request); }
    bool isbad() const noexcept { return getflags(flag_bad); }
    bool isbodyless() const noexcept { return getflags(flag_bodyless); }
    bool hasheaders() const noexcept { return headers_.hasdata(); }
    // wrq_notareq for a response; else the method of the table that equals
    // the first word exactly, wrq_extension for any other.
    webreq_t getreqtype() const;
    // The parts of the first line; empty without lines. The version of a
    // request and the reason text of a response keep the line's end.
    string_t getreqmethod() const { return getline(1); }
    string_t getrespcode() const { return getline(1); }
    string_t getrequri() const { return getline(2); }
    string_t getresptext() const { return getline(2); }
    string_t getversn() const { return getline(0); }
    // The first line again: method, URI and version (version, code and
    // text), parted by blanks.
    string_t getreqline() const;
    // Every value stored under the name, joined in the order stored with
    // nothing between them; empty when there is none.
    string_t gethdrvalue(webhdr_t id) const { return getxhdrvalue(gethdrname(id)); }
    string_t getxhdrvalue(string_t const & name) const;
    // How many values are stored under the name.
    std::uint32_t counthdrvalues(string_t const & name) const;
    // Whether a value of the header, split at commas, holds the token (its
    // letters A to Z in either case).
    bool hashdrtoken(webhdr_t id, string_t const & token) const;
    // Every header in key order, "name: value" and CR LF each, then CR LF
    // twice.
    string_t gethdrtext() const;
    streak_t & getstreak() noexcept { return *this; }
    bool isnack() const noexcept { return false; }
    bool isreplyof(webmsg_t const &) const noexcept { return true; }

    // ---- positions and sizes; they move the cursor (and make the file of a
    // message without a body) ----
    bool seektoline();
    // Past the first line; false when nothing can be read.
    bool seektohdrs();
    // Past the line of exactly CR LF that ends the header block; false when
    // the file ends first.
    bool seektobody();
    // All ones when a step fails.
    ucard_t getlinesize();
    ucard_t gethdrsize();
    ucard_t getbodysize();
    // Cuts target's file at its body and copies this message's body there;
    // true when the whole body was copied.
    bool dumpbody(webmsg_t & target);

    // ---- building ----
    // A new, empty private temporary file in place of the old one.
    bool initialize();
    // The header map afresh (a map there before is purged) and three empty
    // lines.
    bool createheaders();
    void destroyheaders() noexcept;
    // Stores value under name after the values there; with replace, every
    // value there goes first. Names are stored as given.
    bool insheader(string_t const & name, string_t const & value, bool replace);
    bool insheader(webhdr_t id, string_t const & value, bool replace) {
        return insheader(gethdrname(id), value, replace);
    }
    // Every value of the name goes; false when there was none.
    bool delheader(string_t const & name);
    // Moves everything (the open file, cursor, headers, lines, flags, limit)
    // to target, whose own file is closed first; this message is left empty.
    void delegate(webmsg_t & target);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    webmsg_t(terminal_p const & terminal, std::uint32_t recsz, std::uint32_t bufsize);
    webmsg_t(ioclass_t const & ioclass, std::uint32_t recsz, std::uint32_t bufsize);
    webmsg_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, std::uint32_t bufsize);

    // ---- the steps of parse ----
    // Reads the header block (and then the body) with the bytes of carry
    // first; carry then holds what lies beyond this message.
    bool parsehdrs(stream_t & conn, buffer_t & carry, webwait_t const * waiter);
    // Splits the first line (with its line end) into the lines.
    bool parseinfo(string_t const & firstline);
    // Reads the body. carry holds the received bytes that came with the
    // header block, of the body and of what follows it.
    bool loadbody(ucard_t received, stream_t & conn, buffer_t & carry, webwait_t const * waiter);
    // The connection's connected state, without waiting: false once the
    // peer has closed.
    static bool isconnected(stream_t & conn);

    map_t const & gethdrs() const noexcept { return headers_; }
    string_t getline(std::uint32_t slot) const;
    void setline(std::uint32_t slot, string_t const & text);
    bool getflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }

private:
    // The steps of parsehdrs.
    class reader_t;
    bool fail(webfault_t fault, bool dropheaders);
    bool fileheader(std::string const & line, std::string & lastname);
    bool readmessage(stream_t & conn, buffer_t & carry, bool handon, webwait_t const * waiter);
    // The body's length and where it ends; false with the fault set.
    bool bodytarget(ucard_t & target, bool & toclose);
    // A new private file in place of the one there.
    bool makefile();
    // The file of a message that has none yet, made from its header block;
    // false when there is nothing to put in it or it cannot be made.
    bool materialize();
    // Appends bytes at the end of the file, the cursor left there.
    bool appendbytes(void const * p, std::size_t n);

    map_t headers_;
    tuple_t lines_;
    std::uint32_t flags_ = 0;
    std::uint32_t limit_ = 0;
    webfault_t fault_ = wft_none;
    std::uint32_t hdrbytes_ = defaulthdrbytes;
    std::uint64_t hdrtimeoms_;
    std::uint64_t bodyidlems_;
    bool nobody_ = false;
    // The parse in hand hands on what follows its message.
    bool handon_ = false;
    // The header block as it came, first line included.
    std::string head_;
};

// ---- the service and the server ------------------------------------------------------

// The HTTP listening service: a service_t that makes the server of every
// accepted connection through the registry, from the sample of its server
// class (a class derived from websvr_t, registered). A program derives it
// to supply the listening socket (renewsocket) and, as it likes, to add
// values of its own to the server information before the base makes the
// server.
class KVN_API websvc_t : public service_t {
    KVN_IDENTITY(tid_websvc)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static websvc_t const & sample();
    static bias_t compare(websvc_t const & a, websvc_t const & b) { return a.comparewith(b); }

    // Server type 0.
    websvc_t();
    websvc_t(typeid_t servertype, serviceinfo_t const & info);
    websvc_t(websvc_t const & other);
    websvc_t & operator=(websvc_t const & other);
    // A thread still running is stopped and joined first.
    ~websvc_t() noexcept(false) override;

    bias_t comparewith(websvc_t const & other) const { return service_t::comparewith(other); }
    bool operator==(websvc_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(websvc_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The server of a new client: the server class's sample, made through
    // the registry, makes it with createinstance. False when the class is
    // not a websvr_t or makes no server; err_typeid when no class of that
    // number is registered.
    bool createserver(serverinfo_t & info, server_p & server) override;
};

// The HTTP server of one client. Each pass of its loop reads one request
// into a fresh message and hands it to dispatch, which a program overrides
// to answer it; the base answers 204 and ends. Connections stay open across
// requests unless the client asks to close, a reply cannot say where it
// ends, or a request is refused.
//
// What it does with what a client sends: a request that cannot be read gets
// the error reply that fits (400, 408, 413, 414, 500) and the connection is
// closed; so is one with a transfer coding (501), which the server does not
// read. The headers "x-peer" and "x-forwarded-for" that a client sends are
// replaced by the peer's address as the server knows it.
//
// The header writers gather the lines of a reply's header block and send
// them with the reply's first body bytes, or when the request's handling
// ends; body bytes written for a HEAD request are dropped. At the end of the
// block the server adds "connection: close" when
// the reply gives no content length (and has a body) or the client asked to
// close, and then closes the connection once the reply is out.
class KVN_API websvr_t : public servlet_t {
    KVN_IDENTITY(tid_websvr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static websvr_t const & sample();
    static bias_t compare(websvr_t const & a, websvr_t const & b) noexcept { return a.comparewith(b); }

    websvr_t();
    explicit websvr_t(serverinfo_t const & info);
    // The servlet part, the flags and the bounds; nothing of a request in
    // hand.
    websvr_t(websvr_t const & other);
    websvr_t & operator=(websvr_t const & other);
    // A thread still running is stopped (cut off when it does not end when
    // told) and joined first.
    ~websvr_t() noexcept(false) override;

    bias_t comparewith(websvr_t const & other) const noexcept { return servlet_t::comparewith(other); }
    bool operator==(websvr_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(websvr_t const & o) const noexcept { return !comparewith(o).eq(); }

    // A new websvr_t built from info, on a new handle. A derived server
    // answers one of its own class.
    server_p createinstance(serverinfo_t const & info) override;

    // The bounds of the requests the server reads: the header block's bytes
    // (its time is the read time-out) and the body's idle period.
    std::uint32_t gethdrbytes() const noexcept { return hdrbytes_.load(); }
    void sethdrbytes(std::uint32_t bytes) noexcept { hdrbytes_.store(bytes); }
    period_t getbodyidle() const;
    void setbodyidle(period_t const & p);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // ---- the loop's steps ----
    // A new message, read by input and gone when it returns; true as well
    // while bytes of a further request wait, so the next one is read at once.
    bool pullrequest() override;
    // The next connection waiting, as the servlet takes it; none while bytes
    // of a further request on the present one wait.
    bool pullclient() override;
    void servertini() override {}
    bool serverinit() override { return true; }
    // The header lines in hand go out before the connection closes or
    // changes hands.
    void closestream() override;
    void deferstream(stream_t & target) override;

    // Parses msg from the connection. A request goes to dispatch (and to
    // trackbadisp when dispatch answers false); false then. A response is
    // true. A failed parse is false: nothing arrived, or the request was
    // refused as above (trackbadmsg is told) and the connection closed.
    virtual bool input(webmsg_t & msg);
    // Copies msg's file from its cursor to the connection; true when a byte
    // went.
    virtual bool output(webmsg_t & msg);
    // 204, and the server is done. Programs override it.
    virtual bool dispatch(webmsg_t & msg);
    virtual void trackbadisp(webmsg_t const &) {}
    virtual void trackbadmsg(webmsg_t const &) {}
    // What the client of the request in hand sent as "x-forwarded-for"
    // before the server put the peer's address in its place; empty when it
    // sent none or more than one such line. A server that trusts a proxy takes the client's address
    // from it when the peer is that proxy.
    string_t const & getclaimedfor() const noexcept { return claimedfor_; }
    // Sends request and reads the response within the read time-out.
    bool sendrecv(bool wait, webmsg_t & request, webmsg_t & response);

    // ---- writers; true only when everything was written (or, for the
    // lines of a header block, taken to go with the reply) ----
    // The text's 1-byte form: each character keeps its low 8 bits.
    bool writetext(string_t const & text);
    bool writebuf(buffer_t const & buffer, ucard_t & count);
    // The bytes copied.
    ucard_t dumpfrom(streak_t & source, std::uint32_t block);
    // The status line; err_range for a code outside the table, before
    // anything is written. False for a version holding CR or LF.
    bool sendstatus(weberr_t code, string_t const & version);
    // "name: value" with the table's lower-case name; err_range for an id
    // outside the table. False, nothing written, for a value whose 1-byte
    // form holds CR or LF.
    bool sendheader(webhdr_t id, string_t const & value);
    bool sendheaderend();
    // 204 and the end of the block.
    bool sendnocontent();
    // 302 to location, with an empty body.
    bool sendredirect(string_t const & location);
    // 200 and the headers that keep caches away; the block stays open.
    bool sendnocacheheaders();
    // A whole error reply without a body that asks the client to close.
    bool senderror(weberr_t code);

    // ---- the flags of derived servers (the base reads none) ----
    std::uint32_t getflags() const noexcept { return webflags_.echo(); }
    bool getflags(std::uint32_t mask) const noexcept { return (webflags_.echo() & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept;
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept;

private:
    class waiter_t;
    // What the server knows of the reply to the request in hand.
    struct reply_t {
        bool asked = false;     // the client asked to close
        bool head = false;      // the request is HEAD
        bool started = false;   // a status line went (or is gathered)
        bool bodyless = false;  // the status carries no body
        bool length = false;    // a content length was given
        bool closing = false;   // "connection: close" was written
        bool ended = false;     // the header block is complete
        bool close = false;     // the connection closes after the reply
    };
    // The reply to HEAD is past its header block: body bytes are dropped.
    bool headonly() const noexcept;
    // The header lines gathered, and the bytes with them in one write.
    bool putline(std::string const & line);
    bool flushlines();
    bool sendbytes(void const * p, std::size_t n);
    // A refused request: the error reply fitting its fault, trackbadmsg,
    // the connection closed.
    void refuse(webmsg_t const & msg);
    // After dispatch: the lines in hand out, the connection closed when the
    // reply asks it.
    void endrequest();
    // The peer's address as text.
    string_t peertext();
    // Bytes of a further request of the present connection are in hand.
    bool carrying();

    atomval_t webflags_;
    std::atomic<std::uint32_t> hdrbytes_{webmsg_t::defaulthdrbytes};
    std::atomic<std::uint64_t> bodyidlems_;
    // The server's thread alone uses what follows.
    std::string lines_;
    reply_t reply_;
    buffer_t carry_;
    stream_t const * carryfrom_ = nullptr;
    string_t peer_;
    string_t claimedfor_;
};

// ---- the client ----------------------------------------------------------------------

// The HTTP client: writes a request line and header lines to a connection
// and reads the response into a message with the server's parser. fetch
// does a whole exchange in one call.
class KVN_API webcli_t {
    KVN_ROOT_IDENTITY(tid_webcli)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static webcli_t const & sample();
    static bias_t compare(webcli_t const &, webcli_t const &) noexcept { return bias_t(); }

    // The standard read time-out, no stream.
    webcli_t();
    webcli_t(stream_p const & stream, period_t const & rtimeo);
    // The stream handle is shared.
    webcli_t(webcli_t const & other) = default;
    webcli_t & operator=(webcli_t const & other) = default;
    virtual ~webcli_t();

    // The stream handles.
    bias_t comparewith(webcli_t const & other) const { return stream_.comparewith(other.stream_); }
    bool operator==(webcli_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(webcli_t const & o) const { return !comparewith(o).eq(); }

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
    // Parses msg from the stream (err_nilhdl without one). A response is
    // true; a request goes to dispatch, and false.
    virtual bool input(webmsg_t & msg);
    // msg's file from its cursor to the stream; true when a byte went.
    bool output(webmsg_t & msg);
    // input with a message of its own.
    bool pollrecv();
    // Sends request and reads the response within the read time-out,
    // waiting on the connection between reads; false when request is a
    // response, nothing went, or no response came.
    bool sendrecv(bool wait, webmsg_t & request, webmsg_t & response);

    // ---- writers; true only when every byte was written ----
    // The text's 1-byte form: each character keeps its low 8 bits.
    bool textout(string_t const & text);
    // "METHOD uri version", version "HTTP/1.1" when empty; false, nothing
    // written, for a URI or version whose 1-byte form holds CR or LF.
    bool sendrequest(webreq_t method, string_t const & uri, string_t const & version);
    // "name: value"; false, nothing written, for a value holding CR or LF.
    bool sendheader(webhdr_t id, string_t const & value);
    bool sendheaderend();

    // Connects to host and port (IPv4), sends "GET uri HTTP/1.0" with the
    // host and "connection: close", and reads the response within period.
    static bool fetch(string_t const & uri, period_t const & period, string_t const & host, std::uint32_t port,
                      webmsg_t & response);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    stream_t * getstrmptr(bool nilok);
    stream_t const * getstrmhdl(bool nilok) const;
    stream_p & getstrmref() noexcept { return stream_; }
    virtual void trackbadisp(webmsg_t const &) {}
    virtual void trackbadmsg(webmsg_t const &) {}
    // Between two reads of a response, after a wait on the connection;
    // false gives up. True here.
    virtual bool onidle() { return true; }
    // A client serves no requests: false.
    virtual bool dispatch(webmsg_t &) { return false; }

private:
    // Reads a response until one came or the time ran out.
    bool awaitresponse(webmsg_t & response, std::uint64_t deadline);

    period_t rtimeo_;
    stream_p stream_;
};

}  // namespace kvn
