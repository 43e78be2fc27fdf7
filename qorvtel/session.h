// session_t: the main program's record of one browser session. The HTTP
// connection server makes one per browser that arrives without a valid
// session cookie; the session thread hands its requests to the page
// handlers, which keep the page state between requests in its members. This
// holds the members and state flags, the page-name lookup and the text
// helpers that the page handlers and replies fill templates with (the free
// ones are in hosttext.h).
#pragma once

#include <cstdint>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtcfg.h"
#include "adt/handles/adttpl.h"
#include "adt/system/adtatm.h"
#include "adt/system/adtlck.h"
#include "adt/system/adtmqu.h"
#include "adt/system/adtpmp.h"
#include "adt/system/adtsyc.h"
#include "adt/text/adtstrid.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtdtl.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtstr.h"
#include "dbarec.h"
#include "download.h"
#include "net/netcgi.h"
#include "net/netweb.h"
#include "user.h"

namespace kvn {
class stream_t;
class streak_t;
class webmsg_t;
}  // namespace kvn

class filereply_t;

// The host's type numbers.
inline constexpr kvn::typeid_t tid_session = kvn::typeid_t(3028);

// The request being handled: whether its path lay outside the maker's
// document folder, whether it is a HEAD request, the message, its address as
// received and as mapped onto the document tree, and its connection. The
// message and the connection belong to the caller.
struct reqstate_t {
    bool outside = false;
    bool headonly = false;
    kvn::webmsg_t * msg = nullptr;
    kvn::address_t url;
    kvn::address_t docurl;
    kvn::stream_t * conn = nullptr;
};

class session_t;
// A counted handle of a session; the connection server keeps its sessions
// in a list of them.
using session_p = kvn::handle_t<session_t>;

class session_t : public kvn::pump_t {
    KVN_IDENTITY(tid_session)

public:
    // Sessions are neither compared nor written to a packet: any two compare
    // undetermined.
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static kvn::bias_t compare(session_t const &, session_t const &) noexcept { return kvn::bias_t(); }

    // The state flags, bits of the word flags.
    static constexpr std::uint32_t sf_open = 1;        // opened: settings read, user devices set
    static constexpr std::uint32_t sf_fresh = 2;       // reset, the main page's start-up step not yet run
    static constexpr std::uint32_t sf_loggedin = 4;    // a login succeeded
    static constexpr std::uint32_t sf_waitsent = 16;   // the main page answered with the waiting page
    static constexpr std::uint32_t sf_outdated = 32;   // the server's release is newer than this one
    static constexpr std::uint32_t sf_recorda = 128;   // record display option A
    static constexpr std::uint32_t sf_recordb = 256;   // record display option B
    static constexpr std::uint32_t sf_sending = 2048;  // a file reply is sending a file
    // The flags that a reset clears.
    static constexpr std::uint32_t sf_reset = sf_open | sf_loggedin | sf_waitsent | sf_recorda | sf_recordb;

    // The listing sources of searchmode.
    static constexpr std::uint32_t sm_disc = 0;
    static constexpr std::uint32_t sm_internet = 1;
    static constexpr std::uint32_t sm_harddisk = 2;

    // Every member at its default, with an empty configuration.
    session_t();
    // As the default, with config a copy of the given configuration.
    explicit session_t(kvn::config_t const & configuration);
    // Member by member; assignment to itself does nothing.
    session_t(session_t const & other);
    session_t & operator=(session_t const & other);
    ~session_t() noexcept(false) override;

    // A shared default session.
    static session_t const & sample();

    // ---- state flags ----
    std::uint32_t getflags() const noexcept { return flags.echo(); }
    // True when any bit of mask is set (never for the mask 0).
    bool hasflag(std::uint32_t mask) const noexcept { return (getflags() & mask) != 0; }
    // Stores the word with the bits of mask set or cleared by one exchange.
    void setflag(std::uint32_t mask, bool on) noexcept;

    // The Set-Cookie text the replies carry, read under the session lock.
    kvn::string_t getsetcookie() const;
    // The session key, read under the session lock.
    kvn::string_t getsessionkey() const;
    // Stores the key and the Set-Cookie text made of the cookie's name (the
    // session's identity), the key and the cookie's attributes ("; path=/;
    // HttpOnly; SameSite=Strict"), under the session lock; an empty key
    // leaves both empty.
    void setsessionkey(kvn::string_t const & name, kvn::string_t const & key);

    // ---- activity ----
    // Every handled request marks the access time; replies mark the
    // modification time while they send. Both under the session lock, as the
    // connection server's idle test reads them from its own thread.
    void markaccessed();
    void markmodified();
    kvn::dateline_t getactivity() const;
    // False while a file reply is sending (sf_sending); otherwise true when
    // the later of the last access and the last modification lies further
    // back than period.
    bool isidle(kvn::period_t const & period) const;

    // ---- the update ----
    // True when the program serves this computer alone, the download thread
    // does not run, and "setup.new" stands in the program's home folder;
    // false also when the home folder cannot be told.
    bool updatewaiting() const;
    // Whether the listing service's release is newer (by string order) than
    // this program's tag. False at once, asking nothing, when the program
    // serves other machines. While servertag is empty it asks the service,
    // keeps the answer in servertag and the result in sf_outdated; once a
    // tag is kept it answers sf_outdated without asking. An empty answer
    // counts as not newer and is asked again next time.
    bool isoutdated();

    // ---- the user ----
    // True while the session's user has a project open.
    bool hasuser() const { return user.isopen(); }
    // True while the user's search and filter engine runs: the pages that
    // need its result list answer without acting meanwhile.
    bool isbusy() const noexcept { return user.isenginehot(); }
    // The user's part of logging the session out: the user's worker threads
    // stopped and joined, then the user's project closed. False when a
    // worker did not stop (the project is closed all the same).
    bool resetuser();

    // ---- the page names ----
    // The page number of the last component of path (letter case counts,
    // the extension is part of the name), 0 for a name of no page.
    static std::uint32_t getpageno(kvn::string_t const & path);

    // ---- text helpers ----
    // The label of the province of dataset, empty for an unknown code.
    kvn::string_t getprovincelabel() const;
    // The option list of the user's calendars, each name escaped, the one
    // named selected marked so; a single selected "None" option when the
    // user has none.
    kvn::string_t makecalendarlist(kvn::string_t const & selected);
    // The options of makecalendarlist for the names of the list (strings,
    // one a node; nodes holding anything else are passed over).
    static kvn::string_t makecalendaroptions(kvn::slist_t const & names, kvn::string_t const & selected);
    // The listings summary of the data set: the label of the search mode,
    // the number of listings (0 when it cannot be counted) and the month
    // and year of the listings in the user's time zone.
    kvn::string_t makelistingsinfo() const;
    // " [ ", the label of the user's last query, " ]": its value, else its
    // name; with no name, the value's first 8 characters and "..." when it
    // has more.
    kvn::string_t getquerylabel() const;
    // A new do-not-call request number from the user.
    kvn::string_t getdncno();
    // The inline advert frame.
    kvn::string_t getadframe() const;
    // The product's tagline.
    kvn::string_t gettagline() const;
    // The footnote: where the installation packages are to be had (the
    // maker's web site when the program serves this machine alone, else its
    // own "setup.exe" and "setup.zip"), and a link to the privacy policy.
    kvn::string_t getfootnote() const;
    // The client's address for the log: the current request's header
    // "x-forwarded-for" in lower case, or its "x-peer" when that is empty
    // or "unknown"; with mark set, after a "%" while the session has no key.
    // REQUIRES: a current request (current.msg not null).
    kvn::string_t getclientaddr(bool mark) const;
    // "http://", the host (the request's Host header with usereqhost set
    // and the header not empty, else webhost), ":" and webport unless the
    // host carries a port already, and "/".
    kvn::string_t makehosturl(bool usereqhost) const;

    // ---- the request queue and the session thread ----
    // The connection server puts each request of the session with its
    // connection on the queue and wakes the thread; the thread takes them
    // one at a time, opens the session on its first request (and after
    // every logout), dispatches the request and closes its connection.

    // The most requests waiting on the queue.
    static constexpr std::uint32_t queuelimit = 10;

    // The session's identity: a 32-bit number drawn from the system's
    // random source when the object is made, different from that of every
    // other live session of the process; it names the session's cookie.
    std::uint32_t getidentity() const noexcept { return identity.number; }
    // The identity as 8 upper-case hexadecimal digits.
    kvn::string_t getcookiename() const;
    // How log lines name the session: "global session" while it has no
    // key, else "session: " and its cookie name, never the secret key.
    kvn::string_t getsessionlabel() const;

    // The request record cleared, the diary at today in the user's time, the
    // data set and community at their defaults, the queue emptied with its
    // limit; the last step of every constructor.
    void initstate();
    // Stores the key and the Set-Cookie text, under the session lock: the
    // cookie name, "=", the key and "; path=/; HttpOnly; SameSite=Strict".
    // Raises err_range, changing nothing, unless key is 16 upper-case
    // hexadecimal digits, so the header carries no separator, CR or LF.
    void setcookie(kvn::string_t const & key);
    // The session lock; false when it cannot be taken or let go.
    bool takelock();
    bool droplock();
    // Sets the access and/or the modification time of the activity to now.
    void touch(bool accessed, bool modified);
    // Queues the request and its connection without waiting and wakes a
    // thread that waits for one. On success the queued copies alone own the
    // connection and the request's stored body: request and connection let
    // go of them without closing them. False when 10 requests are waiting
    // or the queue is cancelled; request and connection are then untouched,
    // so the caller can still answer on the connection.
    bool enqueue(kvn::webmsg_t & request, kvn::stream_t & connection);
    // Cancels the queue for good: a thread waiting on it returns, and every
    // later enqueue answers false. True.
    bool cancelqueue();
    // The number of requests waiting.
    std::uint32_t countrequests() const noexcept { return requests.countitems(); }
    // Waits for the next request and hands out its message and connection;
    // false when the wait was cancelled, or (nowait) nothing is waiting.
    // Raises err_type for a queued pair of other types.
    bool nextrequest(kvn::webmsg_p & request, kvn::stream_p & connection, bool nowait);
    // Binds a request to the session: the request record takes the message
    // and the connection and the request's path, mapped onto the document
    // tree when it lies in the maker's folder. False when the URI gives no
    // path.
    bool beginrequest(kvn::webmsg_t & request, kvn::stream_t & connection);
    // Handles the bound request: marks the access, opens the session when it
    // is not open, and dispatches the request. False when the session
    // cannot be opened, the message is not a request, or the dispatch fails.
    bool handlerequest();
    // Opens the session from its configuration: the web host and port of
    // the entry "http" (which must be there), the line count of "ldev" and
    // the demonstration phones of "demo", which go to the user's phone
    // controller. Sets sf_open.
    bool open();
    // Logs the session out: the user's workers stopped and project closed
    // (resetuser), the flags of sf_reset cleared, sf_fresh set.
    void reset();

    // ---- request dispatch ----
    // Every request is first checked: its Host header must name the
    // configured web host (a page of another site that a name now resolving
    // to this computer sends us is refused), and a POST or a GET that acts
    // (dials, blocks, marks) must come from the program's own pages, by its
    // Origin or, without one, its Referer. Then requests outside the maker's
    // folder get the small public set, the others are served by method and
    // page. Pages whose handler the program lacks answer "no such page"
    // (404), never a document in their place.

    // What a page of the dispatch tables runs; null while the program has
    // no handler for the page.
    using pagefn_t = bool (*)(session_t &);
    // One row of the dispatch tables: the page, the handler's name, the
    // handler, whether the request acts (and so must come from the
    // program's own pages), and for a POST whether a false result is
    // answered 204.
    struct pageop_t {
        std::uint32_t page;
        char const * handler;
        pagefn_t run;
        bool acts;
        bool nocontent;
    };
    // How a request is answered.
    enum class answer_t : std::uint8_t {
        notimpl,     // 501
        badrequest,  // 400
        forbidden,   // 403: the request did not come from the program's pages
        nocontent,   // 204
        gotoindex,   // 302 to "index.htm"
        gologin,     // before login: the index page for it, else 302 to "index.htm"
        document,    // the document of path, with the no-cache headers
        image,       // the document of path, cacheable
        style,
        script,
        page,        // the handler of op
        nosuchpage,  // 404: the table names the page, the program lacks its handler
    };
    // What the dispatch chose for a request.
    struct route_t {
        answer_t answer = answer_t::badrequest;
        kvn::string_t path;        // the document of the document answers
        bool seconddepot = false;  // the document lies in the engine's second depot
        bool headonly = false;     // a HEAD request: headers only
        std::uint32_t page = 0;
        pageop_t const * op = nullptr;  // the row of a page answer
    };
    // What the choice depends on.
    struct reqinfo_t {
        kvn::webreq_t method = kvn::wrq_get;
        kvn::string_t uri;      // the raw request URI
        kvn::string_t docpath;  // the confined document path (empty: none)
        bool outside = true;
        bool loggedin = false;
        bool hostok = false;   // the Host header names the configured host
        bool fromown = false;  // Origin or Referer names the configured host
    };

    // The dispatch tables, for the tests that list the pages they name.
    static std::vector<pageop_t> const & getpublicgets();
    static std::vector<pageop_t> const & getgettable();
    static std::vector<pageop_t> const & getpublicposts();
    static std::vector<pageop_t> const & getposttable();

    // The request path of uri and, for a path in the maker's folder
    // ("velmoran/", outside false), its document path (mapdocpath): empty
    // when it names no document of the tree. False when the URI cannot be
    // read as an address; a URI without a path ("/") is outside with an
    // empty path.
    static bool mappath(kvn::string_t const & uri, kvn::string_t & path, kvn::string_t & docpath, bool & outside);
    // Whether a Host header value names host and port (letter case ignored;
    // no port means 80). An empty host is 127.0.0.1; on a loopback host
    // "localhost", "127.0.0.1" and "[::1]" all stand for it.
    static bool ishostof(kvn::string_t const & value, kvn::string_t const & host, kvn::string_t const & port);
    // Whether the request came from the program's own pages: its Origin
    // header is "http://" and the configured host, or without an Origin its
    // Referer begins with that and "/". Neither header: false.
    static bool isfromown(kvn::string_t const & origin, kvn::string_t const & referer, kvn::string_t const & host,
                          kvn::string_t const & port);
    // The answer for a request, by its method, path, page and login.
    static route_t selectroute(reqinfo_t const & info);

    // Logs the request line and serves the bound request by its method and
    // page; true when its reply was written. A handler that raises is
    // logged and answered 500; the session stays logged in.
    bool dispatch();
    bool doget();
    bool dohead();
    bool dopost();
    bool dopublic();

    // ---- replies ----
    // The writers of a reply on the current request's connection
    // (current.conn). Every reply is HTTP/1.1, carries "connection: close"
    // and the session's Set-Cookie line while it has one; each writer is
    // true only when every byte it had to write went out, and stops at the
    // first write that fails.
    //
    // The body text of pages goes out one byte a character, so pages and
    // templates are declared as ISO-8859-1, the character set of those bytes.
    static kvn::string_t gethtmltype();
    // The content type of a document by its name's extension (letter case
    // ignored): the HTML type for ".htm", ".html" and a name without one,
    // types with the same character set for the other text documents, the
    // image types, and "application/octet-stream" for anything else.
    static kvn::string_t getcontenttype(kvn::string_t const & name);
    // "HTTP/1.1", the code and its reason text; err_range for a code outside
    // the library's table, before anything is written.
    bool sendstatusline(kvn::weberr_t code);
    // "name: value" CR LF, the value unchanged. False, nothing written, for
    // a value holding CR or LF in its 1-byte form (a header cannot be
    // split); err_range for an id outside the table.
    bool sendheader(kvn::webhdr_t id, kvn::string_t const & value);
    // "date", "server" and "accept-ranges" in one write.
    bool sendstdheaders();
    bool sendconnection();
    bool sendheaderend();
    // The header block of every page and template: 200, the standard lines,
    // "connection", the content type (the HTML type unless given),
    // "set-cookie" when there is one, and the three lines that keep caches
    // away.
    bool sendnocacheheaders();
    bool sendnocacheheaders(kvn::string_t const & contenttype);
    // The header block of images, style sheets and scripts, which browsers
    // may cache: 200, the standard lines, "connection", the content type,
    // "set-cookie" when there is one.
    bool sendcacheheaders(kvn::string_t const & contenttype);
    // A whole reply of the status alone ("content-length: 0"), then the log
    // line "HTTP error: " and the reason text, whether or not it went out.
    bool sendstatus(kvn::weberr_t code);
    bool sendnocontent();
    bool sendbadrequest();
    bool sendnotimplemented();
    // A whole 302 reply to the program's own page target: the location is
    // made of the configured host and port (never of the request's Host
    // header, which a page on another site can choose), the maker's
    // document root and target.
    bool redirect(kvn::string_t const & target);
    // The text one byte a character, each character cut to its low 8 bits;
    // an empty text is true at once.
    bool writetext(kvn::string_t const & text);
    bool write(kvn::string_t const & text) { return writetext(text); }
    // True when all the buffer's bytes went out.
    bool writebuf(kvn::buffer_t const & bytes);
    // Every write of a reply goes through here: the thread yields, then the
    // bytes go to the connection in one call, written telling how many went.
    // A failed write asks checkconnection; a write that went marks the
    // session modified.
    bool writeblock(kvn::buffer_t const & bytes, kvn::ucard_t & written);
    // Whether the client is still on the current connection; when not (or
    // there is no connection) logs "Lost connection to client." as a warning
    // with the client's address and answers false.
    bool checkconnection();

    // ---- documents and templates ----
    // A request's path as a document of the tree: the URI's path (its query
    // and fragment dropped) with its escapes decoded once, its empty and "."
    // segments dropped, "velmoran/" in front replaced by "lite/"; true only
    // when the result lies under the document root "lite/documents/".
    // False, docpath empty, for any other path and for one that climbs
    // ("..") or hides a separator, a control character or a malformed
    // escape; the dispatch answers those outside the document folder.
    static bool mapdocpath(kvn::string_t const & uri, kvn::string_t & docpath);
    // The URI's path reduced the same way and put under the document folder
    // folder (a "/" between them): true when the result is a document path.
    static bool mapunder(kvn::string_t const & folder, kvn::string_t const & uri, kvn::string_t & docpath);
    // Whether name is a document path: under "lite/documents/", segments
    // neither empty nor "." nor "..", no backslash, control character or
    // character above 0xFF. The senders look up nothing else.
    static bool isdocpath(kvn::string_t const & name);

    // Called for each tag of a template with (tag name, verbatim, pairs);
    // called once after the template with (pairs).
    using pairwriter_t = bool (session_t::*)(kvn::string_t const &, bool, kvn::lvalue_t const &);
    using closewriter_t = bool (session_t::*)(kvn::lvalue_t const &);

    // The state of a template's scan, kept across its pieces of text: the
    // open tag (tag all ones while none is open; else the index of its
    // opening delimiter in the tag table), its delimiters and the name
    // gathered so far, and the piece being scanned.
    struct tplscan_t {
        std::uint8_t verbatim = 0;
        std::uint32_t tag = 0xFFFFFFFFu;
        kvn::string_t text;
        kvn::string_t name;
        kvn::string_t opening;
        kvn::string_t closing;
    };

    // A document unchanged under the page headers; with headonly set, the
    // headers alone. False when the header block cannot be written, the
    // name is no document path or the depot does not hold it (the reply
    // then has no body), its first block cannot be had (logged) or a write
    // fails. second selects the engine's second depot.
    bool senddocument(kvn::string_t const & name, bool second);
    // The same under the headers that let browsers cache.
    bool sendimage(kvn::string_t const & name, bool second);
    bool sendstyle(kvn::string_t const & name, bool second);
    bool sendscript(kvn::string_t const & name, bool second);
    // A template with each tag replaced by what writer writes for it, then
    // closer (when given) with the pairs, a cgienv_t.
    bool sendtemplate(kvn::string_t const & name, pairwriter_t writer, kvn::lvalue_t const & pairs, bool second,
                      closewriter_t closer);
    // The steps of sendtemplate, open to what fills templates from
    // elsewhere: a block's bytes added to pending (one character a byte)
    // and the text up to its last CR LF scanned; what is still pending
    // scanned at the end; one piece (scan.text) scanned.
    bool feedtemplate(tplscan_t & scan, kvn::string_t & pending, kvn::buffer_t const & block, pairwriter_t writer,
                      kvn::lvalue_t const & pairs);
    bool endtemplate(tplscan_t & scan, kvn::string_t & pending, pairwriter_t writer, kvn::lvalue_t const & pairs);
    bool scantemplate(tplscan_t & scan, pairwriter_t writer, kvn::lvalue_t const & pairs);
    // The nearest opening delimiter at or after from (the first of the
    // table at equal places), taken into scan; npos when none.
    static std::uint32_t findtemplatetag(tplscan_t & scan, std::uint32_t from);
    // The standard pair writer: the value of the first pair of that name,
    // unchanged when verbatim, else HTML-escaped; nothing for no such pair.
    bool writepair(kvn::string_t const & name, bool verbatim, kvn::lvalue_t const & pairs);
    // The value of the pair at pos, unchanged or escaped. Escaping works on
    // the bytes that go out, so no character of a value reaches the page as
    // markup.
    bool writevalue(kvn::lvalue_t const & pairs, kvn::pos_t const & pos);
    bool writeescaped(kvn::lvalue_t const & pairs, kvn::pos_t const & pos);
    // The closing writers: the pair "x-alert" as a script alert, the pair
    // "x-jsblock" as it is.
    bool writealertscript(kvn::lvalue_t const & pairs);
    bool writejsblock(kvn::lvalue_t const & pairs);
    // The message as the text of a JavaScript string between apostrophes
    // inside a script element: the apostrophe becomes a double quote, the
    // backslash, the double quote, line breaks, other control characters
    // and "<" are escaped, on the bytes that go out.
    static kvn::string_t jsescape(kvn::string_t const & message);
    // The fixed pages.
    bool sendblank();
    bool sendalert(kvn::string_t const & message);
    bool sendmessage(kvn::string_t const & message);
    // The busy page: the province of the data set and whether the user's
    // search and filter engine runs ("1" or "0"); sendbusy adds whether the
    // call is now on hold.
    bool getbusydhtm();
    bool sendbusy(bool onhold);

    // ---- files and downloads ----
    // Content the browser saves rather than shows: a file of the disk sent
    // by the kernel from the file to the connection, a depot document or an
    // open file sent as an attachment. Each answers true when the reply went
    // whole; a HEAD request gets the header block alone.
    //
    // The disk file under the MIME type, or 304 when the request's
    // "if-modified-since" names its last-write time (to the second) or a
    // later one. False, nothing written, when the file's file system cannot
    // be told, the name is a folder's, the file is 4 GiB less a byte or
    // more, or its time cannot be read (a file that does not exist).
    // sf_sending is held while it sends.
    // REQUIRES: a current request and connection.
    bool senddiskfile(kvn::file_t const & file, kvn::string_t const & type);
    // The depot document of the site depot as an attachment named by the
    // name as given, read whole first. False, nothing written, when the
    // name is no document path (isdocpath), the depot does not hold it or
    // yields no block (logged).
    bool sendtext(kvn::string_t const & name, kvn::string_t const & type);
    // The open file's contents from its start as an attachment, copied in
    // blocks of 65,536 bytes up to the size it had when the reply began.
    // False, nothing written, when its size cannot be taken or is 4 GiB or
    // more, or it cannot be rewound; false also when the connection goes or
    // the file yields less than that size.
    bool senddownload(kvn::string_t const & name, kvn::string_t const & type, kvn::streak_t & file);
    // The header block of a disk file, written and as one text.
    bool sendfileheaders(filereply_t const & reply);
    kvn::string_t makefileheaders(filereply_t const & reply) const;
    // The header block of an attachment of size bytes, written and as text.
    bool sendattachmentheaders(kvn::string_t const & name, kvn::string_t const & type, std::uint64_t size);
    kvn::string_t makeattachmentheaders(kvn::string_t const & name, kvn::string_t const & type,
                                        std::uint64_t size) const;
    // The value of "content-disposition" for a file name: " attachment;
    // filename=" and the name in double quotes. A character of the name
    // outside the printable ASCII range, a double quote or a backslash
    // becomes "_", so no name can end the header line or the quoted text.
    static kvn::string_t makeattachment(kvn::string_t const & name);
    // Whether a file last written at modified is no later, to the second,
    // than the HTTP date of an "if-modified-since" text; false for a text
    // that is no HTTP date (missing, empty or malformed).
    static bool isnotmodified(kvn::string_t const & since, kvn::date_t const & modified);

    // ---- front pages ----
    // The index page: the update page while an update waits to be
    // installed, the release page while the release is outdated, else the
    // login form.
    bool getindexhtm();
    // The login form "login.htm" with the host identifier, the tagline, the
    // footnote, the release tag, the last project and, when message is not
    // empty, the message in an alert box.
    bool sendlogin(kvn::string_t const & message);
    // The answer to a GET before login: the index page for a path ending in
    // "index.htm", a redirect to "index.htm" for any other. False when the
    // request has no path.
    bool gologin();
    // A redirect to "index.htm".
    bool gotoindex();
    // The document "close.htm" that closes a dialog window, unchanged.
    bool getclosedlghtm();
    // The logout: the redirect of gologin written first (false, still
    // logged in, when it cannot be), then the logout logged and the session
    // reset.
    bool postquit();

    // ---- members: the page state, read and written by the page handlers ----
    kvn::atomval_t flags;
    std::uint32_t adcount = 0;
    std::uint32_t resultpage = 1;
    std::uint32_t printpage = 1;
    std::int32_t dialindex = -1;
    std::int32_t hangindex = -1;
    kvn::cgienv_t startform;
    kvn::config_t config;
    kvn::string_t webport;
    kvn::string_t webhost;
    kvn::string_t reqhost;
    kvn::string_t locvalue;
    listid_t dataset;
    kvn::strstr_t community;
    kvn::string_t donepage;
    kvn::string_t servertag;
    // The text that names this computer on the front pages ("prodid"): the
    // item "hostid" of the entry "rdbcli", "qorvtel" when there is none;
    // read when the session opens.
    kvn::string_t hostident;
    // The day the diary pages show.
    kvn::date_t diarydate;
    kvn::cgienv_t eventform;
    kvn::string_t calendar;
    kvn::variant_t eventlist;
    user_t user;
    reqstate_t current;
    download_t download;
    std::uint32_t searchmode = sm_harddisk;

private:
    // The data set and community a session starts with.
    void setdefaultdataset();

    // Guards sessionkey and setcookietext, which the connection server's
    // thread reads while the session thread may write them.
    mutable kvn::mutex_t lock;
    kvn::string_t sessionkey;
    kvn::string_t setcookietext;
    // Creation, last access and last modification.
    kvn::dateline_t activity;

    // ---- the request queue and the session thread ----
protected:
    // The thread: one request at a time, until stopped or the queue is
    // cancelled; the session is logged out when it ends.
    void threadproc() override;
    bool noreturn() const override { return false; }
    bool resilient() const override { return false; }
    // A control posted to the thread also wakes it from its wait for a
    // request, so the control is looked at without delay.
    bool awaitack(bool nowait) override;
    using kvn::pump_t::awaitack;

private:
    // Holds a live identity: a fresh one for every object, copies
    // included, given back when the object goes.
    struct identity_t {
        identity_t();
        identity_t(identity_t const &);
        identity_t & operator=(identity_t const &) noexcept { return *this; }
        ~identity_t();
        std::uint32_t number;
    };
    // Until a request is waiting (true), or a control is pending or the
    // queue is cancelled (false).
    bool awaitrequest();
    // One request of the queue taken, bound, handled and its connection
    // closed; false when the loop must end.
    bool serveone(kvn::string_t const & handlertext, kvn::string_t const & looptext);
    // ---- request dispatch ----
    // What the choice of answer needs of the bound request.
    reqinfo_t getreqinfo() const;
    // Writes the answer chosen; true when the reply was written.
    bool answer(route_t const & route);
    // The handler of a page row, or "no such page" when the program lacks
    // it.
    bool runpage(pageop_t const & op);
    // After a handler raised: the handler line logged and, while nothing of
    // the reply has gone out (unanswered), the request answered 500. The
    // session stays as it is, its user logged in.
    bool answerfault(bool unanswered);
    // "Message handler exception in " and "session: " with the key, or
    // "global session" while there is none.
    kvn::string_t gethandlertext() const;

    identity_t identity;
    // Pairs (webmsg_p, stream_p), at most queuelimit waiting.
    kvn::mqueue_t requests{kvn::tid_pair, kvn::string_t()};
    // Raised by every enqueue, cancel and control, lowered by the thread
    // before it looks at the queue.
    kvn::cond_t wakeline;

    // ---- the session key ----
public:
    // A new key, 16 upper-case hexadecimal digits drawn from the system's
    // random source, stored with its Set-Cookie text (setcookie). The
    // connection server gives every new session its first key; the login
    // calls it once a user has logged in, before the reply (which then
    // carries the new cookie), so that a cookie known before the login
    // never names the logged-in session. Raises err_state, nothing
    // changed, when the random source fails.
    void renewsessionkey();
    // Whether the cookie of that name and value names this session: false
    // when identity is not this session's; keymatch then tells whether key
    // is the session's key, compared in constant time.
    bool hasidentity(std::uint32_t identity, kvn::string_t const & key, bool & keymatch) const;
};

// The disk-file reply of one file: its last-write time in UTC, size, MIME
// type and own name. The session it belongs to is marked as sending a file
// (sf_sending) for the record's life, so its connection server does not end
// it for idleness meanwhile.
// REQUIRES: the session outlives the record.
class filereply_t {
public:
    filereply_t(session_t & owner, kvn::string_t const & type_, kvn::date_t const & modified_,
                kvn::string_t const & name_, std::uint32_t size_);
    ~filereply_t();
    filereply_t(filereply_t const &) = delete;
    filereply_t & operator=(filereply_t const &) = delete;

    kvn::date_t modified;
    std::uint32_t size;
    kvn::string_t type;
    kvn::string_t name;
    session_t & session;
};
