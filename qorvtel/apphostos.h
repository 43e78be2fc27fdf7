// The system calls of the program's start-up. The start-up (single
// instance, the tray stand-in's control socket, the browser, the simulator
// beside the program) is the one part of the program that calls the system
// itself; the library keeps its own platform layer to itself. The members
// follow the library's platform layer in name and meaning, on its types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "posix/osbody.h"

namespace hos {

using kvn::os::sf_local;
using kvn::os::sio_failed;
using kvn::os::sio_wouldblock;
using kvn::os::sockname_t;
using kvn::os::spawnreq_t;

// A started child: its pid and a pidfd to wait on (-1 where the system has
// none), and the pipe ends asked for.
struct child_t {
    std::int32_t pid = 0;
    int pidfd = -1;
    int recvfd = -1;
    int sendfd = -1;
};

// ---- environment ----
bool envget(std::string const & name, std::string & value);
bool envset(std::string const & name, std::string const & value);
bool envunset(std::string const & name);
std::vector<std::string> envblock();
std::uint32_t fsuid() noexcept;
// A reader of standard output that has gone (qorvtel | head -1) gives a
// failed write, not the signal that would end the program.
void ignorebrokenpipe() noexcept;

// ---- files and locks ----
// Opens (creating it, mode 0600) for reading and writing; -1 when refused.
int lockopen(std::string const & path) noexcept;
// flock, exclusive: one try for 0, else waits at most millis milliseconds.
bool lockfd(int fd, std::uint64_t millis) noexcept;
void unlockfd(int fd) noexcept;
bool fileclose(int fd) noexcept;
bool fsunlink(std::string const & path) noexcept;
// $XDG_RUNTIME_DIR when it is the user's private folder, else a private
// folder "kvntk" (or "kvntk-<uid>") under the temporary folder.
bool sockrundir(std::string & dir);

// ---- local sockets ----
// A non-blocking local stream socket bound and listening at path; -1 when
// refused.
int locallisten(std::string const & path, std::uint32_t backlog) noexcept;
// A local stream socket connected to path within millis, non-blocking
// afterwards; -1 when nobody listens there.
int localconnect(std::string const & path, std::uint64_t millis) noexcept;
// A waiting connection, non-blocking; -1 when none.
int sockaccept(int fd) noexcept;
bool sockpeeruid(int fd, std::uint32_t & uid) noexcept;
std::int64_t sockrecv(int fd, void * p, std::size_t n) noexcept;
std::int64_t socksend(int fd, void const * p, std::size_t n) noexcept;
bool sockshutdown(int fd) noexcept;
// Waits at most millis (all ones: no limit) for bit 1 readable / 2
// writable; the bits that hold, 0 at the time-out.
std::uint32_t sockwait(int fd, std::uint32_t events, std::uint64_t millis) noexcept;
// The same on two descriptors for reading; ready[i] set for each readable.
bool waitread2(int a, int b, bool ready[2]) noexcept;
// A wake line: a pipe whose read end a waiter watches.
bool wakeopen(int & readfd, int & writefd) noexcept;
void wakepost(int writefd) noexcept;
void wakeclear(int readfd) noexcept;

// ---- child programs ----
// posix_spawn of req.file with req.args and req.env, no shell, no PATH
// search; the pipes asked for (the parent's ends non-blocking, every
// descriptor close-on-exec). False, nothing left, when refused.
bool spawn(spawnreq_t const & req, child_t & out) noexcept;
// Waits at most millis (all ones: no limit) for the child to end and reaps
// it: 1 ended, 0 still running, -1 when the wait fails.
int waitchild(child_t const & child, std::uint64_t millis) noexcept;
void killchild(child_t const & child) noexcept;
// Reaps the child whenever it ends, on a detached thread.
void reapchild(child_t const & child);
// At most millis for the pipe end to be readable or closed.
bool pipewaitread(int fd, std::uint64_t millis) noexcept;
std::int64_t piperead(int fd, void * p, std::size_t n) noexcept;

}  // namespace hos
