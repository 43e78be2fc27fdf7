// The program's front page: one request on a fresh connection to the built
// qorvtel (its host, sessions and dispatch, on 127.0.0.1 with the sample data
// and the site depot), against nginx answering the same at the same path.
// Two requests of the front page are timed: "/" itself, which the program
// answers with a redirect to the index page of its configured host (and a
// new session's cookie), and the index page's stylesheet, a document the
// program sends from its site depot; nginx answers "/" with a redirect to
// the same place and serves the stylesheet's same bytes from a file.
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
std::string fetch(std::uint16_t port, std::string const & path, std::string const & cookie = std::string()) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        int const one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string const request =
            "GET " + path + " HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) + "\r\nuser-agent: host_bench\r\n" +
            (cookie.empty() ? std::string() : "cookie: " + cookie + "\r\n") + "connection: close\r\n\r\n";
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
    std::string const docpath = "/velmoran/documents/css/qorvtel.css";
    std::string location;  // where the program's "/" sends the browser
    std::string cookie;    // the session's name=value
    std::string body;      // the stylesheet's bytes
    std::string why;       // why a server is missing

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
        std::string const root = fetch(hostport, "/");
        location = headerof(root, "location");
        // The session's cookie, sent with every request after the first as
        // a browser does: one session serves them all.
        cookie = headerof(root, "set-cookie");
        cookie = cookie.substr(0, cookie.find(';'));
        if (statusof(root) != "302" || location.empty()) {
            why = "qorvtel did not answer \"/\" with its redirect";
            return false;
        }
        std::string const doc = fetch(hostport, docpath, cookie);
        if (statusof(doc) != "200") {
            why = "qorvtel did not answer " + docpath + " with 200";
            return false;
        }
        body = bodyof(doc);
        return true;
    }

    void startnginx() {
        nginxport = freeport();
        fs::path const root = work.path("nginx");
        fs::create_directories(root / "logs");
        fs::create_directories(root / "www");
        fs::create_directories((root / "www" / docpath.substr(1)).parent_path());
        std::ofstream(root / "www" / docpath.substr(1), std::ios::binary) << body;
        std::string const r = root.string();
        std::ofstream(root / "nginx.conf")
            // Run as root, nginx's worker would become nobody, who may not
            // enter the private temporary folder.
            << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\ndaemon off;\npid " << r
            << "/nginx.pid;\nerror_log " << r
            << "/logs/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << r << "/body;\n  proxy_temp_path " << r << "/proxy;\n"
            << "  fastcgi_temp_path " << r << "/fastcgi;\n  uwsgi_temp_path " << r << "/uwsgi;\n"
            << "  scgi_temp_path " << r << "/scgi;\n  default_type text/html;\n"
            << "  server {\n    listen 127.0.0.1:" << nginxport << ";\n    root " << r << "/www;\n"
            << "    location = / { return 302 " << location << "; }\n  }\n}\n";
        if (!nginx.start({"/usr/sbin/nginx", "-p", r, "-c", r + "/nginx.conf"}, {"PATH=/usr/bin:/bin"},
                         work.path("nginx.out")) ||
            !awaitport(nginxport)) {
            why = "nginx did not start";
            nginxport = 0;
            return;
        }
        std::string const doc = fetch(nginxport, docpath);
        std::string const top = fetch(nginxport, "/");
        if (bodyof(doc) != body || headerof(top, "location") != location) {
            why = "nginx does not answer the same: " + doc.substr(0, 200) + " / " + top.substr(0, 300);
            nginxport = 0;
        }
    }
};

servers_t & servers() {
    static servers_t s;
    return s;
}

void request(benchmark::State & state, std::uint16_t port, std::string const & path, char const * status) {
    servers_t & s = servers();
    if (port == 0) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string const reply = fetch(port, path, s.cookie);
        if (statusof(reply) != status) {
            state.SkipWithError("a request was not answered as the first was");
            return;
        }
        bytes += reply.size();
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}

std::uint16_t hostport() { return servers().hostport; }
std::uint16_t nginxport() { return servers().hostport == 0 ? 0 : servers().nginxport; }

void BM_HostRoot(benchmark::State & state) { request(state, hostport(), "/", "302"); }
void BM_NginxRoot(benchmark::State & state) { request(state, nginxport(), "/", "302"); }
void BM_HostStylesheet(benchmark::State & state) { request(state, hostport(), servers().docpath, "200"); }
void BM_NginxStylesheet(benchmark::State & state) { request(state, nginxport(), servers().docpath, "200"); }

}  // namespace

BENCHMARK(BM_HostRoot)->UseRealTime();
BENCHMARK(BM_NginxRoot)->UseRealTime();
BENCHMARK(BM_HostStylesheet)->UseRealTime();
BENCHMARK(BM_NginxStylesheet)->UseRealTime();

KVN_BENCH_PEER("BM_HostRoot/real_time", "BM_NginxRoot/real_time");
KVN_BENCH_PEER("BM_HostStylesheet/real_time", "BM_NginxStylesheet/real_time");

KVN_BENCH_MAIN();
