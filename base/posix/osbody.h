// The platform layer: every call of the operating system that the library
// makes lives behind one of the bodies declared here, and nowhere else. A
// port to another system starts from this file: each declaration says what
// its body must do. The portable operations check their arguments and state
// and then call these.
//
// Sections are grouped by the area that uses them.
//
// Every body that waits with a time limit keeps the limit as a deadline on
// the monotonic clock: a wait that a signal interrupts, or that returns
// early, goes on for the time that is left, never for the whole limit again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvn::os {

// ---- system helpers ------------------------------------------------------

// Milliseconds since the system started (a monotonic clock that counts
// across suspend where the system has one).
std::uint64_t uptimems() noexcept;

// Fills count bytes at buffer from the system's random source (getrandom,
// which blocks only until the source is first seeded), going on after short
// reads and interruptions. False when the source fails; buffer may then hold
// some random bytes.
bool randomfill(void * buffer, std::size_t count) noexcept;

// ---- memory pages and process-heap blocks --------------------------------

// The system's memory page size in bytes.
std::uint32_t pagesize() noexcept;

// Reserves an address range of size bytes raised to whole pages, with no
// access, at an address the system chooses; null for size 0 or when refused.
void * pagereserve(std::size_t size) noexcept;
// Releases the whole reservation that starts at base; false when base is not
// the start of a live reservation or the system refuses.
bool pagerelease(void * base) noexcept;
// The length in bytes of the live reservation that starts at base; false
// when base starts none.
bool pagespan(void const * base, std::size_t & length) noexcept;
// Makes the pages that hold [addr, addr + size) readable and writable (pages
// never committed before read as zero); they must lie inside one live
// reservation. Answers addr (at once for size 0); null when refused.
void * pagecommit(void * addr, std::size_t size) noexcept;
// Takes the pages that hold [addr, addr + size) back to reserved, no access;
// their contents are discarded. True for size 0; false when refused.
bool pagedecommit(void * addr, std::size_t size) noexcept;
// size receives the length of the run of committed read-write pages of one
// reservation from the page that holds addr on, or 0 when that page is not
// committed (or not reserved by pagereserve). False when the query fails.
bool pagecrange(void const * addr, std::size_t & size) noexcept;

// A process-heap block of size bytes (zero-filled when asked); null when
// the heap refuses.
void * heapalloc(std::size_t size, bool zero) noexcept;
// Resizes a block of heapalloc to size bytes; the added bytes are zero when
// asked. With movable false the block keeps its address or the call fails.
// On success block holds the (new) address; on failure block is unchanged
// and still valid, and the result is false.
bool heaprealloc(void *& block, std::size_t size, bool movable, bool zero) noexcept;
// Frees a block of heapalloc; null is ignored.
void heapfree(void * block) noexcept;

// ---- clock, time zone and process environment ----------------------------

// The current UTC time, broken down; the day of the week is dropped.
struct utcparts_t {
    std::int32_t year;
    std::uint8_t month;  // 1 to 12
    std::uint8_t day;    // 1 to 31
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;  // 0 to 60 (a leap second)
    std::uint16_t millisec;
};
// Reads the real-time clock into parts; false only when the clock cannot be
// read or the moment cannot be broken down.
bool utcnow(utcparts_t & parts) noexcept;
// Milliseconds of the real-time clock since 1970-01-01 00:00 UTC.
std::int64_t utcmillisec() noexcept;
// The offset of local time from UTC in seconds (east positive) at the UTC
// moment utcseconds (seconds since 1970), with the zone rules read afresh
// from the TZ variable and the system zone files, daylight time applied
// where in force. False when the moment cannot be converted.
bool zoneoffset(std::int64_t utcseconds, std::int32_t & offset) noexcept;

// Environment variables, bytes as the process holds them. Every body below
// takes one process-wide lock so that the library's own readers and writers
// never meet inside the C library's unguarded environment.
//
// The value of the variable name; false when it is not set (an empty value
// is set). Name must be non-empty and hold no "=".
bool envget(std::string const & name, std::string & value);
// Sets the variable, replacing any value; false when the name is empty or
// holds "=", or either text holds a zero byte, or the system refuses.
bool envset(std::string const & name, std::string const & value);
// Removes the variable; true when it is gone afterwards (also when it was
// never set); false for an empty name or one holding "=".
bool envunset(std::string const & name);
// A copy of every entry of the environment block, "name=value", in block
// order.
std::vector<std::string> envblock();

// ---- console control signals -----------------------------------------------

// The console control signals of the library: SIGINT, SIGTERM and SIGHUP.
// Their handler does one thing, async-signal-safe: it writes the signal's
// number as one byte to a private non-blocking pipe (errno preserved); a
// full pipe drops the byte. Nothing else ever runs in signal context.
//
// Installs the handler for the three signals, saving their dispositions.
// A second call while installed changes nothing and answers true. False,
// nothing installed, when the pipe or a handler cannot be set up.
bool sigattach() noexcept;
// Restores the dispositions saved by sigattach; true (also when nothing was
// installed). The pipe stays open for a signal already under way.
bool sigdetach() noexcept;
// True while the handler is installed.
bool sigattached() noexcept;
// One waiting signal read from the pipe, already mapped to the console's
// signal codes: code 1 close (SIGHUP), 2 interrupt (SIGINT), 5 shut-down
// (SIGTERM), number the signal's own number.
struct sigitem_t {
    std::uint32_t code;
    std::uint32_t number;
};
// Reads, without blocking, up to n waiting items into items; answers how
// many were read. 0 when the pipe is not open.
std::uint32_t sigdrain(sigitem_t * items, std::uint32_t n) noexcept;
// Raises (on) or lowers the ready mark, a level that sigready sees until it
// is lowered again, however many threads look; makes the pipes when needed.
// Callers serialise the calls and make each only when the mark changes.
// False when there is no pipe or the system refuses.
bool sigmark(bool on) noexcept;
// Waits until the pipe holds a signal or the ready mark is raised, at most
// nanos nanoseconds (all ones: no limit), reading nothing; true then.
// Interrupted waits resume with the time that is left.
bool sigready(std::uint64_t nanos) noexcept;

// ---- process-local wait bodies (locks, conditions, gates, guards) ----------

// Nanoseconds on a monotonic clock that the wall clock's changes do not move;
// the time base of every lock's time-out.
std::uint64_t waitclockns() noexcept;
// Sleeps while *word holds expected, at most nanos nanoseconds (all ones: no
// limit). Returns at once when the word differs, and after a wake, a signal
// or the time-out; callers test their condition again in every case.
void wordwait(std::uint32_t * word, std::uint32_t expected, std::uint64_t nanos) noexcept;
// Wakes every thread sleeping in wordwait on word.
void wordwakeall(std::uint32_t * word) noexcept;
// Wakes at most one thread sleeping in wordwait on word.
void wordwakeone(std::uint32_t * word) noexcept;
// Tells the processor that the caller spins on a word another processor is
// about to change: a short pause that spares the sibling thread of the core
// and the memory bus.
void cpupause() noexcept;

// ---- threads ---------------------------------------------------------------

// A thread handle is a shared record of this layer, the handle word of a
// thread token. It lives while a token or the thread itself holds it. The
// thread's own hold ends last thing before the thread returns, just after
// it is marked ended; whoever drops the last hold then joins the thread
// (from another thread) or detaches it (from the thread itself), so no
// thread the library started is left unjoined.
//
// Starts a system thread running main(arg), with stacksize bytes of stack
// (0: the system's default; else raised to the system's minimum and to whole
// pages). False, nothing started, when the system refuses.
bool threadstart(std::uint32_t stacksize, void (*main)(void *), void * arg) noexcept;
// A new hold on the calling thread's handle; for a thread the library did
// not start, the handle is made on first use and marked ended when the
// thread exits. Null only when memory runs out.
void const * threadself() noexcept;
// Another hold on handle h (not null); answers h.
void const * threadaddref(void const * h) noexcept;
// Drops a hold on h (see above for the last one). True.
bool threadrelease(void const * h) noexcept;
// A counter of h that rises at every threadnotify and when the thread ends.
std::uint32_t threadstamp(void const * h) noexcept;
// Raises the counter of h and wakes every threadawait on h; a token calls it
// when it lets go of h.
void threadnotify(void const * h) noexcept;
// True while the thread of h has not ended. Liveness is a state of its own,
// never read from an exit code.
bool threadalive(void const * h) noexcept;
// The exit code of the thread of h once it has ended; false before.
bool threadexitcode(void const * h, std::uint32_t & code) noexcept;
// Sleeps until the counter of h differs from stamp, at most nanos
// nanoseconds (all ones: no limit); true when it differs. Never spins.
bool threadawait(void const * h, std::uint32_t stamp, std::uint64_t nanos) noexcept;
// Ends the calling thread at once with the exit code (thread exit: the stack
// unwinds through its cleanups). Answers false, and ends nothing, on a thread
// that threadstart did not start.
bool threadexit(std::uint32_t code);
// The calling thread's system id (never 0).
std::uint32_t threadid() noexcept;
// Sends the signal number to the thread with system id tid of this process,
// as another process's signal would arrive: a handled one interrupts what
// the thread waits in. False when the system refuses.
bool threadsignal(std::uint32_t tid, std::int32_t number) noexcept;
// The calling process's id.
std::uint32_t threadpid() noexcept;
// Gives up the rest of the calling thread's time slice.
void threadyield() noexcept;
// The scheduling priority (nice value) of the thread with system id tid of
// this process; false when the system cannot tell.
bool threadgetpriority(std::uint32_t tid, std::int32_t & priority) noexcept;
// Sets it; false when the system refuses (raising needs the privilege).
bool threadsetpriority(std::uint32_t tid, std::int32_t priority) noexcept;
// Called inside a catch handler only: when the exception in flight is the
// forced unwinding by which the system ends a thread (thread exit,
// cancellation), rethrows it, since it must never be absorbed; otherwise
// returns and the handler goes on with its exception.
void passforcedunwind();

// ---- cooperative task contexts ---------------------------------------------

// A saved machine context of this layer (registers, signal mask, stack
// pointer), switched by swapcontext. Opaque to the library.
struct taskctx_t;
// True when the machine stack grows toward higher addresses (never here).
bool ctxstackgrowsup() noexcept;
// A new context with no stack of its own: it stands for the calling
// thread's stack and is filled by the first switch away from it. Null when
// memory runs out.
taskctx_t * ctxnew() noexcept;
// A new context that runs entry(arg) on the size bytes at stack when first
// switched to. entry must never return (it switches away for good instead).
// Null when memory runs out or the system refuses.
taskctx_t * ctxmake(void * stack, std::size_t size, void (*entry)(void *), void * arg) noexcept;
// Frees a context of ctxnew or ctxmake; null is ignored. The context must
// not be running.
void ctxfree(taskctx_t * ctx) noexcept;
// Saves the running context into from and resumes to; returns when another
// switch resumes from. Takes no lock and makes no call to the kernel beyond
// the signal mask that swapcontext keeps. False when the switch failed.
bool ctxswitch(taskctx_t * from, taskctx_t * to) noexcept;
// The stack pointer saved in ctx by its last switch away (for a context of
// ctxmake that never ran, where its stack begins); null when none is saved.
void const * ctxstackptr(taskctx_t const * ctx) noexcept;
// Sleeps the calling thread for nanos nanoseconds (interrupted sleeps go
// on with the time left).
void ctxsleep(std::uint64_t nanos) noexcept;

// ---- handle tokens ---------------------------------------------------------

// The bodies behind copying and releasing a token, chosen by its knob (the
// token's kinds are listed with the token; the bodies tell apart only the
// three below). Descriptors are held as descriptor + 1, so that descriptor 0
// is not the nil handle.
constexpr std::uint32_t knobstandard = 0;         // a standard descriptor: never closed
constexpr std::uint32_t knoblibrary = 10;         // a loaded library: the loader's handle
constexpr std::uint32_t knobthread = 0x40000000;  // a thread: this mark plus the thread's id

// The handle word that holds descriptor fd (null for a negative fd), and the
// descriptor a handle word holds (-1 for the nil handle or a word that holds
// no descriptor).
inline void const * fdhandle(std::int32_t fd) noexcept {
    return fd < 0 ? nullptr : reinterpret_cast<void const *>(std::uintptr_t(fd) + 1);
}
inline std::int32_t handlefd(void const * handle) noexcept {
    std::uintptr_t const word = reinterpret_cast<std::uintptr_t>(handle);
    return word == 0 || word - 1 > 0x7FFFFFFFu ? -1 : std::int32_t(word - 1);
}

//
// Duplicate: a thread handle gets another hold (same handle word); a loaded
// library another reference of the loader on the same library; a standard
// descriptor (knob 0) is handed on as it is, since no token ever closes one;
// every other kind a new descriptor on the same open object, with the
// original's close-on-exec flag. Answers the new handle word, null on failure. May change knob.
void const * tokduplicate(void const * owner, void const * handle, std::uint32_t & knob) noexcept;
// Release: knob 0 closes nothing (true); a thread handle drops its hold; a
// library drops the loader's reference (unloading a library is releasing
// its token); every other kind closes the descriptor. True when the close
// succeeded.
bool tokrelease(void const * owner, void const * handle, std::uint32_t knob) noexcept;

// ---- files -------------------------------------------------------------------

// The byte streams of compressed files, read and written whole from start to
// end. A descriptor is the system's own, -1 for none.
//
// Opens the file at path (bytes as the system takes them, no zero byte) for
// reading, or for writing, created with mode 0666 less the umask when it is
// missing and otherwise kept as it is; never inherited by child programs.
// Answers the descriptor, -1 when the system refuses.
int fileopen(std::string const & path, bool write) noexcept;
// Reads up to n bytes at the file's position into p; answers the count, 0
// at the end, -1 on failure. An interrupted read resumes.
std::int64_t fileread(int fd, void * p, std::size_t n) noexcept;
// Writes the n bytes at the file's position, going on after short and
// interrupted writes; answers the count written, n unless the system
// refused part, -1 when it refused the first byte.
std::int64_t filewrite(int fd, void const * p, std::size_t n) noexcept;
// Rewinds the file to its start and cuts it to 0 bytes; false when either
// is refused.
bool fileclean(int fd) noexcept;
// Closes the descriptor; false when the system reports a failure (the
// descriptor is released all the same).
bool fileclose(int fd) noexcept;

// ---- terminals ---------------------------------------------------------------

// The bodies behind the library's terminals (standard streams, files). A
// descriptor is the system's own, -1 for none.
//
// The process's standard descriptor: which 0 input, 1 output, 2 error.
// Answers it when it is open, -1 when it is not.
int termstd(std::uint32_t which) noexcept;
// How termopen finds or makes the file: it must exist; it is made (mode
// 0666 less the umask) when missing; or it must not exist yet and is made
// private to the user (mode 0600), failing when the name is taken.
enum termcreate_t : std::uint32_t { tc_existing = 0, tc_always = 1, tc_private = 2 };
// Opens the file at path (bytes as the system takes them, no zero byte) for
// reading, writing or both, as how says. Never inherited by child programs.
// -1 when the system refuses or neither access is asked.
int termopen(std::string const & path, bool read, bool write, termcreate_t how) noexcept;
// Takes the advisory whole-file lock that stands for a share mode, without
// waiting: shared for an open that denies others nothing, exclusive for one
// that denies reading or writing. Every open of the library takes one, so
// opens whose modes conflict fail as they would where share modes are the
// system's own. The lock goes with the last descriptor of the open. False
// when another open holds a lock that conflicts, or the system refuses.
bool termshare(int fd, bool exclusive) noexcept;
// The kind of what the descriptor names.
enum termkind_t : std::uint32_t { tk_none = 0, tk_disk = 1, tk_char = 2, tk_other = 3 };
// tk_disk for a regular file, tk_char for a character device (a console or
// a serial line), tk_other for a pipe, a socket and the rest, tk_none when
// the descriptor is not open.
termkind_t termkind(int fd) noexcept;
// The device and the number within it of the file open on fd, which every
// open of that file shares; false when the descriptor is not open.
bool termfileid(int fd, std::uint64_t & device, std::uint64_t & inode) noexcept;
// Writes what the system holds of the file to its device; a descriptor that
// cannot be synced (not a disk file) counts as done.
bool termsync(int fd) noexcept;
// Writes the file's data (and the size, when it changed) to its device, not
// its other metadata; what cannot be synced counts as done, as in termsync.
bool termdatasync(int fd) noexcept;
// Reads up to n bytes from offset of the file on fd, leaving its position
// where it is, and goes on after a short read until n bytes have come or
// the file ends: the count read (short only at the end of the file), or -1
// when the system refuses, a descriptor without positions (a pipe, a
// socket) among them.
std::int64_t termreadat(int fd, std::uint64_t offset, void * p, std::size_t n) noexcept;
// Writes the n bytes at offset, leaving the position where it is, going on
// after short writes: the count written, or -1 when nothing could be
// written.
std::int64_t termwriteat(int fd, std::uint64_t offset, void const * p, std::size_t n) noexcept;
// Moves the position to offset bytes from the start, or back from the end
// with fromend, and answers the new position in result; false when the
// system refuses (a position before the start among them).
bool termseek(int fd, std::uint64_t offset, bool fromend, std::uint64_t & result) noexcept;
// Cuts or extends the file to size bytes (added bytes read as zero).
bool termresize(int fd, std::uint64_t size) noexcept;
// Locks (lock) or unlocks the byte range [pos, pos + length) against every
// other open of the file, without waiting; a length of 0 locks nothing and
// succeeds. False when another open holds part of the range, the range does
// not fit the system's offsets, or the system refuses.
bool termlock(int fd, std::uint64_t pos, std::uint64_t length, bool lock) noexcept;
// Makes the standard descriptor which (0, 1 or 2) a copy of fd.
bool termcapture(int fd, std::uint32_t which) noexcept;
// True when a read or write on fd can hold the caller until another party
// acts: fd is open, is no disk file, and blocks (O_NONBLOCK clear, or its
// flags cannot be read), as a standard stream or a named pipe on a pipe, a
// terminal device or a socket does. A transfer with a time limit waits on
// such a descriptor first.
bool termblocks(int fd) noexcept;
// The most bytes a write to a descriptor that blocks is sure to take at once
// after termwait found it writable: a pipe's atomic write. A bigger one could
// hold the caller until a reader makes room.
constexpr std::size_t termwritechunk = 4096;
// Waits until fd can be read (or written, with write) again, at most nanos
// nanoseconds (all ones: no limit). True when it is ready; false at the
// time-out, or when it never will be (the other end hung up, an error, a
// descriptor not open). Interrupted waits resume with the time that is left.
bool termwait(int fd, bool write, std::uint64_t nanos) noexcept;

// ---- serial ports and pseudo-terminals -----------------------------------------

// A serial port is a terminal device opened by path: raw bytes, reads that
// return at once with what is waiting, and settings given in the portable
// record below. Descriptors are the system's own, never inherited.
//
// The modem lines, in the library's own bits.
enum ttyline_t : std::uint32_t { tl_cts = 1, tl_dsr = 2, tl_ring = 4, tl_rlsd = 8, tl_dtr = 16, tl_rts = 32 };
// The settings of a port. Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
struct ttyattr_t {
    std::uint32_t databits = 8;  // 5 to 8
    std::uint32_t parity = 0;
    bool check = false;  // received bytes are checked against the parity
    bool mark = false;   // bytes with a parity or framing error come marked (\377 \0 byte, \377 doubled)
    bool twostop = false;
    std::uint32_t speed = 9600;  // bits per second
    unsigned char xonchar = 17;
    unsigned char xoffchar = 19;
    bool xonin = false;   // the port sends XOFF and XON to hold back what it receives
    bool xonout = false;  // the port obeys received XOFF and XON
    bool rtscts = false;  // hardware flow control, both ways, where the device has it
};
// Opens the port at path for reading and/or writing without becoming its
// controlling terminal and without waiting for a carrier, then makes it
// exclusive: no further open of the device is allowed (TIOCEXCL), and an
// exclusive advisory lock keeps out any other open of the library, the
// privileged included. -1, nothing left open, when the path is no terminal
// device, the port is held already, or the system refuses.
int ttyopen(std::string const & path, bool read, bool write) noexcept;
// True when path names a character device, or something that cannot be
// looked at for a reason other than its absence (a port held by another
// program counts as present); false when nothing is there or it is no
// device.
bool ttypresent(std::string const & path) noexcept;
// Lets other opens of the device in again; the descriptor stays open.
bool ttyrelease(int fd) noexcept;
// Applies the settings in raw mode: no line editing, echo, signals or
// output processing, reads that return at once, the receiver on, modem
// control lines not waited for. False for a speed, data bits or parity the
// system has no setting for, and when the system refuses. A device that
// keeps its framing fixed (a pseudo-terminal) takes the rest.
bool ttyconfigure(int fd, ttyattr_t const & attr) noexcept;
// Reads at most n bytes of what is waiting: the count, 0 when nothing is
// waiting, -1 on failure (a hang-up among them).
std::int64_t ttyread(int fd, void * p, std::size_t n) noexcept;
// Writes the n bytes, waiting at most nanos nanoseconds in all while the
// output queue is full: the count written (fewer at the limit), -1 when the
// first byte is refused.
std::int64_t ttywrite(int fd, void const * p, std::size_t n, std::uint64_t nanos) noexcept;
// Waits at most nanos nanoseconds until the output queue has been sent;
// false at the limit or when the system refuses. The wait follows the
// queue's count, with naps of a millisecond, as the system offers no
// bounded drain.
bool ttydrain(int fd, std::uint64_t nanos) noexcept;
// Discards what the input and/or output queue holds.
bool ttypurge(int fd, bool input, bool output) noexcept;
// Stops (resume clear) or resumes sending, as a received XOFF or XON would.
bool ttyflow(int fd, bool resume) noexcept;
// Raises or lowers DTR (tl_dtr) or RTS (tl_rts); true with no effect on a
// device without modem lines.
bool ttysetline(int fd, std::uint32_t line, bool on) noexcept;
// Sets or clears the break state; true with no effect on a device without.
bool ttybreak(int fd, bool on) noexcept;
// The modem lines that are on (tl_cts .. tl_rlsd, tl_dtr, tl_rts); a device
// without modem lines reads as CTS and DSR on.
bool ttylines(int fd, std::uint32_t & lines) noexcept;
// The line errors the driver has counted since the device started; false on
// a device that counts none.
struct ttycount_t {
    std::uint32_t breaks = 0;
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t overrun = 0;
    std::uint32_t bufoverrun = 0;
};
bool ttycounts(int fd, ttycount_t & counts) noexcept;
// The bytes waiting in the input queue and in the output queue.
bool ttyqueues(int fd, std::uint32_t & input, std::uint32_t & output) noexcept;
// Waits at most nanos nanoseconds (all ones: no limit) until bytes are
// waiting to be read; false at the limit and on a hang-up.
bool ttywaitinput(int fd, std::uint64_t nanos) noexcept;
// Makes a pseudo-terminal: answers its host descriptor (read and write,
// non-blocking) and sets port to the path of its port side, which opens as
// a serial port. -1 when the system refuses.
int ptyopen(std::string & port) noexcept;
// Opens the port side at port of a pseudo-terminal this process made, for
// reading and writing, non-blocking, never inherited, without the lock or
// the exclusive mode of ttyopen (so the port's own users still open it), and
// puts it in raw mode. The host side sees no hang-up while this descriptor
// is open, however often the port's users close it. -1 when refused.
int ptyhold(std::string const & port) noexcept;
// A wake: a descriptor that any thread raises to end another thread's wait
// on a descriptor (ttywaitany) early. It stays raised until lowered. Both
// answer -1, nothing left open, when refused; wakeclose takes both ends.
struct wakefds_t {
    int wait = -1;   // the end the waiter watches
    int raise = -1;  // the end a raiser writes
};
bool wakeopen(wakefds_t & fds) noexcept;
void wakeclose(wakefds_t & fds) noexcept;
// Raises the wake; true also when it was raised already.
bool wakeraise(wakefds_t const & fds) noexcept;
// Lowers it; true also when it was not raised.
bool wakelower(wakefds_t const & fds) noexcept;
// What ttywaitany ended on.
enum waitany_t : int { wa_failed = -1, wa_timeout = 0, wa_input = 1, wa_woken = 2, wa_hangup = 3 };
// Waits at most nanos nanoseconds (all ones: no limit) until fd has bytes
// to read or the wake whose waiting end is wakefd (-1: none) is raised.
// wa_input when bytes wait (a hang-up with bytes still left counts as
// input), wa_woken when the wake is raised and no bytes wait, wa_hangup when
// the other end hung up or fd failed with nothing left to read, wa_timeout
// at the limit, wa_failed when the wait is refused.
int ttywaitany(int fd, int wakefd, std::uint64_t nanos) noexcept;
// ---- file systems: entries, folders, times, listings, mounts ----------------

// Paths are bytes as the system takes them; a path holding a zero byte or
// an empty path names nothing and every body below fails on it.
//
// What a name is, read without following a final symbolic link unless
// asked to: kind 0 nothing there (or it cannot be read), 2 a file (anything
// that is not a directory: regular files, links, devices, pipes), 4 a
// directory. Times in milliseconds since 1970 UTC, created 0 when the file
// system does not keep it.
struct fsstat_t {
    std::uint32_t kind = 0;
    bool regular = false;  // a regular file
    bool link = false;     // a symbolic link (when not followed)
    std::uint32_t mode = 0;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::int64_t created = 0;
    std::int64_t accessed = 0;
    std::int64_t modified = 0;
};
// False, st.kind 0, when the name cannot be read (missing included).
bool fsstat(std::string const & path, bool follow, fsstat_t & st) noexcept;
// One entry of a listing: its name and kind as fsstat gives it without
// following links (a link to a directory is a file here).
struct fsentry_t {
    std::string name;
    std::uint32_t kind = 0;
    bool link = false;
};
// The entries of the directory, "." and ".." left out, in the system's
// order; false when the directory cannot be opened or read to its end.
bool fslist(std::string const & path, std::vector<fsentry_t> & entries);
// Creates a new empty regular file (mode 0666 less the umask); false when
// anything is there already or the system refuses.
bool fscreate(std::string const & path) noexcept;
// Cuts an existing regular file to 0 bytes; false when it is missing, not a
// regular file, or the system refuses.
bool fstruncate(std::string const & path) noexcept;
// Removes a name that is not a directory; true also when nothing is there
// or a folder on the way is missing.
bool fsunlink(std::string const & path) noexcept;
// Makes one directory (mode 0777 less the umask); an existing directory
// counts as made when existing is set.
bool fsmkdir(std::string const & path, bool existing, std::uint32_t mode = 0777) noexcept;
// Removes an empty directory; true also when it is missing.
bool fsrmdir(std::string const & path) noexcept;
// Renames from to to. With replace clear an existing destination is never
// replaced (false); xdev is set when the two lie on different file systems.
bool fsrename(std::string const & from, std::string const & to, bool replace, bool & xdev) noexcept;
// Syncs the folder that holds the name, so that a rename or a creation in
// it lasts through a crash; false when the folder cannot be opened or synced.
bool fssyncfolder(std::string const & path) noexcept;
// Copies the bytes and the permission bits of the regular file from (a
// final link followed) to to, through a private temporary file beside to
// that is synced and renamed over it at the end, so a failed copy leaves
// whatever was at to untouched.
bool fscopy(std::string const & from, std::string const & to) noexcept;
// Makes to a symbolic link with the target of the link from; false when
// from is no link, to exists or the system refuses.
bool fscopylink(std::string const & from, std::string const & to) noexcept;
// Sets the permission bits (the low 12) of the name.
bool fschmod(std::string const & path, std::uint32_t mode) noexcept;
// Sets the last-access (modified clear) or last-modification time of the
// name, the other left as it is.
bool fssettime(std::string const & path, bool modified, std::int64_t ms) noexcept;
// The process's working directory; false when it cannot be read.
bool fsgetcwd(std::string & path);
// Makes path the working directory.
bool fschdir(std::string const & path) noexcept;

// A mounted file system as the mount table lists it: the source device,
// the mount point and the file-system type, with octal escapes undone.
struct fsmount_t {
    std::string device;
    std::string point;
    std::string type;
};
// The mount table of the process (/proc/self/mounts) in table order; false
// when it cannot be read.
bool fsmounts(std::vector<fsmount_t> & mounts);
// The entries of a mount table's text, one a line, fields parted by blanks:
// device, point, type, then options that are not read. A line of fewer
// fields, or whose point is not an absolute name, is left out.
bool fsparsemounts(std::string const & text, std::vector<fsmount_t> & mounts);
// The space of the file system holding path, in bytes (total, and free for
// an unprivileged caller) and its id; false when the system cannot tell.
bool fsspace(std::string const & path, std::uint64_t & total, std::uint64_t & avail, std::uint64_t & id) noexcept;
// The volume label the kernel exposes for the device (a link of that name
// in /dev/disk/by-label that leads to it); empty when none.
std::string fslabel(std::string const & device);
// The user id of the process.
std::uint32_t fsuid() noexcept;
// Makes sure the directory is the user's private folder: created with mode
// 0700 when missing, then a directory (not a link) owned by the process's
// user and writable by no one else. False otherwise.
bool fsprivatedir(std::string const & path) noexcept;

// ---- shared-memory segments, their locks and file mappings -------------------

// Shared-memory objects are named "/" + a single name the caller has checked
// (no "/", no zero byte); they are made with mode 0600, and an object is
// used only when it belongs to the process's user and nobody else may read
// or write it. Descriptors are the system's own, never inherited.
//
// Opens the object name for reading and writing. With create set an object
// that does not exist yet is made with size bytes (all zero) and created is
// set; an existing one is opened as it is. Answers the descriptor, -1 when
// there is none (create clear), it belongs to another user or is open to
// others, or the system refuses.
int shmopen(std::string const & name, bool create, std::uint64_t size, bool & created) noexcept;
// Removes the name; the object lives on while it is mapped or open.
bool shmunlink(std::string const & name) noexcept;
// The size in bytes of the object or file open on fd; false when it cannot
// be read.
bool fdsize(int fd, std::uint64_t & size) noexcept;
// Maps size bytes of fd from offset (a multiple of the page size), shared
// (changes reach the object or file) or private (copy on write), readable,
// and writable when write is set. Null when refused.
void * fdmap(int fd, std::uint64_t offset, std::size_t size, bool write, bool shared) noexcept;
// Unmaps a range mapped by fdmap.
bool fdunmap(void * addr, std::size_t size) noexcept;
// Writes the changed pages of [addr, addr + size) of a shared mapping to
// its file, waiting until they are written.
bool fdflush(void * addr, std::size_t size) noexcept;
// An advisory lock of the whole open object on fd (flock), exclusive or
// shared, that the system releases when the descriptor is closed or its
// process ends. Waits at most nanos nanoseconds (0: one try, all ones: no
// limit); false on time-out or refusal.
bool fdlock(int fd, bool exclusive, std::uint64_t nanos) noexcept;
// Gives the lock of fd back.
bool fdunlock(int fd) noexcept;
// The lock of the user's segment headers, the private object name: one
// thread of one process holds it at a time. It is a record lock, which the
// system releases when its process ends and which a child made by fork does
// not inherit (a child starts with the lock free in its own process). Waits
// at most nanos nanoseconds; false on time-out or refusal.
bool headlock(std::string const & name, std::uint64_t nanos) noexcept;
// Gives the lock back; only its holder calls it.
void headunlock() noexcept;
// Opens the file at path for reading, and writing when write is set;
// created with mode 0600 when create is set and it is missing. -1 when
// refused.
int fdopenfile(std::string const & path, bool write, bool create) noexcept;
// Sets the size of the file or object on fd.
bool fdresize(int fd, std::uint64_t size) noexcept;
// Sleeps while the 32-bit word of memory shared between processes holds
// expected, at most nanos nanoseconds; returns after a wake, a signal or the
// time-out, and callers test again in every case.
void sharedwordwait(std::uint32_t * word, std::uint32_t expected, std::uint64_t nanos) noexcept;
// Wakes every thread of any process sleeping in sharedwordwait on word.
void sharedwordwakeall(std::uint32_t * word) noexcept;
// False only when the system says that no thread tid lives in process pid
// (an ended holder of a lock); true when it lives or the system cannot say.
bool threadlives(std::uint32_t pid, std::uint32_t tid) noexcept;
// Sleeps the calling thread for nanos nanoseconds.
void threadnap(std::uint64_t nanos) noexcept;
// ---- processes and child programs -----------------------------------------

// A child program is started with posix_spawn from an argument vector and an
// environment that the caller gives whole: no shell runs, PATH is never
// searched and the parent's own standard descriptors and environment are
// never touched. A started child is held by a pidfd (close-on-exec), through
// which it is waited for, reaped and killed, so no pid can be taken for
// another process's.
//
// The process's arguments as the system reports them (/proc/self/cmdline);
// false when they cannot be read.
bool procargs(std::vector<std::string> & args);
// The full file name of the running executable (/proc/self/exe); false when
// it cannot be read.
bool procexe(std::string & path);
// How to start a child.
struct spawnreq_t {
    std::string file;               // the program file, used as it is
    std::vector<std::string> args;  // the argument vector; args[0] names the program
    std::vector<std::string> env;   // the whole environment, "name=value" each
    std::string folder;             // the child's working folder; empty: this process's
    bool recvpipe = false;          // the child's standard output and error go to a pipe
    bool sendpipe = false;          // the child's standard input comes from a pipe
    bool newgroup = false;          // the child leads a process group of its own
    bool nullstdio = false;         // streams without a pipe read and write /dev/null
};
// What a started child leaves the parent: descriptors all close-on-exec,
// -1 for none; the parent's pipe ends are non-blocking.
struct spawnout_t {
    int pidfd = -1;
    int recvfd = -1;  // the read end of the child's output
    int sendfd = -1;  // the write end of the child's input
    std::int32_t pid = 0;
};
// Starts the child. The child gets only the descriptors 0 to 2 (every
// other descriptor is closed in it), the default disposition of the usual
// signals and an empty signal mask. Answers 0, out filled, or the error
// number of the failed step (ENOENT or ENOTDIR when the file is not there);
// on failure nothing is left open and no child is left behind.
int procspawn(spawnreq_t const & req, spawnout_t & out) noexcept;
// The end of a child: the exit code, or for a child ended by a signal 128
// plus the signal's number, with that number in signal.
struct procend_t {
    std::uint32_t code = 0;
    std::uint32_t signal = 0;
};
// Waits at most nanos nanoseconds (0: only looks; all ones: no limit) for
// the child of pidfd to end, then reaps it into end. Interrupted waits go
// on with the time that is left. Answers 1 when it
// ended and was reaped, 0 when it is still running at the limit, -1 when
// the wait or the reaping fails (for one reaped already, among others).
int procwait(int pidfd, std::uint64_t nanos, procend_t & end) noexcept;
// True while the child of pidfd has not ended; reaps nothing.
bool procrunning(int pidfd) noexcept;
// Kills the child of pidfd (SIGKILL); true also when it had ended already.
bool prockill(int pidfd) noexcept;
// Sees to a child that is let go, on a duplicate of pidfd (the caller still
// closes its own): a child that has ended is reaped at once, a running one
// by a detached thread that waits for it. No zombie stays behind; when
// neither a duplicate nor a thread can be had, the call waits for the child.
void procreap(int pidfd) noexcept;
// Loads the library file (dlopen, symbols bound lazily, kept local); null
// when it cannot be loaded. Released as a token of kind tok_library.
void * modopen(std::string const & file) noexcept;
// The address of the symbol in the library of handle; null when not found.
void * modsymbol(void const * handle, std::string const & name) noexcept;
// Waits at most nanos nanoseconds (all ones: no limit) until the pipe end fd
// has bytes to read or its writer has closed it; true then. Interrupted
// waits go on with the time that is left.
bool pipewaitread(int fd, std::uint64_t nanos) noexcept;
// Reads at most n bytes from the non-blocking pipe end fd: the count read,
// 0 when nothing is there yet or the writer has closed it, -1 on failure.
std::int64_t piperead(int fd, void * p, std::size_t n) noexcept;
// Writes at most n bytes to the non-blocking pipe end fd: the count the
// pipe took, 0 when it is full, -1 on failure. A reader that has gone gives
// -1, never the signal that would end the process.
std::int64_t pipewrite(int fd, void const * p, std::size_t n) noexcept;

// ---- sockets -----------------------------------------------------------------

// The bodies behind the listening sockets, the socket terminals and the pipe
// terminals (Unix-domain sockets). A socket descriptor is the system's own,
// -1 for none, never inherited by child programs. Sends never raise the
// signal of a peer that has gone: they answer a failure instead.
//
// The protocol families the layer knows.
enum sockfamily_t : std::uint32_t { sf_none = 0, sf_local = 1, sf_ipv4 = 4, sf_ipv6 = 6 };
// A socket address in portable form: the family; for IPv4 and IPv6 the
// address bytes in network order (4 or 16 of them), the port and the IPv6
// scope; for a local socket the file name.
struct sockname_t {
    sockfamily_t family = sf_none;
    std::uint8_t addr[16] = {};
    std::uint16_t port = 0;
    std::uint32_t scope = 0;
    std::string path;
};
// A new socket of the family and the library's kind (1 datagram, 2 reliable
// datagram, 3 stream, 4 sequenced packet, any other raw), blocking. -1 when
// refused.
int socknew(sockfamily_t family, std::uint32_t socktype) noexcept;
// The family's any-address with the port.
sockname_t sockany(sockfamily_t family, std::uint16_t port) noexcept;
// Binds, connects, listens with the backlog (at most 0x7FFFFFFF). A connect
// waits at most nanos nanoseconds for the peer (all ones: as long as the
// system's own connect waits; a signal does not end the wait); the socket
// is non-blocking afterwards when a limit was given. A connect that has not
// completed within the limit fails.
bool sockbind(int fd, sockname_t const & name) noexcept;
bool sockconnect(int fd, sockname_t const & name, std::uint64_t nanos) noexcept;
bool socklisten(int fd, std::uint32_t backlog) noexcept;
// Takes one waiting connection without waiting; the new socket is
// non-blocking, and peer receives the peer's address. -1 when none waits or
// the system refuses.
int sockaccept(int fd, sockname_t & peer) noexcept;
// The local / peer address of the socket.
bool socklocal(int fd, sockname_t & name) noexcept;
// Makes the socket non-blocking.
bool socknonblock(int fd) noexcept;
// Turns the no-delay option of a TCP socket on; true when it is on already
// or the socket has no such option (not TCP).
bool socknodelay(int fd) noexcept;
// Sets the reuse-address (or reuse-port) option on.
bool sockreuse(int fd, bool port) noexcept;
// The options of the socket terminals by the library's codes: 0 debug, 1
// keep-alive, 2 do not route, 3 linger (on/off in the high 32 bits, seconds
// in the low), 4 broadcast, 5 out-of-band data inline, 6 and 7 send and
// receive buffer sizes, 8 and 9 their low-water marks, 10 and 11 send and
// receive time-outs in milliseconds, 12 the socket's kind in the library's
// codes (read only), 13 the pending error (read only, and cleared by the
// read). A boolean reads as the system reports it. False for any other
// code, a read-only code set, or when the system refuses.
bool socksetopt(int fd, std::uint32_t code, std::uint64_t value) noexcept;
bool sockgetopt(int fd, std::uint32_t code, std::uint64_t & value) noexcept;
// What the transfer bodies answer besides a count.
enum sockio_t : std::int64_t { sio_wouldblock = -1, sio_failed = -2 };
// Receives at most n bytes without waiting: the count, 0 when the peer has
// closed, sio_wouldblock when nothing is there yet, sio_failed on failure.
// With peek the bytes stay waiting.
std::int64_t sockrecv(int fd, void * p, std::size_t n, bool peek) noexcept;
// Sends at most n bytes without waiting: the count the system took,
// sio_wouldblock when it takes none now, sio_failed on failure (a peer that
// has gone among them; never the signal).
std::int64_t socksend(int fd, void const * p, std::size_t n) noexcept;
// Waits at most nanos nanoseconds (all ones: no limit; fractions of a
// second kept) until one of the asked conditions holds: 1 readable (for a
// listening socket, a connection waits), 2 writable, 4 an exceptional
// condition (urgent data). Answers the asked bits that hold, 0 at the
// time-out or on failure. Interrupted waits resume with the time left.
std::uint32_t sockwait(int fd, std::uint32_t events, std::uint64_t nanos) noexcept;
// Waits as sockwait does on n descriptors at once, fds[i] for the bits
// events[i]; ready[i] receives the asked bits that hold on fds[i]. Answers
// how many descriptors are ready, 0 at the time-out or on failure.
std::uint32_t sockwaitany(int const * fds, std::uint32_t const * events, std::uint32_t * ready, std::size_t n,
                          std::uint64_t nanos) noexcept;
// Shuts the sending (send) or receiving side; a connection that is already
// down counts as shut.
bool sockshutdown(int fd, bool send) noexcept;
// Shuts both sides of the connection at once, for another thread that must
// end every wait and transfer on it; the descriptor stays open.
bool sockshutboth(int fd) noexcept;
// A wake line: a descriptor that other threads make readable (wakepost)
// and the waiting thread empties again (wakeclear) before it looks at what
// woke it. Posts are not counted: one clear takes them all. Non-blocking,
// never inherited; -1 when refused.
int wakenew() noexcept;
void wakepost(int fd) noexcept;
void wakeclear(int fd) noexcept;
// Sends the file at path from offset to its end on the socket, with head
// before it and tail after it. Would-block is waited out, at most nanos
// nanoseconds each time the socket takes nothing; a peer that goes ends the
// transfer with false, never the signal. True only when every byte went.
bool socksendfile(int fd, std::string const & path, std::uint64_t offset, std::string const & head,
                  std::string const & tail, std::uint64_t nanos) noexcept;
// Resolves host (empty: the any-address) for the family (sf_ipv4 or
// sf_ipv6) and kind into socket addresses carrying port. numeric asks for
// no name lookup. Answers 0 and out, or the resolver's error (non-zero).
// Only IPv4 and IPv6 results are answered; any other fails the call.
int sockresolve(std::string const & host, bool numeric, sockfamily_t family, std::uint32_t socktype, std::uint16_t port,
                std::vector<sockname_t> & out);
// The port of the service name (from the system's service list, any
// protocol); false when it is not listed.
bool sockservice(std::string const & service, std::uint16_t & port);
// The host and service names of the address by the name service (numeric
// where it knows no name); 0, or the resolver's error.
int socknames(sockname_t const & name, std::string & host, std::string & service);
// The numeric text of an IPv4 (dotted) or IPv6 address.
std::string socknumeric(sockname_t const & name);
// The user's runtime folder for named pipes: $XDG_RUNTIME_DIR when it is
// the user's private folder, else the library's private folder under the
// temporary folder; created private when missing. False when neither is
// usable.
bool sockrundir(std::string & dir);
// An anonymous pipe: its read and write ends, both non-blocking and never
// inherited. False, nothing open, when refused.
bool pipemake(int & readfd, int & writefd) noexcept;
// ---- the console terminal ----------------------------------------------------

// The console of a full-screen program is the terminal on its standard input
// and output: raw input, ANSI escape sequences out, SIGWINCH for a change of
// its size.
//
// True when fd is a terminal.
bool conisterminal(int fd) noexcept;
// raw: saves the terminal mode of fd (once, until it is restored) and puts
// the terminal into raw mode: no echo, no line editing, no signals from
// keys, no translation of input or output, reads that answer at once. raw
// false: puts the saved mode back (true when nothing was saved).
bool conrawmode(int fd, bool raw) noexcept;
// The terminal's size in character cells; false when it cannot be read or
// reports 0.
bool consize(int fd, std::uint32_t & rows, std::uint32_t & columns) noexcept;
// Sets the size a terminal reports (on a pseudo-terminal this sends its
// foreground program SIGWINCH).
bool consetsize(int fd, std::uint32_t rows, std::uint32_t columns) noexcept;
// Writes all n bytes, waiting while the terminal cannot take more; false
// when the system refuses.
bool conwrite(int fd, void const * p, std::size_t n) noexcept;
// Reads at most n bytes that wait on fd without waiting for more: the count
// read, 0 when nothing waits, -1 on failure (also when the other end has
// hung up).
std::int64_t conread(int fd, void * p, std::size_t n) noexcept;
// Waits at most nanos nanoseconds until fd has bytes to read or the
// terminal's size changed; true then. Interrupted waits go on with the time
// that is left.
bool conwait(int fd, std::uint64_t nanos) noexcept;
// Installs the SIGWINCH handler once; its only work is to count the changes
// and wake conwait through a pipe. False when the system refuses.
bool conwatchsize() noexcept;
// How many size changes the handler has counted.
std::uint32_t consizechanges() noexcept;
// Discards what waits to be read on the terminal.
bool condiscard(int fd) noexcept;
// A new pseudo-terminal pair, both ends close-on-exec: master is the
// controlling side, slave the terminal a program would run on.
bool conopenpty(int & master, int & slave) noexcept;
// Closes a descriptor of conopenpty.
void conclose(int fd) noexcept;

// ---- the system-call seam ----------------------------------------------------

// Every system call that the bodies above make and that can fail goes
// through one table of named entries, so that a test can make a call fail
// and watch what the layer and its callers make of it. An entry is named
// after its call ("mmap", "pthread_create", "sigaction", ...; "futex" and
// "fcntl" are the layer's fixed-type forms of those calls) and holds the
// function the call goes to: the system's own until a test puts another
// there. The table is read with one relaxed load per call and written only
// by tests. Any body of this section may run while other threads make calls.
//
// A function of the table with its type erased. One put into an entry must
// have the type of the call it stands for.
using syscallfn_t = void (*)();
// The function the call name goes to now; null for a name not in the table.
syscallfn_t getsyscall(char const * name) noexcept;
// Sends the call name to fn, or back to the system's own function when fn
// is null. False, nothing changed, for a name not in the table.
bool setsyscall(char const * name, syscallfn_t fn) noexcept;
// The name of the entry after the one named name, the first for null; null
// after the last and for a name not in the table.
char const * nextsyscall(char const * name) noexcept;
// Puts the layer's own stand-in into the entry name: the next pass calls
// reach the system, the fail calls after them fail as the system reports a
// failure with the error number error (-1 or null with errno set; the
// pthread calls answer the number), and the calls after those reach the
// system again. fail all ones: every call after the passes fails. The count
// of calls starts again at 0. False for a name not in the table.
bool failsyscall(char const * name, int error, std::uint32_t fail = ~std::uint32_t(0), std::uint32_t pass = 0) noexcept;
// How many calls of name reached the stand-in of failsyscall since it was
// put there, failed or passed; 0 for a name not in the table.
std::uint32_t syscallcount(char const * name) noexcept;
// Sends every call back to the system's own function and forgets every plan.
void resetsyscalls() noexcept;

}  // namespace kvn::os
