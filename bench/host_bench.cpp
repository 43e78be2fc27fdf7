// The program's front page: one request on a fresh connection to the built
// qorvtel (its host, sessions and dispatch, on 127.0.0.1 with the sample data
// and the site depot), against nginx serving the same bytes at the same path.
// The front page is what the program answers for "/" after its redirects.
// Both peers run as child processes in a temporary folder; each iteration
// connects, sends one GET with "connection: close" and reads the reply to
// its end. The client makes the system calls directly, so this file alone
// includes the system's headers. nginx is a system package (apt-get install
// nginx); without it the peer's benchmark is skipped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "benchmain.h"

extern char ** environ;

namespace {

namespace fs = std::filesystem;

std::uint16_t freeport() {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// One request on a fresh connection; the whole reply, empty when the
// connection fails.
std::string fetch(std::uint16_t port, std::string const & path) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        int const one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string const request = "GET " + path + " HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nuser-agent: host_bench\r\nconnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[16384];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    return reply;
}

std::string statusof(std::string const & reply) { return reply.size() >= 12 ? reply.substr(9, 3) : std::string(); }

std::string bodyof(std::string const & reply) {
    std::size_t const end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The value of a header (name in lower case) of the reply; empty when none.
std::string headerof(std::string const & reply, std::string const & name) {
    std::size_t const end = reply.find("\r\n\r\n");
    std::size_t at = 0;
    while ((at = reply.find("\r\n", at)) != std::string::npos && at < end) {
        at += 2;
        std::size_t const eol = reply.find("\r\n", at);
        std::string line = reply.substr(at, eol - at);
        std::size_t const colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        for (char & c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (key != name) continue;
        std::size_t from = colon + 1;
        while (from < line.size() && line[from] == ' ') ++from;
        return line.substr(from);
    }
    return std::string();
}

// A child program, killed and reaped at the end.
class child_t {
public:
    bool start(std::vector<std::string> const & args, std::vector<std::string> const & env, std::string const & out) {
        std::vector<char *> argv, envp;
        for (std::string const & a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string const & e : env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        bool const ok = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (!ok) pid_ = 0;
        return ok;
    }
    ~child_t() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = 0;
};

// Both servers, started on first use and ended at process exit.
struct servers_t {
    kvnbench::tempfolder_t work{"host"};
    child_t host, nginx;
    std::uint16_t hostport = 0, nginxport = 0;
    std::string path = "/";  // the front page's path after the redirects
    std::string body;        // its bytes
    std::string why;         // why a server is missing

    servers_t() {
        if (!starthost()) return;
        if (!fs::exists("/usr/sbin/nginx")) {
            why = "nginx is not installed (apt-get install nginx)";
            return;
        }
        startnginx();
    }

    // Waits until port takes connections, at most 30 s.
    static bool awaitport(std::uint16_t port) {
        for (int i = 0; i < 300; ++i) {
            if (!fetch(port, "/robots.txt").empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    bool starthost() {
        fs::path const program = KVN_QORVTEL;
        fs::path const home = work.path("home");
        fs::create_directories(home);
        fs::create_directories(work.path("run"));
        fs::permissions(work.path("run"), fs::perms::owner_all);
        fs::copy_file(program.parent_path() / "qorvsite.dpt", home / "qorvsite.dpt");
        hostport = freeport();
        auto entry = [](std::string const & name, std::string const & value) {
            return "   entry " + name + "\r\n   {\r\n      " + value + "\r\n   }\r\n";
        };
        std::ofstream(home / "qorvtel.cfg", std::ios::binary)
            << "section main\r\n{\r\n"
            << entry("path", "base=\r\n      &dba=" + (program.parent_path() / "data").string())
            << entry("http", "host=127.0.0.1\r\n      &port=" + std::to_string(hostport) + "\r\n      &rphsvr=0")
            << entry("site", "file=qorvsite.dpt") << entry("update", "key=") << entry("rdbcli", "host=127.0.0.1")
            << "}\r\n";
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + work.path("run"),
                                        "TMPDIR=" + work.path()};
        if (!host.start({program.string(), "--home", home.string()}, env, work.path("host.out")) ||
            !awaitport(hostport)) {
            why = "qorvtel did not start (see " + work.path("host.out") + ")";
            return false;
        }
        // The front page: "/" and its redirects, at most a few.
        for (int hop = 0; hop < 5; ++hop) {
            std::string const reply = fetch(hostport, path);
            std::string const status = statusof(reply);
            if (status == "200") {
                body = bodyof(reply);
                return true;
            }
            std::string const location = headerof(reply, "location");
            std::string const origin = "http://127.0.0.1:" + std::to_string(hostport);
            if ((status != "301" && status != "302" && status != "303") || location.empty()) break;
            path = location.compare(0, origin.size(), origin) == 0 ? location.substr(origin.size()) : location;
            if (path.empty() || path[0] != '/') path = "/" + path;
        }
        why = "qorvtel did not answer its front page with 200";
        return false;
    }

    void startnginx() {
        nginxport = freeport();
        fs::path const root = work.path("nginx");
        fs::create_directories(root / "logs");
        fs::create_directories(root / "www");
        std::string file = path.substr(0, path.find('?'));
        if (file.empty() || file.back() == '/') file += "index.html";
        fs::create_directories((root / "www" / file.substr(1)).parent_path());
        std::ofstream(root / "www" / file.substr(1), std::ios::binary) << body;
        std::string const r = root.string();
        std::ofstream(root / "nginx.conf")
            << "worker_processes 1;\ndaemon off;\npid " << r << "/nginx.pid;\nerror_log " << r
            << "/logs/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << r << "/body;\n  proxy_temp_path " << r << "/proxy;\n"
            << "  fastcgi_temp_path " << r << "/fastcgi;\n  uwsgi_temp_path " << r << "/uwsgi;\n"
            << "  scgi_temp_path " << r << "/scgi;\n  default_type text/html;\n"
            << "  server {\n    listen 127.0.0.1:" << nginxport << ";\n    root " << r << "/www;\n  }\n}\n";
        if (!nginx.start({"/usr/sbin/nginx", "-p", r, "-c", r + "/nginx.conf"}, {"PATH=/usr/bin:/bin"},
                         work.path("nginx.out")) ||
            !awaitport(nginxport)) {
            why = "nginx did not start";
            nginxport = 0;
            return;
        }
        if (bodyof(fetch(nginxport, path)) != body) {
            why = "nginx does not serve the same bytes";
            nginxport = 0;
        }
    }
};

servers_t & servers() {
    static servers_t s;
    return s;
}

void request(benchmark::State & state, std::uint16_t port) {
    servers_t & s = servers();
    if (port == 0) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string const reply = fetch(port, s.path);
        if (statusof(reply) != "200") {
            state.SkipWithError("a request was not answered with 200");
            return;
        }
        bytes += reply.size();
    }
    state.SetBytesProcessed(std::int64_t(bytes));
    state.SetLabel(s.path);
}

void BM_HostFrontPage(benchmark::State & state) { request(state, servers().hostport); }
void BM_NginxFrontPage(benchmark::State & state) { request(state, servers().hostport == 0 ? 0 : servers().nginxport); }

}  // namespace

BENCHMARK(BM_HostFrontPage)->UseRealTime();
BENCHMARK(BM_NginxFrontPage)->UseRealTime();

KVN_BENCH_PEER("BM_HostFrontPage/real_time", "BM_NginxFrontPage/real_time");

KVN_BENCH_MAIN();
