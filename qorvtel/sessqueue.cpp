// The session's request queue and its thread: the identity and cookie, the
// queue that the connection server fills, binding a request to the session,
// opening the session from its configuration, the logout, and the thread
// procedure that serves one request at a time.
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>

#include "adt/containers/adttup.h"
#include "adt/files/adtstm.h"
#include "adt/system/adtrnd.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "dbalog.h"
#include "dbautl.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// Holds the session lock for one scope.
class keyhold_t {
public:
    explicit keyhold_t(session_t & s) : s_(s) { s_.takelock(); }
    ~keyhold_t() { s_.droplock(); }
    keyhold_t(keyhold_t const &) = delete;
    keyhold_t & operator=(keyhold_t const &) = delete;

private:
    session_t & s_;
};

// The identities of the live sessions of the process.
struct identities_t {
    std::mutex lock;
    std::set<std::uint32_t> live;
};

identities_t & identities() {
    static identities_t table;
    return table;
}

std::uint32_t drawidentity() {
    identities_t & t = identities();
    for (;;) {
        std::uint32_t const n = drawrandom32();
        std::lock_guard<std::mutex> hold(t.lock);
        if (t.live.insert(n).second) return n;
    }
}

string_t hex8(std::uint32_t n) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(n));
    return s8(text);
}

// Whether text is count upper-case hexadecimal digits.
bool isupperhex(string_t const & text, std::uint32_t count) {
    if (text.getlength() != count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t const c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// The entry of section "main" of the configuration as a map; false when it
// is missing.
bool readentry(config_t const & cfg, char const * entry, map_t & items) {
    return cfg.getentmap(s8("main"), s8(entry), s8("="), s8("&"), false, items);
}

string_t readitem(map_t const & items, char const * name) {
    string_t value;
    if (!config_t::getmapitem(s8(name), items, value)) value.empty();
    return value;
}

}  // namespace

// ---- the identity and the cookie ----

session_t::identity_t::identity_t() : number(drawidentity()) {}

session_t::identity_t::identity_t(identity_t const &) : number(drawidentity()) {}

session_t::identity_t::~identity_t() {
    identities_t & t = identities();
    std::lock_guard<std::mutex> hold(t.lock);
    t.live.erase(number);
}

string_t session_t::getcookiename() const { return hex8(getidentity()); }

string_t session_t::getsessionlabel() const {
    // Named by its cookie name: the key is the session's secret.
    return getsessionkey().isempty() ? s8("global session") : s8("session: ") + getcookiename();
}

void session_t::setcookie(string_t const & key) {
    // The text goes into every reply's header block as it is.
    if (!isupperhex(key, 16)) KVN_RAISE(err_range);
    setsessionkey(getcookiename(), key);
}

bool session_t::takelock() { return lock.awaitlock(); }

bool session_t::droplock() { return lock.unlock(); }

void session_t::touch(bool accessed, bool modified) {
    if (!accessed && !modified) return;
    date_t const now = date_t::getnow(true);
    keyhold_t hold(*this);
    if (accessed) activity.setadate(now);
    if (modified) activity.setmdate(now);
}

// ---- the queue ----

void session_t::initstate() {
    current = reqstate_t();
    diarydate = user.localdate(date_t::getnow(true));
    setdefaultdataset();
    requests.drain();
    requests.setlimit(queuelimit);
}

bool session_t::enqueue(webmsg_t & request, stream_t & connection) {
    {
        // The pair made here holds copies of the message and the connection
        // that share their terminals with the queued ones. It ends before
        // the lock is let go, and the thread takes the lock once it has the
        // request (nextrequest), so the end of these copies never reads a
        // connection the thread is closing.
        keyhold_t hold(*this);
        pair_t const pair(rvalue_t(webmsg_p(request, false)), rvalue_t(stream_p(connection, false)));
        if (!requests.enqueue(rvalue_t(pair), true)) return false;
        // The copies in the queue own the connection and the stored body
        // now.
        request.handsoff();
        connection.handsoff();
    }
    wakeline.settrue();
    return true;
}

bool session_t::cancelqueue() {
    requests.cancel();
    wakeline.settrue();
    return true;
}

bool session_t::nextrequest(webmsg_p & request, stream_p & connection, bool nowait) {
    pair_t pair;
    if (!requests.dequeue(lvalue_t(pair), nowait)) return false;
    // The enqueuer's own copies of this request are gone once its lock is
    // free (enqueue).
    { keyhold_t const barrier(*this); }
    pair.chkhastypes(tid_webmsg_p, tid_stream_p);
    pair.getheadval(lvalue_t(request), false);
    pair.gettailval(lvalue_t(connection), false);
    return true;
}

// ---- one request ----

bool session_t::beginrequest(webmsg_t & request, stream_t & connection) {
    current.conn = &connection;
    current.msg = &request;
    current.headonly = false;
    current.outside = true;
    current.url.reset();
    current.docurl.reset();
    reqhost = request.gethdrvalue(whd_host);
    string_t const uri = request.getrequri();
    string_t path, docpath;
    bool outside = true;
    if (!mappath(uri, path, docpath, outside)) return false;
    path_t const split(uri, 0, path_t::getstdsep(), path_t::getstddot(), path_t::getstdcut());
    if (!current.url.setpath(split, asp_ipv4)) return false;
    current.outside = outside;
    if (!outside) {
        current.docurl = current.url;
        // A path that leaves the document tree names no document.
        if (docpath.isempty() || !current.docurl.update(adi_path, docpath)) current.docurl.reset();
    }
    return true;
}

bool session_t::handlerequest() {
    touch(true, false);
    bool const isrequest = current.msg != nullptr && current.msg->isrequest();
    if (!hasflag(sf_open) && !open()) return false;
    return isrequest && dispatch();
}

bool session_t::open() {
    reset();
    map_t http;
    if (!readentry(config, "http", http)) {
        reset();
        return false;
    }
    webhost = readitem(http, "host");
    webport = readitem(http, "port");
    std::uint32_t lines = 4;
    map_t ldev;
    if (readentry(config, "ldev", ldev)) {
        string_t value;
        if (config_t::getmapitem(s8("ndevs"), ldev, value)) lines = str2num(value);
    }
    string_t phones;
    map_t demo;
    if (readentry(config, "demo", demo)) {
        string_t const enable = readitem(demo, "enable");
        if (str2num(enable) != 0) phones = readitem(demo, "phones");
    }
    user.setdevinfo(lines, phones);
    map_t rdbcli;
    hostident = readentry(config, "rdbcli", rdbcli) ? readitem(rdbcli, "hostid") : string_t();
    if (hostident.isempty()) hostident = s8("qorvtel");
    setflag(sf_open, true);
    return true;
}

void session_t::reset() {
    // The flags change whether or not the workers stopped: the session is
    // logged out either way.
    resetuser();
    setflag(sf_reset, false);
    setflag(sf_fresh, true);
}

// ---- the thread ----

bool session_t::awaitack(bool nowait) {
    wakeline.settrue();
    return pump_t::awaitack(nowait);
}

bool session_t::awaitrequest() {
    for (;;) {
        // Lowered before the looks below: an enqueue, cancel or control that
        // comes after them raises it again, so the wait cannot sleep through
        // it.
        wakeline.setfalse();
        if (requests.iscancelled()) return false;
        if (requests.countitems() != 0) return true;
        if (getstopcond().testtrue() || requestpending()) return false;
        if (!wakeline.awaittrue()) return false;
    }
}

bool session_t::serveone(string_t const & handlertext, string_t const & looptext) {
    webmsg_p request;
    stream_p connection;
    try {
        if (!awaitrequest()) return !requests.iscancelled();
        if (!nextrequest(request, connection, true)) return !requests.iscancelled();
        if (request.isnotnil() && connection.isnotnil()) {
            try {
                if (beginrequest(*request, *connection))
                    handlerequest();
                else
                    sendbadrequest();
            } catch (kvn::error_t const &) {
                // The dispatch answers what its handlers raise; this is what
                // opening the session raised.
                writelog(log_warning, handlertext);
            } catch (std::exception const &) {
                writelog(log_warning, handlertext);
            }
        }
        current = reqstate_t();
        if (connection.isnotnil()) connection->close();
        return true;
    } catch (kvn::error_t const &) {
        current = reqstate_t();
        writelog(log_warning, looptext);
        return false;
    } catch (std::exception const &) {
        current = reqstate_t();
        writelog(log_warning, looptext);
        return false;
    }
}

void session_t::threadproc() {
    if (!loopstart()) {
        loopend();
        return;
    }
    string_t const looptext = s8("Message loop exception in ") + getsessionlabel();
    do {
        if (!serveone(gethandlertext(), looptext)) break;
    } while (loopstart());
    reset();
    loopend();
}
