// The mail message: the SMTP vocabulary, reading one command or reply (with
// header lines and a body when expected) from a connection within its
// bounds into a private file, the header map and the lines, positions in
// the file, building a line to send, and handing a message over.
#include <string>

#include "adt/files/adttrm.h"
#include "adt/types/adterr.h"
#include "net/netmai.h"
#include "net/netmim.h"
#include "net/netweb.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

using webtext::bytestext;
using webtext::hasbreak;
using webtext::isin;
using webtext::lit;
using webtext::lowered;
using webtext::millisof;
using webtext::nowms;
using webtext::textbytes;
using webtext::trimmed;

constexpr std::size_t npos = std::string::npos;
constexpr std::uint32_t window = 16384;
constexpr std::uint32_t block = 65536;
constexpr std::uint64_t forever = ~std::uint64_t(0);

std::uint64_t deadlineafter(std::uint64_t ms) noexcept {
    std::uint64_t const now = nowms();
    return ms >= forever - now ? forever : now + ms;
}

// ---- the vocabulary ----

constexpr char const * cmdnames[] = {
    "HELO", "EHLO", "MAIL", "RCPT", "DATA", "RSET", "VRFY", "EXPN", "HELP", "NOOP", "QUIT", "AUTH",
};
static_assert(sizeof(cmdnames) / sizeof(cmdnames[0]) == mcm_last + 1);

// clang-format off
constexpr char const * hdrnames[] = {
    "unknown:", "return-path:", "resent-date:", "resent-from:", "resent-sender:",
    "resent-to:", "resent-cc:", "resent-bcc:", "resent-message-id:", "date:",
    "from:", "sender:", "reply-to:", "to:", "cc:",
    "bcc:", "message-id:", "in-reply-to:", "references:", "subject:",
    "comments:", "keywords:", "received:", "content-id", "content-description",
    "mime-version", "content-transfer-encoding", "content-disposition", "content-length", "content-type",
};
// clang-format on
static_assert(sizeof(hdrnames) / sizeof(hdrnames[0]) == mhr_last + 1);

struct replyrow_t {
    std::uint32_t code;
    char const * text;
};

// The reply codes and their texts, in increasing order of code.
constexpr replyrow_t replyrows[] = {
    {211, "System Status"},
    {214, "Help Message"},
    {220, "Service Ready"},
    {221, "Closing Channel"},
    {235, "OK Authenticated"},
    {250, "Mail Action Completed"},
    {251, "Nonlocal User [Will Foward]"},
    {252, "Nonvrfy User [Will Deliver]"},
    {334, "Send Auth Data"},
    {354, "Send Mail Data"},
    {421, "Service Overloaded"},
    {432, "Password Transition Needed"},
    {450, "Mailbox Overloaded"},
    {451, "Action Aborted"},
    {452, "Storage Exhausted"},
    {454, "Temporary Auth Failure"},
    {500, "Bad Command Syntax"},
    {501, "Bad Argument Syntax"},
    {502, "Command Not Implemented"},
    {503, "Bad Command Sequence"},
    {504, "Argument Not Implemented"},
    {530, "Auth Required"},
    {534, "Auth Mechanism Too Weak"},
    {535, "Auth Failed"},
    {538, "Auth Mechanism Needs Encryption"},
    {550, "Mailbox Invalid"},
    {551, "Try Different Destination"},
    {552, "Limit Exceeded"},
    {553, "Mailbox Blocked"},
    {554, "Action Failed"},
};
constexpr std::size_t replycount = sizeof(replyrows) / sizeof(replyrows[0]);

std::size_t replyrowof(std::uint32_t code) noexcept {
    for (std::size_t i = 0; i < replycount; ++i)
        if (replyrows[i].code == code) return i;
    return replycount;
}

// The texts as wide strings, each table built whole on first use.
template <std::size_t n>
struct widetable_t {
    string_t names[n];
    template <class F>
    explicit widetable_t(F && literal) {
        for (std::size_t i = 0; i < n; ++i) {
            std::string const s = literal(i);
            string_t w(2, std::uint32_t(s.size()));
            for (std::size_t j = 0; j < s.size(); ++j) w.setord(std::uint32_t(j), static_cast<unsigned char>(s[j]));
            names[i] = w;
        }
    }
};

widetable_t<mcm_last + 1> const & commands() {
    static widetable_t<mcm_last + 1> const t([](std::size_t i) { return cmdnames[i]; });
    return t;
}
widetable_t<mhr_last + 1> const & headers() {
    static widetable_t<mhr_last + 1> const t([](std::size_t i) { return hdrnames[i]; });
    return t;
}
widetable_t<replycount> const & replies() {
    static widetable_t<replycount> const t([](std::size_t i) { return replyrows[i].text; });
    return t;
}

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

bool isdigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The line without its line end: the LF and a CR before it.
std::string unended(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

// ---- reading a connection ----------------------------------------------------------------

// Reads a connection byte by byte up to the end of each line, so nothing
// beyond the message is taken from it, waiting on it for the time left.
class mailmsg_t::reader_t {
public:
    reader_t(stream_t & conn, webwait_t const * waiter) noexcept : conn_(conn), waiter_(waiter) {}

    enum class got_t { line, silence, closed, linelong, halted };

    got_t readline(std::string & line, std::uint32_t maxline, std::uint64_t idlems) {
        line.clear();
        std::uint64_t deadline = deadlineafter(idlems);
        for (;;) {
            buffer_t b;
            ucard_t count = 1;
            if (!conn_.isopened() || !conn_.readbuf(b, count)) return got_t::closed;
            if (count != 0) {
                char const c = *static_cast<char const *>(b.gethdl());
                line += c;
                if (c == '\n') return got_t::line;
                if (line.size() >= maxline) return got_t::linelong;
                deadline = deadlineafter(idlems);
                continue;
            }
            got_t const w = await(deadline);
            if (w != got_t::line) return w;
        }
    }

    // Up to n bytes of what has come, waiting at most idlems for the first.
    got_t readsome(std::string & into, std::size_t n, std::uint64_t idlems) {
        std::uint64_t const deadline = deadlineafter(idlems);
        for (;;) {
            buffer_t b;
            ucard_t count = n < block ? n : block;
            if (!conn_.isopened() || !conn_.readbuf(b, count)) return got_t::closed;
            if (count != 0) {
                into.append(static_cast<char const *>(b.gethdl()), std::size_t(count));
                return got_t::line;
            }
            got_t const w = await(deadline);
            if (w != got_t::line) return w;
        }
    }

private:
    static bool isalive(stream_t & conn) {
        bool1_t alive = false;
        try {
            return conn.ioctlget(sko_alive, lvalue_t(alive)) && alive;
        } catch (error_t const &) {
            return false;
        }
    }

    // line when bytes may be read, else why not.
    got_t await(std::uint64_t deadline) {
        sockterm_t * sock = dynamic_cast<sockterm_t *>(conn_.getterminal(true));
        sockwake_t * wake = waiter_ != nullptr ? waiter_->getwake() : nullptr;
        for (;;) {
            if (!isalive(conn_)) return got_t::closed;
            std::uint64_t const now = nowms();
            if (now >= deadline) return got_t::silence;
            period_t const left(double(deadline - now), itv_millisec);
            std::uint32_t const ready =
                sock != nullptr && wake != nullptr ? sock->poll(skr_read, left, *wake) : conn_.poll(skr_read, left);
            if ((ready & skr_wake) != 0) {
                wake->clear();
                if (waiter_->isover()) return got_t::halted;
                continue;
            }
            if (ready != 0) return got_t::line;
            if (sock == nullptr) return got_t::closed;
        }
    }

    stream_t & conn_;
    webwait_t const * waiter_;
};

// ---- the vocabulary --------------------------------------------------------------------------

bool mailmsg_t::iserrcode(std::uint32_t code) noexcept { return replyrowof(code) != replycount; }

std::uint32_t mailmsg_t::geterrcode(mailerr_t code) const {
    if (!iserrcode(code)) KVN_RAISE(err_range);
    return std::uint32_t(code);
}

string_t mailmsg_t::geterrtext(mailerr_t code) const {
    std::size_t const row = replyrowof(code);
    if (row == replycount) KVN_RAISE(err_range);
    return replies().names[row];
}

string_t mailmsg_t::getcmdname(mailcmd_t id) const {
    if (id > mcm_last) KVN_RAISE(err_range);
    return commands().names[id];
}

string_t mailmsg_t::gethdrname(mailhdr_t id) const {
    if (id > mhr_last) KVN_RAISE(err_range);
    return headers().names[id];
}

// ---- construction ----------------------------------------------------------------------

mailmsg_t const & mailmsg_t::sample() {
    static mailmsg_t const s;
    return s;
}

mailmsg_t::mailmsg_t()
    : streak_t(window), lineidlems_(millisof(getstdlineidle())), bodyidlems_(millisof(getstdbodyidle())) {}

mailmsg_t::mailmsg_t(terminal_p const & terminal, std::uint32_t recsz, std::uint32_t bufsize)
    : streak_t(terminal, recsz, bufsize),
      lineidlems_(millisof(getstdlineidle())),
      bodyidlems_(millisof(getstdbodyidle())) {}

mailmsg_t::mailmsg_t(ioclass_t const & ioclass, std::uint32_t recsz, std::uint32_t bufsize)
    : streak_t(ioclass, recsz, bufsize),
      lineidlems_(millisof(getstdlineidle())),
      bodyidlems_(millisof(getstdbodyidle())) {}

mailmsg_t::mailmsg_t(diskfs_t const & filesys, file_t const & file, std::uint32_t recsz, std::uint32_t bufsize)
    : streak_t(filesys, file, recsz, bufsize),
      lineidlems_(millisof(getstdlineidle())),
      bodyidlems_(millisof(getstdbodyidle())) {}

mailmsg_t::mailmsg_t(mailmsg_t const & other)
    : streak_t(other),
      headers_(other.headers_),
      lines_(other.lines_),
      flags_(other.flags_),
      limit_(other.limit_),
      fault_(other.fault_),
      maxline_(other.maxline_),
      maxlines_(other.maxlines_),
      hdrbytes_(other.hdrbytes_),
      lineidlems_(other.lineidlems_),
      bodyidlems_(other.bodyidlems_) {}

mailmsg_t & mailmsg_t::operator=(mailmsg_t const & other) {
    if (this == &other) return *this;
    streak_t::operator=(other);
    headers_ = other.headers_;
    lines_ = other.lines_;
    flags_ = other.flags_;
    limit_ = other.limit_;
    fault_ = other.fault_;
    maxline_ = other.maxline_;
    maxlines_ = other.maxlines_;
    hdrbytes_ = other.hdrbytes_;
    lineidlems_ = other.lineidlems_;
    bodyidlems_ = other.bodyidlems_;
    return *this;
}

mailmsg_t::~mailmsg_t() = default;

void mailmsg_t::setbounds(std::uint32_t maxline, std::uint32_t maxlines, std::uint32_t hdrbytes) noexcept {
    maxline_ = maxline == 0 ? defaultmaxline : maxline;
    maxlines_ = maxlines == 0 ? defaultmaxlines : maxlines;
    hdrbytes_ = hdrbytes == 0 ? defaulthdrbytes : hdrbytes;
}

period_t mailmsg_t::getlineidle() const { return period_t(double(lineidlems_), itv_millisec); }
void mailmsg_t::setlineidle(period_t const & p) { lineidlems_ = millisof(p); }
period_t mailmsg_t::getbodyidle() const { return period_t(double(bodyidlems_), itv_millisec); }
void mailmsg_t::setbodyidle(period_t const & p) { bodyidlems_ = millisof(p); }

// ---- the store, the headers and the lines ----------------------------------------------------

bool mailmsg_t::makestore() {
    if (!close()) return false;
    if (!setioflags(iof_trash, true) || !createtempfile()) return false;
    // Private to the user, its name gone at once: nothing of a mail
    // outlives the message, not even after a crash.
    terminal_t * t = getterminal(true);
    if (t == nullptr || !t->trash()) {
        closetrash();
        return false;
    }
    dosetflags(iof_trash, false);
    return setfinger(finger_t(window, true, true));
}

bool mailmsg_t::append(std::string const & bytes) {
    if (bytes.empty()) return true;
    if (!roll()) return false;
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    ucard_t records = bytes.size();
    return writeblk(b, records) && records == bytes.size();
}

bool mailmsg_t::createheaders() {
    if (!headers_.recreatemap(sod_increasing, seq_newestlast, 0)) return false;
    lines_.create(2, tid_string);
    return true;
}

void mailmsg_t::destroy() noexcept {
    headers_.purgemap();
    lines_.destroy();
}

bool mailmsg_t::insheader(string_t const & name, string_t const & value) {
    if (!headers_.hasdata() && !headers_.createmap(sod_increasing, seq_newestlast, 0)) return false;
    return headers_.insert(rvalue_t(name), rvalue_t(value), false);
}

string_t mailmsg_t::getline(std::uint32_t n) const {
    if (!lines_.hasdata() || !lines_.isindex(n)) return string_t();
    string_t const & text = lines_.geteltat(n);
    return text;
}

void mailmsg_t::setline(std::uint32_t n, string_t const & text) {
    if (!lines_.hasdata()) lines_.create(2, tid_string);
    lines_.seteltat(n, rvalue_t(text));
}

string_t mailmsg_t::getxhdrvalue(string_t const & name) const {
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

string_t mailmsg_t::gethdrvalue(mailhdr_t id) const {
    std::string name = textbytes(gethdrname(id));
    // Headers are filed without the colon the table writes.
    if (!name.empty() && name.back() == ':') name.pop_back();
    return getxhdrvalue(bytestext(name));
}

mailcmd_t mailmsg_t::getcmdtype() const {
    if (!iscommand()) return mcm_notacmd;
    std::string const word = lowered(textbytes(getline(0)));
    for (std::uint32_t id = 0; id <= mcm_last; ++id)
        if (word == lowered(textbytes(getcmdname(mailcmd_t(id))))) return mailcmd_t(id);
    return mcm_unknown;
}

std::uint32_t mailmsg_t::getcode() const {
    if (iscommand()) return 0;
    std::string const code = textbytes(getline(0));
    if (code.size() != 3 || !isdigit(code[0]) || !isdigit(code[1]) || !isdigit(code[2])) return 0;
    return std::uint32_t((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
}

// ---- reading ----------------------------------------------------------------------------

bool mailmsg_t::fail(mailfault_t fault) {
    fault_ = fault;
    setflags(flag_bad, true);
    return false;
}

namespace {

mailfault_t faultof(int got) noexcept {
    switch (got) {
        case 1:
            return mlf_silence;
        case 2:
            return mlf_closed;
        case 3:
            return mlf_linelong;
        default:
            return mlf_halted;
    }
}

}  // namespace

bool mailmsg_t::parse(stream_t & conn, webwait_t const * waiter) {
    fault_ = mlf_none;
    flags_ &= 0xFFFF0000u;
    setflags(flag_bad, true);
    if (!makestore() || !createheaders()) return fail(mlf_storage);
    reader_t in(conn, waiter);
    return parsehdrs(in);
}

bool mailmsg_t::parsehdrs(reader_t & in) {
    std::string line;
    reader_t::got_t const got = in.readline(line, maxline_, lineidlems_);
    if (got != reader_t::got_t::line) return fail(faultof(int(got)));
    if (!append(line)) return fail(mlf_storage);
    if (!parseinfo(in, line)) return false;
    if (!getxpectation(xpect_headers)) {
        setflags(flag_bad, false);
        return flush(false);
    }
    std::string lastname;
    std::size_t bytes = 0;
    for (;;) {
        reader_t::got_t const g = in.readline(line, maxline_, lineidlems_);
        if (g != reader_t::got_t::line) return fail(faultof(int(g)));
        bytes += line.size();
        if (bytes > hdrbytes_) return fail(mlf_hdrsize);
        if (!append(line)) return fail(mlf_storage);
        std::string const text = trimmed(line, "\r\n");
        if (text.empty()) break;
        std::string name, value;
        if (text[0] == '\t' || text[0] == ' ') {
            name = lastname;
            value = text;
        } else {
            std::size_t const colon = text.find(':');
            name = lowered(text.substr(0, colon));
            if (colon != npos) value = text.substr(colon + 1);
            lastname = name;
        }
        if (!insheader(bytestext(name), bytestext(trimmed(value, " \t")))) return fail(mlf_storage);
    }
    if (!loadbody(in)) return false;
    setflags(flag_bad, false);
    return true;
}

bool mailmsg_t::parseinfo(reader_t & in, std::string line) {
    line = unended(line);
    if (line.empty() || !isdigit(line[0])) {
        setflags(flag_command, true);
        std::size_t const blank = line.find(' ');
        setline(0, bytestext(line.substr(0, blank)));
        setline(1, blank == npos ? string_t() : bytestext(line.substr(blank + 1)));
        return true;
    }
    setflags(flag_command, false);
    std::string gathered;
    for (std::uint32_t lines = 1;; ++lines) {
        std::size_t const s = line.find(' ');
        std::size_t const d = line.find('-');
        if (s == npos && d == npos) {
            // A code alone ends the reply; the text before it stays.
            setline(0, bytestext(line));
            if (gathered.size() >= 2) gathered.resize(gathered.size() - 2);
            setline(1, bytestext(gathered));
            return true;
        }
        if (s < d) {
            setline(0, bytestext(line.substr(0, s)));
            setline(1, bytestext(gathered + line.substr(s + 1)));
            return true;
        }
        setline(0, bytestext(line.substr(0, d)));
        gathered += line.substr(d + 1) + "\r\n";
        if (lines >= maxlines_) return fail(mlf_replylong);
        std::string next;
        reader_t::got_t const got = in.readline(next, maxline_, lineidlems_);
        if (got != reader_t::got_t::line) return fail(faultof(int(got)));
        if (!append(next)) return fail(mlf_storage);
        line = unended(next);
        if (line.empty() || !isdigit(line[0])) {
            // Not a reply line: the reply is broken off.
            return fail(mlf_broken);
        }
    }
}

bool mailmsg_t::loadbody(reader_t & in) {
    std::uint32_t length = 0;
    if (!lengthof(textbytes(getxhdrvalue(lit("content-length"))), length)) return fail(mlf_length);
    if (limit_ != 0 && length >= limit_) return fail(mlf_length);
    ucard_t const start = getfinger().getpos();
    setflags(flag_bodyless, length == 0);
    std::size_t received = 0;
    while (received < length) {
        std::string piece;
        reader_t::got_t const got = in.readsome(piece, length - received, bodyidlems_);
        if (got == reader_t::got_t::silence) return fail(mlf_bodytime);
        if (got != reader_t::got_t::line) return fail(got == reader_t::got_t::halted ? mlf_halted : mlf_closed);
        if (!append(piece)) return fail(mlf_storage);
        received += piece.size();
    }
    return flush(false) && fseek(start);
}

bool mailmsg_t::parsebody(mime_t & tree) {
    if (isbad()) return false;
    return tree.parse(gethdrvalue(mhr_contenttype), *this);
}

bool mailmsg_t::parsebody(std::uint32_t count, string_t & text) {
    if (isbad()) return false;
    ucard_t const n = readstr(text, count, false);
    return n != ~ucard_t(0);
}

// ---- positions ---------------------------------------------------------------------------

bool mailmsg_t::seektohdrs() {
    if (!isopened() || !rewind()) return false;
    string_t line;
    ucard_t const n = readln(line, '\n', false);
    return n != 0 && n != ~ucard_t(0);
}

bool mailmsg_t::seektobody() {
    if (!seektohdrs()) return false;
    string_t const crlf = lit("\r\n");
    for (;;) {
        string_t line;
        ucard_t const n = readln(line, '\n', false);
        if (n == 0 || n == ~ucard_t(0)) return false;
        if (line == crlf) return true;
    }
}

// ---- building ----------------------------------------------------------------------------

bool mailmsg_t::build(string_t const & line) {
    std::string const text = textbytes(line);
    if (hasbreak(text)) return false;
    fault_ = mlf_none;
    flags_ &= 0xFFFF0000u;
    if (!makestore() || !createheaders() || !append(text + "\r\n") || !flush(false) || !rewind())
        return fail(mlf_storage);
    if (text.empty() || !isdigit(text[0])) {
        setflags(flag_command, true);
        std::size_t const blank = text.find(' ');
        setline(0, bytestext(text.substr(0, blank)));
        setline(1, blank == npos ? string_t() : bytestext(text.substr(blank + 1)));
    } else {
        std::size_t const blank = text.find(' ');
        setline(0, bytestext(text.substr(0, blank)));
        setline(1, blank == npos ? string_t() : bytestext(text.substr(blank + 1)));
    }
    return true;
}

void mailmsg_t::delegate(mailmsg_t & target) {
    if (&target == this) return;
    if (isopened()) flush(false);
    target.close();
    target = *this;
    handsoff();
    destroy();
    flags_ = 0;
    fault_ = mlf_none;
}

}  // namespace kvn
