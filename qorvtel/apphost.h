// The program's start-up and its life on a desktop without a tray: one
// running instance per user (a lock file), the tray's menu taken over by a
// control socket beside the lock file ("restart", "quit") and by signals
// (SIGTERM and SIGINT quit, SIGHUP restarts), the application web service
// started and stopped, and the browser opened on the service's address.
// main.cpp calls runinstance and sendtraycommand; the tests drive the tray
// program through trayrun with a service of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "adt/system/adtpmp.h"
#include "adt/system/adtthd.h"

#include "hostsvc.h"

// ---- where a running instance is found ----
// The lock file and the control socket, both in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is the user's private folder, else the
// library's private folder under the temporary folder).
struct traypaths_t {
    std::string lock;     // "qorvtel.lock"
    std::string control;  // "qorvtel.ctl"
};
// False when no private folder can be had.
bool gettraypaths(traypaths_t & paths);

// The single-instance guard: an exclusive flock on the lock file, which the
// kernel lets go when the process ends, however it ends.
class instancelock_t {
public:
    enum class take_t { taken, held, failed };

    instancelock_t() = default;
    instancelock_t(instancelock_t const &) = delete;
    instancelock_t & operator=(instancelock_t const &) = delete;
    ~instancelock_t() { release(); }

    // Opens (creating it, mode 0600) and locks the file without waiting:
    // taken, held when another open file (another instance) holds the lock,
    // failed when the file cannot be opened or locked.
    take_t take(std::string const & path);
    // Waits at most millis milliseconds for the lock (taking it); true then.
    bool await(std::string const & path, std::uint64_t millis);
    void release() noexcept;
    bool istaken() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---- the main thread's messages ----
// What the tray stand-in hands the main thread: the menu's two commands.
enum traymsg_t : std::uint32_t {
    tm_quit = 1,
    tm_restart = 2,
};

// The main thread's message queue: other threads post, the main thread
// waits. A wait that times out answers false, which the loop takes as a
// message of no kind (it looks at the service then, as after any message).
class traybox_t {
public:
    void post(traymsg_t msg);
    // Waits at most millis milliseconds for a message.
    bool get(traymsg_t & msg, std::uint64_t millis);
    std::size_t count();

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<traymsg_t> waiting_;
};

// ---- the control socket ----
// The longest command line a peer may send, its line end included.
inline constexpr std::size_t maxcontrolline = 64;
// How long a peer may take to send its command, in milliseconds.
inline constexpr std::uint64_t controlreadms = 2000;

// The text a command line names: tm_quit for "quit", tm_restart for
// "restart" (a trailing CR LF or LF taken off); 0 for anything else.
std::uint32_t parsecontrol(std::string const & line);

// The thread that listens on the control socket. It binds the socket (the
// caller holds the instance lock, so a file left there belongs to an ended
// instance and is removed first), accepts one peer at a time, takes a
// command only from a peer of the same user (the kernel's record of the
// peer's credentials), posts it to the box and answers "ok", else answers
// "refused" and posts nothing.
class controlsvr_t : public kvn::thread_t {
public:
    explicit controlsvr_t(traybox_t & box) : thread_t(0, 0, false), box_(box) {}
    ~controlsvr_t() noexcept(false) override;

    // Binds and listens at path, then starts the thread; false when the
    // socket cannot be opened (nothing is left running then).
    bool begin(std::string const & path);
    // Ends the thread, closes the socket and removes its file.
    void end();
    // Peers refused so far, for the log and the tests.
    std::uint32_t refused() const noexcept { return refused_.load(); }
    // The user whose peers are served; the process's own by default (the
    // tests name another to see a peer refused).
    void setuser(std::uint32_t uid) noexcept { uid_ = uid; }

protected:
    void threadproc() override;

private:
    void serve(int peer);

    traybox_t & box_;
    std::string path_;
    int listenfd_ = -1;
    int wakefd_ = -1;     // the wake line's read end
    int wakewrite_ = -1;  // and its write end
    std::atomic<bool> ending_{false};
    std::atomic<std::uint32_t> refused_{0};
    std::uint32_t uid_ = 0xFFFFFFFFu;
};

// What sendtraycommand came to.
enum class sendctl_t { done, noinstance, refused, failed };
// Sends the command ("quit" or "restart") to the running instance's control
// socket and reads its answer; waits at most millis milliseconds for each.
sendctl_t sendtraycommand(std::string const & socketpath, std::string const & command, std::uint64_t millis);

// ---- the signals ----
// The thread that turns the library's console signals into messages:
// SIGINT and SIGTERM quit, SIGHUP restarts. It installs the library's
// control handler as it begins.
class signalwatch_t : public kvn::thread_t {
public:
    explicit signalwatch_t(traybox_t & box) : thread_t(0, 0, false), box_(box) {}
    ~signalwatch_t() noexcept(false) override;
    bool begin();
    void end();

protected:
    void threadproc() override;

private:
    traybox_t & box_;
    std::atomic<bool> ending_{false};
};

// ---- the tray program ----
// What the tray program calls beyond the service: the browser and the
// message box. The program's own are openbrowser and showmessage.
struct trayhooks_t {
    std::function<bool()> browser;
    std::function<void(std::string const &)> message;
    // Milliseconds between two looks at the service while no message comes.
    std::uint64_t tickms = 1000;
};

// The texts of the two message boxes.
extern char const * const msgnostart;
extern char const * const msgnobrowser;

// The tray program's steps after its icon is up, on the calling thread (a
// library thread object): starts the service, opens the browser, then
// takes messages until a quit comes or the service's thread has ended;
// stops and joins the service on the way out. Always 0.
int trayrun(kvn::pump_t & service, traybox_t & box, trayhooks_t const & hooks);

// Opens the browser on the address of makewebhost: the program that
// QORVTEL_BROWSER names, with the address as its one argument; else
// xdg-open with a display; else the address printed on standard output.
// False when the address cannot be made or the program cannot be started.
bool openbrowser();
// The address alone, run through the same choice: for the tests.
bool openbrowserat(std::string const & address);
// A message box: the text on standard error and in the log.
void showmessage(std::string const & text);

// ---- the voice-modem simulator of the default start ----
// When the settings of the home folder name a simulator program (entry
// "vmodem", item "program") and no setting points serial port 0 anywhere
// (QORVTEL_COM1 unset), starts it with its standard input on a pipe that
// this process holds, reads the path of its pseudo-terminal and points
// QORVTEL_COM1 at it. The simulator ends when the pipe closes (stopsim, or
// this process ending however it ends).
bool startsim(std::string & line);
void stopsim();

// ---- the program ----
// The main thread's library thread object: built with the default
// constructor, it stands for the calling thread, and execute() runs
// traymain there.
class mainthread_t : public kvn::thread_t {
public:
    mainthread_t() noexcept = default;
    ~mainthread_t() noexcept(false) override = default;

    std::int32_t argc = 0;
    char ** argv = nullptr;

protected:
    void threadproc() override;
    bool noreturn() const override { return false; }
    bool resilient() const override { return false; }
};

// The application object: one per process, built on first use and
// destroyed at process exit, holding the web service.
class apphost_t {
public:
    static apphost_t & get();
    virtual ~apphost_t() = default;
    apphost_t(apphost_t const &) = delete;
    apphost_t & operator=(apphost_t const &) = delete;
    hostsvc_t & service() noexcept { return svc_; }

private:
    apphost_t() = default;
    hostsvc_t svc_;
};

// The single-instance guard around the main thread object: 0 always; a
// second instance ends at once.
int runinstance(int argc, char ** argv);
// The tray program. The arguments are handed down but not used.
int traymain(int argc, char ** argv);
