// The system calls of the program's start-up (see apphostos.h).
#include "apphostos.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern char ** environ;

namespace hos {

namespace {

// The environment is read and changed under one lock; the start-up changes
// it only before the service's threads run.
std::mutex & envlock() {
    static std::mutex lock;
    return lock;
}

using clock_type = std::chrono::steady_clock;

// Milliseconds left until the point, for poll: -1 for no limit.
int pollms(bool forever, clock_type::time_point until) {
    if (forever) return -1;
    auto const now = clock_type::now();
    if (now >= until) return 0;
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

clock_type::time_point deadline(std::uint64_t millis) {
    constexpr std::uint64_t cap = 1ull << 40;
    return clock_type::now() + std::chrono::milliseconds(millis > cap ? cap : millis);
}

// Polls with the time left recomputed after each interruption.
int pollfor(pollfd * fds, nfds_t n, std::uint64_t millis) {
    bool const forever = millis == ~std::uint64_t(0);
    auto const until = deadline(millis);
    for (;;) {
        int const got = ::poll(fds, n, pollms(forever, until));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool makeaddress(std::string const & path, sockaddr_un & a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos) return false;
    std::memcpy(a.sun_path, path.data(), path.size());
    return true;
}

bool privatedir(std::string const & path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) return false;
    return S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// ---- environment ----

bool envget(std::string const & name, std::string & value) {
    std::lock_guard<std::mutex> hold(envlock());
    char const * v = ::getenv(name.c_str());
    if (!v) return false;
    value = v;
    return true;
}

bool envset(std::string const & name, std::string const & value) {
    if (name.empty() || name.find('=') != std::string::npos || value.find('\0') != std::string::npos) return false;
    std::lock_guard<std::mutex> hold(envlock());
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool envunset(std::string const & name) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    std::lock_guard<std::mutex> hold(envlock());
    return ::unsetenv(name.c_str()) == 0;
}

std::vector<std::string> envblock() {
    std::lock_guard<std::mutex> hold(envlock());
    std::vector<std::string> out;
    for (char ** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

std::uint32_t fsuid() noexcept { return std::uint32_t(::geteuid()); }

void ignorebrokenpipe() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// ---- files and locks ----

int lockopen(std::string const & path) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool lockfd(int fd, std::uint64_t millis) noexcept {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || millis == 0) return false;
    // flock has no time limit of its own: a short nap between tries, for
    // the one caller that waits (--quit, for the instance to end).
    auto const until = deadline(millis);
    while (clock_type::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
    }
    return false;
}

void unlockfd(int fd) noexcept { ::flock(fd, LOCK_UN); }

bool fileclose(int fd) noexcept { return fd >= 0 && ::close(fd) == 0; }

bool fsunlink(std::string const & path) noexcept { return ::unlink(path.c_str()) == 0; }

bool sockrundir(std::string & dir) {
    std::string run;
    if (envget("XDG_RUNTIME_DIR", run) && !run.empty() && run[0] == '/' && privatedir(run)) {
        dir = run;
        return true;
    }
    std::string base;
    if (!envget("TMPDIR", base) || base.empty() || base[0] != '/') base = "/tmp";
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string folder = base + "/kvntk";
    if (!privatedir(folder)) {
        folder = base + "/kvntk-" + std::to_string(fsuid());
        if (!privatedir(folder)) return false;
    }
    dir = folder;
    return true;
}

// ---- local sockets ----

int locallisten(std::string const & path, std::uint32_t backlog) noexcept {
    sockaddr_un a;
    if (!makeaddress(path, a)) return -1;
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, int(backlog)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int localconnect(std::string const & path, std::uint64_t millis) noexcept {
    sockaddr_un a;
    if (!makeaddress(path, a)) return -1;
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int const got = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (got == 0) return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (pollfor(&p, 1, millis) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

int sockaccept(int fd) noexcept { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

bool sockpeeruid(int fd, std::uint32_t & uid) noexcept {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    uid = std::uint32_t(cred.uid);
    return true;
}

std::int64_t sockrecv(int fd, void * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const got = ::recv(fd, p, n, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? sio_wouldblock : sio_failed;
    }
}

std::int64_t socksend(int fd, void const * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const got = ::send(fd, p, n, MSG_NOSIGNAL);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? sio_wouldblock : sio_failed;
    }
}

bool sockshutdown(int fd) noexcept { return ::shutdown(fd, SHUT_WR) == 0 || errno == ENOTCONN; }

std::uint32_t sockwait(int fd, std::uint32_t events, std::uint64_t millis) noexcept {
    pollfd p{fd, short(((events & 1) != 0 ? POLLIN : 0) | ((events & 2) != 0 ? POLLOUT : 0)), 0};
    if (pollfor(&p, 1, millis) != 1) return 0;
    std::uint32_t got = 0;
    // A hang-up or error makes either side "ready": the next call says what.
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) got |= events & 1;
    if ((p.revents & (POLLOUT | POLLHUP | POLLERR)) != 0) got |= events & 2;
    return got;
}

bool waitread2(int a, int b, bool ready[2]) noexcept {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (pollfor(p, 2, ~std::uint64_t(0)) <= 0) return false;
    ready[0] = p[0].revents != 0;
    ready[1] = p[1].revents != 0;
    return true;
}

bool wakeopen(int & readfd, int & writefd) noexcept {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    readfd = ends[0];
    writefd = ends[1];
    return true;
}

void wakepost(int writefd) noexcept {
    char const one = 1;
    // A full pipe is raised already.
    while (::write(writefd, &one, 1) < 0 && errno == EINTR) {}
}

void wakeclear(int readfd) noexcept {
    char buffer[64];
    while (::read(readfd, buffer, sizeof buffer) > 0) {}
}

// ---- child programs ----

bool spawn(spawnreq_t const & req, child_t & out) noexcept {
    try {
        std::vector<char *> argv, envp;
        for (std::string const & a : req.args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string const & e : req.env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        int in[2] = {-1, -1}, outp[2] = {-1, -1};
        auto closeall = [&] {
            for (int const fd : {in[0], in[1], outp[0], outp[1]})
                if (fd >= 0) ::close(fd);
        };
        if ((req.sendpipe && ::pipe2(in, O_CLOEXEC) != 0) || (req.recvpipe && ::pipe2(outp, O_CLOEXEC) != 0)) {
            closeall();
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (req.sendpipe) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        if (req.recvpipe) {
            posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
            posix_spawn_file_actions_adddup2(&fa, outp[1], 2);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, usual;
        sigemptyset(&none);
        sigemptyset(&usual);
        for (int const s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&usual, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &usual);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        int const failed = posix_spawn(&pid, req.file.c_str(), &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (failed != 0) {
            closeall();
            return false;
        }
        if (in[0] >= 0) ::close(in[0]);
        if (outp[1] >= 0) ::close(outp[1]);
        if (in[1] >= 0) ::fcntl(in[1], F_SETFL, O_NONBLOCK);
        if (outp[0] >= 0) ::fcntl(outp[0], F_SETFL, O_NONBLOCK);
        out.pid = pid;
        out.pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (out.pidfd >= 0) ::fcntl(out.pidfd, F_SETFD, FD_CLOEXEC);
        out.sendfd = in[1];
        out.recvfd = outp[0];
        return true;
    } catch (...) {
        return false;
    }
}

int waitchild(child_t const & child, std::uint64_t millis) noexcept {
    bool const forever = millis == ~std::uint64_t(0);
    auto const until = deadline(millis);
    for (;;) {
        int status = 0;
        pid_t const got = ::waitpid(child.pid, &status, forever ? 0 : WNOHANG);
        if (got == child.pid) return 1;
        if (got < 0 && errno != EINTR) return -1;
        if (got == 0) {
            if (clock_type::now() >= until) return 0;
            if (child.pidfd >= 0) {
                pollfd p{child.pidfd, POLLIN, 0};
                ::poll(&p, 1, pollms(false, until));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
}

void killchild(child_t const & child) noexcept {
    if (child.pid > 0) ::kill(child.pid, SIGKILL);
}

void reapchild(child_t const & child) {
    pid_t const pid = child.pid;
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (...) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

bool pipewaitread(int fd, std::uint64_t millis) noexcept {
    pollfd p{fd, POLLIN, 0};
    return pollfor(&p, 1, millis) == 1;
}

std::int64_t piperead(int fd, void * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const got = ::read(fd, p, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        return errno == EAGAIN ? 0 : -1;
    }
}

}  // namespace hos
