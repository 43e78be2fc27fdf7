// The listening socket and the two socket terminals: counted opens, binding
// and resolution of addresses, accepting and connecting, the transfers that
// never spin and never raise SIGPIPE, the graceful close, readiness, the
// socket options and sending a file.
#include "adt/files/adtskt.h"

#include <cassert>
#include <string>
#include <vector>

#include "adt/containers/adttup.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfil.h"
#include "adt/text/adtstrid.h"
#include "adt/time/adtclk.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The largest piece a transfer hands to the system at once when the socket's
// buffer size cannot be read.
constexpr std::uint64_t defaultpiece = 16384;
// The most a graceful close reads and drops of what the peer still sends, so
// that a peer that never stops cannot keep the close going.
constexpr std::uint64_t maxdrain = 1u << 20;

// The text as 8-bit bytes; false when a character does not fit one.
bool bytesof(string_t const & s, std::string & out) {
    // Collected in a local string, so out keeps its old content when a character is refused. Zero
    // is refused too, since it would end the text early wherever it is read as a C string.
    std::string b;
    std::uint32_t const n = s.getlength();
    b.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = s[i];
        if (c == 0 || c > 0xFF) return false;
        b.push_back(char(c));
    }
    out.swap(b);
    return true;
}

os::sockfamily_t familyof(addrspace_t space) noexcept {
    // targetsof goes on only with the two IP families, so a local address or an unknown space
    // yields no targets there.
    switch (space) {
        case asp_local:
            return os::sf_local;
        case asp_ipv4:
            return os::sf_ipv4;
        case asp_ipv6:
            return os::sf_ipv6;
        default:
            return os::sf_none;
    }
}

// The address_t of a socket address: IPv4 of space 3, IPv6 of space 4,
// host and service by name when lookup is asked and the name service
// answers, numeric otherwise; nil for any other family.
address_p toaddress(os::sockname_t const & n, bool lookup) {
    if (n.family != os::sf_ipv4 && n.family != os::sf_ipv6) return address_p();
    std::string host, service;
    // When the lookup fails, host and service are both overwritten, so nothing half filled by it
    // remains; port 8080 then gives the service text 8080.
    if (!lookup || os::socknames(n, host, service) != 0) {
        host = os::socknumeric(n);
        service = std::to_string(n.port);
    }
    addrspace_t const space = n.family == os::sf_ipv4 ? asp_ipv4 : asp_ipv6;
    return address_p(address_t(sysenv_t::fromutf8(service), sysenv_t::fromutf8(host), n.port, space, 0), false);
}

// The socket addresses an address stands for: the any-address with flag 1,
// else its host resolved. False when there are none.
bool targetsof(address_t const & a, socktype_t socktype, std::vector<os::sockname_t> & out) {
    std::uint16_t port = 0;
    os::sockfamily_t const family = familyof(a.getspace());
    if (family != os::sf_ipv4 && family != os::sf_ipv6) return false;
    if (!sock::portof(a, port)) return false;
    // The any-address needs no host, so it is answered before the host is read. The port is
    // already worked out and goes with it.
    if (a.getflag(adf_anyaddr)) {
        out.assign(1, os::sockany(family, port));
        return true;
    }
    string_t host;
    std::string h;
    if (!a.retrieve(adi_host, host) || !bytesof(host, h)) return false;
    // A bracketed IPv6 literal is written so only inside an address text.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // Numeric means digits and dots only. The colons of an IPv6 literal make it false, so such a
    // literal reaches sockresolve marked like a name.
    bool numeric = true;
    for (char c : h)
        if ((c < '0' || c > '9') && c != '.') numeric = false;
    return os::sockresolve(h, numeric, family, socktype, port, out) == 0 && !out.empty();
}

}  // namespace

// Works out the port in three steps: the port-0 flag wins, then the leading digits of the port
// item, then the service name. It answers false only for a number above 65535; when nothing gives
// a number, the port is 0 and the answer is still true.
bool sock::portof(address_t const & address, std::uint16_t & port) {
    if (address.getflag(adf_port0)) {
        port = 0;
        return true;
    }
    string_t item;
    std::uint32_t number = 0;
    if (address.retrieve(adi_port, item)) {
        std::uint32_t const n = item.getlength();
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t const c = item[i];
            // Reading stops at the first character that is not a digit: 80abc gives 80, and http
            // gives 0 and so falls through to the service name.
            if (c < '0' || c > '9') break;
            number = number * 10 + (c - '0');
            // Checked after each digit, so number can never grow far enough to wrap: 65535 passes,
            // while 65536 is refused at its last digit.
            if (number > 0xFFFF) return false;
        }
    }
    // A port item written as 0 lands here as well, not only a missing one or one without digits. A
    // service that is not found leaves the number at 0.
    if (number == 0) {
        string_t service;
        std::string name;
        std::uint16_t found = 0;
        if (address.retrieve(adi_hive, service) && bytesof(service, name) && os::sockservice(name, found))
            number = found;
    }
    port = std::uint16_t(number);
    return true;
}

// ---- sockwake_t -------------------------------------------------------------------

sockwake_t::~sockwake_t() = default;

// Arming twice keeps the first descriptor, so a waiter that already holds it stays valid. False
// means the system gave no wake descriptor, and the object stays unarmed.
bool sockwake_t::arm() {
    std::lock_guard<std::mutex> hold(lock_);
    if (token_.isnotnil()) return true;
    std::int32_t const fd = os::wakenew();
    if (fd < 0) return false;
    token_.setdata(tokendata_t{this, token_t::fromfd(fd), tok_event});
    return true;
}

void sockwake_t::disarm() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    token_.nilify();
}

bool sockwake_t::isarmed() const noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    return token_.isnotnil();
}

void sockwake_t::post() noexcept {
    // The lock is held across the post, so disarm cannot drop the token between reading the
    // descriptor and using it. Posting to an unarmed wake does nothing.
    std::lock_guard<std::mutex> hold(lock_);
    std::int32_t const fd = getfd();
    if (fd >= 0) os::wakepost(fd);
}

void sockwake_t::clear() noexcept {
    std::int32_t const fd = getfd();
    if (fd >= 0) os::wakeclear(fd);
}

bool sockwake_t::await(period_t const & wait) const {
    std::int32_t const fd = getfd();
    if (fd < 0) return false;
    // Other readiness bits are masked out, so true means that the wake line itself became readable
    // within the wait; a timeout answers false.
    return (os::sockwait(fd, skr_read, wait.getwaitnanos()) & skr_read) != 0;
}

// ---- sockhalt_t -------------------------------------------------------------------

sockhalt_t::~sockhalt_t() = default;

bool sockhalt_t::take(terminal_t const & t) {
    // The earlier token goes first, so after a failed take there is nothing left that cut could
    // act on.
    token_.nilify();
    auto const * s = dynamic_cast<sockterm_t const *>(&t);
    if (s == nullptr || !s->isopened() || s->gettok().getknob() != tok_socket) return false;
    // Keeping the token here lets cut reach the connection without going through the terminal
    // object again.
    token_ = s->gettok();
    return token_.isnotnil();
}

bool sockhalt_t::cut() const noexcept {
    if (token_.isnil()) return false;
    // Only the connection is shut down, in both directions; the token stays in place until the
    // next take or the end of this object.
    return os::sockshutboth(token_t::tofd(token_.gethandle()));
}

// ---- socket_t ---------------------------------------------------------------------

socket_t const & socket_t::sample() {
    static socket_t const s;
    return s;
}

socket_t::socket_t() : opens_(0), backlog_(1), address_(address_t(), false), socktype_(skt_stream) {}

// A backlog of 0 is raised to 1 here.
socket_t::socket_t(address_t const & address, socktype_t socktype, std::uint32_t backlog)
    : opens_(0), backlog_(backlog == 0 ? 1 : backlog), address_(address, false), socktype_(socktype) {}

socket_t::socket_t(socket_t const & other)
    : token_(other.token_),
      opens_(other.opens_),
      backlog_(other.backlog_),
      address_(other.address_.getobj(), false),
      socktype_(other.socktype_) {}

socket_t & socket_t::operator=(socket_t const & other) {
    if (this == &other) return *this;
    token_ = other.token_;
    opens_ = other.opens_;
    backlog_ = other.backlog_;
    address_ = other.address_.getobj();
    socktype_ = other.socktype_;
    return *this;
}

socket_t::~socket_t() = default;

bias_t socket_t::comparewith(socket_t const & other) const {
    // The socket type decides first, and the address only between equal types. The open count, the
    // backlog and the token take no part, so an open and a closed socket can compare equal.
    bias_t const b = bias_t::order(std::int32_t(socktype_), std::int32_t(other.socktype_));
    return b.eq() ? address_.comparewith(other.address_) : b;
}

void socket_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

// Guards the setters: osopen reads address, type and backlog while it sets the socket up, so a
// later change would describe a socket other than the one listening.
void socket_t::chknotopened() const {
    if (!isclosed()) KVN_RAISE(err_inuse);
}

void socket_t::setaddress(address_t const & address) {
    chknotopened();
    address_ = address;
}

void socket_t::setsocktype(socktype_t const & socktype) {
    chknotopened();
    socktype_ = socktype;
}

void socket_t::setbacklog(std::uint32_t backlog) {
    chknotopened();
    backlog_ = backlog;
}

void socket_t::setinfo(address_t const & address, socktype_t socktype) {
    chknotopened();
    address_ = address;
    socktype_ = socktype;
}

// Opens are counted, and only the first reaches the system. After two opens the count is 2, the
// first close merely lowers it to 1, and the second close releases the socket.
bool socket_t::open() {
    // One more open would wrap the count to 0 and make a listening socket look closed.
    if (opens_ == 0xFFFFFFFFu) return false;
    if (opens_++ != 0) return true;
    bool ok = false;
    try {
        ok = osopen();
    } catch (...) {
        // The count was raised before osopen ran, so it has to be reset on an exception as well as
        // on a false answer, or later opens would report success without a socket.
        opens_ = 0;
        throw;
    }
    if (!ok) opens_ = 0;
    return ok;
}

bool socket_t::close() {
    if (opens_ == 0) return false;
    if (--opens_ != 0) return true;
    if (!osclose()) {
        // The socket was not released, so the count returns to 1 and the caller can try to close
        // again.
        opens_ = 1;
        return false;
    }
    return true;
}

bool socket_t::osopen() {
    address_t const & a = address_.getobj();
    std::vector<os::sockname_t> targets;
    if (!targetsof(a, socktype_, targets)) return false;
    // A socket has one family, so the first target fixes it and the bind loop below passes over
    // targets of another family.
    std::int32_t const fd = os::socknew(targets.front().family, socktype_);
    if (fd < 0) return false;
    // held owns the descriptor until the swap at the end, so no early return has to release it,
    // and token_ is changed only when every step has succeeded.
    token_t held(tokendata_t{this, token_t::fromfd(fd), tok_socket});
    // Both reuse options have to be set before the bind, since they decide whether the bind is
    // allowed.
    if (a.getflag(adf_reuseport) && !os::sockreuse(fd, true)) return false;
    if (a.getflag(adf_reuse) && !os::sockreuse(fd, false)) return false;
    bool bound = false;
    for (os::sockname_t const & t : targets)
        if (t.family == targets.front().family && os::sockbind(fd, t)) {
            bound = true;
            break;
        }
    // Non-blocking mode is what lets accept return at once when no connection is waiting; a caller
    // that wants to wait uses poll first.
    if (!bound || !os::socklisten(fd, backlog_) || !os::socknonblock(fd) || !os::socknodelay(fd)) return false;
    os::sockname_t local;
    // Binding to port 0 lets the system choose a port. Reading the local address back and storing
    // it in address_ tells callers which one was chosen.
    if (!os::socklocal(fd, local)) return false;
    address_p const actual = toaddress(local, false);
    if (actual.isnil()) return false;
    address_ = actual.getobj();
    token_.swap(held);
    return true;
}

bool socket_t::osclose() {
    // Only the object named as owner in the token may release it. Anything else answers false, and
    // close then puts its count back.
    if (token_.getowner() != this || token_.getknob() != tok_socket) return false;
    token_.nilify();
    return true;
}

bool socket_t::accept(asockterm_t & term) {
    chkisopened();
    // Raises err_state unless the terminal is attached to this very socket, and it does so before
    // a connection is taken from the queue, so none is lost by the mistake.
    term.chkhassocket(*this);
    os::sockname_t peer;
    std::int32_t const fd = os::sockaccept(token_t::tofd(token_.gethandle()), peer);
    if (fd < 0) return false;
    address_p const p = toaddress(peer, false);
    if (p.isnil()) {
        // A peer of neither IP family is turned away: the descriptor is given to a token that ends
        // with this block.
        token_t drop(tokendata_t{this, token_t::fromfd(fd), tok_socket});
        return false;
    }
    return term.takeaccepted(fd, p.getobj());
}

std::uint32_t socket_t::poll(std::uint32_t flags, period_t const & wait) {
    chkisopened();
    // The mask keeps the three lowest event bits, so a caller's stray bits never reach the system
    // wait.
    return os::sockwait(token_t::tofd(token_.gethandle()), flags & 7, wait.getwaitnanos());
}

namespace {

// One descriptor waited on for events beside a wake line.
std::uint32_t waitwithwake(std::int32_t fd, std::uint32_t events, std::uint64_t nanos, std::int32_t wakefd) {
    int const fds[2] = {fd, wakefd};
    // Without an armed wake, the second entry asks for no events, and the call behaves like a
    // plain wait on fd.
    std::uint32_t const asked[2] = {events & 7, wakefd < 0 ? 0u : std::uint32_t(skr_read)};
    std::uint32_t ready[2] = {0, 0};
    if (os::sockwaitany(fds, asked, ready, 2, nanos) == 0) return 0;
    // Both can be ready at once, and then the events of fd and skr_wake come back together; 0
    // means that neither became ready.
    return ready[0] | (ready[1] != 0 ? std::uint32_t(skr_wake) : 0u);
}

}  // namespace

std::uint32_t socket_t::poll(std::uint32_t flags, period_t const & wait, sockwake_t const & wake) {
    chkisopened();
    return waitwithwake(token_t::tofd(token_.gethandle()), flags, wait.getwaitnanos(), wake.getfd());
}

// ---- what both terminals share ----------------------------------------------------

sockterm_t::~sockterm_t() = default;

// Takes over fd whatever the outcome: held owns it from the first line, so a caller must not
// release it after a false answer. Accepting and connecting both end here, which is why every open
// terminal is non-blocking, as read, write and close rely on.
bool sockterm_t::takeconnection(std::int32_t fd) {
    token_t held(tokendata_t{this, token_t::fromfd(fd), tok_socket});
    if (!os::socknonblock(fd) || !os::socknodelay(fd)) return false;
    gettokref().swap(held);
    return true;
}

address_p sockterm_t::localaddress() const {
    if (!isopened()) return address_p();
    os::sockname_t local;
    if (!os::socklocal(getfd(), local)) return address_p();
    // Asks for names, unlike the listening socket, so this call may wait on the name service;
    // numbers stand in when it has no answer.
    return toaddress(local, true);
}

// Reads what is there now, up to count, and never waits. True with a count of 0 means nothing has
// arrived yet; false on an open terminal means the stream has ended or failed with nothing read.
bool sockterm_t::read(void * buffer, ucard_t & count) {
    if (count == 0) return true;
    std::int32_t const fd = getfd();
    if (fd < 0 || buffer == nullptr) return false;
    std::uint64_t piece = 0;
    // Half the reported buffer size is the largest piece. With 131072 reported, a read of 100000
    // bytes asks for 65536 and, if those all come, then for 34464.
    if (!os::sockgetopt(fd, sko_recvbuf, piece) || piece / 2 == 0)
        piece = defaultpiece;
    else
        piece /= 2;
    auto * p = static_cast<char *>(buffer);
    ucard_t got = 0;
    bool broken = false;
    while (got < count) {
        ucard_t const want = count - got < piece ? count - got : piece;
        std::int64_t const n = os::sockrecv(fd, p + got, std::size_t(want), false);
        if (n > 0) {
            got += ucard_t(n);
            continue;
        }
        // Nothing more is there now: the caller waits on the terminal when
        // it wants more, so the loop never spins on an empty socket.
        broken = n != os::sio_wouldblock;
        break;
    }
    count = got;
    // Bytes that arrived before the end or failure are still delivered with true; the next read
    // meets the same condition with nothing in hand and answers false.
    if (broken && got == 0) return false;
    counts().moved(got);
    return true;
}

// Sends all of count or answers false, and count then tells how much did go out, so the caller
// knows where the data was cut.
bool sockterm_t::write(void const * buffer, ucard_t & count) {
    if (count == 0) return true;
    std::int32_t const fd = getfd();
    if (fd < 0 || buffer == nullptr) {
        count = 0;
        return false;
    }
    std::uint64_t piece = 0;
    if (!os::sockgetopt(fd, sko_sendbuf, piece) || piece / 2 == 0)
        piece = defaultpiece;
    else
        piece /= 2;
    auto const * p = static_cast<char const *>(buffer);
    ucard_t const asked = count;
    // The send wait is in milliseconds and the system wait takes nanoseconds: 5000 becomes
    // 5000000000. It applies to each wait for room, not to the whole write, so a slow peer that
    // keeps taking data is not cut off.
    std::uint64_t const wait = sendwait_ * 1000000u;
    ucard_t sent = 0;
    while (sent < asked) {
        ucard_t const want = asked - sent < piece ? asked - sent : piece;
        std::int64_t const n = os::socksend(fd, p + sent, std::size_t(want));
        if (n > 0) {
            sent += ucard_t(n);
            continue;
        }
        // Only a real failure ends the loop here; any other result without progress goes on to the
        // wait below.
        if (n == os::sio_failed) break;
        // The socket is full: wait for room instead of trying again at once,
        // and give up when the peer takes nothing within the wait.
        if ((os::sockwait(fd, skr_write, wait) & skr_write) == 0) break;
    }
    count = sent;
    counts().moved(sent);
    return sent == asked;
}

namespace {

// How the value of an option up to sko_error is typed and carried.
enum class optform_t : std::uint8_t { flag, linger, word, timeout };

// Codes not listed count as flags, so callers must bound the code first, as optvalue and ioctlget
// do.
optform_t optformof(std::uint32_t code) noexcept {
    switch (code) {
        case sko_linger:
            return optform_t::linger;
        case sko_sendtimeout:
        case sko_recvtimeout:
            return optform_t::timeout;
        case sko_sendbuf:
        case sko_recvbuf:
        case sko_sendlowat:
        case sko_recvlowat:
        case sko_socktype:
        case sko_error:
            return optform_t::word;
        default:
            return optform_t::flag;
    }
}

// Linger and timeout share the default branch, since both travel as ucard_t.
typeid_t typeofform(optform_t form) noexcept {
    switch (form) {
        case optform_t::flag:
            return typenum_v<bool1_t>;
        case optform_t::word:
            return typenum_v<xword_t>;
        default:
            return typenum_v<ucard_t>;
    }
}

}  // namespace

bool sockterm_t::optvalue(std::uint32_t code, rvalue_t const & value, std::uint64_t & out) const {
    // The options from sko_socktype on are read only.
    if (code > sko_recvtimeout) return false;
    switch (optformof(code)) {
        case optform_t::flag:
            out = static_cast<bool1_t const &>(value) ? 1 : 0;
            return true;
        case optform_t::linger:
            out = static_cast<ucard_t const &>(value);
            return true;
        case optform_t::word:
            out = std::uint32_t(static_cast<xword_t const &>(value));
            return true;
        case optform_t::timeout: {
            ucard_t const v = static_cast<ucard_t const &>(value);
            // The high 32 bits hold seconds and the low 32 bits microseconds; the system side
            // takes milliseconds. 2 seconds and 500000 microseconds give 2 * 1000 + 500 = 2500.
            // What is left below a millisecond is dropped, so 999 microseconds alone become 0.
            out = (v >> 32) * 1000 + (v & 0xFFFFFFFFu) / 1000;
            return true;
        }
    }
    return false;
}

bool sockterm_t::ioctlset(std::uint32_t code, rvalue_t const & value) {
    if (!isopened()) return false;
    std::uint64_t v = 0;
    if (!optvalue(code, value, v)) return false;
    return os::socksetopt(getfd(), code, v);
}

bool sockterm_t::ioctlget(std::uint32_t code, lvalue_t const & value) {
    if (!isopened()) return false;
    std::int32_t const fd = getfd();
    // Tested before the range check and optformof, because this answer comes from a one-byte
    // receive and not from a system option.
    if (code == sko_alive) {
        bool1_t & alive = value;
        char c = 0;
        std::int64_t const n = os::sockrecv(fd, &c, 1, true);
        // Waiting data or an empty but open stream counts as alive; an ended or failed one does
        // not. The call itself still answers true, as the question was answered.
        alive = n > 0 || n == os::sio_wouldblock;
        return true;
    }
    if (code > sko_error) return false;
    optform_t const form = optformof(code);
    // The type check comes before the system is asked.
    value.chkhastype(typeofform(form));
    std::uint64_t v = 0;
    if (!os::sockgetopt(fd, code, v)) return false;
    switch (form) {
        case optform_t::flag:
            static_cast<bool1_t &>(value) = v == 1;
            break;
        case optform_t::linger:
            static_cast<ucard_t &>(value) = v;
            break;
        case optform_t::word:
            static_cast<xword_t &>(value) = xword_t(std::uint32_t(v));
            break;
        case optform_t::timeout:
            // The reverse of optvalue: 2500 milliseconds become 2 in the high half and 500 * 1000
            // = 500000 microseconds in the low half.
            static_cast<ucard_t &>(value) = ((v / 1000) << 32) | ((v % 1000) * 1000);
            break;
    }
    return true;
}

std::uint32_t sockterm_t::poll(std::uint32_t events, period_t const & timeout) {
    if (!isopened()) return 0;
    return os::sockwait(getfd(), events & 7, timeout.getwaitnanos());
}

std::uint32_t sockterm_t::poll(std::uint32_t events, period_t const & timeout, sockwake_t const & wake) {
    if (!isopened()) return 0;
    return waitwithwake(getfd(), events, timeout.getwaitnanos(), wake.getfd());
}

// Waits on many terminals at once and passes on the answer of sockwaitany. The single readiness
// masks are not handed back, so the caller asks each terminal afterwards.
std::uint32_t sockterm_t::pollany(std::vector<sockterm_t const *> const & terms, std::uint32_t events,
                                  period_t const & timeout, sockwake_t const * wake) {
    constexpr std::size_t most = 1000;
    // Terminals beyond the first 1000 are not waited on.
    std::size_t const n = terms.size() < most ? terms.size() : most;
    // One slot more than terminals: the last belongs to the wake line. Null and closed terminals
    // keep -1 and ask for no events, so positions still match those in terms.
    std::vector<int> fds(n + 1, -1);
    std::vector<std::uint32_t> asked(n + 1, 0), ready(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (terms[i] == nullptr || !terms[i]->isopened()) continue;
        fds[i] = terms[i]->getfd();
        asked[i] = events & 7;
    }
    if (wake != nullptr && wake->getfd() >= 0) {
        fds[n] = wake->getfd();
        asked[n] = skr_read;
    }
    return os::sockwaitany(fds.data(), asked.data(), ready.data(), n + 1, timeout.getwaitnanos());
}

// Closes in order: shut down once, drop what the peer still sends, shut down fully, release the
// token. If a shutdown fails, the token stays and the terminal remains open.
bool sockterm_t::close() {
    if (gettok().getowner() != this || gettok().getknob() != tok_socket) return false;
    std::int32_t const fd = getfd();
    if (!os::sockshutdown(fd, true)) return false;
    char drop[4096];
    std::uint64_t dropped = 0;
    // Closing a TCP socket with unread data can reset the connection and destroy bytes the peer
    // has not read yet, so waiting input is dropped first. The socket is non-blocking, so the loop
    // ends as soon as nothing is there; the limit equals 256 full buffers of 4096 bytes.
    while (dropped < maxdrain) {
        std::int64_t const n = os::sockrecv(fd, drop, sizeof drop, false);
        if (n <= 0) break;
        dropped += std::uint64_t(n);
    }
    if (!os::sockshutdown(fd, false)) return false;
    gettokref().nilify();
    return true;
}

bias_t sockterm_t::compareterm(terminal_t const & other) const {
    // Terminals of different classes have no order, so the answer is undetermined; comparedev
    // decides only within one class.
    if (!isofclass(other)) return bias_t();
    return comparedev(other);
}

// ---- asockterm_t ----------------------------------------------------------------------

asockterm_t const & asockterm_t::sample() {
    static asockterm_t const s;
    return s;
}

asockterm_t::asockterm_t() = default;

asockterm_t::asockterm_t(socket_p const & socket) : socket_(socket) {}

asockterm_t::asockterm_t(asockterm_t const & other)
    : sockterm_t(other), socket_(other.socket_), peer_(other.getpeer(), false) {}

asockterm_t & asockterm_t::operator=(asockterm_t const & other) {
    if (this == &other) return *this;
    sockterm_t::operator=(other);
    socket_ = other.socket_;
    peer_ = address_p(other.getpeer(), false);
    return *this;
}

asockterm_t::~asockterm_t() = default;

bool asockterm_t::hassocket(socket_t const & s) const noexcept {
    // Compares identity, not content: another socket with the same address and type does not count
    // as the attached one.
    return socket_.isnotnil() && socket_.getobjhdl(true) == &s;
}

void asockterm_t::chkhaspeer() const {
    if (!haspeer()) KVN_RAISE(err_empty);
}

void asockterm_t::chkhassocket() const {
    if (!hassocket()) KVN_RAISE(err_notopen);
}

void asockterm_t::chkhassocket(socket_t const & s) const {
    if (!hassocket(s)) KVN_RAISE(err_state);
}

// Without a peer the shared sample address is returned, so the reference is valid in either case;
// chkhaspeer is the way to insist on a real one.
address_t const & asockterm_t::getpeer() const { return haspeer() ? peer_.getobj() : address_t::sample(); }

socket_t const & asockterm_t::getsocket() const {
    chkhassocket();
    return socket_.getobj();
}

// The listening socket is shared with the service and every copy of the
// terminal: it is never copied on write.
socket_t & asockterm_t::getsockref() { return const_cast<socket_t &>(getsocket()); }

void asockterm_t::setsocket(socket_p const & socket) {
    chknotopened();
    socket_ = socket;
}

bool asockterm_t::iscreated() const { return hassocket() && socket_.getobj().isopened(); }

// Adds one to the open count of the shared socket, which trash takes away again, so the calls have
// to be paired.
bool asockterm_t::create() { return hassocket() && getsockref().open(); }

bool asockterm_t::trash() { return hassocket() && getsockref().close(); }

// The listening socket loses its count only when the connection has closed; after a failure both
// remain as they were.
bool asockterm_t::closetrash() { return close() && trash(); }

bool asockterm_t::open(std::uint32_t &, std::uint32_t & share) {
    if (share != 0 || !hassocket() || isopened()) return false;
    socket_t & s = getsockref();
    // Opening a terminal does not start the listening: create must have run, here or on another
    // holder of the same socket.
    if (!s.isopened()) return false;
    return s.accept(*this);
}

bool asockterm_t::createopen(std::uint32_t & access, std::uint32_t & share) {
    if (share != 0 || !create()) return false;
    if (open(access, share)) return true;
    // Takes back just the count that create added. If others had the socket open once, the count
    // goes from 1 to 2 and back to 1, and their listening goes on.
    getsockref().close();
    return false;
}

bool asockterm_t::takeaccepted(std::int32_t fd, address_t const & peer) {
    // takeconnection has already disposed of fd when it fails, so nothing is released here, and
    // the previous peer stays.
    if (!takeconnection(fd)) return false;
    peer_ = address_p(peer, false);
    return true;
}

// The return value tells whether the request was understood, and out tells whether the file was
// sent. A closed terminal, another code or wrong types in the triple give false.
bool asockterm_t::ioctlcall(std::uint32_t code, rvalue_t const & in, lvalue_t const & out) {
    if (!isopened() || code != sko_sendfile) return false;
    triple_t const & t = in;
    bool1_t & result = out;
    // The three types are checked before the values are taken out of the triple below, since each
    // is read as one fixed type.
    if (t.getheadtype() != tid_file || t.getbodytype() != typenum_v<ucard_t> || t.gettailtype() != tid_strstr)
        return false;
    file_t const & file = t.getheadval();
    ucard_t const & offset = t.getbodyval();
    strstr_t const & texts = t.gettailval();
    std::string path, head, tail;
    // Set before the conversions, so a name or text that cannot be converted leaves a definite
    // false while the request still counts as handled.
    result = false;
    if (!diskfs_t::getosname(file, path) || !sysenv_t::toutf8(texts.getname(), head) ||
        !sysenv_t::toutf8(texts.getvalue(), tail))
        return true;
    // The name of the text pair goes before the file and its value after it, with the same send
    // wait as in write, turned from milliseconds into nanoseconds.
    result = os::socksendfile(getfd(), path, offset, head, tail, getsendwait() * 1000000u);
    return true;
}

bool asockterm_t::isofclass(terminal_t const & other) const {
    return dynamic_cast<asockterm_t const *>(&other) != nullptr;
}

// ---- csockterm_t ----------------------------------------------------------------------

csockterm_t const & csockterm_t::sample() {
    static csockterm_t const s;
    return s;
}

csockterm_t::csockterm_t() : socktype_(skt_stream) {}

csockterm_t::csockterm_t(address_t const & peer, socktype_t socktype) : peer_(peer, false), socktype_(socktype) {}

csockterm_t::csockterm_t(csockterm_t const & other)
    : sockterm_t(other), peer_(other.getpeer(), false), socktype_(other.socktype_), connectwait_(other.connectwait_) {}

csockterm_t & csockterm_t::operator=(csockterm_t const & other) {
    if (this == &other) return *this;
    sockterm_t::operator=(other);
    peer_ = address_p(other.getpeer(), false);
    socktype_ = other.socktype_;
    connectwait_ = other.connectwait_;
    return *this;
}

csockterm_t::~csockterm_t() = default;

void csockterm_t::setpeer(address_t const & peer) {
    // The peer describes the present connection, so it may change only while the terminal is
    // closed.
    chknotopened();
    peer_ = address_p(peer, false);
}

void csockterm_t::setsocktype(socktype_t const & socktype) {
    chknotopened();
    socktype_ = socktype;
}

void csockterm_t::setinfo(address_t const & peer, socktype_t socktype) {
    chknotopened();
    peer_ = address_p(peer, false);
    socktype_ = socktype;
}

void csockterm_t::chkhaspeer() const {
    if (!haspeer()) KVN_RAISE(err_empty);
}

address_t const & csockterm_t::getpeer() const { return haspeer() ? peer_.getobj() : address_t::sample(); }

// Tries the resolved addresses in turn and keeps the first that connects. Any share other than 0,
// a missing peer or a terminal already open is refused before any name is resolved.
bool csockterm_t::open(std::uint32_t &, std::uint32_t & share) {
    if (share != 0 || !haspeer() || isopened()) return false;
    std::vector<os::sockname_t> targets;
    if (!targetsof(peer_.getobj(), socktype_, targets)) return false;
    // One limit for the whole open, however many addresses are tried.
    constexpr std::uint64_t nolimit = ~std::uint64_t(0);
    // From this many milliseconds on, the product with 1000000 would reach the end of 64 bits, so
    // such a wait is taken as no limit at all.
    constexpr std::uint64_t longest = nolimit / 1000000u;
    std::uint64_t const end = connectwait_ >= longest ? nolimit : os::waitclockns() + connectwait_ * 1000000u;
    for (os::sockname_t const & t : targets) {
        std::uint64_t wait = nolimit;
        if (end != nolimit) {
            std::uint64_t const now = os::waitclockns();
            if (now >= end) return false;
            // Each attempt gets only what is left: with a limit of 5000 ms and 3000 ms spent on
            // the first address, the second has 2000 ms.
            wait = end - now;
        }
        std::int32_t const fd = os::socknew(t.family, socktype_);
        // The system may lack support for one family, so the next address still gets its turn.
        if (fd < 0) continue;
        if (!os::sockconnect(fd, t, wait)) {
            // The failed socket goes to a token that ends with this block; each attempt starts
            // with a new one, of the family its address needs.
            token_t drop(tokendata_t{this, token_t::fromfd(fd), tok_socket});
            continue;
        }
        // Once connected, the outcome is final: a failure while setting up the socket does not
        // lead to the next address.
        return takeconnection(fd);
    }
    return false;
}

bool csockterm_t::isofclass(terminal_t const & other) const {
    return dynamic_cast<csockterm_t const *>(&other) != nullptr;
}

}  // namespace kvn
