// The current process and child programs, portable side. Texts of the
// library (2-byte strings) reach the system as UTF-8 bytes through the
// environment's conversions, so bytes that are not UTF-8 survive the way
// there and back.
#include "adt/process/adtpss.h"

#include <cassert>
#include <cstdlib>
#include <system_error>

#include "adt/containers/adtpos.h"
#include "adt/files/adtcin.h"
#include "adt/files/adtenv.h"
#include "adt/files/adtfsy.h"
#include "adt/system/adthea.h"
#include "adt/time/adtclk.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbuf.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// All bits set means a wait without a time limit. The waits on children pass it directly, and
// awaitrecv turns limits too large to count in nanoseconds into it.
constexpr std::uint64_t nolimit = ~std::uint64_t(0);
// Transfers on the pipes go in chunks of this many bytes.
constexpr std::uint64_t chunk = 1024;
// Counts of this size or more are refused.
constexpr std::uint64_t toolarge = 0xFFFFFFFFu;

string_t fromsys(std::string const & bytes) { return sysenv_t::fromutf8(bytes); }

bool tosys(string_t const & text, std::string & bytes) { return sysenv_t::toutf8(text, bytes); }

// Splits a full name at its last "/": the folder before it and the name
// after it; with no "/" the folder is "." when the name takes the whole
// text (executables), or the whole text when emptyname is set (shells).
void splitname(std::string const & full, bool emptyname, path_t & folder, string_t & name) {
    std::size_t const cut = full.rfind('/');
    if (cut == std::string::npos) {
        name = emptyname ? string_t() : fromsys(full);
        folder = path_t(emptyname ? fromsys(full) : path_t::getstddot(), true);
        return;
    }
    // The first branch keeps the root from turning into an empty folder: "/ls" gives "/" and "ls",
    // while "/usr/bin/ls" gives "/usr/bin" and "ls". A text that ends in "/" leaves the name
    // empty.
    folder = path_t(fromsys(cut == 0 ? std::string("/") : full.substr(0, cut)), true);
    name = fromsys(full.substr(cut + 1));
}

bool isblank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decides which characters quotearg may leave bare. Every blank, quote and backslash that
// splitline treats specially must stay out of this set, or a quoted command line would split
// differently. Bytes of multi-byte UTF-8 characters are not in it either, so such arguments get
// quotes.
bool isplainarg(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (char const * p = "_@%+=:,./-"; *p != '\0'; ++p)
        if (c == *p) return true;
    return false;
}

// The "name=value" texts of a block for a child, in the block's order: the
// property in slot 0 of every node that has a name and a string value (an
// empty one included: it is a value here). A name met again takes its new
// value in its first place, as setting the variables one after another
// would. False for a name holding "=" or a text holding a zero character.
bool envtexts(environ_t const & env, std::vector<std::string> & out) {
    // names and out run in parallel: names[i] is the name in front of the "=" in out[i]. On a
    // false return out may hold the entries gathered so far, so a caller must not use it then.
    out.clear();
    if (env.isempty()) return true;
    std::vector<std::string> names;
    dlist_t const & list = env.getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) {
        property_t const & q = env.getprop(p, 0);
        if (q.getname().isempty() || !q.getdata().hastype(tid_string)) continue;
        std::string name, value;
        if (!tosys(q.getname(), name) || !tosys(q.getdata().getvalue(), value)) return false;
        if (name.find('=') != std::string::npos) return false;
        // A linear search is what keeps the block's order. For A=1, B=2, A=3 the third node finds
        // A at index 0 and overwrites it there, giving A=3, B=2.
        std::size_t i = 0;
        while (i < names.size() && names[i] != name) ++i;
        if (i == names.size()) {
            names.push_back(name);
            out.push_back(name + "=" + value);
        } else {
            out[i] = name + "=" + value;
        }
    }
    return true;
}

// Runs a command for docmd: the file in the folder, its parameters split,
// the process environment, a process group of its own.
bool runcommand(file_t const & file, string_t const & cmdline, path_t const & folder, bool unseen,
                std::uint32_t * exitcode) {
    os::spawnreq_t req;
    std::string line, dir;
    if (!tosys(file.getfullname(false), req.file) || !tosys(cmdline, line) || !tosys(folder.getfulltext(), dir))
        return false;
    // The program file goes in first as argument 0, and splitline then appends the parameters
    // after it. The order matters because splitline adds to the vector and does not clear it.
    req.args.push_back(req.file);
    if (!process_t::splitline(line, req.args)) return false;
    req.folder = dir;
    req.env = os::envblock();
    // In a process group of its own the child does not get the signals the terminal sends to this
    // process's group, such as the one for Ctrl-C.
    req.newgroup = true;
    req.nullstdio = unseen;
    os::spawnout_t out;
    if (os::procspawn(req, out) != 0) return false;
    // The token takes over the process descriptor, so each return below closes it. Code added here
    // must not close out.pidfd itself.
    token_t const proc(tokendata_t{nullptr, token_t::fromfd(out.pidfd), tok_process});
    // A null exitcode means the caller does not wait. The child is handed to the reaper, so its
    // end is still collected and no zombie stays behind.
    if (exitcode == nullptr) {
        os::procreap(out.pidfd);
        return true;
    }
    os::procend_t end;
    if (os::procwait(out.pidfd, nolimit, end) != 1) {
        // The child is not left as a zombie when its wait fails.
        os::procreap(out.pidfd);
        return false;
    }
    *exitcode = end.code;
    return true;
}

}  // namespace

// ---- process_t ---------------------------------------------------------------

process_t const & process_t::sample() {
    // One shared object, built at the first call; the language makes that first construction
    // happen once even when several threads arrive together.
    static process_t const s;
    return s;
}

std::uint32_t process_t::getid() noexcept { return os::threadpid(); }

string_t process_t::getcmdline() {
    std::vector<std::string> args;
    if (!os::procargs(args)) return string_t();
    std::string line;
    for (std::string const & a : args) {
        // An empty line can only mean that no argument was added yet, because quotearg turns even
        // an empty argument into two quote characters. So no blank is lost after an empty first
        // argument.
        if (!line.empty()) line += ' ';
        line += quotearg(a);
    }
    return fromsys(line);
}

bool process_t::getexecutable(path_t & folder, string_t & name) {
    std::string full;
    if (!os::procexe(full)) return false;
    splitname(full, false, folder, name);
    return true;
}

// A member of system_t that relies on process_t for the lookup. The file object is touched only
// after the lookup succeeded, so a failure leaves it as it was.
bool system_t::getexefile(file_t & f) {
    path_t folder;
    string_t name;
    if (!process_t::getexecutable(folder, name)) return false;
    f.setpathname(folder, name);
    return true;
}

bool process_t::getcmdshell(path_t & folder, string_t & name) {
    std::string value;
    if (!os::envget("SHELL", value)) return false;
    // With emptyname set, a value such as "bash" gives the folder "bash" and an empty name, while
    // "/bin/bash" gives "/bin" and "bash".
    splitname(value, true, folder, name);
    return true;
}

bool process_t::getsearchpaths(dlist_t & paths) {
    std::string value;
    if (!os::envget("PATH", value)) return false;
    dlist_t list(tid_path, 1, 25, false);
    std::size_t from = 0;
    // The bound is inclusive so that an empty value or a trailing ":" ends the loop normally: the
    // last piece sets end to the size, and from then becomes size + 1. For "/bin::/usr" the pieces
    // are "/bin", an empty one that is skipped, and "/usr".
    while (from <= value.size()) {
        std::size_t end = value.find(':', from);
        if (end == std::string::npos) end = value.size();
        if (end > from) {
            path_t const p(fromsys(value.substr(from, end - from)), true);
            list.addtail(rvalue_t(p), 0);
        }
        from = end + 1;
    }
    // The result is assigned only here, so the caller's list is unchanged when PATH is not set.
    paths = list;
    return true;
}

bool process_t::setsearchpaths(dlist_t const & paths) {
    // An empty list leaves PATH as it is and does not clear it. This test also comes before the
    // type check, so a list without data never raises.
    if (!paths.hasdata() || paths.isempty()) return true;
    // The cast in the loop relies on this check: it takes each element to be a path_t.
    paths.chkhastype(tid_path);
    std::string joined;
    for (pos_t p = paths.gethead(); p.isnotnil(); paths.movenext(p, true)) {
        std::string text;
        // A path that cannot be converted ends the call before envset, so PATH is either replaced
        // as a whole or not touched.
        if (!tosys(static_cast<path_t const &>(paths.getelt(p, 0)).getfulltext(), text)) return false;
        if (!joined.empty()) joined += ':';
        joined += text;
    }
    return os::envset("PATH", joined);
}

bool process_t::loadenv(environ_t & env) {
    env = environ_t::getsysenv();
    return true;
}

bool process_t::saveenv(environ_t const & env) { return env.savetosys(); }

bool process_t::loadprop(property_t & prop) { return prop.loadfromsys(); }

bool process_t::saveprop(property_t const & prop) { return prop.savetosys(); }

bool process_t::docmd(file_t const & file, string_t const & cmdline, path_t const & folder) {
    return runcommand(file, cmdline, folder, false, nullptr);
}

bool process_t::docmd(file_t const & file, string_t const & cmdline, path_t const & folder, std::uint32_t & exitcode) {
    return runcommand(file, cmdline, folder, false, &exitcode);
}

bool process_t::docmdwl(file_t const & file, string_t const & cmdline, path_t const & folder) {
    return runcommand(file, cmdline, folder, true, nullptr);
}

bool process_t::docmdwl(file_t const & file, string_t const & cmdline, path_t const & folder,
                        std::uint32_t & exitcode) {
    return runcommand(file, cmdline, folder, true, &exitcode);
}

bool process_t::loadmodule(string_t const & name, token_t & token) {
    std::string file;
    // An empty name is refused here and never reaches the loader.
    if (!tosys(name, file) || file.empty()) return false;
    void * const handle = os::modopen(file);
    if (handle == nullptr) return false;
    token.setdata(tokendata_t{nullptr, handle, tok_library});
    return true;
}

bool process_t::unloadmodule(token_t & token) {
    // The knob test keeps a token that holds a process or a pipe from being released through this
    // call.
    if (token.isnil() || token.getknob() != tok_library) return false;
    token.nilify();
    return true;
}

// The address points into the loaded library, so it must not be used after the library has been
// unloaded.
void * process_t::loadsymbol(token_t const & token, string_t const & name) {
    std::string symbol;
    if (token.isnil() || token.getknob() != tok_library || !tosys(name, symbol) || symbol.empty()) return nullptr;
    return os::modsymbol(token.gethandle(), symbol);
}

bool process_t::recvsignal(cinevent_t & event) { return cinqueue_t::getqueue().receive(event); }

bool process_t::postsignal(cinevent_t const & event) { return cinqueue_t::getqueue().post(event); }

void process_t::sleep(std::uint32_t ms) noexcept {
    // The deadline is fixed once, so wake-ups before the time do not lengthen the sleep. The
    // milliseconds are widened before the multiplication: 5000 ms is 5000000000 ns, which would
    // not fit in 32 bits.
    std::uint64_t const until = os::waitclockns() + std::uint64_t(ms) * 1000000u;
    std::uint32_t word = 0;
    // The wait may return early, so the clock is read again each round. The loop condition also
    // guarantees that until - now is above zero and cannot wrap. The word is local, stays 0 and
    // serves only to wait on.
    for (std::uint64_t now = os::waitclockns(); now < until; now = os::waitclockns())
        os::wordwait(&word, 0, until - now);
}

// std::exit runs the atexit handlers and destroys static objects, but not the locals of the
// functions still on the stack. A waiting parent normally sees only the low eight bits of the
// code, so 256 arrives as 0.
void process_t::doexit(std::uint32_t code) { std::exit(int(code)); }

bool process_t::splitline(std::string const & line, std::vector<std::string> & args) {
    // Arguments are collected in a local vector and appended to args at the very end. That keeps
    // args unchanged on an open quote and preserves entries already there, such as the program
    // name.
    std::vector<std::string> out;
    std::string arg;
    // Tells "no argument begun" from "an argument that is empty so far". Without it a lone '' or
    // "" would vanish and not become an empty argument.
    bool inarg = false;
    std::size_t i = 0;
    std::size_t const n = line.size();
    while (i < n) {
        char const c = line[i];
        if (isblank(c)) {
            if (inarg) out.push_back(arg), arg.clear(), inarg = false;
            ++i;
            continue;
        }
        inarg = true;
        if (c == '\'') {
            std::size_t const close = line.find('\'', i + 1);
            if (close == std::string::npos) return false;
            arg.append(line, i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= n) return false;
                if (line[i] == '"') break;
                // Only a backslash before a quote or another backslash is dropped here; before any
                // other character it stays, so "a\n" keeps all three characters. Skipping it first
                // also keeps an escaped quote from closing the text.
                if (line[i] == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                arg += line[i];
            }
            ++i;
        } else if (c == '\\' && i + 1 < n) {
            arg += line[i + 1];
            i += 2;
        } else {
            arg += c;
            ++i;
        }
    }
    if (inarg) out.push_back(arg);
    args.insert(args.end(), out.begin(), out.end());
    return true;
}

std::string process_t::quotearg(std::string const & arg) {
    // An empty argument counts as not plain, so it comes out as '' and is not lost when the line
    // is split again.
    bool plain = !arg.empty();
    for (char c : arg) plain = plain && isplainarg(c);
    if (plain) return arg;
    std::string q = "'";
    for (char c : arg) {
        // Nothing can be escaped inside single quotes, so the quoted text is closed, an escaped
        // quote is added and a new quoted text is opened: it's becomes 'it'\''s', which splitline
        // joins back into one argument.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// ---- program_t ---------------------------------------------------------------

program_t const & program_t::sample() {
    static program_t const s;
    return s;
}

program_t::program_t() = default;

program_t::program_t(string_t const & name, string_t const & param) : name_(name), param_(param) {}

program_t::program_t(program_t const & other)
    : recv_(other.recv_),
      send_(other.send_),
      proc_(other.proc_),
      exitcode_(other.exitcode_),
      exitsignal_(other.exitsignal_),
      pid_(other.pid_),
      name_(other.name_),
      param_(other.param_),
      env_(other.env_) {}

program_t & program_t::operator=(program_t const & other) {
    if (this == &other) return *this;
    recv_ = other.recv_;
    send_ = other.send_;
    proc_ = other.proc_;
    exitcode_ = other.exitcode_;
    exitsignal_ = other.exitsignal_;
    pid_ = other.pid_;
    name_ = other.name_;
    param_ = other.param_;
    env_ = other.env_;
    return *this;
}

// After a successful wait the tokens are already nil and detach has nothing left to do. When the
// wait fails, detach closes the pipes and gives the child to the reaper. Destroying a program
// whose child still runs blocks until that child ends; call detach first to avoid this.
program_t::~program_t() {
    try {
        awaitexit();
    } catch (...) {
        // Nothing of awaitexit raises; a destructor must not pass one on.
    }
    detach();
}

void program_t::chknotactive() const {
    if (isactive()) KVN_RAISE(err_active);
}

// Spawned lasts longer than active: a child that has ended still counts as spawned until
// awaitexit, terminate or detach clears the process token. Until then the setters raise.
void program_t::chknotspawned() const {
    if (isspawned()) KVN_RAISE(err_active);
}

void program_t::setname(string_t const & name) {
    chknotspawned();
    name_ = name;
}

void program_t::setparam(string_t const & param) {
    chknotspawned();
    param_ = param;
}

void program_t::setenv(environ_t const & env) {
    chknotspawned();
    env_ = env;
}

// The spawn test comes first, so the handle is read only from a token that holds a process.
bool program_t::isactive() const noexcept { return isspawned() && os::procrunning(token_t::tofd(proc_.gethandle())); }

// Makes one attempt with one file name and reports the system's error, which spawn uses to decide
// whether the next folder is worth trying. The members are changed only after the child has
// started.
bool program_t::trystart(string_t const & file, std::uint32_t flags, int & error) {
    os::spawnreq_t req;
    std::string param;
    // Preset for the returns before procspawn. A failed conversion or an open quote thus does not
    // look like a missing file, and spawn stops searching, since the next folder would fail in the
    // same way.
    error = int(std::errc::invalid_argument);
    if (!tosys(file, req.file) || !tosys(param_, param) || !envtexts(env_, req.env)) return false;
    req.args.push_back(req.file);
    if (!process_t::splitline(param, req.args)) return false;
    req.recvpipe = (flags & recvpipe) != 0;
    req.sendpipe = (flags & sendpipe) != 0;
    // Only a child without pipes gets its own process group. Flags 0 sets newgroup; flags 2, 4 or
    // 6 leave the child in the parent's group.
    req.newgroup = !req.recvpipe && !req.sendpipe;
    os::spawnout_t out;
    error = os::procspawn(req, out);
    if (error != 0) return false;
    proc_.setdata(tokendata_t{this, token_t::fromfd(out.pidfd), tok_process});
    // A negative descriptor means there is no such pipe. The token then stays nil, which is what
    // hasrecvpipe and hassendpipe test.
    if (out.recvfd >= 0) recv_.setdata(tokendata_t{this, token_t::fromfd(out.recvfd), tok_pipe});
    if (out.sendfd >= 0) send_.setdata(tokendata_t{this, token_t::fromfd(out.sendfd), tok_pipe});
    pid_ = out.pid;
    // The results of an earlier run stay readable after awaitexit and are cleared only here, once
    // a new child has started.
    exitcode_ = 0;
    exitsignal_ = 0;
    return true;
}

bool program_t::spawn(std::uint32_t flags) { return spawn(dlist_t(), flags); }

bool program_t::spawn(path_t const & folder, std::uint32_t flags) {
    dlist_t one(tid_path, 1, 1, false);
    one.addtail(rvalue_t(folder), 0);
    return spawn(one, flags);
}

bool program_t::spawn(dlist_t const & folders, std::uint32_t flags) {
    // Refusing a second spawn protects the tokens of the present child, which trystart would
    // overwrite.
    if (isspawned() || name_.isempty()) return false;
    int error = 0;
    if (trystart(name_, flags, error)) return true;
    bool const notfound =
        error == int(std::errc::no_such_file_or_directory) || error == int(std::errc::not_a_directory);
    std::string name;
    // The list is tested for data before its type is checked, because the form without folders
    // passes an empty list. Only a leading "/" rules out the search: "bin/tool" is still tried
    // under each folder.
    if (!notfound || !folders.hasdata() || !tosys(name_, name) || name[0] == '/') return false;
    folders.chkhastype(tid_path);
    // For the name "tool" and the folders /a and /b the attempts are "tool", "/a/tool" and
    // "/b/tool". The first start wins, and an error such as a denied permission ends the search
    // without trying later folders.
    for (pos_t p = folders.gethead(); p.isnotnil(); folders.movenext(p, true)) {
        path_t const under(static_cast<path_t const &>(folders.getelt(p, 0)), name_);
        if (trystart(under.getfulltext(), flags, error)) return true;
        if (error != int(std::errc::no_such_file_or_directory) && error != int(std::errc::not_a_directory))
            return false;
    }
    return false;
}

// count goes in as the room at into and comes out as the bytes read. Callers must have checked
// that the receive pipe exists and that the room is there.
bool program_t::recvinto(unsigned char * into, std::uint64_t & count) {
    int const fd = token_t::tofd(recv_.gethandle());
    std::uint64_t done = 0;
    while (done < count) {
        // A count of 2500 is asked for as 1024, 1024 and 452 bytes when every read is full. A
        // shorter read only moves done forward, and the loop asks again.
        std::uint64_t const want = count - done < chunk ? count - done : chunk;
        std::int64_t const got = os::piperead(fd, into + done, std::size_t(want));
        // No data, end of output and an error all end the loop alike. Bytes read before that still
        // count, so the result is false only when there are none.
        if (got <= 0) break;
        done += std::uint64_t(got);
    }
    count = done;
    return done != 0;
}

// The mirror of recvinto. A child that reads slowly can make count smaller than asked, so the
// caller must send the rest again from the offset count.
bool program_t::sendfrom(unsigned char const * from, std::uint64_t & count) {
    int const fd = token_t::tofd(send_.gethandle());
    std::uint64_t done = 0;
    while (done < count) {
        std::uint64_t const want = count - done < chunk ? count - done : chunk;
        std::int64_t const put = os::pipewrite(fd, from + done, std::size_t(want));
        if (put <= 0) break;
        done += std::uint64_t(put);
    }
    count = done;
    return done != 0;
}

bool program_t::recvbyte(unsigned char & byte) {
    if (!hasrecvpipe()) return false;
    std::uint64_t one = 1;
    return recvinto(&byte, one);
}

bool program_t::recvbuf(buffer_t & buffer, std::uint64_t & count) {
    // The upper bound is tested before the cast below, so narrowing the count to 32 bits cannot
    // change it.
    if (count == 0 || count >= toolarge || !hasrecvpipe()) return false;
    buffer.allocmin(std::uint32_t(count));
    return recvinto(static_cast<unsigned char *>(buffer.getptr()), count);
}

bool program_t::recvheap(heap_t & heap, ptroff_t const & place, std::uint64_t & count) {
    if (count >= toolarge || !hasrecvpipe()) return false;
    std::uint32_t room = std::uint32_t(count);
    if (!heap.isvalid(place.getptr(), place.getoffset(), room)) return false;
    count = room;
    if (count == 0) return true;
    // The range check has cut the count to the room at the place.
    return recvinto(static_cast<unsigned char *>(place.getptr()) + place.getoffset(), count);
}

bool program_t::awaitrecv(period_t const & limit) {
    if (!hasrecvpipe()) return false;
    double const ms = limit.getvalueas(itv_millisec);
    // The bound keeps the conversion to an integer in range: 1.8e13 ms is 1.8e19 ns, just under
    // the 64-bit maximum of about 1.845e19. Limits of zero or less only look once, and 1.5 ms
    // becomes 1500000 ns.
    std::uint64_t const nanos = ms <= 0 ? 0 : ms >= 1.8e13 ? nolimit : std::uint64_t(ms * 1e6);
    return os::pipewaitread(token_t::tofd(recv_.gethandle()), nanos);
}

bool program_t::sendbyte(unsigned char byte) {
    if (!hassendpipe()) return false;
    std::uint64_t one = 1;
    return sendfrom(&byte, one);
}

bool program_t::sendbuf(buffer_t const & buffer, std::uint64_t & count) {
    if (!hassendpipe()) return false;
    if (!buffer.hasdata() || count == 0) return true;
    // The count is cut to the buffer's size before sending, so sendfrom never reads past the
    // buffer's end.
    if (count > buffer.getsize()) count = buffer.getsize();
    return sendfrom(static_cast<unsigned char const *>(buffer.gethdl()), count);
}

bool program_t::sendheap(heap_t const & heap, hdloff_t const & place, std::uint64_t & count) {
    if (!hassendpipe() || count >= toolarge) return false;
    std::uint32_t room = std::uint32_t(count);
    // As in recvheap, room goes in as the wanted count and comes back limited to what lies behind
    // the place.
    if (!heap.isvalid(place, room)) return false;
    count = room;
    if (count == 0) return true;
    return sendfrom(static_cast<unsigned char const *>(place.gethdl()) + place.getoffset(), count);
}

bool program_t::awaitexit() {
    if (!isspawned()) return true;
    os::procend_t end;
    // When the wait fails, the program stays spawned with its tokens in place, so the caller can
    // wait again or detach.
    if (os::procwait(token_t::tofd(proc_.gethandle()), nolimit, end) != 1) return false;
    exitcode_ = end.code;
    exitsignal_ = end.signal;
    // The child is reaped: its descriptor is closed with the token.
    recv_.nilify();
    send_.nilify();
    proc_.nilify();
    return true;
}

bool program_t::terminate() {
    if (!isspawned()) return true;
    // A failed kill returns before any waiting, so the call does not block on a child that was not
    // ended.
    if (!os::prockill(token_t::tofd(proc_.gethandle()))) return false;
    return awaitexit();
}

bool program_t::detach() {
    recv_.nilify();
    send_.nilify();
    // The reaper waits on a descriptor of its own; the token closes this one.
    if (proc_.isnotnil()) os::procreap(token_t::tofd(proc_.gethandle()));
    proc_.nilify();
    return true;
}

bias_t program_t::comparewith(program_t const & other) const {
    bias_t const b = name_.comparewith(other.name_);
    // The parameters decide only when the names are equal. The environment and the state of the
    // child take no part, so two programs can compare equal while just one of them is spawned.
    return b.eq() ? param_.comparewith(other.param_) : b;
}

}  // namespace kvn
