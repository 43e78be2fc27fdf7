// process_t, the library's view of the running process (its id, command
// line, executable, search paths, commands run on their own, libraries, the
// console signal queue, sleeping and exiting), and program_t, a child
// program: a program file with its parameters and whole environment, started
// with optional pipes onto its standard streams, fed, read, waited for,
// terminated or let go.
//
// A child is always started from an argument vector, never through a shell:
// the first argument is the program's name, the others come from its
// parameter text, split by splitline (blanks part arguments; quotes and
// backslashes are the only special characters, no text is ever expanded).
// Nothing is looked up on PATH; the caller names the folders to try. The
// parent's standard streams and environment are never changed by a spawn.
#pragma once

#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtenv.h"
#include "adt/system/adttok.h"
#include "adt/text/adtpth.h"

namespace kvn {

class buffer_t;
class cinevent_t;
class file_t;
class heap_t;
class hdloff_t;
class period_t;
class ptroff_t;

class KVN_API process_t : public system_t {
    KVN_ROOT_IDENTITY(tid_process)

public:
    static constexpr bool memsetable() noexcept { return false; }
    // Values have no order: the static compare answers undetermined.
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static process_t const & sample();

    process_t() noexcept = default;
    process_t(process_t const &) noexcept = default;
    process_t & operator=(process_t const &) noexcept = default;
    virtual ~process_t() = default;

    // Every object stands for the current process: always equal.
    bias_t comparewith(process_t const &) const noexcept { return bias_t(cmp_eq); }
    static bias_t compare(process_t const &, process_t const &) noexcept { return bias_t(); }

    static std::uint32_t getid() noexcept;
    // The process's arguments joined by blanks, each quoted by quotearg
    // where it needs it, so that splitline gives them back; empty when the
    // system cannot tell them.
    static string_t getcmdline();
    static std::uint32_t getosystem() noexcept { return 0; }

    // The running executable's full name split at its last "/": the folder
    // (a path with the standard traits) and the name. False, both
    // unchanged, when the system cannot tell it.
    static bool getexecutable(path_t & folder, string_t & name);
    // The same split of the user's command shell (the variable SHELL); with
    // no "/" in it the name is empty and the folder the whole value. False
    // when the variable is not set.
    static bool getcmdshell(path_t & folder, string_t & name);
    // The folders of PATH (parted by ":", empty ones skipped) as a new list
    // of path_t. False when PATH is not set.
    static bool getsearchpaths(dlist_t & paths);
    // PATH becomes the full texts of the list's paths joined by ":"; true at
    // once for an empty list. Raises err_type when the list holds no paths.
    static bool setsearchpaths(dlist_t const & paths);
    // The process environment as a block of grade 1, in block order, as
    // program_t::setenv takes it. Always true.
    static bool loadenv(environ_t & env);
    // The process environment becomes the block (environ_t::savetosys:
    // only what differs changes).
    static bool saveenv(environ_t const & env);
    // One variable, named by the property's name, read into or written from
    // its data (property_t::loadfromsys, savetosys).
    static bool loadprop(property_t & prop);
    static bool saveprop(property_t const & prop);

    // Runs the program file with the parameter text (split by splitline) in
    // the folder, with the process environment, in a process group of its
    // own and with no descriptor of this process but the standard streams.
    // docmd leaves the standard streams to the child; docmdwl, which runs
    // the child unseen, gives it /dev/null instead. The forms with exitcode
    // wait for the child and read its code. False when the child cannot be
    // started, the parameter text cannot be split, or the wait fails.
    static bool docmd(file_t const & file, string_t const & cmdline, path_t const & folder);
    static bool docmd(file_t const & file, string_t const & cmdline, path_t const & folder, std::uint32_t & exitcode);
    static bool docmdwl(file_t const & file, string_t const & cmdline, path_t const & folder);
    static bool docmdwl(file_t const & file, string_t const & cmdline, path_t const & folder, std::uint32_t & exitcode);

    // Loads the library of that file name into token (knob tok_library, no
    // owner); false when it cannot be loaded. unloadmodule releases the
    // token, which drops the loader's reference; false for a token that
    // holds no library. loadsymbol answers the symbol's address, null when
    // the token holds no library or the name is not found.
    static bool loadmodule(string_t const & name, token_t & token);
    static bool unloadmodule(token_t & token);
    static void * loadsymbol(token_t const & token, string_t const & name);

    // The oldest event of the console signal queue; false when it is empty.
    static bool recvsignal(cinevent_t & event);
    // Appends a copy of the event to that queue.
    static bool postsignal(cinevent_t const & event);

    // Suspends the calling thread for ms milliseconds.
    static void sleep(std::uint32_t ms) noexcept;
    // Ends the process with the code; does not return.
    [[noreturn]] static void doexit(std::uint32_t code);

    // ---- the parameter text ----
    // Splits a command line into arguments: runs of blanks (space, tab, CR,
    // LF) part them; '...' holds every character as it is; "..." holds
    // every character but \" and \\, which stand for " and \; outside
    // quotes a backslash stands for the character after it. Quoted and
    // plain pieces next to each other make one argument ("" alone an empty
    // one). False, args unchanged, for a quote that is not closed.
    static bool splitline(std::string const & line, std::vector<std::string> & args);
    // The argument as splitline reads it back: as it is when it holds only
    // letters, digits and "_@%+=:,./-", else in single quotes.
    static std::string quotearg(std::string const & arg);
};

class KVN_API program_t : public system_t {
    KVN_ROOT_IDENTITY(tid_program)

public:
    static constexpr bool memsetable() noexcept { return false; }
    // Values have no order: the static compare answers undetermined.
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static program_t const & sample();

    // Spawn flags; other bits are ignored.
    static constexpr std::uint32_t recvpipe = 2;  // the child's output and error come to the parent
    static constexpr std::uint32_t sendpipe = 4;  // the child's input comes from the parent

    // Empty name, parameter and environment.
    program_t();
    program_t(program_t const & other);
    program_t(string_t const & name, string_t const & param);
    program_t & operator=(program_t const & other);
    // Waits for a spawned child that was not let go (awaitexit).
    virtual ~program_t();

    string_t const & getname() const noexcept { return name_; }
    string_t const & getparam() const noexcept { return param_; }
    // The child's whole environment, in the block's order: the property in
    // slot 0 of every node with a name and a string value (an empty string
    // is a value); a name given again keeps its first place and takes the
    // later value. A block without such properties gives the child no
    // variables at all.
    environ_t const & getenv() const noexcept { return env_; }
    std::uint32_t getexitcode() const noexcept { return exitcode_; }
    // The signal that ended the child, 0 when it exited (its exit code is
    // then 128 plus the signal's number).
    std::uint32_t getexitsignal() const noexcept { return exitsignal_; }
    // The child's process id while spawned, else 0.
    std::int32_t getpid() const noexcept { return isspawned() ? pid_ : 0; }

    // Raise err_active when the program is spawned; then store.
    void setname(string_t const & name);
    void setparam(string_t const & param);
    void setenv(environ_t const & env);

    bool isspawned() const noexcept { return proc_.isnotnil(); }
    // Spawned and not yet ended.
    bool isactive() const noexcept;
    bool hasrecvpipe() const noexcept { return recv_.isnotnil(); }
    bool hassendpipe() const noexcept { return send_.isnotnil(); }
    // Raise err_active when active / spawned.
    void chknotactive() const;
    void chknotspawned() const;

    // Starts the child, trying the name itself and then, when the file is
    // not found and the name is not absolute, the name under each folder of
    // the list (none, the one folder, or a list of path_t). False when
    // spawned already, when the parameter text cannot be split, when the
    // environment holds a name with "=", or when no attempt
    // succeeds; a failure other than a file not found ends the search. A
    // failed spawn leaves nothing open.
    bool spawn(std::uint32_t flags);
    bool spawn(path_t const & folder, std::uint32_t flags);
    bool spawn(dlist_t const & folders, std::uint32_t flags);

    // Reads what the child has written so far, without waiting: false when
    // there is no receive pipe or nothing came. recvbuf and recvheap refuse
    // counts of 0 and of 0xFFFFFFFF or more; count becomes the bytes read.
    bool recvbyte(unsigned char & byte);
    bool recvbuf(buffer_t & buffer, std::uint64_t & count);
    bool recvheap(heap_t & heap, ptroff_t const & place, std::uint64_t & count);
    // Waits up to limit (counted from the call) until the child has written
    // bytes not yet read or has closed its output; false at the limit or
    // without a receive pipe.
    bool awaitrecv(period_t const & limit);
    // Writes to the child what its pipe takes now, without waiting: false
    // when there is no send pipe or nothing was taken; count becomes the
    // bytes written (at most the buffer's size).
    bool sendbyte(unsigned char byte);
    bool sendbuf(buffer_t const & buffer, std::uint64_t & count);
    bool sendheap(heap_t const & heap, hdloff_t const & place, std::uint64_t & count);
    // Closes the send pipe, so that the child reads the end of its input.
    void closesend() noexcept { send_.nilify(); }

    // True at once when not spawned; otherwise waits for the child to end,
    // reads its exit code, then detaches. False when the wait fails.
    bool awaitexit();
    // Kills a child that still runs, then as awaitexit: a child that had
    // ended already keeps its real exit code, and a killed one answers 137
    // (128 plus the kill signal), as a shell reports it, so a caller can
    // tell a child that was ended from one that finished with 0.
    bool terminate();
    // Lets the child go: the pipes are closed and the child runs on; it is
    // reaped when it ends, never left as a zombie. Always true.
    bool detach();
    // No signal is delivered to a child: always false.
    bool signal(cinevent_t const &) const noexcept { return false; }

    // The names, then the parameters.
    bias_t comparewith(program_t const & other) const;
    static bias_t compare(program_t const &, program_t const &) noexcept { return bias_t(); }

private:
    bool trystart(string_t const & file, std::uint32_t flags, int & error);
    bool recvinto(unsigned char * into, std::uint64_t & count);
    bool sendfrom(unsigned char const * from, std::uint64_t & count);

    token_t recv_;
    token_t send_;
    token_t proc_;
    std::uint32_t exitcode_ = 0;
    std::uint32_t exitsignal_ = 0;
    std::int32_t pid_ = 0;
    string_t name_;
    string_t param_;
    environ_t env_;
};

}  // namespace kvn
