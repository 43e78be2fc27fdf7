// POSIX bodies of the sockets: stream sockets of IPv4, IPv6 and the local
// family, their options, transfers that never wait and never raise SIGPIPE,
// readiness with the wait kept to the nanosecond, name resolution through
// getaddrinfo, and the file transfer through sendfile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/un.h>

#include <cstring>

#include "posix/oscall.h"
#include "posix/osphd.h"
#include "posix/oswait.h"

namespace kvn::os {

namespace {

int familyof(sockfamily_t f) noexcept {
    switch (f) {
        case sf_local:
            return AF_UNIX;
        case sf_ipv4:
            return AF_INET;
        case sf_ipv6:
            return AF_INET6;
        default:
            return AF_UNSPEC;
    }
}

int kindof(std::uint32_t socktype) noexcept {
    switch (socktype) {
        case 1:
            return SOCK_DGRAM;
        case 2:
            return SOCK_RDM;
        case 3:
            return SOCK_STREAM;
        case 4:
            return SOCK_SEQPACKET;
        default:
            return SOCK_RAW;
    }
}

std::uint32_t kindcode(int kind) noexcept {
    switch (kind) {
        case SOCK_DGRAM:
            return 1;
        case SOCK_RDM:
            return 2;
        case SOCK_STREAM:
            return 3;
        case SOCK_SEQPACKET:
            return 4;
        default:
            return 5;
    }
}

// The system's form of a portable address; false when it has none (an
// unknown family, a local name too long for the record).
bool tosys(sockname_t const & n, sockaddr_storage & ss, socklen_t & len) noexcept {
    std::memset(&ss, 0, sizeof ss);
    switch (n.family) {
        case sf_ipv4: {
            auto * a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_family = AF_INET;
            a->sin_port = htons(n.port);
            std::memcpy(&a->sin_addr, n.addr, 4);
            len = sizeof *a;
            return true;
        }
        case sf_ipv6: {
            auto * a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(n.port);
            a->sin6_scope_id = n.scope;
            std::memcpy(&a->sin6_addr, n.addr, 16);
            len = sizeof *a;
            return true;
        }
        case sf_local: {
            auto * a = reinterpret_cast<sockaddr_un *>(&ss);
            if (n.path.empty() || n.path.size() >= sizeof a->sun_path || n.path.find('\0') != std::string::npos)
                return false;
            a->sun_family = AF_UNIX;
            std::memcpy(a->sun_path, n.path.data(), n.path.size());
            len = socklen_t(offsetof(sockaddr_un, sun_path) + n.path.size() + 1);
            return true;
        }
        default:
            return false;
    }
}

sockname_t fromsys(sockaddr const * sa, socklen_t len) {
    sockname_t n;
    if (sa == nullptr) return n;
    if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
        auto const * a = reinterpret_cast<sockaddr_in const *>(sa);
        n.family = sf_ipv4;
        n.port = ntohs(a->sin_port);
        std::memcpy(n.addr, &a->sin_addr, 4);
    } else if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
        auto const * a = reinterpret_cast<sockaddr_in6 const *>(sa);
        n.family = sf_ipv6;
        n.port = ntohs(a->sin6_port);
        n.scope = a->sin6_scope_id;
        std::memcpy(n.addr, &a->sin6_addr, 16);
    } else if (sa->sa_family == AF_UNIX) {
        auto const * a = reinterpret_cast<sockaddr_un const *>(sa);
        n.family = sf_local;
        std::size_t const room = len > offsetof(sockaddr_un, sun_path) ? len - offsetof(sockaddr_un, sun_path) : 0;
        n.path.assign(a->sun_path, strnlen(a->sun_path, room));
    }
    return n;
}

// The option of a library code: level and name, and how its value reads.
enum class optkind_t { flag, linger, size, millis, kind, error, none };
struct optspec_t {
    int level;
    int name;
    optkind_t kind;
};

optspec_t specof(std::uint32_t code) noexcept {
    switch (code) {
        case 0:
            return {SOL_SOCKET, SO_DEBUG, optkind_t::flag};
        case 1:
            return {SOL_SOCKET, SO_KEEPALIVE, optkind_t::flag};
        case 2:
            return {SOL_SOCKET, SO_DONTROUTE, optkind_t::flag};
        case 3:
            return {SOL_SOCKET, SO_LINGER, optkind_t::linger};
        case 4:
            return {SOL_SOCKET, SO_BROADCAST, optkind_t::flag};
        case 5:
            return {SOL_SOCKET, SO_OOBINLINE, optkind_t::flag};
        case 6:
            return {SOL_SOCKET, SO_SNDBUF, optkind_t::size};
        case 7:
            return {SOL_SOCKET, SO_RCVBUF, optkind_t::size};
        case 8:
            return {SOL_SOCKET, SO_SNDLOWAT, optkind_t::size};
        case 9:
            return {SOL_SOCKET, SO_RCVLOWAT, optkind_t::size};
        case 10:
            return {SOL_SOCKET, SO_SNDTIMEO, optkind_t::millis};
        case 11:
            return {SOL_SOCKET, SO_RCVTIMEO, optkind_t::millis};
        case 12:
            return {SOL_SOCKET, SO_TYPE, optkind_t::kind};
        case 13:
            return {SOL_SOCKET, SO_ERROR, optkind_t::error};
        default:
            return {0, 0, optkind_t::none};
    }
}

}  // namespace

int socknew(sockfamily_t family, std::uint32_t socktype) noexcept {
    int const f = familyof(family);
    if (f == AF_UNSPEC) return -1;
    return sys::socket(f, kindof(socktype) | SOCK_CLOEXEC, 0);
}

sockname_t sockany(sockfamily_t family, std::uint16_t port) noexcept {
    sockname_t n;
    n.family = family;
    n.port = port;
    if (family == sf_ipv4) {
        std::uint32_t const any = htonl(INADDR_ANY);
        std::memcpy(n.addr, &any, 4);
    }
    return n;
}

bool sockbind(int fd, sockname_t const & name) noexcept {
    sockaddr_storage ss;
    socklen_t len = 0;
    if (!tosys(name, ss, len)) return false;
    return sys::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) == 0;
}

bool sockconnect(int fd, sockname_t const & name, std::uint64_t nanos) noexcept {
    sockaddr_storage ss;
    socklen_t len = 0;
    if (!tosys(name, ss, len)) return false;
    // A connect with a limit runs non-blocking and is waited for here.
    if (nanos != waitforever && !socknonblock(fd)) return false;
    if (sys::connect(fd, reinterpret_cast<sockaddr *>(&ss), len) == 0) return true;
    // An interrupted or non-blocking connect goes on in the background:
    // wait for its end and read how it ended.
    if (errno != EINTR && errno != EINPROGRESS) return false;
    if ((sockwait(fd, 2, nanos) & 2) == 0) return false;
    std::uint64_t error = 0;
    return sockgetopt(fd, 13, error) && error == 0;
}

bool socklisten(int fd, std::uint32_t backlog) noexcept {
    if (backlog > 0x7FFFFFFFu) backlog = 0x7FFFFFFFu;
    return sys::listen(fd, int(backlog)) == 0;
}

int sockaccept(int fd, sockname_t & peer) noexcept {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    int s;
    do {
        s = sys::accept4(fd, reinterpret_cast<sockaddr *>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) return -1;
    try {
        peer = fromsys(reinterpret_cast<sockaddr *>(&ss), len);
    } catch (...) {
        sys::close(s);
        return -1;
    }
    return s;
}

bool socklocal(int fd, sockname_t & name) noexcept {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (sys::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return false;
    try {
        name = fromsys(reinterpret_cast<sockaddr *>(&ss), len);
    } catch (...) {
        return false;
    }
    return name.family != sf_none;
}

bool socknonblock(int fd) noexcept {
    int const flags = sys::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return (flags & O_NONBLOCK) != 0 || sys::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool socknodelay(int fd) noexcept {
    int on = 0;
    socklen_t len = sizeof on;
    if (sys::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0 || on != 0) return true;
    on = 1;
    return sys::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, socklen_t(sizeof on)) == 0;
}

bool sockreuse(int fd, bool port) noexcept {
    int const on = 1;
    return sys::setsockopt(fd, SOL_SOCKET, port ? SO_REUSEPORT : SO_REUSEADDR, &on, socklen_t(sizeof on)) == 0;
}

bool socksetopt(int fd, std::uint32_t code, std::uint64_t value) noexcept {
    optspec_t const o = specof(code);
    switch (o.kind) {
        case optkind_t::flag:
        case optkind_t::size: {
            int const v = o.kind == optkind_t::flag ? int(value != 0) : int(std::uint32_t(value));
            return sys::setsockopt(fd, o.level, o.name, &v, socklen_t(sizeof v)) == 0;
        }
        case optkind_t::linger: {
            linger const l{int(std::uint16_t(value >> 32)), int(std::uint16_t(value))};
            return sys::setsockopt(fd, o.level, o.name, &l, socklen_t(sizeof l)) == 0;
        }
        case optkind_t::millis: {
            timeval const t{time_t(value / 1000), suseconds_t((value % 1000) * 1000)};
            return sys::setsockopt(fd, o.level, o.name, &t, socklen_t(sizeof t)) == 0;
        }
        default:
            return false;
    }
}

bool sockgetopt(int fd, std::uint32_t code, std::uint64_t & value) noexcept {
    optspec_t const o = specof(code);
    switch (o.kind) {
        case optkind_t::flag:
        case optkind_t::size:
        case optkind_t::kind:
        case optkind_t::error: {
            int v = 0;
            socklen_t len = sizeof v;
            if (sys::getsockopt(fd, o.level, o.name, &v, &len) != 0) return false;
            value = o.kind == optkind_t::kind ? kindcode(v) : std::uint64_t(std::uint32_t(v));
            return true;
        }
        case optkind_t::linger: {
            linger l{};
            socklen_t len = sizeof l;
            if (sys::getsockopt(fd, o.level, o.name, &l, &len) != 0) return false;
            value = (std::uint64_t(std::uint16_t(l.l_onoff)) << 32) | std::uint16_t(l.l_linger);
            return true;
        }
        case optkind_t::millis: {
            timeval t{};
            socklen_t len = sizeof t;
            if (sys::getsockopt(fd, o.level, o.name, &t, &len) != 0) return false;
            value = std::uint64_t(t.tv_sec) * 1000 + std::uint64_t(t.tv_usec) / 1000;
            return true;
        }
        default:
            return false;
    }
}

std::int64_t sockrecv(int fd, void * p, std::size_t n, bool peek) noexcept {
    for (;;) {
        ssize_t const got = sys::recv(fd, p, n, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? sio_wouldblock : sio_failed;
    }
}

std::int64_t socksend(int fd, void const * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const put = sys::send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put >= 0) return put;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? sio_wouldblock : sio_failed;
    }
}

namespace {

// The poll events that the bits of a socket wait ask for (1 read, 2 write,
// 4 urgent).
short askedof(std::uint32_t events) noexcept {
    short asked = 0;
    if ((events & 1) != 0) asked |= POLLIN;
    if ((events & 2) != 0) asked |= POLLOUT;
    if ((events & 4) != 0) asked |= POLLPRI;
    return asked;
}

// The events of a poll as the bits of a socket wait, of those asked for. A
// hang-up or an error makes a read or write answer at once (with the end or
// the failure), so both count as ready.
std::uint32_t readybits(short revents, std::uint32_t events) noexcept {
    std::uint32_t ready = 0;
    short const done = short(revents & (POLLHUP | POLLERR));
    if ((revents & (POLLIN | done)) != 0 && (events & 1) != 0) ready |= 1;
    if ((revents & (POLLOUT | done)) != 0 && (events & 2) != 0) ready |= 2;
    if ((revents & POLLPRI) != 0 && (events & 4) != 0) ready |= 4;
    return ready;
}

}  // namespace

std::uint32_t sockwait(int fd, std::uint32_t events, std::uint64_t nanos) noexcept {
    short const asked = askedof(events);
    if (asked == 0 || fd < 0) return 0;
    pollfd p{fd, asked, 0};
    if (pollwait(&p, 1, nanos) <= 0) return 0;
    return readybits(p.revents, events);
}

std::uint32_t sockwaitany(int const * fds, std::uint32_t const * events, std::uint32_t * ready, std::size_t n,
                          std::uint64_t nanos) noexcept {
    constexpr std::size_t most = 1024;
    pollfd p[most];
    if (n == 0 || n > most) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        short const asked = askedof(events[i]);
        // A descriptor asked for nothing, or none at all, is passed over.
        p[i] = pollfd{asked == 0 ? -1 : fds[i], asked, 0};
        ready[i] = 0;
    }
    if (pollwait(p, nfds_t(n), nanos) <= 0) return 0;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ready[i] = readybits(p[i].revents, events[i]);
        if (ready[i] != 0) ++count;
    }
    return count;
}

bool sockshutdown(int fd, bool send) noexcept {
    if (sys::shutdown(fd, send ? SHUT_WR : SHUT_RD) == 0) return true;
    return errno == ENOTCONN;
}

bool sockshutboth(int fd) noexcept {
    if (sys::shutdown(fd, SHUT_RDWR) == 0) return true;
    return errno == ENOTCONN;
}

int wakenew() noexcept { return sys::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void wakepost(int fd) noexcept {
    std::uint64_t const one = 1;
    // A counter that is already pending needs no more: a full one refuses
    // with would-block, which is as good.
    while (sys::write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void wakeclear(int fd) noexcept {
    std::uint64_t count = 0;
    while (sys::read(fd, &count, sizeof count) < 0 && errno == EINTR) {}
}

namespace {

// Sends all n bytes, waiting out would-block at most nanos each time.
bool sendall(int fd, char const * p, std::size_t n, std::uint64_t nanos) noexcept {
    while (n > 0) {
        std::int64_t const put = socksend(fd, p, n);
        if (put == sio_failed) return false;
        if (put == sio_wouldblock || put == 0) {
            if ((sockwait(fd, 2, nanos) & 2) == 0) return false;
            continue;
        }
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

}  // namespace

bool socksendfile(int fd, std::string const & path, std::uint64_t offset, std::string const & head,
                  std::string const & tail, std::uint64_t nanos) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    int const file = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (file < 0) return false;
    struct stat st {};
    bool ok = sys::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) >= offset;
    if (ok) ok = sendall(fd, head.data(), head.size(), nanos);
    off_t at = off_t(offset);
    std::uint64_t remaining = ok ? std::uint64_t(st.st_size) - offset : 0;
    {
        // sendfile has no flag that keeps SIGPIPE back.
        pipehold_t hold;
        while (ok && remaining > 0) {
            std::size_t const piece = remaining > (1u << 30) ? std::size_t(1u << 30) : std::size_t(remaining);
            ssize_t const put = sys::sendfile(fd, file, &at, piece);
            if (put > 0) {
                remaining -= std::uint64_t(put);
            } else if (put == 0) {
                ok = false;  // the file became shorter
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                ok = (sockwait(fd, 2, nanos) & 2) != 0;
            } else if (errno != EINTR) {
                hold.failed(errno);
                ok = false;
            }
        }
    }
    if (ok) ok = sendall(fd, tail.data(), tail.size(), nanos);
    sys::close(file);
    return ok;
}

int sockresolve(std::string const & host, bool numeric, sockfamily_t family, std::uint32_t socktype, std::uint16_t port,
                std::vector<sockname_t> & out) {
    if (host.find('\0') != std::string::npos) return EAI_NONAME;
    addrinfo hints{};
    hints.ai_family = familyof(family);
    hints.ai_socktype = kindof(socktype);
    hints.ai_flags = AI_PASSIVE | AI_CANONNAME | (numeric ? AI_NUMERICHOST : 0);
    addrinfo * list = nullptr;
    int const r = sys::getaddrinfo(host.empty() ? nullptr : host.c_str(), nullptr, &hints, &list);
    if (r != 0) return r;
    std::vector<sockname_t> found;
    int result = 0;
    for (addrinfo const * a = list; a != nullptr; a = a->ai_next) {
        sockname_t n = fromsys(a->ai_addr, a->ai_addrlen);
        if (n.family != sf_ipv4 && n.family != sf_ipv6) {
            result = EAI_FAMILY;
            break;
        }
        n.port = port;
        found.push_back(n);
    }
    ::freeaddrinfo(list);
    if (result == 0) out.swap(found);
    return result;
}

bool sockservice(std::string const & service, std::uint16_t & port) {
    if (service.empty() || service.find('\0') != std::string::npos) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_PASSIVE;
    addrinfo * list = nullptr;
    if (sys::getaddrinfo(nullptr, service.c_str(), &hints, &list) != 0 || list == nullptr) return false;
    sockname_t const n = fromsys(list->ai_addr, list->ai_addrlen);
    ::freeaddrinfo(list);
    port = n.port;
    return n.family == sf_ipv4;
}

int socknames(sockname_t const & name, std::string & host, std::string & service) {
    sockaddr_storage ss;
    socklen_t len = 0;
    if (!tosys(name, ss, len) || name.family == sf_local) return EAI_FAMILY;
    char h[1025];
    char s[32];
    int const r = sys::getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, h, sizeof h, s, sizeof s, 0);
    if (r != 0) return r;
    host = h;
    service = s;
    return 0;
}

std::string socknumeric(sockname_t const & name) {
    char text[INET6_ADDRSTRLEN] = {};
    if (name.family == sf_ipv4) inet_ntop(AF_INET, name.addr, text, sizeof text);
    if (name.family == sf_ipv6) inet_ntop(AF_INET6, name.addr, text, sizeof text);
    return text;
}

bool sockrundir(std::string & dir) {
    std::string run;
    if (envget("XDG_RUNTIME_DIR", run) && !run.empty() && run[0] == '/' && fsprivatedir(run)) {
        dir = run;
        return true;
    }
    std::string base;
    if (!envget("TMPDIR", base) || base.empty() || base[0] != '/') base = "/tmp";
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string folder = base + "/kvntk";
    if (!fsprivatedir(folder)) {
        folder = base + "/kvntk-" + std::to_string(fsuid());
        if (!fsprivatedir(folder)) return false;
    }
    dir = folder;
    return true;
}

bool pipemake(int & readfd, int & writefd) noexcept {
    int ends[2];
    if (sys::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    readfd = ends[0];
    writefd = ends[1];
    return true;
}

}  // namespace kvn::os
