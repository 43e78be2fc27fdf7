// The program's start-up: the instance lock, the control socket and the
// signals that stand for the tray menu, the tray program's loop, the
// browser, the message boxes and the voice-modem simulator of the default
// start.
#include "apphost.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "adt/containers/adtmap.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtcin.h"
#include "adt/files/adtfsy.h"
#include "adt/time/adtprd.h"
#include "adt/types/adterr.h"
#include "apphostos.h"
#include "dbalog.h"
#include "dbautl.h"
#include "hosttext.h"

using namespace kvn;

namespace {

string_t s8(std::string const & text) { return strhdl_t::init(text.c_str(), 1, 0); }

// Milliseconds from now until the point, at least 1 while it lies ahead.
std::uint64_t millisleft(std::chrono::steady_clock::time_point until) {
    auto const now = std::chrono::steady_clock::now();
    if (now >= until) return 0;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
}

}  // namespace

// ---- where a running instance is found ----

bool gettraypaths(traypaths_t & paths) {
    std::string dir;
    if (!hos::sockrundir(dir)) return false;
    paths.lock = dir + "/qorvtel.lock";
    paths.control = dir + "/qorvtel.ctl";
    return true;
}

instancelock_t::take_t instancelock_t::take(std::string const & path) {
    release();
    int const fd = hos::lockopen(path);
    if (fd < 0) return take_t::failed;
    if (!hos::lockfd(fd, 0)) {
        hos::fileclose(fd);
        return take_t::held;
    }
    fd_ = fd;
    return take_t::taken;
}

bool instancelock_t::await(std::string const & path, std::uint64_t millis) {
    release();
    int const fd = hos::lockopen(path);
    if (fd < 0) return false;
    if (!hos::lockfd(fd, millis)) {
        hos::fileclose(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void instancelock_t::release() noexcept {
    if (fd_ < 0) return;
    hos::unlockfd(fd_);
    hos::fileclose(fd_);
    fd_ = -1;
}

// ---- the main thread's messages ----

void traybox_t::post(traymsg_t msg) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.push_back(msg);
    }
    ready_.notify_one();
}

bool traybox_t::get(traymsg_t & msg, std::uint64_t millis) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!ready_.wait_for(hold, std::chrono::milliseconds(millis), [this] { return !waiting_.empty(); })) return false;
    msg = waiting_.front();
    waiting_.pop_front();
    return true;
}

std::size_t traybox_t::count() {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_.size();
}

// ---- the control socket ----

std::uint32_t parsecontrol(std::string const & line) {
    std::string word = line;
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty() && word.back() == '\r') word.pop_back();
    if (word == "quit") return tm_quit;
    if (word == "restart") return tm_restart;
    return 0;
}

controlsvr_t::~controlsvr_t() noexcept(false) { end(); }

bool controlsvr_t::begin(std::string const & path) {
    if (listenfd_ >= 0) return false;
    if (uid_ == 0xFFFFFFFFu) uid_ = hos::fsuid();
    // The caller holds the instance lock: a socket file here was left by an
    // instance that has ended, and binding needs the name free.
    hos::fsunlink(path);
    int const fd = hos::locallisten(path, 4);
    if (fd < 0) return false;
    int wakeread = -1, wakewrite = -1;
    if (!hos::wakeopen(wakeread, wakewrite)) {
        hos::fileclose(fd);
        hos::fsunlink(path);
        return false;
    }
    listenfd_ = fd;
    wakefd_ = wakeread;
    wakewrite_ = wakewrite;
    path_ = path;
    ending_ = false;
    if (!execute()) {
        end();
        return false;
    }
    return true;
}

void controlsvr_t::end() {
    if (listenfd_ < 0) return;
    ending_ = true;
    hos::wakepost(wakewrite_);
    join();
    hos::fileclose(listenfd_);
    hos::fileclose(wakefd_);
    hos::fileclose(wakewrite_);
    hos::fsunlink(path_);
    listenfd_ = -1;
    wakefd_ = -1;
    wakewrite_ = -1;
}

void controlsvr_t::threadproc() {
    while (!ending_) {
        bool ready[2] = {false, false};
        if (!hos::waitread2(listenfd_, wakefd_, ready)) {
            // A wait the system refuses would turn this loop into a spin;
            // the socket then stays unserved until the program ends.
            if (!ending_) writelog(log_error, s8("Quorvia"), s8("the control socket's wait failed"));
            return;
        }
        if (ready[1]) hos::wakeclear(wakefd_);
        if (ending_) return;
        if (!ready[0]) continue;
        int const conn = hos::sockaccept(listenfd_);
        if (conn < 0) continue;
        serve(conn);
        hos::fileclose(conn);
    }
}

void controlsvr_t::serve(int peer) {
    auto answer = [peer](char const * text) {
        std::string const line = std::string(text) + "\n";
        std::size_t sent = 0;
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(controlreadms);
        while (sent < line.size()) {
            std::int64_t const n = hos::socksend(peer, line.data() + sent, line.size() - sent);
            if (n == hos::sio_failed) return;
            if (n > 0) {
                sent += std::size_t(n);
                continue;
            }
            auto const now = std::chrono::steady_clock::now();
            if (now >= until) return;
            hos::sockwait(peer, 2, millisleft(until));
        }
    };
    std::uint32_t uid = 0;
    if (!hos::sockpeeruid(peer, uid) || uid != uid_) {
        ++refused_;
        writelog(log_warning, s8("Quorvia"), s8("a control connection of another user was refused"));
        answer("refused");
        return;
    }
    // One line, bounded in length and in time: a peer that sends nothing
    // cannot hold the socket.
    std::string line;
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(controlreadms);
    while (line.find('\n') == std::string::npos && line.size() < maxcontrolline) {
        char buffer[maxcontrolline];
        std::int64_t const n = hos::sockrecv(peer, buffer, maxcontrolline - line.size());
        if (n > 0) {
            line.append(buffer, std::size_t(n));
            continue;
        }
        if (n == 0 || n == hos::sio_failed) break;
        if (std::chrono::steady_clock::now() >= until || hos::sockwait(peer, 1, millisleft(until)) == 0) break;
    }
    std::size_t const end = line.find('\n');
    std::uint32_t const msg = end == std::string::npos ? 0 : parsecontrol(line.substr(0, end + 1));
    if (msg == 0) {
        ++refused_;
        answer("refused");
        return;
    }
    box_.post(traymsg_t(msg));
    answer("ok");
}

sendctl_t sendtraycommand(std::string const & socketpath, std::string const & command, std::uint64_t millis) {
    // No socket file, or one left by an instance that has ended: nobody
    // listens.
    int const fd = hos::localconnect(socketpath, millis);
    if (fd < 0) return sendctl_t::noinstance;
    std::string const line = command + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        std::int64_t const n = hos::socksend(fd, line.data() + sent, line.size() - sent);
        // An instance that refuses the peer answers and closes without
        // reading, so the send can fail after the answer arrived: the answer
        // is read all the same.
        if (n == hos::sio_failed || (n == hos::sio_wouldblock && hos::sockwait(fd, 2, millis) == 0)) break;
        if (n > 0) sent += std::size_t(n);
    }
    std::string reply;
    while (reply.find('\n') == std::string::npos && reply.size() < maxcontrolline) {
        char buffer[maxcontrolline];
        std::int64_t const n = hos::sockrecv(fd, buffer, sizeof buffer);
        if (n > 0) {
            reply.append(buffer, std::size_t(n));
            continue;
        }
        if (n == 0 || n == hos::sio_failed || hos::sockwait(fd, 1, millis) == 0) break;
    }
    hos::fileclose(fd);
    if (reply == "ok\n") return sendctl_t::done;
    if (reply == "refused\n") return sendctl_t::refused;
    return sendctl_t::failed;
}

// ---- the signals ----

signalwatch_t::~signalwatch_t() noexcept(false) { end(); }

bool signalwatch_t::begin() {
    if (ishot()) return false;
    if (!attachctrlhandler()) return false;
    ending_ = false;
    if (!execute()) {
        detachctrlhandler();
        return false;
    }
    return true;
}

void signalwatch_t::end() {
    if (!ishot()) return;
    ending_ = true;
    // Any event wakes the wait; the thread sees that it is ending.
    cinqueue_t::getqueue().post(cinevent_t());
    join();
    detachctrlhandler();
}

void signalwatch_t::threadproc() {
    cinqueue_t & queue = cinqueue_t::getqueue();
    period_t const forever(1e12, itv_day);
    while (!ending_) {
        cinevent_t event;
        if (!queue.receive(event, forever)) {
            // Only a wait the system refuses ends an endless wait early;
            // looping on it would spin.
            if (!ending_) writelog(log_error, s8("Quorvia"), s8("the signal queue's wait failed"));
            return;
        }
        if (ending_) return;
        if (event.getkind() != cik_signal) continue;
        switch (event.getdetail().words[0]) {
            case cig_close:
                box_.post(tm_restart);
                break;
            case cig_interrupt:
            case cig_logoff:
            case cig_shutdown:
                box_.post(tm_quit);
                break;
            default:
                break;
        }
    }
}

// ---- the tray program ----

char const * const msgnostart =
    "Unable to start the program. Please try starting the program again and if the problem persists, check your "
    "internet connection as well as your browser and firewall settings.";
char const * const msgnobrowser =
    "Unable to start your browser. Please check your internet connection as well as your browser and firewall "
    "settings.";

int trayrun(pump_t & service, traybox_t & box, trayhooks_t const & hooks) {
    if (!service.control(ctl_start, false)) {
        hooks.message(msgnostart);
        return 0;
    }
    if (!hooks.browser()) {
        hooks.message(msgnobrowser);
        if (service.control(ctl_stop, false)) service.join();
        return 0;
    }
    for (;;) {
        traymsg_t msg = tm_quit;
        bool const got = box.get(msg, hooks.tickms);
        // After every message, and at every tick in between, the service's
        // thread must still run; when it has ended, so does the program.
        if (!service.ishot()) break;
        if (!got) continue;
        if (msg == tm_quit) break;
        if (msg == tm_restart) {
            if (service.control(ctl_restart, false))
                hooks.browser();
            else
                hooks.message(msgnostart);
        }
    }
    if (service.control(ctl_stop, false)) service.join();
    return 0;
}

namespace {

// The program file of name: as it is when it holds a separator, else the
// first executable file of that name in a folder of PATH.
bool findprogram(std::string const & name, std::string & file) {
    if (name.find('/') != std::string::npos) {
        file = name;
        return true;
    }
    std::string path;
    if (!hos::envget("PATH", path)) return false;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t const colon = std::min(path.find(':', from), path.size());
        std::string const folder = path.substr(from, colon - from);
        from = colon + 1;
        if (folder.empty() || folder[0] != '/') continue;
        std::error_code e;
        std::filesystem::path const candidate = std::filesystem::path(folder) / name;
        auto const st = std::filesystem::status(candidate, e);
        if (!e && std::filesystem::is_regular_file(st) &&
            (st.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none) {
            file = candidate.string();
            return true;
        }
    }
    return false;
}

// Starts the program with the address as its one argument, without a
// shell; the child is reaped when it ends.
bool launch(std::string const & program, std::string const & address) {
    hos::spawnreq_t req;
    if (!findprogram(program, req.file)) return false;
    req.args = {program, address};
    req.env = hos::envblock();
    hos::child_t out;
    if (!hos::spawn(req, out)) return false;
    hos::reapchild(out);
    hos::fileclose(out.pidfd);
    return true;
}

bool hasdisplay() {
    std::string value;
    return (hos::envget("DISPLAY", value) && !value.empty()) ||
           (hos::envget("WAYLAND_DISPLAY", value) && !value.empty());
}

}  // namespace

bool openbrowserat(std::string const & address) {
    std::string browser;
    if (hos::envget("QORVTEL_BROWSER", browser) && !browser.empty()) return launch(browser, address);
    if (hasdisplay()) return launch("xdg-open", address);
    // No display: the address on standard output is the way to it.
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    return true;
}

bool openbrowser() {
    string_t address;
    if (!makewebhost(address)) return false;
    std::string const text = bytesof(address);
    writelog(log_info, s8("Quorvia"), s8("the address is " + text));
    return openbrowserat(text);
}

void showmessage(std::string const & text) {
    std::fprintf(stderr, "Quorvia: %s\n", text.c_str());
    std::fflush(stderr);
    writelog(log_error, s8("Quorvia"), s8(text));
}

// ---- the voice-modem simulator of the default start ----

namespace {

struct simstate_t {
    std::mutex lock;
    hos::child_t child;
    bool running = false;
};

simstate_t & simstate() {
    static simstate_t state;
    return state;
}

// The item "program" of the entry "vmodem" in the settings of the base
// folder, resolved against the home folder when relative; false when none
// is named.
bool simprogram(std::string & file) {
    path_t base, home;
    if (!getbasepath(base) || !gethomepath(home)) return false;
    config_t cfg;
    map_t items;
    string_t program;
    try {
        if (!cfg.loadfrom(file_t(base, s8("qorvtel.cfg")))) return false;
        if (!cfg.getentmap(s8("main"), s8("vmodem"), s8("="), s8("&"), false, items)) return false;
        if (!config_t::getmapitem(s8("program"), items, program) || program.isempty()) return false;
    } catch (kvn::error_t const &) {
        return false;
    }
    file = bytesof(program);
    if (file[0] != '/') file = bytesof(home.getfulltext()) + "/" + file;
    return true;
}

}  // namespace

bool startsim(std::string & line) {
    std::string existing;
    if (hos::envget("QORVTEL_COM1", existing)) return false;
    std::string file;
    if (!simprogram(file)) return false;
    simstate_t & state = simstate();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.running) return false;
    hos::spawnreq_t req;
    req.file = file;
    req.args = {file};
    req.env = hos::envblock();
    req.sendpipe = true;
    req.recvpipe = true;
    hos::child_t out;
    if (!hos::spawn(req, out)) {
        showmessage("The voice-modem simulator " + file + " does not start.");
        return false;
    }
    // Its first line names the pseudo-terminal; it comes at once.
    std::string got;
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find('\n') == std::string::npos && got.size() < 4096) {
        if (std::chrono::steady_clock::now() >= until || !hos::pipewaitread(out.recvfd, millisleft(until))) break;
        char buffer[256];
        std::int64_t const n = hos::piperead(out.recvfd, buffer, sizeof buffer);
        // Readable yet nothing to read: the simulator closed its output.
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    std::size_t const eol = got.find('\n');
    std::string const port = eol == std::string::npos ? std::string() : got.substr(0, eol);
    if (port.empty() || port[0] != '/' || !hos::envset("QORVTEL_COM1", port)) {
        hos::killchild(out);
        hos::waitchild(out, ~std::uint64_t(0));
        for (int const fd : {out.pidfd, out.recvfd, out.sendfd})
            if (fd >= 0) hos::fileclose(fd);
        showmessage("The voice-modem simulator " + file + " did not name its port.");
        return false;
    }
    state.child = out;
    state.running = true;
    line = port;
    writelog(log_info, s8("Quorvia"), s8("line 0 is the voice-modem simulator on " + port));
    return true;
}

void stopsim() {
    simstate_t & state = simstate();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.running) return;
    // Its standard input ends, and so does the simulator.
    hos::fileclose(state.child.sendfd);
    if (hos::waitchild(state.child, 5000) == 0) {
        hos::killchild(state.child);
        hos::waitchild(state.child, ~std::uint64_t(0));
    }
    hos::fileclose(state.child.pidfd);
    hos::fileclose(state.child.recvfd);
    hos::envunset("QORVTEL_COM1");
    state.child = hos::child_t();
    state.running = false;
}

// ---- the program ----

apphost_t & apphost_t::get() {
    static apphost_t host;
    return host;
}

void mainthread_t::threadproc() { traymain(argc, argv); }

int runinstance(int argc, char ** argv) {
    traypaths_t paths;
    if (!gettraypaths(paths)) return 0;
    instancelock_t lock;
    // Held by another instance, or no lock to be had: this one ends at once.
    if (lock.take(paths.lock) != instancelock_t::take_t::taken) return 0;
    {
        mainthread_t main;
        main.argc = argc;
        main.argv = argv;
        main.execute();
    }
    lock.release();
    return 0;
}

int traymain(int, char **) {
    traybox_t box;
    controlsvr_t control(box);
    signalwatch_t signals(box);
    traypaths_t paths;
    if (gettraypaths(paths) && control.begin(paths.control) && signals.begin()) {
        writelog(log_info, s8("Quorvia"), s8("the tray icon \"Quorvia\" is up"));
        std::string port;
        startsim(port);
        trayhooks_t hooks;
        hooks.browser = openbrowser;
        hooks.message = showmessage;
        trayrun(apphost_t::get().service(), box, hooks);
        stopsim();
    } else {
        showmessage("The control socket or the signal handler cannot be set up.");
    }
    signals.end();
    control.end();
    writelog(log_info, s8("Quorvia"), s8("the tray icon \"Quorvia\" is removed"));
    return 0;
}
