// POSIX bodies of the process and of child programs.
//
// A child is started with posix_spawn, which takes the program file, the
// argument vector and the environment as they are: nothing is parsed by a
// shell, nothing is looked up on PATH. Its standard streams are set by file
// actions in the child alone, so the parent's descriptors never change, not
// even for a moment; every descriptor above 2 is closed in the child, so no
// pipe end the child must not keep reaches it, whatever another part of the
// process opened without close-on-exec. The parent holds the child by a
// pidfd: waiting, reaping and killing go through it, so a pid the system
// has handed to another process can never be hit.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "posix/osbody.h"
#include "posix/oscall.h"
#include "posix/osphd.h"
#include "posix/oswait.h"

namespace kvn::os {

namespace sys {

int syspidfdopen(pid_t pid, unsigned int flags) noexcept { return int(::syscall(SYS_pidfd_open, pid, flags)); }

int syspidfdsignal(int pidfd, int sig, siginfo_t * info, unsigned int flags) noexcept {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}

}  // namespace sys

namespace {

// Reads the whole of a small file of /proc (its size is not known before).
bool readproc(char const * name, std::string & text) {
    int const fd = sys::open(name, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    text.clear();
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t const n = sys::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(chunk, std::size_t(n));
    }
    sys::close(fd);
    return ok;
}

void closeifopen(int & fd) noexcept {
    if (fd >= 0) sys::close(fd);
    fd = -1;
}

// Moves fd above the standard descriptors (close-on-exec), so that a pipe
// made while one of 0 to 2 was closed cannot be taken for a standard stream
// in the child's file actions.
bool abovestandard(int & fd) noexcept {
    if (fd > 2) return true;
    int const moved = sys::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    sys::close(fd);
    fd = moved;
    return true;
}

// A pipe of two close-on-exec ends above the standard descriptors, the one
// the parent keeps (end keep: 0 read, 1 write) non-blocking; the child's
// end stays blocking, as programs expect of their standard streams.
bool makepipe(int (&ends)[2], int keep) noexcept {
    if (sys::pipe2(ends, O_CLOEXEC) != 0) return false;
    if (abovestandard(ends[0]) && abovestandard(ends[1])) {
        int const flags = sys::fcntl(ends[keep], F_GETFL, 0);
        if (flags >= 0 && sys::fcntl(ends[keep], F_SETFL, flags | O_NONBLOCK) == 0) return true;
    }
    closeifopen(ends[0]);
    closeifopen(ends[1]);
    return false;
}

// The parts of a spawn that own something, released together.
struct spawnparts_t {
    int recv[2] = {-1, -1};  // child's output: [0] parent reads, [1] child writes
    int send[2] = {-1, -1};  // child's input: [0] child reads, [1] parent writes
    bool actions = false;
    bool attrs = false;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t at;

    ~spawnparts_t() {
        if (actions) posix_spawn_file_actions_destroy(&fa);
        if (attrs) posix_spawnattr_destroy(&at);
        for (int & fd : recv) closeifopen(fd);
        for (int & fd : send) closeifopen(fd);
    }
};

// The file actions of the child: pipes onto its standard streams, /dev/null
// on the others when asked, and every descriptor above 2 closed.
int setactions(spawnreq_t const & req, spawnparts_t & parts) noexcept {
    posix_spawn_file_actions_t * const fa = &parts.fa;
    int rc = 0;
    if (req.sendpipe)
        rc = posix_spawn_file_actions_adddup2(fa, parts.send[0], 0);
    else if (req.nullstdio)
        rc = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
    if (rc != 0) return rc;
    if (req.recvpipe) {
        rc = posix_spawn_file_actions_adddup2(fa, parts.recv[1], 1);
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(fa, parts.recv[1], 2);
    } else if (req.nullstdio) {
        rc = posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(fa, 1, 2);
    }
    if (rc != 0) return rc;
    if (!req.folder.empty()) rc = posix_spawn_file_actions_addchdir_np(fa, req.folder.c_str());
    if (rc != 0) return rc;
    return posix_spawn_file_actions_addclosefrom_np(fa, 3);
}

// The attributes: an empty signal mask, the default disposition of the
// signals the library or its caller may have changed, and a process group
// of its own when asked.
int setattrs(spawnreq_t const & req, posix_spawnattr_t * at) noexcept {
    sigset_t mask;
    sigemptyset(&mask);
    int rc = posix_spawnattr_setsigmask(at, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(at, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (req.newgroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        if (rc == 0) rc = posix_spawnattr_setpgroup(at, 0);
    }
    if (rc == 0) rc = posix_spawnattr_setflags(at, flags);
    return rc;
}

// The pointers posix_spawn takes, into texts that outlive the call.
std::vector<char *> pointers(std::vector<std::string> const & texts) {
    std::vector<char *> p;
    p.reserve(texts.size() + 1);
    for (std::string const & t : texts) p.push_back(const_cast<char *>(t.c_str()));
    p.push_back(nullptr);
    return p;
}

bool hasnul(std::string const & s) noexcept { return s.find('\0') != std::string::npos; }

bool validreq(spawnreq_t const & req) noexcept {
    if (req.file.empty() || hasnul(req.file) || hasnul(req.folder) || req.args.empty()) return false;
    for (std::string const & a : req.args)
        if (hasnul(a)) return false;
    for (std::string const & e : req.env)
        if (hasnul(e) || e.find('=') == std::string::npos) return false;
    return true;
}

// Kills and reaps a child that the parent could not get a hold on.
void discard(pid_t pid) noexcept {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

int waitready(int fd, std::uint64_t nanos) noexcept {
    pollfd p{fd, POLLIN, 0};
    return pollwait(&p, 1, nanos);
}

void * reaper(void * arg) {
    int fd = int(reinterpret_cast<std::intptr_t>(arg));
    siginfo_t info{};
    while (sys::waitid(P_PIDFD, id_t(fd), &info, WEXITED) != 0 && errno == EINTR) {}
    sys::close(fd);
    return nullptr;
}

}  // namespace

bool procargs(std::vector<std::string> & args) {
    std::string text;
    if (!readproc("/proc/self/cmdline", text)) return false;
    args.clear();
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\0', from);
        if (end == std::string::npos) end = text.size();
        args.emplace_back(text, from, end - from);
        from = end + 1;
    }
    return true;
}

bool procexe(std::string & path) {
    std::string name(256, '\0');
    for (;;) {
        ssize_t const n = sys::readlink("/proc/self/exe", name.data(), name.size());
        if (n < 0) return false;
        if (std::size_t(n) < name.size()) {
            name.resize(std::size_t(n));
            path = name;
            return true;
        }
        if (name.size() >= (std::size_t(1) << 20)) return false;
        name.resize(name.size() * 2);
    }
}

int procspawn(spawnreq_t const & req, spawnout_t & out) noexcept {
    if (!validreq(req)) return EINVAL;
    try {
        spawnparts_t parts;
        if (req.recvpipe && !makepipe(parts.recv, 0)) return errno != 0 ? errno : EMFILE;
        if (req.sendpipe && !makepipe(parts.send, 1)) return errno != 0 ? errno : EMFILE;
        int rc = posix_spawn_file_actions_init(&parts.fa);
        if (rc != 0) return rc;
        parts.actions = true;
        rc = posix_spawnattr_init(&parts.at);
        if (rc != 0) return rc;
        parts.attrs = true;
        if ((rc = setactions(req, parts)) != 0 || (rc = setattrs(req, &parts.at)) != 0) return rc;
        std::vector<char *> const argv = pointers(req.args);
        std::vector<char *> const envp = pointers(req.env);
        pid_t pid = 0;
        rc = sys::posix_spawn(&pid, req.file.c_str(), &parts.fa, &parts.at, argv.data(), envp.data());
        if (rc != 0) return rc;
        int const pidfd = sys::pidfd_open(pid, 0u);
        if (pidfd < 0) {
            int const error = errno;
            discard(pid);
            return error;
        }
        out.pidfd = pidfd;
        out.pid = std::int32_t(pid);
        out.recvfd = parts.recv[0];
        out.sendfd = parts.send[1];
        parts.recv[0] = -1;
        parts.send[1] = -1;
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

int procwait(int pidfd, std::uint64_t nanos, procend_t & end) noexcept {
    int const ready = waitready(pidfd, nanos);
    if (ready <= 0) return ready;
    siginfo_t info{};
    for (;;) {
        if (sys::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED) == 0) break;
        if (errno != EINTR) return -1;
    }
    if (info.si_code == CLD_EXITED) {
        end.code = std::uint32_t(info.si_status);
        end.signal = 0;
    } else {
        end.signal = std::uint32_t(info.si_status);
        end.code = 128u + end.signal;
    }
    return 1;
}

bool procrunning(int pidfd) noexcept { return waitready(pidfd, 0) == 0; }

bool prockill(int pidfd) noexcept {
    if (sys::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0u) == 0) return true;
    return errno == ESRCH;
}

void procreap(int child) noexcept {
    if (child < 0) return;
    procend_t end;
    if (procwait(child, 0, end) != 0) return;
    int const pidfd = sys::fcntl(child, F_DUPFD_CLOEXEC, 3);
    if (pidfd < 0) {
        procwait(child, waitforever, end);
        return;
    }
    pthread_attr_t attr;
    bool started = false;
    if (sys::pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        if (sys::pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN + 16384) == 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0)
            started = sys::pthread_create(&thread, &attr, &reaper, reinterpret_cast<void *>(std::intptr_t(pidfd))) == 0;
        sys::pthread_attr_destroy(&attr);
    }
    // Without a thread the child is waited for here: a zombie left behind
    // would hold its process slot until this process ends.
    if (!started) reaper(reinterpret_cast<void *>(std::intptr_t(pidfd)));
}

void * modopen(std::string const & file) noexcept {
    if (file.empty() || hasnul(file)) return nullptr;
    return sys::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

void * modsymbol(void const * handle, std::string const & name) noexcept {
    if (handle == nullptr || name.empty() || hasnul(name)) return nullptr;
    return ::dlsym(const_cast<void *>(handle), name.c_str());
}

bool pipewaitread(int fd, std::uint64_t nanos) noexcept { return waitready(fd, nanos) > 0; }

std::int64_t piperead(int fd, void * p, std::size_t n) noexcept {
    for (;;) {
        ssize_t const got = sys::read(fd, p, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

std::int64_t pipewrite(int fd, void const * p, std::size_t n) noexcept {
    pipehold_t hold;
    ssize_t put = 0;
    for (;;) {
        put = sys::write(fd, p, n);
        if (put >= 0 || errno != EINTR) break;
    }
    if (put >= 0) return put;
    int const error = errno;
    hold.failed(error);
    errno = error;
    return error == EAGAIN || error == EWOULDBLOCK ? 0 : -1;
}

}  // namespace kvn::os
