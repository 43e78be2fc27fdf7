// The HTTP message: its private temporary file, reading one message from a
// connection (the header block gathered in memory within its bounds, then
// the body to the file), the header map and the lines of the first line,
// positions and sizes in the file, the form fields of a body, and handing a
// message over.
#include <cstring>
#include <string>

#include "adt/files/adtftm.h"
#include "adt/types/adterr.h"
#include "net/netcgi.h"
#include "net/netweb.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::uint64_t forever = ~std::uint64_t(0);

// The bytes one read of a header block takes: most blocks come whole in one.
constexpr std::size_t headpiece = 4096;

using webtext::bytestext;
using webtext::isin;
using webtext::lowered;
using webtext::millisof;
using webtext::nowms;
using webtext::textbytes;
using webtext::trimmed;

std::uint64_t deadlineafter(std::uint64_t ms) noexcept {
    std::uint64_t const now = nowms();
    return ms >= forever - now ? forever : now + ms;
}

// What one read of a connection gave.
enum class pulled_t { bytes, nothing, closed };

// One read of what conn holds, without waiting, at most most bytes, into b;
// count receives the number read.
pulled_t pullfrom(stream_t & conn, buffer_t & b, std::size_t most, ucard_t & count) {
    count = most;
    if (!conn.isopened() || !conn.readbuf(b, count)) return pulled_t::closed;
    return count == 0 ? pulled_t::nothing : pulled_t::bytes;
}

pulled_t pullfrom(stream_t & conn, std::string & into, std::size_t most) {
    buffer_t b;
    ucard_t count = 0;
    pulled_t const p = pullfrom(conn, b, most, count);
    if (p == pulled_t::bytes) into.append(static_cast<char const *>(b.gethdl()), std::size_t(count));
    return p;
}

// What a wait for more bytes ended with.
enum class waited_t { ready, timeout, closed, halted };

// The decimal number at the start of text after the characters the content
// length may begin with (zeros, blanks, tabs, CR, LF, 0xA0); 0 without a
// digit. False when it does not fit 32 bits.
bool lengthof(std::string const & text, std::uint32_t & length) {
    std::size_t i = 0;
    while (i < text.size() && (isin(text[i], "0 \t\r\n") || static_cast<unsigned char>(text[i]) == 0xA0)) ++i;
    std::uint64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + std::uint64_t(text[i] - '0');
        if (n > 0xFFFFFFFFull) return false;
    }
    length = std::uint32_t(n);
    return true;
}

// Whether a response of that status carries a body.
bool statushasbody(std::string const & code) {
    std::uint32_t n = 0;
    if (!lengthof(code, n)) return true;
    return !(n < 200 || n == 204 || n == 304);
}

}  // namespace

// ---- construction ----------------------------------------------------------------------

webmsg_t const & webmsg_t::sample() {
    static webmsg_t const s;
    return s;
}

webmsg_t::webmsg_t()
    : streak_t(window), hdrtimeoms_(millisof(getstdhdrtimeo())), bodyidlems_(millisof(getstdbodyidle())) {}

webmsg_t::webmsg_t(terminal_p const & terminal, std::uint32_t recsz, std::uint32_t bufsize)
    : streak_t(terminal, recsz, bufsize),
      hdrtimeoms_(millisof(getstdhdrtimeo())),
      bodyidlems_(millisof(getstdbodyidle())) {}

webmsg_t::webmsg_t(ioclass_t const & ioclass, std::uint32_t recsz, std::uint32_t bufsize)
    : streak_t(ioclass, recsz, bufsize),
      hdrtimeoms_(millisof(getstdhdrtimeo())),
      bodyidlems_(millisof(getstdbodyidle())) {}

webmsg_t::webmsg_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, std::uint32_t bufsize)
    : streak_t(filesys, file, recsz, bufsize),
      hdrtimeoms_(millisof(getstdhdrtimeo())),
      bodyidlems_(millisof(getstdbodyidle())) {}

webmsg_t::webmsg_t(webmsg_t const & other)
    : streak_t(other),
      headers_(other.headers_),
      lines_(other.lines_),
      flags_(other.flags_),
      limit_(other.limit_),
      fault_(other.fault_),
      hdrbytes_(other.hdrbytes_),
      hdrtimeoms_(other.hdrtimeoms_),
      bodyidlems_(other.bodyidlems_),
      nobody_(other.nobody_),
      head_(other.head_) {}

webmsg_t & webmsg_t::operator=(webmsg_t const & other) {
    if (this == &other) return *this;
    streak_t::operator=(other);
    headers_ = other.headers_;
    lines_ = other.lines_;
    flags_ = other.flags_;
    limit_ = other.limit_;
    fault_ = other.fault_;
    hdrbytes_ = other.hdrbytes_;
    hdrtimeoms_ = other.hdrtimeoms_;
    bodyidlems_ = other.bodyidlems_;
    nobody_ = other.nobody_;
    head_ = other.head_;
    return *this;
}

webmsg_t::~webmsg_t() = default;

period_t webmsg_t::gethdrtimeo() const { return period_t(double(hdrtimeoms_), itv_millisec); }
void webmsg_t::sethdrtimeo(period_t const & p) { hdrtimeoms_ = millisof(p); }
period_t webmsg_t::getbodyidle() const { return period_t(double(bodyidlems_), itv_millisec); }
void webmsg_t::setbodyidle(period_t const & p) { bodyidlems_ = millisof(p); }

// ---- building ------------------------------------------------------------------------------

bool webmsg_t::makefile() {
    if (!close()) return false;
    if (!setioflags(iof_trash, true) || !createtempfile()) return false;
    // The file is private to the user; its name goes at once, so nothing of
    // a request outlives the message, not even after a crash. Closing then
    // has no name left to delete.
    terminal_t * t = getterminal(true);
    if (t == nullptr || !t->trash()) {
        closetrash();
        return false;
    }
    dosetflags(iof_trash, false);
    return setfinger(finger_t(window, true, true));
}

bool webmsg_t::initialize() {
    head_.clear();
    return makefile();
}

bool webmsg_t::materialize() {
    if (isopened()) return true;
    if (head_.empty()) return false;
    return makefile() && appendbytes(head_.data(), head_.size()) && flush(false);
}

bool webmsg_t::createheaders() {
    if (!headers_.recreatemap(sod_increasing, seq_newestlast, 0)) return false;
    lines_.create(3, tid_string);
    return true;
}

void webmsg_t::destroyheaders() noexcept {
    headers_.purgemap();
    lines_.destroy();
}

bool webmsg_t::insheader(string_t const & name, string_t const & value, bool replace) {
    if (!headers_.hasdata() && !headers_.createmap(sod_increasing, seq_newestlast, 0)) return false;
    if (replace && headers_.findkey(rvalue_t(name))) headers_.removekey(rvalue_t(name));
    return headers_.insert(rvalue_t(name), rvalue_t(value), false);
}

bool webmsg_t::delheader(string_t const & name) {
    return headers_.hasdata() && headers_.findkey(rvalue_t(name)) && headers_.removekey(rvalue_t(name));
}

void webmsg_t::delegate(webmsg_t & target) {
    if (&target == this) return;
    if (isopened()) flush(false);
    target.close();
    target = *this;
    handsoff();
    destroyheaders();
    head_.clear();
    flags_ = 0;
    fault_ = wft_none;
}

// ---- the lines ---------------------------------------------------------------------------

string_t webmsg_t::getline(std::uint32_t slot) const {
    if (!lines_.hasdata() || !lines_.isindex(slot)) return string_t();
    string_t const & text = lines_.geteltat(slot);
    return text;
}

void webmsg_t::setline(std::uint32_t slot, string_t const & text) {
    if (!lines_.hasdata()) lines_.create(3, tid_string);
    lines_.seteltat(slot, rvalue_t(text));
}

webreq_t webmsg_t::getreqtype() const {
    if (!isrequest()) return wrq_notareq;
    string_t const method = getline(1);
    for (std::uint32_t id = wrq_get; id <= wrq_connect; ++id)
        if (method == getreqname(webreq_t(id))) return webreq_t(id);
    return wrq_extension;
}

string_t webmsg_t::getreqline() const {
    string_t const blank = strhdl_t::init(" ", 1, 0);
    if (isrequest()) return getline(1) + blank + getline(2) + blank + getline(0);
    return getline(0) + blank + getline(1) + blank + getline(2);
}

// ---- the headers -------------------------------------------------------------------------

string_t webmsg_t::getxhdrvalue(string_t const & name) const {
    string_t out;
    if (!headers_.hasdata()) return out;
    union_t value;
    pospos_t cursor = headers_.findfirst(rvalue_t(name), value);
    while (cursor.isnotnil()) {
        if (value.gettypeid() == tid_string) out += static_cast<string_t const &>(value.getvalue());
        if (!headers_.findnext(cursor, value)) break;
    }
    return out;
}

std::uint32_t webmsg_t::counthdrvalues(string_t const & name) const {
    std::uint32_t n = 0;
    if (!headers_.hasdata()) return 0;
    union_t value;
    pospos_t cursor = headers_.findfirst(rvalue_t(name), value);
    while (cursor.isnotnil()) {
        ++n;
        if (!headers_.findnext(cursor, value)) break;
    }
    return n;
}

bool webmsg_t::hashdrtoken(webhdr_t id, string_t const & token) const {
    if (!headers_.hasdata()) return false;
    std::string const want = lowered(textbytes(token));
    union_t value;
    pospos_t cursor = headers_.findfirst(rvalue_t(gethdrname(id)), value);
    while (cursor.isnotnil()) {
        if (value.gettypeid() == tid_string &&
            webtext::hastoken(textbytes(static_cast<string_t const &>(value.getvalue())), want))
            return true;
        if (!headers_.findnext(cursor, value)) break;
    }
    return false;
}

string_t webmsg_t::gethdrtext() const {
    string_t out;
    string_t const colon = strhdl_t::init(": ", 1, 0);
    string_t const crlf = strhdl_t::init("\r\n", 1, 0);
    if (headers_.hasdata()) {
        union_t key, value;
        pospos_t cursor = headers_.movefirst(key, value);
        while (cursor.isnotnil()) {
            if (key.gettypeid() == tid_string && value.gettypeid() == tid_string)
                out << static_cast<string_t const &>(key.getvalue()) << colon
                    << static_cast<string_t const &>(value.getvalue()) << crlf;
            if (!headers_.movenext(cursor, key, value)) break;
        }
    }
    return out << crlf << crlf;
}

// ---- reading ----------------------------------------------------------------------------

bool webmsg_t::isconnected(stream_t & conn) {
    bool1_t alive = false;
    try {
        return conn.ioctlget(sko_alive, lvalue_t(alive)) && alive;
    } catch (error_t const &) {
        return false;
    }
}

// Waits on a connection for more bytes, at most to a deadline, ending early
// when the waiter's wake line has a post and the waiter says so.
class webmsg_t::reader_t {
public:
    reader_t(stream_t & conn, webwait_t const * waiter) noexcept : conn_(conn), waiter_(waiter) {}

    waited_t await(std::uint64_t deadline) {
        sockterm_t * sock = dynamic_cast<sockterm_t *>(conn_.getterminal(true));
        sockwake_t * wake = waiter_ != nullptr ? waiter_->getwake() : nullptr;
        for (;;) {
            // A connection that reads as gone (and every terminal that is no
            // connection) has nothing more to wait for.
            if (!isconnected(conn_)) return waited_t::closed;
            std::uint64_t const now = nowms();
            if (now >= deadline) return waited_t::timeout;
            period_t const left(double(deadline - now), itv_millisec);
            std::uint32_t const ready =
                sock != nullptr && wake != nullptr ? sock->poll(skr_read, left, *wake) : conn_.poll(skr_read, left);
            if ((ready & skr_wake) != 0) {
                wake->clear();
                if (waiter_->isover()) return waited_t::halted;
                continue;
            }
            if (ready != 0) return waited_t::ready;
            if (sock == nullptr) return waited_t::closed;
        }
    }

private:
    stream_t & conn_;
    webwait_t const * waiter_;
};

bool webmsg_t::fail(webfault_t fault, bool dropheaders) {
    fault_ = fault;
    setflags(flag_bad, true);
    if (dropheaders) destroyheaders();
    return false;
}

bool webmsg_t::parse(stream_t & conn) {
    buffer_t carry;
    return readmessage(conn, carry, false, nullptr);
}

bool webmsg_t::parse(stream_t & conn, buffer_t & carry, webwait_t const * waiter) {
    return readmessage(conn, carry, true, waiter);
}

bool webmsg_t::readmessage(stream_t & conn, buffer_t & carry, bool handon, webwait_t const * waiter) {
    fault_ = wft_none;
    flags_ = flag_bad;
    head_.clear();
    handon_ = handon;
    // Every parse starts afresh: the file of the one before goes.
    if (!close()) {
        carry = buffer_t();
        return fail(wft_storage, false);
    }
    return parsehdrs(conn, carry, waiter);
}

bool webmsg_t::parseinfo(string_t const & firstline) {
    std::string const line = textbytes(firstline);
    std::size_t const one = line.find(' ');
    std::size_t const two = one == npos ? npos : line.find(' ', one + 1);
    if (two == npos || two == one + 1) return false;
    string_t const a = bytestext(line.data(), one);
    string_t const b = bytestext(line.data() + one + 1, two - one - 1);
    string_t const c = bytestext(line.data() + two + 1, line.size() - two - 1);
    if (line.compare(0, 5, "HTTP/") == 0) {
        setline(0, a);
        setline(1, b);
        setline(2, c);
        setflags(flag_request, false);
    } else {
        setline(0, c);
        setline(1, a);
        setline(2, b);
        setflags(flag_request, true);
    }
    return true;
}

bool webmsg_t::fileheader(std::string const & line, std::string & lastname) {
    std::string name, value;
    if (line[0] == '\t' || line[0] == ' ') {
        // A folded line continues the header before it.
        name = lastname;
        value = line;
    } else {
        std::size_t const colon = line.find(':');
        name = lowered(line.substr(0, colon));
        if (colon != npos) value = line.substr(colon + 1);
        lastname = name;
    }
    return insheader(bytestext(name), bytestext(trimmed(value, " \t")), false);
}

bool webmsg_t::parsehdrs(stream_t & conn, buffer_t & carry, webwait_t const * waiter) {
    setflags(flag_bad, true);
    if (!createheaders()) {
        carry = buffer_t();
        return fail(wft_storage, false);
    }
    std::string held;
    if (carry.getsize() != 0) held.assign(static_cast<char const *>(carry.gethdl()), carry.getsize());
    carry = buffer_t();
    // Nothing waits for a first byte.
    if (held.empty() && pullfrom(conn, held, headpiece) != pulled_t::bytes) return fail(wft_nothing, false);

    reader_t reader(conn, waiter);
    std::uint64_t const deadline = deadlineafter(hdrtimeoms_);
    std::size_t const bound = hdrbytes_;
    std::size_t scan = 0, end = npos;
    bool first = true;
    std::string lastname;
    for (;;) {
        // Every whole line that has come: a line ends only at its LF, so one
        // that comes in pieces is read when it is complete.
        while (end == npos) {
            std::size_t const lf = held.find('\n', scan);
            if (lf == npos || lf >= bound) break;
            std::string const line = held.substr(scan, lf + 1 - scan);
            if (first) {
                // Empty lines before a request are no part of it.
                if (trimmed(line, "\r\n").empty()) {
                    held.erase(0, lf + 1);
                    continue;
                }
                if (!parseinfo(bytestext(line))) return fail(wft_firstline, false);
                first = false;
                scan = lf + 1;
                continue;
            }
            scan = lf + 1;
            std::string const text = trimmed(line, "\r\n");
            if (text.empty()) {
                end = scan;
                break;
            }
            if (!fileheader(text, lastname)) return fail(wft_storage, true);
        }
        if (end != npos) break;
        if (held.size() >= bound) return fail(first ? wft_linelong : wft_hdrsize, !first);
        switch (reader.await(deadline)) {
            case waited_t::timeout:
                return fail(wft_hdrtime, !first);
            case waited_t::closed:
                return fail(wft_closed, !first);
            case waited_t::halted:
                return fail(wft_halted, !first);
            case waited_t::ready:
                break;
        }
        if (pullfrom(conn, held, headpiece) == pulled_t::closed) return fail(wft_closed, !first);
    }
    head_.assign(held, 0, end);
    carry = buffer_t(held.data() + end, std::uint32_t(held.size() - end));
    if (!loadbody(held.size() - end, conn, carry, waiter)) {
        carry = buffer_t();
        destroyheaders();
        return false;
    }
    setflags(flag_bad, false);
    return true;
}

bool webmsg_t::bodytarget(ucard_t & target, bool & toclose) {
    target = 0;
    toclose = false;
    if (nobody_) return true;
    string_t const name = gethdrname(whd_contentlength);
    std::uint32_t const given = counthdrvalues(name);
    std::uint32_t length = 0;
    if (given != 0) {
        // One length, or the same one repeated: two lengths leave the body's
        // end in doubt.
        union_t value;
        pospos_t cursor = headers_.findfirst(rvalue_t(name), value);
        bool known = false;
        while (cursor.isnotnil()) {
            std::uint32_t n = 0;
            std::string const text = value.gettypeid() == tid_string
                                         ? textbytes(static_cast<string_t const &>(value.getvalue()))
                                         : std::string();
            if (!lengthof(text, n)) return fail(wft_length, false);
            if (known && n != length) return fail(wft_lengths, false);
            length = n;
            known = true;
            if (!headers_.findnext(cursor, value)) break;
        }
    }
    if (limit_ != 0 && length >= limit_) return fail(wft_length, false);
    if (isresponse()) {
        if (!statushasbody(textbytes(getrespcode()))) return true;
        // A response that gives no length ends where the connection does.
        toclose = given == 0;
    }
    target = length;
    return true;
}

bool webmsg_t::appendbytes(void const * p, std::size_t n) {
    if (!roll()) return false;
    if (n == 0) return true;
    buffer_t const bytes(p, std::uint32_t(n));
    ucard_t records = n;
    return writeblk(bytes, records) && records == n;
}

bool webmsg_t::loadbody(ucard_t received, stream_t & conn, buffer_t & carry, webwait_t const * waiter) {
    ucard_t target = 0;
    bool toclose = false;
    if (!bodytarget(target, toclose)) return false;
    if (toclose) target = limit_ != 0 ? limit_ : forever;
    if (received > carry.getsize()) return fail(wft_storage, false);

    // What came with the header block beyond this message is the next one's:
    // handed on, or kept behind the body.
    ucard_t const own = received < target ? received : target;
    buffer_t const early = carry;
    carry = handon_ && received > own ? buffer_t(early, std::uint32_t(own), std::uint32_t(received - own)) : buffer_t();
    ucard_t const kept = handon_ ? own : received;

    // A message with nothing after its header block needs no file until one
    // is asked for; the header block stays in memory.
    if (target == 0 && kept == 0) {
        setflags(flag_bodyless, received == 0);
        return true;
    }
    if (!makefile() || !appendbytes(head_.data(), head_.size()) ||
        (kept != 0 && !appendbytes(early.gethdl(), std::size_t(kept))))
        return fail(wft_storage, false);

    // A client that waits to be told before it sends its body is told.
    if (received < target && isrequest() && hashdrtoken(whd_expect, strhdl_t::init("100-continue", 1, 0)) &&
        textbytes(getversn()).compare(0, 8, "HTTP/1.1") == 0) {
        std::string const go = "HTTP/1.1 100 " + textbytes(geterrtext(wer_continue)) + "\r\n\r\n";
        buffer_t const bytes(go.data(), std::uint32_t(go.size()));
        ucard_t count = go.size();
        conn.writebuf(bytes, count);
    }

    reader_t reader(conn, waiter);
    std::uint64_t deadline = deadlineafter(bodyidlems_);
    buffer_t piece;
    bool done = received >= target;
    while (!done) {
        ucard_t const want = target - received < block ? target - received : block;
        ucard_t got = 0;
        switch (pullfrom(conn, piece, std::size_t(want), got)) {
            case pulled_t::bytes: {
                if (!roll()) return fail(wft_storage, false);
                buffer_t const bytes(piece, 0, std::uint32_t(got));
                ucard_t records = got;
                if (!writeblk(bytes, records) || records != got) return fail(wft_storage, false);
                received += got;
                done = received >= target;
                deadline = deadlineafter(bodyidlems_);
                continue;
            }
            case pulled_t::closed:
                // The body ends where the peer closed.
                done = true;
                continue;
            case pulled_t::nothing:
                break;
        }
        switch (reader.await(deadline)) {
            case waited_t::ready:
                break;
            case waited_t::closed:
                done = true;
                break;
            case waited_t::timeout:
                return fail(wft_bodytime, false);
            case waited_t::halted:
                return fail(wft_halted, false);
        }
    }
    ucard_t size = 0;
    if (!flush(false) || !getcapacity(size) || !fseek(head_.size())) return fail(wft_storage, false);
    setflags(flag_bodyless, size == head_.size());
    return true;
}

bool webmsg_t::parsebody(std::uint32_t maxchars, cgienv_t & fields) {
    if (isbad() || maxchars == 0) return false;
    string_t text;
    ucard_t const n = readstr(text, maxchars, false);
    if (n == 0 || n == ~ucard_t(0)) return false;
    return fields.makefrom(cgitext_t(text, true), strhdl_t::init("=", 1, 0), strhdl_t::init("&", 1, 0));
}

// ---- positions and sizes -------------------------------------------------------------------

bool webmsg_t::seektoline() {
    materialize();
    return rewind();
}

bool webmsg_t::seektohdrs() {
    if (!seektoline()) return false;
    string_t line;
    ucard_t const n = readln(line, '\n', false);
    return n != 0 && n != ~ucard_t(0);
}

bool webmsg_t::seektobody() {
    if (!seektohdrs()) return false;
    string_t const crlf = strhdl_t::init("\r\n", 1, 0);
    for (;;) {
        string_t line;
        ucard_t const n = readln(line, '\n', false);
        if (n == 0 || n == ~ucard_t(0)) return false;
        if (line == crlf) return true;
    }
}

ucard_t webmsg_t::getlinesize() { return seektohdrs() ? getfinger().getpos() : ~ucard_t(0); }

ucard_t webmsg_t::gethdrsize() {
    if (!seektohdrs()) return ~ucard_t(0);
    ucard_t const line = getfinger().getpos();
    if (!seektobody()) return ~ucard_t(0);
    return getfinger().getpos() - line;
}

ucard_t webmsg_t::getbodysize() {
    ucard_t size = 0;
    if (!seektobody() || !getcapacity(size)) return ~ucard_t(0);
    return size - getfinger().getpos();
}

bool webmsg_t::dumpbody(webmsg_t & target) {
    ucard_t const size = getbodysize();
    if (size == ~ucard_t(0) || !seektobody()) return false;
    if (!target.seektobody() || !target.truncate()) return false;
    return dumpto(target, 0) == size;
}

}  // namespace kvn
