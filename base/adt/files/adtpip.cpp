// The pipe terminals: named pipes as local stream sockets in the user's
// runtime folder, and anonymous pipes opened by count.
#include "adt/files/adtpip.h"

#include "adt/text/adtpth.h"
#include "adt/time/adtclk.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The piece one system call moves.
constexpr std::size_t chunk = 1024;

// Moves count bytes in chunks until a call moves none or fails; count
// becomes the bytes moved, false only when none moved.
template <class M>
bool chunked(ucard_t & count, M && move) {
    if (count == 0) return true;
    ucard_t done = 0;
    while (done < count) {
        std::size_t const n = count - done < chunk ? std::size_t(count - done) : chunk;
        std::int64_t const moved = move(done, n);
        if (moved <= 0) break;
        done += ucard_t(moved);
    }
    count = done;
    return done > 0;
}

// chunked over an open descriptor and a buffer, the bytes moved counted on
// counts; nothing moves without either.
template <class M>
bool transfer(std::int32_t fd, void const * buffer, ucard_t & count, streamcount_t & counts, M && move) {
    if (fd < 0 || (buffer == nullptr && count != 0)) {
        count = 0;
        return false;
    }
    bool const ok = chunked(count, move);
    if (ok) counts.moved(count);
    return ok;
}

}  // namespace

// ---- fifoterm_t ------------------------------------------------------------------

fifoterm_t const & fifoterm_t::sample() {
    static fifoterm_t const s;
    return s;
}

fifoterm_t::fifoterm_t() : flags_(0) {}

fifoterm_t::fifoterm_t(string_t const & device, bool server) : flags_(server ? serverflag : 0) { setdevice(device); }

fifoterm_t::~fifoterm_t() = default;

void fifoterm_t::setflag(std::uint32_t mask, bool on) noexcept {
    if (on)
        flags_ |= mask;
    else
        flags_ &= ~mask;
}

bool fifoterm_t::isdevicename(string_t const & device) {
    if (device.isempty()) return false;
    if (device.findch('/') != string_t::npos || device.findch('\\') != string_t::npos ||
        device.findch(0) != string_t::npos)
        return false;
    return device != path_t::getstddot() && device != path_t::getstdcut();
}

bool fifoterm_t::getsysname(std::string & name) const {
    if (!isdevicename(getdevice())) return false;
    std::string dir, own;
    if (!sysenv_t::toutf8(getdevice(), own) || !os::sockrundir(dir)) return false;
    name = dir + "/" + own;
    return true;
}

bool fifoterm_t::iscreated() const {
    std::string name;
    if (!getsysname(name)) return false;
    os::fsstat_t st;
    return os::fsstat(name, false, st) && st.kind != 0;
}

bias_t fifoterm_t::compareterm(terminal_t const & other) const {
    if (dynamic_cast<fifoterm_t const *>(&other) == nullptr) return bias_t();
    return comparedev(other);
}

bool fifoterm_t::create() {
    setcreateonopen(true);
    return true;
}

bool fifoterm_t::createopen(std::uint32_t & access, std::uint32_t & share) {
    create();
    return open(access, share);
}

bool fifoterm_t::closetrash() {
    close();
    return true;
}

bool fifoterm_t::open(std::uint32_t & access, std::uint32_t & share) {
    if (share != 0 || isopened()) return false;
    if ((access & (acc_read | acc_write)) == 0) return false;
    std::string name;
    if (!getsysname(name)) return false;
    if (isserver()) return getcreateonopen() && openserver(name, access);
    return openclient(name, access);
}

bool fifoterm_t::openserver(std::string const & name, std::uint32_t access) {
    os::sockname_t where;
    where.family = os::sf_local;
    where.path = name;
    // A pipe left behind by a server that has gone is taken over; one that
    // a live server listens on is not.
    os::fsstat_t st;
    if (os::fsstat(name, false, st) && st.kind != 0) {
        std::int32_t const probe = os::socknew(os::sf_local, 3);
        if (probe < 0) return false;
        token_t held(tokendata_t{this, token_t::fromfd(probe), tok_namedpipe});
        if (os::sockconnect(probe, where, ~std::uint64_t(0)) || !os::fsunlink(name)) return false;
    }
    std::int32_t const fd = os::socknew(os::sf_local, 3);
    if (fd < 0) return false;
    token_t held(tokendata_t{this, token_t::fromfd(fd), tok_namedpipe});
    if (!os::sockbind(fd, where)) return false;
    if (!os::socklisten(fd, 255) || !os::socknonblock(fd)) {
        os::fsunlink(name);
        return false;
    }
    linkaccess_ = access;
    gettokref().swap(held);
    return true;
}

bool fifoterm_t::openclient(std::string const & name, std::uint32_t access) {
    os::sockname_t where;
    where.family = os::sf_local;
    where.path = name;
    std::int32_t const fd = os::socknew(os::sf_local, 3);
    if (fd < 0) return false;
    token_t held(tokendata_t{this, token_t::fromfd(fd), tok_namedpipe});
    if (!os::sockconnect(fd, where, ~std::uint64_t(0)) || !os::socknonblock(fd)) return false;
    // The direction not asked for is shut, as an end opened for one way.
    if ((access & acc_write) == 0 && !os::sockshutdown(fd, true)) return false;
    if ((access & acc_read) == 0 && !os::sockshutdown(fd, false)) return false;
    gettokref().swap(held);
    return true;
}

std::int32_t fifoterm_t::linkfd() {
    if (!isopened()) return -1;
    if (isclient()) return getfd();
    if (link_.isnil()) {
        os::sockname_t peer;
        std::int32_t const fd = os::sockaccept(getfd(), peer);
        if (fd < 0) return -1;
        link_.setdata(tokendata_t{this, token_t::fromfd(fd), tok_namedpipe});
        if ((linkaccess_ & acc_write) == 0) os::sockshutdown(fd, true);
        if ((linkaccess_ & acc_read) == 0) os::sockshutdown(fd, false);
    }
    return token_t::tofd(link_.gethandle());
}

bool fifoterm_t::read(void * buffer, ucard_t & count) {
    std::int32_t const fd = linkfd();
    auto * p = static_cast<char *>(buffer);
    return transfer(fd, buffer, count, counts(),
                    [&](ucard_t at, std::size_t n) { return os::sockrecv(fd, p + at, n, false); });
}

bool fifoterm_t::write(void const * buffer, ucard_t & count) {
    std::int32_t const fd = linkfd();
    auto const * p = static_cast<char const *>(buffer);
    return transfer(fd, buffer, count, counts(),
                    [&](ucard_t at, std::size_t n) { return os::socksend(fd, p + at, n); });
}

bool fifoterm_t::close() {
    if (gettok().getowner() != this || gettok().getknob() != tok_namedpipe) return false;
    if (isserver()) {
        std::string name;
        bool const named = getsysname(name);
        // Shutting the sending side first lets the client read to the end
        // of what was written before the pipe goes.
        if (link_.isnotnil() && !os::sockshutdown(token_t::tofd(link_.gethandle()), true)) return false;
        link_.nilify();
        if (named) os::fsunlink(name);
    }
    gettokref().nilify();
    return true;
}

bool fifoterm_t::diverted() const { return os::termkind(getfd()) != os::tk_other; }

bool fifoterm_t::awaitio(bool write, period_t const & limit) {
    if (!isopened()) return false;
    std::uint64_t const nanos = limit.getwaitnanos();
    if (isserver() && link_.isnil()) {
        // A client must come first; then the connection is waited on.
        if ((os::sockwait(getfd(), 1, nanos) & 1) == 0) return false;
        if (linkfd() < 0) return false;
    }
    std::int32_t const fd = linkfd();
    return fd >= 0 && os::termwait(fd, write, nanos);
}

// ---- pipeterm_t ------------------------------------------------------------------

pipeterm_t const & pipeterm_t::sample() {
    static pipeterm_t const s;
    return s;
}

pipeterm_t::pipeterm_t() : opens_(0) {}

pipeterm_t::~pipeterm_t() = default;

void pipeterm_t::setsharemode(std::uint32_t mode) {
    if (opens_ == 1) terminal_t::setsharemode(mode);
}

void pipeterm_t::setaccessmode(std::uint32_t mode) {
    if (opens_ == 1) terminal_t::setaccessmode(mode);
}

bias_t pipeterm_t::compareterm(terminal_t const & other) const {
    if (dynamic_cast<pipeterm_t const *>(&other) == nullptr) return bias_t();
    return comparedev(other);
}

bool pipeterm_t::open(std::uint32_t & access, std::uint32_t & share) {
    if (opens_ == ~std::uint64_t(0)) return false;
    if (opens_ != 0) {
        if ((access & getaccessmode()) == 0 || share != getsharemode()) return false;
        ++opens_;
        return true;
    }
    std::uint32_t const both = acc_read | acc_write;
    if (share != 0 || (access & both) != both) return false;
    int r = -1, w = -1;
    if (!os::pipemake(r, w)) return false;
    readend_.setdata(tokendata_t{this, token_t::fromfd(r), tok_pipe});
    settok(w, tok_pipe);
    opens_ = 1;
    return true;
}

bool pipeterm_t::close() {
    if (opens_ == 0) return true;
    if (opens_ > 1) {
        --opens_;
        return true;
    }
    if (gettok().getowner() != this || gettok().getknob() != tok_pipe || readend_.getowner() != this ||
        readend_.getknob() != tok_pipe)
        return false;
    readend_.nilify();
    gettokref().nilify();
    opens_ = 0;
    return true;
}

bool pipeterm_t::read(void * buffer, ucard_t & count) {
    std::int32_t const fd = token_t::tofd(readend_.gethandle());
    auto * p = static_cast<char *>(buffer);
    return transfer(fd, buffer, count, counts(),
                    [&](ucard_t at, std::size_t n) { return os::piperead(fd, p + at, n); });
}

bool pipeterm_t::write(void const * buffer, ucard_t & count) {
    std::int32_t const fd = getfd();
    auto const * p = static_cast<char const *>(buffer);
    return transfer(fd, buffer, count, counts(),
                    [&](ucard_t at, std::size_t n) { return os::pipewrite(fd, p + at, n); });
}

bool pipeterm_t::diverted() const { return os::termkind(getfd()) != os::tk_other; }

bool pipeterm_t::capture(ioclass_t const & ioclass) {
    std::int32_t const fd = ioclass == ioc_input ? token_t::tofd(readend_.gethandle()) : getfd();
    if (fd < 0) return false;
    switch (ioclass) {
        case ioc_input:
            return os::termcapture(fd, 0);
        case ioc_output:
            return os::termcapture(fd, 1);
        case ioc_error:
            return os::termcapture(fd, 2);
        default:
            return false;
    }
}

bool pipeterm_t::awaitio(bool write, period_t const & limit) {
    std::int32_t const fd = write ? getfd() : token_t::tofd(readend_.gethandle());
    return fd >= 0 && os::termwait(fd, write, limit.getwaitnanos());
}

}  // namespace kvn
